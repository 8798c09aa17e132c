/*
 * Builds a three-tab modal form for one scan profile and moves its values between the controls and
 * ScanProfileFields. Opening it loads the configuration from path_, fills the controls through
 * ShowFields and then blocks in exec(); saving reads them back through Fields and hands them to
 * Store::StoreScanProfile. name_ and addMode_ must be set before exec(), because OnSave takes the
 * target name and the kind of store from them. Failures to load, store or delete go through
 * ShowAndLog, and a refused store leaves the form open with its entries.
 */
#include "gui/scanpanel/FrmScanProfile.h"

#include "core/Log.h"
#include "gui/GuiHooks.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QValidator>

namespace ll::gui {

namespace Store = scanning::ScanProfileStore;

namespace {

// The number boxes take digits only, up to what the scan settings can read
// back (16-bit numbers); a stray letter would stop that profile's reading.
class DigitsValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Runs on each edit. Empty counts as Intermediate so that the box can be cleared before
    // retyping; Fields() can therefore hand over an empty text.
    State validate(QString& input, int&) const override {
        if (input.isEmpty())
            return Intermediate;
        // Compares with the ASCII digits, so signs, spaces and full-width digits are refused, and
        // toInt() below never sees a negative number.
        for (QChar c : input)
            if (c < u'0' || c > u'9')
                return Invalid;
        // The length test is needed beside the range test: toInt() gives 0 for a number too large
        // for an int, so "99999999999" would pass as 0. "32767" is accepted, "32768" fails the
        // range, and "000001" fails on its six characters.
        return input.toInt() <= 32767 && input.size() <= 5 ? Acceptable : Invalid;
    }
};

// Qt applies a validator to what is typed, not to text set by the program, so ShowFields can put a
// stored value here that the operator could not enter.
QLineEdit* NumberBox(const QString& name, const QString& text, QWidget* parent) {
    auto* box = new QLineEdit(text, parent);
    box->setObjectName(name);
    // No maximum length: that would cut a longer value read from the file,
    // which must go back as it came unless the operator retypes it.
    box->setValidator(new DigitsValidator(box));
    box->setFixedWidth(64);
    return box;
}

// Hands the same pointer back with its concrete type, so a control can be created, named and
// stored in its member in one expression.
template <class T> T* Named(T* widget, const QString& name) {
    widget->setObjectName(name);
    return widget;
}

// Writes the log before the message box opens, and skips the log when the failure carries no
// detail.
void ShowAndLog(const core::Result& result) {
    if (!result.detail().isEmpty())
        core::WriteLog(result.detail(), Store::kCaption);
    ShowFailure(result, MessageIcon::Critical);
}

// Gives the array position of the checked button, which is the number the profile fields hold, or
// -1 when none is checked.
template <std::size_t N> int Chosen(const std::array<QRadioButton*, N>& options) {
    for (std::size_t i = 0; i < N; ++i)
        if (options[i]->isChecked())
            return int(i);
    return -1;
}

// An index outside the array, such as the -1 from Chosen, leaves the present selection standing. A
// valid one unchecks the others through their button group.
template <std::size_t N> void Choose(const std::array<QRadioButton*, N>& options, int index) {
    if (index >= 0 && index < int(N))
        options[std::size_t(index)]->setChecked(true);
}

} // namespace

