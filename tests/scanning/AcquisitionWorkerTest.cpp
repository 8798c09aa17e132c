/*
 * Runs AcquisitionWorker against the SANE test device and against a scripted scanner, and checks
 * what reaches its two callbacks: one per page, which answers whether the page is taken, and one
 * with the outcome. Most cases open a scanner, hand it to a worker and go through the fixture's
 * RunToEnd, which starts, waits and leaves the results in members for the test to compare. The
 * last case drives the worker itself, because it destroys it in the middle of a run.
 */
#include "scanning/AcquisitionWorker.h"

#include "SaneTestEnvironment.h"
#include "ScriptedScanner.h"
#include "core/Log.h"
#include "core/TestSupport.h"
#include "scanning/sane/SaneScanner.h"

#include <QFile>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <thread>

namespace ll::scanning {
namespace {

using test::ScriptedScanner;

class AcquisitionWorkerTest : public test::AppFolderTest {
protected:
    // Runs the worker to its end, recording what arrives. `onPage` answers
    // whether the page is taken.
    void RunToEnd(AcquisitionWorker& worker, const std::function<bool(int)>& onPage = {}) {
        // Taken before the start, so that the page callback can compare its own thread with the
        // one that called Start.
        const std::thread::id caller = std::this_thread::get_id();
        ASSERT_TRUE(worker.Start(
            [&](imaging::Image page, int number) {
                // Latches: one page delivered on the caller's thread makes it false for good. With
                // no pages it stays true and proves nothing.
                offCallerThread_ = offCallerThread_ && std::this_thread::get_id() != caller;
                numbers_.push_back(number);
                pages_.push_back(std::move(page));
                return onPage ? onPage(number) : true;
            },
            [&](const AcquisitionOutcome& outcome) { outcome_ = outcome; }));
        // The callbacks hold references to this frame and fill the members without a lock, so
        // nothing is read, and the frame isn't left, before the run is over.
        worker.Wait();
        ASSERT_TRUE(outcome_.has_value());
        EXPECT_FALSE(worker.IsRunning());
    }
    QString LogText() const {
        QFile log(core::DailyLogPath());
        // A log that can't be opened reads as empty, so a search for a line in it fails as an
        // ordinary expectation.
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    std::vector<int> numbers_;
    std::vector<imaging::Image> pages_;
    bool offCallerThread_ = true;
    std::optional<AcquisitionOutcome> outcome_;
};

TEST_F(AcquisitionWorkerTest, TestDeviceDeliversTenPagesInOrderOffTheCallingThread) {
    test::EnsureSaneTestConfig();
    sane::SaneScanner scanner;
    ASSERT_TRUE(scanner.Open("test:0"));
    ASSERT_TRUE(scanner.SetPixelType(1)); // grayscale
    ASSERT_TRUE(scanner.SetXResolution(50));
    ASSERT_TRUE(scanner.SetOptionText("test-picture", "Grid"));
    ASSERT_TRUE(scanner.SetFeederEnabled(true));

    AcquisitionWorker worker(scanner);
    RunToEnd(worker);
    EXPECT_EQ(outcome_->status, AcquireStatus::End);
    EXPECT_EQ(outcome_->pages, 10);
    EXPECT_EQ(numbers_, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_TRUE(offCallerThread_);
    // Ends the test on a short run, since pages_[9] is indexed next.
    ASSERT_EQ(pages_.size(), 10u);
    EXPECT_EQ(pages_[9].BitsPerPixel(), 8);
    EXPECT_EQ(pages_[9].XResolution(), 50);

    ASSERT_TRUE(scanner.SetOptionText("test-picture", "Solid black"));
    ASSERT_TRUE(scanner.SetFeederEnabled(false));
}

TEST_F(AcquisitionWorkerTest, StopKeepsDeliveredPages) {
    ScriptedScanner scanner;
    scanner.holdAt = 4;
    ASSERT_TRUE(scanner.Open("scripted:0"));
    AcquisitionWorker worker(scanner);
    RunToEnd(worker, [&](int number) {
        // Stop is called from inside the page callback, which still returns true, so page 3 counts
        // and the outcome is 3 pages.
        if (number == 3)
            worker.Stop();
        return true;
    });
    EXPECT_EQ(outcome_->status, AcquireStatus::Cancelled);
    EXPECT_EQ(outcome_->pages, 3);
    EXPECT_EQ(numbers_, (std::vector<int>{1, 2, 3}));
}

TEST_F(AcquisitionWorkerTest, ARefusedPageEndsTheRunUncounted) {
    ScriptedScanner scanner;
    ASSERT_TRUE(scanner.Open("scripted:0"));
    AcquisitionWorker worker(scanner);
    // Pages 1 and 2 are taken and 3 is refused: three produced, two counted.
    RunToEnd(worker, [](int number) { return number < 3; });
    EXPECT_EQ(outcome_->status, AcquireStatus::Cancelled);
    EXPECT_EQ(outcome_->pages, 2);
    EXPECT_EQ(scanner.produced, 3); // nothing was read after the refused page
}

// Failures end the run with the operator's words and a log line: a device
// failure with its own text, an empty feeder with the feeder's.
TEST_F(AcquisitionWorkerTest, FailuresEndWithTheirTextAndALogLine) {
    struct Case {
        int pages, failAt;
        int delivered;
        QString message;
    } cases[] = {
        {10, 3, 2, QStringLiteral("扫描仪卡纸，扫描已停止")},
        {0, -1, 0, QStringLiteral("进纸器中没有纸张")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // The fixture lives through both cases; without this the second would find the first's two
        // numbers where it expects none.
        numbers_.clear();
        ScriptedScanner scanner;
        scanner.pages = c.pages;
        scanner.failAt = c.failAt;
        ASSERT_TRUE(scanner.Open("scripted:0"));
        AcquisitionWorker worker(scanner);
        RunToEnd(worker);
        EXPECT_EQ(outcome_->status, AcquireStatus::Failed);
        EXPECT_EQ(outcome_->pages, c.delivered);
        EXPECT_EQ(int(numbers_.size()), c.delivered);
        EXPECT_EQ(outcome_->failure.message, c.message);
        // The whole day's log is searched, so the second case also sees the first's line; the
        // differing messages keep them apart.
        EXPECT_TRUE(LogText().contains(QStringLiteral("AcquisitionWorker-Err:") + c.message));
    }
}

TEST_F(AcquisitionWorkerTest, DestroyingARunningWorkerStopsIt) {
    ScriptedScanner scanner;
    scanner.holdAt = 2;
    ASSERT_TRUE(scanner.Open("scripted:0"));
    // Declared outside the worker's block because its callbacks use them until the destructor is
    // done.
    std::mutex mutex;
    std::condition_variable firstPage;
    bool delivered = false;
    bool ended = false;
    {
        AcquisitionWorker worker(scanner);
        ASSERT_TRUE(worker.Start(
            [&](imaging::Image, int) {
                std::lock_guard lock(mutex);
                delivered = true;
                firstPage.notify_all();
                return true;
            },
            [&](const AcquisitionOutcome&) { ended = true; }));
        // Declared after the worker, so it is released before the worker's destructor runs; a page
        // callback needing the mutex can't block the shutdown.
        std::unique_lock lock(mutex);
        // The predicate covers a page that arrived before the wait began.
        firstPage.wait(lock, [&] { return delivered; });
    } // must not hang or crash
    EXPECT_TRUE(ended);
    EXPECT_EQ(scanner.produced, 1); // held at page 2 until the cancel
}

} // namespace
} // namespace ll::scanning
