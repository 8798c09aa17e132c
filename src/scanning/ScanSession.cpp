#include "scanning/ScanSession.h"

#include "core/AppGlobals.h"
#include "core/FileUtil.h"
#include "core/Log.h"
#include "core/NameRules.h"
#include "core/OrderedWork.h"
#include "docstore/DocumentNames.h"
#include "docstore/DocumentSession.h"
#include "docstore/RecycleArea.h"
#include "docstore/Utility.h"
#include "imaging/Geometry.h"
#include "scanning/DeviceOptions.h"
#include "scanning/PostScanPipeline.h"
#include "scanning/ScanPreprocess.h"

#include <QMetaObject>
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace ll::scanning {

namespace {

// Pages read ahead of the one being stored: enough to keep the device
// moving while a page is cleaned, few enough to bound the memory (a gray A4
// page at 300 dpi is about 9 MB).
constexpr std::size_t kQueuedPages = 2;

QString PanelLogTitle() {
    return core::AppTitle + QStringLiteral("[ScanView]");
}

void LogPanel(const QString& member, const QString& description) {
    core::WriteLog(member + QStringLiteral("-Err:") + description, PanelLogTitle());
}

// The pages between the device's thread and the storing thread.
class PageQueue {
public:
    explicit PageQueue(std::size_t capacity) : capacity_(capacity) {}

    // Waits for room; false once the queue is closed.
    bool Push(imaging::Image page) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return closed_ || pages_.size() < capacity_; });
        if (closed_)
            return false;
        pages_.push_back(std::move(page));
        changed_.notify_all();
        return true;
    }
    // Waits for a page; nothing once the queue is closed and empty.
    std::optional<imaging::Image> Pop() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return closed_ || !pages_.empty(); });
        if (pages_.empty())
            return std::nullopt;
        imaging::Image page = std::move(pages_.front());
        pages_.pop_front();
        changed_.notify_all();
        return page;
    }
    void Close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<imaging::Image> pages_;
    std::size_t capacity_;
    bool closed_ = false;
};

} // namespace

// Everything a scan's threads need, copied when it starts, so they share no
// state with the owning thread.
struct ScanSession::Job {
    int mode = kScanModeNone;
    core::BatchContext batch;
    std::shared_ptr<ScanTarget> target;
    QString imagePath;
    QString documentId;
    std::int16_t insertAt = 1;
    bool appendAll = true;
    bool insertAll = true;
    std::optional<ScanImageProcessSetting> profile;
    ScannerSetting options;
    // Set in the device's own dialog; none: the stored options apply.
    std::optional<std::vector<DeviceSetting>> deviceSettings;
    QString deviceName;
    bool freshDevice = false; // the device held open will not do
    QSize previewSize;
};

// A scan's own document session: the command line's way, and the default.
class SessionTarget : public ScanTarget {
public:
    core::Result Open(const QString& imagePath, bool create) override {
        core::Expected<docstore::DocumentSession> opened =
            create ? docstore::DocumentSession::CreateNew(imagePath)
                   : docstore::DocumentSession::Open(imagePath);
        if (!opened) {
            session_.reset();
            return opened.failure();
        }
        session_ = std::move(*opened);
        return core::Result::Ok();
    }
    core::Result AppendImage(imaging::Image& page) override { return session_->AppendImage(page); }
    core::Result InsertImage(imaging::Image& page, std::int16_t before) override {
        return session_->InsertImage(page, before);
    }

private:
    std::optional<docstore::DocumentSession> session_;
};

QString PixelTypeDisplayName(const QString& deviceName) {
    const QString name = deviceName.toLower();
    if (name == QStringLiteral("black & white"))
        return QStringLiteral("黑白");
    if (name == QStringLiteral("grayscale"))
        return QStringLiteral("灰阶");
    if (name == QStringLiteral("rgb"))
        return QStringLiteral("彩色");
    return name;
}

