/*
 * Builds the frame of a step-by-step dialog and its pages, and keeps the state number that decides
 * which page shows and which buttons work. GoTo() and Previous() change the state and hand over to
 * RefreshWizardControl(), which lets the derived wizard prepare a middle page, sets the buttons,
 * then shows and focuses the page. StartRun() locks the buttons and passes the work to
 * BackgroundTask, whose reports move the bar on the last page. While it runs, running_ makes
 * reject() and closeEvent() refuse to close; the caller's done callback decides what follows, such
 * as EndRun().
 */
#include "gui/wizards/WizardFrame.h"

#include "gui/BackgroundTask.h"
#include "gui/BusyCursor.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ll::gui {
namespace {

QFrame* Rule(QWidget* parent, const char* name) {
    auto* rule = new QFrame(parent);
    rule->setObjectName(QLatin1String(name));
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    return rule;
}

// Parented to the control it watches, so the filter and whatever its handler captured live until
// that control is destroyed.
class EnterKeyFilter : public QObject {
public:
    EnterKeyFilter(QObject* parent, std::function<bool()> handle)
        : QObject(parent), handle_(std::move(handle)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Enter on the number pad carries KeypadModifier, so that bit is masked out;
            // Shift+Enter or Ctrl+Enter still fails the test. The handler stands last in the
            // condition and so runs for a plain Enter only. Returning true stops the press before
            // it can reach the dialog's default button.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && handle_())
                return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool()> handle_;
};

} // namespace

void OnEnterKey(QWidget* control, std::function<bool()> handle) {
    control->installEventFilter(new EnterKeyFilter(control, std::move(handle)));
}

// --- pages -------------------------------------------------------------------------

WizardPage::WizardPage(const QString& caption, const QString& description, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->setSpacing(0);

    auto* band = new QWidget(this);
    band->setObjectName(QStringLiteral("Picture1"));
    band->setAutoFillBackground(true);
    QPalette palette = band->palette();
    // The automatic background fill paints with the Window role, so that role takes the Base
    // colour; the band then follows the palette instead of a fixed white.
    palette.setColor(QPalette::Window, palette.color(QPalette::Base));
    band->setPalette(palette);
    auto* bandLayout = new QVBoxLayout(band);
    bandLayout->setContentsMargins(12, 8, 12, 8);
    lblCaption = new QLabel(caption, band);
    lblCaption->setObjectName(QStringLiteral("lblCaption"));
    QFont bold = lblCaption->font();
    bold.setBold(true);
    bold.setPointSize(9);
    lblCaption->setFont(bold);
    lblCaptionDesc = new QLabel(description, band);
    lblCaptionDesc->setObjectName(QStringLiteral("lblCaptionDesc"));
    lblCaptionDesc->setIndent(16);
    bandLayout->addWidget(lblCaption);
    bandLayout->addWidget(lblCaptionDesc);
    layout->addWidget(band);
    layout->addWidget(Rule(this, "Frame2"));

    auto* body = new QWidget(this);
    content_ = new QVBoxLayout(body);
    content_->setContentsMargins(16, 10, 16, 4);
    // The body takes all spare height, which keeps the error label at the bottom edge however few
    // controls a page has.
    layout->addWidget(body, 1);

    lblError = new QLabel(this);
    lblError->setObjectName(QStringLiteral("lblError"));
    lblError->setWordWrap(true);
    lblError->setContentsMargins(16, 0, 16, 0);
    lblError->setStyleSheet(QStringLiteral("color: red;"));
    layout->addWidget(lblError);
}

// The label stays red afterwards, and ClearError() empties lblError only: a page that passes
// another label has to restore its text and style itself.
void WizardPage::ShowCheckFailure(QLabel* label, const QString& text) {
    label->setStyleSheet(QStringLiteral("color: red;"));
    label->setText(text);
    QApplication::beep();
}

void WizardPage::ClearError() {
    lblError->clear();
}

WizardRunPage::WizardRunPage(const QString& description, QWidget* parent)
    : WizardPage(QStringLiteral("请销后"), description, parent) {
    // This stretch and the equal one after the bar keep the status line and bar vertically
    // centred.
    Content()->addStretch(1);
    lblDesc = new QLabel(this);
    lblDesc->setObjectName(QStringLiteral("lblDesc"));
    lblDesc->setAlignment(Qt::AlignCenter);
    lblDesc->setWordWrap(true);
    Content()->addWidget(lblDesc);
    pBar = new QProgressBar(this);
    pBar->setObjectName(QStringLiteral("pBar"));
    pBar->setRange(0, 100);
    pBar->setValue(0);
    pBar->setVisible(false);
    Content()->addWidget(pBar);
    Content()->addStretch(1);
}

void WizardRunPage::ShowStatus(const QString& text) {
    lblDesc->setText(text);
}

// --- frame -------------------------------------------------------------------------

WizardFrame::WizardFrame(const QString& caption, bool withFinish, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
    setWindowTitle(caption);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_, 1);
    layout->addWidget(Rule(this, "Frame3"));

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 4, 12, 0);
    if (withFinish) {
        cmdFinish = new QPushButton(QStringLiteral("直接导出"), this);
        cmdFinish->setObjectName(QStringLiteral("cmdFinish"));
        buttons->addWidget(cmdFinish);
        connect(cmdFinish, &QPushButton::clicked, this, [this] {
            BusyCursor busy;
            Finish();
        });
    }
    buttons->addStretch(1);
    cmdPre = new QPushButton(QStringLiteral("< 上一步  "), this);
    cmdPre->setObjectName(QStringLiteral("cmdPre"));
    cmdNext = new QPushButton(QStringLiteral("下一步 >"), this);
    cmdNext->setObjectName(QStringLiteral("cmdNext"));
    cmdNext->setDefault(true);
    cmdCancle = new QPushButton(QStringLiteral("取消"), this);
    cmdCancle->setObjectName(QStringLiteral("cmdCancle"));
    // Enter always goes on: no other button takes it over when it has the
    // focus (a disabled "下一步 >" would otherwise hand the focus, and with
    // it Enter, to "取消").
    cmdPre->setAutoDefault(false);
    cmdCancle->setAutoDefault(false);
    if (cmdFinish)
        cmdFinish->setAutoDefault(false);
    buttons->addWidget(cmdPre);
    buttons->addWidget(cmdNext);
    buttons->addSpacing(12);
    buttons->addWidget(cmdCancle);
    layout->addLayout(buttons);

    connect(cmdPre, &QPushButton::clicked, this, [this] { Previous(); });
    connect(cmdNext, &QPushButton::clicked, this, [this] {
        BusyCursor busy;
        Next();
    });
    // During a cancellable run a click still arrives here, but reject() ignores it while running_
    // is set; stopping the work is left to BackgroundTask, which is given the button in
    // StartRun().
    connect(cmdCancle, &QPushButton::clicked, this, &WizardFrame::reject);
    setFixedSize(560, 430);
}

