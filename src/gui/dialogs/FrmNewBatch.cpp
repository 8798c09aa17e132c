/*
 * Turns a typed name into a batch folder and leaves the outcome in the result fields. OnOk trims
 * and tests the name, asks what to do when a batch of that name exists, and calls MakeBatchFolder,
 * as a background task when the old batch is to be replaced and directly otherwise. Both ways meet
 * in Created, which alone sets createSuccess_ and accepts the dialog. A refused name or a failure
 * goes through StayOpen, so that the operator can correct the name.
 */
#include "gui/dialogs/FrmNewBatch.h"

#include "core/AppGlobals.h"
#include "core/NameRules.h"
#include "docstore/Batch.h"
#include "gui/BackgroundTask.h"
#include "gui/GuiHooks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace ll::gui {

FrmNewBatch::FrmNewBatch(QWidget* parent) : QDialog(parent) {
    setObjectName("frmNewBatch");
    setWindowTitle(QStringLiteral("创建文档包"));
    Label1 = new QLabel(QStringLiteral("文档包名称:"), this);
    txtNewBatchName = new QLineEdit(this);
    txtNewBatchName->setObjectName("txtNewBatchName");
    txtNewBatchName->setMinimumWidth(260);
    Label1->setBuddy(txtNewBatchName);
    cmdOK = new QPushButton(QStringLiteral("确定"), this);
    cmdOK->setObjectName("cmdOK");
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("取消"), this);
    cmdCancel->setObjectName("cmdCancel");

    auto* row = new QHBoxLayout;
    row->addWidget(Label1);
    row->addWidget(txtNewBatchName, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(cmdOK, &QPushButton::clicked, this, &FrmNewBatch::OnOk);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject); // Esc too
}

// Selects the whole name, so that typing replaces the one that was not taken.
void FrmNewBatch::StayOpen() {
    txtNewBatchName->setFocus();
    txtNewBatchName->selectAll();
}

void FrmNewBatch::OnOk() {
    const QString name = core::TrimName(txtNewBatchName->text());
    if (core::IsBlankName(name)) {
        ShowMessage(docstore::kBatchNameEmptyText, windowTitle(), MessageIcon::Warning);
        StayOpen();
        return;
    }
    // Keep also serves a name that is not in use yet, so only an explicit Yes leads to Replace.
    docstore::ExistingBatch whenExists = docstore::ExistingBatch::Keep;
    if (docstore::BatchExists(name)) {
        QMessageBox question(QMessageBox::Question, windowTitle(),
                             docstore::kBatchExistsQuestionText,
                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
        question.setObjectName("BatchExistsQuestion");
        // Enter on the question picks Cancel, so a replacement takes a deliberate Yes. Closing the
        // box counts as Cancel too and lands in the last branch.
        question.setDefaultButton(QMessageBox::Cancel);
        const int answer = question.exec();
        if (answer == QMessageBox::Yes) {
            whenExists = docstore::ExistingBatch::Replace;
        } else if (answer == QMessageBox::No) {
            whenExists = docstore::ExistingBatch::Keep;
        } else {
            // The flag outlives this attempt: the dialog stays open, and ClosesBatch() remains
            // true unless a later attempt succeeds in Created.
            closesBatch_ = true;
            StayOpen();
            return;
        }
    }
    if (whenExists == docstore::ExistingBatch::Replace) {
        // Deleting the old batch can take a while: off the UI thread.
        RunInBackground<docstore::CreateBatchResult>(
            this, windowTitle(),
            [name](const core::Progress&) {
                return docstore::MakeBatchFolder(name, docstore::ExistingBatch::Replace);
            },
            [this](const docstore::CreateBatchResult& result) { Created(result); });
        return;
    }
    Created(docstore::MakeBatchFolder(name, whenExists));
}

void FrmNewBatch::Created(const docstore::CreateBatchResult& result) {
    ShowFailure(result.OldFolderDeleted, MessageIcon::None);
    // A batch kept from before may hold what a killed program left: it is
    // opened as any batch is, tidied first.
    if (!result.CreateSuccess || !docstore::OpenBatchFolder(result.Path)) {
        // The name checks refuse ".", ".." and separators before any folder
        // is touched, so "Yes" can never delete the batch root.
        ShowMessage(result.Message.isEmpty() ? docstore::kBatchNameRefusedText : result.Message,
                    core::AppFolder, MessageIcon::Critical);
        StayOpen();
        return;
    }
    createSuccess_ = true;
    // A success takes back an earlier Cancel on the question, since the host now has a batch to
    // open.
    closesBatch_ = false;
    batchPath_ = result.Path;
    accept();
}

} // namespace ll::gui
