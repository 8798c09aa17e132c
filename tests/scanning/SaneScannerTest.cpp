/*
 * Drives SaneScanner against SANE's own test backend, so settings, page runs, failures and cancels
 * are tried without hardware. The fixture opens "test:0"; a test then chooses pixel type,
 * resolution, frame and source, and calls AcquireNext, which gives one page per call and then a
 * status that ends the run. After that end, a further call begins a new run, so a test must take
 * the end before it counts on a fresh page. ListedResolutions is tested on plain lists, without a
 * device.
 */
#include "scanning/sane/SaneScanner.h"

#include "SaneTestEnvironment.h"
#include "core/TestSupport.h"
#include "imaging/RawFrame.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace ll::scanning {
namespace {

using imaging::RawFrame;

// Holds one open scanner per test and puts back the backend options that tests change, because
// they would otherwise carry over into the next test.
class SaneScannerTest : public test::AppFolderTest {
protected:
    void SetUp() override {
        test::AppFolderTest::SetUp();
        // The configuration must be in place before the scanner is made and opened, or "test:0"
        // might not be found.
        test::EnsureSaneTestConfig();
        scanner_ = std::make_unique<sane::SaneScanner>();
        const core::Result opened = scanner_->Open("test:0");
        ASSERT_TRUE(opened) << opened.text().toStdString();
    }

    // The test backend keeps its option values from one session to the next.
    void TearDown() override {
        // TearDown also runs when SetUp failed, so the pointer is checked. The device is opened
        // again because a test may have closed it; results are ignored, since this only tidies up.
        if (scanner_ && scanner_->Open("test:0")) {
            static_cast<void>(scanner_->SetOptionText("read-return-value", "Default"));
            static_cast<void>(scanner_->SetOptionText("three-pass", "0"));
            static_cast<void>(scanner_->SetOptionText("test-picture", "Solid black"));
            static_cast<void>(scanner_->SetFeederEnabled(false));
        }
        // The scanner goes before the base class clears up, so no device is still open then.
        scanner_.reset();
        test::AppFolderTest::TearDown();
    }

    // Gives -1 for an unknown name. SetPixelType refuses that value, so the caller's assertion
    // fails instead of a wrong type being used.
    int PixelPosition(const QString& name) {
        const auto types = scanner_->PixelTypes();
        for (int i = 0; i < int(types.size()); ++i)
            if (types[i].name == name)
                return i;
        return -1;
    }

    // Gray pages at 50 dpi keep the test quick.
    void UseFeederGray() {
        // A failed assertion here leaves only this helper; the test is marked as failed but its
        // own body goes on.
        ASSERT_TRUE(scanner_->SetPixelType(PixelPosition("grayscale")));
        ASSERT_TRUE(scanner_->SetXResolution(50));
        ASSERT_TRUE(scanner_->SetYResolution(50));
        const core::Result feeder = scanner_->SetFeederEnabled(true);
        ASSERT_TRUE(feeder) << feeder.text().toStdString();
    }