// The path is settled once here, so loading and storing by this form work on the same file. The
// controls exist when the constructor ends, but hold no profile until one of the Init methods
// runs.
FrmScanProfile::FrmScanProfile(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      path_(scanning::ScannerConfig::Path()) {
    setObjectName(QStringLiteral("frmScanProfile"));
    setWindowTitle(Store::kCaption);
    setModal(true);

    tbsOptions = Named(new QTabWidget(this), QStringLiteral("tbsOptions"));
    // The three Build calls run here, in the written order, and create the controls that Fields
    // and ShowFields rely on. Each page is made without a parent; addTab() below gives it to the
    // tab widget, which then owns it.
    const struct {
        QWidget* page;
        const char* key;
        QString text;
        QString tip;
    } tabs[] = {
        {BuildGeneralTab(), "General", QStringLiteral("常用设置"),
         QStringLiteral("设置常规扫描处理选项")},
        {BuildPageProcessTab(), "PageProcess", QStringLiteral("页处理"),
         QStringLiteral("扫描页的分割和合并处理选项")},
        {BuildDocProcessTab(), "DocProcess", QStringLiteral("文档处理"),
         QStringLiteral("文档自动分割处理选项")},
    };
    for (int i = 0; i < 3; ++i) {
        FrameTab[std::size_t(i)] = tabs[i].page;
        tabs[i].page->setObjectName(QStringLiteral("FrameTab%1").arg(i));
        tbsOptions->addTab(tabs[i].page, tabs[i].text);
        tbsOptions->setTabToolTip(i, tabs[i].tip);
        // Keeps a fixed Latin key with the tab, apart from the caption the operator sees.
        tbsOptions->tabBar()->setTabData(i, QString::fromLatin1(tabs[i].key));
    }
    // 6720 twips, the dialog's designed width.
    tbsOptions->setMinimumWidth(420);

    btnSave = Named(new QPushButton(QStringLiteral("保存"), this), QStringLiteral("btnSave"));
    btnExit = Named(new QPushButton(QStringLiteral("取消"), this), QStringLiteral("btnExit"));
    // QDialog lets Enter press an auto-default button. With both turned off, Enter in the name box
    // or a number box neither saves nor cancels.
    btnSave->setAutoDefault(false);
    btnExit->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnExit);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tbsOptions);
    layout->addLayout(buttons);
    // Ties the dialog to its layout's size hint, so it cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The form's own key: it works wherever the focus is, the last tab
    // wrapping to the first.
    auto* nextTab = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
    connect(nextTab, &QShortcut::activated, this, [this] {
        tbsOptions->setCurrentIndex((tbsOptions->currentIndex() + 1) % tbsOptions->count());
    });
    // Goes to OnSave and not straight to accept(), since a refused store must keep the form open.
    connect(btnSave, &QPushButton::clicked, this, &FrmScanProfile::OnSave);
    connect(btnExit, &QPushButton::clicked, this, &QDialog::reject);
}

QWidget* FrmScanProfile::BuildGeneralTab() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("扫描预设置名称："), page));
    txtScanProfileName = Named(new QLineEdit(page), QStringLiteral("txtScanProfileName"));
    nameRow->addWidget(txtScanProfileName, 1);
    v->addLayout(nameRow);

    auto* frame = new QGroupBox(QStringLiteral("常用图像处理"), page);
    auto* f = new QVBoxLayout(frame);
    auto* rotateRow = new QHBoxLayout;
    rotateRow->addWidget(new QLabel(QStringLiteral("自动旋转"), frame));
    cboRotate = Named(new QComboBox(frame), QStringLiteral("cboRotate"));
    cboRotate->addItems(Store::RotateChoices());
    // Adding items to an empty combo box selects the first one. Going back to -1 keeps "no
    // rotation chosen" apart from the first choice, and Fields() turns it into an empty text.
    cboRotate->setCurrentIndex(-1);
    rotateRow->addWidget(cboRotate, 1);
    f->addLayout(rotateRow);
    chkDeskew =
        Named(new QCheckBox(QStringLiteral("自动纠正"), frame), QStringLiteral("chkDeskew"));
    chkClearBlack =
        Named(new QCheckBox(QStringLiteral("自动去黑边"), frame), QStringLiteral("chkClearBlack"));
    chkDespeckle =
        Named(new QCheckBox(QStringLiteral("自动去噪点"), frame), QStringLiteral("chkDespeckle"));
    chkCrop = Named(new QCheckBox(QStringLiteral("取用自动切除边距(单位:像素)"), frame),
                    QStringLiteral("chkCrop"));
    for (QCheckBox* box : {chkDeskew, chkClearBlack, chkDespeckle, chkCrop})
        f->addWidget(box);

    FrameCrop = Named(new QWidget(frame), QStringLiteral("FrameCrop"));
    auto* crop = new QGridLayout(FrameCrop);
    crop->setContentsMargins(24, 0, 0, 0);
    // The order left, right, up, bottom is the index order of txtCrop, on which Fields and
    // ShowFields depend; a change here must be made there too.
    const QString labels[] = {QStringLiteral("左:"), QStringLiteral("右:"), QStringLiteral("上:"),
                              QStringLiteral("下:")};
    for (int i = 0; i < 4; ++i) {
        txtCrop[std::size_t(i)] =
            NumberBox(QStringLiteral("txtCrop%1").arg(i), QStringLiteral("0"), FrameCrop);
        // Two label and box pairs go on each row: i / 2 is the row and (i % 2) * 2 the label's
        // column. For i = 3 the label lands in row 1, column 2, and its box in column 3.
        crop->addWidget(new QLabel(labels[i], FrameCrop), i / 2, (i % 2) * 2);
        crop->addWidget(txtCrop[std::size_t(i)], i / 2, (i % 2) * 2 + 1);
    }
    // Column 4 is empty and takes the spare width, which keeps the boxes next to their labels.
    crop->setColumnStretch(4, 1);
    // Matches the unticked chkCrop. toggled() comes only on a change, so the starting state has to
    // be set by hand.
    FrameCrop->setEnabled(false);
    f->addWidget(FrameCrop);
    // Also when a loaded profile ticks the box, as a click would.
    connect(chkCrop, &QCheckBox::toggled, FrameCrop, &QWidget::setEnabled);
    v->addWidget(frame);
    v->addStretch(1);
    return page;
}

