#pragma once

#include <QDialog>
#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace ll::gui {

// "请选择参与批量处理的页": the pages a batch run works on, all checked at
// first, narrowed by a range or by hand.
class FrmPageArea : public QDialog {
    Q_OBJECT
public:
    explicit FrmPageArea(QWidget* parent = nullptr);

    void InitFrom(int iPagesCount);
    bool IsSelectted() const { return selected_; }
    // The checked page numbers, ascending.
    const std::vector<int>& SelectPages() const { return pages_; }

    QListWidget* lstPageCount = nullptr;
    QLineEdit* txtStartIndex = nullptr;
    QLineEdit* txtEndIndex = nullptr;
    QPushButton* btnNone = nullptr;
    QPushButton* btnRange = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    void SetRange();

private:
    bool selected_ = false;
    std::vector<int> pages_;
};

} // namespace ll::gui
