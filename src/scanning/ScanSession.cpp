#include "scanning/ScanSession.h"

#include "core/AppGlobals.h"
#include "core/FileUtil.h"
#include "core/Hooks.h"
#include "core/Log.h"
#include "docstore/DocumentNames.h"
#include "docstore/DocumentOps.h"
#include "docstore/Utility.h"
#include "imaging/ImageProcess.h"
#include "scanning/PostScanPipeline.h"
#include "scanning/ScanPreprocess.h"

#include <QEventLoop>
#include <exception>

namespace ll::scanning {

namespace {

QString PanelLogTitle() {
    return core::AppTitle + QStringLiteral("[ScanView]");
}

void LogPanel(const QString& member, const QString& description) {
    core::WriteLog(member + QStringLiteral("-Err:") + description, PanelLogTitle());
}

void ShowError(const QString& text) {
    core::ShowMessage(text, core::AppTitle, core::MessageIcon::Critical);
}

} // namespace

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
    worker_.reset(); // stops and joins a running acquisition before the device goes
    if (scanner_)
        scanner_->Close();
}

QString ScanSession::InsertTempFile() {
    return core::AppFolder + QStringLiteral("/scanTemp.tif");
}

std::vector<DeviceInfo> ScanSession::ListDevices() {
    if (IsScanning())
        return {};
    return scanner_->ListDevices();
}

bool ScanSession::OpenDevice() {
    QString name = deviceName_;
    if (name.isEmpty()) {
        const std::vector<DeviceInfo> devices = scanner_->ListDevices();
        if (devices.empty())
            return false;
        name = devices.front().name;
    }
    return scanner_->Open(name);
}

ScannerProbe ScanSession::ProbeScanner() {
    ScannerProbe probe;
    if (IsScanning())
        return probe;
    const ScannerSetting& stored = settings_.CurrentScannerSetting();
    scanner_->Close();
    OpenDevice(); // each step below copes with a device that did not open

    probe.resolutionEnabled = scanner_->SupportsResolution();
    probe.resolutions = PanelResolutions();
    if (stored.Scanner_Resolution < 75) {
        probe.resolutionIndex = 4; // "200"
    } else {
        for (int i = 0; i < int(probe.resolutions.size()); ++i)
            if (probe.resolutions[std::size_t(i)] == stored.Scanner_Resolution)
                probe.resolutionIndex = i;
    }

    const std::vector<PixelType> types = scanner_->PixelTypes();
    probe.pixelEnabled = !types.empty();
    for (int i = 0; i < int(types.size()); ++i) {
        probe.pixelNames << PixelTypeDisplayName(types[std::size_t(i)].name);
        if (i == stored.Scanner_Pixel)
            probe.pixelIndex = i;
    }
    if (probe.pixelIndex < 0 && !types.empty())
        probe.pixelIndex = 0;

    probe.duplexEnabled = scanner_->SupportsDuplex();
    probe.duplexChecked = probe.duplexEnabled && stored.Scanner_Duplex != 0;

    probe.name = scanner_->CurrentName();
    scanner_->Close();

    panel_.showScanDialog = stored.Scanner_ShowScanner == 1;
    panel_.duplex = probe.duplexChecked;
    panel_.pixelIndex = probe.pixelIndex;
    panel_.resolutionIndex = probe.resolutionIndex;
    return probe;
}

void ScanSession::SetScannerCapOut(const QString& capability, int value, bool ok) {
    if (!ok)
        core::WriteLog(QStringLiteral("SetScannerCapOut-Err:") + scanner_->LastError() +
                           QStringLiteral(" eType=") + capability + QStringLiteral(" value=") +
                           QString::number(value),
                       QStringLiteral("ScanView"));
}

