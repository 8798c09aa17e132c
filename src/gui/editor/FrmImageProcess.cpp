/*
 * Runs a modal editor over a document whose pages lie as numbered .tif files in one folder.
 * InitForm fills pages_, the ordered list that maps a 1-based position (current_) to a file
 * number, and ShowPage loads one file into image_. Single-page steps change image_ and set dirty_,
 * leaving the file alone until a save; batch runs change the page files themselves in the
 * background and then reload. Splitting and merging write page files and adjust the list. SaveAll
 * finally joins the listed pages, in list order, into the document at savePath_.
 */
#include "gui/editor/FrmImageProcess.h"

#include "core/AppGlobals.h"
#include "core/Log.h"
#include "gui/BackgroundTask.h"
#include "gui/BusyCursor.h"
#include "gui/GuiHooks.h"
#include "gui/editor/FrmBlobRemoval.h"
#include "gui/editor/FrmMergeSetting.h"
#include "gui/editor/FrmPageArea.h"
#include "gui/editor/FrmSplitNum.h"
#include "gui/viewer/ViewerPrompts.h"
#include "imaging/Cleanup.h"
#include "imaging/Geometry.h"
#include "imaging/ImageFile.h"
#include "imaging/ImageProcess.h"
#include "imaging/PageFileEdits.h"
#include "imaging/PageSplitMerge.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QRubberBand>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

