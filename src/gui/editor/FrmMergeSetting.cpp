/*
 * Lets the user join a page with the one before or after it, stacked or side by side. InitFrom
 * clears the last result and loads a preview for each neighbour. A button works only when its
 * preview loaded, and pressing it runs Choose, which records the answer and closes the dialog.
 * Callers run InitFrom before each showing and check IsSuccess before reading the rest.
 */
#include "gui/editor/FrmMergeSetting.h"

#include "imaging/Geometry.h"
#include "imaging/ImageFile.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>

namespace ll::gui {
namespace {

QLabel* Preview(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(240, 320);
    label->setAlignment(Qt::AlignCenter);
    label->setFrameShape(QFrame::Box);
    // The white Window colour set below is painted only with auto-fill on; without it the label
    // shows its parent's background.
    label->setAutoFillBackground(true);
    QPalette white = label->palette();
    white.setColor(QPalette::Window, Qt::white);
    label->setPalette(white);
    return label;
}

} // namespace

FrmMergeSetting::FrmMergeSetting(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("合并页"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    optUpDown = new QRadioButton(QStringLiteral("上下合并"), this);
    optLeftRight = new QRadioButton(QStringLiteral("左右合并"), this);
    ImagPrePage = Preview(this);
    ImagNextPage = Preview(this);
    btnOpPre = new QPushButton(QStringLiteral("合并前一页"), this);
    btnOpNext = new QPushButton(QStringLiteral("合并后一页 "), this);
    auto* type = new QHBoxLayout;
    type->addWidget(new QLabel(QStringLiteral("合并方式："), this));
    type->addWidget(optUpDown);
    type->addWidget(optLeftRight);
    type->addStretch();
    auto* grid = new QGridLayout(this);
    grid->addLayout(type, 0, 0, 1, 2);
    grid->addWidget(ImagPrePage, 1, 0);
    grid->addWidget(ImagNextPage, 1, 1);
    grid->addWidget(btnOpPre, 2, 0);
    grid->addWidget(btnOpNext, 2, 1);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    // InitFrom leaves the radio buttons alone, so a reused dialog opens with the direction picked
    // last time.
    optUpDown->setChecked(true);
    connect(btnOpPre, &QPushButton::clicked, this, [this] { Choose(-1); });
    connect(btnOpNext, &QPushButton::clicked, this, [this] { Choose(1); });
}

void FrmMergeSetting::InitFrom(const QString& sPerPagePath, const QString& sNextPagePath) {
    // Closing the window without a choice runs no code here, so these resets are what make it read
    // as "none".
    type_ = 0;
    success_ = false;
    const auto load = [](QLabel* preview, QPushButton* button, const QString& path) {
        preview->clear();
        button->setEnabled(false);
        if (path.isEmpty())
            return;
        const imaging::Image page = imaging::LoadPage(path, 1);
        // A page that yields no image is treated like an empty path: blank preview, disabled
        // button.
        if (page.IsEmpty())
            return;
        preview->setPixmap(QPixmap::fromImage(imaging::ToQImage(page, preview->size())));
        button->setEnabled(true);
    };
    load(ImagPrePage, btnOpPre, sPerPagePath);
    load(ImagNextPage, btnOpNext, sNextPagePath);
}

// The only place that sets success_. The fields are filled before accept(), which ends the modal
// run and hands control back to the caller.
void FrmMergeSetting::Choose(int type) {
    success_ = true;
    upDown_ = optUpDown->isChecked();
    type_ = type;
    accept();
}

} // namespace ll::gui