void ScanSession::LoadScanSetting() {
    try {
        const ScannerSetting& s = settings_.CurrentScannerSetting();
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
        if (profile_ && !scanner_->SetFrame(s.Scanner_LMargin, s.Scanner_TMargin, s.Scanner_WMargin,
                                            s.Scanner_HMargin))
            core::WriteLog(QStringLiteral("SetScannerCapOut-Err:") + scanner_->LastError(),
                           QStringLiteral("ScanView"));
    } catch (const std::exception& e) {
        LogPanel(QStringLiteral("LoadScanSetting"), QString::fromLocal8Bit(e.what()));
    }
}

bool ScanSession::StartScan() {
    if (IsScanning())
        return false;
    try {
        ScannerSetting& s = settings_.CurrentScannerSetting();
        s.Scanner_ShowScanner = panel_.showScanDialog ? 1 : 0;
        s.Scanner_Duplex = panel_.duplex ? 1 : 0;
        s.Scanner_Pixel = std::int16_t(panel_.pixelIndex < 0 ? 0 : panel_.pixelIndex);
        const std::vector<int>& resolutions = PanelResolutions();
        const bool chosen =
            panel_.resolutionIndex >= 0 && panel_.resolutionIndex < int(resolutions.size());
        s.Scanner_Resolution =
            std::int16_t(resolutions[chosen ? std::size_t(panel_.resolutionIndex) : 0]);

        if (!OpenDevice()) {
            LogPanel(QStringLiteral("StartScan"), scanner_->LastError().isEmpty()
                                                      ? QStringLiteral("no scanner found")
                                                      : scanner_->LastError());
            return false;
        }
        // With the device's own dialog it decides everything; SANE has
        // none, so the device's current options are used as they are.
        if (s.Scanner_ShowScanner != 1)
            LoadScanSetting();
        scannedPageCount_ = 0;

        worker_ = std::make_unique<AcquisitionWorker>(*scanner_);
        connect(worker_.get(), &AcquisitionWorker::PageAcquired, this,
                [this](const imaging::Image& page, int) { HandleScannedPage(page); });
        QEventLoop loop;
        AcquisitionOutcome outcome;
        connect(worker_.get(), &AcquisitionWorker::Finished, &loop,
                [&](const AcquisitionOutcome& result) {
                    outcome = result;
                    loop.quit();
                });
        if (!worker_->Start()) {
            LogPanel(QStringLiteral("StartScan"), QStringLiteral("the acquisition did not start"));
            return false;
        }
        loop.exec();
        emit AcquisitionEnded(outcome);
        return true;
    } catch (const std::exception& e) {
        LogPanel(QStringLiteral("StartScan"), QString::fromLocal8Bit(e.what()));
        return false;
    }
}

void ScanSession::Stop() {
    if (worker_)
        worker_->Stop();
}

void ScanSession::CloseScan() {
    if (IsScanning())
        return;
    scanner_->Close();
    core::FileDelete(InsertTempFile());
}

bool ScanSession::RequireBatch(const QString& member) {
    // Without a batch the path helpers would point at the file-system root.
    if (!core::CurrentBatchPath.isEmpty())
        return true;
    LogPanel(member, QStringLiteral("no batch is open"));
    core::ShowMessage(QStringLiteral("请先打开文档包！"), core::AppTitle,
                      core::MessageIcon::Warning);
    return false;
}

