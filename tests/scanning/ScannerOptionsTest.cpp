/*
 * Tests the logic behind the scanner options dialog: the page size table, the parsing of the scan
 * area, reading and saving the options, probing a device and making a preview scan. The file tests
 * write XML to the configured path and check the outcome through Qt's DOM or the raw bytes, apart
 * from the program's own reader. The device tests use a scripted scanner for failures that must
 * come on demand, and SANE's test device for real frames and resolutions. That device keeps its
 * settings between sessions, so the order of the scans matters and the preview test puts the frame
 * and feeder back at its end.
 */
#include "scanning/ScannerOptions.h"

#include "ConfigXml.h"
#include "SaneTestEnvironment.h"
#include "ScriptedScanner.h"
#include "core/TestSupport.h"
#include "scanning/DeviceOptions.h"
#include "scanning/ScannerConfig.h"
#include "scanning/sane/SaneScanner.h"

#include <QDir>
#include <QRegularExpression>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace ll::scanning {
namespace {

// A file with everything a writer must keep: a comment, a declaration, an
// element the dialog does not know inside Scanner, a Scanner without
// HMargin, and a profile with a Chinese name.
const char* const kConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- the site's own note -->
<Setting>
  <Scanners>
    <Scanner>
      <HMargin>11.5</HMargin>
      <WMargin>8</WMargin>
      <TMargin>0.25</TMargin>
      <LMargin>0.5</LMargin>
      <PageSize>14</PageSize>
      <AutoFeed>1</AutoFeed>
      <Duplex>0</Duplex>
      <Resolution>200</Resolution>
      <Pixel>1</Pixel>
      <ShowScanner>0</ShowScanner>
      <Vendor>kept as it is</Vendor>
    </Scanner>
    <Scanner>
      <ShowScanner>0</ShowScanner><Pixel>0</Pixel><Resolution>300</Resolution>
      <Duplex>0</Duplex><AutoFeed>0</AutoFeed><PageSize>1</PageSize>
      <LMargin>0</LMargin><TMargin>0</TMargin><WMargin>8.27</WMargin>
    </Scanner>
  </Scanners>
  <发票><ImageProcess><AutoDeskew>1</AutoDeskew></ImageProcess></发票>
</Setting>
)";