// States count from 1 and the vector from 0: with three pages, state 1 gives pages_[0], while 0
// and 4 give nullptr.
WizardPage* WizardFrame::Page(int state) const {
    return state >= 1 && state <= int(pages_.size()) ? pages_[std::size_t(state - 1)] : nullptr;
}

// The page's buttons must exist before this call, since one created later would keep its
// auto-default behaviour and could take Enter. The order of calls fixes the state numbers.
void WizardFrame::AddPage(WizardPage* page) {
    for (QPushButton* button : page->findChildren<QPushButton*>())
        button->setAutoDefault(false);
    pages_.push_back(page);
    stack_->addWidget(page);
}

WizardRunPage* WizardFrame::RunPage() const {
    return pages_.empty() ? nullptr : qobject_cast<WizardRunPage*>(pages_.back());
}

void WizardFrame::RefreshWizardControl() {
    // Each button is set once: switching "下一步 >" off and on again would
    // move the focus away from it.
    const int last = int(pages_.size());
    const bool runPage = state_ >= last;
    // Runs before the page is shown, and also on the way back: with three pages, state 2 is
    // prepared on each entry, states 1 and 3 never.
    if (state_ > 1 && !runPage)
        InitPage(state_);
    cmdNext->setText(runPage ? QStringLiteral("完 成") : QStringLiteral("下一步 >"));
    cmdNext->setEnabled(!runPage);
    cmdPre->setEnabled(state_ > 1 && !runPage);
    cmdCancle->setEnabled(!runPage);
    if (WizardPage* page = Page(state_)) {
        stack_->setCurrentWidget(page);
        FocusPage(page);
    }
}