// The split and merge controls stay editable whether or not their box is ticked, and Fields()
// reads them either way, so switching an option off does not lose its details.
QWidget* FrmScanProfile::BuildPageProcessTab() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    chkRemoveBlankPage = Named(new QCheckBox(QStringLiteral("删除空白页"), page),
                               QStringLiteral("chkRemoveBlankPage"));
    chkSplitPage = Named(new QCheckBox(QStringLiteral("取用页分割选项"), page),
                         QStringLiteral("chkSplitPage"));
    v->addWidget(chkRemoveBlankPage);
    v->addWidget(chkSplitPage);

    auto* splitRow = new QHBoxLayout;
    splitRow->setContentsMargins(24, 0, 0, 0);
    splitRow->addWidget(new QLabel(QStringLiteral("分割成"), page));
    txtSplitNum = NumberBox(QStringLiteral("txtSplitNum"), QStringLiteral("2"), page);
    splitRow->addWidget(txtSplitNum);
    splitRow->addWidget(new QLabel(QStringLiteral("页"), page));
    splitRow->addStretch(1);
    v->addLayout(splitRow);
    auto* directionRow = new QHBoxLayout;
    directionRow->setContentsMargins(24, 0, 0, 0);
    // Makes the two directions exclusive, with the array position as button id. The merge pair
    // below has its own group, so the two choices stay independent.
    auto* directions = new QButtonGroup(page);
    const QString directionTexts[] = {QStringLiteral("上下分割"), QStringLiteral("左右分割")};
    for (int i = 0; i < 2; ++i) {
        optSplit[std::size_t(i)] =
            Named(new QRadioButton(directionTexts[i], page), QStringLiteral("optSplit%1").arg(i));
        directions->addButton(optSplit[std::size_t(i)], i);
        directionRow->addWidget(optSplit[std::size_t(i)]);
    }
    directionRow->addStretch(1);
    // A freshly built form thus gives 0 for the split direction, while the merge pair and the
    // document split types start unchecked and give -1.
    optSplit[0]->setChecked(true);
    v->addLayout(directionRow);

    chkMergePage = Named(new QCheckBox(QStringLiteral("取用合并页选项"), page),
                         QStringLiteral("chkMergePage"));
    v->addWidget(chkMergePage);
    auto* frame = new QGroupBox(QStringLiteral("双面扫描时"), page);
    auto* f = new QVBoxLayout(frame);
    auto* merges = new QButtonGroup(frame);
    const QString mergeTexts[] = {QStringLiteral("正背面上下合并"),
                                  QStringLiteral("正背面左右合并")};
    for (int i = 0; i < 2; ++i) {
        optMergePage[std::size_t(i)] =
            Named(new QRadioButton(mergeTexts[i], frame), QStringLiteral("optMergePage%1").arg(i));
        merges->addButton(optMergePage[std::size_t(i)], i);
        f->addWidget(optMergePage[std::size_t(i)]);
    }
    v->addWidget(frame);
    v->addStretch(1);
    return page;
}