// ScannerOptions tests share the configuration path and two views of the result: the element texts
// as a DOM sees them, and the names of the files left in the folder.
class ScannerOptionsTest : public test::AppFolderTest {
protected:
    QString ConfigPath() const { return ScannerConfig::Path(); }
    // Returns a value, so it cannot use ASSERT, which needs a void function. A failed load is
    // recorded by EXPECT and an empty configuration stands in, letting the test go on to its own
    // checks without reading an Expected that holds no value.
    ScannerConfig Load() {
        core::Expected<ScannerConfig> config = ScannerConfig::Load(ConfigPath());
        EXPECT_TRUE(config) << config.text().toStdString();
        return config ? std::move(*config) : *ScannerConfig::FromBytes("<Setting/>");
    }
    // The texts of element `name` in each Scanner element, in file order.
    QStringList Values(const char* name) {
        // A missing element is listed as "<absent>", which keeps it distinct from an empty one and
        // keeps the positions aligned: entry 1 belongs to the second Scanner.
        QStringList values;
        const QDomDocument document = test::ReadConfigDom(ConfigPath());
        const QDomElement scanners = test::DomElement(document, "Setting/Scanners");
        for (QDomElement s = scanners.firstChildElement("Scanner"); !s.isNull();
             s = s.nextSiblingElement("Scanner")) {
            const QDomElement e = s.firstChildElement(name);
            values << (e.isNull() ? QStringLiteral("<absent>") : e.text());
        }
        return values;
    }
    // Hidden files are included, so that a leftover temporary file with a dot name would be seen.
    QStringList FolderEntries() const {
        return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

// Every listed size against the millimetres or inches its name gives: a
// slip in the table would send the scanner a wrong frame.
TEST_F(ScannerOptionsTest, PageSizeFramesMatchTheirNames) {
    // The custom entry is the last of the 15, at index 14; the loop below covers the fixed sizes 0
    // to 13.
    const auto& sizes = PageSizes();
    ASSERT_EQ(sizes.size(), 15u);
    EXPECT_EQ(sizes[kCustomPageSize].name, QStringLiteral("自定义"));
    // Captures width, height and an optional " inch". The match is tied to the end of the name, so
    // digits earlier in it, as in a paper format's name, are not taken for a dimension.
    const QRegularExpression dims(R"((\d+(?:\.\d+)?) x (\d+(?:\.\d+)?)( inch)?$)");
    // Only the custom size may return these. They differ from zero on every side, so a fixed size
    // that let the stored corner through would fail.
    const ScanAreaTexts stored{"0.5", "0.25", "8", "11.5"};
    for (int i = 0; i < kCustomPageSize; ++i) {
        const QRegularExpressionMatch m = dims.match(sizes[std::size_t(i)].name);
        ASSERT_TRUE(m.hasMatch()) << sizes[std::size_t(i)].name.toStdString();
        // Without " inch" the numbers are millimetres and are divided by 25.4: a width of 210
        // gives 8.27. Names in inches are compared as they are.
        const double scale = m.captured(3).isEmpty() ? 25.4 : 1.0;
        const std::optional<ScanAreaTexts> area = PageSizeArea(i, stored);
        ASSERT_TRUE(area);
        EXPECT_EQ(area->left, "0");
        EXPECT_EQ(area->top, "0");
        // The list rounds some frames up a little (B6 JIS: 5.06 for 5.04).
        EXPECT_NEAR(area->right.toDouble(), m.captured(1).toDouble() / scale, 0.025) << i;
        EXPECT_NEAR(area->bottom.toDouble(), m.captured(2).toDouble() / scale, 0.025) << i;
    }
    EXPECT_EQ(PageSizeArea(1, stored), (ScanAreaTexts{"0", "0", "8.27", "11.69"}));
    EXPECT_EQ(PageSizeArea(kCustomPageSize, stored), stored);
    // -1 is what the dialog stores for no selection, and 15 is one past the last entry; neither
    // has a frame.
    EXPECT_FALSE(PageSizeArea(-1, stored));
    EXPECT_FALSE(PageSizeArea(15, stored));
}

// Covers two separate refusals: a text that is not a usable number, and numbers whose right or
// bottom does not lie beyond left or top.
TEST_F(ScannerOptionsTest, ScanAreaMustBeFourNumbersEnclosingAnArea) {
    const struct {
        ScanAreaTexts texts;
        QString problem; // empty: accepted
    } cases[] = {
        {{"0", "0", "8.27", "11.69"}, {}},
        {{" 0.5", "1 ", "2.5", "3"}, {}},
        {{"0", "0", "eight", "11"}, kScanAreaNotNumbersText},
        {{"", "0", "8", "11"}, kScanAreaNotNumbersText},
        {{"0", "0", "8", "inf"}, kScanAreaNotNumbersText},
        {{"-1", "0", "8", "11"}, kScanAreaNotNumbersText},
        {{"3", "0", "3", "11"}, kScanAreaEmptyText},
        {{"0", "5", "8", "4"}, kScanAreaEmptyText},
    };
    for (const auto& c : cases) {
        const core::Expected<ScanArea> area = ParseScanArea(c.texts);
        EXPECT_EQ(area.ok(), c.problem.isEmpty()) << c.texts.right.toStdString();
        EXPECT_EQ(area.message(), c.problem) << c.texts.left.toStdString();
    }
    // The table checks only acceptance; this looks at the numbers, and that each text lands on its
    // own side.
    const core::Expected<ScanArea> area = ParseScanArea({" 0.5", "1 ", "2.5", "3"});
    ASSERT_TRUE(area);
    EXPECT_DOUBLE_EQ(area->left, 0.5);
    EXPECT_DOUBLE_EQ(area->top, 1);
    EXPECT_DOUBLE_EQ(area->right, 2.5);
    EXPECT_DOUBLE_EQ(area->bottom, 3);
}

TEST_F(ScannerOptionsTest, ReadingTakesEveryOptionWhateverTheOrderAndNamesWhatIsWrong) {
    WriteBytes(ConfigPath(), kConfig);
    // The first Scanner lists its elements in reverse order and the second in the usual one, so
    // the reading cannot depend on the sequence.
    ScannerDialogOptionsRead read = ReadScannerDialogOptions(Load());
    // The second Scanner lacks HMargin and wins for the rest.
    EXPECT_EQ(read.problems, QStringList{"HMargin: element missing"});
    EXPECT_EQ(read.options.pixel, 0);
    EXPECT_EQ(read.options.resolution, "300");
    EXPECT_EQ(read.options.pageSize, 1);
    // Mixed from both Scanners: 0, 0 and 8.27 come from the second, while 11.5 remains from the
    // first because the second has no HMargin. The gap is reported as a problem all the same.
    EXPECT_EQ(read.options.storedArea, (ScanAreaTexts{"0", "0", "8.27", "11.5"}));

    const struct {
        const char* scanner;
        QStringList problems;
        // Empty when the text could not be used, so a bad value is not mistaken for position 0.
        // 99999 would fit a 32-bit int, which means the overflow reported for it comes from a
        // narrower limit. Duplex is more lenient: "1 side" counts as on and an empty element as
        // off, both without a problem.
        std::optional<int> pixel;
        bool duplex;
    } cases[] = {
        {"<Pixel>2</Pixel><Duplex>1 side</Duplex>", {}, 2, true},
        {"<Pixel>colour</Pixel><Duplex>1</Duplex>", {"Pixel: \"colour\" 类型不匹配"}, {}, true},
        {"<Pixel>99999</Pixel><Duplex></Duplex>", {"Pixel: \"99999\" 溢出"}, {}, false},
    };
    for (const auto& c : cases) {
        // Only Pixel and Duplex vary; the elements after them are the same in each row and show
        // that reading went on past a bad one.
        WriteBytes(ConfigPath(), QByteArray("<Setting><Scanners><Scanner>") + c.scanner +
                                     "<ShowScanner>1</ShowScanner><Resolution>150</Resolution>"
                                     "<AutoFeed>0</AutoFeed><PageSize>14</PageSize>"
                                     "<LMargin>1</LMargin><TMargin>2</TMargin><WMargin>3</WMargin>"
                                     "<HMargin>4</HMargin></Scanner></Scanners></Setting>");
        read = ReadScannerDialogOptions(Load());
        EXPECT_EQ(read.problems, c.problems) << c.scanner;
        EXPECT_EQ(read.options.pixel, c.pixel) << c.scanner;
        EXPECT_EQ(read.options.duplex, c.duplex) << c.scanner;
        // A bad option does not stop the others.
        EXPECT_TRUE(read.options.showScanner);
        EXPECT_EQ(read.options.resolution, "150");
        // The 14 in the file is the custom entry's index, so the four margins are the area in use.
        EXPECT_EQ(read.options.pageSize, kCustomPageSize);
        EXPECT_EQ(read.options.storedArea, (ScanAreaTexts{"1", "2", "3", "4"}));
    }

    // Without any Scanner there is nothing to complain about, unlike a Scanner that lacks one
    // element: no problems, and pixel stays unset.
    WriteBytes(ConfigPath(), "<Setting><黑白/></Setting>");
    read = ReadScannerDialogOptions(Load());
    EXPECT_TRUE(read.problems.isEmpty());
    EXPECT_FALSE(read.options.pixel);
}

TEST_F(ScannerOptionsTest, SavingSetsExistingElementsAndKeepsTheRestOfTheFile) {
    WriteBytes(ConfigPath(), kConfig);
    // Differs from the file in both Scanners for most options, so the checks show that a save
    // reaches each Scanner and not just the one that wins on reading.
    ScannerDialogChoices c;
    c.showScanner = true;
    c.pixel = 2;
    c.resolution = "600";
    c.duplex = true;
    c.autoFeed = false;
    c.pageSize = 3;
    c.area = {"0", "0", "8.27", "5.83"};
    ASSERT_TRUE(SaveScannerDialogChoices(ConfigPath(), c).ok());

    EXPECT_EQ(Values("ShowScanner"), (QStringList{"1", "1"}));
    EXPECT_EQ(Values("Pixel"), (QStringList{"2", "2"}));
    EXPECT_EQ(Values("Resolution"), (QStringList{"600", "600"}));
    EXPECT_EQ(Values("Duplex"), (QStringList{"1", "1"}));
    EXPECT_EQ(Values("AutoFeed"), (QStringList{"0", "0"}));
    EXPECT_EQ(Values("PageSize"), (QStringList{"3", "3"}));
    EXPECT_EQ(Values("LMargin"), (QStringList{"0", "0"}));
    EXPECT_EQ(Values("WMargin"), (QStringList{"8.27", "8.27"}));
    // Missing elements are not made up.
    EXPECT_EQ(Values("HMargin"), (QStringList{"5.83", "<absent>"}));
    EXPECT_EQ(Values("Vendor"), (QStringList{"kept as it is", "<absent>"}));
    const QString text = QString::fromUtf8(ReadBytes(ConfigPath()));
    EXPECT_TRUE(text.contains("<!-- the site's own note -->"));
    EXPECT_TRUE(text.contains("<发票>"));
    // The whole file went through a temporary file: none is left.
    EXPECT_EQ(FolderEntries(), QStringList{"ScannerConfig.xml"});

    // No selection writes -1 for the positions and keeps the resolution;
    // without the device only ShowScanner is written.
    c.pixel = -1;
    c.pageSize = -1;
    // An empty resolution means leave it alone; the 600 expected below is from the first save.
    c.resolution.clear();
    ASSERT_TRUE(SaveScannerDialogChoices(ConfigPath(), c).ok());
    EXPECT_EQ(Values("Pixel"), (QStringList{"-1", "-1"}));
    EXPECT_EQ(Values("PageSize"), (QStringList{"-1", "-1"}));
    EXPECT_EQ(Values("Resolution"), (QStringList{"600", "600"}));
    // The duplex and area here are deliberately wrong for the file. With deviceOptions off they
    // must neither be written nor make the save fail over texts that are no numbers.
    ScannerDialogChoices noDevice;
    noDevice.deviceOptions = false;
    noDevice.duplex = false;
    noDevice.area = {"x", "y", "z", "w"};
    ASSERT_TRUE(SaveScannerDialogChoices(ConfigPath(), noDevice).ok());
    EXPECT_EQ(Values("ShowScanner"), (QStringList{"0", "0"}));
    EXPECT_EQ(Values("Duplex"), (QStringList{"1", "1"}));
    EXPECT_EQ(Values("LMargin"), (QStringList{"0", "0"}));
}

TEST_F(ScannerOptionsTest, ASaveThatCannotReadOrWriteLeavesTheFileAsItWas) {
    ScannerDialogChoices c;
    // A valid area, so the failures below can come only from the file.
    c.area = {"0", "0", "1", "1"};
    EXPECT_EQ(SaveScannerDialogChoices(ConfigPath(), c).kind(), core::FailKind::NotFound);
    EXPECT_TRUE(FolderEntries().isEmpty()); // no file is made from nothing

    // Cut off in the middle: the save has to parse the old text before it can change it, and on
    // failure these bytes must remain.
    WriteBytes(ConfigPath(), "<Setting><Scanners>");
    EXPECT_EQ(SaveScannerDialogChoices(ConfigPath(), c).kind(), core::FailKind::Corrupt);
    EXPECT_EQ(ReadBytes(ConfigPath()), QByteArray("<Setting><Scanners>"));

    // A write that stops short (a file-size limit) keeps the old file whole.
    // The limit is lowered in this process for the one call and put back: a
    // forked child of a process with threads can hang on a lock one of them
    // held at the fork.
    WriteBytes(ConfigPath(), kConfig);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write return an error, which the
    // save can then report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard one stays, because a process without privileges
    // could not raise it again afterwards.
    rlimit cap = old;
    // 64 bytes is far less than kConfig, so the new content cannot be written in full.
    cap.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &cap), 0);
    // The result is kept and checked after the limit and handler are restored, since the limit
    // covers the whole process and could also cut off test output going to a file.
    const core::Result saved = SaveScannerDialogChoices(ConfigPath(), c);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(saved);
    EXPECT_EQ(saved.kind(), core::FailKind::WriteFailed);
    EXPECT_EQ(ReadBytes(ConfigPath()), QByteArray(kConfig));
    // The unfinished temporary file has to be removed on failure too.
    EXPECT_EQ(FolderEntries(), QStringList{"ScannerConfig.xml"});
}

