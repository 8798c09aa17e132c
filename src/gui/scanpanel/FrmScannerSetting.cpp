/*
 * Shows and saves the scan settings for one device, and previews a scan on which the scan area can
 * be dragged. Init loads the configuration and asks the device for its choices in the background;
 * InitScannerProFile fills the lists from the answer, and LoadScannerProFile must follow it
 * because it selects entries in them. OnTestScan brings back a picture and the area it covers,
 * kept in preview_ and covered_, from which ChooseArea turns a drag into inches. The enabled state
 * of FrameScannerPer is shared by all of this: while it is off, device options are neither
 * previewed, saved nor chosen by dragging.
 */
#include "gui/scanpanel/FrmScannerSetting.h"

#include "core/AppGlobals.h"
#include "core/Log.h"
#include "gui/BackgroundTask.h"
#include "gui/GuiHooks.h"
#include "imaging/Geometry.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRubberBand>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

namespace ll::gui {
namespace {

const QString kCaption = QStringLiteral("扫描设置");

// A twip is 1/1440 inch, so at 96 pixels per inch 15 twips make one pixel: 6495 gives 433 and 7695
// gives 513. The division drops any remainder.
int Twips(int twips) {
    return twips / 15;
}

// Returns its argument, so that creating, naming and storing a control is one expression.
template <class W> W* Named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// What a preview brings back to the window: the scan's outcome and its
// picture, made on the scan's thread at the size shown.
struct PreviewOutcome {
    scanning::PreviewResult scan;
    // A QImage and not a QPixmap, because it is filled on the scan's thread while pixmaps belong
    // to the GUI thread. It stays null when the scan gave no page.
    QImage picture;
    // The device's area the page shows, in inches (its own area's origin
    // when the preview was not given one).
    std::optional<scanning::ScanArea> covered;
};

} // namespace

// Only builds the controls. Init() has to follow before the lists hold anything from the device.
FrmScannerSetting::FrmScannerSetting(scanning::Scanner& scanner, const QString& deviceName,
                                     QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      scanner_(scanner), deviceName_(deviceName), path_(scanning::ScannerConfig::Path()) {
    setObjectName(QStringLiteral("frmScannerSetting"));
    setWindowTitle(kCaption);
    setModal(true);
    BuildForm();
}

FrmScannerSetting::~FrmScannerSetting() = default;

void FrmScannerSetting::Log(const QString& message) const {
    core::WriteLog(message, kCaption);
}

void FrmScannerSetting::BuildForm() {
    auto* outer = new QHBoxLayout(this);

    // Left: the options.
    auto* common = new QGroupBox(QStringLiteral("扫描仪常用设置"), this);
    auto* left = new QVBoxLayout(common);
    chkShowScanDlg =
        Named(new QCheckBox(QStringLiteral("显示扫描仪对话框"), common), "chkShowScanDlg");
    left->addWidget(chkShowScanDlg);

    // Holds the controls that depend on the device, so that one setEnabled() governs them
    // together. chkShowScanDlg stays outside and remains usable when the device offers no choices.
    FrameScannerPer = Named(new QFrame(common), "FrameScannerPer");
    FrameScannerPer->setFrameShape(QFrame::NoFrame);
    auto* device = new QVBoxLayout(FrameScannerPer);
    device->setContentsMargins(0, 0, 0, 0);
    auto* grid = new QGridLayout;
    cboPixel = Named(new QComboBox(FrameScannerPer), "cboPixel");
    cboResolution = Named(new QComboBox(FrameScannerPer), "cboResolution");
    grid->addWidget(new QLabel(QStringLiteral("扫描模式："), FrameScannerPer), 0, 0);
    grid->addWidget(cboPixel, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("分辨率："), FrameScannerPer), 1, 0);
    grid->addWidget(cboResolution, 1, 1);
    grid->setColumnStretch(1, 1);
    device->addLayout(grid);
    chkDuplex = Named(new QCheckBox(QStringLiteral("双面扫描"), FrameScannerPer), "chkDuplex");
    chkADF = Named(new QCheckBox(QStringLiteral("ADF扫描"), FrameScannerPer), "chkADF");
    device->addWidget(chkDuplex);
    device->addWidget(chkADF);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(new QLabel(QStringLiteral("纸张大小："), FrameScannerPer));
    cboPageSize = Named(new QComboBox(FrameScannerPer), "cboPageSize");
    // An entry's position is its identity: it is what PageSizeArea receives and what OnSave
    // stores, so the list must keep the order of PageSizes().
    for (const scanning::PageSizeEntry& size : scanning::PageSizes())
        cboPageSize->addItem(size.name);
    // The first addItem() selected entry 0; this goes back to no selection until the stored one is
    // read.
    cboPageSize->setCurrentIndex(-1);
    sizeRow->addWidget(cboPageSize, 1);
    device->addLayout(sizeRow);

    auto* area = new QGroupBox(QStringLiteral("扫描区域"), FrameScannerPer);
    auto* areaGrid = new QGridLayout(area);
    // The four margin boxes take any text. It is checked by ParseScanArea when a preview or a save
    // needs it.
    txtLeft = Named(new QLineEdit(area), "txtLeft");
    txtTop = Named(new QLineEdit(area), "txtTop");
    txtRight = Named(new QLineEdit(area), "txtRight");
    txtBottom = Named(new QLineEdit(area), "txtBottom");
    areaGrid->addWidget(new QLabel(QStringLiteral("左边距"), area), 0, 0);
    areaGrid->addWidget(txtLeft, 0, 1);
    areaGrid->addWidget(new QLabel(QStringLiteral("上边距"), area), 0, 2);
    areaGrid->addWidget(txtTop, 0, 3);
    areaGrid->addWidget(new QLabel(QStringLiteral("右边距"), area), 1, 0);
    areaGrid->addWidget(txtRight, 1, 1);
    areaGrid->addWidget(new QLabel(QStringLiteral("底边距"), area), 1, 2);
    areaGrid->addWidget(txtBottom, 1, 3);
    device->addWidget(area);
    device->addStretch(1);
    left->addWidget(FrameScannerPer, 1);

    auto* leftColumn = new QVBoxLayout;
    leftColumn->addWidget(common, 1);
    auto* buttons = new QHBoxLayout;
    btnTestScan = Named(new QPushButton(QStringLiteral("扫描预览"), this), "btnTestScan");
    btnAllSave = Named(new QPushButton(QStringLiteral("保存"), this), "btnAllSave");
    btnExit = Named(new QPushButton(QStringLiteral("退出"), this), "btnExit");
    buttons->addWidget(btnTestScan);
    buttons->addWidget(btnAllSave);
    buttons->addWidget(btnExit);
    leftColumn->addLayout(buttons);
    outer->addLayout(leftColumn);

    // Right: the preview.
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(QStringLiteral("扫描预览"), this));
    Img = Named(new QLabel(this), "Img");
    Img->setFixedSize(Twips(6495), Twips(7695));
    Img->setFrameShape(QFrame::Box);
    Img->setAlignment(Qt::AlignCenter);
    // Together with the centring in ChooseArea: the drag is converted on the assumption that the
    // picture sits in the middle of the label.
    Img->setAutoFillBackground(true);
    QPalette gray = Img->palette();
    gray.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    Img->setPalette(gray);
    right->addWidget(Img);
    right->addStretch(1);
    outer->addLayout(right);

