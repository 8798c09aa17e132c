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
    // 0: strips top to bottom; 1: side by side.
    int iSplitType() const { return type_; }

    QRadioButton* optUpDown = nullptr;
    QRadioButton* optLeftRight = nullptr;
    QLineEdit* txtSplitNum = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    bool success_ = false;
    int parts_ = 2;
    int type_ = 0;
};

} // namespace ll::gui
