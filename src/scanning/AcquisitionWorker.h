#pragma once

#include "imaging/Image.h"
#include "scanning/Scanner.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <thread>

namespace ll::scanning {

struct AcquisitionOutcome {
    AcquireStatus status = AcquireStatus::End; // End, Cancelled or Failed
    int pages = 0;                             // pages delivered
    QString message;                           // why it failed
};

// Runs one acquisition off the user-interface thread. Pages arrive through
// PageAcquired, in scan order, on the thread that owns this object (the UI
// thread); Finished follows the last page. While it runs the worker owns the
// scanner: the caller opens and sets it up before Start and touches it again
// only after Finished.
class AcquisitionWorker : public QObject {
    Q_OBJECT
public:
    explicit AcquisitionWorker(Scanner& scanner, QObject* parent = nullptr);
    // Stops a running acquisition and waits for it; undelivered pages are dropped.
    ~AcquisitionWorker() override;

    // False when already running or the scanner has no open session.
    bool Start();
    // Asks the device to stop; pages already delivered (or on their way)
    // stay delivered, the page being scanned is dropped. Finished reports
    // Cancelled.
    void Stop();
    bool IsRunning() const { return running_; }

    // With it on (the default) a failure is also shown through the message
    // notifier on this object's thread; the log line is written either way.
    void SetShowFailureMessage(bool show) { showFailureMessage_ = show; }

signals:
    void PageAcquired(const ll::imaging::Image& page, int pageNumber);
    void Finished(const ll::scanning::AcquisitionOutcome& outcome);

private:
    void Run();
    void Deliver(imaging::Image page, int pageNumber);
    void Complete(AcquisitionOutcome outcome);

    Scanner& scanner_;
    std::thread thread_;
    bool running_ = false;
    // The thread is still scanning; a stop after its end must not leave a
    // cancel request behind for the next run.
    std::atomic<bool> scanning_{false};
    bool showFailureMessage_ = true;
};

} // namespace ll::scanning

Q_DECLARE_METATYPE(ll::scanning::AcquisitionOutcome)