TEST_F(ScannerOptionsTest, DeviceOptionsFollowTheDevice) {
    test::ScriptedScanner scripted;
    // Set before the probe, which asks the device what it can do; the duplex choice must come out
    // disabled while the feeder stays enabled.
    scripted.duplex = false;
    DeviceOptionChoices choices = ProbeDeviceOptions(scripted, {});
    ASSERT_TRUE(choices.failure.ok());
    EXPECT_EQ(choices.deviceName, "scripted:0");
    // The device's own names, and only the resolutions it takes.
    EXPECT_EQ(choices.pixelNames, (QStringList{"Black & White", "Grayscale"}));
    EXPECT_EQ(choices.resolutions, std::vector<int>{75});
    EXPECT_TRUE(choices.resolutionEnabled);
    EXPECT_FALSE(choices.duplexEnabled);
    EXPECT_TRUE(choices.feederEnabled);
    // Probing opens the device, so it must close it again or the next user would find it taken.
    EXPECT_FALSE(scripted.IsOpen());

    // Now opening fails. The choices are assigned anew, so the disabled flags below come from the
    // failed probe and not from the one before.
    scripted.opens = false;
    choices = ProbeDeviceOptions(scripted, {});
    EXPECT_EQ(choices.failure.message(), QStringLiteral("扫描仪打开失败"));
    EXPECT_TRUE(choices.failure.detail().contains("the scripted device is switched off"));
    EXPECT_FALSE(choices.pixelEnabled);
    EXPECT_FALSE(choices.duplexEnabled);
    EXPECT_FALSE(choices.feederEnabled);

    // SANE finds its devices through its configuration, so this has to be in place before the
    // scanner is used.
    test::EnsureSaneTestConfig();
    sane::SaneScanner device;
    choices = ProbeDeviceOptions(device, "test:0");
    ASSERT_TRUE(choices.failure.ok()) << choices.failure.text().toStdString();
    // The test device takes all the resolutions the panel offers, where the scripted one left just
    // 75.
    EXPECT_EQ(choices.resolutions, PanelResolutions());
    EXPECT_EQ(choices.pixelNames, (QStringList{"black & white", "grayscale", "rgb"}));
    EXPECT_TRUE(choices.feederEnabled);
    EXPECT_FALSE(choices.duplexEnabled);
}

