#pragma once

#include "core/BatchContext.h"
#include "core/Result.h"
#include "imaging/Image.h"
#include "scanning/AcquisitionWorker.h"
#include "scanning/ScanSettingHelper.h"
#include "scanning/ScanSettings.h"
#include "scanning/Scanner.h"

#include <QImage>
#include <QMetaType>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace ll::scanning {

// Where a scan stores its pages; called on the scan's own thread. By default
// a scan changes its document through a document session of its own; the
// window passes its document's edit queue instead, so that a scan's pages
// and the operator's edits of that document never run at once.
class ScanTarget {
public:
    virtual ~ScanTarget() = default;
    // Opens the document at `imagePath`; with `create` it must not exist yet
    // (its first page creates the file).
    virtual core::Result Open(const QString& imagePath, bool create) = 0;
    virtual core::Result AppendImage(imaging::Image& page) = 0;
    virtual core::Result InsertImage(imaging::Image& page, std::int16_t before) = 0;
};

// What the current acquisition does with the pages.
enum ScanModeValue : int {
    kScanModeNone = 0, // import or viewing
    kScanModeNewDocument = 1,
    kScanModeAppend = 2,
    kScanModeInsert = 3,
};

// The operator's text when the device cannot be opened for a scan.
inline const QString kScannerOpenFailedText = QStringLiteral("扫描仪打开失败");

// The pixel-type name the panel shows for a device's name: "黑白", "灰阶",
// "彩色", otherwise the lower-cased device name.
QString PixelTypeDisplayName(const QString& deviceName);

// What probing the device found, for the panel to show.
struct ScannerProbe {
    QString name; // the device's name; empty when no device could be opened
    bool resolutionEnabled = false;
    // The device's values (DeviceResolutions; the panel's eight without a
    // device), and a stored value outside them in its place among them
    // (unlistedResolution), so it is shown, not lost.
    std::vector<int> resolutions;
    int resolutionIndex = -1; // entry selected by the stored resolution, -1 none
    int unlistedResolution = 0;
    bool pixelEnabled = false;
    QStringList pixelNames; // as shown, in the device's order
    int pixelIndex = -1;    // entry selected by the stored position, -1 none
    bool duplexEnabled = false;
    bool duplexChecked = false;
};

// The scan options as the panel holds them. They take the stored options
// only when the device is probed; a scan stores them back.
struct ScanPanelState {
    bool showScanDialog = false;
    bool duplex = false;
    int pixelIndex = -1;      // entry of the device's pixel list, -1 none
    int resolutionIndex = -1; // entry of `resolutions`, -1 none
    std::vector<int> resolutions = PanelResolutions();
};

// How a scan ended, for the front end to show.
struct ScanOutcome {
    int mode = kScanModeNone;
    QString documentId; // the scanned document
    QString imagePath;
    int storedPages = 0; // pages stored by this scan
    // Pages the profile dropped as blank; each is kept in the recycle area
    // of the document's folder ("空白页").
    int droppedBlankPages = 0;
    // The first page an insert scan put in; the pages stored follow it.
    std::int16_t insertedAt = 0;
    // How the device's run ended; status Failed with the operator's text
    // when the device could not be opened, had no paper or failed.
    AcquisitionOutcome acquisition;
    // A new-document scan: the documents that hold its pages (several after
    // a document split); empty when no page was kept.
    QStringList newDocuments;
    // Why the scan could not run at all (the document could not be opened
    // or created, the device not opened), else ok.
    core::Result failure;
    // The failed whole-document steps, in order.
    std::vector<core::Result> postScanFailures;
    // Closed down (Abort): pages not yet stored and the whole-document steps
    // were left out.
    bool aborted = false;

    bool Created() const { return !newDocuments.isEmpty(); }
};

// The acquiring half of the scan panel without its widgets: device probe,
// the three scan modes, the per-page clean-up and storing, and the
// whole-document steps after a new document. A scan call returns at once.
// The device is read on one thread while the page before is cleaned and
// stored on another (a short queue between them), and the document is
// changed only through its document session, on that thread. Pages, in
// scan order, and the end are announced by signals on the thread that owns
// this object; its event loop must run meanwhile. A page is stored whole or
// not at all, and every stored page has its record saved before the next.
class ScanSession : public QObject {
    Q_OBJECT
public:
    ScanSession(std::unique_ptr<Scanner> scanner, ScanSettingHelper& settings,
                QObject* parent = nullptr);
    // Aborts a running scan and waits for its threads.
    ~ScanSession() override;

