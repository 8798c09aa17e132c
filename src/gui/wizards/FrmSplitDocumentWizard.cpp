/*
 * Leads the user through splitting one document into several by blank pages, page count, barcodes
 * or a manual page list. Page 1 takes the type and its options; only the manual type visits page
 * 2, the others go straight to the run on page 3. Next runs the checks of the current page, then
 * Run packs the choices into a docstore::SplitRequest and hands it to SplitDocumentFile through
 * StartRun. The closing function stores the success flag and the new names and shows the outcome.
 * Page 1 starts from the INI settings, which are written back after a successful split that was
 * not manual.
 */
#include "gui/wizards/FrmSplitDocumentWizard.h"

#include "core/AppGlobals.h"
#include "core/Ini.h"
#include "core/NameRules.h"
#include "docstore/Page.h"
#include "docstore/Utility.h"
#include "gui/GuiHooks.h"
#include "gui/viewer/ViewerPrompts.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <memory>

namespace ll::gui {
namespace {

// This table and the next two are indexed by the radio button's id, 0 to 3. Next casts the same id
// to docstore::SplitType, so the order of the entries must stay in step with that enum.
const char* const kTypeCaptions[] = {"空白页分割", "页数分割", "条形码分割", "手动分割"};
const char* const kTypeNames[] = {"空白页分割描述：", "页数分割描述：", "条形码分割描述：",
                                  "手动分割描述："};
// Neighbouring literals join into one entry and only the commas separate entries. Losing one would
// leave three entries, and choosing type 3 would read past the end.
const char* const kTypeHelp[] = {
    "按顺序遍历影像文档的所有页，当遇到空白页时，就把空白页之前的所有页作为一个文档；然后从空白"
    "页之后的第一页重新遍历分割文档。例如影像文档A（所有页是：非空白页、空白页、非空白页、非空白"
    "页），分割结果后是(文档A1:非空白页；文档A2:非空白页、非空白页）。",
    "按用户设置的页数分割影像文档。例如影像文档A（所有页是：A、B、C、D），分割页数设置为2,那么分"
    "割结果后是(文档A1: A、B；文档A2: C、D）。",
    "按顺序遍历影像文档的所有页，当遇到有条形码的页时，就把条形码页之前的所有页作为一个文档；然后"
    "把条形码页作为第一页重新遍历分割文档。例如影像文档A（所有页是：非条形码页、条形码页、非条形码"
    "页、非条形码页），分割结果后是(文档A1:非条形码页；文档A2:条形码页、非条形码页、非条形码页）。"
    "注意：如果选择 “是否删除条码页”，系统在分割时会把条形码页删除！",
    "用户可以手动指定把影像文档分割成多少个新文档，并可以指定每个新文档包含的页。",
};

const QString kCaption = QStringLiteral("分割文档");

// The count box takes digits and backspace; any other typed character
// beeps and is dropped.
class DigitsOnly : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true swallows the key press before the box sees it. Typing "a", "-" or a space
    // beeps; "7" passes. Backspace passes because its text is a control character, not a printable
    // one, and arrow keys pass because they carry no text. Only key presses are looked at, so text
    // set or pasted in another way does not come through here.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const QString text = static_cast<QKeyEvent*>(event)->text();
            if (text.size() == 1 && text[0].isPrint() && !(text[0] >= u'0' && text[0] <= u'9')) {
                QApplication::beep();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// Reads one value of the wizard's section of the INI file; `defaultValue` stands in for a missing
// key.
QString ReadSetting(const QString& key, const QString& defaultValue) {
    return core::ReadIni(core::IniFilePath(), FrmSplitDocumentWizard::kSection, key, defaultValue);
}

// Gives true in two cases besides a stored true: the key is missing, so "true" is what gets
// parsed, or the stored text is no boolean and value_or steps in.
bool ReadBool(const QString& key) {
    return docstore::ParseBoolText(ReadSetting(key, QStringLiteral("true"))).value_or(true);
}

} // namespace

// Reading and writing share this section name. Changing it would leave stored choices unread and
// bring the defaults back.
const QString FrmSplitDocumentWizard::kSection = QStringLiteral("SplitDocumentWizard");

// --- page 1 ----------------------------------------------------------------------------

UcSplitDocumentWizard1::UcSplitDocumentWizard1(QWidget* parent)
    : WizardPage(QStringLiteral("分割选项"), QStringLiteral("请选择分割的类型。"), parent) {
    auto* question = new QLabel(QStringLiteral("要使用什么方式分割文档?"), this);
    Content()->addWidget(question);
    auto* grid = new QGridLayout;
    group_ = new QButtonGroup(this);
    for (int i = 0; i < 4; ++i) {
        optSplitType[i] = new QRadioButton(QString::fromUtf8(kTypeCaptions[i]), this);
        optSplitType[i]->setObjectName(QStringLiteral("optSplitType%1").arg(i));
        // The id given here is what checkedId() and idToggled report later, so it must equal the
        // index into the text tables.
        group_->addButton(optSplitType[i], i);
        // Fills a grid of two by two row by row: button 2 lands in row 1, column 0, button 3 in
        // row 1, column 1.
        grid->addWidget(optSplitType[i], i / 2, i % 2);
    }
    Content()->addLayout(grid);

    auto* options = new QHBoxLayout;
    options->addWidget(new QLabel(QStringLiteral("页数:"), this));
    txtNum = new QLineEdit(QStringLiteral("0"), this);
    txtNum->setObjectName(QStringLiteral("txtNum"));
    txtNum->setMaximumWidth(60);
    // The filter has the box as its parent and is deleted with it.
    txtNum->installEventFilter(new DigitsOnly(txtNum));
    options->addWidget(txtNum);
    options->addSpacing(12);
    chkBarcodeName = new QCheckBox(QStringLiteral("是否以条形码值作为文档名"), this);
    chkBarcodeName->setObjectName(QStringLiteral("chkBarcodeName"));
    chkDelBarcodePage = new QCheckBox(QStringLiteral("是否删除条码页"), this);
    chkDelBarcodePage->setObjectName(QStringLiteral("chkDelBarcodePage"));
    options->addWidget(chkBarcodeName);
    options->addWidget(chkDelBarcodePage);
    options->addStretch(1);
    Content()->addLayout(options);

    lblSplitName = new QLabel(this);
    lblSplitName->setObjectName(QStringLiteral("lblSplitName"));
    Content()->addWidget(lblSplitName);
    lblHelp = new QLabel(this);
    lblHelp->setObjectName(QStringLiteral("lblHelp"));
    lblHelp->setWordWrap(true);
    lblHelp->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Content()->addWidget(lblHelp, 1);

    // A change of type toggles two buttons, the old one off and the new one on; only the one
    // switched on may set the texts. The signal also comes when code checks a button, so
    // SettingVariable needs no extra call to update them.
    connect(group_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            OnTypeChosen(id);
    });
    // Has to come after the connect: this first toggle is what fills the description and help
    // labels.
    optSplitType[0]->setChecked(true);
}

// `type` indexes the tables unchecked and must be 0 to 3. It comes from the button group, which
// holds just those ids.
void UcSplitDocumentWizard1::OnTypeChosen(int type) {
    lblHelp->setText(QString::fromUtf8(kTypeHelp[type]));
    lblSplitName->setText(QString::fromUtf8(kTypeNames[type]));
}

// Returns -1 when no button is checked, which CheckRight tests for before the value is cast to a
// split type.
std::int16_t UcSplitDocumentWizard1::SplitType() const {
    return std::int16_t(group_->checkedId());
}

// Keeps the last text that parsed as a 16-bit number and returns it when the current text does
// not. After "12" was read, "40000" exceeds 32767, fails to parse and still yields 12. Reading
// therefore updates lastGoodNum_ although the method is const.
std::int16_t UcSplitDocumentWizard1::PageSplitNum() const {
    bool ok = false;
    const short value = txtNum->text().trimmed().toShort(&ok);
    if (ok)
        lastGoodNum_ = value;
    return lastGoodNum_;
}

bool UcSplitDocumentWizard1::IsBarcodeReName() const {
    return chkBarcodeName->isChecked();
}

bool UcSplitDocumentWizard1::IsRemoveBarcodePage() const {
    return chkDelBarcodePage->isChecked();
}

// Applies only the options that belong to the type. With type 1 the count is filled in and the
// barcode boxes keep their state; with type 2 it is the other way round. Type 3 has no case, so a
// manual choice is not restored.
void UcSplitDocumentWizard1::SettingVariable(std::int16_t iSplitType, const QString& iPageSplitNum,
                                             bool bBarcodeReName, bool bRemoveBarcodePage) {
    switch (iSplitType) {
    case 0:
        optSplitType[0]->setChecked(true);
        break;
    case 1:
        optSplitType[1]->setChecked(true);
        txtNum->setText(iPageSplitNum);
        break;
    case 2:
        optSplitType[2]->setChecked(true);
        chkBarcodeName->setChecked(bBarcodeReName);
        chkDelBarcodePage->setChecked(bRemoveBarcodePage);
        break;
    default:
        break; // a value that is no type leaves the page as created
    }
}

// `objDoc` may be null. That rules out only the manual type, whose page lists are checked against
// the document's page count on page 2; the other types do not look at it here.
bool UcSplitDocumentWizard1::CheckRight(const docstore::Document* objDoc) {
    ClearError();
    const int type = SplitType();
    if (type < 0) {
        ShowCheckFailure(lblError, QStringLiteral("请选择分割类型!"));
        return false;
    }
    if (type == int(docstore::SplitType::PageCount) && PageSplitNum() < 1) {
        ShowCheckFailure(lblError, QStringLiteral("选用页数分割时，页数不能为空或少于1!"));
        return false;
    }
    if (type == int(docstore::SplitType::Manual) && !objDoc) {
        ShowCheckFailure(lblError, QStringLiteral("不能选择手工分割，因为要分割的文档存在问题!"));
        return false;
    }
    return true;
}

// --- page 2 ----------------------------------------------------------------------------

UcSplitDocumentWizard2::UcSplitDocumentWizard2(QWidget* parent)
    : WizardPage(QStringLiteral("手工分割选项"), QStringLiteral("请从下面操作中手工划分文档。"),
                 parent) {
    auto* heading = new QLabel(QStringLiteral("添加新文档配置项"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    Content()->addWidget(heading);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("文档名"), this), 0, 0);
    txtNewDocName = new QLineEdit(this);
    txtNewDocName->setObjectName(QStringLiteral("txtNewDocName"));
    grid->addWidget(txtNewDocName, 0, 1);
    cmdAutoName = new QPushButton(QStringLiteral("系统命名"), this);
    cmdAutoName->setObjectName(QStringLiteral("cmdAutoName"));
    grid->addWidget(cmdAutoName, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("文档包含的页（用 , 隔开。如1,3,4）"), this), 1, 0, 1,
                    3);
    txtPage = new QLineEdit(this);
    txtPage->setObjectName(QStringLiteral("txtPage"));
    grid->addWidget(txtPage, 2, 0, 1, 2);
    cmdAdd = new QPushButton(QStringLiteral("新 增"), this);
    cmdAdd->setObjectName(QStringLiteral("cmdAdd"));
    grid->addWidget(cmdAdd, 2, 2);
    Content()->addLayout(grid);

