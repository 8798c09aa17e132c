#pragma once

#include "docstore/Document.h"
#include "scanning/ScanSettings.h"
#include "scanning/Scanner.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QPushButton;
class QToolBar;

namespace ll::scanning {
class ScanSession;
struct ScannerProbe;
struct ScanOutcome;
} // namespace ll::scanning

namespace ll::model {
class BatchModel;
}

namespace ll::docstore {
enum class PageMark;
}

namespace ll::gui {

class BusyCursor;
class FrmSplitDocForScan;
class ImageView;
class ScanImageView;

// The main window's work area: the page viewer, and at its left edge the
// scanner panel (device, scan options, scan profiles, scan buttons), shown on
// demand. Scanning runs through a scan session whose worker reads the device
// off the user-interface thread; the window stays alive meanwhile and the
// scan can be stopped.
class ScanView : public QWidget {
    Q_OBJECT
public:
    // Without a scanner the SANE one is made when first needed.
    explicit ScanView(QWidget* parent = nullptr,
                      std::unique_ptr<scanning::Scanner> scanner = nullptr);
    ~ScanView() override;

    // Stands in for the device chooser (tests): gets the devices found,
    // returns the chosen name or nothing for a cancel.
    using DeviceChooser =
        std::function<std::optional<QString>(const std::vector<scanning::DeviceInfo>&)>;
    static void SetDeviceChooser(DeviceChooser chooser);

    // --- properties ------------------------------------------------------
    bool ShowToolbar() const { return showToolbar_; }
    void SetShowToolbar(bool show);
    bool ShowScanProfile() const { return showScanProfile_; }
    void SetShowScanProfile(bool show);
    // The open batch, which the panel scans and imports into and whose
    // documents its viewer shows; set once by the host.
    void SetBatchModel(model::BatchModel* batch);
    model::BatchModel* BatchModel() const { return batch_; }
    // The open batch's folder; empty while none is open.
    QString RootPath() const;
    QString DocumentID() const { return documentId_; }
    QString ImageFullPath() const { return imageFullPath_; }
    int ScanMode() const { return scanMode_; }
    std::int16_t PageCount() const;
    std::int16_t SelectedPageNum() const;
    float ZoomFactor() const;
    void SetZoomFactor(float factor);
    const docstore::Document* Document() const;
    int SelectedRemarkPage() const;
    QVariant ImageIBPP() const;
    QVariant ImageDPI_X() const;
    QVariant ImageDPI_Y() const;
    QVariant ImageWidth() const;
    QVariant ImageHeight() const;
    bool IsAppendAllPage() const;
    void SetIsAppendAllPage(bool value);
    bool IsInsertAllPage() const;
    void SetIsInsertAllPage(bool value);
    bool IsScanning() const { return scanning_; }
    // Pages the last scan's profile dropped as blank (kept in the recycle
    // area); known when ScanningChanged(false) comes.
    int LastScanDroppedBlankPages() const { return droppedBlankPages_; }
    // The profile the scans use; null for none.
    const scanning::ScanImageProcessSetting* SelectedProfile() const;

    // --- scanning ----------------------------------------------------------
    void SelectScanner();
    bool ScanNewDocument();
    void AppendPageFromScan();
    void InsertPageFromScan();
    // After a scan the feeder stopped (a jam, an open cover, a double feed):
    // the question that offers to scan on into the same document once the
    // operator has cleared the feeder. Shown only when pages were kept.
    static QString ContinueScanQuestion(const QString& cause, int storedPages,
                                        const QString& document);
    // The scans start and return at once; ScanningChanged(false) follows
    // their end. A new-document scan raises ScanedNewDocumentEvent then.
    // Stops a running acquisition; pages stored so far stay.
    void StopScan();
    // Closing down: stops the scan, drops pages not yet stored, skips the
    // whole-document steps and shows nothing at the end.
    void AbortScan();

    // --- import from files --------------------------------------------------
    bool ImportDocument();
    bool ImportDocumentEx(const QString& sFileName);
    // Shows the outcome of an import made elsewhere (off the UI thread): the
    // new document `id`, or, when there is none, the failure message.
    // Returns whether a document was shown.
    bool ShowImportedDocument(const core::Expected<QString>& id);
    void InsertPageFromFile();
    void AppendPageFromFile();