    // The device itself. Whoever opens or closes it through this calls
    // CloseScan first (the session opens it again when it next needs it).
    Scanner& Device() { return *scanner_; }
    // The batch new documents go into; a scan takes a copy when it starts.
    void SetBatch(core::BatchContext batch) { batch_ = std::move(batch); }
    const core::BatchContext& Batch() const { return batch_; }
    // Gives the target of each scan as it starts (on this object's thread):
    // the document's path and whether the scan creates it. Without one, or
    // when it gives none, a scan uses a document session of its own.
    using TargetFactory =
        std::function<std::shared_ptr<ScanTarget>(const QString& imagePath, bool create)>;
    void SetTargetFactory(TargetFactory factory) { targets_ = std::move(factory); }
    core::Expected<std::vector<DeviceInfo>> ListDevices();
    // The device to use; empty means the first one found. Another choice
    // lets go of the device the session holds open.
    void SetDeviceName(const QString& name);
    QString DeviceName() const { return deviceName_; }
    // What the operator set in the device's own dialog for the next scan:
    // set on the device in place of the stored options. Used once.
    void SetDeviceSettings(std::vector<DeviceSetting> settings) {
        deviceSettings_ = std::move(settings);
    }
    // Opens the device for its own dialog (Device()), or takes the one the
    // session holds open, and sets the panel's options on it, so the dialog
    // starts from what the panel shows. The dialog may change any option:
    // the next scan opens the device afresh. Refused while a scan runs.
    core::Result OpenForDeviceDialog();

    // Reads what the panel shows; the panel state takes the stored options
    // here. The device is opened for the session and stays open for its
    // scans; what it offers is read once per opening. Nothing while a scan
    // runs.
    ScannerProbe ProbeScanner();
    ScanPanelState& PanelState() { return panel_; }

    // The selected scan profile (a copy); none means no pre-processing.
    void SetProfile(std::optional<ScanImageProcessSetting> profile) {
        profile_ = std::move(profile);
    }
    const ScanImageProcessSetting* Profile() const { return profile_ ? &*profile_ : nullptr; }

    bool IsAppendAllPage() const { return appendAllPage_; }
    void SetIsAppendAllPage(bool value) { appendAllPage_ = value; }
    bool IsInsertAllPage() const { return insertAllPage_; }
    void SetIsInsertAllPage(bool value) { insertAllPage_ = value; }

    int ScanMode() const { return scanMode_; }
    void SetScanMode(int mode) { scanMode_ = mode; }
    // Pages stored so far by the current (or last) scan, as announced.
    std::int16_t ScannedPageCount() const { return scannedPageCount_; }
    QString DocumentID() const { return documentId_; }
    QString ImageFullPath() const { return imageFullPath_; }
    void SetImageFullPath(const QString& path) { imageFullPath_ = path; }
    // Documents holding the pages of the last new-document scan (several
    // after a document split); empty when none was created.
    QStringList NewDocumentIDs() const { return newDocuments_; }
    // Page before which the next inserted page goes.
    std::int16_t InsertPosition() const { return insertPosition_; }
    // The size of the picture PageScanned brings along, made on the scan's
    // own thread so the receiver only shows it; empty (the default) for none.
    void SetPreviewSize(QSize size) { previewSize_ = size; }

    // Starts a scan of a new document into the open batch. With a typed name
    // (the operator was asked) that name is used, otherwise a generated one.
    // A refusal (no batch, a name that is unusable or taken) comes back with
    // the operator's message and nothing is scanned. After the last page the
    // whole-document steps run, then ScanFinished reports the documents.
    core::Result ScanNewDocument(const std::optional<QString>& typedName = std::nullopt);
    // Starts a scan of pages onto the end of the document file.
    core::Result AppendPageFromScan(const QString& imageFullPath);
    // Starts a scan of pages into the document file, the first before page
    // `beforePage` and each next one behind the previous.
    core::Result InsertPageFromScan(const QString& imageFullPath, std::int16_t beforePage);