    auto* listRow = new QHBoxLayout;
    lstNewDocuments = new QListWidget(this);
    lstNewDocuments->setObjectName(QStringLiteral("lstNewDocuments"));
    listRow->addWidget(lstNewDocuments, 1);
    cmdDelete = new QPushButton(QStringLiteral("删 除"), this);
    cmdDelete->setObjectName(QStringLiteral("cmdDelete"));
    listRow->addWidget(cmdDelete, 0, Qt::AlignTop);
    Content()->addLayout(listRow, 1);

    lblHelp = new QLabel(this);
    lblHelp->setObjectName(QStringLiteral("lblHelp"));
    lblHelp->setWordWrap(true);
    Content()->addWidget(lblHelp);

    // The suggested name goes into the box, not into the list; it becomes an item only through
    // AddItem, once pages are given too.
    connect(cmdAutoName, &QPushButton::clicked, this, [this] {
        txtNewDocName->setText(docstore::SharedUtility().CreateUnusedDocumentID(batch));
        txtNewDocName->setFocus();
    });
    // Enter in a box that holds text adds the item: going on would drop what
    // was typed. With both boxes empty it goes on.
    for (QLineEdit* box : {txtNewDocName, txtPage})
        OnEnterKey(box, [this] {
            if (txtNewDocName->text().trimmed().isEmpty() && txtPage->text().trimmed().isEmpty())
                return false;
            AddItem();
            return true;
        });
    // The button and the Enter key share AddItem, so both apply the same checks.
    connect(cmdAdd, &QPushButton::clicked, this, &UcSplitDocumentWizard2::AddItem);
    connect(cmdDelete, &QPushButton::clicked, this, &UcSplitDocumentWizard2::DeleteItem);
}