    // Buttons take no default: Enter in a margin box must not save.
    for (QPushButton* b : {btnTestScan, btnAllSave, btnExit})
        b->setAutoDefault(false);
    resize(Twips(10020), Twips(8640));

    // Connected after the list was filled and cleared, so building the form does not set off
    // OnPageSizeChanged.
    connect(cboPageSize, &QComboBox::currentIndexChanged, this,
            &FrmScannerSetting::OnPageSizeChanged);
    // A typed edge makes the area the operator's own: a listed size would
    // put its frame back in the next time the options are read.
    for (QLineEdit* box : {txtLeft, txtTop, txtRight, txtBottom})
        connect(box, &QLineEdit::textEdited, this, [this] {
            // textEdited() comes from typing and not from setText(), so filling the boxes from a
            // page size does not lead here. The blocker keeps the switch to the custom entry from
            // running OnPageSizeChanged, which could write over the text being typed.
            if (cboPageSize->currentIndex() != scanning::kCustomPageSize) {
                const QSignalBlocker blocker(cboPageSize);
                cboPageSize->setCurrentIndex(scanning::kCustomPageSize);
            }
        });
    connect(btnTestScan, &QPushButton::clicked, this, &FrmScannerSetting::OnTestScan);
    connect(btnAllSave, &QPushButton::clicked, this, &FrmScannerSetting::OnSave);
    connect(btnExit, &QPushButton::clicked, this, &FrmScannerSetting::OnExit);
    // Esc and the close box leave as "退出" does.
    connect(this, &QDialog::rejected, this, [this] { ShowPreview({}); });
    // A rectangle dragged over the preview becomes the scan area.
    band_ = new QRubberBand(QRubberBand::Rectangle, Img);
    // The filter receives mouse positions in Img's coordinates. band_ is a child of Img and uses
    // the same ones, so no mapping is needed.
    Img->installEventFilter(this);
}

