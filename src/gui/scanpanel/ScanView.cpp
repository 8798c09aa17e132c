/*
 * Runs scanning from one widget: a toolbar, a side panel of scanner options, the page viewer and
 * the overlay that shows pages as they come in. A scan goes from a button through PushPanelState
 * and a start call on the session to BeginScan, which locks the controls. The session then reports
 * through signals, and OnScanFinished unlocks the controls, records the outcome and may start a
 * further scan. Page edits go to ImageView1, whose signals bring the buttons up to date. Terminate
 * lets go of the session before the shared globals are closed.
 */
#include "gui/scanpanel/ScanView.h"

#include "core/AppGlobals.h"
#include "core/FileUtil.h"
#include "core/Ini.h"
#include "core/Log.h"
#include "core/NameRules.h"
#include "docstore/Batch.h"
#include "docstore/DocumentImport.h"
#include "docstore/Sidecar.h"
#include "gui/BusyCursor.h"
#include "gui/GuiHooks.h"
#include "gui/dialogs/FrmInput.h"
#include "gui/dialogs/OpenImageDialog.h"
#include "gui/scanpanel/FrmDeviceOptions.h"
#include "gui/scanpanel/FrmScanProfile.h"
#include "gui/scanpanel/FrmScannerSetting.h"
#include "gui/scanpanel/FrmSplitDocForScan.h"
#include "gui/scanpanel/ScanImageView.h"
#include "gui/viewer/ImageView.h"
#include "gui/viewer/ViewerPrompts.h"
#include "imaging/Geometry.h"
#include "imaging/ImageProcess.h"
#include "model/BatchModel.h"
#include "model/DocumentModel.h"
#include "scanning/ScanSession.h"
#include "scanning/ScanSettingHelper.h"
#include "scanning/remote/RemoteScanner.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QTemporaryFile>
#include <QToolBar>
#include <QVBoxLayout>

