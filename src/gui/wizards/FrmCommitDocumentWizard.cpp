/*
 * Leads the operator through four pages of export settings and a fifth that shows the run. The
 * dialog fills the pages from the stored options, and Options() reads the controls back into one
 * CommitOptions whenever a check or the run needs it. Next() goes page by page and Finish() jumps
 * straight to the run, but both need page 3's CheckRight first, because it works out the new
 * document names that MayOverwrite and Run use. Run copies settings and names for the worker, and
 * its closing callback decides whether the dialog closes or stays open with the error.
 */
#include "gui/wizards/FrmCommitDocumentWizard.h"

#include "core/AppGlobals.h"
#include "core/FileUtil.h"
#include "docstore/DocumentExport.h"
#include "docstore/NamingRules.h"
#include "docstore/Sidecar.h"
#include "gui/GuiHooks.h"
#include "gui/dialogs/BrowseForFolder.h"
#include "gui/dialogs/NameFieldFilter.h"
#include "gui/viewer/ViewerPrompts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <memory>

namespace ll::gui {
namespace {

const QString kOverwriteCaption = QStringLiteral("导出文档包");

// A question label and its options, one under the other; the options are
// returned through `options`.
template <std::size_t N>
void AddOptionGroup(WizardPage* page, const QString& question, const char* const (&texts)[N],
                    QRadioButton* (&options)[N], const QString& namePrefix) {
    // Both arrays share N, so a text without a button, or the reverse, does not compile.
    page->Content()->addWidget(new QLabel(question, page));
    // Radio buttons with the same parent exclude one another by default. The group limits that to
    // one question; without it, choosing a compression on page 2 would clear the choice of save
    // type.
    auto* group = new QButtonGroup(page);
    for (std::size_t i = 0; i < N; ++i) {
        options[i] = new QRadioButton(QString::fromUtf8(texts[i]), page);
        options[i]->setObjectName(namePrefix + QString::number(i));
        options[i]->setContentsMargins(16, 0, 0, 0);
        group->addButton(options[i], int(i));
        page->Content()->addWidget(options[i]);
    }
    // One option is checked from the start, and an exclusive group cannot be emptied by a click,
    // so Chosen finds an answer even if the operator touches nothing.
    options[0]->setChecked(true);
}

// The index of the checked option is the value that goes into CommitOptions, so the order of the
// texts carries meaning: moving a text changes what a stored number selects.
template <std::size_t N> std::int16_t Chosen(QRadioButton* const (&options)[N]) {
    for (std::size_t i = 0; i < N; ++i)
        if (options[i]->isChecked())
            return std::int16_t(i);
    return 0;
}

// An index outside the group, such as a stored 7 for three options, is ignored and the present
// choice stays.
template <std::size_t N> void Choose(QRadioButton* const (&options)[N], int index) {
    if (index >= 0 && index < int(N))
        options[index]->setChecked(true);
}

} // namespace

// --- page 1 ----------------------------------------------------------------------------

UcCommitDocumentWizard1::UcCommitDocumentWizard1(QWidget* parent)
    : WizardPage(QStringLiteral("导出文档包选项"), QStringLiteral("请选择导出文档的保存格式。"),
                 parent) {
    // The order must match docstore's export type constants: optFileType is indexed with
    // kExportPdf below, and SaveFileType() is compared with kExportJpg and kExportPdf elsewhere.
    static const char* const texts[] = {"TIF (标记图像文件格式)", "JPG，JPEG", "PDF"};
    AddOptionGroup(this, QStringLiteral("要使用什么格式导出文档?"), texts, optFileType,
                   QStringLiteral("optFileType"));
    chkOcrPdf = new QCheckBox(QStringLiteral("生成可搜索的PDF（文字识别）"), this);
    chkOcrPdf->setObjectName(QStringLiteral("chkOcrPdf"));
    chkOcrPdf->setContentsMargins(32, 0, 0, 0);
    // Starts disabled because TIF is the option checked first; from then on the PDF button's
    // toggled signal switches the box.
    chkOcrPdf->setEnabled(false);
    Content()->addWidget(chkOcrPdf);
    Content()->addStretch(1);
    connect(optFileType[docstore::kExportPdf], &QRadioButton::toggled, chkOcrPdf,
            &QCheckBox::setEnabled);
}

// Choosing PDF enables the recognition box through the signal, so just the tick is set here. The
// tick is loaded for other formats too, where the box is disabled.
void UcCommitDocumentWizard1::SettingVariable(std::int16_t iSaveFileType, bool bOcrPdf) {
    Choose(optFileType, iSaveFileType);
    chkOcrPdf->setChecked(bOcrPdf);
}

std::int16_t UcCommitDocumentWizard1::SaveFileType() const {
    return Chosen(optFileType);
}

// Reports the tick even while the box is disabled, so a caller that depends on recognition has to
// test for PDF as well, as Run does.
bool UcCommitDocumentWizard1::OcrPdf() const {
    return chkOcrPdf->isChecked();
}

// --- page 2 ----------------------------------------------------------------------------

UcCommitDocumentWizard2::UcCommitDocumentWizard2(QWidget* parent)
    : WizardPage(QStringLiteral("导出文档包选项"),
                 QStringLiteral("请从下列选项中选择导出文档的参数。"), parent) {
    static const char* const saveTexts[] = {"每页保存为一个文件", "保存为一个多页文件"};
    AddOptionGroup(this, QStringLiteral("请问导出的文档以什么形式保存？"), saveTexts, optSaveType,
                   QStringLiteral("optSaveType"));
    static const char* const compressionTexts[] = {"压缩(系统默认)", "不压缩"};
    AddOptionGroup(this, QStringLiteral("请问导出的文档以什么压缩格式保存？"), compressionTexts,
                   optCompressionType, QStringLiteral("optCompressionType"));
    // The ratio buttons are children of the group box, so disabling the box disables all three.
    // They are built by hand because they stand side by side, not one under the other.
    fraRatios = new QGroupBox(QStringLiteral("彩色图片压缩比率"), this);
    fraRatios->setObjectName(QStringLiteral("fraRatios"));
    auto* row = new QHBoxLayout(fraRatios);
    auto* ratios = new QButtonGroup(this);
    static const char* const ratioTexts[] = {"一般", "中", "高"};
    for (int i = 0; i < 3; ++i) {
        optCompressionRatios[i] = new QRadioButton(QString::fromUtf8(ratioTexts[i]), fraRatios);
        optCompressionRatios[i]->setObjectName(QStringLiteral("optCompressionRatios%1").arg(i));
        ratios->addButton(optCompressionRatios[i], i);
        row->addWidget(optCompressionRatios[i]);
    }
    optCompressionRatios[0]->setChecked(true);
    Content()->addWidget(fraRatios);
    Content()->addStretch(1);
    // The ratio counts for the compressed choice alone. The box needs no first setting: option 0
    // is already checked and a new group box is enabled.
    connect(optCompressionType[0], &QRadioButton::toggled, fraRatios, &QGroupBox::setEnabled);
}

// JPEG takes away the multi-page choice. Option 0 is checked before option 1 is disabled, so the
// choice never rests on a disabled button. Going back to another format enables option 1 again but
// does not restore an earlier choice of it.
void UcCommitDocumentWizard2::InitWizard(std::int16_t iSaveFileType) {
    if (iSaveFileType == docstore::kExportJpg) {
        optSaveType[0]->setChecked(true);
        optSaveType[1]->setEnabled(false);
    } else {
        optSaveType[1]->setEnabled(true);
    }
}

void UcCommitDocumentWizard2::SettingVariable(std::int16_t iSaveType, std::int16_t iCompressionType,
                                              std::int16_t iCompressionRatios) {
    Choose(optSaveType, iSaveType);
    // The ratio is taken over together with a known compression type; with any other stored type
    // both keep their present choice.
    if (iCompressionType == 0 || iCompressionType == 1) {
        Choose(optCompressionType, iCompressionType);
        Choose(optCompressionRatios, iCompressionRatios);
    }
}

std::int16_t UcCommitDocumentWizard2::SaveType() const {
    return Chosen(optSaveType);
}

std::int16_t UcCommitDocumentWizard2::CompressionType() const {
    return Chosen(optCompressionType);
}

std::int16_t UcCommitDocumentWizard2::CompressionRatios() const {
    return Chosen(optCompressionRatios);
}

// --- page 3 ----------------------------------------------------------------------------

UcCommitDocumentWizard3::UcCommitDocumentWizard3(QWidget* parent)
    : WizardPage(QStringLiteral("导出选项"),
                 QStringLiteral("请从下列选项中选择导出文档的命名方式。"), parent) {
    static const char* const texts[] = {"按系统常规命名", "用户定义命名方式"};
    AddOptionGroup(this, QStringLiteral("导出文档的命名方式"), texts, optReNameType,
                   QStringLiteral("optReNameType"));
    // The list goes beside system naming, the format box beside the user's.
    auto* system = new QHBoxLayout;
    cboRenameType = new QComboBox(this);
    cboRenameType->setObjectName(QStringLiteral("cboRenameType"));
    // These texts are also the stored values: ReNameFormatString() returns the current text and
    // SettingVariable looks it up again, so changing a text breaks the match with settings saved
    // before.
    cboRenameType->addItems({docstore::kSystemNameOriginal, docstore::kSystemNameBatchPrefix});
    system->addSpacing(32);
    system->addWidget(cboRenameType);
    system->addStretch(1);
    // With the question at 0 and the options at 1 and 2, inserting at 2 puts the list right below
    // the first option. The format box is added at the end and so follows the second.
    Content()->insertLayout(2, system);
    auto* user = new QHBoxLayout;
    user->addSpacing(32);
    user->addWidget(new QLabel(QStringLiteral("命名格式:"), this));
    txtReNameFormat = new QLineEdit(this);
    txtReNameFormat->setObjectName(QStringLiteral("txtReNameFormat"));
    txtReNameFormat->setEnabled(false);
    user->addWidget(txtReNameFormat, 1);
    Content()->addLayout(user);

    Content()->addWidget(new QLabel(
        QStringLiteral(
            "命名格式说明 （如 合同200812310001 的命名格式是  [合同][YYYYMMDD][####] ）："),
        this));
    auto* help = new QPlainTextEdit(this);
    help->setObjectName(QStringLiteral("txtHelp"));
    help->setReadOnly(true);
    help->setPlainText(QStringLiteral(
        "1. 固定文字内容 (如AAA)\n"
        "2. 流水号格式符#### (表示0001,0002...)  注意：格式符#最多不能超过5个（#####）。\n"
        "3. 日期格式符\n"
        "YYYY - 代表当前日期的年份 (如 2009)\n"
        "MM     - 代表当前日期的月份 (如 01)\n"
        "DD     - 代表当前日期的日期 (如 20)\n"
        "hh      - 代表当前日期的小时 (如 10) \n"
        "mm     - 代表当前日期的分钟 (如 10) \n"
        "ss        - 代表当前日期的秒数 (如 10) "));
    Content()->addWidget(help, 1);

    NameFieldFilter::Install(txtReNameFormat, QStringLiteral("以下符号不能作为命名格式!"));
    // textEdited fires for typing and not for setText, so an error stays until the operator
    // changes the format himself.
    connect(txtReNameFormat, &QLineEdit::textEdited, this, [this] { ClearError(); });
    connect(optReNameType[1], &QRadioButton::toggled, txtReNameFormat, &QLineEdit::setEnabled);
}

// Must run before CheckRight, which names exactly these documents.
void UcCommitDocumentWizard3::InitWizard(const QStringList& aryDocs) {
    docs_ = aryDocs;
}

// One stored string serves both ways of naming, and the type says which control gets it. System
// text that is not in the list gives index -1, which leaves the list with nothing selected.
void UcCommitDocumentWizard3::SettingVariable(std::int16_t iReNameType,
                                              const QString& sReNameFormatString) {
    Choose(optReNameType, iReNameType);
    if (iReNameType == 1)
        txtReNameFormat->setText(sReNameFormatString);
    else
        cboRenameType->setCurrentIndex(cboRenameType->findText(sReNameFormatString));
}

std::int16_t UcCommitDocumentWizard3::ReNameType() const {
    return Chosen(optReNameType);
}

QString UcCommitDocumentWizard3::ReNameFormatString() const {
    return ReNameType() == 1 ? txtReNameFormat->text().trimmed() : cboRenameType->currentText();
}

// Checks the naming choice and, as a side effect, fills the list of new names that the overwrite
// question and the export read later. The names from the last check go in as input.
bool UcCommitDocumentWizard3::CheckRight() {
    ClearError();
    const auto type =
        ReNameType() == 1 ? docstore::ReNameType::UserDefined : docstore::ReNameType::System;
    const docstore::NamingCheck check = docstore::CheckNaming(
        type, ReNameFormatString(), docs_, batch.Name(), docstore::SystemClock, newDocumentNames_,
        {[this](const QString& doc) { return docstore::FirstBarcodeValue(batch, doc); }, {}});
    // Names are kept when there is one for each document, even if the check failed. A shorter list
    // would no longer line up with docs_ by position, so the earlier names stay.
    if (check.NewDocumentNames.size() == docs_.size())
        newDocumentNames_ = check.NewDocumentNames;
    if (!check.Passed) {
        ShowCheckFailure(lblError, check.Error);
        return false;
    }
    return true;
}

// --- page 4 ----------------------------------------------------------------------------

UcCommitDocumentWizard4::UcCommitDocumentWizard4(QWidget* parent)
    : WizardPage(QStringLiteral("导出选项"),
                 QStringLiteral("请从下列选项中选择导出文档包的目录保存方式。"), parent) {
    static const char* const texts[] = {"不创建(以JPG格式导出一个多页文档时，谨慎使用该选项！)",
                                        "为每个文档创建以文档名为命名的文件夹"};
    AddOptionGroup(this, QStringLiteral("是否需要创建子文件夹？"), texts, optSubFolderType,
                   QStringLiteral("optSubFolderType"));
    Content()->addWidget(new QLabel(QStringLiteral("文档包要导出到哪个文件夹？"), this));
    auto* row = new QHBoxLayout;
    row->addSpacing(16);
    row->addWidget(new QLabel(QStringLiteral("路径:"), this));
    txtSavePath = new QLineEdit(this);
    txtSavePath->setObjectName(QStringLiteral("txtSavePath"));
    // Typing is shut off, so the path changes through ChooseFolder or SettingVariable and not
    // behind the back of savePath_.
    txtSavePath->setReadOnly(true);
    row->addWidget(txtSavePath, 1);
    cmdSelectPath = new QPushButton(QStringLiteral("选择目录"), this);
    cmdSelectPath->setObjectName(QStringLiteral("cmdSelectPath"));
    row->addWidget(cmdSelectPath);
    Content()->addLayout(row);
    chkCreateBatchName = new QCheckBox(QStringLiteral("以文档包名作为父目录"), this);
    chkCreateBatchName->setObjectName(QStringLiteral("chkCreateBatchName"));
    chkCreateBatchName->setContentsMargins(16, 0, 0, 0);
    Content()->addWidget(chkCreateBatchName);
    Content()->addWidget(new QLabel(QStringLiteral("是否保留导出后的文件夹？"), this));
    chkDeleteBatch = new QCheckBox(QStringLiteral("删除文档包"), this);
    chkDeleteBatch->setObjectName(QStringLiteral("chkDeleteBatch"));
    Content()->addWidget(chkDeleteBatch);
    Content()->addStretch(1);

    connect(cmdSelectPath, &QPushButton::clicked, this,
            [this] { ChooseFolder(BrowseForFolder(this, QStringLiteral("文档包导出路径"))); });
}

// savePath_ and the text in the box are separate: an empty folder clears the first and leaves the
// second, so the box is no proof that a folder is chosen.
void UcCommitDocumentWizard4::ChooseFolder(const QString& folder) {
    if (folder.isEmpty()) {
        savePath_.clear(); // the box keeps its text
        return;
    }
    savePath_ = core::AddBackslash(folder);
    txtSavePath->setText(savePath_);
    ClearError();
}

void UcCommitDocumentWizard4::SettingVariable(std::int16_t iSubFolderType, const QString& sSavePath,
                                              bool bIsDeleteBatch, bool bIsCreateBatchName) {
    Choose(optSubFolderType, iSubFolderType);
    savePath_ = sSavePath;
    // An empty path shows a suggestion; it does not count as chosen.
    txtSavePath->setText(sSavePath.isEmpty() ? core::AppFolder + QStringLiteral("/Commit/")
                                             : sSavePath);
    chkDeleteBatch->setChecked(bIsDeleteBatch);
    chkCreateBatchName->setChecked(bIsCreateBatchName);
}

// The options come from the dialog because the folder check gets the choices of all the pages, not
// just this one. A problem is shown on the page's own error label.
bool UcCommitDocumentWizard4::CheckRight(const docstore::CommitOptions& options) {
    ClearError();
    const QString problem = docstore::CheckCommitFolder(batch, options);
    if (!problem.isEmpty()) {
        ShowCheckFailure(lblError, problem);
        return false;
    }
    return true;
}

std::int16_t UcCommitDocumentWizard4::SubFolderType() const {
    return Chosen(optSubFolderType);
}

bool UcCommitDocumentWizard4::IsCreateBatchName() const {
    return chkCreateBatchName->isChecked();
}

bool UcCommitDocumentWizard4::IsDeleteBatch() const {
    return chkDeleteBatch->isChecked();
}

// --- dialog ----------------------------------------------------------------------------

FrmCommitDocumentWizard::FrmCommitDocumentWizard(QWidget* parent)
    : WizardFrame(QStringLiteral("导出文档包"), true, parent) {
    setObjectName(QStringLiteral("frmCommitDocumentWizard"));
    ucCommitDocumentWizard1 = new UcCommitDocumentWizard1(this);
    ucCommitDocumentWizard2 = new UcCommitDocumentWizard2(this);
    ucCommitDocumentWizard3 = new UcCommitDocumentWizard3(this);
    ucCommitDocumentWizard4 = new UcCommitDocumentWizard4(this);
    ucCommitDocumentWizard5 =
        new WizardRunPage(QStringLiteral("向导正在将文档包按用户设置导出。"), this);
    // The order of these calls gives the page numbers 1 to 5 that InitPage, Next and Finish use,
    // so a page added in between means changing those numbers as well.
    AddPage(ucCommitDocumentWizard1);
    AddPage(ucCommitDocumentWizard2);
    AddPage(ucCommitDocumentWizard3);
    AddPage(ucCommitDocumentWizard4);
    AddPage(ucCommitDocumentWizard5);

    const docstore::CommitOptions stored = docstore::ReadCommitOptions();
    // Kept because the recognition languages and data path have no control on any page; Options()
    // hands them on unchanged.
    stored_ = stored;
    ucCommitDocumentWizard1->SettingVariable(stored.SaveFileType, stored.OcrPdf);
    ucCommitDocumentWizard2->SettingVariable(stored.SaveType, stored.CompressionType,
                                             stored.CompressionRatios);
    ucCommitDocumentWizard3->SettingVariable(stored.ReNameType, stored.ReNameFormat);
    ucCommitDocumentWizard4->SettingVariable(stored.SubFolderType, stored.SavePath,
                                             stored.IsDeleteBatch, stored.IsCreateBatchName);
    // The pages are filled before the first one is shown.
    GoTo(1, 1);
}

docstore::CommitOptions FrmCommitDocumentWizard::Options() const {
    docstore::CommitOptions o;
    o.SaveFileType = ucCommitDocumentWizard1->SaveFileType();
    // Finish() goes to page 5 without preparing page 2, so its multi-page choice can still be set
    // when JPEG is selected. The override below covers that case.
    o.SaveType = ucCommitDocumentWizard2->SaveType();
    // A JPEG file holds one page, whatever page 2 showed last.
    if (o.SaveFileType == docstore::kExportJpg)
        o.SaveType = 0;
    o.CompressionType = ucCommitDocumentWizard2->CompressionType();
    o.CompressionRatios = ucCommitDocumentWizard2->CompressionRatios();
    o.ReNameType = ucCommitDocumentWizard3->ReNameType();
    o.ReNameFormat = ucCommitDocumentWizard3->ReNameFormatString();
    o.SubFolderType = ucCommitDocumentWizard4->SubFolderType();
    o.SavePath = ucCommitDocumentWizard4->SavePath();
    o.IsDeleteBatch = ucCommitDocumentWizard4->IsDeleteBatch();
    o.IsCreateBatchName = ucCommitDocumentWizard4->IsCreateBatchName();
    o.OcrPdf = ucCommitDocumentWizard1->OcrPdf();
    o.OcrLanguages = stored_.OcrLanguages;
    o.OcrDataPath = stored_.OcrDataPath;
    return o;
}

// Passes on what a page needs from earlier choices. Page 2 depends on the format from page 1 and
// page 4 on the save type from page 2, so a change made after going back takes effect when the
// page is prepared again.
void FrmCommitDocumentWizard::InitPage(int state) {
    switch (state) {
    case 2:
        ucCommitDocumentWizard2->InitWizard(ucCommitDocumentWizard1->SaveFileType());
        break;
    case 3:
        ucCommitDocumentWizard3->InitWizard(aryDocs_);
        break;
    case 4:
        ucCommitDocumentWizard4->InitWizard(ucCommitDocumentWizard2->SaveType());
        break;
    default:
        break;
    }
}

void FrmCommitDocumentWizard::Next() {
    // A press during a run is ignored; otherwise page 5 would fall to the default case and close
    // the dialog under the worker.
    if (Running())
        return;
    switch (State()) {
    case 1:
    case 2:
        GoTo(std::int16_t(State() + 1), State());
        return;
    case 3:
        // The names must be worked out before page 4, whose overwrite check looks for files under
        // them.
        if (ucCommitDocumentWizard3->CheckRight())
            GoTo(4, 3);
        return;
    case 4:
        // The folder is checked first, so the operator is not asked about overwriting in a folder
        // that was refused.
        if (!ucCommitDocumentWizard4->CheckRight(Options()) || !MayOverwrite())
            return;
        GoTo(5, PreviousState());
        Run(/*closeAfterwards=*/false);
        return;
    default:
        accept(); // "完 成" after a failed run: a successful one closes by itself
    }
}

void FrmCommitDocumentWizard::Previous() {
    // Each press goes back one more page.
    const std::int16_t back = PreviousState();
    WizardFrame::Previous();
    // Going back from page 4 with 3 recorded stores 2, the next press stores 1, and max keeps it
    // at 1 from there on. The value is read before the base call so that the sum does not depend
    // on what that call does to it.
    SetPreviousState(std::int16_t(std::max(1, back - 1)));
}

void FrmCommitDocumentWizard::Finish() {
    if (Running())
        return;
    GoTo(5, 4);
    // Page 3 may never have been shown, so it gets its documents here; without them CheckRight
    // would check an empty or outdated list.
    ucCommitDocumentWizard3->InitWizard(aryDocs_);
    if (!ucCommitDocumentWizard3->CheckRight()) {
        // The labels with the errors sit on pages the operator is not looking at, so the failure
        // is told in a message. The dialog stays open.
        ShowMessage(QStringLiteral("‘导出文档的命名方式’的参数设置有误，因此不能导出！"),
                    QStringLiteral("提醒"), MessageIcon::Critical);
        return;
    }
    // This check leaves its reason in page 4's error label, which the message then quotes.
    if (!ucCommitDocumentWizard4->CheckRight(Options())) {
        ShowMessage(QStringLiteral("‘导出文档包的目录保存方式’的参数设置有误，因此不能导出！") +
                        QStringLiteral("\n") + ucCommitDocumentWizard4->lblError->text(),
                    QStringLiteral("提醒"), MessageIcon::Critical);
        return;
    }
    if (!MayOverwrite())
        return;
    Run(/*closeAfterwards=*/true);
}

// Looks for files under the names from page 3's last CheckRight, so it is valid only after that
// check has passed. With no such file it agrees without a question; otherwise only a Yes lets the
// export go on, and the text names the first file as an example.
bool FrmCommitDocumentWizard::MayOverwrite() {
    const QStringList existing =
        docstore::ExistingExportFiles(ucCommitDocumentWizard3->batch, Options(), aryDocs_,
                                      ucCommitDocumentWizard3->NewDocumentNames());
    if (existing.isEmpty())
        return true;
    return AskYesNo(QStringLiteral("导出文件夹中已有同名的文件（共%1个，如 %2），是否覆盖？")
                        .arg(existing.size())
                        .arg(existing.front()),
                    kOverwriteCaption, this);
}

// Everything the worker needs is read from the controls here, on the calling side, and copied.
// Changes to the pages after this point do not reach the export.
void FrmCommitDocumentWizard::Run(bool closeAfterwards) {
    const docstore::CommitOptions options = Options();
    // Noted before the run because the batch is deleted by the caller and not by the export
    // itself.
    isDeleteBatch_ = options.IsDeleteBatch;
    const core::BatchContext batch = ucCommitDocumentWizard3->batch;
    const QStringList docs = aryDocs_;
    const QStringList names = ucCommitDocumentWizard3->NewDocumentNames();
    WizardRunPage* page = ucCommitDocumentWizard5;
    page->ShowStatus(docstore::kCommitRunningText);
    // Shared by both callbacks: the worker fills it and the closing callback reads it, and it
    // lives as long as either holds it.
    auto result = std::make_shared<docstore::CommitResult>();
    // The first callback captures locals by value and no member. Naming a member in it would
    // capture the dialog and let the worker reach into it. Cancelling is offered when the
    // recognition tick and the PDF format are both set, since the tick alone may be left over from
    // another format.
    StartRun(
        [=](const core::Progress& progress) {
            // The main window deletes the batch: it shows it.
            *result =
                docstore::ExportOpenBatch(batch, options, docs, names, progress,
                                          /*saveSettings=*/true, docstore::BatchDeletion::ByCaller);
        },
        [this, page, result, closeAfterwards] {
            isCommitSuccess_ = result->IsCommitSuccess;
            if (isCommitSuccess_) {
                page->pBar->setValue(page->pBar->maximum());
                accept();
                return;
            }
            // Stopped by the operator: nothing half written stays, nothing
            // to report.
            if (result->Failure.detail() == core::kCancelledDetail) {
                reject();
                return;
            }
            // The run ends visibly: the failure on the run page and in a
            // message (a direct export closes the page at once).
            const core::Result& failure = result->Failure;
            // A failure without a message for the operator falls back to its technical detail, so
            // the text is not left blank.
            const QString description =
                failure.message().isEmpty() ? failure.detail() : failure.message();
            // A failure with its own caption has its own text as well.
            const QString text = failure.caption().isEmpty()
                                     ? docstore::kCommitErrorText + description
                                     : description;
            page->ShowStatus(text);
            EndRun();
            ShowMessage(text, failure.caption().isEmpty() ? windowTitle() : failure.caption(),
                        MessageIcon::Critical);
            // After Next() the dialog stays on the run page, where the last button closes it;
            // after Finish() it closes once the message has been read.
            if (closeAfterwards)
                reject();
        },
        // Recognition takes long: it may be stopped.
        /*cancellable=*/options.OcrPdf && options.SaveFileType == docstore::kExportPdf);
}

} // namespace ll::gui