namespace ll::gui {
using editor::Operation;

namespace {

const QString kRemind = QStringLiteral("提醒");
const QString kError = QStringLiteral("错误");
const QString kBilevelQuestion = QStringLiteral("该功能只支持黑白图像！是否继续操作？");

// A text as a 16-bit number, rounded to the nearest integer (halves to
// even); nothing when it is not a number or does not fit.
std::optional<int> Int16Of(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    // Rounding comes before the range check, so "32767.4" still fits while "32767.5" becomes 32768
    // and is refused. "2.5" gives 2 and "3.5" gives 4.
    const double rounded = std::nearbyint(value);
    if (rounded < std::numeric_limits<std::int16_t>::min() ||
        rounded > std::numeric_limits<std::int16_t>::max())
        return std::nullopt;
    return int(rounded);
}

// Without auto-default, Enter does not press a button, and without focus, a click leaves the
// keyboard where it was, for example in the page box.
QPushButton* Button(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// The letter keys and the buttons they press.
struct KeyBinding {
    int key;
    // A row fills either this or command. HandleKey calls command unchecked when this is empty, so
    // a row with neither would crash.
    std::optional<Operation> op;
    void (FrmImageProcess::*command)();
};
// Brightness, contrast, tone, split and merge have no row here and are reached by their buttons
// alone. HandleKey takes the first row that matches, so a key listed twice would act on its first
// row.
const KeyBinding kKeys[] = {
    {Qt::Key_A, std::nullopt, &FrmImageProcess::PrePage},
    {Qt::Key_D, std::nullopt, &FrmImageProcess::NextPage},
    {Qt::Key_Q, Operation::Left90, nullptr},
    {Qt::Key_W, Operation::Right90, nullptr},
    {Qt::Key_E, Operation::Rotate180, nullptr},
    {Qt::Key_R, Operation::Left1, nullptr},
    {Qt::Key_T, Operation::Right1, nullptr},
    {Qt::Key_Z, Operation::BackClear, nullptr},
    {Qt::Key_X, Operation::Despeckle, nullptr},
    {Qt::Key_C, Operation::Deskew, nullptr},
    {Qt::Key_V, Operation::BlobRemoval, nullptr},
    {Qt::Key_B, Operation::LineRemoval, nullptr},
    {Qt::Key_F, std::nullopt, &FrmImageProcess::SaveGotoNextPage},
    {Qt::Key_H, std::nullopt, &FrmImageProcess::Undo},
    {Qt::Key_Delete, std::nullopt, &FrmImageProcess::DeleteCurrentPage},
};

} // namespace

// Builds all controls before anything looks them up: SetMode needs the operation buttons, and the
// event filter at the end reaches only the child widgets that exist by then. A control added later
// would need the filter installed separately.
FrmImageProcess::FrmImageProcess(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("文档影像批量处理[快捷键：删除页=Delete]"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    setModal(true);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("LeftPanel"));
    panel->setAutoFillBackground(true);
    QPalette yellow = panel->palette();
    yellow.setColor(QPalette::Window, QColor(255, 255, 192));
    panel->setPalette(yellow);
    panel->setFixedWidth(300);

    lblDocName = new QLabel(panel);
    lblPageCount = new QLabel(panel);
    btnPrePage = Button(QStringLiteral("前一页[A]"), panel);
    txtCurPage = new QLineEdit(panel);
    txtCurPage->setAlignment(Qt::AlignCenter);
    txtCurPage->setFixedWidth(60);
    btnNextPage = Button(QStringLiteral("下一页[D]"), panel);

    auto* frame = new QGroupBox(QStringLiteral("单页处理时需要保存"), panel);
    opSingle = new QRadioButton(QStringLiteral("单页处理"), frame);
    opBatch = new QRadioButton(QStringLiteral("批量处理"), frame);
    // Set before the toggled signal is connected, so this does not call SetMode; the explicit call
    // further down sets the starting state.
    opSingle->setChecked(true);
    for (QRadioButton* r : {opSingle, opBatch})
        r->setFocusPolicy(Qt::NoFocus);
    auto* frameLayout = new QGridLayout(frame);
    frameLayout->addWidget(opSingle, 0, 0);
    frameLayout->addWidget(opBatch, 0, 1);
    // This order is the layout, filled left to right in two columns. Row 0 holds the mode buttons,
    // so the sixteen operations take rows 1 to 8 and row is 9 after the loop.
    const Operation order[] = {
        Operation::Left90,      Operation::Right90,       Operation::Rotate180,
        Operation::Left1,       Operation::Right1,        Operation::BackClear,
        Operation::Despeckle,   Operation::Deskew,        Operation::BlobRemoval,
        Operation::LineRemoval, Operation::AddBrightness, Operation::SubBrightness,
        Operation::AddContrast, Operation::SubContrast,   Operation::AddBlack,
        Operation::SubBlack,
    };
    int row = 1;
    for (std::size_t i = 0; i < std::size(order); ++i) {
        const Operation op = order[i];
        QPushButton* b = Button(editor::OperationCaption(op), frame);
        // Filed under the enum's number so that SetMode can find the tone buttons again.
        operationButtons.insert(int(op), b);
        frameLayout->addWidget(b, row, int(i % 2));
        if (i % 2 == 1)
            ++row;
        // op is captured by value because the loop variable is gone by the time a click arrives.
        connect(b, &QPushButton::clicked, this, [this, op] { RunOperation(op); });
    }
    // Radio buttons exclude each other within one parent, so this box of its own keeps the
    // cut/delete choice apart from the single/batch choice.
    FrameDrop = new QGroupBox(QStringLiteral("画选操作"), frame);
    optCur = new QRadioButton(QStringLiteral("剪切"), FrameDrop);
    optDelete = new QRadioButton(QStringLiteral("删除"), FrameDrop);
    optCur->setChecked(true);
    for (QRadioButton* r : {optCur, optDelete})
        r->setFocusPolicy(Qt::NoFocus);
    auto* dropLayout = new QHBoxLayout(FrameDrop);
    dropLayout->addWidget(optCur);
    dropLayout->addWidget(optDelete);
    frameLayout->addWidget(FrameDrop, row++, 0, 1, 2);
    btnSaveGotoNextPage = Button(QStringLiteral("保存并下一页[F]"), frame);
    btnCancle = Button(QStringLiteral("撤消[H]"), frame);
    frameLayout->addWidget(btnSaveGotoNextPage, row, 0);
    frameLayout->addWidget(btnCancle, row++, 1);

    btnSplitPage = Button(QStringLiteral("分割页"), panel);
    btnMergePage = Button(QStringLiteral("合并页"), panel);
    btnDeletePage = Button(QStringLiteral("删除页"), panel);
    auto* finish = new QGroupBox(QStringLiteral("文档完成处理后："), panel);
    btnSaveAll = Button(QStringLiteral("保存并退出"), finish);
    btnExit = Button(QStringLiteral("取消并退出 "), finish);
    auto* finishLayout = new QHBoxLayout(finish);
    finishLayout->addWidget(btnSaveAll);
    finishLayout->addWidget(btnExit);

    auto* nav = new QHBoxLayout;
    nav->addWidget(btnPrePage);
    nav->addWidget(txtCurPage);
    nav->addWidget(btnNextPage);
    auto* pageButtons = new QHBoxLayout;
    pageButtons->addWidget(btnSplitPage);
    pageButtons->addWidget(btnMergePage);
    pageButtons->addWidget(btnDeletePage);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->addWidget(lblDocName);
    panelLayout->addWidget(lblPageCount);
    panelLayout->addLayout(nav);
    panelLayout->addWidget(frame);
    panelLayout->addLayout(pageButtons);
    panelLayout->addStretch();
    panelLayout->addWidget(finish);

    // The page area is white whatever the desktop's colours.
    Img = new QLabel(this);
    Img->setAlignment(Qt::AlignCenter);
    // With the size hint ignored, a pixmap cannot push the layout wider. Render fits the pixmap to
    // the label, so otherwise picture and label would influence each other's size.
    Img->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    Img->setAutoFillBackground(true);
    QPalette white = Img->palette();
    white.setColor(QPalette::Window, Qt::white);
    Img->setPalette(white);
    lblStatus = new QLabel(this);

    auto* right = new QVBoxLayout;
    right->addWidget(Img, 1);
    right->addWidget(lblStatus);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(panel);
    layout->addLayout(right, 1);

    connect(btnPrePage, &QPushButton::clicked, this, &FrmImageProcess::PrePage);
    connect(btnNextPage, &QPushButton::clicked, this, &FrmImageProcess::NextPage);
    connect(btnSaveGotoNextPage, &QPushButton::clicked, this, &FrmImageProcess::SaveGotoNextPage);
    connect(btnCancle, &QPushButton::clicked, this, &FrmImageProcess::Undo);
    connect(btnSplitPage, &QPushButton::clicked, this, &FrmImageProcess::SplitPage);
    connect(btnMergePage, &QPushButton::clicked, this, &FrmImageProcess::MergePage);
    // As a child of Img the band uses label coordinates, the same ones the label's mouse events
    // carry.
    band_ = new QRubberBand(QRubberBand::Rectangle, Img);
    connect(btnDeletePage, &QPushButton::clicked, this, &FrmImageProcess::DeleteCurrentPage);
    connect(btnSaveAll, &QPushButton::clicked, this, &FrmImageProcess::SaveAll);
    connect(btnExit, &QPushButton::clicked, this, &FrmImageProcess::ExitEditor);
    // One connection covers both directions, because opSingle also toggles when opBatch is chosen;
    // on means single mode, hence the negation.
    connect(opSingle, &QRadioButton::toggled, this, [this](bool on) { SetMode(!on); });
    SetMode(false);

    // The window sees every key before its controls.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
    resize(1200, 800);
}

// Starts a session on files numbered 1 to iPageCount and resets what an earlier session left in
// the list, the position and the tone state. False means a page file is missing or the first page
// could not be shown; a page count of 0 ends the same way, since position 1 does not exist then.
bool FrmImageProcess::InitForm(const QString& sTempDocRootPath, const QString& sSaveDocPath,
                               int iPageCount) {
    root_ = sTempDocRootPath;
    savePath_ = sSaveDocPath;
    success_ = false;
    QString name = QFileInfo(sSaveDocPath).fileName();
    // Only the last extension goes: "a.b.tif" becomes "a.b".
    if (const qsizetype dot = name.lastIndexOf(u'.'); dot >= 0)
        name.truncate(dot);
    lblDocName->setText(QStringLiteral("文档名：") + name);
    lblPageCount->setText(QStringLiteral("总页数：") + QString::number(iPageCount));
    pages_.clear();
    // File number and origin start out equal. They part later, when a split gives pages new file
    // numbers.
    for (int i = 1; i <= iPageCount; ++i)
        pages_.push_back({i, i});
    current_ = 1;
    ClearTone();
    // Looks for every file before the first is shown, so a gap late in the document is reported at
    // once and not when the operator gets there.
    for (int i = 1; i <= iPageCount; ++i)
        if (!QFile::exists(PageFile(i))) {
            ShowMessage(QStringLiteral("初始化文档图像批量处理窗体时失败 [错误-") +
                            QStringLiteral("找不到文件 ") + PageFile(i) + QStringLiteral("]"),
                        core::AppTitle, MessageIcon::Critical);
            return false;
        }
    const bool shown = ShowPage(1);
    UpdatePageNavigation(1);
    return shown;
}

// File numbers in page order. After deleting, splitting or merging they need be neither
// consecutive nor ascending.
std::vector<int> FrmImageProcess::PageList() const {
    std::vector<int> list;
    for (const Entry& e : pages_)
        list.push_back(e.file);
    return list;
}

// Runs parallel to PageList: the same index means the same page. 0 marks a page that came from a
// split and has no original of its own.
std::vector<int> FrmImageProcess::Origins() const {
    std::vector<int> list;
    for (const Entry& e : pages_)
        list.push_back(e.origin);
    return list;
}

bool FrmImageProcess::BatchMode() const {
    return opBatch->isChecked();
}

// The number is appended directly, so root_ must end with a separator: "/tmp/doc/" and 3 give
// "/tmp/doc/3.tif". The argument is a file number, not a position.
QString FrmImageProcess::PageFile(int fileNumber) const {
    return root_ + QString::number(fileNumber) + QStringLiteral(".tif");
}

// Takes a position, not a file number, and looks the file up in pages_. A successful load replaces
// image_ and clears dirty_, so changes on screen that were not saved are gone; callers that must
// keep them have to save first.
bool FrmImageProcess::ShowPage(int position) {
    if (position < 1 || position > PageCount())
        return false;
    core::Expected<imaging::Image> page =
        imaging::ReadPage(PageFile(pages_[std::size_t(position - 1)].file), 1);
    if (!page) {
        ShowMessage(QStringLiteral("显示图像时出错 [错误-") + page.text() + QStringLiteral("]"),
                    core::AppTitle, MessageIcon::Critical);
        return false;
    }
    image_ = std::move(page).value();
    // Remembers the file and not the position, so SaveAll can match the picture on screen to its
    // entry by path.
    shownFile_ = pages_[std::size_t(position - 1)].file;
    dirty_ = false;
    Render();
    return true;
}

// Scales a copy for display; image_ keeps its full resolution, so repeated resizing costs no
// quality.
void FrmImageProcess::Render() {
    if (image_.IsEmpty()) {
        Img->clear();
        return;
    }
    // The floor of 16 by 16 covers a label that has hardly any size yet, as before the first
    // layout.
    const QImage picture = imaging::ToQImage(image_, Img->size().expandedTo(QSize(16, 16)));
    Img->setPixmap(QPixmap::fromImage(picture));
}

// The buttons follow the argument, but UpdateStatus reads current_, so callers set current_ first.
void FrmImageProcess::UpdatePageNavigation(int position) {
    btnPrePage->setEnabled(position != 1);
    btnNextPage->setEnabled(position != PageCount());
    txtCurPage->setText(QString::number(position));
    UpdateStatus();
}

void FrmImageProcess::UpdateStatus() {
    lblStatus->setText(QStringLiteral("第 %1 页 / 共 %2 页").arg(current_).arg(PageCount()));
}

// Disables the controls that work on the page on screen alone. This affects the mouse only:
// HandleKey does not look at button states, so actions that must not run in batch mode check the
// mode themselves, as RunOperation does for the tone steps.
void FrmImageProcess::SetMode(bool batch) {
    FrameDrop->setEnabled(!batch);
    operationButtons.value(int(Operation::AddBlack))->setEnabled(!batch);
    operationButtons.value(int(Operation::SubBlack))->setEnabled(!batch);
    btnSaveGotoNextPage->setEnabled(!batch);
    btnCancle->setEnabled(!batch);
}

// Dropping the snapshot is enough: Tone resets the level whenever it has to take a new one. It is
// called wherever another page or a reloaded one takes the screen, so a tone press cannot bring
// back an older picture.
void FrmImageProcess::ClearTone() {
    toneSnapshot_.reset();
}

// Counts from current_, unlike NextPage, which counts from the page box.
void FrmImageProcess::PrePage() {
    if (current_ <= 1) {
        ShowMessage(QStringLiteral("当前页已经是第一页！"), kRemind, MessageIcon::Information);
        return;
    }
    --current_;
    ShowPage(current_);
    UpdatePageNavigation(current_);
    ClearTone();
}

void FrmImageProcess::NextPage() {
    // Counts from the page box, which the operator may have changed without
    // pressing Enter.
    const int n = Int16Of(txtCurPage->text()).value_or(0);
    // Text that cannot be read counts as 0 and so leads to page 1. With 10 pages, "4" in the box
    // leads to page 5, and "10" gives the message.
    if (n == PageCount()) {
        ShowMessage(QStringLiteral("当前页已经是最后一页！"), kRemind, MessageIcon::Information);
        return;
    }
    // A negative number or one past the last page is ignored without a message; the last page
    // itself was handled above.
    if (n < 0 || n > PageCount() - 1)
        return;
    current_ = n + 1;
    ShowPage(current_);
    txtCurPage->setText(QString::number(current_));
    btnPrePage->setEnabled(true);
    btnNextPage->setEnabled(current_ != PageCount());
    UpdateStatus();
    ClearTone();
}

// Treats bad input in three ways: empty text is ignored, text that is no number gets a message,
// and a number that fits no page is only logged.
void FrmImageProcess::PageBoxEnter() {
    const QString text = txtCurPage->text().trimmed();
    if (text.isEmpty())
        return;
    bool isNumber = false;
    // A separate test from Int16Of, which returns nothing both for text that is no number and for
    // a number too large, so the two could not be told apart.
    text.toDouble(&isNumber);
    if (!isNumber) {
        ShowMessage(QStringLiteral("输入的不是有效页数!"), QStringLiteral("ImageView"),
                    MessageIcon::Information);
        return;
    }
    // Rounds as well, so "2.6" goes to page 3.
    const std::optional<int> p = Int16Of(text);
    if (!p || *p < 1 || *p > PageCount()) {
        // p is empty here only for a value Int16Of refuses, such as 40000; the log then says
        // overflow and names no page number.
        core::WriteLog(QStringLiteral("cboPage_KeyDown-Err:") +
                           (p ? QStringLiteral("页号 %1 不在 1 到 %2 之间").arg(*p).arg(PageCount())
                              : QStringLiteral("溢出")),
                       core::AppTitle + QStringLiteral("[ImageView]"));
        return;
    }
    current_ = *p;
    ShowPage(current_);
    UpdatePageNavigation(current_);
    ClearTone();
}

void FrmImageProcess::Undo() {
    // The snapshot may hold changes that are being thrown away, and the next tone press would
    // bring them back.
    ClearTone();
    // Only what is not yet saved is thrown away: the page comes back as its
    // file holds it, and the file itself is never written here.
    if (current_ >= 1 && current_ <= PageCount())
        ShowPage(current_);
}

void FrmImageProcess::SaveGotoNextPage() {
    ClearTone();
    // The save logs its cause; the operator is asked to try again.
    if (current_ < 1 || current_ > PageCount() || image_.IsEmpty() ||
        !imaging::SaveCurrentImage(image_, PageFile(pages_[std::size_t(current_ - 1)].file), true,
                                   false)
             .ok()) {
        ShowMessage(QStringLiteral("保存失败，请重试!"), kRemind, MessageIcon::Critical);
        return;
    }
    // Needed for the last page: no ShowPage follows there to clear the flag, and SaveAll would
    // treat the saved picture as still pending.
    dirty_ = false;
    if (current_ < PageCount()) {
        ++current_;
        ShowPage(current_);
        UpdatePageNavigation(current_);
    } else {
        ShowMessage(QStringLiteral("已经是最后一页!"), kRemind, MessageIcon::Information);
    }
}

// Removes the page file at once, not at the final save, and at least one page always stays. The
// list entry goes only after the file, so a failed removal leaves list and screen as they were.
void FrmImageProcess::DeleteCurrentPage() {
    if (PageCount() <= 1) {
        ShowMessage(QStringLiteral("只有一页，不能删除！"), kRemind, MessageIcon::Information);
        return;
    }
    if (!AskYesNo(QStringLiteral("确认删除当前选定的页?"), QStringLiteral("删除页"), this))
        return;
    const QString file = PageFile(pages_[std::size_t(current_ - 1)].file);
    QFile f(file);
    // A file that is already absent counts as deleted.
    if (f.exists() && !f.remove()) {
        ShowMessage(QStringLiteral("删除页时出错,错误：") + f.errorString(), kError,
                    MessageIcon::Critical);
        return;
    }
    pages_.erase(pages_.begin() + (current_ - 1));
    lblPageCount->setText(QStringLiteral("总页数：") + QString::number(PageCount()));
    // The page before the deleted one is shown next: deleting 5 leads to 4, and deleting 1 stays
    // at position 1, now held by the former page 2.
    current_ = std::min(std::max(current_ - 1, 1), PageCount());
    ShowPage(current_);
    UpdatePageNavigation(current_);
    ClearTone();
}

void FrmImageProcess::SaveAll() {
    ShowMessage(QStringLiteral("确认保存所有图像修改结果？"), kRemind, MessageIcon::Information);
    // Paths are collected up front so that the background work does not have to read pages_.
    std::vector<QString> files;
    for (const Entry& e : pages_)
        files.push_back(PageFile(e.file));
    // The operator asked to save everything: a change on screen not yet
    // saved with "保存并下一页[F]" goes into the result in place of its page
    // file. The page file is left alone, so a failed save leaves the editor
    // as it was, the change still on screen.
    std::shared_ptr<const imaging::Image> onScreen;
    QString onScreenFile;
    // All three must hold: a change is pending, a page has been loaded, and there is a picture to
    // write.
    if (dirty_ && shownFile_ != 0 && !image_.IsEmpty()) {
        onScreen = std::make_shared<const imaging::Image>(image_);
        onScreenFile = PageFile(shownFile_);
    }
    const QString target = savePath_;
    // The worker captures copies only, never this. The window's members and message boxes are left
    // to the second function, which gets the result.
    RunInBackground<core::Result>(
        this, QStringLiteral("保存并退出"),
        [files, target, onScreen, onScreenFile](const core::Progress& progress) {
            // Pages are written in list order. The first call passes false as its last argument
            // and starts the file; the later ones pass true and add to it.
            for (std::size_t i = 0; i < files.size(); ++i) {
                const core::Expected<imaging::Image> page =
                    onScreen && files[i] == onScreenFile ? core::Expected<imaging::Image>(*onScreen)
                                                         : imaging::ReadPage(files[i], 1);
                if (!page)
                    return core::Result::Fail({}, page.text());
                if (const core::Result saved =
                        imaging::SaveCurrentImage(*page, target, true, i > 0);
                    !saved)
                    return core::Result::Fail({}, QStringLiteral("不能写入 ") + target + ": " +
                                                      saved.text());
                // Counts finished pages: after the first of four it reports 0.25, and after the
                // last 1.0.
                progress.Report(double(i + 1) / double(files.size()));
            }
            return core::Result::Ok();
        },
        [this](const core::Result& saved) {
            // After a failure the window stays open with its list intact, so the operator can try
            // again; only success closes it as accepted.
            if (!saved) {
                success_ = false;
                ShowMessage(QStringLiteral("保存图像处理结果时失败 [错误-") + saved.detail() +
                                QStringLiteral("]"),
                            core::AppTitle, MessageIcon::Critical);
                return;
            }
            success_ = true;
            accept();
        });
}

void FrmImageProcess::ExitEditor() {
    ShowMessage(QStringLiteral("确认退出图像处理界面？"), kRemind, MessageIcon::Information);
    // Set explicitly, because the caller learns from success_ whether the document at savePath_
    // was written.
    success_ = false;
    reject();
}

// Returns 1-based positions, not file numbers. An empty list means the choice was cancelled, and
// RunOperation stops on it.
std::vector<int> FrmImageProcess::ChoosePages() {
    FrmPageArea area(this);
    area.InitFrom(PageCount());
    area.exec();
    if (!area.IsSelectted())
        return {};
    return area.SelectPages();
}

// Asks for the image information of each page and stops at the first deeper one. A page whose
// information cannot be read does not count as deeper. Positions must lie within the list, as they
// index it directly.
bool FrmImageProcess::AnyDeeperThan1Bit(const std::vector<int>& positions) const {
    for (int p : positions) {
        const auto info = imaging::GetImageInfo(PageFile(pages_[std::size_t(p - 1)].file), 1);
        if (info && info->bitsPerPixel > 1)
            return true;
    }
    return false;
}

// False means the operator cancelled and the whole operation should stop. Operations other than
// hole removal pass straight through with the options unchanged.
bool FrmImageProcess::AskHolePosition(editor::Operation op, editor::StepOptions& options) {
    if (op != Operation::BlobRemoval)
        return true;
    FrmBlobRemoval dialog(this);
    dialog.exec();
    if (!dialog.IsSuccess())
        return false;
    options.holePosition = dialog.iSelectIndex();
    return true;
}

// Entry point for buttons and keys alike, so the checks for a running task and for the mode sit
// here. Single mode changes image_ at once; batch mode collects the answers first and leaves the
// work to RunBatch.
void FrmImageProcess::RunOperation(Operation op) {
    if (PageCount() < 1 || current_ < 1 || BackgroundTask::Running())
        return;
    if (op == Operation::AddBlack || op == Operation::SubBlack) {
        // Single-page only; the key has no letter, the button is disabled.
        if (!BatchMode())
            Tone(op == Operation::AddBlack);
        return;
    }
    editor::StepOptions options;
    const bool bilevelOnly = NeedsBilevelQuestion(op);
    if (!BatchMode()) {
        if (bilevelOnly && image_.BitsPerPixel() > 1 && !AskYesNo(kBilevelQuestion, kRemind, this))
            return;
        if (!AskHolePosition(op, options))
            return;
        // Created after the questions, so the dialogs appear with the normal cursor; it lasts
        // until the method returns.
        BusyCursor busy;
        // The step gets a copy, so after a failure image_ and dirty_ are as before.
        imaging::Image work = image_;
        if (core::Result done = editor::ApplyStep(op, work, options); !done) {
            ShowFailure(done, MessageIcon::Critical);
            return;
        }
        image_ = std::move(work);
        dirty_ = true;
        Render();
        return;
    }
    // The bilevel question comes last in batch mode, as it depends on the depth of the pages
    // chosen.
    if (!AskHolePosition(op, options))
        return;
    std::vector<int> positions = ChoosePages();
    if (positions.empty())
        return;
    // Asked once for the whole run, looking at every chosen page.
    if (bilevelOnly && AnyDeeperThan1Bit(positions) && !AskYesNo(kBilevelQuestion, kRemind, this))
        return;
    RunBatch(op, options, std::move(positions));
}

// Applies the step to the page files, not to image_, and reloads afterwards so the screen shows
// what the file now holds. out.reached is a 0-based index into positions: with positions 2, 5 and
// 7 and reached 1, the editor ends on page 5.
void FrmImageProcess::RunBatch(Operation op, editor::StepOptions options,
                               std::vector<int> positions) {
    std::vector<QString> files;
    // Positions become paths before the task starts, so the worker needs no access to the page
    // list.
    for (int p : positions)
        files.push_back(PageFile(pages_[std::size_t(p - 1)].file));
    RunInBackground<imaging::PageFileEdits>(
        this, editor::OperationCaption(op),
        [files, op, options](const core::Progress& progress) {
            return imaging::EditPageFiles(
                files,
                [op, options](imaging::Image& page) {
                    return editor::ApplyStep(op, page, options);
                },
                progress);
        },
        [this, positions](const imaging::PageFileEdits& out) {
            // The page on screen is the last one worked on, and so is the
            // current position: "F" and "删除页" act on what the operator sees.
            current_ = positions[std::size_t(out.reached)];
            ShowPage(current_);
            UpdatePageNavigation(current_);
            ClearTone();
            // Reported after the reload, so the message appears over the page where the run
            // stopped.
            if (!out.result)
                ShowFailure(out.result, MessageIcon::Critical);
        },
        true);
}

// Gives each press a clean start: the level moves by 10, but the result is computed from the
// snapshot, so text does not wear away with repeated presses. From the start level 170, two darker
// presses pass 180/185 and then 190/195.
void FrmImageProcess::Tone(bool darker) {
    if (image_.IsEmpty())
        return;
    if (image_.BitsPerPixel() > 1 && !AskYesNo(kBilevelQuestion, kRemind, this))
        return;
    // Taken at the first press since the last ClearTone, so it includes the other changes made on
    // screen up to then.
    if (!toneSnapshot_) {
        toneLevel_ = 170;
        toneSnapshot_ = image_;
    }
    // Every press starts from the snapshot, never from the last press.
    imaging::Image work = *toneSnapshot_;
    const editor::ToneValues v = editor::NextTone(toneLevel_, darker);
    toneLevel_ = v.level;
    const imaging::CleanupResult done = imaging::AdjustTextWeight(work, v.lower, v.upper);
    if (!done) {
        ShowMessage(QStringLiteral("加深颜色出错,错误：") + done.Error, kError,
                    MessageIcon::Critical);
        return;
    }
    image_ = std::move(work);
    dirty_ = true;
    Render();
}

// True means the key is bound and its action was called, even if that action chose to do nothing;
// callers then stop handling the key.
bool FrmImageProcess::HandleKey(int key, Qt::KeyboardModifiers modifiers) {
    // Leaves shortcuts such as Ctrl+C in the page box alone, which would otherwise deskew the
    // page. Shift is not in the list, so Shift+Q still turns the page.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    for (const KeyBinding& binding : kKeys) {
        if (binding.key != key)
            continue;
        // Runs the action itself, so a disabled button's key still acts.
        if (binding.op)
            RunOperation(*binding.op);
        else
            (this->*binding.command)();
        return true;
    }
    return false;
}

// Sees events before the child widgets do. True swallows an event, false lets the widget have it.
// The order counts: resizing and mouse drags on the page area first, then Enter in the page box,
// then the bound keys, and last the rule for keys left over.
bool FrmImageProcess::eventFilter(QObject* watched, QEvent* event) {
    // The page is fitted to the page area whenever that changes size (the
    // window's own resize comes before its layout has placed the area).
    if (watched == Img && event->type() == QEvent::Resize) {
        Render();
        return false;
    }
    const bool mouseEvent = event->type() == QEvent::MouseButtonPress ||
                            event->type() == QEvent::MouseMove ||
                            event->type() == QEvent::MouseButtonRelease;
    // No selection can be started or finished during a background task, which works on page files
    // and reloads the page at its end.
    if (watched == Img && mouseEvent && !BackgroundTask::Running()) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (mouse->button() == Qt::LeftButton) {
                dragStart_ = mouse->position().toPoint();
                dragging_ = true;
                // The band starts without area, so a plain click does not show the rectangle of
                // the previous drag.
                band_->setGeometry(QRect(dragStart_, QSize()));
                band_->show();
            }
            return false;
        case QEvent::MouseMove:
            // normalized() lets a drag go up or left, where the plain rectangle would have a
            // negative size.
            if (dragging_)
                band_->setGeometry(QRect(dragStart_, mouse->position().toPoint()).normalized());
            return false;
        case QEvent::MouseButtonRelease:
            // A release counts only after a press seen here, so a button pressed elsewhere and
            // released over the page selects nothing.
            if (dragging_ && mouse->button() == Qt::LeftButton) {
                dragging_ = false;
                // Both ends are converted to page pixels before SelectionMade can replace the
                // picture the scale is taken from.
                const QPoint a = ImagePoint(dragStart_);
                const QPoint b = ImagePoint(mouse->position().toPoint());
                band_->hide();
                // The corners may come in any order: (300, 50) and (100, 200) give x 100, y 50,
                // width 200 and height 150.
                SelectionMade(QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                                    QSize(std::abs(a.x() - b.x()), std::abs(a.y() - b.y()))));
            }
            return false;
        default:
            break;
        }
    }
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == txtCurPage && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        PageBoxEnter();
        // Enter is used up here, so the dialog does not see it.
        return true;
    }
    // Swallows the key for every child widget, so no shortcut starts a second action while a task
    // runs.
    if (BackgroundTask::Running())
        return true;
    if (HandleKey(key->key(), key->modifiers()))
        return true;
    // Other keys reach only the page box (its digits and editing keys).
    if (watched == txtCurPage)
        return false;
    // Outside the page box everything but Tab is swallowed, which leaves Tab for moving the focus.
    return key->key() != Qt::Key_Tab;
}