namespace ll::gui {
namespace {

// A twip is 1/1440 inch, so at 96 pixels per inch 15 twips make one pixel. The division drops the
// remainder: 3225 gives 215, and 80 gives 5.
int Twips(int twips) {
    return twips / 15;
}

const QString kIniSection = QStringLiteral("ScanView");
const QString kIniInputDocName = QStringLiteral("InputDocName");

// One chooser for the whole process, made at the first call. While it holds no function,
// ChooseDevice uses its own list dialog.
ScanView::DeviceChooser& Chooser() {
    static ScanView::DeviceChooser chooser;
    return chooser;
}

QLabel* Heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QPushButton* MakeButton(const QString& name, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

// The device chooser: the devices the scanner layer found, by name and model.
std::optional<QString> ChooseDevice(const std::vector<scanning::DeviceInfo>& devices,
                                    QWidget* parent) {
    // A chooser that was set replaces both the list dialog and the message for an empty list.
    if (Chooser())
        return Chooser()(devices);
    if (devices.empty()) {
        ShowMessage(QStringLiteral("没有找到可用的扫描仪。"), core::AppTitle, MessageIcon::Warning);
        return std::nullopt;
    }
    // Filled in the order of `devices`, so the position of the chosen text below is also the index
    // of the device. The three-argument arg() fills the markers in one pass, so a percent sign in
    // a device name stays as it is.
    QStringList entries;
    for (const scanning::DeviceInfo& d : devices)
        entries << QStringLiteral("%1  (%2 %3)").arg(d.name, d.vendor, d.model).trimmed();
    bool ok = false;
    const QString entry =
        QInputDialog::getItem(parent, QStringLiteral("选择扫描仪"), QStringLiteral("可用的扫描仪:"),
                              entries, 0, false, &ok);
    // Cancelled: no name is returned, and SelectScanner leaves the session's device name alone.
    if (!ok)
        return std::nullopt;
    return devices[std::size_t(entries.indexOf(entry))].name;
}

// The shared scanner settings; a first reading that failed is shown once.
scanning::ScanSettingHelper& Settings() {
    // Asked before Get(): after it the store would exist, and the first use could not be told from
    // a later one.
    const bool fresh = !scanning::SharedScanSettingHelper::Exists();
    scanning::ScanSettingHelper& settings = scanning::SharedScanSettingHelper::Get();
    if (fresh)
        ShowFailure(settings.LoadResult(), MessageIcon::Critical);
    return settings;
}

} // namespace

// Setting an empty function brings the built-in dialog back.
void ScanView::SetDeviceChooser(DeviceChooser chooser) {
    Chooser() = std::move(chooser);
}

// Builds the controls, then wires the viewer's signals, then sets the start-up state, because the
// state setters reach into the widgets. The scanner given here is only kept: Session() takes it
// over when a scan, a probe or a settings dialog first needs one, so making the view leaves the
// device alone.
ScanView::ScanView(QWidget* parent, std::unique_ptr<scanning::Scanner> scanner)
    : QWidget(parent), pendingScanner_(std::move(scanner)) {
    setObjectName("ScanView");
    BuildToolbar();
    BuildScannerPanel();
    ImageView1 = new ImageView(this);
    ImageView1->setObjectName("ImageView1");
    scanImgView = new ScanImageView(this);
    scanImgView->hide();
    connect(ImageView1, &ImageView::SelectedPageNumEvent, this, &ScanView::SelectedPageNumEvent);
    connect(ImageView1, &ImageView::PageViewType, this, &ScanView::PageViewType);
    // The page keys and the scan buttons follow the document on view as its
    // model reads and changes it.
    const auto follow = [this] {
        // The order matters: RefreshToolbarState sets the append and insert buttons by the pages,
        // and EnableScanButtons then adds the condition that a device was found. During a scan the
        // second call is left out, as it would enable buttons that BeginScan has disabled.
        RefreshToolbarState();
        if (!scanning_)
            EnableScanButtons(deviceFound_);
    };
    connect(ImageView1, &ImageView::SelectedPageNumEvent, this, follow);
    connect(ImageView1, &ImageView::PagesChanged, this, follow);
    connect(ImageView1, &ImageView::EditableChanged, this, follow);

    // Start-up: whole files are taken in, the toolbar follows ShowToolbar,
    // the profile list is filled and the name option read.
    SetIsAppendAllPage(true);
    SetIsInsertAllPage(true);
    tlDoc->setVisible(showToolbar_);
    ScannerPanel->setVisible(false);
    RefreshToolbarState();
    FillScanImageProcessSettings();
    // A missing entry reads as "0", so the name question is off until the operator turns it on;
    // Terminate writes the choice back.
    chkInputDocName->setChecked(core::ReadIni(core::IniFilePath(), kIniSection, kIniInputDocName,
                                              QStringLiteral("0")) == QStringLiteral("1"));
    LayoutControls();
}

// The session has this view as its QObject parent and is also held by session_. The member is
// destroyed first, right after this body, and a QObject that goes early leaves its parent's child
// list, so it is not deleted twice.
ScanView::~ScanView() {
    if (session_)
        session_->Abort(); // the session waits for its threads as it goes
}

void ScanView::Log(const QString& message) const {
    core::WriteLog(message, core::AppTitle + QStringLiteral("[ScanView]"));
}

// Makes the session at the first call and returns the same one until Terminate drops it, so the
// connections below are made once per session. It takes the scanner passed to the constructor, or
// a device scanner when none was passed. The two all-pages flags are copied in because they may
// have been set while there was no session.
scanning::ScanSession& ScanView::Session() {
    if (!session_) {
        std::unique_ptr<scanning::Scanner> scanner = std::move(pendingScanner_);
        if (!scanner)
            scanner = scanning::remote::CreateDeviceScanner();
        session_ = std::make_unique<scanning::ScanSession>(std::move(scanner), Settings(), this);
        session_->SetIsAppendAllPage(ImageView1->IsAppendAllPage);
        session_->SetIsInsertAllPage(ImageView1->IsInsertAllPage);
        connect(session_.get(), &scanning::ScanSession::PageScanned, this,
                [this](const imaging::Image&, int storedCount, const QImage& preview) {
                    // Modes 1 and 2 show every stored page whole.
                    scanImgView->SetPage(preview, storedCount);
                });
        // Each scan stores its pages through the document's model, in turn
        // with the operator's edits; the viewer follows the model.
        session_->SetTargetFactory([this](const QString& imagePath,
                                          bool create) -> std::shared_ptr<scanning::ScanTarget> {
            // batch_ is read when the factory is called, not when it is set, so a batch given
            // later to SetBatchModel serves the same session. Without a batch, or when the model
            // has no such document, the session gets a null target.
            if (!batch_)
                return nullptr;
            const QString name = core::FileBaseName(imagePath).value_or(QString());
            model::DocumentModel* doc = create ? batch_->NewDocument(name) : batch_->Document(name);
            return doc ? doc->ScanTarget() : nullptr;
        });
        connect(session_.get(), &scanning::ScanSession::PostScanProgress, this,
                &ScanView::ShowSplitProgress);
        connect(session_.get(), &scanning::ScanSession::PageFailed, this,
                [this](const core::Result& failure) {
                    // AbortScan raises closing_ before it aborts, so a page that fails while
                    // closing down opens no message box.
                    if (!closing_)
                        ShowFailure(failure, MessageIcon::Critical);
                });
        connect(session_.get(), &scanning::ScanSession::ScanFinished, this,
                &ScanView::OnScanFinished);
    }
    return *session_;
}

// --- building ---------------------------------------------------------------

void ScanView::BuildToolbar() {
    tlDoc = new QToolBar(this);
    tlDoc->setObjectName("tlDoc");
    tlDoc->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tlDoc->setIconSize(QSize(16, 16));
    // The key is both the object name and the entry in buttons_. RefreshToolbarState looks the
    // actions up by the same text, so a key changed here must change there too.
    const auto add = [this](const char* key, const QString& text, QStyle::StandardPixmap icon) {
        QAction* action = tlDoc->addAction(style()->standardIcon(icon), text);
        action->setObjectName(key);
        buttons_.insert(key, action);
        return action;
    };
    connect(add("SelectScanner", QStringLiteral("选择扫描仪"), QStyle::SP_ComputerIcon),
            &QAction::triggered, this, &ScanView::SelectScanner);
    connect(add("ScannerConfig", QStringLiteral("扫描预设置"), QStyle::SP_FileDialogDetailedView),
            &QAction::triggered, this, &ScanView::ScannerConfig);
    tlDoc->addSeparator();
    cboScanImageProcessSetting = new QComboBox(tlDoc);
    cboScanImageProcessSetting->setObjectName("cboScanImageProcessSetting");
    cboScanImageProcessSetting->setMinimumWidth(120);
    tlDoc->addWidget(cboScanImageProcessSetting);
    tlDoc->addSeparator();
    connect(add("AppendPageFromScan", QStringLiteral("从扫描仪中追加页"), QStyle::SP_ArrowDown),
            &QAction::triggered, this, [this] {
                // The scan is tried first. Once it runs, SetShowScanProfile sees scanning_ and
                // only lays out the panel; if it did not start, the panel opens and the device is
                // probed.
                AppendPageFromScan();
                scanMode_ = scanning::kScanModeAppend;
                SetShowScanProfile(true);
            });
    connect(add("InsertPageFromScan", QStringLiteral("从扫描仪中插入页"), QStyle::SP_ArrowRight),
            &QAction::triggered, this, [this] {
                // Nothing is scanned until the panel's "插入页".
                scanMode_ = scanning::kScanModeInsert;
                SetShowScanProfile(true);
            });
    connect(add("AppendPageFromFile", QStringLiteral("从本地中追加页"), QStyle::SP_FileDialogEnd),
            &QAction::triggered, this, &ScanView::AppendPageFromFile);
    connect(
        add("InsertPageFromFile", QStringLiteral("从本地中插入页"), QStyle::SP_FileDialogToParent),
        &QAction::triggered, this, &ScanView::InsertPageFromFile);
    connect(add("DeletePage", QStringLiteral("删除页"), QStyle::SP_DialogCloseButton),
            &QAction::triggered, this, &ScanView::DeletePage);
    tlDoc->addSeparator();
    connect(add("Print", QStringLiteral("打印文档"), QStyle::SP_FileIcon), &QAction::triggered,
            this, &ScanView::ImagePrint);
    // activated is sent for the operator's choice and not for setCurrentIndex, so filling the box
    // in FillScanImageProcessSettings does not drop the selected profile.
    connect(cboScanImageProcessSetting, &QComboBox::activated, this, [this](int) {
        // Its only entry is the empty one: no profile.
        profileIndex_ = -1;
        // Clearing an existing selection also runs OnProfileSelected, which disables the delete
        // and edit buttons.
        lstScanProFile->clearSelection();
        lstScanProFile->setCurrentRow(-1);
    });
}

// Lays the panel out from top to bottom in the order of the work: device, options, profiles, scan
// buttons, close. The connections come last, when the widgets they name exist. The lists stay
// empty here: ApplyProbe fills the resolution and pixel boxes from the device's answer, and
// FillScanImageProcessSettings fills the profiles.
void ScanView::BuildScannerPanel() {
    ScannerPanel = new QWidget(this);
    ScannerPanel->setObjectName("ScannerPanel");
    auto* outer = new QVBoxLayout(ScannerPanel);
    outer->setContentsMargins(0, 0, 0, 0);
    FrameSubScanner = new QFrame(ScannerPanel);
    FrameSubScanner->setObjectName("FrameSubScanner");
    FrameSubScanner->setFrameShape(QFrame::NoFrame);
    FrameSubScanner->setAutoFillBackground(true);
    QPalette yellow = FrameSubScanner->palette();
    yellow.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xC0));
    FrameSubScanner->setPalette(yellow);
    outer->addWidget(FrameSubScanner);