TEST_F(ScannerOptionsTest, PreviewScansOnePageOfTheAreaAtTheChosenResolution) {
    test::EnsureSaneTestConfig();
    sane::SaneScanner device;
    PreviewRequest request;
    request.pixel = 1; // grayscale
    request.resolution = 150;
    request.feeder = true;
    // In inches: 2.5 - 0.5 = 2 wide and 1 high, at 150 dpi about 300 by 150 pixels. The checks
    // allow 4 pixels, as a device may round the frame to its own steps.
    request.area = ScanArea{0.5, 0, 2.5, 1};
    std::vector<int> quickLooks; // their resolutions
    // The callback appends to a list that lives across the scans below, so the later check for
    // exactly one entry also relies on the feeder scan having added none.
    request.overview = [&](const imaging::Image& page) {
        quickLooks.push_back(page.XResolution());
    };
    PreviewResult result = ScanPreview(device, "test:0", request);
    ASSERT_TRUE(result.failure.ok()) << result.failure.text().toStdString();
    EXPECT_TRUE(result.refused.isEmpty()) << result.refused.join('\n').toStdString();
    EXPECT_EQ(result.page.XResolution(), 150);
    EXPECT_EQ(result.page.BitsPerPixel(), 8);
    EXPECT_NEAR(result.page.Width(), 2 * 150, 4);
    EXPECT_NEAR(result.page.Height(), 150, 4);
    // The preview closes the device itself, on which the next call depends, since it opens it
    // again by name.
    EXPECT_FALSE(device.IsOpen());
    // A feeder's sheet is scanned once: no quick look first.
    EXPECT_TRUE(quickLooks.empty());

    // From the flatbed a quick look comes first.
    request.feeder = false;
    result = ScanPreview(device, "test:0", request);
    ASSERT_TRUE(result.failure.ok()) << result.failure.text().toStdString();
    EXPECT_EQ(quickLooks, std::vector<int>{kPreviewResolution});
    EXPECT_EQ(result.page.XResolution(), 150);

    // Below the quick look's resolution there is none; without options the
    // device scans as it is set.
    request.resolution = 50;
    request.area = ScanArea{0, 0, 1, 1};
    result = ScanPreview(device, "test:0", request);
    ASSERT_TRUE(result.failure.ok());
    EXPECT_EQ(result.page.XResolution(), 50);
    EXPECT_NEAR(result.page.Width(), 50, 2);
    // The 50 dpi expected afterwards is not in this request: it is left on the device by the scan
    // just before. Putting another scan between the two would change the result.
    PreviewRequest asSet;
    asSet.applyOptions = false;
    result = ScanPreview(device, "test:0", asSet);
    ASSERT_TRUE(result.failure.ok());
    EXPECT_EQ(result.page.XResolution(), 50);

    // The test device keeps its options between sessions.
    ASSERT_TRUE(device.Open("test:0"));
    ASSERT_TRUE(device.SetFrame(0, 0, 80 / 25.4, 100 / 25.4)); // its own defaults
    ASSERT_TRUE(device.SetFeederEnabled(false));
    device.Close();
}

