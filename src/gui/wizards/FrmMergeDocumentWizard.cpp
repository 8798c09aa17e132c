/*
 * Leads the user through joining several documents of a batch into one new document. Page 1
 * collects the sources, in order, and the new name; page 2 takes the page order; page 3 shows the
 * run. Next moves between them, and page 1 must pass CheckRight and then MakeMergedDocuments
 * first, because InitPage and Run read the list stored by the latter, not the list box. Run hands
 * copies of the choices to docstore::MergeDocuments through StartRun, and its closing function
 * keeps the outcome for MergeSuccess(). SetBatch refills the lists, which drops documents already
 * chosen.
 */
#include "gui/wizards/FrmMergeDocumentWizard.h"

#include "core/AppGlobals.h"
#include "core/NameRules.h"
#include "docstore/Batch.h"
#include "docstore/DocumentNames.h"
#include "docstore/DocumentOps.h"
#include "docstore/DocumentSplitMerge.h"
#include "docstore/Utility.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <memory>
#include <utility>

namespace ll::gui {
namespace {

// Moves the chosen entry of `from` to the end of `to` and chooses the first
// entry left in `from`.
void MoveChosen(QListWidget* from, QListWidget* to) {
    // An entry can be current without being selected, so both are tested; with nothing chosen the
    // click has no effect.
    QListWidgetItem* item = from->currentItem();
    if (!item || !item->isSelected())
        return;
    // The text is copied before the old entry is deleted. takeItem only detaches the entry and
    // passes ownership to the caller, so without the delete it would leak.
    to->addItem(item->text());
    delete from->takeItem(from->row(item));
    // Choosing the first remaining entry lets repeated clicks on the button move the whole list
    // over, in order.
    if (from->count() > 0)
        from->setCurrentRow(0);
}

// Makes a hint label owned by `parent`. Word wrap lets a long hint break into lines instead of
// forcing the page wider.
QLabel* BlueLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: blue;"));
    return label;
}

} // namespace

// --- page 1 ----------------------------------------------------------------------------

UcMergeDocumentWizard1::UcMergeDocumentWizard1(QWidget* parent)
    : WizardPage(QStringLiteral("合并选项"), QStringLiteral("请选择要合并的文档。"), parent) {
    // Column 0 holds the documents still available, column 1 the two buttons between equal
    // stretches, column 2 the chosen ones. A document is in one list at a time, since moving it
    // removes it from the other.
    Content()->addWidget(new QLabel(QStringLiteral("要合并的文档是哪些？"), this));
    auto* lists = new QGridLayout;
    lstDocs = new QListWidget(this);
    lstDocs->setObjectName(QStringLiteral("lstDocs"));
    lstMergeDoc = new QListWidget(this);
    lstMergeDoc->setObjectName(QStringLiteral("lstMergeDoc"));
    cmdAdd = new QPushButton(QStringLiteral("添加>>"), this);
    cmdAdd->setObjectName(QStringLiteral("cmdAdd"));
    cmdDelete = new QPushButton(QStringLiteral("<<删除"), this);
    cmdDelete->setObjectName(QStringLiteral("cmdDelete"));
    auto* middle = new QVBoxLayout;
    middle->addStretch(1);
    middle->addWidget(cmdAdd);
    middle->addWidget(cmdDelete);
    middle->addStretch(1);
    lists->addWidget(lstDocs, 1, 0);
    lists->addLayout(middle, 1, 1);
    lists->addWidget(new QLabel(QStringLiteral("选定合并的文档"), this), 0, 2);
    lists->addWidget(lstMergeDoc, 1, 2);
    Content()->addLayout(lists, 1);

    auto* group = new QGroupBox(QStringLiteral("用户设定的文档合并项"), this);
    auto* row = new QHBoxLayout(group);
    row->addWidget(new QLabel(QStringLiteral("合并后文档名"), group));
    txtNewDocName = new QLineEdit(group);
    txtNewDocName->setObjectName(QStringLiteral("txtNewDocName"));
    row->addWidget(txtNewDocName, 1);
    cmdAutoName = new QPushButton(QStringLiteral("系统命名"), group);
    cmdAutoName->setObjectName(QStringLiteral("cmdAutoName"));
    row->addWidget(cmdAutoName);
    Content()->addWidget(group);

    connect(cmdAdd, &QPushButton::clicked, this, [this] { MoveChosen(lstDocs, lstMergeDoc); });
    connect(cmdDelete, &QPushButton::clicked, this, [this] { MoveChosen(lstMergeDoc, lstDocs); });
    // A double click or Enter on an entry moves it to the other list, as the
    // buttons between them do; Enter takes the entry the keyboard is on.
    // Enter on an empty list goes on.
    for (auto [from, to] : {std::pair{lstDocs, lstMergeDoc}, std::pair{lstMergeDoc, lstDocs}}) {
        // The two list pointers are captured by value, because `from` and `to` end with each turn
        // of the loop while the handlers live on.
        connect(from, &QListWidget::itemDoubleClicked, this, [from, to] { MoveChosen(from, to); });
        OnEnterKey(from, [from, to] {
            QListWidgetItem* item = from->currentItem();
            if (!item)
                return false;
            // The keyboard's entry may be current but not selected, and MoveChosen would ignore
            // it; selecting it first makes Enter work there too.
            item->setSelected(true);
            MoveChosen(from, to);
            return true;
        });
    }
    // Fills in a name that CreateUnusedDocumentID picks for this batch. The focus goes to the box
    // so that the name can be edited at once; CheckRight tests it again like a typed one.
    connect(cmdAutoName, &QPushButton::clicked, this, [this] {
        txtNewDocName->setText(docstore::SharedUtility().CreateUnusedDocumentID(batch));
        txtNewDocName->setFocus();
    });
}