// True means that the configuration was read, not that the device answered: its answer is handled
// in the last function given to RunInBackground, and DeviceProbed tells when that is done.
bool FrmScannerSetting::Init() {
    core::Expected<scanning::ScannerConfig> config = scanning::ScannerConfig::Load(path_);
    if (!config) {
        Log(QStringLiteral("Form_Load-Err:") + config.detail());
        ShowMessage(config.kind() == core::FailKind::NotFound
                        ? QStringLiteral("找不到扫描仪配置文件！")
                        : QStringLiteral("扫描仪配置文件已损坏！"),
                    kCaption, MessageIcon::Critical);
        return false;
    }
    // Kept as a member because LoadScannerProFile reads it later, once the device's lists are
    // there.
    config_ = std::move(*config);
    // Nothing is offered or saved until the device has answered.
    FrameScannerPer->setEnabled(false);
    btnTestScan->setEnabled(false);
    btnAllSave->setEnabled(false);
    // The background function gets a pointer and a copy of the name instead of `this`, so it
    // touches no member of the window. The scanner must outlive the probe.
    scanning::Scanner* scanner = &scanner_;
    const QString name = deviceName_;
    RunInBackground<scanning::DeviceOptionChoices>(
        this, QStringLiteral("正在检测扫描仪..."),
        [scanner, name](const core::Progress&) {
            return scanning::ProbeDeviceOptions(*scanner, name);
        },
        [this](const scanning::DeviceOptionChoices& choices) {
            // The order matters: the first call empties and fills the lists, and the second
            // selects the stored entries in them.
            InitScannerProFile(choices);
            LoadScannerProFile();
            // Enabled after a failed probe too. The operator can then still save chkShowScanDlg,
            // and preview without the device options.
            btnTestScan->setEnabled(true);
            btnAllSave->setEnabled(true);
            emit DeviceProbed();
        });
    return true;
}

void FrmScannerSetting::InitScannerProFile(const scanning::DeviceOptionChoices& choices) {
    cboResolution->clear();
    cboPixel->clear();
    // Despite its name, `failure` is a result that tests true on success, so the negation is the
    // failed case.
    if (!choices.failure) {
        // The stored options stay in sight, greyed.
        for (int dpi : scanning::PanelResolutions())
            cboResolution->addItem(QString::number(dpi), dpi);
        // cboPixel stays empty on this path, so LoadScannerProFile selects -1 in it. With the
        // frame off, OnSave fills in none of the device options.
        FrameScannerPer->setEnabled(false);
        Log(QStringLiteral("InitScannerProFile-") + choices.failure.text());
        ShowMessage(
            QStringLiteral("当前型号扫描仪，如果需要设置扫描仪参数，请勾上[显示扫描仪对话框]"
                           "！扫描开始前，系统会自动弹出扫描仪对话框给用户设置!"),
            kCaption, MessageIcon::Warning);
        return;
    }
    FrameScannerPer->setEnabled(true);
    cboResolution->setEnabled(choices.resolutionEnabled);
    // The number is kept as item data beside the text. Searching, previewing and saving use the
    // data, which lets the shown text carry a mark.
    for (int dpi : choices.resolutions)
        cboResolution->addItem(QString::number(dpi), dpi);
    cboPixel->setEnabled(choices.pixelEnabled);
    // The position in this list is the value that is stored and sent with a preview, so the names
    // must stay in the order given.
    cboPixel->addItems(choices.pixelNames);
    chkDuplex->setEnabled(choices.duplexEnabled);
    chkADF->setEnabled(choices.feederEnabled);
}