    std::unique_ptr<sane::SaneScanner> scanner_;
};

TEST_F(SaneScannerTest, ListsTheTestDevice) {
    const core::Expected<std::vector<DeviceInfo>> found = scanner_->ListDevices();
    ASSERT_TRUE(found) << found.text().toStdString();
    const std::vector<DeviceInfo>& devices = *found;
    EXPECT_TRUE(std::any_of(devices.begin(), devices.end(),
                            [](const DeviceInfo& d) { return d.name == "test:0"; }));
    // A configuration set by the user is taken as given: no demonstration mark.
    for (const DeviceInfo& d : devices)
        EXPECT_FALSE(d.demonstration);
}

TEST_F(SaneScannerTest, PixelTypesMapModeAndDepth) {
    const auto types = scanner_->PixelTypes();
    ASSERT_EQ(types.size(), 3u);
    EXPECT_EQ(types[0].name, "black & white");
    // Black and white is the device's Gray mode at depth 1, so mode and depth together tell the
    // types apart.
    EXPECT_EQ(types[0].mode, "Gray");
    EXPECT_EQ(types[0].depth, 1);
    EXPECT_EQ(types[1].name, "grayscale");
    EXPECT_EQ(types[1].depth, 8);
    EXPECT_EQ(types[2].name, "rgb");
    EXPECT_EQ(types[2].mode, "Color");

    // The order makes every step a real change. The last one, from 0 to 1, keeps the mode and
    // alters only the depth.
    for (int position : {2, 0, 1}) {
        ASSERT_TRUE(scanner_->SetPixelType(position));
        EXPECT_EQ(scanner_->CurrentPixelType(), position);
    }
    // The valid positions are 0 to 2; this is the first one past the end.
    EXPECT_FALSE(scanner_->SetPixelType(3));
    const core::Result refused = scanner_->SetPixelType(-1);
    EXPECT_FALSE(refused);
    EXPECT_FALSE(refused.message().isEmpty());
}

TEST_F(SaneScannerTest, FixedResolutionIsSetAndListed) {
    ASSERT_TRUE(scanner_->SupportsResolution());
    ASSERT_TRUE(scanner_->SetXResolution(300));
    EXPECT_EQ(scanner_->XResolution(), 300);
    // Only the horizontal value was set, yet the vertical one follows it.
    EXPECT_EQ(scanner_->YResolution(), 300);
    // The device goes from 1 to 1200 dpi: every listed value is available.
    EXPECT_EQ(scanner_->SupportedResolutions(), PanelResolutions());
    // Out of range is clamped, not refused.
    ASSERT_TRUE(scanner_->SetXResolution(5000));
    EXPECT_EQ(scanner_->XResolution(), 1200);
}

// A device with a list of resolutions offers its list; a long one only
// where it meets the panel's values.
TEST(ListedResolutionsTest, ADevicesListIsOfferedInOrderAndShort) {
    std::vector<int> everyStep; // 50 to 2400 dpi in steps of 25
    for (int dpi = 50; dpi <= 2400; dpi += 25)
        everyStep.push_back(dpi);
    // The first list comes back sorted and without its second 150, the next loses its values of
    // zero and below, the 95 steps shrink to the panel's values, and an empty list stays empty.
    const struct {
        std::vector<int> device, offered;
    } cases[] = {
        {{300, 150, 600, 400, 150}, {150, 300, 400, 600}},
        {{0, -1, 200}, {200}},
        {everyStep, PanelResolutions()},
        {{}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListedResolutions(c.device), c.offered) << c.device.size();
    // A long list away from the panel's values stays as it is.
    std::vector<int> odd;
    for (int dpi = 110; dpi <= 2000; dpi += 110)
        odd.push_back(dpi);
    // These are 18 values, 110 to 1980. Cutting them down to the panel's values would leave
    // nothing to choose from.
    EXPECT_EQ(ListedResolutions(odd), odd);
}

TEST_F(SaneScannerTest, FeederRunGivesTenPagesThenEnds) {
    UseFeederGray();
    EXPECT_TRUE(scanner_->SupportsFeeder());
    EXPECT_TRUE(scanner_->FeederEnabled());
    EXPECT_FALSE(scanner_->SupportsDuplex());
    // A setting the device lacks is refused rather than silently accepted.
    EXPECT_FALSE(scanner_->SetDuplexEnabled(true));

    int pages = 0;
    AcquireResult result;
    // The result is declared outside the loop so that the status that ended the run can be
    // examined afterwards.
    while ((result = scanner_->AcquireNext()).status == AcquireStatus::Page) {
        ++pages;
        EXPECT_EQ(result.frame.format, RawFrame::Format::Gray);
        EXPECT_EQ(result.frame.depth, 8);
        EXPECT_EQ(result.frame.xResolution, 50);
        // Stops the test if the feeder never runs empty.
        ASSERT_LE(pages, 10);
    }
    EXPECT_EQ(pages, 10);
    EXPECT_EQ(result.status, AcquireStatus::End);
    // Running out of paper is the normal end of a run and carries no failure text.
    EXPECT_TRUE(result.failure.text().isEmpty());

    // Choosing the feeder again reloads it.
    ASSERT_TRUE(scanner_->SetFeederEnabled(true));
    EXPECT_EQ(scanner_->AcquireNext().status, AcquireStatus::Page);
}

TEST_F(SaneScannerTest, FlatbedGivesOnePagePerRun) {
    ASSERT_TRUE(scanner_->SetFeederEnabled(false));
    EXPECT_FALSE(scanner_->FeederEnabled());
    EXPECT_EQ(scanner_->AcquireNext().status, AcquireStatus::Page);
    // The glass holds one sheet, so the second call reports the end, and that in turn lets the
    // third call scan again.
    EXPECT_EQ(scanner_->AcquireNext().status, AcquireStatus::End);
    EXPECT_EQ(scanner_->AcquireNext().status, AcquireStatus::Page);
}

TEST_F(SaneScannerTest, FrameInInchesIsConvertedAndClamped) {
    ASSERT_TRUE(scanner_->SetXResolution(100));
    // The four values are edges, not sizes: left 0.5 and right 1.5 make 1 inch, or 100 pixels at
    // 100 dpi, and top 0 to bottom 2 makes 200.
    ASSERT_TRUE(scanner_->SetFrame(0.5, 0, 1.5, 2));
    AcquireResult result = scanner_->AcquireNext();
    ASSERT_EQ(result.status, AcquireStatus::Page);
    // The device's frame moves in whole millimetres (4 pixels here).
    EXPECT_NEAR(result.frame.width, 100, 4);
    EXPECT_NEAR(result.frame.height, 200, 4);

    // A4 is wider and taller than the device's 200 mm.
    ASSERT_TRUE(scanner_->SetFrame(0, 0, 8.27, 11.69));
    result = scanner_->AcquireNext();
    // The page above may have left its run open, in which case the first call only reports the
    // end.
    if (result.status == AcquireStatus::End)
        result = scanner_->AcquireNext();
    ASSERT_EQ(result.status, AcquireStatus::Page);
    // 200 mm at 100 dpi is about 787 pixels; unclamped, 8.27 inches would give 827.
    EXPECT_NEAR(result.frame.width, 200 * 100 / 25.4, 1);
    EXPECT_NEAR(result.frame.height, 200 * 100 / 25.4, 1);
}

TEST_F(SaneScannerTest, PagesConvertToImages) {
    struct Case {
        const char* type;
        int bits;
        RawFrame::Format format;
    };
    for (const Case& c :
         {Case{"black & white", 1, RawFrame::Format::Bilevel},
          Case{"grayscale", 8, RawFrame::Format::Gray}, Case{"rgb", 24, RawFrame::Format::Rgb}}) {
        SCOPED_TRACE(c.type);
        ASSERT_TRUE(scanner_->SetPixelType(PixelPosition(c.type)));
        ASSERT_TRUE(scanner_->SetXResolution(75));
        ASSERT_TRUE(scanner_->SetFrame(0, 0, 2, 3));
        AcquireResult result = scanner_->AcquireNext();
        ASSERT_EQ(result.status, AcquireStatus::Page);
        // Takes the end of this run, so that the next type starts with a page and not with a
        // leftover end.
        EXPECT_EQ(scanner_->AcquireNext().status, AcquireStatus::End);
        EXPECT_EQ(result.frame.format, c.format);
        const imaging::Image image = imaging::ImageFromRawFrame(result.frame);
        ASSERT_FALSE(image.IsEmpty());
        EXPECT_EQ(image.BitsPerPixel(), c.bits);
        // 2 inches at 75 dpi are 150 pixels, and 3 inches are 225.
        EXPECT_NEAR(image.Width(), 150, 1);
        EXPECT_NEAR(image.Height(), 225, 1);
        EXPECT_EQ(image.XResolution(), 75);
        EXPECT_EQ(image.YResolution(), 75);
    }
}

TEST_F(SaneScannerTest, ThreePassColourIsAssembled) {
    // Colour is chosen first, because three passes only make sense for a colour scan.
    ASSERT_TRUE(scanner_->SetPixelType(PixelPosition("rgb")));
    ASSERT_TRUE(scanner_->SetOptionText("three-pass", "1"));
    ASSERT_TRUE(scanner_->SetOptionText("test-picture", "Solid white"));
    ASSERT_TRUE(scanner_->SetXResolution(50));
    ASSERT_TRUE(scanner_->SetFrame(0, 0, 1, 1));
    AcquireResult result = scanner_->AcquireNext();
    ASSERT_EQ(result.status, AcquireStatus::Page) << result.failure.text().toStdString();
    EXPECT_EQ(result.frame.format, RawFrame::Format::Rgb);
    // The three passes are merged into three bytes per pixel, with no spare bytes at the row end.
    EXPECT_EQ(result.frame.bytesPerLine, result.frame.width * 3);
    // Needed because all_of is true for an empty range.
    ASSERT_FALSE(result.frame.bytes.empty());
    // With a white picture every sample is 255, so a colour left unfilled or put in the wrong
    // place would show as another value.
    EXPECT_TRUE(std::all_of(result.frame.bytes.begin(), result.frame.bytes.end(),
                            [](std::uint8_t b) { return b == 255; }));
}

TEST_F(SaneScannerTest, DeviceFailureEndsWithMessageAndTheFeederFault) {
    const struct {
        const char* status;
        QString words;
        FeederFault fault;
        const char* detail;
    } cases[] = {
        {"SANE_STATUS_JAMMED", QStringLiteral("卡纸"), FeederFault::Jammed,
         "sane_read: Document feeder jammed"},
        {"SANE_STATUS_COVER_OPEN", QStringLiteral("进纸器盖板打开"), FeederFault::CoverOpen,
         "sane_read: Scanner cover is open"},
        // Not the feeder's: nothing to clear and scan on from.
        {"SANE_STATUS_IO_ERROR", QStringLiteral("与扫描仪通信出错"), FeederFault::None,
         "sane_read: Error during device I/O"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // Choosing the feeder again reloads it, so each case starts with a full one.
        UseFeederGray();
        // Makes the backend return this status from sane_read, so the failure comes while a page
        // is being read.
        ASSERT_TRUE(scanner_->SetOptionText("read-return-value", c.status));
        const AcquireResult result = scanner_->AcquireNext();
        EXPECT_EQ(result.status, AcquireStatus::Failed);
        EXPECT_TRUE(result.failure.message.contains(c.words))
            << result.failure.message.toStdString();
        EXPECT_EQ(result.fault, c.fault);
        // The cause names the call and SANE's own words.
        EXPECT_EQ(result.failure.detail, c.detail);
        // The device must work normally before the next case; TearDown does the same if an
        // assertion ends the test early.
        ASSERT_TRUE(scanner_->SetOptionText("read-return-value", "Default"));
    }
}

TEST_F(SaneScannerTest, CancelStopsTheRunAndTheDeviceStaysUsable) {
    UseFeederGray();
    ASSERT_EQ(scanner_->AcquireNext().status, AcquireStatus::Page);
    // No page is being read at this moment. The request is kept, and the next call answers it
    // instead of scanning.
    scanner_->RequestCancel();
    EXPECT_EQ(scanner_->AcquireNext().status, AcquireStatus::Cancelled);
    // The request is used up: the next run scans again.
    const AcquireResult next = scanner_->AcquireNext();
    EXPECT_EQ(next.status, AcquireStatus::Page) << next.failure.text().toStdString();
}

// A stop while the device is still sending ends the frame half-way; the
// device must take the next run as usual.
TEST_F(SaneScannerTest, StopInMidFrameCancelsAndTheDeviceStaysUsable) {
    UseFeederGray();
    // An 87 MB frame at 1200 dpi is still on its way when the stop comes.
    ASSERT_TRUE(scanner_->SetXResolution(1200));
    // 7.8 inches are about 198 mm, just inside the device's 200 mm, so the frame is not clamped.
    ASSERT_TRUE(scanner_->SetFrame(0, 0, 7.8, 7.8));
    // Every round also checks the one before: a device left half-way through a frame could not
    // start the next scan properly.
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::thread stopper([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            scanner_->RequestCancel();
        });
        const AcquireResult result = scanner_->AcquireNext();
        // The thread must be finished before the next round, or a late request would cancel the
        // wrong scan.
        stopper.join();
        EXPECT_EQ(result.status, AcquireStatus::Cancelled);
    }
    ASSERT_TRUE(scanner_->SetXResolution(50));
    EXPECT_EQ(scanner_->AcquireNext().status, AcquireStatus::Page);
}

TEST_F(SaneScannerTest, ClosedScannerRefusesWork) {
    scanner_->Close();
    EXPECT_FALSE(scanner_->IsOpen());
    EXPECT_TRUE(scanner_->CurrentName().isEmpty());
    // Without an open device the call answers with a failure, not with the end of a run, so a
    // caller cannot mistake it for an empty feeder.
    EXPECT_EQ(scanner_->AcquireNext().status, AcquireStatus::Failed);
    EXPECT_FALSE(scanner_->SetFrame(0, 0, 1, 1));
    scanner_->Close(); // harmless again
    const core::Result opened = scanner_->Open("nosuchbackend:0");
    EXPECT_FALSE(opened);
    // The detail names the SANE call that refused, as it does for failures during reading.
    EXPECT_TRUE(opened.detail().startsWith("sane_open: ")) << opened.detail().toStdString();
}

} // namespace
} // namespace ll::scanning