// Gives page 2 an empty start: boxes, list and message are cleared. The path passed in is not
// used.
void UcSplitDocumentWizard2::InitWizard(const QString&) {
    txtNewDocName->clear();
    txtPage->clear();
    lstNewDocuments->clear();
    lblHelp->clear();
}

// Tests only that both boxes hold something; whether the pages exist and the names can be used is
// left to CheckRight, which sees all items together. A refused item keeps the typed text and puts
// the focus on the box to be filled.
void UcSplitDocumentWizard2::AddItem() {
    const QString name = core::TrimName(txtNewDocName->text());
    if (name.isEmpty()) {
        ShowMessage(QStringLiteral("文档名不能为空!"), kCaption, MessageIcon::Critical);
        txtNewDocName->setFocus();
        return;
    }
    const QString pages = txtPage->text().trimmed();
    if (pages.isEmpty()) {
        ShowMessage(QStringLiteral("文档所包含的页码不能为空!"), kCaption, MessageIcon::Critical);
        txtPage->setFocus();
        return;
    }
    // The row text is also the data: "A1" with pages "1,3,4" becomes "A1(1,3,4)". MakeNewDocuments
    // passes this text on unchanged, so the form has to stay one that
    // docstore::CheckManualSplitItems can read.
    lstNewDocuments->addItem(name + u'(' + pages + u')');
    txtNewDocName->clear();
    txtPage->clear();
    txtNewDocName->setFocus();
}