TEST_F(ScannerOptionsTest, PreviewSaysWhyItBroughtNoPage) {
    test::ScriptedScanner scripted;
    PreviewRequest request;
    request.feeder = true;

    // An empty feeder is a failure with its own message, and the page stays empty.
    scripted.pages = 0;
    PreviewResult result = ScanPreview(scripted, {}, request);
    EXPECT_EQ(result.failure.message(), QStringLiteral("进纸器中没有纸张"));
    EXPECT_TRUE(result.page.IsEmpty());

    scripted.pages = 3;
    // Sheets are available this time, so the message must name the jam and not an empty feeder.
    scripted.failAt = 1;
    result = ScanPreview(scripted, {}, request);
    EXPECT_EQ(result.failure.message(), QStringLiteral("扫描仪卡纸，扫描已停止"));

    scripted.opens = false;
    result = ScanPreview(scripted, {}, request);
    EXPECT_EQ(result.failure.message(), QStringLiteral("扫描仪打开失败"));

    // The operator's cancel reaches a device that holds its page back.
    scripted.opens = true;
    // -1 switches the scripted failure off; otherwise the jam would come back in place of the wait
    // that holdAt sets up.
    scripted.failAt = -1;
    scripted.holdAt = 1;
    // Set before the scan starts, so no second thread is needed to cancel. Progress holds only a
    // pointer to it, so the flag must outlive the call.
    std::atomic<bool> cancel{true};
    core::Progress progress;
    progress.cancel = &cancel;
    result = ScanPreview(scripted, {}, request, progress);
    EXPECT_FALSE(result.failure.ok());
    // A cancel is a failure without a message, leaving nothing to show the operator; it is
    // recognised by its detail text.
    EXPECT_TRUE(result.failure.message().isEmpty());
    EXPECT_EQ(result.failure.detail(), core::kCancelledDetail);

    scripted.holdAt = -1;
    // No progress is passed, so the cancel flag, still true, has no part in this scan.
    result = ScanPreview(scripted, {}, request);
    ASSERT_TRUE(result.failure.ok());
    EXPECT_EQ(result.page.Width(), 8);
    // The scripted feeder still holds 3 pages from above, so a preview that emptied it would give
    // a higher count.
    EXPECT_EQ(scripted.produced.load(), 1); // one sheet, not the whole feeder
    EXPECT_FALSE(scripted.IsOpen());
}

} // namespace
} // namespace ll::scanning