// As on the page tab, nothing here is switched on or off by chkSplitDoc; the tick is only one more
// value beside the others.
QWidget* FrmScanProfile::BuildDocProcessTab() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    chkSplitDoc = Named(new QCheckBox(QStringLiteral("取用文档自动分割选项"), page),
                        QStringLiteral("chkSplitDoc"));
    v->addWidget(chkSplitDoc);
    auto* frame = new QGroupBox(QStringLiteral("批量扫描时"), page);
    auto* f = new QGridLayout(frame);
    auto* types = new QButtonGroup(frame);
    const QString typeTexts[] = {QStringLiteral("空白页分割"), QStringLiteral("固定页数分割"),
                                 QStringLiteral("条形码分割")};
    for (int i = 0; i < 3; ++i) {
        optSplitType[std::size_t(i)] =
            Named(new QRadioButton(typeTexts[i], frame), QStringLiteral("optSplitType%1").arg(i));
        types->addButton(optSplitType[std::size_t(i)], i);
    }
    // Rows 0 and 2 span all three columns. Row 1 is divided, so that the page count sits beside
    // the fixed-count type it belongs to.
    f->addWidget(optSplitType[0], 0, 0, 1, 3);
    f->addWidget(optSplitType[1], 1, 0);
    f->addWidget(new QLabel(QStringLiteral("页数："), frame), 1, 1, Qt::AlignRight);
    txtPageNums = NumberBox(QStringLiteral("txtPageNums"), QStringLiteral("0"), frame);
    f->addWidget(txtPageNums, 1, 2, Qt::AlignLeft);
    f->addWidget(optSplitType[2], 2, 0, 1, 3);
    auto* barcode = new QVBoxLayout;
    barcode->setContentsMargins(24, 0, 0, 0);
    chkBarcodeName = Named(new QCheckBox(QStringLiteral("是否以条形码值作为文档名"), frame),
                           QStringLiteral("chkBarcodeName"));
    chkDelBarcodePage = Named(new QCheckBox(QStringLiteral("是否删除条码页"), frame),
                              QStringLiteral("chkDelBarcodePage"));
    barcode->addWidget(chkBarcodeName);
    barcode->addWidget(chkDelBarcodePage);
    f->addLayout(barcode, 3, 0, 1, 3);
    f->setColumnStretch(2, 1);
    v->addWidget(frame);
    v->addStretch(1);
    return page;
}

// Reads the controls without checking them. Numbers stay text, so a stored value the form could
// not parse goes back unchanged, and a radio group without a choice is handed over as -1.
scanning::ScanProfileFields FrmScanProfile::Fields() const {
    scanning::ScanProfileFields f;
    f.AutoRotate = cboRotate->currentIndex() < 0 ? QString() : cboRotate->currentText();
    f.AutoDeskew = chkDeskew->isChecked();
    f.AutoClearBlack = chkClearBlack->isChecked();
    f.AutoDespeckle = chkDespeckle->isChecked();
    f.CropUsed = chkCrop->isChecked();
    f.CropLeft = txtCrop[0]->text();
    f.CropRight = txtCrop[1]->text();
    f.CropUp = txtCrop[2]->text();
    f.CropBottom = txtCrop[3]->text();
    f.RemoveBlankPage = chkRemoveBlankPage->isChecked();
    f.SplitPageUsed = chkSplitPage->isChecked();
    f.SplitNum = txtSplitNum->text();
    f.SplitDirection = Chosen(optSplit);
    f.MergePageUsed = chkMergePage->isChecked();
    f.MergePage = Chosen(optMergePage);
    f.SplitDocUsed = chkSplitDoc->isChecked();
    f.DocSplitType = Chosen(optSplitType);
    f.PageNums = txtPageNums->text();
    f.BarcodeRename = chkBarcodeName->isChecked();
    f.RemoveBarcodePage = chkDelBarcodePage->isChecked();
    return f;
}

// The reverse of Fields(), also used to reset the form with default fields. Texts go in as they
// are, without validation.
void FrmScanProfile::ShowFields(const scanning::ScanProfileFields& f) {
    // findText() gives -1 for a text that is not in the list, which shows a blank box just as an
    // empty text does.
    cboRotate->setCurrentIndex(f.AutoRotate.isEmpty() ? -1 : cboRotate->findText(f.AutoRotate));
    chkDeskew->setChecked(f.AutoDeskew);
    chkClearBlack->setChecked(f.AutoClearBlack);
    chkDespeckle->setChecked(f.AutoDespeckle);
    chkCrop->setChecked(f.CropUsed);
    txtCrop[0]->setText(f.CropLeft);
    txtCrop[1]->setText(f.CropRight);
    txtCrop[2]->setText(f.CropUp);
    txtCrop[3]->setText(f.CropBottom);
    chkRemoveBlankPage->setChecked(f.RemoveBlankPage);
    chkSplitPage->setChecked(f.SplitPageUsed);
    txtSplitNum->setText(f.SplitNum);
    Choose(optSplit, f.SplitDirection);
    chkMergePage->setChecked(f.MergePageUsed);
    Choose(optMergePage, f.MergePage);
    chkSplitDoc->setChecked(f.SplitDocUsed);
    Choose(optSplitType, f.DocSplitType);
    txtPageNums->setText(f.PageNums);
    chkBarcodeName->setChecked(f.BarcodeRename);
    chkDelBarcodePage->setChecked(f.RemoveBarcodePage);
}

