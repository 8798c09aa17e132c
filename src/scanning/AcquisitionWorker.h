#pragma once

#include "core/Result.h"
#include "imaging/Image.h"
#include "scanning/Scanner.h"

#include <QString>
#include <atomic>
#include <functional>
#include <thread>

namespace ll::scanning {

struct AcquisitionOutcome {
    AcquireStatus status = AcquireStatus::End; // End, Cancelled or Failed
    int pages = 0;                             // pages delivered
    // Status Failed: the operator's words and the cause (the device's own).
    core::Failure failure;
    // Status Failed by the feeder: the pages delivered are whole, and the
    // operator can clear the feeder and scan on.
    FeederFault fault = FeederFault::None;
};

// The operator's text when a feeder run ends before its first page.
inline const QString kNoPaperText = QStringLiteral("进纸器中没有纸张");

// Reads one acquisition from the device on a thread of its own and hands
// every page, converted and in scan order, to a sink on that thread; the
// sink may block (a full queue holds the device back). While it runs the
// worker owns the scanner: the caller opens and sets it up before Start and
// touches it again only after Wait.
class AcquisitionWorker {
public:
    // Answers false to end the run: the page is not taken and the device
    // is stopped.
    using PageSink = std::function<bool(imaging::Image page, int pageNumber)>;
    // Called once, last, on the worker's thread.
    using EndSink = std::function<void(const AcquisitionOutcome& outcome)>;

    explicit AcquisitionWorker(Scanner& scanner);
    // Stops a running acquisition and waits for it.
    ~AcquisitionWorker();
    AcquisitionWorker(const AcquisitionWorker&) = delete;
    AcquisitionWorker& operator=(const AcquisitionWorker&) = delete;

    // False when a run is under way or the scanner has no open session.
    bool Start(PageSink onPage, EndSink onEnd);
    // Asks the device to stop, from any thread; the page being scanned is
    // dropped and the end reports Cancelled.
    void Stop();
    // Waits until the run has ended (its end sink has returned).
    void Wait();
    bool IsRunning() const { return running_; }

private:
    void Run(const PageSink& onPage, const EndSink& onEnd);

    Scanner& scanner_;
    std::thread thread_;
    std::atomic<bool> running_{false};
};

} // namespace ll::scanning
