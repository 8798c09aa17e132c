#include "scanning/AcquisitionWorker.h"

#include "SaneTestEnvironment.h"
#include "core/Log.h"
#include "core/TestSupport.h"
#include "scanning/sane/SaneScanner.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>

namespace ll::scanning {
namespace {

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "scanning_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// A scanner that hands out small gray pages; it can hold a page back until
// it is cancelled, or fail after some pages.
class ScriptedScanner : public Scanner {
public:
    int holdAt = -1; // this page waits for a cancel request
    int failAt = -1; // this page fails
    std::atomic<bool> cancel{false};
    int produced = 0;

    std::vector<DeviceInfo> ListDevices() override { return {}; }
    bool Open(const QString&) override { return true; }
    void Close() override {}
    bool IsOpen() const override { return true; }
    QString CurrentName() const override { return "scripted"; }
    std::vector<PixelType> PixelTypes() const override { return {}; }
    int CurrentPixelType() const override { return -1; }
    bool SetPixelType(int) override { return false; }
    bool SupportsResolution() const override { return false; }
    std::vector<int> SupportedResolutions() const override { return {}; }
    int XResolution() const override { return 0; }
    int YResolution() const override { return 0; }
    bool SetXResolution(int) override { return false; }
    bool SetYResolution(int) override { return false; }
    bool SupportsFeeder() const override { return true; }
    bool FeederEnabled() const override { return true; }
    bool SetFeederEnabled(bool) override { return true; }
    bool SupportsDuplex() const override { return false; }
    bool DuplexEnabled() const override { return false; }
    bool SetDuplexEnabled(bool) override { return false; }
    bool SetFrame(double, double, double, double) override { return false; }
    void RequestCancel() override { cancel = true; }
    QString LastError() const override { return {}; }

    AcquireResult AcquireNext() override {
        AcquireResult result;
        const int page = produced + 1;
        if (page == holdAt)
            while (!cancel)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (cancel) {
            cancel = false;
            result.status = AcquireStatus::Cancelled;
            return result;
        }
        if (page == failAt) {
            result.status = AcquireStatus::Failed;
            result.message = QStringLiteral("扫描仪卡纸，扫描已停止");
            return result;
        }
        if (page > 10) {
            result.status = AcquireStatus::End;
            return result;
        }
        ++produced;
        result.status = AcquireStatus::Page;
        result.frame.width = 8;
        result.frame.height = 4;
        result.frame.bytesPerLine = 8;
        result.frame.depth = 8;
        result.frame.bytes.assign(32, std::uint8_t(page));
        return result;
    }
};

class AcquisitionWorkerTest : public test::AppFolderTest {
protected:
    void SetUp() override {
        test::AppFolderTest::SetUp();
        App();
    }

    // Runs the worker to its end, recording what arrives.
    void RunToEnd(AcquisitionWorker& worker, const std::function<void(int)>& onPage = {}) {
        QEventLoop loop;
        QObject::connect(
            &worker, &AcquisitionWorker::PageAcquired, [&](const imaging::Image& page, int number) {
                numbers_.push_back(number);
                onUiThread_ = onUiThread_ && QThread::currentThread() == App().thread();
                pages_.push_back(page);
                if (onPage)
                    onPage(number);
            });
        QObject::connect(&worker, &AcquisitionWorker::Finished,
                         [&](const AcquisitionOutcome& outcome) {
                             outcome_ = outcome;
                             loop.quit();
                         });
        ASSERT_TRUE(worker.Start());
        EXPECT_TRUE(worker.IsRunning());
        EXPECT_FALSE(worker.Start());                        // one run at a time
        QTimer::singleShot(60000, &loop, &QEventLoop::quit); // a hang fails, not blocks
        loop.exec();
        ASSERT_TRUE(outcome_.has_value());
        EXPECT_FALSE(worker.IsRunning());
    }

    std::vector<int> numbers_;
    std::vector<imaging::Image> pages_;
    bool onUiThread_ = true;
    std::optional<AcquisitionOutcome> outcome_;
};

TEST_F(AcquisitionWorkerTest, TestDeviceDeliversTenPagesInOrderOnTheReceivingThread) {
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
    EXPECT_TRUE(onUiThread_);
    ASSERT_EQ(pages_.size(), 10u);
    EXPECT_EQ(pages_[9].BitsPerPixel(), 8);
    EXPECT_EQ(pages_[9].XResolution(), 50);

    ASSERT_TRUE(scanner.SetOptionText("test-picture", "Solid black"));
    ASSERT_TRUE(scanner.SetFeederEnabled(false));
}

TEST_F(AcquisitionWorkerTest, StopKeepsDeliveredPages) {
    ScriptedScanner scanner;
    scanner.holdAt = 4;
    AcquisitionWorker worker(scanner);
    RunToEnd(worker, [&](int number) {
        if (number == 3)
            worker.Stop();
    });
    EXPECT_EQ(outcome_->status, AcquireStatus::Cancelled);
    EXPECT_EQ(outcome_->pages, 3);
    EXPECT_EQ(numbers_, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(shown_.empty());
}

TEST_F(AcquisitionWorkerTest, FailureEndsWithMessageAndLogLine) {
    ScriptedScanner scanner;
    scanner.failAt = 3;
    AcquisitionWorker worker(scanner);
    RunToEnd(worker);
    EXPECT_EQ(outcome_->status, AcquireStatus::Failed);
    EXPECT_EQ(outcome_->pages, 2);
    EXPECT_EQ(numbers_, (std::vector<int>{1, 2}));
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].text, QStringLiteral("扫描仪卡纸，扫描已停止"));
    EXPECT_EQ(shown_[0].icon, core::MessageIcon::Critical);
    QFile log(core::DailyLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll())
                    .contains(QStringLiteral("AcquisitionWorker-Err:扫描仪卡纸")));
}

TEST_F(AcquisitionWorkerTest, DestroyingARunningWorkerStopsIt) {
    ScriptedScanner scanner;
    scanner.holdAt = 2;
    {
        AcquisitionWorker worker(scanner);
        ASSERT_TRUE(worker.Start());
    }                               // must not hang or crash
    EXPECT_LE(scanner.produced, 1); // held at page 2 until the cancel
}

} // namespace
} // namespace ll::scanning