    // --- viewer pass-throughs ------------------------------------------------
    void LoadImage(const QString& sFileName);
    void ClearAll();
    void Refresh();
    void PrePage();
    void NextPage();
    void FristPage();
    void LastPage();
    void GotoPage(std::int16_t iPageNum);
    void Rotate(std::int16_t iRotateValue);
    void DeletePage();
    void ImagePrint();
    void Deskew(bool bSave);
    void Despeckle(bool bSave);
    void AutoClearBlack(bool bSave, double sBlackRate);
    void ZoomToFit(int fitMode);
    bool RemarkSelectedPage(docstore::PageMark mark, bool bFlag);
    bool DeleteAllRemarkPages();
    void RotateLeftAllPage();
    void RotateRightAllPage();
    void MovePage();
    void ScannerConfig();
    void ScanForScanProfile() { SetShowScanProfile(true); }
    // Once, when the main window closes: the viewer lets its document go,
    // the shared helpers are released and InputDocName is written.
    void Terminate();

    void RefreshToolbarState();
    void FillScanImageProcessSettings();

    // --- parts (hosts and tests reach them by these names) ---------------
    ImageView* ImageView1 = nullptr;
    ScanImageView* scanImgView = nullptr;
    QToolBar* tlDoc = nullptr;
    QComboBox* cboScanImageProcessSetting = nullptr;
    QWidget* ScannerPanel = nullptr;
    QFrame* FrameSubScanner = nullptr;
    QLabel* lblCurrentScannerName = nullptr;
    QPushButton* btnSelectScanner = nullptr;
    QCheckBox* chkShowScanDlg = nullptr;
    QCheckBox* chkDuplex = nullptr;
    QComboBox* cboPixel = nullptr;
    QLabel* lblResolution = nullptr;
    QComboBox* cboResolution = nullptr;
    QPushButton* btnScannerSetting = nullptr;
    QListWidget* lstScanProFile = nullptr;
    QPushButton* btnAddProfile = nullptr;
    QPushButton* btnDeleteProfile = nullptr;
    QPushButton* btnSettingProfile = nullptr;
    QCheckBox* chkInputDocName = nullptr;
    QPushButton* btnScanNewDoc = nullptr;
    QPushButton* btnScanAppendPage = nullptr;
    QPushButton* btnScanInsertPage = nullptr;
    QPushButton* btnStopScan = nullptr;
    QPushButton* btnClose = nullptr;
    // A toolbar key by its name ("SelectScanner", ...); null when none.
    QAction* Button(const QString& key) const { return buttons_.value(key); }

signals:
    void SelectedPageNumEvent();
    void PageViewType(int ePageViewType);
    void ScanedNewDocumentEvent();
    void CloseScanProfile();
    // A scan started (true) or ended (false): hosts keep the operator from
    // changing the batch meanwhile.
    void ScanningChanged(bool scanning);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // With "显示扫描仪对话框": the device's own options for the next scan;
    // false when the operator cancelled or the device could not be opened.
    bool AskDeviceSettings();
    // The common start of a scan into the document at `path` (`mode`: append
    // or insert): the device's dialog when asked for, the panel's state, and
    // `start`; false, having said why where it failed, when no scan began.
    bool StartScanOn(const QString& path, int mode, const std::function<core::Result()>& start);
    void AppendScanTo(const QString& path);
    void InsertScanInto(const QString& path, std::int16_t before);
    void BuildScannerPanel();
    void BuildToolbar();
    void LayoutControls();
    scanning::ScanSession& Session();
    void ApplyProbe(const scanning::ScannerProbe& probe, const QString& unavailableText);
    void EnableScanButtons(bool deviceFound);
    void PushPanelState();
    void BeginScan(bool showScanImage);
    void EndScan();
    void OnScanFinished(const scanning::ScanOutcome& outcome);
    void ShowSplitProgress(double fraction, const QString& status);
    void OnProfileSelected();
    void OnDeleteProfile();
    void OnAddProfile();
    void OnEditProfile();
    void OnScanNewDocClicked();
    void OnScanAppendClicked();
    void OnScanInsertClicked();
    void OnCloseClicked();
    void PageFromFile(bool insert);
    void Log(const QString& message) const;

    model::BatchModel* batch_ = nullptr;
    std::unique_ptr<scanning::Scanner> pendingScanner_;
    std::unique_ptr<scanning::ScanSession> session_;
    QHash<QString, QAction*> buttons_;
    bool showToolbar_ = false;
    bool showScanProfile_ = false;
    bool scanning_ = false;
    bool terminated_ = false;
    bool closing_ = false;
    // What the device offers, as the last probe or scan found it; the
    // device is closed between scans and cannot be asked then.
    bool deviceFound_ = false;
    bool duplexAvailable_ = false;
    QPointer<FrmSplitDocForScan> splitForm_;
    std::unique_ptr<BusyCursor> splitBusy_;
    int scanMode_ = 0;
    int droppedBlankPages_ = 0;
    int profileIndex_ = -1; // position in the profile list, -1 none
    QString documentId_;
    QString imageFullPath_;
};

} // namespace ll::gui