// Without a current row nothing happens. takeItem hands the row over to the caller, so it has to
// be deleted here.
void UcSplitDocumentWizard2::DeleteItem() {
    if (QListWidgetItem* item = lstNewDocuments->currentItem())
        delete lstNewDocuments->takeItem(lstNewDocuments->row(item));
}

void UcSplitDocumentWizard2::MakeNewDocuments() {
    if (lstNewDocuments->count() == 0)
        return;
    // Copies the row texts in list order. CheckRight and the dialog work on this copy and not on
    // the list widget, so it has to be taken before they run, as Next does.
    QStringList items;
    for (int i = 0; i < lstNewDocuments->count(); ++i)
        items << lstNewDocuments->item(i)->text();
    newDocuments_ = items;
}

// `sourcePages` is the page count of the document being split, 0 when there is none. Failures
// appear in this page's lblHelp, which is cleared first so that an old message does not outlive
// its cause.
bool UcSplitDocumentWizard2::CheckRight(int sourcePages) {
    lblHelp->clear();
    if (!newDocuments_) {
        ShowCheckFailure(lblHelp, QStringLiteral("请创建要分割的文档项!"));
        return false;
    }
    const QString problem = docstore::CheckManualSplitItems(batch, *newDocuments_, sourcePages);
    if (!problem.isEmpty()) {
        ShowCheckFailure(lblHelp, problem);
        return false;
    }
    return true;
}