// Reports a failure itself before it gives nullopt, so callers just return false and must not show
// a second message.
std::optional<scanning::ScannerConfig> FrmScanProfile::LoadScannerConfig() {
    core::Expected<scanning::ScannerConfig> config = scanning::ScannerConfig::Load(path_);
    if (config)
        return std::move(*config);
    // Only a missing file has its own message; any other kind of failure is told as a damaged
    // file. The technical detail goes to the log through ShowAndLog.
    ShowAndLog(core::Result::Fail(
        config.kind() == core::FailKind::NotFound ? QStringLiteral("找不到扫描仪配置文件！")
                                                  : QStringLiteral("扫描仪配置文件已损坏！"),
        QStringLiteral("LoadScanProfile-Err:") + config.detail(), Store::kCaption));
    return std::nullopt;
}

bool FrmScanProfile::InitAddForm() {
    const std::optional<scanning::ScannerConfig> config = LoadScannerConfig();
    if (!config)
        return false;
    // An empty name is logged but does not stop the form: it opens with an empty name box for the
    // operator to fill.
    name_ = config->NewProfileName();
    if (name_.isEmpty())
        core::WriteLog(QStringLiteral("frmScanProfile-GetNewName-Err:no free name"),
                       Store::kCaption);
    txtScanProfileName->setText(name_);
    ShowFields(scanning::ScanProfileFields{});
    // Blanks the rotation whatever text the default fields carry.
    cboRotate->setCurrentIndex(-1);
    // Must come before exec(), since OnSave runs inside its event loop and reads this flag.
    addMode_ = true;
    exec();
    return true;
}

bool FrmScanProfile::InitModifyForm(const QString& sName) {
    name_ = sName;
    txtScanProfileName->setText(name_);
    const std::optional<scanning::ScannerConfig> config = LoadScannerConfig();
    if (!config)
        return false;
    // Starts from what the controls hold, so a field that the load does not reach keeps the form's
    // own value instead of an uninitialised one.
    scanning::ScanProfileFields fields = Fields();
    const core::Result loaded = Store::LoadScanProfile(*config, name_, &fields);
    // What was read before a bad value is shown all the same.
    ShowFields(fields);
    // A profile that reads badly does not close the way to editing it: the failure is shown, then
    // the form opens and the method still returns true.
    if (!loaded)
        ShowAndLog(loaded);
    // The name cannot be changed in edit mode. OnSave uses name_ then, and showEvent takes the
    // disabled box as its sign to leave the focus alone.
    txtScanProfileName->setEnabled(false);
    addMode_ = false;
    exec();
    return true;
}

// Puts the cursor on the suggested name, selected whole, so that typing replaces it. This happens
// only in add mode, where the box is enabled.
void FrmScanProfile::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (txtScanProfileName->isEnabled()) {
        txtScanProfileName->setFocus();
        txtScanProfileName->selectAll();
    }
}

void FrmScanProfile::OnSave() {
    // In edit mode the name is the profile's own and needs no test.
    const QString name = addMode_ ? txtScanProfileName->text().trimmed() : name_;
    const core::Result stored = Store::StoreScanProfile(path_, name, Fields(), addMode_);
    if (!stored) {
        ShowAndLog(stored);
        // In add mode the operator is led back to the name. The first tab has to be shown first,
        // because the box may be on a hidden page; in edit mode the current tab stays.
        if (addMode_) {
            tbsOptions->setCurrentIndex(0);
            txtScanProfileName->setFocus();
            txtScanProfileName->selectAll();
        }
        return;
    }
    // Set only after the store succeeded, so IsSaved() stays false when the form is cancelled
    // after a refused attempt.
    saved_ = true;
    accept();
}

// Needs no form and therefore finds the path itself. False has two meanings: a failure, which has
// been shown, or a removal that found nothing, which is silent.
bool FrmScanProfile::DeleteScanProfile(const QString& sName) {
    const core::Expected<bool> removed =
        Store::DeleteScanProfile(scanning::ScannerConfig::Path(), sName);
    if (!removed) {
        ShowAndLog(core::Result(removed.failure()));
        return false;
    }
    return *removed;
}

} // namespace ll::gui
