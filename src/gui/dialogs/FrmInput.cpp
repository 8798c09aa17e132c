/*
 * Asks the operator for one line of text and keeps it only if it passes the checks. InitForm and
 * InitFormForValue both go through Prepare, which loads the texts and flags and clears the
 * previous result, and then block in exec(). OnOk and OnCancel end that run and leave name_ and
 * cancelled_ for the caller to read afterwards.
 */
#include "gui/dialogs/FrmInput.h"

#include "core/AppGlobals.h"
#include "core/NameRules.h"
#include "gui/GuiHooks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ll::gui {

FrmInput::FrmInput(QWidget* parent) : QDialog(parent) {
    setObjectName("frmInput");
    Label1 = new QLabel(this);
    txtInput = new QLineEdit(this);
    txtInput->setObjectName("txtInput");
    txtInput->setMaxLength(60);
    txtInput->setMinimumWidth(320);
    cmdOK = new QPushButton(QStringLiteral("确定"), this);
    cmdOK->setObjectName("cmdOK");
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("取消"), this);
    cmdCancel->setObjectName("cmdCancel");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(txtInput);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    layout->addLayout(buttons);
    // The window follows its size hint, so it fits the description that Prepare sets later and
    // cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(cmdOK, &QPushButton::clicked, this, &FrmInput::OnOk);
    // Esc and the close box reach QDialog::reject without passing OnCancel, so IsCancel() stays
    // false then and a caller has to test sName() for empty as well.
    connect(cmdCancel, &QPushButton::clicked, this, &FrmInput::OnCancel);
}

void FrmInput::InitForm(const QString& sCaption, const QString& sDesc, bool checkValidName,
                        bool checkFileName, bool bCheckEmptyString) {
    Prepare(sCaption, sDesc, QString(), checkValidName, checkFileName, bCheckEmptyString);
    exec();
}

void FrmInput::InitFormForValue(const QString& sCaption, const QString& sDesc,
                                const QString& sValue, bool checkValidName, bool checkFileName,
                                bool bCheckEmptyString) {
    Prepare(sCaption, sDesc, sValue, checkValidName, checkFileName, bCheckEmptyString);
    exec();
}

void FrmInput::Prepare(const QString& sCaption, const QString& sDesc, const QString& sValue,
                       bool checkValidName, bool checkFileName, bool bCheckEmptyString) {
    setWindowTitle(sCaption);
    Label1->setText(sDesc);
    txtInput->setText(sValue);
    txtInput->selectAll();
    checkValidName_ = checkValidName;
    checkFileName_ = checkFileName;
    checkEmpty_ = bCheckEmptyString;
    // Both results are reset before each showing, so a dialog object used twice cannot return its
    // first answer after the second run is closed.
    name_.clear();
    cancelled_ = false;
}

void FrmInput::OnOk() {
    QString text = core::TrimName(txtInput->text());
    if (checkEmpty_ && core::IsBlankName(text)) {
        ShowMessage(QStringLiteral("输入的值不能为空!"), core::AppTitle, MessageIcon::Warning);
        txtInput->setFocus();
        return;
    }
    // Each rule counts only when its flag was set. Unlike the blank case, the refused text is
    // cleared, so the operator starts over.
    if ((checkFileName_ && !core::CheckFileName(text)) ||
        (checkValidName_ && !core::CheckValidName(text))) {
        ShowMessage(QStringLiteral("用户输入的字符串不合法!"), core::AppTitle,
                    MessageIcon::Warning);
        txtInput->clear();
        txtInput->setFocus();
        return;
    }
    name_ = text;
    cancelled_ = false;
    accept();
}

void FrmInput::OnCancel() {
    name_.clear();
    cancelled_ = true;
    reject();
}

} // namespace ll::gui