// --- dialog ----------------------------------------------------------------------------

FrmSplitDocumentWizard::FrmSplitDocumentWizard(QWidget* parent)
    : WizardFrame(QStringLiteral("分割文档向导"), false, parent) {
    setObjectName(QStringLiteral("frmSplitDocumentWizard"));
    ucSplitDocumentWizard1 = new UcSplitDocumentWizard1(this);
    ucSplitDocumentWizard2 = new UcSplitDocumentWizard2(this);
    ucSplitDocumentWizard3 =
        new WizardRunPage(QStringLiteral("向导正在将图像文档按用户设置分割。"), this);
    AddPage(ucSplitDocumentWizard1);
    AddPage(ucSplitDocumentWizard2);
    AddPage(ucSplitDocumentWizard3);
    // Needs page 1 to exist, since the stored choices are put straight into its controls.
    ReadSettings();
    GoTo(1, 1);
}

// Keeps a copy, so the caller's object need not outlive the call. Null clears it, and page 1 then
// refuses the manual type.
void FrmSplitDocumentWizard::SetDocument(const docstore::Document* objDoc) {
    if (objDoc)
        objDoc_ = *objDoc;
    else
        objDoc_.reset();
}

void FrmSplitDocumentWizard::ReadSettings() {
    bool ok = false;
    // A missing key and a damaged one differ: a missing key reads as "2", which chooses the
    // barcode type, while text such as "abc" fails to parse, is passed on as -1 and leaves the
    // page as it was built, on type 0.
    const short type = ReadSetting(QStringLiteral("SplitType"), QStringLiteral("2")).toShort(&ok);
    const QString count = ReadSetting(QStringLiteral("PageSplitNum"), QString());
    const bool rename = ReadBool(QStringLiteral("IsBarcodeReName"));
    const bool remove = ReadBool(QStringLiteral("IsRemoveBarcodePage"));
    ucSplitDocumentWizard1->SettingVariable(ok ? type : -1, count, rename, remove);
}

// Stores all four values whatever the type, so options of the types not in use are written as
// well. The count is the number PageSplitNum() returns, not the raw text of the box.
void FrmSplitDocumentWizard::WriteSettings() {
    const QString file = core::IniFilePath();
    const auto boolText = [](bool b) {
        return b ? QStringLiteral("True") : QStringLiteral("False");
    };
    const UcSplitDocumentWizard1* page = ucSplitDocumentWizard1;
    core::WriteIniValues(
        file, kSection,
        {{QStringLiteral("SplitType"), QString::number(page->SplitType())},
         {QStringLiteral("PageSplitNum"), QString::number(page->PageSplitNum())},
         {QStringLiteral("IsBarcodeReName"), boolText(page->IsBarcodeReName())},
         {QStringLiteral("IsRemoveBarcodePage"), boolText(page->IsRemoveBarcodePage())}});
}

void FrmSplitDocumentWizard::InitPage(int state) {
    if (state == 2)
        ucSplitDocumentWizard2->InitWizard(imageFullPath_);
}

// Ignored while a run is going on, so a second split cannot start. On the last page it accepts the
// dialog after success and failure alike.
void FrmSplitDocumentWizard::Next() {
    if (Running())
        return;
    switch (State()) {
    case 1: {
        if (!ucSplitDocumentWizard1->CheckRight(objDoc_ ? &*objDoc_ : nullptr))
            return;
        const auto type = docstore::SplitType(ucSplitDocumentWizard1->SplitType());
        // The manual type is the only one that needs page 2; the others have all their options
        // already and run at once.
        if (type == docstore::SplitType::Manual) {
            GoTo(2, 1);
            return;
        }
        GoTo(3, 1);
        Run(type);
        return;
    }
    case 2:
        // The order matters: the items are collected first, then checked, and only a valid list is
        // searched for pages that no item names.
        ucSplitDocumentWizard2->MakeNewDocuments();
        if (!ucSplitDocumentWizard2->CheckRight(objDoc_ ? objDoc_->PageCount() : 0))
            return;
        if (!ConfirmUnlistedPages())
            return;
        GoTo(3, 2);
        Run(docstore::SplitType::Manual);
        return;
    default:
        accept();
    }
}

