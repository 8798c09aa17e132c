#pragma once

#include "imaging/Image.h"
#include "scanning/AcquisitionWorker.h"
#include "scanning/ScanSettingHelper.h"
#include "scanning/ScanSettings.h"
#include "scanning/Scanner.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace ll::scanning {

// What the current acquisition does with the pages.
enum ScanModeValue : int {
    kScanModeNone = 0, // import or viewing
    kScanModeNewDocument = 1,
    kScanModeAppend = 2,
    kScanModeInsert = 3,
};

// The pixel-type name the panel shows for a device's name: "黑白", "灰阶",
// "彩色", otherwise the lower-cased device name.
QString PixelTypeDisplayName(const QString& deviceName);

// What probing the device found, for the panel to show.
struct ScannerProbe {
    QString name; // the device's name; empty when no device could be opened
    bool resolutionEnabled = false;
    std::vector<int> resolutions; // always the panel's eight values
    int resolutionIndex = -1;     // entry selected by the stored resolution, -1 none
    bool pixelEnabled = false;
    QStringList pixelNames; // as shown, in the device's order
    int pixelIndex = -1;    // entry selected by the stored position, -1 none
    bool duplexEnabled = false;
    bool duplexChecked = false;
};

// The scan options as the panel holds them. They take the stored options
// only when the device is probed; StartScan stores them back.
struct ScanPanelState {
    bool showScanDialog = false;
    bool duplex = false;
    int pixelIndex = -1;      // entry of the device's pixel list, -1 none
    int resolutionIndex = -1; // entry of PanelResolutions(), -1 none
};

// The acquiring half of the scan panel without its widgets: device probe,
// the three scan modes and the post-scan handler that cleans up and stores
// every delivered page. The device is read off the user-interface thread;
// each page is handled on the thread that owns this object, in scan order,
// and announced so the panel can show it. A scan call returns when the
// device is done, running the event loop meanwhile, so the window stays
// alive and Stop() can be pressed. Messages go through the notifier.
class ScanSession : public QObject {
    Q_OBJECT
public:
    ScanSession(std::unique_ptr<Scanner> scanner, ScanSettingHelper& settings,
                QObject* parent = nullptr);
    ~ScanSession() override;

    Scanner& Device() { return *scanner_; }
    std::vector<DeviceInfo> ListDevices();
    // The device to use; empty means the first one found.
    void SetDeviceName(const QString& name) { deviceName_ = name; }
    QString DeviceName() const { return deviceName_; }

    // Opens the device briefly and reads what the panel shows; the panel
    // state takes the stored options here.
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
    std::int16_t ScannedPageCount() const { return scannedPageCount_; }
    QString DocumentID() const { return documentId_; }
    QString ImageFullPath() const { return imageFullPath_; }
    // The document the panel shows (its LoadImage); the target of appended
    // and inserted pages and of the whole-document steps.
    void SetImageFullPath(const QString& path) { imageFullPath_ = path; }
    // Documents holding the pages of the last new-document scan (several
    // after a document split); empty when none was created.
    QStringList NewDocumentIDs() const { return newDocuments_; }
    // Page before which the next inserted page goes.
    std::int16_t InsertPosition() const { return insertPosition_; }

    // Scans a new document into the open batch. With a typed name (the
    // operator was asked) that name is used, otherwise a generated one.
    // Runs the post-scan pipeline and raises ScanedNewDocumentEvent when at
    // least one page was kept.
    bool ScanNewDocument(const std::optional<QString>& typedName = std::nullopt);
    // Scans pages onto the end of the document file.
    void AppendPageFromScan(const QString& imageFullPath);
    // Scans pages into the document file, the first before page
    // `beforePage` and each next one behind the previous.
    void InsertPageFromScan(const QString& imageFullPath, std::int16_t beforePage);

    // Applies the panel state and runs one acquisition; returns when the
    // device is done. False when it could not start.
    bool StartScan();
    void LoadScanSetting();
    void CloseScan();
    // Stops a running acquisition; pages stored so far stay.
    void Stop();
    bool IsScanning() const { return worker_ && worker_->IsRunning(); }

    // Whole-document steps and page export of the current document.
    QStringList ImagesProcess();
    bool ImageSplitToPages(const QString& sSaveRootPath);

    // The post-scan handler for one delivered page.
    void HandleScannedPage(const imaging::Image& delivered);

    // The temporary file an inserted page is written to first: scanTemp.tif
    // in the application folder.
    static QString InsertTempFile();

signals:
    // A page was stored (new document or append), for display.
    void PageScanned(const ll::imaging::Image& page, int storedCount);
    // A page was inserted and now stands at pageNumber.
    void PageInserted(int pageNumber);
    void ScanedNewDocumentEvent();
    void AcquisitionEnded(const ll::scanning::AcquisitionOutcome& outcome);

private:
    bool RequireBatch(const QString& member);
    bool OpenDevice();
    void SetScannerCapOut(const QString& capability, int value, bool ok);

    std::unique_ptr<Scanner> scanner_;
    ScanSettingHelper& settings_;
    std::unique_ptr<AcquisitionWorker> worker_;
    QString deviceName_;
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
};

} // namespace ll::scanning
