/*
 * Runs a work function on a QtConcurrent thread and brings its progress and its end back to the UI
 * thread. Run gives the work a core::Progress that writes into a QPromise; the watcher turns this
 * into signals for ShowProgress, which feeds the sink or the dialog, and for Finish, which calls
 * the callback. Cancelling only sets a shared atomic flag that the work has to look at. The input
 * filter, busy cursor and running count are taken in the constructor and given back once, by
 * Finish or by the destructor.
 */
#include "gui/BackgroundTask.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QProgressDialog>
#include <QPromise>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace ll::gui {
namespace {

// Progress travels as an integer through the future.
constexpr int kSteps = 1000;
// Short operations end before the dialog would appear and only show the
// busy cursor.
constexpr int kDialogDelayMs = 500;

// Tasks that have not ended yet. A plain int is enough because it is changed and read on the UI
// thread, not by the work.
int& RunningCount() {
    static int running = 0;
    return running;
}

bool IsInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

} // namespace

BackgroundTask::BackgroundTask(QWidget* owner, const QString& status, bool cancellable,
                               ProgressSink sink)
    : QObject(owner), window_(owner->window()), sink_(std::move(sink)) {
    if (!sink_) {
        dialog_ = new QProgressDialog(status, QStringLiteral("取消"), 0, kSteps, window_);
        dialog_->setObjectName(QStringLiteral("BackgroundTaskProgress"));
        dialog_->setWindowTitle(window_->windowTitle());
        // Not modal: a modal progress dialog pumps events in setValue. The
        // input filter keeps the window still instead.
        dialog_->setWindowModality(Qt::NonModal);
        // Both are off so that reaching 1000 neither resets nor hides the dialog; it stays until
        // the task deletes it.
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        dialog_->setMinimumDuration(kDialogDelayMs);
        if (!cancellable)
            dialog_->setCancelButton(nullptr);
        connect(dialog_, &QProgressDialog::canceled, this, [this] { cancel_->store(true); });
        dialog_->setValue(0); // starts the delay after which the dialog shows itself
    }

    connect(&watcher_, &QFutureWatcher<void>::progressValueChanged, this,
            [this](int value) { ShowProgress(value, {}); });
    // -1 marks a text without a new value, as the empty text above marks a value without a new
    // text.
    connect(&watcher_, &QFutureWatcher<void>::progressTextChanged, this,
            [this](const QString& text) { ShowProgress(-1, text); });
    connect(&watcher_, &QFutureWatcher<void>::finished, this, &BackgroundTask::Finish);

    // Installed on the application because input goes to whichever child widget it hits, not to
    // the window alone.
    qApp->installEventFilter(this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++RunningCount();
}

BackgroundTask::~BackgroundTask() {
    // Setting the flag does not stop the thread, so this blocks the UI thread until the work
    // returns. Work that seldom looks at the flag delays the closing of its owner.
    if (watcher_.isRunning()) {
        cancel_->store(true);
        watcher_.waitForFinished();
    }
    if (!done_) {
        // Ended without Finish: the owner went first.
        qApp->removeEventFilter(this);
        QApplication::restoreOverrideCursor();
        --RunningCount();
    }
    delete dialog_;
}

// Nobody has to keep the task: it is a child of the owner and deletes itself after Finish. The
// callback is stored before Run, so it is in place when the end is reported.
void BackgroundTask::Start(QWidget* owner, const QString& status, bool cancellable, Work work,
                           std::function<void()> finished) {
    auto* task = new BackgroundTask(owner, status, cancellable, {});
    task->finished_ = std::move(finished);
    task->Run(std::move(work));
}

void BackgroundTask::Start(QWidget* owner, ProgressSink show, Work work,
                           std::function<void()> finished, QAbstractButton* cancel) {
    auto* task = new BackgroundTask(owner, {}, false, std::move(show));
    task->finished_ = std::move(finished);
    if (cancel) {
        task->cancelButton_ = cancel;
        // With the task as context, the connection ends with it and a later click on the button
        // does nothing.
        connect(cancel, &QAbstractButton::clicked, task, [task] { task->cancel_->store(true); });
    }
    task->Run(std::move(work));
}

void BackgroundTask::Run(Work work) {
    // The lambda's own reference keeps the flag alive while the work uses the raw pointer in
    // Progress.
    auto cancel = cancel_;
    watcher_.setFuture(QtConcurrent::run([work = std::move(work), cancel](QPromise<void>& promise) {
        promise.setProgressRange(0, kSteps);
        core::Progress progress;
        progress.cancel = cancel.get();
        progress.report = [&promise](double fraction, const QString& text) {
            // Clamped, then cut to a whole step: 0.4567 becomes 456 and 1.2 becomes 1000.
            const int value = int(std::clamp(fraction, 0.0, 1.0) * kSteps);
            if (text.isEmpty())
                promise.setProgressValue(value);
            else
                promise.setProgressValueAndText(value, text);
        };
        work(progress);
    }));
}

bool BackgroundTask::Running() {
    return RunningCount() > 0;
}

void BackgroundTask::ShowProgress(int value, const QString& status) {
    // The sink gets both arguments as they come, so it has to take -1 as "value unchanged" and
    // empty text as "status unchanged".
    if (sink_) {
        sink_(value, status);
        return;
    }
    if (!dialog_)
        return;
    if (value >= 0)
        dialog_->setValue(value);
    if (!status.isEmpty())
        dialog_->setLabelText(status);
}

void BackgroundTask::Finish() {
    // Set so that the destructor does not give the filter, cursor and count back a second time.
    // All three are released before the callback runs, so it can open a message box or start
    // another task.
    done_ = true;
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
    --RunningCount();
    delete dialog_;
    // Deferred because this slot is called by watcher_, which is a member of the object being
    // deleted.
    deleteLater();
    if (finished_)
        finished_();
}

bool BackgroundTask::eventFilter(QObject* watched, QEvent* event) {
    if (!IsInput(event->type()) || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != window_)
        return false; // the progress dialog and other windows work on
    // The caller's cancel button is the one widget of the window that keeps its input; a Close
    // sent to it is still dropped.
    if (cancelButton_ && widget == cancelButton_ && event->type() != QEvent::Close)
        return false;
    // An accepted override keeps the key from firing a shortcut; an ignored
    // close keeps the window open.
    if (event->type() == QEvent::ShortcutOverride)
        event->accept();
    else if (event->type() == QEvent::Close)
        event->ignore();
    return true;
}

} // namespace ll::gui