// Example: for a source of 5 pages whose items name 1, 2 and 4, pages 3 and 5 are unlisted, so the
// user is asked. No returns false and Next stays on page 2. With every page listed the question is
// skipped.
bool FrmSplitDocumentWizard::ConfirmUnlistedPages() {
    const std::vector<int> unlisted = docstore::UnlistedManualSplitPages(
        ucSplitDocumentWizard2->NewDocuments().value_or(QStringList()),
        objDoc_ ? objDoc_->PageCount() : 0);
    // Set before the answer is known; this does no harm, because after No the run does not start,
    // and the next attempt works the flag out anew.
    dropUnlisted_ = !unlisted.empty();
    return unlisted.empty() ||
           AskYesNo(docstore::kManualUnlistedQuestionText.arg(docstore::PageListText(unlisted)),
                    QStringLiteral("分割文档"), this);
}

void FrmSplitDocumentWizard::Run(docstore::SplitType type) {
    // The count and barcode options are filled in for every type; only the manual items depend on
    // it.
    docstore::SplitRequest request;
    request.Type = type;
    request.RemoveBlankPage = true;
    request.PagesEach = ucSplitDocumentWizard1->PageSplitNum();
    request.NameForBarcodeValue = ucSplitDocumentWizard1->IsBarcodeReName();
    request.RemoveBarcodePage = ucSplitDocumentWizard1->IsRemoveBarcodePage();
    if (type == docstore::SplitType::Manual)
        request.ManualItems = ucSplitDocumentWizard2->NewDocuments().value_or(QStringList());
    request.DropUnlistedPages = dropUnlisted_;
    // The source leaves in the same publish as the new documents arrive: a
    // program killed in between leaves one or the other, never both.
    request.RemoveSource = true;

    WizardRunPage* page = ucSplitDocumentWizard3;
    page->ShowStatus(docstore::kSplitAnalysingText);
    // Carries the result from the work function to the closing one and, being shared, outlives
    // this method.
    auto outcome = std::make_shared<docstore::SplitOutcome>();
    // The work function captures copies of the batch, the path and the request and not `this`, so
    // it does not depend on the dialog's members while it runs.
    StartRun(
        [batch = ucSplitDocumentWizard2->batch, path = imageFullPath_, request,
         outcome](const core::Progress& progress) {
            *outcome = docstore::SplitDocumentFile(batch, path, request, progress);
        },
        [this, page, outcome, type] {
            // Both members are set on failure too, so they describe the latest run and not an
            // earlier one.
            splitSucess_ = outcome->Result.ok();
            newDocumentIds_ = outcome->NewDocumentIDs;
            // Pages the analysis could not read are named either way.
            const QString unread =
                outcome->UnreadPages.empty()
                    ? QString()
                    : QStringLiteral("\n") + docstore::UnreadPagesText(outcome->UnreadPages);
            if (splitSucess_) {
                page->pBar->setValue(page->pBar->maximum());
                page->ShowStatus(QStringLiteral("分割文档成功!") + unread);
                // A manual split is a one-off; the other choices are kept.
                if (type != docstore::SplitType::Manual)
                    WriteSettings();
            } else {
                // The failure's own message comes first, or the general text when it is empty.
                // `unread` brings its own line break, so nothing is added when all pages were
                // read.
                page->ShowStatus((outcome->Result.message().isEmpty() ? docstore::kSplitFailedText
                                                                      : outcome->Result.message()) +
                                 unread);
            }
            // Reached after either outcome, once the status and the settings are done.
            EndRun();
        });
}

} // namespace ll::gui