ScanSession::ScanSession(std::unique_ptr<Scanner> scanner, ScanSettingHelper& settings,
                         QObject* parent)
    : QObject(parent), scanner_(std::move(scanner)), settings_(settings) {}

ScanSession::~ScanSession() {
    Abort();
    if (worker_.joinable())
        worker_.join(); // before the device goes
    if (scanner_)
        scanner_->Close();
}

core::Expected<std::vector<DeviceInfo>> ScanSession::ListDevices() {
    if (IsScanning())
        return core::Fail(core::FailKind::Busy, QStringLiteral("a scan is running"));
    return scanner_->ListDevices();
}

void ScanSession::SetDeviceName(const QString& name) {
    // While a scan runs the device stays; the next scan sees the new name.
    if (name != deviceName_ && !IsScanning())
        ReleaseDevice();
    deviceName_ = name;
}

core::Result ScanSession::HoldDevice(const QString& requested, bool afresh) {
    if (!afresh && held_.reusable && held_.requested == requested && scanner_->IsOpen())
        return core::Result::Ok();
    ReleaseDevice();
    if (core::Result opened = OpenNamedOrFirst(*scanner_, requested); !opened)
        return opened;
    // Read before any option is set: what a device just opened offers.
    held_.reusable = true;
    held_.requested = requested;
    held_.name = scanner_->CurrentName();
    held_.resolutionEnabled = scanner_->SupportsResolution();
    held_.resolutions = DeviceResolutions(*scanner_);
    held_.pixelTypes = scanner_->PixelTypes();
    held_.duplex = scanner_->SupportsDuplex();
    return core::Result::Ok();
}

void ScanSession::ReleaseDevice() {
    scanner_->Close();
    held_ = HeldDevice{};
}

bool ScanSession::NeedsFreshDevice(const ScannerSetting& s) const {
    if (!held_.reusable)
        return true;
    // A stop that came after the device's last page may still be pending
    // at the device; opening it again forgets it.
    if (stop_)
        return true;
    // Without a profile the device's own frame applies, as just opened.
    if (held_.framed && !profile_)
        return true;
    // A mode that names no depth scans at the device's own, not at the one
    // an earlier scan chose.
    const bool listed = s.Scanner_Pixel >= 0 && s.Scanner_Pixel < int(held_.pixelTypes.size());
    return held_.depthSet && (!listed || held_.pixelTypes[std::size_t(s.Scanner_Pixel)].depth == 0);
}

ScannerProbe ScanSession::ProbeScanner() {
    ScannerProbe probe;
    if (IsScanning())
        return probe;
    const ScannerSetting& stored = settings_.CurrentScannerSetting();
    // Each step below copes with a device that did not open; the name tells.
    static_cast<void>(HoldDevice(deviceName_, false));

    probe.resolutionEnabled = held_.resolutionEnabled;
    probe.resolutions = held_.resolutions;
    if (stored.Scanner_Resolution < 75) {
        // 200, or the device's nearest to it.
        const auto nearest =
            std::min_element(probe.resolutions.begin(), probe.resolutions.end(),
                             [](int a, int b) { return std::abs(a - 200) < std::abs(b - 200); });
        probe.resolutionIndex = int(nearest - probe.resolutions.begin());
    } else {
        for (int i = 0; i < int(probe.resolutions.size()); ++i)
            if (probe.resolutions[std::size_t(i)] == stored.Scanner_Resolution)
                probe.resolutionIndex = i;
        // A value of the operator's own (the file was edited, or written by
        // another program) stays the choice instead of a blank box that
        // would scan at the first entry.
        if (probe.resolutionIndex < 0) {
            const auto at = std::lower_bound(probe.resolutions.begin(), probe.resolutions.end(),
                                             int(stored.Scanner_Resolution));
            probe.resolutionIndex = int(at - probe.resolutions.begin());
            probe.resolutions.insert(at, stored.Scanner_Resolution);
            probe.unlistedResolution = stored.Scanner_Resolution;
        }
    }

    const std::vector<PixelType>& types = held_.pixelTypes;
    probe.pixelEnabled = !types.empty();
    for (int i = 0; i < int(types.size()); ++i) {
        probe.pixelNames << PixelTypeDisplayName(types[std::size_t(i)].name);
        if (i == stored.Scanner_Pixel)
            probe.pixelIndex = i;
    }
    if (probe.pixelIndex < 0 && !types.empty())
        probe.pixelIndex = 0;

    probe.duplexEnabled = held_.duplex;
    probe.duplexChecked = probe.duplexEnabled && stored.Scanner_Duplex != 0;

    probe.name = held_.name;

    panel_.showScanDialog = stored.Scanner_ShowScanner == 1;
    panel_.duplex = probe.duplexChecked;
    panel_.pixelIndex = probe.pixelIndex;
    panel_.resolutionIndex = probe.resolutionIndex;
    panel_.resolutions = probe.resolutions;
    return probe;
}

