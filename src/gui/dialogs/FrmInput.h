#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ll::gui {

// The one-line input dialog: a label above a text box of at most 60
// characters, "确定" (default) and "取消".
class FrmInput : public QDialog {
    Q_OBJECT
public:
    explicit FrmInput(QWidget* parent = nullptr);

    // Sets caption, description and the checks, then shows the dialog modally.
    void InitForm(const QString& sCaption, const QString& sDesc, bool checkValidName,
                  bool checkFileName, bool bCheckEmptyString);
    // As InitForm, with the text box pre-filled.
    void InitFormForValue(const QString& sCaption, const QString& sDesc, const QString& sValue,
                          bool checkValidName, bool checkFileName, bool bCheckEmptyString);

    // The accepted text, trimmed; empty after "取消" or the close box.
    QString sName() const { return name_; }
    // True after "取消".
    bool IsCancel() const { return cancelled_; }

    QLabel* Label1;
    QLineEdit* txtInput;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

private:
    void Prepare(const QString& sCaption, const QString& sDesc, const QString& sValue,
                 bool checkValidName, bool checkFileName, bool bCheckEmptyString);
    void OnOk();
    void OnCancel();

    bool checkValidName_ = false;
    bool checkFileName_ = false;
    bool checkEmpty_ = false;
    QString name_;
    bool cancelled_ = false;
};

} // namespace ll::gui