// Selects the stored resolution, adding it to the list if need be. A text that is no number, or an
// unlisted value of zero or less, leaves the box blank.
void FrmScannerSetting::SelectResolution(const QString& stored) {
    bool number = false;
    const int dpi = stored.trimmed().toInt(&number);
    int at = number ? cboResolution->findData(dpi) : -1;
    // A stored value the list lacks is shown among them, marked, rather than
    // a blank box that would save nothing in its place.
    if (at < 0 && number && dpi > 0) {
        // Looks for the first larger entry, which keeps an ascending list ascending. With 100, 200
        // and 300 listed and "250" stored, the search stops at position 2 and "250 *" goes between
        // 200 and 300, with the plain 250 as its data.
        at = 0;
        while (at < cboResolution->count() && cboResolution->itemData(at).toInt() < dpi)
            ++at;
        cboResolution->insertItem(at, QString::number(dpi) + QStringLiteral(" *"), dpi);
        cboResolution->setItemData(at, QStringLiteral("保存的分辨率不在扫描仪的列表中"),
                                   Qt::ToolTipRole);
    }
    cboResolution->setCurrentIndex(at);
}

void FrmScannerSetting::LoadScannerProFile() {
    if (!config_)
        return;
    // The read gives usable options and a list of problems together. What could be read is shown
    // first and the problems are told at the end, so one bad value does not blank the rest.
    const scanning::ScannerDialogOptionsRead read = scanning::ReadScannerDialogOptions(*config_);
    const scanning::ScannerDialogOptions& o = read.options;
    chkShowScanDlg->setChecked(o.showScanner);
    chkDuplex->setChecked(o.duplex);
    chkADF->setChecked(o.autoFeed);
    // The stored position may come from a device with more modes, so it is checked against the
    // present list; a missing or outlying one selects nothing.
    cboPixel->setCurrentIndex(o.pixel && *o.pixel >= 0 && *o.pixel < cboPixel->count() ? *o.pixel
                                                                                       : -1);
    SelectResolution(o.resolution);
    // Must be set before the page size is selected, because OnPageSizeChanged passes it on to
    // PageSizeArea.
    storedArea_ = o.storedArea;
    // A missing size becomes -1 and takes the same branch as a position outside the list.
    const int size = o.pageSize.value_or(-1);
    if (size >= 0 && size < cboPageSize->count()) {
        cboPageSize->setCurrentIndex(size);
        OnPageSizeChanged(size); // also when the entry was selected already
    } else {
        // No listed size: the stored frame is what a scan would use.
        const QSignalBlocker blocker(cboPageSize);
        cboPageSize->setCurrentIndex(-1);
        txtLeft->setText(storedArea_.left);
        txtTop->setText(storedArea_.top);
        txtRight->setText(storedArea_.right);
        txtBottom->setText(storedArea_.bottom);
    }
    if (!read.problems.isEmpty()) {
        // Each problem gets its own log line, while the operator sees a single message for all of
        // them.
        for (const QString& problem : read.problems)
            Log(QStringLiteral("LoadScannerProFile-Err:") + problem);
        ShowMessage(QStringLiteral("不能正确加载扫描预设置项，请重新设置扫描仪参数。"), kCaption,
                    MessageIcon::Critical);
    }
}