void ScanSession::SetScannerCapOut(const QString& capability, int value, const core::Result& set) {
    if (!set)
        core::WriteLog(QStringLiteral("SetScannerCapOut-Err:") + set.text() +
                           QStringLiteral(" eType=") + capability + QStringLiteral(" value=") +
                           QString::number(value),
                       QStringLiteral("ScanView"));
}

void ScanSession::LoadScanSetting(const ScannerSetting& s, bool frame) {
    SetScannerCapOut(QStringLiteral("ICAP_XRESOLUTION"), s.Scanner_Resolution,
                     scanner_->SetXResolution(s.Scanner_Resolution));
    SetScannerCapOut(QStringLiteral("ICAP_YRESOLUTION"), s.Scanner_Resolution,
                     scanner_->SetYResolution(s.Scanner_Resolution));
    // The stored position picks an entry of the device's own list; the
    // scanner layer sends that entry's mode.
    SetScannerCapOut(QStringLiteral("ICAP_PIXELTYPE"), s.Scanner_Pixel,
                     scanner_->SetPixelType(s.Scanner_Pixel));
    SetScannerCapOut(QStringLiteral("CAP_DUPLEXENABLED"), s.Scanner_Duplex,
                     scanner_->SetDuplexEnabled(s.Scanner_Duplex != 0));
    SetScannerCapOut(QStringLiteral("CAP_FEEDERENABLED"), s.Scanner_AutoFeed,
                     scanner_->SetFeederEnabled(s.Scanner_AutoFeed != 0));
    if (!frame)
        return;
    if (core::Result set = scanner_->SetFrame(s.Scanner_LMargin, s.Scanner_TMargin,
                                              s.Scanner_WMargin, s.Scanner_HMargin);
        !set)
        core::WriteLog(QStringLiteral("SetScannerCapOut-Err:") + set.text(),
                       QStringLiteral("ScanView"));
}

ScannerSetting& ScanSession::TakePanelState() {
    ScannerSetting& s = settings_.CurrentScannerSetting();
    s.Scanner_ShowScanner = panel_.showScanDialog ? 1 : 0;
    s.Scanner_Duplex = panel_.duplex ? 1 : 0;
    s.Scanner_Pixel = std::int16_t(panel_.pixelIndex < 0 ? 0 : panel_.pixelIndex);
    const std::vector<int>& resolutions =
        panel_.resolutions.empty() ? PanelResolutions() : panel_.resolutions;
    const bool chosen =
        panel_.resolutionIndex >= 0 && panel_.resolutionIndex < int(resolutions.size());
    s.Scanner_Resolution =
        std::int16_t(resolutions[chosen ? std::size_t(panel_.resolutionIndex) : 0]);
    return s;
}

