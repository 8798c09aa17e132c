#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace ll::gui {

// "页分割": into how many parts, and which way, the editor cuts a page.
class FrmSplitNum : public QDialog {
    Q_OBJECT
public:
    explicit FrmSplitNum(QWidget* parent = nullptr);

    void InitFrom();
    bool IsSuccess() const { return success_; }
    int SplitPageNum() const { return parts_; }
    // Strips top to bottom, or side by side.
    enum class Direction { UpDown = 0, LeftRight = 1 };
    Direction SplitDirection() const { return direction_; }
    // The direction's number: 0 up-down, 1 left-right.
    int iSplitType() const { return int(direction_); }

    QRadioButton* optUpDown = nullptr;
    QRadioButton* optLeftRight = nullptr;
    QLineEdit* txtSplitNum = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    bool success_ = false;
    int parts_ = 2;
    Direction direction_ = Direction::UpDown;
};

} // namespace ll::gui