// Both lists are emptied first, so documents chosen from an earlier batch cannot stay behind.
// Without an open batch, as when the dialog's constructor calls this, they simply remain empty.
// The typed name is left alone.
void UcMergeDocumentWizard1::InitWizard() {
    lstDocs->clear();
    lstMergeDoc->clear();
    if (!batch.IsOpen())
        return;
    lstDocs->addItems(docstore::ListBatchDocuments(batch.Path()));
}

// Runs the checks from cheap to costly and stops at the first failure, so one message shows at a
// time. The name is tested in its trimmed form, the same form MakeMergedDocuments stores.
bool UcMergeDocumentWizard1::CheckRight() {
    ClearError();
    const QString name = core::TrimName(txtNewDocName->text());
    if (name.isEmpty()) {
        ShowCheckFailure(lblError, QStringLiteral("合并后的文档名不能为空!"));
        return false;
    }
    // A merge needs two sources: with one chosen document the count is 1 and the page stays, with
    // two it goes on.
    if (lstMergeDoc->count() < 2) {
        ShowCheckFailure(lblError, QStringLiteral("选定合并的文档数不能少于1!"));
        return false;
    }
    const QString problem = docstore::CheckNewDocumentNames({name}, &batch);
    if (!problem.isEmpty()) {
        ShowCheckFailure(lblError, problem);
        return false;
    }
    return true;
}

// Call it after CheckRight, which it relies on for the name and the count. The list order becomes
// the merge order: moving A3 and then A1 across stores {A3, A1}.
bool UcMergeDocumentWizard1::MakeMergedDocuments() {
    newDocumentId_ = core::TrimName(txtNewDocName->text());
    QStringList chosen;
    for (int i = 0; i < lstMergeDoc->count(); ++i) {
        const QString id = lstMergeDoc->item(i)->text();
        // A document with no readable page stops the whole step. The stored list is reset so that
        // a list from an earlier pass cannot be used, and `chosen` is stored only once every
        // document has passed.
        if (docstore::PagesInFile(batch.DocumentImagePath(id)) < 1) {
            mergedDocuments_.reset();
            ShowCheckFailure(lblError,
                             QStringLiteral("读取用户合并设置项出错，请用户退出向导再试! "));
            return false;
        }
        chosen << id;
    }
    mergedDocuments_ = chosen;
    return true;
}

// --- page 2 ----------------------------------------------------------------------------

UcMergeDocumentWizard2::UcMergeDocumentWizard2(QWidget* parent)
    : WizardPage(QStringLiteral("合并选项"), QStringLiteral("请选择合并文档的排序方式。"), parent) {
    Content()->addWidget(new QLabel(QStringLiteral("请问以哪种排序方式来合并的文档？"), this));
    optSortType[0] = new QRadioButton(QStringLiteral("按文档选择的顺序作为页的排序方式"), this);
    optSortType[1] = new QRadioButton(
        QStringLiteral("奇偶页排序（按文档选择顺序，第一个文档默认是奇数页文档）"), this);
    for (int i = 0; i < 2; ++i) {
        optSortType[i]->setObjectName(QStringLiteral("optSortType%1").arg(i));
        Content()->addWidget(optSortType[i]);
    }
    // Sibling radio buttons exclude each other, so one order is chosen from the start and
    // SortType() has a definite answer.
    optSortType[0]->setChecked(true);
    chkMergeDirectionForBack =
        new QCheckBox(QStringLiteral("偶数页文档合并时，从最后一页开始插入"), this);
    chkMergeDirectionForBack->setObjectName(QStringLiteral("chkMergeDirectionForBack"));
    chkMergeDirectionForBack->setStyleSheet(QStringLiteral("color: red;"));
    Content()->addWidget(chkMergeDirectionForBack);
    // Each text becomes a label of its own. They are narrow literals, hence fromUtf8.
    for (const char* text :
         {"例如：",
          "文档选择顺序为A1，A2，A3 的三个文档，排序结果为A1的页在前面，跟着是A2，最后是A3。",
          "如果要实现A3 的页在前面，接着是A2，最后是A3，那么在选择文档时，请先选择A3，A2，A1。",
          "提示：", "1、在文档选择时，第一个文档必须为奇数页文档。",
          "2、选择奇偶页排序，选择的文档数必须为2。"})
        Content()->addWidget(BlueLabel(QString::fromUtf8(text), this));
    Content()->addStretch(1);
}