core::Result ScanSession::OpenForDeviceDialog() {
    if (IsScanning())
        return core::Result::Fail({}, QStringLiteral("a scan is running"));
    const ScannerSetting& s = TakePanelState();
    if (core::Result device = HoldDevice(deviceName_, NeedsFreshDevice(s)); !device)
        return device;
    LoadScanSetting(s, profile_.has_value());
    held_.reusable = false;
    return core::Result::Ok();
}

core::Result ScanSession::StartScan(int mode) {
    if (IsScanning())
        return core::Result::Fail({}, QStringLiteral("a scan is running"));
    const ScannerSetting& s = TakePanelState();

    Job job;
    job.mode = mode;
    job.batch = batch_;
    if (targets_)
        job.target = targets_(imageFullPath_, mode == kScanModeNewDocument);
    if (!job.target)
        job.target = std::make_shared<SessionTarget>();
    job.imagePath = imageFullPath_;
    job.documentId = documentId_;
    job.insertAt = insertPosition_;
    job.appendAll = appendAllPage_;
    job.insertAll = insertAllPage_;
    job.profile = profile_;
    job.options = s;
    // With the device's own dialog, what was set there decides everything.
    job.deviceSettings = std::exchange(deviceSettings_, std::nullopt);
    job.deviceName = deviceName_;
    job.freshDevice = NeedsFreshDevice(s) || job.deviceSettings.has_value();
    job.previewSize = previewSize_;

    scanMode_ = mode;
    scannedPageCount_ = 0;
    newDocuments_.clear();
    stop_ = false;
    abort_ = false;
    worker_ = std::thread([this, job = std::move(job)] { Finish(Run(job)); });
    return core::Result::Ok();
}

template <class Announce> void ScanSession::Post(Announce&& announce) {
    QMetaObject::invokeMethod(
        this, [announce = std::forward<Announce>(announce)] { announce(); }, Qt::QueuedConnection);
}

ScanOutcome ScanSession::Run(const Job& job) {
    ScanOutcome outcome;
    outcome.mode = job.mode;
    outcome.documentId = job.documentId;
    outcome.imagePath = job.imagePath;
    if (job.mode == kScanModeInsert)
        outcome.insertedAt = job.insertAt;
    // The scan's own thread ends here: an exception must not leave it, or
    // the program ends. What can throw is the making of the device's and
    // the cleaners' threads (std::system_error when the system has none to
    // give) and memory running out (std::bad_alloc); the scan then ends
    // with that failure.
    try {
        ScanTarget& document = *job.target;
        const core::Result opened = document.Open(job.imagePath, job.mode == kScanModeNewDocument);
        const QString error = opened.message().isEmpty() ? opened.detail() : opened.text();
        if (!opened) {
            LogPanel(QStringLiteral("StartScan"), error);
            outcome.failure = job.mode == kScanModeNewDocument
                                  ? core::Result::Fail(QStringLiteral("文档【") + job.documentId +
                                                           QStringLiteral("】已存在！"),
                                                       error, QStringLiteral("提醒"))
                              : job.mode == kScanModeAppend
                                  ? core::Result::Fail(QStringLiteral("追加页失败！"), error)
                                  : core::Result::Fail(QStringLiteral("插入页失败！"), error);
            return outcome;
        }
        if (core::Result device = HoldDevice(job.deviceName, job.freshDevice); !device) {
            LogPanel(QStringLiteral("StartScan"), device.text());
            outcome.failure = device;
            return outcome;
        }
        LoadScanSetting(job.options, job.profile.has_value());
        held_.framed = held_.framed || job.profile.has_value();
        const std::size_t pixel = std::size_t(std::max<int>(job.options.Scanner_Pixel, 0));
        held_.depthSet = held_.depthSet ||
                         (pixel < held_.pixelTypes.size() && held_.pixelTypes[pixel].depth > 0);
        if (job.deviceSettings) {
            // Whatever else the dialog changed stays on the device.
            held_.reusable = false;
            // The dialog started from the panel's options; what the operator
            // changed there goes on top, in the dialog's order: an option set
            // later may depend on one set before it (a mode that makes a
            // depth active).
            for (const DeviceSetting& setting : *job.deviceSettings)
                if (const core::Result set = scanner_->SetOptionText(setting.name, setting.value);
                    !set)
                    LogPanel(QStringLiteral("DeviceSetting"),
                             setting.name + QStringLiteral("=") + setting.value +
                                 QStringLiteral(": ") + set.text());
        }
        Acquire(job, document, outcome);
        // A device that failed (a jam, an I/O error, a lost connection) is
        // in doubt: the next scan opens it again. An empty feeder is not.
        const bool failed = outcome.acquisition.status == AcquireStatus::Failed &&
                            outcome.acquisition.fault != FeederFault::NoPaper;
        if (failed || !outcome.failure.ok() || !held_.reusable)
            ReleaseDevice();
    } catch (const std::exception& e) {
        const QString why = QString::fromLocal8Bit(e.what());
        LogPanel(QStringLiteral("StartScan"), why);
        ReleaseDevice();
        outcome.failure = core::Result::Fail({}, why);
        return outcome;
    }
    outcome.aborted = abort_;
    if (job.mode != kScanModeNewDocument || outcome.storedPages == 0)
        return outcome;
    if (outcome.aborted) {
        outcome.newDocuments = QStringList{job.documentId};
        return outcome;
    }
    const core::Progress progress{
        [this](double fraction, const QString& status) {
            QMetaObject::invokeMethod(
                this, [this, fraction, status] { emit PostScanProgress(fraction, status); },
                Qt::QueuedConnection);
        },
        &abort_};
    PostScanResult steps =
        ImagesProcess(job.batch, job.imagePath, job.profile ? &*job.profile : nullptr, progress);
    outcome.newDocuments = steps.documents;
    outcome.postScanFailures = std::move(steps.failures);
    outcome.aborted = abort_;
    return outcome;
}