// Fills the margin boxes with the frame that belongs to the entry. When PageSizeArea gives none,
// the boxes keep their text.
void FrmScannerSetting::OnPageSizeChanged(int position) {
    const std::optional<scanning::ScanAreaTexts> area =
        scanning::PageSizeArea(position, storedArea_);
    if (!area)
        return;
    txtLeft->setText(area->left);
    txtTop->setText(area->top);
    txtRight->setText(area->right);
    txtBottom->setText(area->bottom);
}

// The order left, top, right, bottom is that of ScanAreaTexts. The texts are handed over as typed,
// neither trimmed nor parsed.
scanning::ScanAreaTexts FrmScannerSetting::AreaTexts() const {
    return {txtLeft->text(), txtTop->text(), txtRight->text(), txtBottom->text()};
}

// Turns a left-button drag over the preview into a call of ChooseArea. It returns true for the
// events it uses up and leaves all others to QDialog.
bool FrmScannerSetting::eventFilter(QObject* watched, QEvent* event) {
    // A drag needs a picture, a known area behind it and device options that may be changed. If
    // one is lacking, the mouse does nothing here.
    if (watched != Img || preview_.isNull() || !covered_ || !FrameScannerPer->isEnabled())
        return QDialog::eventFilter(watched, event);
    const bool mouseEvent = event->type() == QEvent::MouseButtonPress ||
                            event->type() == QEvent::MouseMove ||
                            event->type() == QEvent::MouseButtonRelease;
    if (!mouseEvent)
        return QDialog::eventFilter(watched, event);
    // The cast holds because the test above let through only the three event types that carry a
    // QMouseEvent.
    const auto* mouse = static_cast<QMouseEvent*>(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() != Qt::LeftButton)
            break;
        dragFrom_ = mouse->position().toPoint();
        dragging_ = true;
        band_->setGeometry(QRect(dragFrom_, QSize()));
        band_->show();
        return true;
    case QEvent::MouseMove:
        // Moves and releases without a press that began here are passed on, so dragFrom_ is never
        // read before it was set.
        if (!dragging_)
            break;
        // Dragging up or to the left gives a negative width or height; normalized() swaps the
        // edges, so the band shows in every direction.
        band_->setGeometry(QRect(dragFrom_, mouse->position().toPoint()).normalized());
        return true;
    case QEvent::MouseButtonRelease:
        if (!dragging_)
            break;
        dragging_ = false;
        band_->hide();
        ChooseArea(QRect(dragFrom_, mouse->position().toPoint()).normalized());
        return true;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void FrmScannerSetting::ChooseArea(const QRect& dragged) {
    // The picture sits centred in the label, fitted whole.
    const QPixmap shown = Img->pixmap();
    // Less than 4 pixels either way is taken as a click and leaves the scan area alone.
    if (shown.isNull() || !covered_ || dragged.width() < 4 || dragged.height() < 4)
        return;
    const QRect box = Img->contentsRect();
    // Finds the picture's top left corner inside the label. In contents 431 wide, a picture 391
    // wide starts (431 - 391) / 2 = 20 pixels in.
    const QPointF origin(box.x() + (box.width() - shown.width()) / 2.0,
                         box.y() + (box.height() - shown.height()) / 2.0);
    const scanning::ScanArea& c = *covered_;
    auto inchesX = [&](int x) {
        // The share of the picture's width, held between 0 and 1 so that a drag past the edge ends
        // at the edge. With a picture 400 wide showing 0 to 8 inches, a point 100 pixels in gives
        // 0.25 and so 2 inches.
        const double f = std::clamp((x - origin.x()) / shown.width(), 0.0, 1.0);
        return c.left + f * (c.right - c.left);
    };
    auto inchesY = [&](int y) {
        const double f = std::clamp((y - origin.y()) / shown.height(), 0.0, 1.0);
        return c.top + f * (c.bottom - c.top);
    };
    // QRect's right() is the last pixel inside, so 1 is added to reach the outer edge: a drag over
    // pixels 10 to 19 has its edges at 10 and 20. The bottom is treated alike.
    const double left = inchesX(dragged.left()), right = inchesX(dragged.right() + 1);
    const double top = inchesY(dragged.top()), bottom = inchesY(dragged.bottom() + 1);
    // A drag wholly beside the picture is clamped to zero width or height. The limit of 0.01 also
    // fits the two decimals written below, which could otherwise show two equal edges.
    if (right - left < 0.01 || bottom - top < 0.01)
        return; // outside the picture
    // Keeps the switch to the custom entry from running OnPageSizeChanged; the boxes get their
    // values from the drag instead.
    const QSignalBlocker blocker(cboPageSize);
    cboPageSize->setCurrentIndex(scanning::kCustomPageSize);
    // QString::number() writes a point as decimal sign whatever the system's locale.
    txtLeft->setText(QString::number(left, 'f', 2));
    txtTop->setText(QString::number(top, 'f', 2));
    txtRight->setText(QString::number(right, 'f', 2));
    txtBottom->setText(QString::number(bottom, 'f', 2));
}

// A null picture clears the label and, through preview_, also stops eventFilter from starting a
// drag.
void FrmScannerSetting::ShowPreview(const QImage& picture) {
    preview_ = picture;
    if (picture.isNull()) {
        Img->clear();
        return;
    }
    // Fitted whole into the preview area.
    Img->setPixmap(QPixmap::fromImage(picture).scaled(
        Img->contentsRect().size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void FrmScannerSetting::OnTestScan() {
    scanning::PreviewRequest request;
    // With the frame off the request carries no options, and its other fields keep their defaults.
    request.applyOptions = FrameScannerPer->isEnabled();
    if (request.applyOptions) {
        request.pixel = cboPixel->currentIndex();
        // With nothing selected, currentData() is an invalid variant and this gives 0.
        request.resolution = cboResolution->currentData().toInt();
        request.duplex = chkDuplex->isChecked();
        request.feeder = chkADF->isChecked();
        if (const core::Expected<scanning::ScanArea> area = scanning::ParseScanArea(AreaTexts())) {
            // Left unset when the texts do not parse; the background function then counts the
            // covered area from 0, 0.
            request.area = *area;
        } else {
            // The preview goes on over the device's whole area.
            Log(QStringLiteral("SetScannerCapOut-Err:") + area.message());
            ShowMessage(area.message(), core::AppTitle, MessageIcon::None);
        }
    }
    scanning::Scanner* scanner = &scanner_;
    const QString name = deviceName_;
    const QSize shown = Img->contentsRect().size() * 2;
    // The quick look is shown while the page at the chosen resolution comes.
    const QPointer<FrmScannerSetting> self(this);
    // The request travels to the background function, so this callback must not touch the window
    // directly. It makes the picture and queues the showing on qApp, whose thread is the GUI's.
    // `self` is tested there, and the picture is dropped if the window is gone by then.
    request.overview = [self, shown](const imaging::Image& page) {
        QImage picture = imaging::ToQImage(page, shown);
        QMetaObject::invokeMethod(
            qApp,
            [self, picture] {
                if (self)
                    self->ShowPreview(picture);
            },
            Qt::QueuedConnection);
    };
    // Stays off until the outcome is in, so a second preview cannot be started over a running one.
    btnTestScan->setEnabled(false);
    RunInBackground<PreviewOutcome>(
        this, QStringLiteral("正在扫描预览..."),
        [scanner, name, request, shown](const core::Progress& progress) {
            PreviewOutcome outcome;
            outcome.scan = scanning::ScanPreview(*scanner, name, request, progress);
            const imaging::Image& page = outcome.scan.page;
            if (!page.IsEmpty()) {
                // Converted here, on the background thread, to keep the work of a large page off
                // the GUI.
                outcome.picture = imaging::ToQImage(page, shown);
                const double left = request.area ? request.area->left : 0;
                const double top = request.area ? request.area->top : 0;
                // Pixels divided by pixels per inch give inches: a page 1700 wide at 200 covers
                // 8.5 inches, so with a left edge of 1 it reaches to 9.5. Without a resolution the
                // area stays unknown and dragging stays off.
                if (page.XResolution() > 0 && page.YResolution() > 0)
                    outcome.covered = scanning::ScanArea{
                        left, top, left + double(page.Width()) / page.XResolution(),
                        top + double(page.Height()) / page.YResolution()};
            }
            return outcome;
        },
        [this](const PreviewOutcome& outcome) {
            btnTestScan->setEnabled(true);
            // Replaced on success and failure alike. A preview without a page empties it, so a
            // drag cannot be measured against an earlier scan's area.
            covered_ = outcome.covered;
            // Options the device refused are only logged; they do not by themselves make the
            // preview a failure.
            for (const QString& refused : outcome.scan.refused)
                Log(QStringLiteral("SetScannerCapOut-Err:") + refused);
            // Again true means success. A failure with an empty message passes silently, neither
            // logged nor shown, and the picture already there stays.
            if (outcome.scan.failure) {
                ShowPreview(outcome.picture);
            } else if (!outcome.scan.failure.message().isEmpty()) {
                Log(QStringLiteral("btnTestScan-Err:") + outcome.scan.failure.text());
                ShowMessage(outcome.scan.failure.message(), kCaption, MessageIcon::Critical);
            }
            // Sent for every outcome, after the window's state was brought up to date.
            emit PreviewFinished();
        },
        true);
}

void FrmScannerSetting::OnSave() {
    scanning::ScannerDialogChoices choices;
    choices.showScanner = chkShowScanDlg->isChecked();
    // Tells the store whether the device options below are filled in. While the frame is off, only
    // chkShowScanDlg is read from the form.
    choices.deviceOptions = FrameScannerPer->isEnabled();
    if (choices.deviceOptions) {
        // A frame that is no area would stop the next reading of the
        // options; it is refused here, where the operator can mend it.
        if (const core::Expected<scanning::ScanArea> area = scanning::ParseScanArea(AreaTexts());
            !area) {
            ShowMessage(area.message(), core::AppTitle, MessageIcon::None);
            txtLeft->setFocus();
            return;
        }
        choices.pixel = cboPixel->currentIndex();
        // Takes the number from the item data, so an entry shown as "250 *" is saved as "250". No
        // selection gives an empty text.
        choices.resolution = cboResolution->currentIndex() >= 0
                                 ? QString::number(cboResolution->currentData().toInt())
                                 : QString();
        choices.duplex = chkDuplex->isChecked();
        choices.autoFeed = chkADF->isChecked();
        choices.pageSize = cboPageSize->currentIndex();
        choices.area = AreaTexts();
    }
    const core::Result saved = scanning::SaveScannerDialogChoices(path_, choices);
    if (!saved) {
        // A file that could not be read was left alone; anything else
        // failed in the write.
        const bool writeFailed =
            saved.kind() != core::FailKind::NotFound && saved.kind() != core::FailKind::Corrupt;
        // The prefix tells in the log which step failed. The operator sees this line first, and
        // then a message that says what to do for that kind of failure.
        const QString line = (writeFailed ? QStringLiteral("btnAllSave-Err:")
                                          : QStringLiteral("SaveScannerSetting-Err:")) +
                             saved.detail();
        Log(line);
        ShowMessage(line, kCaption, MessageIcon::Critical);
        ShowMessage(writeFailed
                        ? QStringLiteral("因为保存扫描预设置文件时发生错误，所以系统不能保存用户"
                                         "操作的结果。请联系系统开发商!")
                        : QStringLiteral("保存时发生错误，请退出窗体后，再重新操作!"),
                    kCaption, MessageIcon::Critical);
        // The window stays open with its entries, so the operator can try again.
        return;
    }
    accept();
}

// reject() also emits rejected(), which clears the preview once more; with the picture already
// gone, that second time changes nothing.
void FrmScannerSetting::OnExit() {
    ShowPreview({});
    reject();
}

} // namespace ll::gui
