/*
 * Lets the operator choose which pages to print and turns that choice into a page list. The choice
 * lives in the button group until it is confirmed: Accept checks it and copies it into mPrintType
 * and mPrintPages, while reject stores Cancelled there, so a caller reads the two fields once
 * InitForm has returned. Preview runs the same check but closes nothing and prints through
 * PrintImages into the preview's printer.
 */
#include "gui/viewer/FrmPrintSetting.h"

#include "gui/BusyCursor.h"
#include "gui/GuiHooks.h"
#include "gui/viewer/PrintImages.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>
#include <vector>

namespace ll::gui {

FrmPrintSetting::FrmPrintSetting(const QString& sFileName, std::int16_t iSelectedPage,
                                 QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      fileName_(sFileName), selectedPage_(iSelectedPage) {
    setObjectName(QStringLiteral("frmPrintSetting"));
    setWindowTitle(QStringLiteral("打印设置"));
    auto* layout = new QVBoxLayout(this);

    Frame1 = new QGroupBox(QStringLiteral("打印图像"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    auto* frame = new QVBoxLayout(Frame1);
    // The ids given to the group are the loop index, which equals the PrintType value; Accept
    // casts the checked id straight to that enum, so the order of the captions must not change.
    options_ = new QButtonGroup(this);
    const char* captions[] = {"当前页", "指定页码(页码间用逗号分割)", "所有页"};
    for (int i = 0; i < 3; ++i) {
        optPrintType[size_t(i)] = new QRadioButton(QString::fromUtf8(captions[i]), Frame1);
        optPrintType[size_t(i)]->setObjectName(QStringLiteral("optPrintType%1").arg(i));
        options_->addButton(optPrintType[size_t(i)], i);
        frame->addWidget(optPrintType[size_t(i)]);
        // The text field is created inside the loop so that it lands in the frame directly below
        // the second choice.
        if (i == 1) {
            txtPrintPages = new QLineEdit(Frame1);
            txtPrintPages->setObjectName(QStringLiteral("txtPrintPages"));
            txtPrintPages->setPlaceholderText(QStringLiteral("例如 1,3,4"));
            frame->addWidget(txtPrintPages);
        }
    }
    layout->addWidget(Frame1);
    // Typing a list means printing it.
    connect(txtPrintPages, &QLineEdit::textEdited, this,
            [this] { optPrintType[1]->setChecked(true); });

    auto* buttons = new QHBoxLayout;
    cmdPreview = new QPushButton(QStringLiteral("打印预览"), this);
    cmdPreview->setObjectName(QStringLiteral("cmdPreview"));
    buttons->addWidget(cmdPreview);
    buttons->addStretch(1);
    cmdOK = new QPushButton(QStringLiteral("确定"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdCancle = new QPushButton(QStringLiteral("取消"), this);
    cmdCancle->setObjectName(QStringLiteral("cmdCancle"));
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancle);
    layout->addLayout(buttons);

    connect(cmdOK, &QPushButton::clicked, this, &FrmPrintSetting::Accept);
    connect(cmdCancle, &QPushButton::clicked, this, &FrmPrintSetting::reject);
    connect(cmdPreview, &QPushButton::clicked, this, &FrmPrintSetting::Preview);
    // Runs last because it sets the frame's title and fixes the size from the finished layout.
    SetPageCount(0);
}

void FrmPrintSetting::SetPageCount(std::int16_t iPageCount) {
    pageCount_ = iPageCount;
    Frame1->setTitle(QStringLiteral("打印图像") + QStringLiteral("(总页数:") +
                     QString::number(iPageCount) + QStringLiteral(")"));
    // The title's length changes with the count, so the fixed size is worked out again.
    setFixedSize(sizeHint());
}

void FrmPrintSetting::InitForm(std::int16_t iPageCount) {
    SetPageCount(iPageCount);
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    // Blocks until the dialog closes; the outcome is read from mPrintType, not from a return
    // value.
    exec();
}

QString FrmPrintSetting::ChosenPages() const {
    switch (options_->checkedId()) {
    case 1:
        return txtPrintPages->text().trimmed();
    case 2:
        return {};
    // Covers id 0 and also -1, which the group gives while no choice is checked; both mean the
    // selected page.
    default:
        return QString::number(selectedPage_);
    }
}

bool FrmPrintSetting::CheckChoice() {
    if (options_->checkedId() != 1)
        return true;
    const QString pages = txtPrintPages->text().trimmed();
    QString refused;
    if (pages.isEmpty()) {
        refused =
            QStringLiteral("打印方式选择为<指定页码>时，请输入要打印的相关页码(页码间用逗号分割)!");
    } else {
        // The whole list is checked here, so that a wrong entry never
        // leaves the operator with half a job already printed.
        std::vector<int> list;
        // pageCount_ bounds the check, so SetPageCount or InitForm must have set it first; before
        // that it is 0.
        if (const core::Result parsed = ParsePrintPages(pages, pageCount_, &list); !parsed)
            refused = parsed.message();
    }
    if (refused.isEmpty())
        return true;
    // The dialog stays open with the focus in the field, ready for a corrected list.
    ShowMessage(refused, windowTitle(), MessageIcon::Information);
    txtPrintPages->setFocus();
    return false;
}

void FrmPrintSetting::Accept() {
    if (!CheckChoice())
        return;
    const int chosen = options_->checkedId();
    // No choice checked gives -1, which as a PrintType would read as Cancelled, so it is turned
    // into SelectedPage here.
    mPrintType = chosen < 0 ? PrintType::SelectedPage : PrintType(chosen);
    mPrintPages =
        mPrintType == PrintType::ListedPages ? txtPrintPages->text().trimmed() : QString();
    accept();
}

// Overrides QDialog's reject, so Esc and the close button end up here as well as the cancel key,
// and no earlier choice survives in the two fields.
void FrmPrintSetting::reject() {
    mPrintType = PrintType::Cancelled;
    mPrintPages.clear();
    QDialog::reject();
}

void FrmPrintSetting::Preview() {
    if (!CheckChoice())
        return;
    const QString pages = ChosenPages();
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog preview(&printer, this);
    preview.setObjectName(QStringLiteral("PrintPreview"));
    preview.setWindowTitle(QStringLiteral("打印预览"));
    // The preview asks for its pages again whenever it needs repainting, for instance after a
    // change of paper, so the list is captured by value and printed anew each time.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this, pages](QPrinter* target) {
        BusyCursor busy;
        ShowFailure(PrintImages(*target, fileName_, pages), MessageIcon::Critical);
    });
    preview.exec();
}

} // namespace ll::gui
