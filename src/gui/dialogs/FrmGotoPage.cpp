/*
 * Asks for a page number and leaves the answer in gotoPage_. A number from 1 to the page count is
 * stored and closes the dialog, one outside that range shows a message and keeps it open, and text
 * that is no number closes it as accepted with 0. The Cancel button stores -1 and rejects. An
 * accepted dialog therefore does not by itself mean that a page was chosen.
 */
#include "gui/dialogs/FrmGotoPage.h"

#include "gui/GuiHooks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace ll::gui {

FrmGotoPage::FrmGotoPage(std::int16_t pageCount, std::int16_t selectedPage, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      pageCount_(pageCount) {
    setObjectName(QStringLiteral("frmGotoPage"));
    setWindowTitle(QStringLiteral("跳转页"));
    auto* layout = new QVBoxLayout(this);
    auto* count = new QHBoxLayout;
    count->addWidget(new QLabel(QStringLiteral("总页数:"), this));
    lblPageCount = new QLabel(QString::number(pageCount), this);
    lblPageCount->setObjectName(QStringLiteral("lblPageCount"));
    lblPageCount->setStyleSheet(QStringLiteral("color: darkred;"));
    count->addWidget(lblPageCount);
    count->addStretch(1);
    layout->addLayout(count);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("转到"), this));
    txtPage = new QLineEdit(QString::number(selectedPage), this);
    txtPage->setObjectName(QStringLiteral("txtPage"));
    row->addWidget(txtPage);
    row->addWidget(new QLabel(QStringLiteral("页"), this));
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cmdOK = new QPushButton(QStringLiteral("确定"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("取消"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    layout->addLayout(buttons);
    // Fixed once all rows are in, because the hint comes from the filled layout.
    setFixedSize(sizeHint());

    connect(cmdOK, &QPushButton::clicked, this, &FrmGotoPage::Accept);
    connect(cmdCancel, &QPushButton::clicked, this, [this] {
        gotoPage_ = -1;
        reject();
    });
}

void FrmGotoPage::Accept() {
    bool number = false;
    const double value = txtPage->text().trimmed().toDouble(&number);
    if (!number || !std::isfinite(value)) {
        gotoPage_ = 0;
        accept();
        return;
    }
    // Halves go to the even neighbour: 2.5 is page 2, 3.5 page 4.
    const double page = std::nearbyint(value);
    QString refused;
    // Checked after rounding: with 10 pages, 10.5 becomes 10 and passes, while 0.5 becomes 0 and
    // is refused. With no pages every number is refused.
    if (page > pageCount_)
        refused = QStringLiteral("跳转页数不能大于总页数!");
    else if (page < 1)
        refused = QStringLiteral("跳转页数不能少于1!");
    if (!refused.isEmpty()) {
        ShowMessage(refused, windowTitle(), MessageIcon::Critical);
        txtPage->setFocus();
        return;
    }
    // Between 1 and pageCount_ by now, so the value fits 16 bits.
    gotoPage_ = std::int16_t(page);
    accept();
}

} // namespace ll::gui
