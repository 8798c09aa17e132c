/*
 * Builds the About box on the stack and runs it modally, so the call returns once the box is
 * closed and its widgets go with it.
 */
#include "gui/dialogs/AboutBox.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ll::gui {

void ShowAboutBox(QWidget* parent) {
    QDialog box(parent);
    box.setObjectName("frmAbout");
    box.setWindowTitle(QStringLiteral("关于 Ledgerline"));
    auto* layout = new QVBoxLayout(&box);
    auto* title = new QLabel(QStringLiteral("Ledgerline"), &box);
    QFont font = title->font();
    // Scaled from the label's own font: 10 pt becomes 16 pt.
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(new QLabel(QStringLiteral("版本：Ver3.0"), &box), 0, Qt::AlignHCenter);
    auto* ok = new QPushButton(QStringLiteral("确定"), &box);
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addStretch();
    layout->addLayout(row);
    // Taken after the layout is filled. Each side is raised on its own, so a hint of 260 x 150
    // gives 300 x 150.
    box.setFixedSize(box.sizeHint().expandedTo(QSize(300, 140)));
    box.exec();
}

} // namespace ll::gui
