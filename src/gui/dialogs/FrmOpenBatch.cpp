/*
 * Lets the operator pick one existing batch and opens it through docstore before the dialog
 * closes. The constructor builds the widgets and calls FillList, which lists the names and enables
 * OK only if there are some. OnOk passes the chosen name to OpenBatch and accepts only when a
 * folder path comes back, so an accepted dialog has a non-empty BatchPath().
 */
#include "gui/dialogs/FrmOpenBatch.h"

#include "core/AppGlobals.h"
#include "docstore/Batch.h"
#include "gui/GuiHooks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace ll::gui {

FrmOpenBatch::FrmOpenBatch(QWidget* parent) : QDialog(parent) {
    setObjectName("frmOpenBatch");
    setWindowTitle(QStringLiteral("打开文档包"));
    Label1 = new QLabel(QStringLiteral("选择要打开的文档包"), this);
    ListBatch = new QListWidget(this);
    ListBatch->setObjectName("ListBatch");
    OKButton = new QPushButton(QStringLiteral("确定"), this);
    OKButton->setObjectName("OKButton");
    OKButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("退出"), this);
    CancelButton->setObjectName("CancelButton");

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    buttons->addStretch(1);
    auto* body = new QHBoxLayout;
    body->addWidget(ListBatch, 1);
    body->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addLayout(body, 1);
    resize(420, 300);

    connect(OKButton, &QPushButton::clicked, this, &FrmOpenBatch::OnOk);
    connect(ListBatch, &QListWidget::itemDoubleClicked, this, &FrmOpenBatch::OnOk);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    FillList();
}

void FrmOpenBatch::FillList() {
    ListBatch->clear();
    const std::optional<QStringList> names = docstore::ListBatches();
    // No value means the folder could not be listed, which is reported. An empty list is a normal
    // state and just leaves OK disabled.
    if (!names)
        ShowMessage(QStringLiteral("打开文档包窗体时出错 Err:") +
                        QStringLiteral("不能列出文档包目录 ") + core::BatchRoot,
                    core::AppTitle, MessageIcon::Critical);
    if (names)
        ListBatch->addItems(*names);
    OKButton->setEnabled(ListBatch->count() > 0);
    // With the first row chosen, Enter can open a batch at once.
    if (ListBatch->count() > 0)
        ListBatch->setCurrentRow(0);
}

void FrmOpenBatch::OnOk() {
    QListWidgetItem* item = ListBatch->currentItem();
    // The current item can be unselected, for instance after a Ctrl+click on it, so being current
    // is not enough.
    if (!item || !item->isSelected()) {
        ShowMessage(QStringLiteral("请选择要打开的文档包!"), core::AppTitle,
                    MessageIcon::Information);
        return;
    }
    batchPath_ = docstore::OpenBatch(item->text());
    // After a failure the path is empty and the dialog stays open for another choice.
    if (batchPath_.isEmpty()) {
        ShowMessage(QStringLiteral("打开文档包窗体时出错 Err:") +
                        QStringLiteral("不能打开文档包 ") + item->text(),
                    core::AppTitle, MessageIcon::Critical);
        return;
    }
    accept();
}

} // namespace ll::gui