    QWidget* f = FrameSubScanner;
    auto* v = new QVBoxLayout(f);
    v->setContentsMargins(8, 8, 8, 8);
    v->setSpacing(4);
    // Puts a widget in a row of its own, set 8 pixels in from the headings; the row gets its owner
    // when addLayout takes it.
    const auto indent = [](QWidget* w) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(8, 0, 0, 0);
        row->addWidget(w, 1);
        return row;
    };

    v->addWidget(Heading(QStringLiteral("扫描仪:"), f));
    lblCurrentScannerName = new QLabel(f);
    lblCurrentScannerName->setObjectName("lblCurrentScannerName");
    lblCurrentScannerName->setWordWrap(true);
    v->addLayout(indent(lblCurrentScannerName));
    btnSelectScanner = MakeButton("btnSelectScanner", QStringLiteral("选择扫描仪"), f);
    auto* selectRow = new QHBoxLayout;
    selectRow->addStretch(1);
    selectRow->addWidget(btnSelectScanner);
    v->addLayout(selectRow);

    v->addSpacing(6);
    v->addWidget(Heading(QStringLiteral("扫描参数:"), f));
    chkShowScanDlg = new QCheckBox(QStringLiteral("显示扫描仪对话框"), f);
    chkShowScanDlg->setObjectName("chkShowScanDlg");
    v->addLayout(indent(chkShowScanDlg));
    chkDuplex = new QCheckBox(QStringLiteral("双面扫描"), f);
    chkDuplex->setObjectName("chkDuplex");
    v->addLayout(indent(chkDuplex));
    auto* grid = new QGridLayout;
    grid->setContentsMargins(8, 0, 0, 0);
    cboPixel = new QComboBox(f);
    cboPixel->setObjectName("cboPixel");
    grid->addWidget(new QLabel(QStringLiteral("模    式："), f), 0, 0);
    grid->addWidget(cboPixel, 0, 1);
    lblResolution = new QLabel(QStringLiteral("分辨率："), f);
    lblResolution->setObjectName("lblResolution");
    cboResolution = new QComboBox(f);
    cboResolution->setObjectName("cboResolution");
    grid->addWidget(lblResolution, 1, 0);
    grid->addWidget(cboResolution, 1, 1);
    grid->setColumnStretch(1, 1);
    v->addLayout(grid);
    btnScannerSetting = MakeButton("btnScannerSetting", QStringLiteral("更多设置"), f);
    auto* settingRow = new QHBoxLayout;
    settingRow->addStretch(1);
    settingRow->addWidget(btnScannerSetting);
    v->addLayout(settingRow);

    v->addSpacing(6);
    v->addWidget(Heading(QStringLiteral("扫描预处理:"), f));
    lstScanProFile = new QListWidget(f);
    lstScanProFile->setObjectName("lstScanProFile");
    // The profile list alone has a stretch, so it takes the spare height when the panel grows.
    v->addLayout(indent(lstScanProFile), 1);
    btnAddProfile = MakeButton("btnAddProfile", QStringLiteral("添加"), f);
    btnDeleteProfile = MakeButton("btnDeleteProfile", QStringLiteral("删除"), f);
    btnSettingProfile = MakeButton("btnSettingProfile", QStringLiteral("设置"), f);
    auto* profileRow = new QHBoxLayout;
    profileRow->setContentsMargins(8, 0, 0, 0);
    profileRow->addWidget(btnAddProfile);
    profileRow->addWidget(btnDeleteProfile);
    profileRow->addWidget(btnSettingProfile);
    v->addLayout(profileRow);

    v->addSpacing(6);
    v->addWidget(Heading(QStringLiteral("选择你要的扫描方案:"), f));
    chkInputDocName = new QCheckBox(QStringLiteral("扫描文档时手动录入文档名"), f);
    chkInputDocName->setObjectName("chkInputDocName");
    v->addLayout(indent(chkInputDocName));
    btnScanNewDoc = MakeButton("btnScanNewDoc", QStringLiteral("扫描文档"), f);
    btnScanAppendPage = MakeButton("btnScanAppendPage", QStringLiteral("追加页"), f);
    btnScanInsertPage = MakeButton("btnScanInsertPage", QStringLiteral("插入页"), f);
    auto* scanRow = new QHBoxLayout;
    scanRow->setContentsMargins(8, 0, 0, 0);
    scanRow->addWidget(btnScanNewDoc);
    scanRow->addWidget(btnScanAppendPage);
    scanRow->addWidget(btnScanInsertPage);
    v->addLayout(scanRow);
    btnStopScan = MakeButton("btnStopScan", QStringLiteral("停止扫描"), f);
    // BeginScan enables it for the length of a scan and EndScan disables it again.
    btnStopScan->setEnabled(false);
    auto* stopRow = new QHBoxLayout;
    stopRow->setContentsMargins(8, 0, 0, 0);
    stopRow->addWidget(btnStopScan, 1);
    v->addLayout(stopRow);

    v->addSpacing(6);
    v->addWidget(Heading(QStringLiteral("结束扫描"), f));
    btnClose = MakeButton("btnClose", QStringLiteral("关闭"), f);
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    closeRow->addWidget(btnClose);
    v->addLayout(closeRow);

    connect(btnSelectScanner, &QPushButton::clicked, this, &ScanView::SelectScanner);
    connect(btnScannerSetting, &QPushButton::clicked, this, &ScanView::ScannerConfig);
    // This also fires when code changes the selection, unless the list's signals are blocked as in
    // FillScanImageProcessSettings.
    connect(lstScanProFile, &QListWidget::itemSelectionChanged, this, &ScanView::OnProfileSelected);
    connect(btnAddProfile, &QPushButton::clicked, this, &ScanView::OnAddProfile);
    connect(btnSettingProfile, &QPushButton::clicked, this, &ScanView::OnEditProfile);
    connect(btnDeleteProfile, &QPushButton::clicked, this, &ScanView::OnDeleteProfile);
    connect(btnScanNewDoc, &QPushButton::clicked, this, &ScanView::OnScanNewDocClicked);
    connect(btnScanAppendPage, &QPushButton::clicked, this, &ScanView::OnScanAppendClicked);
    connect(btnScanInsertPage, &QPushButton::clicked, this, &ScanView::OnScanInsertClicked);
    connect(btnStopScan, &QPushButton::clicked, this, &ScanView::StopScan);
    connect(btnClose, &QPushButton::clicked, this, &ScanView::OnCloseClicked);
}

// --- layout -----------------------------------------------------------------

void ScanView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutControls();
}

// Places the controls by hand from the current size. With a toolbar 30 pixels high the content
// starts at 40, without one at 5. The panel is 235 wide (3225 twips are 215, plus 20); the viewer
// starts at 240 while the panel shows and at 0 otherwise.
void ScanView::LayoutControls() {
    const int w = width();
    const int h = height();
    int top = 5;
    if (showToolbar_) {
        const int barHeight = tlDoc->sizeHint().height();
        tlDoc->setGeometry(0, 0, w, barHeight);
        top = barHeight + 10;
    }
    const int viewHeight = std::max(0, showToolbar_ ? h - top : h - top);
    const int panelWidth = Twips(3225) + 20;
    ScannerPanel->setGeometry(0, top, panelWidth, viewHeight);
    int left = 0;
    if (showScanProfile_)
        left = panelWidth + Twips(80);
    // A window narrower than the panel would give a negative width, for example 200 - 240, so the
    // width stops at 0.
    const QRect viewer(left, top, std::max(0, w - left), viewHeight);
    ImageView1->setGeometry(viewer);
    // The overlay gets the viewer's exact rectangle, so BeginScan and EndScan can swap the two in
    // place.
    scanImgView->setGeometry(viewer);
    ScannerPanel->setVisible(showScanProfile_);
}

void ScanView::Refresh() {
    LayoutControls();
    ImageView1->Refresh();
}

void ScanView::SetShowToolbar(bool show) {
    showToolbar_ = show;
    tlDoc->setVisible(show);
    LayoutControls();
}

// Shows or hides the panel and, unless a scan runs, ties the device to it: showing probes it and
// applies the answer, hiding closes it. During a scan the device is in use, so only the layout
// changes.
void ScanView::SetShowScanProfile(bool show) {
    BusyCursor busy;
    showScanProfile_ = show;
    LayoutControls();
    // The panel shows before the device is asked, which can take a moment.
    if (show && isVisible())
        ScannerPanel->repaint();
    if (scanning_)
        return;
    if (!show) {
        // The panel holds the device open for its scans; closed, it lets
        // go of it for other programs.
        if (session_)
            session_->CloseScan();
        return;
    }
    // Session() makes the session if need be. The hiding branch tests session_ instead, so that
    // none is made merely to be closed.
    const scanning::ScannerProbe probe = Session().ProbeScanner();
    ApplyProbe(probe, QStringLiteral("默认选择的扫描仪不可用!"));
}