// Serves the case where the window itself has the focus, since the filter was installed on its
// child widgets only.
void FrmImageProcess::keyPressEvent(QKeyEvent* event) {
    // Escape and Enter do not close the window; the letters act as above.
    if (!HandleKey(event->key(), event->modifiers()))
        event->accept();
}

// Gives the first number from wanted upwards that neither the page list nor taken contains: with
// 10 and 11 in use, wanted 10 gives 12. It compares numbers and does not look at the disk.
int FrmImageProcess::FreeFileNumber(int wanted, const std::vector<int>& taken) const {
    const auto used = [&](int number) {
        return std::any_of(pages_.begin(), pages_.end(),
                           [number](const Entry& e) { return e.file == number; }) ||
               std::find(taken.begin(), taken.end(), number) != taken.end();
    };
    while (used(wanted))
        ++wanted;
    return wanted;
}

// Cuts the picture on screen, with its unsaved changes, into new files and swaps them into the
// list once every part is written. The old page file stays in the folder but is no longer listed.
void FrmImageProcess::SplitPage() {
    if (current_ < 1 || current_ > PageCount() || image_.IsEmpty())
        return;
    FrmSplitNum dialog(this);
    dialog.InitFrom();
    dialog.exec();
    if (!dialog.IsSuccess())
        return;
    const int n = dialog.SplitPageNum();
    const int length = PageCount();
    std::vector<int> parts;
    BusyCursor busy;
    // With 4 pages and 3 parts the wanted numbers are 3*4+1 = 13, 3*4+2 = 14 and 3*5+3 = 18.
    // FreeFileNumber moves any that are in use upwards.
    for (int i = 1; i <= n; ++i) {
        // As if each part were placed before the next is numbered: part 1
        // takes the page's place, every further part lengthens the list.
        const int number = FreeFileNumber(3 * (length + std::max(0, i - 2)) + i, parts);
        const QString file = PageFile(number);
        // A cut that fails logs its cause.
        const core::Result cut = dialog.SplitDirection() == FrmSplitNum::Direction::LeftRight
                                     ? imaging::SplitImageV(image_, i, n, file, true)
                                     : imaging::SplitImageH(image_, i, n, file, true);
        if (!cut) {
            // All or nothing: the parts written so far go too.
            QFile::remove(file);
            for (int written : parts)
                QFile::remove(PageFile(written));
            ShowMessage(QStringLiteral("分割页时出错,错误：") +
                            QStringLiteral("第 %1 部分不能写入 ").arg(i) + file,
                        kError, MessageIcon::Critical);
            return;
        }
        // Recorded only after a successful cut: the cleanup above removes what is listed here, and
        // FreeFileNumber avoids these numbers for the next part.
        parts.push_back(number);
    }
    if (parts.empty())
        return;
    // The first part keeps the page's record; the others are new pages.
    pages_[std::size_t(current_ - 1)].file = parts.front();
    // Further parts follow the first in order. Splitting page 2 into three puts the new ones at
    // indexes 2 and 3, which makes them pages 3 and 4. Origin 0 marks them as having no original.
    for (std::size_t i = 1; i < parts.size(); ++i)
        pages_.insert(pages_.begin() + std::min<std::ptrdiff_t>(current_ - 1 + std::ptrdiff_t(i),
                                                                std::ptrdiff_t(pages_.size())),
                      Entry{parts[i], 0});
    lblPageCount->setText(QStringLiteral("总页数：") + QString::number(PageCount()));
    ShowPage(current_);
    UpdatePageNavigation(current_);
    ClearTone();
}