void ScanSession::Acquire(const Job& job, ScanTarget& document, ScanOutcome& outcome) {
    outcome.acquisition.status = AcquireStatus::Cancelled;
    if (stop_)
        return;
    PageQueue queue(kQueuedPages);
    AcquisitionWorker device(*scanner_);
    AcquisitionOutcome ended;
    const bool started =
        device.Start([&queue](imaging::Image page, int) { return queue.Push(std::move(page)); },
                     [&queue, &ended](const AcquisitionOutcome& result) {
                         ended = result;
                         queue.Close();
                     });
    if (!started) {
        LogPanel(QStringLiteral("StartScan"), QStringLiteral("the acquisition did not start"));
        outcome.failure = core::Result::Fail(kScannerOpenFailedText,
                                             QStringLiteral("the acquisition did not start"));
        return;
    }
    if (stop_)
        device.Stop(); // a stop that came while the device was being opened

    // Whatever ends the cleaning, the device is not left waiting for room in
    // the queue.
    struct CloseOnExit {
        PageQueue& queue;
        ~CloseOnExit() { queue.Close(); }
    } closing{queue};

    // The pages are cleaned on every core while this thread stores them in
    // the order the device delivered them: the next page is taken and
    // cleaned while the last one is stored, and the document is the same as
    // one cleaning thread makes it. After an abort the pages are still taken
    // from the queue, so the device can stop, but neither cleaned nor stored.
    struct Cleaned {
        imaging::Image page;
        bool keep = true;
    };
    const int cleaners = core::WorkThreads();
    // Should cleaning or storing throw, the device stops and the queue closes
    // at once, so the cleaners waiting for a page end before the failure goes
    // up to Run.
    auto stopOnThrow = [&](auto&& work) {
        try {
            return work();
        } catch (...) {
            device.Stop();
            queue.Close();
            throw;
        }
    };
    std::int16_t nextInsert = job.insertAt;
    core::RunOrderedStream(
        cleaners, [&queue] { return queue.Pop(); },
        [&](imaging::Image page) {
            return stopOnThrow([&] {
                Cleaned done{std::move(page), true};
                if (!abort_)
                    done.keep =
                        ScanImageProcessEx(done.page, job.profile ? &*job.profile : nullptr);
                return done;
            });
        },
        [&](long, Cleaned& next) {
            return stopOnThrow([&] {
                if (!abort_) // else dropped; the device is stopping
                    StorePage(job, std::move(next.page), next.keep, document, nextInsert, outcome);
                return true;
            });
        },
        {},
        // Pages out of the queue and not yet stored: one per cleaner, one
        // waiting and one being stored (a gray A4 page is about 9 MB).
        cleaners + 2);
    device.Wait();
    outcome.acquisition = ended;
}

