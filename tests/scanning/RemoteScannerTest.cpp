// The scanner served by a helper process: the same pages and answers as the
// driver gives in the program itself, and a driver that crashes or hangs
// ends only the helper.
#include "scanning/remote/RemoteScanner.h"

#include "scanning/SaneTestEnvironment.h"
#include "scanning/sane/SaneScanner.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

namespace ll::scanning {
namespace {

using remote::HostLimits;
using remote::RemoteScanner;

std::unique_ptr<RemoteScanner> Scripted(QStringList args, HostLimits limits = {}) {
    return std::make_unique<RemoteScanner>(QStringLiteral(LEDGERLINE_SCRIPTED_HOST), args, limits);
}

// Acquires until the run ends; the gray value of each page, then the status.
std::pair<std::vector<int>, AcquireResult> RunFeeder(Scanner& scanner) {
    std::vector<int> pages;
    for (;;) {
        AcquireResult result = scanner.AcquireNext();
        if (result.status != AcquireStatus::Page)
            return {pages, result};
        EXPECT_EQ(result.frame.bytes.size(),
                  std::size_t(result.frame.height) * std::size_t(result.frame.bytesPerLine));
        pages.push_back(result.frame.bytes.empty() ? -1 : result.frame.bytes.front());
    }
}

TEST(RemoteScannerTest, TheTestDeviceGivesThroughTheHelperWhatItGivesInProcess) {
    test::EnsureSaneTestConfig();
    struct Frames {
        std::vector<std::vector<std::uint8_t>> pages;
        AcquireStatus end = AcquireStatus::Failed;
        std::vector<PixelType> types;
        QString mode;
    };
    const auto scan = [](Scanner& scanner) {
        Frames got;
        EXPECT_TRUE(scanner.Open("test:0"));
        got.types = scanner.PixelTypes();
        // Set through the device's own options, as its dialog does.
        EXPECT_TRUE(scanner.SetOptionText("mode", "Color"));
        EXPECT_TRUE(scanner.SetOptionText("test-picture", "Color pattern"));
        EXPECT_TRUE(scanner.SetXResolution(100));
        EXPECT_TRUE(scanner.SetFrame(0, 0, 2, 1.5));
        EXPECT_TRUE(scanner.SetFeederEnabled(true));
        const core::Expected<std::vector<DeviceOption>> options = scanner.DescribeOptions();
        EXPECT_TRUE(options) << options.text().toStdString();
        if (options)
            for (const DeviceOption& option : *options)
                if (option.name == "mode")
                    got.mode = option.value;
        AcquireResult result;
        while ((result = scanner.AcquireNext()).status == AcquireStatus::Page) {
            EXPECT_EQ(result.frame.format, imaging::RawFrame::Format::Rgb);
            EXPECT_EQ(result.frame.xResolution, 100);
            got.pages.push_back(std::move(result.frame.bytes));
        }
        got.end = result.status;
        scanner.Close();
        return got;
    };
    sane::SaneScanner local;
    const Frames here = scan(local);
    RemoteScanner remote(QStringLiteral(LEDGERLINE_SCANNER_HOST), {});
    const Frames there = scan(remote);

    ASSERT_EQ(here.pages.size(), 10u);
    EXPECT_EQ(there.end, AcquireStatus::End);
    EXPECT_EQ(there.mode, "Color");
    EXPECT_TRUE(there.pages == here.pages) << "the pages differ";
    ASSERT_EQ(there.types.size(), here.types.size());
    for (std::size_t i = 0; i < here.types.size(); ++i)
        EXPECT_EQ(there.types[i].mode, here.types[i].mode);
    EXPECT_FALSE(remote.IsOpen());
}

TEST(RemoteScannerTest, AnswersAndStateMirrorTheDriversAndCancelStopsAWaitingPage) {
    std::unique_ptr<RemoteScanner> scanner = Scripted({"--pages", "3"});
    EXPECT_FALSE(scanner->IsOpen());
    const core::Expected<std::vector<DeviceInfo>> devices = scanner->ListDevices();
    ASSERT_TRUE(devices);
    ASSERT_EQ(devices->size(), 1u);
    EXPECT_EQ(devices->front().name, "scripted:0");

    ASSERT_TRUE(scanner->Open("scripted:0"));
    EXPECT_TRUE(scanner->IsOpen());
    EXPECT_EQ(scanner->CurrentName(), "scripted:0");
    EXPECT_EQ(scanner->CurrentPixelType(), 1);
    EXPECT_EQ(scanner->SupportedResolutions(), std::vector<int>{75});
    EXPECT_TRUE(scanner->SupportsDuplex());
    // A refusal comes back with the driver's cause.
    const core::Result refused = scanner->SetOptionText("nothing", "1");
    EXPECT_EQ(refused.kind(), core::FailKind::Unsupported);
    EXPECT_EQ(refused.detail(), "no option nothing");

    const auto [pages, end] = RunFeeder(*scanner);
    EXPECT_EQ(pages, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(end.status, AcquireStatus::End);

    // A cancel from another thread reaches a driver that waits for it, and
    // the helper goes on serving.
    scanner = Scripted({"--pages", "3", "--hold-at", "2"});
    ASSERT_TRUE(scanner->Open("scripted:0"));
    EXPECT_EQ(scanner->AcquireNext().status, AcquireStatus::Page);
    std::thread cancel([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        scanner->RequestCancel();
    });
    EXPECT_EQ(scanner->AcquireNext().status, AcquireStatus::Cancelled);
    cancel.join();
    EXPECT_TRUE(scanner->HostRunning());
    EXPECT_TRUE(scanner->SetXResolution(75));
}

// What a lost helper leaves: the pages before it, the operator's words, and
// a fresh helper for the next session.
TEST(RemoteScannerTest, ADriverThatCrashesOrHangsEndsOnlyTheHelper) {
    struct Case {
        const char* name;
        QStringList args;
        HostLimits limits;
        bool cancel;        // the operator cancels while the driver hangs
        const char* detail; // in the failure's detail
    };
    const Case cases[] = {
        {"crash", {"--crash-at", "3"}, {}, false, "the scanner helper ended (signal 9)"},
        // Its end is seen although a forked reader still holds the channel.
        {"crash leaving a reader",
         {"--crash-at", "3", "--forked-reader", "1"},
         {12'000, 10'000, 500},
         false,
         "the scanner helper ended (signal 9)"},
        {"hang", {"--hang-at", "3"}, {1000, 10'000, 500}, false, "gave no sign for 1000 ms"},
        {"hang after cancel",
         {"--hang-at", "3"},
         {60'000, 800, 500},
         true,
         "did not stop within 800 ms of the cancel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        std::unique_ptr<RemoteScanner> scanner =
            Scripted(c.args + QStringList{"--once", dir.filePath("fault")}, c.limits);
        ASSERT_TRUE(scanner->Open("scripted:0"));
        std::thread cancel;
        if (c.cancel)
            cancel = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                scanner->RequestCancel();
            });
        const auto [pages, end] = RunFeeder(*scanner);
        if (cancel.joinable())
            cancel.join();
        EXPECT_EQ(pages, (std::vector<int>{1, 2}));
        EXPECT_EQ(end.status, AcquireStatus::Failed);
        EXPECT_EQ(end.failure.message, remote::kScannerNotRespondingText);
        EXPECT_TRUE(end.failure.detail.contains(c.detail)) << end.failure.detail.toStdString();
        EXPECT_FALSE(scanner->HostRunning());
        EXPECT_FALSE(scanner->IsOpen());
        scanner->Close(); // harmless with no helper

        // The next session starts a new helper, whose driver now works.
        ASSERT_TRUE(scanner->Open("scripted:0"));
        EXPECT_EQ(RunFeeder(*scanner).first, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    }
}

TEST(RemoteScannerTest, AMissingHelperIsAFailureNotACrash) {
    RemoteScanner scanner(QStringLiteral("/nonexistent/ledgerline-scanner-host"), {});
    const core::Result opened = scanner.Open("test:0");
    EXPECT_EQ(opened.kind(), core::FailKind::NotFound);
    EXPECT_TRUE(opened.detail().contains("/nonexistent/ledgerline-scanner-host"))
        << opened.detail().toStdString();
    EXPECT_EQ(scanner.AcquireNext().status, AcquireStatus::Failed);
    EXPECT_FALSE(scanner.ListDevices());
    EXPECT_TRUE(remote::FindScannerHost("/nonexistent").isEmpty());
}

} // namespace
} // namespace ll::scanning
