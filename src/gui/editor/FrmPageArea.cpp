/*
 * Collects the page numbers for a batch run from a checkable list. InitFrom fills the list with
 * every page checked, SetRange or single clicks change the checks, and OK turns the checked rows
 * into pages_. Row i stands for page i + 1 throughout. IsSelectted tells an accepted choice from a
 * cancelled one, so it is read before SelectPages.
 */
#include "gui/editor/FrmPageArea.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <cmath>

namespace ll::gui {
namespace {

// A box read as a number; not a number counts as 0.
int NumberIn(const QLineEdit* box) {
    // Rounds to the nearest whole number, so "3.7" gives 4, while "abc", an empty box or "inf"
    // gives 0. The clamp keeps the value within int, since converting a larger double would be
    // undefined.
    bool ok = false;
    const double value = box->text().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return 0;
    return int(std::clamp(std::nearbyint(value), -1e9, 1e9));
}

} // namespace

FrmPageArea::FrmPageArea(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("请选择参与批量处理的页"));
    setModal(true);
    lstPageCount = new QListWidget(this);
    txtStartIndex = new QLineEdit(QStringLiteral("1"), this);
    txtEndIndex = new QLineEdit(QStringLiteral("1"), this);
    btnNone = new QPushButton(QStringLiteral("全部不选"), this);
    btnRange = new QPushButton(QStringLiteral("设置页范围"), this);
    btnOK = new QPushButton(QStringLiteral("确定"), this);
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    // Buttons in a QDialog are auto-default, so Enter in a range box would press one of them.
    // Turning that off keeps Enter from triggering a button while a number is typed.
    for (QPushButton* b : {btnNone, btnRange, btnOK, btnCancel})
        b->setAutoDefault(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(lstPageCount, 0, 0, 6, 1);
    grid->addWidget(btnNone, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("起始："), this), 1, 1);
    grid->addWidget(txtStartIndex, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("结束："), this), 2, 1);
    grid->addWidget(txtEndIndex, 2, 2);
    grid->addWidget(btnRange, 3, 1, 1, 2);
    grid->addWidget(btnOK, 4, 1);
    grid->addWidget(btnCancel, 4, 2);

    connect(btnNone, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < lstPageCount->count(); ++i)
            lstPageCount->item(i)->setCheckState(Qt::Unchecked);
    });
    connect(btnRange, &QPushButton::clicked, this, &FrmPageArea::SetRange);
    connect(btnOK, &QPushButton::clicked, this, [this] {
        // Rebuilt from the list on each OK; walking the rows downwards gives the ascending order.
        // With nothing checked the dialog still counts as accepted and pages_ is empty, so callers
        // must handle an empty choice.
        pages_.clear();
        for (int i = 0; i < lstPageCount->count(); ++i)
            if (lstPageCount->item(i)->checkState() == Qt::Checked)
                pages_.push_back(i + 1);
        selected_ = true;
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        selected_ = false;
        reject();
    });
}

// Must run before each showing: it drops the old rows and result. Passing the list to the item's
// constructor also appends the item. The two range boxes keep their earlier text.
void FrmPageArea::InitFrom(int iPagesCount) {
    lstPageCount->clear();
    for (int i = 1; i <= iPagesCount; ++i) {
        auto* item = new QListWidgetItem(QString::number(i), lstPageCount);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    selected_ = false;
    pages_.clear();
}

// Replaces the current checks instead of adding to them. With 10 pages, 0 to 15 is corrected to 1
// to 10 in the boxes too. A start after the end, such as 8 to 3, matches no row and unchecks
// everything.
void FrmPageArea::SetRange() {
    const int count = lstPageCount->count();
    int start = NumberIn(txtStartIndex);
    int end = NumberIn(txtEndIndex);
    if (start < 1) {
        start = 1;
        txtStartIndex->setText(QStringLiteral("1"));
    }
    if (end > count) {
        end = count;
        txtEndIndex->setText(QString::number(count));
    }
    for (int i = 0; i < count; ++i)
        lstPageCount->item(i)->setCheckState(i + 1 >= start && i + 1 <= end ? Qt::Checked
                                                                            : Qt::Unchecked);
}

} // namespace ll::gui