// Joins the current page with a neighbour into the file of the earlier of the two, then drops the
// later one from the list. The list changes only after the joined page is saved, so a failure
// leaves every entry in place.
void FrmImageProcess::MergePage() {
    if (PageCount() <= 1) {
        ShowMessage(QStringLiteral("只有一页，不能合并！"), kRemind, MessageIcon::Information);
        return;
    }
    if (current_ < 1 || current_ > PageCount())
        return;
    // current_ is 1-based, so the page before has index current_ - 2 and the page after has index
    // current_. At either end of the document the path stays empty, and the dialog is told so.
    const QString before =
        current_ > 1 ? PageFile(pages_[std::size_t(current_ - 2)].file) : QString();
    const QString after =
        current_ < PageCount() ? PageFile(pages_[std::size_t(current_)].file) : QString();
    FrmMergeSetting dialog(this);
    dialog.InitFrom(before, after);
    dialog.exec();
    // The sign of the merge type carries the direction: negative joins with the page before,
    // positive with the page after, and 0 means no merge.
    if (!dialog.IsSuccess() || dialog.iMergeType() == 0)
        return;
    BusyCursor busy;
    const bool withBefore = dialog.iMergeType() < 0;
    // The neighbour comes from its file, the shown page with its changes.
    imaging::Image first = withBefore ? imaging::LoadPage(before, 1) : image_;
    // Whichever neighbour is chosen, first is the earlier page, so the reading order is kept; the
    // join leaves its result in first, which is then saved.
    const imaging::Image second = withBefore ? image_ : imaging::LoadPage(after, 1);
    // The join and the save log their causes.
    const bool joined =
        !first.IsEmpty() && !second.IsEmpty() &&
        (dialog.bUpDownMerge() ? imaging::MergeImageForTowPage_UpDown(first, second)
                               : imaging::MergeImageForTowPage_LeftRigth(first, second))
            .ok();
    if (!joined) {
        ShowMessage(QStringLiteral("合并页失败，请退出重试！"), kError, MessageIcon::Critical);
    } else if (!imaging::SaveCurrentImage(
                    first, withBefore ? before : PageFile(pages_[std::size_t(current_ - 1)].file),
                    true, false)
                    .ok()) {
        ShowMessage(QStringLiteral("保存合并页时失败，请重试！"), kError, MessageIcon::Critical);
    } else if (withBefore) {
        // The current page was the later one. Merging page 3 with page 2 removes index 2 and steps
        // current_ back to 2, where the joined page now is.
        pages_.erase(pages_.begin() + (current_ - 1));
        --current_;
    } else {
        // Index current_ is the page after, so the position itself stays.
        pages_.erase(pages_.begin() + current_);
    }
    lblPageCount->setText(QStringLiteral("总页数：") + QString::number(PageCount()));
    ShowPage(current_);
    UpdatePageNavigation(current_);
    ClearTone();
}

