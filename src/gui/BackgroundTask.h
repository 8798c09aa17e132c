#pragma once

#include "core/Progress.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class QAbstractButton;
class QProgressDialog;
class QWidget;

namespace ll::gui {

// Runs one long library operation off the UI thread, so the window stays
// painted without a nested event loop. While it runs, the owner's window
// takes no input (clicks, keys, shortcuts and closing are dropped) and the
// busy cursor is up; when it takes longer than a moment, a progress dialog
// shows the fraction and status texts the operation reports, with a cancel
// button when the operation can stop.
class BackgroundTask : public QObject {
    Q_OBJECT
public:
    using Work = std::function<void(const core::Progress&)>;

    // Starts `work` and returns at once; `finished` runs on the UI thread
    // when it is done. The task belongs to the owner: should the owner go
    // first, the work is told to cancel and waited for, and `finished` does
    // not run.
    static void Start(QWidget* owner, const QString& status, bool cancellable, Work work,
                      std::function<void()> finished);

    // Start for a window that shows the progress itself (a wizard's run
    // page): no dialog; `show` gets the share done (0..1000) and each status
    // text on the UI thread. A `cancel` button of that window stays usable
    // and asks the work to stop.
    using ProgressSink = std::function<void(int permille, const QString& status)>;
    static void Start(QWidget* owner, ProgressSink show, Work work, std::function<void()> finished,
                      QAbstractButton* cancel = nullptr);

    // True while a task runs.
    static bool Running();

    ~BackgroundTask() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    BackgroundTask(QWidget* owner, const QString& status, bool cancellable, ProgressSink sink);
    void Run(Work work);
    void ShowProgress(int value, const QString& status);
    void Finish();

    QPointer<QWidget> window_;
    QPointer<QProgressDialog> dialog_;
    QPointer<QAbstractButton> cancelButton_;
    QFutureWatcher<void> watcher_;
    std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
    ProgressSink sink_;
    std::function<void()> finished_;
    bool done_ = false;
};

// BackgroundTask for work that returns a value (a core::Result, a record),
// handed to `done` on the UI thread.
template <class T>
void RunInBackground(QWidget* owner, const QString& status,
                     std::function<T(const core::Progress&)> work,
                     std::function<void(const T&)> done, bool cancellable = false) {
    auto value = std::make_shared<T>();
    BackgroundTask::Start(
        owner, status, cancellable,
        [work = std::move(work), value](const core::Progress& progress) {
            *value = work(progress);
        },
        [done = std::move(done), value] { done(*value); });
}

} // namespace ll::gui