void ScanSession::StorePage(const Job& job, imaging::Image page, bool keep, ScanTarget& document,
                            std::int16_t& nextInsert, ScanOutcome& outcome) {
    if (outcome.storedPages == 1 && ((job.mode == kScanModeAppend && !job.appendAll) ||
                                     (job.mode == kScanModeInsert && !job.insertAll)))
        return;
    if (abort_)
        return;
    if (!keep) {
        // Kept where the operator can take it back, numbered as the page
        // it would have become (every page before it is stored by now).
        const int number =
            job.mode == kScanModeInsert ? nextInsert : docstore::PagesInFile(job.imagePath) + 1;
        ++outcome.droppedBlankPages;
        static_cast<void>(
            docstore::RecycleArea::ForDocument(job.imagePath)
                .AddImage(job.documentId, number, page, docstore::RecycleReason::BlankPage));
        return;
    }

    // The picture for the screen is made while the page is stored (both
    // only read it), so the page shows as soon as it is in the document.
    std::future<QImage> picture;
    if (job.mode != kScanModeInsert && !job.previewSize.isEmpty()) {
        try {
            picture = std::async(std::launch::async, [&page, size = job.previewSize] {
                return imaging::ToQImage(page, size);
            });
        } catch (const std::system_error&) {
            // No thread to spare: made after the storing, below.
        }
    }
    const core::Result stored = job.mode == kScanModeInsert ? document.InsertImage(page, nextInsert)
                                                            : document.AppendImage(page);
    const QImage preview = picture.valid() ? picture.get()
                           : job.mode != kScanModeInsert && !job.previewSize.isEmpty() && stored
                               ? imaging::ToQImage(page, job.previewSize)
                               : QImage();
    if (!stored) {
        // Logged and announced, so a lost page never goes unnoticed.
        LogPanel(QStringLiteral("PostScan"), stored.detail());
        const QString text = job.mode == kScanModeNewDocument
                                 ? QStringLiteral("扫描页【") +
                                       QString::number(outcome.storedPages) +
                                       QStringLiteral("】失败！")
                             : job.mode == kScanModeAppend ? QStringLiteral("追加页失败！")
                                                           : QStringLiteral("插入页失败！");
        Post([this, failure = core::Result::Fail(text, stored.detail())] {
            emit PageFailed(failure);
        });
        return;
    }
    const int count = ++outcome.storedPages;
    auto shown = std::make_shared<imaging::Image>(std::move(page));
    if (job.mode == kScanModeInsert) {
        const int at = nextInsert++;
        Post([this, shown, at, count] {
            scannedPageCount_ = std::int16_t(count);
            insertPosition_ = std::int16_t(at + 1);
            emit PageInserted(*shown, at);
        });
    } else {
        Post([this, shown, count, preview] {
            scannedPageCount_ = std::int16_t(count);
            emit PageScanned(*shown, count, preview);
        });
    }
}