// --- device -------------------------------------------------------------------

void ScanView::EnableScanButtons(bool deviceFound) {
    // Appending and inserting need a document to add to: at least one page on view, a viewer that
    // takes edits and an open batch. The new-document button depends on the device alone; a closed
    // batch is left for the session to refuse.
    const bool pages = PageCount() > 0 && ImageView1->IsEditable() && batch_ && batch_->IsOpen();
    btnScanNewDoc->setEnabled(deviceFound);
    btnScannerSetting->setEnabled(deviceFound);
    btnScanAppendPage->setEnabled(deviceFound && pages);
    btnScanInsertPage->setEnabled(deviceFound && pages);
}

// Turns the device's answer into the state of the panel. Both lists are filled in the order of the
// probe, because PushPanelState hands back positions and not texts; for that reason a marked entry
// such as "250 *" still stands for the right value.
void ScanView::ApplyProbe(const scanning::ScannerProbe& probe, const QString& unavailableText) {
    cboResolution->setEnabled(probe.resolutionEnabled);
    cboResolution->clear();
    for (int dpi : probe.resolutions) {
        // A stored value outside the list is shown, and marked as such.
        const bool own = dpi == probe.unlistedResolution;
        cboResolution->addItem(own ? QString::number(dpi) + QStringLiteral(" *")
                                   : QString::number(dpi));
        if (own)
            cboResolution->setItemData(cboResolution->count() - 1,
                                       QStringLiteral("保存的分辨率不在常用列表中"),
                                       Qt::ToolTipRole);
    }
    cboResolution->setCurrentIndex(probe.resolutionIndex);

    cboPixel->setEnabled(probe.pixelEnabled);
    // Without a pixel choice the box is disabled and keeps the entries it had.
    if (probe.pixelEnabled) {
        cboPixel->clear();
        cboPixel->addItems(probe.pixelNames);
        cboPixel->setCurrentIndex(probe.pixelIndex);
    }
    chkDuplex->setEnabled(probe.duplexEnabled);
    // A stored wish for duplex shows as off on a device that does not offer it, so PushPanelState
    // will not pass it on.
    chkDuplex->setChecked(probe.duplexEnabled && probe.duplexChecked);

    chkShowScanDlg->setChecked(Settings().CurrentScannerSetting().Scanner_ShowScanner == 1);
    const bool found = !probe.name.isEmpty();
    QPalette p = lblCurrentScannerName->palette();
    p.setColor(QPalette::WindowText, found ? Qt::black : Qt::red);
    lblCurrentScannerName->setPalette(p);
    lblCurrentScannerName->setText(found ? probe.name : unavailableText);
    // Both values are kept beyond the probe: EndScan sets the controls from them when the device
    // can no longer be asked.
    deviceFound_ = found;
    duplexAvailable_ = probe.duplexEnabled;
    EnableScanButtons(found);
}

// The device is closed before the list is asked for. It is probed at the end even if the operator
// cancels, since the panel must show the device the session is left with.
void ScanView::SelectScanner() {
    if (scanning_)
        return;
    scanning::ScanSession& session = Session();
    session.CloseScan();
    std::vector<scanning::DeviceInfo> devices;
    {
        // The scope ends the busy cursor before the chooser opens, which waits for the operator.
        BusyCursor busy;
        core::Expected<std::vector<scanning::DeviceInfo>> found = session.ListDevices();
        if (found)
            devices = std::move(*found);
        else // the chooser says that none was found
            Log(QStringLiteral("SelectScanner-Err:") + found.text());
    }
    if (const std::optional<QString> chosen = ChooseDevice(devices, this))
        session.SetDeviceName(*chosen);
    BusyCursor busy;
    const scanning::ScannerProbe probe = session.ProbeScanner();
    ApplyProbe(probe, QStringLiteral("选择的扫描仪不可用!"));
}

// Copies the panel into the session before a scan or the device dialog. No signal carries the
// option widgets to the session, so a new option on the panel has to be added here to take effect.
void ScanView::PushPanelState() {
    scanning::ScanSession& session = Session();
    scanning::ScanPanelState& state = session.PanelState();
    state.showScanDialog = chkShowScanDlg->isChecked();
    state.duplex = chkDuplex->isChecked();
    state.pixelIndex = cboPixel->currentIndex();
    state.resolutionIndex = cboResolution->currentIndex();
    // SelectedProfile points into the settings store, which may be read again later. The optional
    // holds a copy of the profile, so what is handed over does not hang on that pointer.
    session.SetProfile(SelectedProfile() ? std::optional(*SelectedProfile()) : std::nullopt);
    session.SetIsAppendAllPage(ImageView1->IsAppendAllPage);
    session.SetIsInsertAllPage(ImageView1->IsInsertAllPage);
    // The page picture is made where the page is stored, at the size shown.
    session.SetPreviewSize(scanImgView->size() * 2);
}

// --- scanning ---------------------------------------------------------------

void ScanView::BeginScan(bool showScanImage) {
    // Called once the session has accepted the scan. The flag goes up before the widgets change,
    // because the viewer's signal handler and the button methods read it.
    scanning_ = true;
    if (showScanImage) {
        scanImgView->Release();
        scanImgView->show();
        scanImgView->raise();
        ImageView1->hide();
    }
    // The element type is written out because the pointers are of different widget classes, from
    // which a plain braced list could not deduce one type. A control disabled here has to be
    // enabled again in EndScan.
    for (QWidget* w : std::initializer_list<QWidget*>{
             btnScanNewDoc, btnScanAppendPage, btnScanInsertPage, btnSelectScanner,
             btnScannerSetting, btnClose, btnAddProfile, btnDeleteProfile, btnSettingProfile,
             lstScanProFile, cboPixel, cboResolution, chkDuplex, chkShowScanDlg, tlDoc})
        w->setEnabled(false);
    btnStopScan->setEnabled(true);
    emit ScanningChanged(true);
}

// Undoes BeginScan for both kinds of scan. The flag falls first, since RefreshToolbarState below
// keeps the append and insert buttons off while it is set. The controls left out of the list
// depend on more than the end of the scan: on the device found, on the selected profile or on the
// pages on view.
void ScanView::EndScan() {
    scanning_ = false;
    ImageView1->show();
    scanImgView->Release();
    scanImgView->hide();
    btnStopScan->setEnabled(false);
    for (QWidget* w :
         std::initializer_list<QWidget*>{btnSelectScanner, btnClose, btnAddProfile, lstScanProFile,
                                         cboPixel, cboResolution, chkShowScanDlg, tlDoc})
        w->setEnabled(true);
    // What the last probe (or the scan itself) found: the device is closed now
    // and cannot be asked.
    chkDuplex->setEnabled(duplexAvailable_);
    // Run for the delete and edit buttons, which follow the selected row.
    OnProfileSelected();
    btnScanNewDoc->setEnabled(deviceFound_);
    btnScannerSetting->setEnabled(deviceFound_);
    // Pairs with InsertScanInto, which disables the viewer while pages are landing in it.
    ImageView1->setEnabled(true);
    RefreshToolbarState();
    emit ScanningChanged(false);
}

// Unlocks nothing itself: the controls come back when ScanFinished reaches OnScanFinished.
// AbortScan waits for the same signal but also marks the end as silent.
void ScanView::StopScan() {
    if (session_ && scanning_)
        session_->Stop();
}

