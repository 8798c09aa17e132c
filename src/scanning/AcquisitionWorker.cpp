/*
 * Pulls pages from the scanner in a loop on a thread of its own, converts each frame to an image
 * and passes it to the caller's page sink until the device ends, fails or is cancelled, or the
 * sink refuses a page. Start launches that loop in Run, Stop only asks the device to cancel, and
 * Wait joins the thread. The atomic running_ is the state shared between caller and loop; it stays
 * set from Start until the end sink has returned.
 */
#include "scanning/AcquisitionWorker.h"

#include "core/AppGlobals.h"
#include "core/Log.h"
#include "imaging/RawFrame.h"

namespace ll::scanning {

AcquisitionWorker::AcquisitionWorker(Scanner& scanner) : scanner_(scanner) {}

AcquisitionWorker::~AcquisitionWorker() {
    if (thread_.joinable()) {
        // Without the cancel, the join would wait for the run to end by itself.
        Stop();
        thread_.join();
    }
}

bool AcquisitionWorker::Start(PageSink onPage, EndSink onEnd) {
    if (running_ || !scanner_.IsOpen())
        return false;
    if (thread_.joinable())
        thread_.join(); // the previous run has ended already
    // Set before the thread exists, so a Stop or a second Start right after this call already sees
    // the run.
    running_ = true;
    thread_ =
        std::thread([this, page = std::move(onPage), end = std::move(onEnd)] { Run(page, end); });
    return true;
}

void AcquisitionWorker::Stop() {
    if (running_)
        scanner_.RequestCancel();
}

// Must not be called from a sink: the worker's thread would be joining itself.
void AcquisitionWorker::Wait() {
    if (thread_.joinable())
        thread_.join();
}

void AcquisitionWorker::Run(const PageSink& onPage, const EndSink& onEnd) {
    AcquisitionOutcome outcome;
    for (;;) {
        AcquireResult result = scanner_.AcquireNext();
        if (result.status != AcquireStatus::Page) {
            outcome.status = result.status;
            outcome.failure = result.failure;
            outcome.fault = result.fault;
            // A feeder that ends before its first page had no paper in it.
            if (result.status == AcquireStatus::End && outcome.pages == 0) {
                outcome.status = AcquireStatus::Failed;
                outcome.failure =
                    core::Fail(core::FailKind::NotFound, QStringLiteral("no page before the end"),
                               kNoPaperText);
                outcome.fault = FeederFault::NoPaper;
            }
            break;
        }
        // Converted here, so the receiving thread only cleans and stores.
        imaging::Image page = imaging::ImageFromRawFrame(result.frame);
        if (page.IsEmpty()) {
            scanner_.RequestCancel();
            scanner_.AcquireNext(); // ends the device's run
            outcome.status = AcquireStatus::Failed;
            outcome.failure = core::Fail(core::FailKind::Corrupt,
                                         QStringLiteral("the frame does not describe its bytes"),
                                         QStringLiteral("扫描仪送来的图像无法使用，扫描已停止"));
            break;
        }
        if (!onPage(std::move(page), outcome.pages + 1)) {
            scanner_.RequestCancel();
            scanner_.AcquireNext();
            outcome.status = AcquireStatus::Cancelled;
            break;
        }
        // Counted only once the sink has accepted the page: a refusal of page 3 reports 2 pages.
        ++outcome.pages;
    }
    if (outcome.status == AcquireStatus::Failed)
        core::WriteLog(QStringLiteral("AcquisitionWorker-Err:") + outcome.failure.text(),
                       core::AppTitle + QStringLiteral("[ScanView]"));
    onEnd(outcome);
    // Cleared last, so a Start made from inside the end sink is still refused.
    running_ = false;
}

} // namespace ll::scanning
