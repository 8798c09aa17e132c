// Against the fake feeder backend (FakeFeederBackend.cpp), which this test
// program alone reaches (see tests/CMakeLists.txt).
#include "scanning/Scanner.h"
#include "scanning/sane/SaneScanner.h"

#include <QString>
#include <cstdlib>
#include <gtest/gtest.h>

namespace ll::scanning {
namespace {

// SANE reads both when the first scanner is made: its configuration names
// the fake backend only, and the dll backend looks for it in that folder.
class FakeBackendEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("SANE_CONFIG_DIR", LEDGERLINE_FAKE_SANE_DIR, 1);
        ::setenv("LD_LIBRARY_PATH", LEDGERLINE_FAKE_SANE_DIR, 1);
    }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new FakeBackendEnvironment);

// A device with a double-feed detection stops its run with a jam; its
// sensor tells a double feed from a sheet that stuck. The sheet before is
// delivered whole, and the device scans on after either.
TEST(DoubleFeedTest, AStopOnTwoSheetsIsADoubleFeedAndAStuckSheetAJam) {
    const struct {
        bool twoSheets;
        FeederFault fault;
        QString message;
    } cases[] = {
        {true, FeederFault::DoubleFeed,
         kDoubleFeedText + QStringLiteral("（Document feeder jammed）")},
        {false, FeederFault::Jammed,
         QStringLiteral("扫描仪卡纸，扫描已停止（Document feeder jammed）")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.twoSheets);
        sane::SaneScanner device;
        const core::Result opened = device.Open("llfake:0");
        ASSERT_TRUE(opened.ok()) << opened.text().toStdString();
        ASSERT_TRUE(device.SetFeederEnabled(true).ok());
        ASSERT_TRUE(device.SetOptionText("df-action", "Stop").ok());
        ASSERT_TRUE(device.SetOptionText("stop-sheet", "2").ok());
        ASSERT_TRUE(device.SetOptionText("stop-double", c.twoSheets ? "1" : "0").ok());

        AcquireResult page = device.AcquireNext();
        ASSERT_EQ(page.status, AcquireStatus::Page);
        EXPECT_EQ(page.frame.width, 8);
        const AcquireResult stopped = device.AcquireNext();
        ASSERT_EQ(stopped.status, AcquireStatus::Failed);
        EXPECT_EQ(stopped.fault, c.fault);
        EXPECT_EQ(stopped.failure.message, c.message);
        EXPECT_TRUE(stopped.failure.detail.contains("sane_start"))
            << stopped.failure.detail.toStdString();

        // The operator clears the feeder: the next run starts at its first sheet.
        ASSERT_TRUE(device.SetOptionText("stop-sheet", "0").ok());
        int pages = 0;
        for (page = device.AcquireNext(); page.status == AcquireStatus::Page;
             page = device.AcquireNext())
            ++pages;
        EXPECT_EQ(page.status, AcquireStatus::End);
        EXPECT_EQ(pages, 3);
    }
}

} // namespace
} // namespace ll::scanning