void ScanView::AbortScan() {
    if (!session_ || !scanning_)
        return;
    // Closing down: the end of the scan shows nothing.
    closing_ = true;
    session_->Abort();
}

// Returns true once the scan runs; its result arrives in OnScanFinished. False covers a scan
// already running, a cancelled or blank name, a device dialog that was not accepted and a session
// that would not start. The name is asked before the device dialog, so cancelling it leaves the
// device untouched.
bool ScanView::ScanNewDocument() {
    if (scanning_)
        return false;
    // Stays without a value when no name was asked for, which the session can tell apart from a
    // typed one.
    std::optional<QString> typed;
    // Without an open batch the session refuses before anyone is asked.
    if (chkInputDocName->isChecked() && batch_ && batch_->IsOpen()) {
        FrmInput input(this);
        input.InitForm(QStringLiteral("扫描文档"), QStringLiteral("请输入新文档名称"), false, true,
                       true);
        if (input.IsCancel() || core::IsBlankName(input.sName()))
            return false;
        typed = input.sName();
    }
    if (chkShowScanDlg->isChecked() && batch_ && batch_->IsOpen() && !AskDeviceSettings())
        return false;
    // AskDeviceSettings has pushed the panel already if its dialog was shown. Without the dialog
    // this is the first time, so it is done in either case.
    PushPanelState();
    Session().SetBatch(batch_ ? batch_->Batch() : core::BatchContext());
    const core::Result started = Session().ScanNewDocument(typed);
    // Taken over before the result is tested, so after a refusal scanMode_ still agrees with the
    // session.
    scanMode_ = Session().ScanMode();
    if (!started) {
        documentId_.clear();
        // Page commands keep working on the document on view.
        imageFullPath_ = ImageView1->ImageFullPath();
        ShowFailure(started, MessageIcon::Warning);
        return false;
    }
    scanMode_ = scanning::kScanModeNewDocument;
    BeginScan(true);
    return true;
}

void ScanView::AppendPageFromScan() {
    AppendScanTo(ImageView1->ImageFullPath());
}

// Lets the operator set the device for the next scan. The panel's options are pushed first and the
// device is opened with them, so the dialog starts from what the panel shows; accepted settings
// are left with the session. On false, whether cancelled or not opened, the callers start no scan.
bool ScanView::AskDeviceSettings() {
    scanning::ScanSession& session = Session();
    PushPanelState();
    core::Result opened;
    {
        BusyCursor busy;
        // The session's device, with the panel's options set on it.
        opened = session.OpenForDeviceDialog();
    }
    if (!opened) {
        ShowFailure(opened, MessageIcon::Critical);
        return false;
    }
    bool accepted = false;
    {
        // The inner scope destroys the dialog, which works on the session's device, before that
        // device is closed below.
        FrmDeviceOptions dialog(session.Device(), this);
        if (dialog.Init() && dialog.exec() == QDialog::Accepted) {
            session.SetDeviceSettings(dialog.Settings());
            accepted = true;
        }
    }
    // What the dialog left on the device is not the scan's to keep: the
    // scan opens it afresh and sets the dialog's changes again.
    session.CloseScan();
    return accepted;
}

// The common first half of appending and inserting; `start` makes the one call that differs. It
// runs before this method returns, so callers may capture their arguments by reference. Mode,
// document id and path are recorded only after a successful start, and a refusal leaves the
// earlier values standing.
bool ScanView::StartScanOn(const QString& path, int mode,
                           const std::function<core::Result()>& start) {
    if (scanning_ || path.isEmpty())
        return false;
    if (chkShowScanDlg->isChecked() && !AskDeviceSettings())
        return false;
    PushPanelState();
    Session().SetBatch(batch_ ? batch_->Batch() : core::BatchContext());
    if (const core::Result started = start(); !started) {
        ShowFailure(started, MessageIcon::Warning);
        return false;
    }
    scanMode_ = mode;
    documentId_ = core::FileBaseName(path).value_or(QString());
    imageFullPath_ = path;
    return true;
}

// Takes the path as an argument instead of asking the viewer, so OnScanFinished can scan on into a
// document that is not the one on view.
void ScanView::AppendScanTo(const QString& path) {
    if (StartScanOn(path, scanning::kScanModeAppend,
                    [&] { return Session().AppendPageFromScan(path); }))
        BeginScan(true);
}

// Inserts in front of the selected page. A number below 1 is raised to 1: 0 inserts before the
// first page, 4 before page 4.
void ScanView::InsertPageFromScan() {
    const QString path = ImageView1->ImageFullPath();
    if (!ImageView1->IsEditable())
        return;
    InsertScanInto(path, std::max<std::int16_t>(1, ImageView1->SelectedPageNum()));
}

void ScanView::InsertScanInto(const QString& path, std::int16_t before) {
    if (!StartScanOn(path, scanning::kScanModeInsert,
                     [&] { return Session().InsertPageFromScan(path, before); }))
        return;
    // The viewer stays in sight and shows each page where it lands; it
    // takes no edits meanwhile, the scan is changing the document.
    BeginScan(false);
    ImageView1->setEnabled(false);
}

// The form is made at the first progress signal, so a scan that sends none shows no form. The busy
// cursor starts with it and is ended in OnScanFinished.
void ScanView::ShowSplitProgress(double fraction, const QString& status) {
    if (!splitForm_) {
        splitForm_ = new FrmSplitDocForScan(window());
        // With this attribute the close() in OnScanFinished also deletes the form.
        splitForm_->setAttribute(Qt::WA_DeleteOnClose);
        splitForm_->show();
        splitBusy_ = std::make_unique<BusyCursor>();
    }
    splitForm_->SetProgress(fraction, status);
}

