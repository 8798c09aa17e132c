#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <cstdint>

class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace ll::gui {

// "打印设置": which pages of the shown document to print: the selected page,
// a typed list or every page. A typed list is checked against the document
// before the dialog closes, and "打印预览" shows the sheets as they would
// print.
class FrmPrintSetting : public QDialog {
    Q_OBJECT
public:
    // The file and its selected page serve the preview.
    FrmPrintSetting(const QString& sFileName, std::int16_t iSelectedPage,
                    QWidget* parent = nullptr);

    // Sets the frame caption for the page count and shows the dialog modally.
    void InitForm(std::int16_t iPageCount);
    // The caption and the page count the list is checked against, without
    // showing the dialog.
    void SetPageCount(std::int16_t iPageCount);

    QGroupBox* Frame1 = nullptr;
    // 0 "当前页", 1 "指定页码(...)", 2 "所有页".
    std::array<QRadioButton*, 3> optPrintType{};
    QLineEdit* txtPrintPages = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancle = nullptr;
    QPushButton* cmdPreview = nullptr;

    // What is printed; the values are the choices' places in the frame.
    enum class PrintType : std::int16_t {
        Cancelled = -1,
        SelectedPage = 0,
        ListedPages = 1,
        All = 2
    };
    PrintType mPrintType = PrintType::SelectedPage;
    // The typed list (type 1 only).
    QString mPrintPages;

    // The page list the choice stands for ("" every page), as the printing
    // routine takes it.
    QString ChosenPages() const;

protected:
    void reject() override;

private:
    void Accept();
    bool CheckChoice();
    void Preview();

    QString fileName_;
    std::int16_t selectedPage_;
    std::int16_t pageCount_ = 0;
    QButtonGroup* options_ = nullptr;
};

} // namespace ll::gui
