#include "scanning/AcquisitionWorker.h"

#include "core/AppGlobals.h"
#include "core/Hooks.h"
#include "core/Log.h"
#include "imaging/RawFrame.h"

#include <QMetaObject>
#include <memory>

namespace ll::scanning {

AcquisitionWorker::AcquisitionWorker(Scanner& scanner, QObject* parent)
    : QObject(parent), scanner_(scanner) {}

AcquisitionWorker::~AcquisitionWorker() {
    if (thread_.joinable()) {
        scanner_.RequestCancel();
        thread_.join();
    }
}

bool AcquisitionWorker::Start() {
    if (running_ || !scanner_.IsOpen())
        return false;
    if (thread_.joinable())
        thread_.join(); // the previous run has posted its end already
    running_ = true;
    scanning_ = true;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void AcquisitionWorker::Stop() {
    if (running_ && scanning_)
        scanner_.RequestCancel();
}

void AcquisitionWorker::Run() {
    int pages = 0;
    for (;;) {
        AcquireResult result = scanner_.AcquireNext();
        if (result.status != AcquireStatus::Page) {
            Complete({result.status, pages, result.message});
            return;
        }
        // Converted here, so the receiving thread only stores and shows.
        imaging::Image page = imaging::ImageFromRawFrame(result.frame);
        if (page.IsEmpty()) {
            scanner_.RequestCancel();
            scanner_.AcquireNext(); // ends the device's run
            Complete({AcquireStatus::Failed, pages,
                      QStringLiteral("扫描仪送来的图像无法使用，扫描已停止")});
            return;
        }
        Deliver(std::move(page), ++pages);
    }
}

// Queued calls to one receiver run in the order they were posted, so pages
// arrive in scan order and before the end.
void AcquisitionWorker::Deliver(imaging::Image page, int pageNumber) {
    auto shared = std::make_shared<imaging::Image>(std::move(page));
    QMetaObject::invokeMethod(
        this, [this, shared, pageNumber] { emit PageAcquired(*shared, pageNumber); },
        Qt::QueuedConnection);
}

void AcquisitionWorker::Complete(AcquisitionOutcome outcome) {
    scanning_ = false;
    QMetaObject::invokeMethod(
        this,
        [this, outcome] {
            if (thread_.joinable())
                thread_.join();
            running_ = false;
            if (outcome.status == AcquireStatus::Failed) {
                core::WriteLog(QStringLiteral("AcquisitionWorker-Err:") + outcome.message,
                               core::AppTitle + QStringLiteral("[ScanView]"));
                if (showFailureMessage_)
                    core::ShowMessage(outcome.message, core::AppTitle, core::MessageIcon::Critical);
            }
            emit Finished(outcome);
        },
        Qt::QueuedConnection);
}

} // namespace ll::scanning