// Takes up the end of a scan in a fixed order: clear the progress form, unlock the controls, let
// the batch read reworked files, record the document or move the viewer, then show failures and
// perhaps ask to go on. The controls are unlocked before the question because a further scan is
// refused while scanning_ is set.
void ScanView::OnScanFinished(const scanning::ScanOutcome& outcome) {
    // Copied and cleared at once, so that an aborted scan does not silence the failures of the
    // next one.
    const bool closing = closing_;
    closing_ = false;
    if (splitForm_)
        splitForm_->close();
    splitBusy_.reset();
    // A scan that opened the device, or could not, tells as much as a probe.
    if (outcome.failure.message() == scanning::kScannerOpenFailedText)
        deviceFound_ = false;
    else if (outcome.failure.ok())
        deviceFound_ = true;
    // A failure other than the one to open the device leaves deviceFound_ as it was; EndScan sets
    // the buttons by that value.
    droppedBlankPages_ = outcome.droppedBlankPages;
    EndScan();
    // The whole-document steps (page split, merge, document split) worked
    // on the files: the batch takes its list again, and the scanned
    // document's model reads what they left. Without them the model stored
    // every page itself and the list took the document with its first page.
    const scanning::ScanImageProcessSetting* profile = Session().Profile();
    const bool reworked = profile && (profile->ImageProcess_AutoSplitPage_Used ||
                                      profile->ImageProcess_AutoMergePage_Used ||
                                      profile->ImageProcess_AutoSplitDoc_Used);
    if (batch_ && outcome.mode == scanning::kScanModeNewDocument && reworked)
        batch_->Refresh({outcome.documentId});
    switch (outcome.mode) {
    case scanning::kScanModeNewDocument:
        // newDocuments is read only behind Created(), here and further down, because front() and
        // back() must not be called on an empty list.
        if (outcome.Created()) {
            // After a document split the scanned name is gone: the first
            // of the new documents stands for the scan.
            documentId_ = outcome.newDocuments.front();
            imageFullPath_ = batch_ ? batch_->Batch().DocumentImagePath(documentId_) : QString();
        } else {
            documentId_.clear();
            imageFullPath_ = ImageView1->ImageFullPath();
        }
        if (!closing)
            ShowFailure(Settings().SaveScannerSetting(), MessageIcon::Critical);
        break;
    case scanning::kScanModeAppend:
        // The model took every page as it was stored: the viewer shows
        // the last one.
        ImageView1->SelectPage(ImageView1->PageCount());
        break;
    case scanning::kScanModeInsert:
        // As the page-by-page insert leaves it: behind the inserted pages.
        ImageView1->SelectPage(std::int16_t(outcome.insertedAt + outcome.storedPages));
        break;
    default:
        break;
    }
    RefreshToolbarState();
    // A feeder that stopped with pages kept: they stay where they are, and
    // the operator may clear the feeder and scan on into the same document.
    const scanning::FeederFault fault = outcome.acquisition.fault;
    // A jam, an open cover and a double feed are the faults the operator can clear by hand. Other
    // failed acquisitions end in a plain message below.
    const bool feederStopped =
        outcome.failure.ok() && outcome.acquisition.status == scanning::AcquireStatus::Failed &&
        (fault == scanning::FeederFault::Jammed || fault == scanning::FeederFault::CoverOpen ||
         fault == scanning::FeederFault::DoubleFeed);
    QString goOnWith; // the document the next pages go into
    // The name stays empty when there is nothing to go on with: no stored page, no batch, or a
    // new-document scan that created none. Whether it is empty decides below between a message and
    // a question.
    if (feederStopped && outcome.storedPages > 0 && batch_) {
        if (outcome.mode == scanning::kScanModeNewDocument && outcome.Created())
            goOnWith = outcome.newDocuments.back(); // the last of a split holds the last pages
        else if (outcome.mode != scanning::kScanModeNewDocument)
            goOnWith = core::FileBaseName(outcome.imagePath).value_or(QString());
    }
    if (!closing) {
        ShowFailure(outcome.failure, MessageIcon::Critical);
        // When the question follows, it quotes the acquisition's message itself; shown here as
        // well, the operator would read it twice.
        if (outcome.failure.ok() && outcome.acquisition.status == scanning::AcquireStatus::Failed &&
            goOnWith.isEmpty())
            ShowFailure(core::Result(outcome.acquisition.failure), MessageIcon::Critical);
        for (const core::Result& failure : outcome.postScanFailures)
            ShowFailure(failure, MessageIcon::Critical);
    }
    // Sent ahead of the question and also while closing, so listeners hear of the new document
    // before a further scan can start.
    if (outcome.mode == scanning::kScanModeNewDocument && outcome.Created())
        emit ScanedNewDocumentEvent();
    if (closing || goOnWith.isEmpty())
        return;
    if (!AskYesNo(ContinueScanQuestion(outcome.acquisition.failure.message, outcome.storedPages,
                                       goOnWith),
                  core::AppTitle, this, QStringLiteral("继续扫描"), QStringLiteral("取消")))
        return;
    const QString path = batch_->Batch().DocumentImagePath(goOnWith);
    // An insert goes on behind the pages it has stored. A new document goes on as an append, since
    // its file exists by now and creating it again would start another one.
    if (outcome.mode == scanning::kScanModeInsert)
        InsertScanInto(path, std::int16_t(outcome.insertedAt + outcome.storedPages));
    else
        AppendScanTo(path);
}

QString ScanView::ContinueScanQuestion(const QString& cause, int storedPages,
                                       const QString& document) {
    // The arg() calls bind to the literal and not to the joined text, so a percent sign in the
    // cause is left alone. The document name goes in last, so a "%1" inside it is not filled in
    // either.
    return cause + QStringLiteral("\n已扫描的 %1 页已保存在文档“%2”中。请清除进纸器后点“继续扫描”，"
                                  "后面的页接着存入该文档。")
                       .arg(storedPages)
                       .arg(document);
}

// The three buttons go off before ScanNewDocument, which may wait in a name or device dialog while
// other events are handled.
void ScanView::OnScanNewDocClicked() {
    btnScanNewDoc->setEnabled(false);
    btnScanAppendPage->setEnabled(false);
    btnScanInsertPage->setEnabled(false);
    if (ScanNewDocument())
        return; // the end of the scan enables them again
    // No scan started, so OnScanFinished will not come to save the settings; it is done here.
    ShowFailure(Settings().SaveScannerSetting(), MessageIcon::Critical);
    // RefreshToolbarState sets the append and insert buttons but not this one, which was enabled
    // when it was clicked.
    btnScanNewDoc->setEnabled(true);
    RefreshToolbarState();
}

void ScanView::OnScanAppendClicked() {
    btnScanNewDoc->setEnabled(false);
    btnScanAppendPage->setEnabled(false);
    btnScanInsertPage->setEnabled(false);
    AppendPageFromScan();
    // AppendPageFromScan returns nothing, so scanning_ tells whether the scan started. If it did,
    // EndScan sees to the buttons.
    if (scanning_)
        return;
    btnScanNewDoc->setEnabled(true);
    RefreshToolbarState();
}

void ScanView::OnScanInsertClicked() {
    btnScanNewDoc->setEnabled(false);
    btnScanAppendPage->setEnabled(false);
    btnScanInsertPage->setEnabled(false);
    // This can return without a scan, for example while the viewer takes no edits, so the flag is
    // tested here as well.
    InsertPageFromScan();
    if (scanning_)
        return;
    btnScanNewDoc->setEnabled(true);
    RefreshToolbarState();
}

void ScanView::OnCloseClicked() {
    // Hiding comes first and closes the session's scanner, so listeners of the signal find the
    // device released.
    SetShowScanProfile(false);
    emit CloseScanProfile();
}

void ScanView::ScannerConfig() {
    if (scanning_)
        return;
    scanning::ScanSession& session = Session();
    // The dialog asks the device and scans with it by itself, through the session's scanner, and
    // expects to get it closed.
    session.CloseScan();
    {
        // The inner scope ends the dialog before the panel probes the same scanner again.
        FrmScannerSetting dialog(session.Device(), session.DeviceName(), this);
        if (dialog.Init())
            dialog.exec();
    }
    // The dialog changed only the file: the store, the profile list and
    // the panel's options take it in again, or the next scan would write
    // the old options back.
    ShowFailure(Settings().ReLoadScanSettings(), MessageIcon::Critical);
    FillScanImageProcessSettings();
    // A hidden panel is not probed, as SetShowScanProfile does that when it opens.
    if (showScanProfile_) {
        BusyCursor busy;
        ApplyProbe(session.ProbeScanner(), QStringLiteral("默认选择的扫描仪不可用!"));
    }
}

// --- profiles ----------------------------------------------------------------

void ScanView::FillScanImageProcessSettings() {
    // With the list's signals blocked, OnProfileSelected does not run on a half-filled list; it is
    // called by hand at the end.
    const QSignalBlocker blocker(lstScanProFile);
    cboScanImageProcessSetting->clear();
    lstScanProFile->clear();
    cboScanImageProcessSetting->addItem(QString());
    for (const scanning::ScanImageProcessSetting& p : Settings().ScanImageProcessSettings())
        lstScanProFile->addItem(p.ScannerName);
    profileIndex_ = -1;
    // Returning here leaves profileIndex_ at -1, which SelectedProfile reads as no profile.
    if (lstScanProFile->count() == 0) {
        btnDeleteProfile->setEnabled(false);
        btnSettingProfile->setEnabled(false);
        return;
    }
    cboScanImageProcessSetting->setCurrentIndex(0);
    // The first profile is selected after each filling, whatever was selected before it.
    lstScanProFile->setCurrentRow(0);
    OnProfileSelected();
}