    // The operator's stop: the device stops; pages it delivered are still
    // stored, and a new document still gets its whole-document steps.
    void Stop();
    // Closing down: as Stop, and pages not yet being stored are dropped and
    // the whole-document steps are skipped or stopped where the files are
    // whole. ScanFinished still follows.
    void Abort();
    bool IsScanning() const { return worker_.joinable(); }

    // Lets go of the device (another program or dialog may want it); the
    // next probe or scan opens it again. Nothing while a scan runs.
    void CloseScan();

    // Page export of the current document.
    core::Result ImageSplitToPages(const QString& sSaveRootPath);

signals:
    // A page was stored (new document or append), for display: the page and
    // its picture at the preview size.
    void PageScanned(const ll::imaging::Image& page, int storedCount, const QImage& preview);
    // A page was inserted and now stands at pageNumber.
    void PageInserted(const ll::imaging::Image& page, int pageNumber);
    // A page could not be stored; the scan goes on with the next one.
    void PageFailed(const ll::core::Result& failure);
    // The document split after a new-document scan: fraction 0..1 and the
    // status text.
    void PostScanProgress(double fraction, const QString& status);
    void ScanFinished(const ll::scanning::ScanOutcome& outcome);

private:
    struct Job;

    // The device as the session opened it and what it offered then. Each
    // scan sets the panel's and the stored options on it again; what a scan
    // set that the next one would not set again (a frame, a bit depth), a
    // stop that may still be pending, the device's own dialog or a failure
    // make the next one open it afresh.
    struct HeldDevice {
        bool reusable = false; // open, and fit for the next scan as it is
        QString requested;     // the name it was opened for; empty: the first found
        QString name;
        bool resolutionEnabled = false;
        std::vector<int> resolutions = PanelResolutions();
        std::vector<PixelType> pixelTypes;
        bool duplex = false;
        bool framed = false;   // a scan set the frame
        bool depthSet = false; // a scan chose a bit depth
    };

    // Opens the device unless the one held open will do (`afresh`: it will not).
    core::Result HoldDevice(const QString& requested, bool afresh);
    void ReleaseDevice();
    // Whether a scan with these options needs the device opened afresh.
    bool NeedsFreshDevice(const ScannerSetting& s) const;
    core::Result RequireBatch(const QString& member);
    core::Result StartScan(int mode);
    void LoadScanSetting(const ScannerSetting& s, bool frame);
    // The stored options with the panel's choices laid over them.
    ScannerSetting& TakePanelState();
    void SetScannerCapOut(const QString& capability, int value, const core::Result& set);
    // On the worker thread.
    ScanOutcome Run(const Job& job);
    void Acquire(const Job& job, ScanTarget& document, ScanOutcome& outcome);
    // `keep`: the clean-up kept the page (it is not blank).
    void StorePage(const Job& job, imaging::Image page, bool keep, ScanTarget& document,
                   std::int16_t& nextInsert, ScanOutcome& outcome);
    // Runs `announce` on the owning thread.
    template <class Announce> void Post(Announce&& announce);
    void Finish(ScanOutcome outcome);

    std::unique_ptr<Scanner> scanner_;
    // Changed on the scan's thread while a scan runs, else on this object's.
    HeldDevice held_;
    ScanSettingHelper& settings_;
    core::BatchContext batch_;
    std::thread worker_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> abort_{false};
    TargetFactory targets_;
    QString deviceName_;
    std::optional<std::vector<DeviceSetting>> deviceSettings_;
    ScanPanelState panel_;
    std::optional<ScanImageProcessSetting> profile_;
    bool appendAllPage_ = true;
    bool insertAllPage_ = true;
    int scanMode_ = kScanModeNone;
    std::int16_t scannedPageCount_ = 0;
    std::int16_t insertPosition_ = 1;
    QString documentId_;
    QString imageFullPath_;
    QStringList newDocuments_;
    QSize previewSize_;
};

} // namespace ll::scanning

Q_DECLARE_METATYPE(ll::scanning::ScanOutcome)
