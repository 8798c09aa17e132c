#pragma once

#include "core/Progress.h"

#include <QDialog>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace ll::gui {

// One page of a wizard: the white header band with its title and
// description, the page's own controls, and the red error label.
class WizardPage : public QWidget {
    Q_OBJECT
public:
    WizardPage(const QString& caption, const QString& description, QWidget* parent = nullptr);

    QLabel* lblCaption = nullptr;
    QLabel* lblCaptionDesc = nullptr;
    QLabel* lblError = nullptr;

    // Where the page puts its controls, between the header and the error
    // label.
    QVBoxLayout* Content() const { return content_; }

    // A failed check: the reason in red in `label` (the error label unless
    // the page uses another) and a beep.
    static void ShowCheckFailure(QLabel* label, const QString& text);
    void ClearError();

private:
    QVBoxLayout* content_ = nullptr;
};

// Gives Enter in `control` a meaning of its own on a page: `handle` runs on
// each press and returns whether it took the key; a key it leaves goes on
// to "下一步 >".
void OnEnterKey(QWidget* control, std::function<bool()> handle);

// The last page of every wizard: a status line and a progress bar that
// follows the operation.
class WizardRunPage : public WizardPage {
    Q_OBJECT
public:
    WizardRunPage(const QString& description, QWidget* parent = nullptr);

    QLabel* lblDesc = nullptr;
    QProgressBar* pBar = nullptr;

    void ShowStatus(const QString& text);
};

// The frame the three wizards share: a stack of pages of which one shows,
// and along the bottom "< 上一步  ", "下一步 >" / "完 成", "取消" and, in
// the export wizard, "直接导出". State n shows page n; "< 上一步  " returns
// to the previous state. The run page's operation runs off the UI thread;
// meanwhile the window takes no input and cannot be closed.
//
// Keys: Enter presses "下一步 >" / "完 成" on every page, wherever the focus
// is, save in a control that a page gives a meaning of its own for Enter
// (OnEnterKey); the other buttons are pressed with Space. Escape cancels. A
// page just shown has the focus on its first control.
class WizardFrame : public QDialog {
    Q_OBJECT
public:
    QPushButton* cmdPre = nullptr;
    QPushButton* cmdNext = nullptr;
    QPushButton* cmdCancle = nullptr;
    QPushButton* cmdFinish = nullptr; // export wizard only

    std::int16_t State() const { return state_; }
    std::int16_t PreviousState() const { return previousState_; }
    // True while the run page's operation is going.
    bool Running() const { return running_; }
    WizardPage* Page(int state) const;

protected:
    WizardFrame(const QString& caption, bool withFinish, QWidget* parent);

    // Adds the page shown in the next state (1, 2, ...); the last one added
    // is the run page.
    void AddPage(WizardPage* page);
    WizardRunPage* RunPage() const;

    // Shows the page of the current state and sets the buttons for it.
    void RefreshWizardControl();
    // Called before a middle page is shown (rebuild it from earlier pages).
    virtual void InitPage(int state) { (void)state; }
    virtual void Next() = 0;
    virtual void Previous();
    virtual void Finish() {}

    void GoTo(std::int16_t state, std::int16_t previous);
    void SetPreviousState(std::int16_t previous) { previousState_ = previous; }

    // Runs `work` off the UI thread with the run page's bar following its
    // progress; `done` runs on the UI thread afterwards. "< 上一步  ",
    // "取消", "直接导出" and the close box are out of use meanwhile, except
    // that a cancellable run keeps "取消", which asks the work to stop.
    void StartRun(std::function<void(const core::Progress&)> work, std::function<void()> done,
                  bool cancellable = false);
    // The end of a run that leaves the run page shown: the bar goes, and
    // "完 成" is usable and has the focus.
    void EndRun();

    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Gives the focus to the shown page's first control, else to "下一步 >"
    // (or, while that is off, to the page itself).
    void FocusPage(WizardPage* page);

    QStackedWidget* stack_ = nullptr;
    std::vector<WizardPage*> pages_;
    std::int16_t state_ = 1;
    std::int16_t previousState_ = 1;
    bool running_ = false;
};

} // namespace ll::gui