// Keeps profileIndex_ and the two profile buttons in step with the list. A row number is also the
// position in the settings store, because FillScanImageProcessSettings adds the rows in the
// store's order.
void ScanView::OnProfileSelected() {
    const QList<QListWidgetItem*> selected = lstScanProFile->selectedItems();
    if (selected.isEmpty()) {
        profileIndex_ = -1;
        btnDeleteProfile->setEnabled(false);
        btnSettingProfile->setEnabled(false);
        return;
    }
    profileIndex_ = lstScanProFile->row(selected.front());
    btnDeleteProfile->setEnabled(true);
    btnSettingProfile->setEnabled(true);
}

// The pointer leads into the store and holds only until the profiles are read again. The bounds
// are checked because the index outlives a reload until the list is refilled: with two profiles,
// -1 and 2 both give null.
const scanning::ScanImageProcessSetting* ScanView::SelectedProfile() const {
    auto& profiles = Settings().ScanImageProcessSettings();
    if (profileIndex_ < 0 || profileIndex_ >= int(profiles.size()))
        return nullptr;
    return &profiles[std::size_t(profileIndex_)];
}

// The profile is named by its text and not by its row. After a deletion the store is read again
// and the list refilled, which moves the selection to the first profile.
void ScanView::OnDeleteProfile() {
    const QList<QListWidgetItem*> selected = lstScanProFile->selectedItems();
    if (selected.isEmpty())
        return;
    if (!FrmScanProfile::DeleteScanProfile(selected.front()->text()))
        return;
    ShowFailure(Settings().ReLoadScanSettings(), MessageIcon::Critical);
    FillScanImageProcessSettings();
}

void ScanView::OnAddProfile() {
    FrmScanProfile form(this);
    // A form that could not read the file has said so; reading it again
    // here would only repeat the message.
    if (!form.InitAddForm())
        return;
    ShowFailure(Settings().ReLoadScanSettings(), MessageIcon::Critical);
    FillScanImageProcessSettings();
}

// When the form returns false nothing is read again, so the list and its selection stay as they
// are.
void ScanView::OnEditProfile() {
    const QList<QListWidgetItem*> selected = lstScanProFile->selectedItems();
    if (selected.isEmpty())
        return;
    FrmScanProfile form(this);
    if (!form.InitModifyForm(selected.front()->text()))
        return;
    ShowFailure(Settings().ReLoadScanSettings(), MessageIcon::Critical);
    FillScanImageProcessSettings();
}

// --- import -------------------------------------------------------------------

namespace {

// "<AppFolder>/<stem>-XXXXXX.tif", made and left empty; empty text when none
// can be made.
QString UniqueWorkFile(const QString& stem) {
    // QTemporaryFile picks a free name and makes the file when it is opened. Automatic removal is
    // off, so the name stays taken after this object has closed the file; deleting it is left to
    // the caller.
    QTemporaryFile file(core::AppFolder + QLatin1Char('/') + stem + QStringLiteral("-XXXXXX.tif"));
    file.setAutoRemove(false);
    return file.open() ? file.fileName() : QString();
}

} // namespace

bool ScanView::ImportDocument() {
    scanMode_ = scanning::kScanModeNone;
    const QString file = ShowOpenImageDialog(LastImageFolder(), this);
    if (file.isEmpty())
        return false;
    return ImportDocumentEx(file);
}

// The way in for a file already chosen, without the dialog. The result, good or bad, goes to
// ShowImportedDocument, which reports it.
bool ScanView::ImportDocumentEx(const QString& sFileName) {
    scanMode_ = scanning::kScanModeNone;
    if (sFileName.isEmpty())
        return false;
    if (!batch_ || !batch_->IsOpen()) {
        ShowMessage(QStringLiteral("请先打开文档包！"), core::AppTitle, MessageIcon::Warning);
        return false;
    }
    return ShowImportedDocument(docstore::ImportDocumentFile(batch_->Batch(), sFileName));
}

// Takes the result of an import. An error is shown and leaves the current document alone; an id is
// first entered in the batch, then becomes the current document and is loaded into the viewer.
bool ScanView::ShowImportedDocument(const core::Expected<QString>& id) {
    scanMode_ = scanning::kScanModeNone;
    if (!id) {
        ShowMessage(id.message(), core::AppTitle, MessageIcon::Critical);
        return false;
    }
    documentId_ = *id;
    if (batch_)
        batch_->AddDocument(*id); // takes its place in the order
    imageFullPath_ = batch_ ? batch_->Batch().DocumentImagePath(*id) : QString();
    ImageView1->LoadImage(imageFullPath_);
    RefreshToolbarState();
    return true;
}

// Serves both file commands: choose a file, copy it to a work file and hand the copy to the
// viewer. Who deletes the copy depends on the outcome: `done` once the viewer has taken the edit,
// this method when the viewer refuses or the copying fails.
void ScanView::PageFromFile(bool insert) {
    scanMode_ = scanning::kScanModeNone;
    if (PageCount() <= 0)
        return;
    const QString member =
        insert ? QStringLiteral("InsertPageFromFile") : QStringLiteral("AppendPageFromFile");
    const QString file = ShowOpenImageDialog(LastImageFolder(), this);
    if (file.isEmpty())
        return;
    if (!core::FileExist(file)) {
        ShowMessage(insert ? QStringLiteral("要插入的页文件不存在!")
                           : QStringLiteral("要追加的页文件不存在!"),
                    core::AppTitle, MessageIcon::Critical);
        return;
    }
    // A name of its own per command: the edit runs on the document's
    // queue, and a second command must not overwrite the copy the first
    // one has yet to read.
    const QString work = UniqueWorkFile(insert ? QStringLiteral("Ip") : QStringLiteral("ap"));
    if (!work.isEmpty() && core::DialogFileCopy(file, work)) {
        // Holds the name by value, since the edit may end after this method has returned. The
        // result is ignored because the copy is to go in either case.
        const auto done = [work](bool) { core::FileDelete(work); };
        const bool asked =
            insert ? ImageView1->InsertIntoPage(work, done) : ImageView1->AppendPage(work, done);
        if (!asked)
            core::FileDelete(work);
    } else {
        ShowMessage(insert ? QStringLiteral("要插入的页文件不能拷贝!")
                           : QStringLiteral("要追加的页文件不能拷贝!"),
                    core::AppTitle, MessageIcon::Critical);
        if (!work.isEmpty())
            core::FileDelete(work);
    }
    RefreshToolbarState();
}

void ScanView::InsertPageFromFile() {
    PageFromFile(true);
}
void ScanView::AppendPageFromFile() {
    PageFromFile(false);
}

// --- viewer pass-throughs -------------------------------------------------------

void ScanView::LoadImage(const QString& sFileName) {
    ImageView1->LoadImage(sFileName);
    // Path and id are set together with the viewer's document, so page commands name the one that
    // is on view.
    imageFullPath_ = sFileName;
    documentId_ = core::FileBaseName(sFileName).value_or(QString());
    RefreshToolbarState();
}