void ScanSession::HandleScannedPage(const imaging::Image& delivered) {
    try {
        if (scannedPageCount_ == 1 && ((scanMode_ == kScanModeAppend && !appendAllPage_) ||
                                       (scanMode_ == kScanModeInsert && !insertAllPage_)))
            return;
        core::FileDelete(InsertTempFile());
        imaging::Image page = delivered;
        if (!ScanImageProcessEx(page, Profile()))
            return;

        switch (scanMode_) {
        case kScanModeNewDocument:
        case kScanModeAppend:
            if (!imaging::SaveCurrentImage(page, imageFullPath_, true, true)) {
                ShowError(scanMode_ == kScanModeNewDocument
                              ? QStringLiteral("扫描页【") + QString::number(scannedPageCount_) +
                                    QStringLiteral("】失败！")
                              : QStringLiteral("追加页失败！"));
                return;
            }
            ++scannedPageCount_;
            emit PageScanned(page, scannedPageCount_);
            return;
        case kScanModeInsert: {
            const QString temp = InsertTempFile();
            const bool saved = imaging::SaveCurrentImage(page, temp, true, false);
            if (!saved || !docstore::InsertPage(temp, imageFullPath_, insertPosition_)) {
                // Logged and shown, so a lost page never goes unnoticed.
                LogPanel(QStringLiteral("PostScan"),
                         saved ? QStringLiteral("page %1 of %2 could not be inserted")
                                     .arg(insertPosition_)
                                     .arg(imageFullPath_)
                               : QStringLiteral("the page could not be written to ") + temp);
                ShowError(QStringLiteral("插入页失败！"));
                return;
            }
            ++scannedPageCount_;
            emit PageInserted(insertPosition_);
            ++insertPosition_;
            return;
        }
        default:
            return;
        }
    } catch (const std::exception& e) {
        LogPanel(QStringLiteral("PostScan"), QString::fromLocal8Bit(e.what()));
    }
}

bool ScanSession::ScanNewDocument(const std::optional<QString>& typedName) {
    newDocuments_.clear();
    if (IsScanning() || !RequireBatch(QStringLiteral("ScanNewDocument")))
        return false;
    try {
        QString id;
        if (typedName) {
            id = typedName->trimmed();
            if (id.isEmpty())
                return false;
            // An outside name must not point anywhere but into the batch.
            if (!docstore::IsSafeDocumentName(id)) {
                core::ShowMessage(QStringLiteral("用户输入的字符串不合法!"), core::AppTitle,
                                  core::MessageIcon::Warning);
                return false;
            }
        } else {
            // Never a name that is in the batch already.
            id = docstore::SharedUtility().CreateUnusedDocumentID();
            if (id.isEmpty()) {
                LogPanel(QStringLiteral("ScanNewDocument"),
                         QStringLiteral("no free document name"));
                return false;
            }
        }
        const QString path = core::BatchFilePath(id, QStringLiteral("tif"));
        if (docstore::DocumentNameTaken(id)) {
            core::ShowMessage(QStringLiteral("文档【") + id + QStringLiteral("】已存在！"),
                              QStringLiteral("提醒"), core::MessageIcon::Warning);
            return false;
        }
        documentId_ = id;
        imageFullPath_ = path;
        scanMode_ = kScanModeNewDocument;
        StartScan();
        CloseScan();
        if (!core::FileExist(path)) {
            documentId_.clear();
            return false;
        }
        newDocuments_ = ImagesProcess();
        emit ScanedNewDocumentEvent();
        return true;
    } catch (const std::exception& e) {
        LogPanel(QStringLiteral("ScanNewDocument"), QString::fromLocal8Bit(e.what()));
        documentId_.clear();
        return false;
    }
}

void ScanSession::AppendPageFromScan(const QString& imageFullPath) {
    if (IsScanning() || !RequireBatch(QStringLiteral("AppendPageFromScan")))
        return;
    imageFullPath_ = imageFullPath;
    documentId_ = core::FileBaseName(imageFullPath).value_or(QString());
    scanMode_ = kScanModeAppend;
    StartScan();
    CloseScan();
}

void ScanSession::InsertPageFromScan(const QString& imageFullPath, std::int16_t beforePage) {
    if (IsScanning() || !RequireBatch(QStringLiteral("InsertPageFromScan")))
        return;
    imageFullPath_ = imageFullPath;
    documentId_ = core::FileBaseName(imageFullPath).value_or(QString());
    insertPosition_ = beforePage;
    scanMode_ = kScanModeInsert;
    StartScan();
    CloseScan();
}

QStringList ScanSession::ImagesProcess() {
    return scanning::ImagesProcess(imageFullPath_, Profile());
}

bool ScanSession::ImageSplitToPages(const QString& sSaveRootPath) {
    return scanning::ImageSplitToPages(imageFullPath_, sSaveRootPath);
}

} // namespace ll::scanning