// Undoes the centring and scaling of the display. A 2000 by 3000 page shown at 400 by 600 in an
// 800 by 600 label has an offset of 200 and a scale of 5, so label point (300, 100) becomes page
// point (500, 500).
QPoint FrmImageProcess::ImagePoint(const QPoint& labelPoint) const {
    const QPixmap shown = Img->pixmap();
    if (shown.isNull() || image_.IsEmpty())
        return {};
    const QPoint offset((Img->width() - shown.width()) / 2, (Img->height() - shown.height()) / 2);
    const double sx = double(image_.Width()) / shown.width();
    const double sy = double(image_.Height()) / shown.height();
    const QPoint p = labelPoint - offset;
    // The limits include the full width and height, not one less, because the points are used as
    // edges: a drag past the border then selects up to and including the last pixel.
    return {std::clamp(int(std::lround(p.x() * sx)), 0, image_.Width()),
            std::clamp(int(std::lround(p.y() * sy)), 0, image_.Height())};
}

// Crops to the area or blanks it, depending on the radio choice, and works on a copy so a failure
// leaves the page as it was.
void FrmImageProcess::SelectionMade(const QRect& area) {
    // Sizes are in page pixels. An area of 2 or less either way is taken as a click and not as a
    // selection, and in batch mode dragging has no effect.
    if (BatchMode() || image_.IsEmpty() || area.width() <= 2 || area.height() <= 2) {
        Render();
        return;
    }
    imaging::Image work = image_;
    bool done = false;
    if (optCur->isChecked()) {
        done = imaging::Crop(work, area.x(), area.y(), area.width(), area.height()).ok();
    } else {
        // The erased area is white, whatever the desktop's window colour.
        const imaging::Image canvas = imaging::BlankCanvas(
            area.width(), area.height(), work.BitsPerPixel(), qRgb(255, 255, 255));
        // The canvas has the page's own depth and the exact size of the area, so it is pasted
        // without scaling. A canvas that could not be made becomes a failure with its own text,
        // and both cases share the log entry below.
        const core::Result erased =
            canvas.IsEmpty()
                ? core::Fail(core::FailKind::BadArgument, "no blank area of that size")
                : imaging::Paste(work, canvas, area.x(), area.y(), area.width(), area.height());
        done = erased.ok();
        if (!done)
            core::WriteLog(QStringLiteral("frmImageProcess-DeleteSelectBlobFromImage Err:") +
                               QStringLiteral("不能擦除选定区域") + QStringLiteral(": ") +
                               erased.text(),
                           core::AppTitle);
    }
    if (!done) {
        ShowMessage(QStringLiteral("清除选择/剪取的内容,错误：") +
                        QStringLiteral("选定区域不在页面上"),
                    kError, MessageIcon::Critical);
    } else {
        image_ = std::move(work);
        dirty_ = true;
    }
    Render();
}

void FrmImageProcess::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The label may still have its old size here; its own resize event, caught in the filter, then
    // brings the final fit.
    Render();
}

} // namespace ll::gui