void ScanView::ClearAll() {
    ImageView1->ClearAll();
    // Nothing on view: no page command may name the document that was.
    if (!scanning_) {
        // During a scan both are kept, because StartScanOn has set them to the document being
        // scanned.
        documentId_.clear();
        imageFullPath_.clear();
    }
    RefreshToolbarState();
}

// From here on, most methods pass straight on to ImageView1, which holds the pages and the
// selection.
void ScanView::PrePage() {
    ImageView1->PrePage();
}
void ScanView::NextPage() {
    ImageView1->NextPage();
}
void ScanView::FristPage() {
    ImageView1->SelectPage(1);
}
void ScanView::LastPage() {
    // Pages count from 1, so the number of pages is also the number of the last one.
    ImageView1->SelectPage(ImageView1->PageCount());
}
void ScanView::GotoPage(std::int16_t iPageNum) {
    ImageView1->SelectPage(iPageNum);
}
void ScanView::Rotate(std::int16_t iRotateValue) {
    ImageView1->Rotate(iRotateValue);
}

void ScanView::DeletePage() {
    ImageView1->DeletePage();
    // Refreshed at once, because the page keys rest while the viewer has an edit under way; its
    // signals refresh them again later.
    RefreshToolbarState();
}

void ScanView::ImagePrint() {
    ImageView1->PrintImage();
}
void ScanView::Deskew(bool bSave) {
    ImageView1->Deskew(bSave);
}
void ScanView::Despeckle(bool bSave) {
    ImageView1->Despeckle(bSave);
}
void ScanView::AutoClearBlack(bool bSave, double sBlackRate) {
    ImageView1->AutoClearBlack(bSave, sBlackRate);
}
void ScanView::ZoomToFit(int fitMode) {
    ImageView1->ZoomToFit(fitMode);
}
bool ScanView::RemarkSelectedPage(docstore::PageMark mark, bool bFlag) {
    return ImageView1->RemarkSelectedPage(mark, bFlag);
}
bool ScanView::DeleteAllRemarkPages() {
    return ImageView1->DeleteAllRemarkPages();
}
void ScanView::RotateLeftAllPage() {
    ImageView1->RotateLeftAllPage();
}
void ScanView::RotateRightAllPage() {
    ImageView1->RotateRightAllPage();
}

void ScanView::MovePage() {
    // Below 1 no page is selected, and there is nothing to move.
    const std::int16_t selected = ImageView1->SelectedPageNum();
    if (selected < 1)
        return;
    // The dialog itself refuses an empty answer.
    FrmInput input(this);
    input.InitForm(QStringLiteral("移动页"),
                   QStringLiteral("把第【") + QString::number(selected) +
                       QStringLiteral("】页移动到指定的页码："),
                   false, false, true);
    const QString answer = input.sName();
    if (answer.isEmpty())
        return;
    // The leading number of the answer is the page it should become.
    QString digits;
    // Reading stops at the first character that is no digit: "12页" gives 12, while "-3" and "abc"
    // give no digits.
    for (QChar c : answer) {
        if (!c.isDigit())
            break;
        digits += c;
    }
    bool ok = false;
    const int target = digits.toInt(&ok);
    // No digits, or a number above 32767, go on as 0. Without the test the cast would wrap,
    // turning 40000 into -25536.
    ImageView1->MovePageTo(ok && target <= INT16_MAX ? std::int16_t(target) : std::int16_t(0));
}

// Shuts down in the order in which the parts depend on each other: the scan is stopped, the viewer
// emptied and ended, the device closed, the session dropped and the globals closed last. The flag
// makes a second call do nothing.
void ScanView::Terminate() {
    if (terminated_)
        return;
    terminated_ = true;
    StopScan();
    // The held records go back to the sidecar before the viewer lets go.
    ImageView1->ClearAll();
    ImageView1->Terminate();
    if (session_)
        session_->CloseScan();
    session_.reset(); // it refers to the settings store released below
    // Written while the globals are still open; the constructor reads the same entry back.
    core::WriteIni(core::IniFilePath(), kIniSection, kIniInputDocName,
                   chkInputDocName->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    core::CloseGlobalVariable();
}

void ScanView::RefreshToolbarState() {
    // A page position taken while an edit is still to reach the viewer
    // could name another page: the page keys rest meanwhile.
    const bool pages = PageCount() > 0 && ImageView1->IsEditable();
    // Choosing and setting up a scanner need no document. During a scan BeginScan has disabled the
    // toolbar as a whole, and both handlers return at once as well.
    Button("SelectScanner")->setEnabled(true);
    Button("ScannerConfig")->setEnabled(true);
    for (const char* key : {"AppendPageFromScan", "InsertPageFromScan", "AppendPageFromFile",
                            "InsertPageFromFile", "DeletePage", "Print"})
        Button(key)->setEnabled(pages);
    // These two sit on the panel and not on the toolbar, so a running scan has to be tested for
    // here.
    btnScanAppendPage->setEnabled(pages && !scanning_);
    btnScanInsertPage->setEnabled(pages && !scanning_);
}

// --- properties -----------------------------------------------------------------

void ScanView::SetBatchModel(model::BatchModel* batch) {
    // The batch is not owned: the pointer is only kept and must stay valid until another is set.
    // Null is allowed and means no batch. The viewer is given the same one, so both work on the
    // same documents.
    batch_ = batch;
    ImageView1->SetBatchModel(batch);
}

QString ScanView::RootPath() const {
    return batch_ ? batch_->Path() : QString();
}
std::int16_t ScanView::PageCount() const {
    return ImageView1->PageCount();
}
std::int16_t ScanView::SelectedPageNum() const {
    return ImageView1->SelectedPageNum();
}
float ScanView::ZoomFactor() const {
    return ImageView1->ZoomFactor();
}
void ScanView::SetZoomFactor(float factor) {
    ImageView1->SetZoomFactor(factor);
}

// Null when nothing is on view, after a line in the log, so callers must test the result.
const docstore::Document* ScanView::Document() const {
    const docstore::Document* doc = ImageView1->Document();
    if (!doc)
        core::WriteLog(QStringLiteral("Document-Err:") + QStringLiteral("no document on view"),
                       core::AppTitle + QStringLiteral("[ImageView]"));
    return doc;
}

int ScanView::SelectedRemarkPage() const {
    return ImageView1->SelectedRemarkPage();
}
QVariant ScanView::ImageIBPP() const {
    return ImageView1->ImageIBPP();
}
QVariant ScanView::ImageDPI_X() const {
    return ImageView1->ImageDPI_X();
}
QVariant ScanView::ImageDPI_Y() const {
    return ImageView1->ImageDPI_Y();
}
QVariant ScanView::ImageWidth() const {
    return ImageView1->ImageWidth();
}
QVariant ScanView::ImageHeight() const {
    return ImageView1->ImageHeight();
}
bool ScanView::IsAppendAllPage() const {
    return ImageView1->IsAppendAllPage;
}
// The flag itself lives in the viewer, and a session that exists gets a copy. One made later takes
// the value in Session(), and PushPanelState passes it on again before a scan.
void ScanView::SetIsAppendAllPage(bool value) {
    ImageView1->IsAppendAllPage = value;
    if (session_)
        session_->SetIsAppendAllPage(value);
}
bool ScanView::IsInsertAllPage() const {
    return ImageView1->IsInsertAllPage;
}
// Kept in the viewer and copied to the session in the same way as the append flag.
void ScanView::SetIsInsertAllPage(bool value) {
    ImageView1->IsInsertAllPage = value;
    if (session_)
        session_->SetIsInsertAllPage(value);
}

} // namespace ll::gui
