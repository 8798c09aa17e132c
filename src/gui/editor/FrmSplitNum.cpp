/*
 * Asks how many parts a page is cut into and in which direction. InitFrom sets the defaults, and
 * OK reads the text box and radio buttons into parts_ and direction_ before accepting. Cancel only
 * clears success_. Callers check IsSuccess first, then the count itself, because the dialog
 * accepts whatever number was typed.
 */
#include "gui/editor/FrmSplitNum.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>
#include <cstdint>
#include <limits>

namespace ll::gui {

FrmSplitNum::FrmSplitNum(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("页分割"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);
    auto* frame = new QGroupBox(QStringLiteral("分割方式"), this);
    optUpDown = new QRadioButton(QStringLiteral("上下分割"), frame);
    optLeftRight = new QRadioButton(QStringLiteral("左右分割"), frame);
    auto* options = new QHBoxLayout(frame);
    options->addWidget(optUpDown);
    options->addWidget(optLeftRight);
    txtSplitNum = new QLineEdit(this);
    auto* count = new QHBoxLayout;
    count->addWidget(new QLabel(QStringLiteral("分割成"), this));
    count->addWidget(txtSplitNum);
    count->addWidget(new QLabel(QStringLiteral("页"), this));
    btnOK = new QPushButton(QStringLiteral("确定"), this);
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addLayout(count);
    layout->addLayout(buttons);
    // Ties the window to the layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(btnOK, &QPushButton::clicked, this, [this] {
        bool ok = false;
        const double value = txtSplitNum->text().trimmed().toDouble(&ok);
        // Text that is not a number gives 0 and the dialog still closes as accepted. Zero and
        // negative entries also pass through, so the count needs checking before it is used as a
        // divisor or loop bound.
        if (!ok || !std::isfinite(value)) {
            parts_ = 0;
        } else {
            // A number that does not fit 16 bits keeps the previous count.
            const double rounded = std::nearbyint(value);
            // Compared as a double, before the conversion to int. Entering 40000 after a fresh
            // InitFrom therefore leaves parts_ at 2, while "3.2" gives 3.
            if (rounded >= std::numeric_limits<std::int16_t>::min() &&
                rounded <= std::numeric_limits<std::int16_t>::max())
                parts_ = int(rounded);
        }
        direction_ = optUpDown->isChecked() ? Direction::UpDown : Direction::LeftRight;
        success_ = true;
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        success_ = false;
        reject();
    });
    // Comes last because it writes to the radio button and text box created above.
    InitFrom();
}

// Call before reusing the dialog, or the previous answer and success_ remain. The parts_ value set
// here is also the fallback for an out-of-range entry; direction_ is overwritten from the radio
// buttons on OK.
void FrmSplitNum::InitFrom() {
    parts_ = 2;
    direction_ = Direction::UpDown;
    success_ = false;
    optLeftRight->setChecked(true);
    txtSplitNum->setText(QStringLiteral("2"));
}

} // namespace ll::gui
