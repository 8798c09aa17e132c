#pragma once

#include <QDialog>
#include <cstdint>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ll::gui {

// "跳转页": asks for the page to show.
class FrmGotoPage : public QDialog {
    Q_OBJECT
public:
    FrmGotoPage(std::int16_t pageCount, std::int16_t selectedPage, QWidget* parent = nullptr);

    QLabel* lblPageCount = nullptr;
    QLineEdit* txtPage = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    // 0: nothing chosen (the text was no number), -1: cancelled, otherwise
    // the page to show.
    std::int16_t GotoPage() const { return gotoPage_; }

private:
    void Accept();
    std::int16_t pageCount_;
    std::int16_t gotoPage_ = 0;
};

} // namespace ll::gui