// With two documents both orders are offered; with three the odd-even button is greyed out.
// Disabling a radio button does not uncheck it, so the selection order has to be checked
// explicitly, or SortType() would still return 1.
void UcMergeDocumentWizard2::InitWizard(int iSelectedNums) {
    const bool oddEven = iSelectedNums == 2;
    optSortType[1]->setEnabled(oddEven);
    if (!oddEven && optSortType[1]->isChecked())
        optSortType[0]->setChecked(true);
}

std::int16_t UcMergeDocumentWizard2::SortType() const {
    return optSortType[1]->isChecked() ? 1 : 0;
}

bool UcMergeDocumentWizard2::MergeDirectionForBack() const {
    return chkMergeDirectionForBack->isChecked();
}

// --- dialog ----------------------------------------------------------------------------

FrmMergeDocumentWizard::FrmMergeDocumentWizard(QWidget* parent)
    : WizardFrame(QStringLiteral("合并文档向导"), false, parent) {
    setObjectName(QStringLiteral("frmMergeDocumentWizard"));
    ucMergeDocumentWizard1 = new UcMergeDocumentWizard1(this);
    ucMergeDocumentWizard2 = new UcMergeDocumentWizard2(this);
    ucMergeDocumentWizard3 =
        new WizardRunPage(QStringLiteral("向导正在将图像文档按用户设置合并。"), this);
    AddPage(ucMergeDocumentWizard1);
    AddPage(ucMergeDocumentWizard2);
    AddPage(ucMergeDocumentWizard3);
    // The pages must have been added before the first one can be shown; Next relies on this order
    // for its numbers 1 to 3.
    GoTo(1, 1);
    ucMergeDocumentWizard1->InitWizard();
}

// The batch is stored first because InitWizard lists the documents of the batch the page holds.
void FrmMergeDocumentWizard::SetBatch(const core::BatchContext& batch) {
    ucMergeDocumentWizard1->batch = batch;
    ucMergeDocumentWizard1->InitWizard();
}

// Page 2 depends on how many documents were stored by MakeMergedDocuments. If none are stored the
// count is 0, which leaves only the selection order.
void FrmMergeDocumentWizard::InitPage(int state) {
    if (state == 2)
        ucMergeDocumentWizard2->InitWizard(
            int(ucMergeDocumentWizard1->MergedDocuments().value_or(QStringList()).size()));
}

// Does nothing while a run is going on, so a merge cannot be started twice. On the last page it
// closes the dialog as accepted whether or not the merge worked; the caller learns that from
// MergeSuccess().
void FrmMergeDocumentWizard::Next() {
    if (Running())
        return;
    switch (State()) {
    case 1:
        if (!ucMergeDocumentWizard1->CheckRight() || !ucMergeDocumentWizard1->MakeMergedDocuments())
            return;
        GoTo(2, 1);
        return;
    case 2:
        GoTo(3, 2);
        Run();
        return;
    default:
        accept();
    }
}

void FrmMergeDocumentWizard::Run() {
    const QString newId = ucMergeDocumentWizard1->NewDocumentID();
    const QStringList sources = ucMergeDocumentWizard1->MergedDocuments().value_or(QStringList());
    const bool oddEven = ucMergeDocumentWizard2->SortType() == 1;
    const bool backReversed = ucMergeDocumentWizard2->MergeDirectionForBack();
    // The choices are copied into locals so that the work function captures plain values and reads
    // no page or member while it runs.
    const core::BatchContext batch = ucMergeDocumentWizard1->batch;
    WizardRunPage* page = ucMergeDocumentWizard3;
    page->ShowStatus(docstore::kMergeRunningText);
    // Shared by both functions below: the first writes the result, the second reads it. Shared
    // ownership keeps it alive after Run has returned.
    auto result = std::make_shared<core::Result>();
    StartRun(
        [=](const core::Progress& progress) {
            *result =
                docstore::MergeDocuments(batch, newId, sources, oddEven, backReversed, progress);
        },
        [this, page, result] {
            mergeSuccess_ = result->ok();
            if (mergeSuccess_) {
                page->pBar->setValue(page->pBar->maximum());
                page->ShowStatus(QStringLiteral("合并文档成功!"));
            } else {
                // A failure without a message of its own gets the general failure text, so the
                // status is not left blank.
                page->ShowStatus(result->message().isEmpty() ? docstore::kMergeFailedText
                                                             : result->message());
            }
            // Ends the run after success and failure alike.
            EndRun();
        });
}

} // namespace ll::gui