void WizardFrame::FocusPage(WizardPage* page) {
    QWidget* target = nullptr;
    // The focus chain is a ring through the whole window, so the walk ends on returning to the
    // page and skips widgets outside it. Visibility is tested relative to the page because the
    // dialog itself may not be on screen yet.
    for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        if (!page->isAncestorOf(w) || !w->isVisibleTo(page) || !w->isEnabled() ||
            !(w->focusPolicy() & Qt::TabFocus))
            continue;
        target = w;
        break;
    }
    // Of a group of options, the chosen one.
    if (auto* option = qobject_cast<QRadioButton*>(target); option && !option->isChecked()) {
        // Options without a button group are exclusive among siblings, so the parent's direct
        // children are searched instead.
        const QList<QAbstractButton*> group =
            option->group() ? option->group()->buttons()
                            : option->parentWidget()->findChildren<QAbstractButton*>(
                                  Qt::FindDirectChildrenOnly);
        for (QAbstractButton* other : group)
            if (qobject_cast<QRadioButton*>(other) && other->isChecked() && other->isEnabled())
                target = other;
    }
    if (!target)
        target = cmdNext->isEnabled() ? static_cast<QWidget*>(cmdNext) : page;
    target->setFocus(Qt::OtherFocusReason);
}

void WizardFrame::GoTo(std::int16_t state, std::int16_t previous) {
    previousState_ = previous;
    state_ = state;
    RefreshWizardControl();
}

// Only one step is remembered. After GoTo(3, 2) this leaves both states at 2, so a further step
// back needs SetPreviousState() first.
void WizardFrame::Previous() {
    state_ = previousState_;
    RefreshWizardControl();
}

void WizardFrame::StartRun(std::function<void(const core::Progress&)> work,
                           std::function<void()> done, bool cancellable) {
    running_ = true;
    cmdPre->setEnabled(false);
    cmdNext->setEnabled(false);
    cmdCancle->setEnabled(cancellable);
    if (cmdFinish)
        cmdFinish->setEnabled(false);
    // The last page added must be a WizardRunPage; the result is used without a test.
    WizardRunPage* page = RunPage();
    page->pBar->setValue(0);
    page->pBar->setVisible(true);
    BackgroundTask::Start(
        this,
        [page](int permille, const QString& status) {
            // Progress comes in thousandths and the bar runs to 100, so 437 shows as 43. A
            // negative value leaves the bar alone, and an empty status keeps the previous text.
            if (permille >= 0)
                page->pBar->setValue(permille / 10);
            if (!status.isEmpty())
                page->ShowStatus(status);
        },
        std::move(work),
        [this, done = std::move(done)] {
            // Cleared before done() so that the callback can close the dialog. The other buttons
            // stay as the run left them until done() calls EndRun() or changes the state.
            running_ = false;
            if (cmdFinish)
                cmdFinish->setEnabled(true);
            done();
        },
        cancellable ? cmdCancle : nullptr);
}

void WizardFrame::EndRun() {
    if (WizardRunPage* page = RunPage())
        page->pBar->setVisible(false);
    // Must come before setFocus(), as a disabled button does not accept the focus.
    cmdNext->setEnabled(true);
    cmdNext->setFocus(Qt::OtherFocusReason);
}

void WizardFrame::reject() {
    // Escape and the close box do nothing while the operation runs.
    if (!running_)
        QDialog::reject();
}

void WizardFrame::closeEvent(QCloseEvent* event) {
    if (running_)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

} // namespace ll::gui