void ScanSession::Finish(ScanOutcome outcome) {
    QMetaObject::invokeMethod(
        this,
        [this, outcome] {
            if (worker_.joinable())
                worker_.join(); // it has only to return
            scannedPageCount_ = std::int16_t(outcome.storedPages);
            newDocuments_ = outcome.newDocuments;
            if (outcome.mode == kScanModeNewDocument && !outcome.Created())
                documentId_.clear();
            emit ScanFinished(outcome);
        },
        Qt::QueuedConnection);
}

void ScanSession::Stop() {
    if (!IsScanning())
        return;
    stop_ = true;
    scanner_->RequestCancel();
}

void ScanSession::Abort() {
    if (!IsScanning())
        return;
    abort_ = true;
    Stop();
}

void ScanSession::CloseScan() {
    if (IsScanning())
        return;
    ReleaseDevice();
}

core::Result ScanSession::RequireBatch(const QString& member) {
    // Without a batch the document paths would point at the file-system root.
    if (batch_.IsOpen())
        return core::Result::Ok();
    LogPanel(member, QStringLiteral("no batch is open"));
    return core::Result::Fail(QStringLiteral("请先打开文档包！"),
                              QStringLiteral("no batch is open"));
}

core::Result ScanSession::ScanNewDocument(const std::optional<QString>& typedName) {
    if (IsScanning())
        return core::Result::Fail({}, QStringLiteral("a scan is running"));
    newDocuments_.clear();
    if (core::Result batch = RequireBatch(QStringLiteral("ScanNewDocument")); !batch)
        return batch;
    QString id;
    if (typedName) {
        id = core::TrimName(*typedName);
        if (core::IsBlankName(id))
            return core::Result::Fail({}, QStringLiteral("no name was typed"));
        // An outside name must not point anywhere but into the batch.
        if (!docstore::IsSafeDocumentName(id))
            return core::Result::Fail(QStringLiteral("用户输入的字符串不合法!"),
                                      QStringLiteral("unusable name ") + id);
    } else {
        // Never a name that is in the batch already.
        id = docstore::SharedUtility().CreateUnusedDocumentID(batch_);
        if (id.isEmpty()) {
            LogPanel(QStringLiteral("ScanNewDocument"), QStringLiteral("no free document name"));
            return core::Result::Fail({}, QStringLiteral("no free document name"));
        }
    }
    if (docstore::DocumentNameTaken(batch_, id))
        return core::Result::Fail(QStringLiteral("文档【") + id + QStringLiteral("】已存在！"),
                                  QStringLiteral("the document exists"), QStringLiteral("提醒"));
    documentId_ = id;
    imageFullPath_ = batch_.DocumentImagePath(id);
    return StartScan(kScanModeNewDocument);
}

core::Result ScanSession::AppendPageFromScan(const QString& imageFullPath) {
    if (IsScanning())
        return core::Result::Fail({}, QStringLiteral("a scan is running"));
    if (core::Result batch = RequireBatch(QStringLiteral("AppendPageFromScan")); !batch)
        return batch;
    imageFullPath_ = imageFullPath;
    documentId_ = core::FileBaseName(imageFullPath).value_or(QString());
    return StartScan(kScanModeAppend);
}

core::Result ScanSession::InsertPageFromScan(const QString& imageFullPath,
                                             std::int16_t beforePage) {
    if (IsScanning())
        return core::Result::Fail({}, QStringLiteral("a scan is running"));
    if (core::Result batch = RequireBatch(QStringLiteral("InsertPageFromScan")); !batch)
        return batch;
    imageFullPath_ = imageFullPath;
    documentId_ = core::FileBaseName(imageFullPath).value_or(QString());
    insertPosition_ = beforePage;
    return StartScan(kScanModeInsert);
}

core::Result ScanSession::ImageSplitToPages(const QString& sSaveRootPath) {
    return scanning::ImageSplitToPages(imageFullPath_, sSaveRootPath);
}

} // namespace ll::scanning
