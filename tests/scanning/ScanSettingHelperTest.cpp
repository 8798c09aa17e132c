/*
 * Checks how scanner options and image-processing profiles are read from an XML settings file and
 * written back to it. A typical test writes a complete configuration to the path ScannerConfig
 * gives, builds a ScanSettingHelper, which reads that file during construction, and compares its
 * records with the text. Later changes on disk reach the helper's records through
 * ReLoadScanSettings, so tests that rewrite the file and want the new values must call it. Saved
 * results are mostly checked on the raw bytes or with a separate DOM reading, so a fault shared by
 * the helper's reading and writing cannot hide itself. The last two tests exercise ScannerConfig
 * and SettingText directly.
 */
#include "scanning/ScanSettingHelper.h"

#include "ConfigXml.h"
#include "core/Log.h"
#include "core/TestSupport.h"
#include "scanning/ScannerConfig.h"

#include <QFile>
#include <QStringEncoder>
#include <gtest/gtest.h>

namespace ll::scanning {
namespace {

// Several tests derive their variants by replacing exact pieces of this text, such as
// "<Resolution>200</Resolution>". A replace that finds nothing changes nothing and reports
// nothing, so a new value or spelling here must be carried over to those calls. The order of the
// elements matters too: the tests on stopped reading rely on Pixel coming before Resolution and
// Duplex before AutoFeed.
const char* const kScanners = R"(<Scanners>
    <Scanner>
      <ShowScanner>0</ShowScanner>
      <Pixel>1</Pixel>
      <Resolution>200</Resolution>
      <Duplex>0</Duplex>
      <AutoFeed>1</AutoFeed>
      <PageSize>14</PageSize>
      <LMargin>0.5</LMargin>
      <TMargin>0.25</TMargin>
      <WMargin>8</WMargin>
      <HMargin>11.5</HMargin>
    </Scanner>
  </Scanners>)";

// Profiles go in as siblings of Scanners, directly under Setting, and their element names serve as
// profile names. The result is encoded as UTF-8 to agree with the declaration; the GBK test has to
// change both.
QByteArray ConfigWith(const QString& profiles, const QString& scanners = kScanners) {
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Setting>\n  ") + scanners +
            "\n" + profiles + "\n</Setting>\n")
        .toUtf8();
}

class ScanSettingHelperTest : public test::AppFolderTest {
protected:
    QString ConfigPath() const { return ScannerConfig::Path(); }
    void WriteConfig(const QByteArray& bytes) { WriteBytes(ConfigPath(), bytes); }
    // An unreadable log gives an empty string, so a test looking for a log entry then fails on its
    // own check.
    QString LogText() const {
        QFile log(core::DailyLogPath());
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }
    // The stored option as an outside reader sees it; empty when absent.
    QString Option(const QString& name) {
        // An absent element and an empty one both come out as "", so a test that must tell them
        // apart has to look at the raw text as well.
        const QDomElement e =
            test::DomElement(test::ReadConfigDom(ConfigPath()), "Setting/Scanners/Scanner/" + name);
        return e.text().trimmed();
    }
};

TEST_F(ScanSettingHelperTest, ReadsOptionsAndProfilesInFileOrder) {
    // The first profile leaves out AutoClearBlack and adds an element the reader does not know.
    // Neither may stop the reading, unlike a missing option under Scanners.
    WriteConfig(ConfigWith(R"(<第一>
    <ImageProcess>
      <AutoRotate>向右旋转90度</AutoRotate>
      <AutoDeskew>1</AutoDeskew>
      <AutoCrop><Used>1</Used><Left>10</Left><Up>20</Up><Right>30</Right><Bottom>40</Bottom></AutoCrop>
      <AutoMergePage><Used>1</Used><MergePage>1</MergePage></AutoMergePage>
      <AutoSplitPage><Used>1</Used><SplitNum>3pages</SplitNum><Direction></Direction></AutoSplitPage>
      <AutoSplitDoc><Used>1</Used><DocSplitType>2</DocSplitType><PageNums>5</PageNums>
        <BarcodeRename>True</BarcodeRename><RemoveBarcodePage>0</RemoveBarcodePage></AutoSplitDoc>
      <AutoClearBlack_BlackScale>0.75</AutoClearBlack_BlackScale>
      <Unknown>x</Unknown>
    </ImageProcess>
  </第一>
  <第二><Scanner/></第二>)"));
    ScanSettingHelper helper;
    EXPECT_TRUE(helper.LoadResult().ok());
    const ScannerSetting& s = helper.CurrentScannerSetting();
    EXPECT_EQ(s.Scanner_Pixel, 1);
    EXPECT_EQ(s.Scanner_Resolution, 200);
    EXPECT_EQ(s.Scanner_AutoFeed, 1);
    EXPECT_EQ(s.Scanner_PageSize, 14);
    EXPECT_FLOAT_EQ(s.Scanner_LMargin, 0.5f);
    EXPECT_FLOAT_EQ(s.Scanner_HMargin, 11.5f);

    const auto& profiles = helper.ScanImageProcessSettings();
    // Has to be an ASSERT: the lines below index entries 0 and 1, which would be out of range in a
    // shorter list.
    ASSERT_EQ(profiles.size(), 2u);
    const ScanImageProcessSetting& p = profiles[0];
    EXPECT_EQ(p.ScannerName, QStringLiteral("第一"));
    EXPECT_EQ(p.ImageProcess_AutoRotate, QStringLiteral("向右旋转90度"));
    EXPECT_TRUE(p.ImageProcess_AutoDeskew);
    EXPECT_FALSE(p.ImageProcess_AutoClearBlack);
    EXPECT_TRUE(p.ImageProcess_AutoCrop_Used);
    EXPECT_EQ(p.ImageProcess_AutoCrop_Left, 10);
    EXPECT_EQ(p.ImageProcess_AutoCrop_Up, 20);
    EXPECT_EQ(p.ImageProcess_AutoCrop_Right, 30);
    EXPECT_EQ(p.ImageProcess_AutoCrop_Bottom, 40);
    // The value comes from the element MergePage, although the field's name ends in Type.
    EXPECT_EQ(p.ImageProcess_AutoMergePage_Type, 1);
    EXPECT_EQ(p.ImageProcess_AutoSplitPage_Num, 3);       // leading number
    EXPECT_EQ(p.ImageProcess_AutoSplitPage_Direction, 0); // empty gives 0
    EXPECT_EQ(p.ImageProcess_AutoSplitDoc_SplitType, 2);
    EXPECT_EQ(p.ImageProcess_AutoSplitDoc_PageNums, 5);
    EXPECT_TRUE(p.ImageProcess_AutoSplitDoc_BarcodeRename);
    EXPECT_FALSE(p.ImageProcess_AutoSplitDoc_RemoveBarcodePage);
    EXPECT_FLOAT_EQ(p.ImageProcess_AutoClearBlack_BlackScale, 0.75f);

    // No ImageProcess: every step off, named after the element.
    EXPECT_EQ(profiles[1].ScannerName, QStringLiteral("第二"));
    EXPECT_FALSE(profiles[1].ImageProcess_AutoDeskew);
    EXPECT_FALSE(profiles[1].ImageProcess_AutoSplitDoc_Used);
}

// The same text can mean different things to different flags. AutoDeskew is on for "1" alone among
// these cases, while BarcodeRename also accepts other nonzero numbers and "True" in either
// spelling. "-1", for example, leaves the first off and turns the second on.
TEST_F(ScanSettingHelperTest, FlagTexts) {
    struct Case {
        const char* text;
        bool flag;        // AutoDeskew and the other 0/1 flags
        bool barcodeFlag; // BarcodeRename
    };
    const Case cases[] = {{"1", true, true},   {"True", false, true},   {"-1", false, true},
                          {"0", false, false}, {"False", false, false}, {"true", false, true},
                          {"2", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A single arg call fills both %1 markers, so the two flags are given the same text.
        WriteConfig(ConfigWith(QStringLiteral("<P><ImageProcess><AutoDeskew>%1</AutoDeskew>"
                                              "<AutoSplitDoc><BarcodeRename>%1</BarcodeRename>"
                                              "</AutoSplitDoc></ImageProcess></P>")
                                   .arg(c.text)));
        // Built anew for each case, so the file just written is read during construction and
        // nothing carries over from the previous text.
        ScanSettingHelper helper;
        ASSERT_EQ(helper.ScanImageProcessSettings().size(), 1u);
        const auto& p = helper.ScanImageProcessSettings()[0];
        EXPECT_EQ(p.ImageProcess_AutoDeskew, c.flag);
        EXPECT_EQ(p.ImageProcess_AutoSplitDoc_BarcodeRename, c.barcodeFlag);
    }
}

TEST_F(ScanSettingHelperTest, RootWithOnlyScannersHasNoProfiles) {
    WriteConfig(ConfigWith(QString()));
    ScanSettingHelper helper;
    // Scanners is itself a child of Setting but must not be listed as a profile.
    EXPECT_TRUE(helper.ScanImageProcessSettings().empty());
    EXPECT_EQ(helper.CurrentScannerSetting().Scanner_Resolution, 200);
}

TEST_F(ScanSettingHelperTest, MissingOrBrokenFileFailsWithItsMessageAndKeepsRecords) {
    // A good reading comes first, so there are two profiles and a resolution of 200 that the
    // failed readings below could lose.
    WriteConfig(ConfigWith("<A/><B/>"));
    ScanSettingHelper helper;
    ASSERT_EQ(helper.ScanImageProcessSettings().size(), 2u);

    struct Case {
        QByteArray bytes; // empty: no file
        const char* message;
    };
    // The length is passed for the last case because its text begins with a zero byte. Without it
    // the array would end up empty and stand for "no file" instead of a broken one.
    const Case cases[] = {{QByteArray(), "找不到扫描仪配置文件！"},
                          {QByteArray("<Setting><Scanners>"), "扫描仪配置文件已损坏！"},
                          {QByteArray("\x00\x01", 2), "扫描仪配置文件已损坏！"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Needed for the case without a file: the good configuration, or the one from the previous
        // case, would otherwise still be there to read.
        QFile::remove(ConfigPath());
        if (!c.bytes.isEmpty())
            WriteConfig(c.bytes);
        const core::Result read = helper.ReLoadScanSettings();
        EXPECT_EQ(read.message(), QString::fromUtf8(c.message));
        EXPECT_EQ(read.caption(), QStringLiteral("Ledgerline"));
        // A failed reload also replaces the result kept from construction, while the records
        // themselves stay as they were.
        EXPECT_EQ(helper.LoadResult().message(), read.message());
        EXPECT_EQ(helper.ScanImageProcessSettings().size(), 2u);
        EXPECT_EQ(helper.CurrentScannerSetting().Scanner_Resolution, 200);
        // A broken file cannot be written back either; the message says why.
        const core::Result saved = helper.SaveScannerSetting();
        EXPECT_FALSE(saved.ok());
        // The save fails in all three cases, but with the file missing its message is empty,
        // unlike the reload's.
        EXPECT_EQ(saved.message(), c.bytes.isEmpty() ? QString() : QString::fromUtf8(c.message));
    }
}

TEST_F(ScanSettingHelperTest, BadOptionStopsReadingAndSaveLeavesTheRestAlone) {
    WriteConfig(ConfigWith("<A/>"));
    ScanSettingHelper helper;
    ASSERT_EQ(helper.ScanImageProcessSettings().size(), 1u);

    QByteArray broken = ConfigWith("<A/><B/>");
    broken.replace("<Resolution>200</Resolution>", "<Resolution>abc</Resolution>");
    // Pixel stands before the bad Resolution, so its new value shows how far the reading got.
    broken.replace("<Pixel>1</Pixel>", "<Pixel>2</Pixel>");
    WriteConfig(broken);
    // A bad value inside well-formed XML does not make the load fail. The result is ok, and
    // ReadStopped is where a caller learns that the reading was cut short.
    ASSERT_TRUE(helper.ReLoadScanSettings().ok());
    EXPECT_EQ(helper.CurrentScannerSetting().Scanner_Pixel, 2); // read before the stop
    EXPECT_EQ(helper.ScanImageProcessSettings().size(), 1u);    // list not rebuilt
    // The log and the command line say which element and value stopped it.
    const QString stopped =
        QStringLiteral("类型不匹配: Setting/Scanners/Scanner/Resolution = \"abc\"");
    EXPECT_EQ(helper.ReadStopped(), stopped);
    EXPECT_TRUE(LogText().contains("ScanSettingHelper-GetScanImageProcessSettingNames-" + stopped));

    // ShowScanner comes before the bad Resolution and Duplex after it, so one save shows both
    // sides of the stop: the first is written, the second stays "0" on disk.
    helper.CurrentScannerSetting().Scanner_ShowScanner = 1;
    helper.CurrentScannerSetting().Scanner_Duplex = 1; // after the stop: not written
    ASSERT_TRUE(helper.SaveScannerSetting().ok());
    EXPECT_EQ(Option("ShowScanner"), "1");
    EXPECT_EQ(Option("Pixel"), "2");
    // The unreadable text is left as it was found, not replaced by the number still held in the
    // record.
    EXPECT_EQ(Option("Resolution"), "abc");
    EXPECT_EQ(Option("Duplex"), "0");
    EXPECT_EQ(Option("HMargin"), "11.5");
}

TEST_F(ScanSettingHelperTest, MissingOptionStopsReading) {
    QByteArray bytes = ConfigWith("<A/>");
    // Taking out AutoFeed puts the stop between Duplex and PageSize. PageSize is 14 in the file,
    // so a 0 in the record shows that it was not read.
    bytes.replace("<AutoFeed>1</AutoFeed>", "");
    WriteConfig(bytes);
    ScanSettingHelper helper;
    EXPECT_EQ(helper.CurrentScannerSetting().Scanner_Duplex, 0);
    EXPECT_EQ(helper.CurrentScannerSetting().Scanner_PageSize, 0); // never reached
    // The profile list is filled after the scanner options, so a stop among the options leaves a
    // new helper without profiles, even though A is in the file.
    EXPECT_TRUE(helper.ScanImageProcessSettings().empty());
    EXPECT_TRUE(LogText().contains("ScanSettingHelper-GetScanImageProcessSettingNames-"));
    // A missing element is reported like an empty one, with "" as its value.
    EXPECT_TRUE(helper.ReadStopped().endsWith("Setting/Scanners/Scanner/AutoFeed = \"\""))
        << helper.ReadStopped().toStdString();
    // A later good reading forgets the stop.
    WriteConfig(ConfigWith("<A/>"));
    EXPECT_TRUE(helper.ReLoadScanSettings().ok());
    EXPECT_TRUE(helper.ReadStopped().isEmpty());
}

// Qt's DOM parser needs minutes for 100,000 levels; the file is refused as
// broken after one linear pass, and the old records stay.
TEST_F(ScanSettingHelperTest, DeeplyNestedFileIsRefusedAsBroken) {
    WriteConfig(ConfigWith("<A/>"));
    ScanSettingHelper helper;
    const int depth = 100000;
    // The x elements are properly closed, so depth is the only reason to refuse this text.
    WriteConfig(ConfigWith("<B>" + QString("<x>").repeated(depth) +
                           QString("</x>").repeated(depth) + "</B>"));
    const core::Result read = helper.ReLoadScanSettings();
    EXPECT_EQ(read.message(), QStringLiteral("扫描仪配置文件已损坏！"));
    // The message is the same one other broken files get; only the detail tells the depth limit
    // apart.
    EXPECT_TRUE(read.detail().contains("nested deeper than 256")) << read.detail().toStdString();
    EXPECT_TRUE(helper.ReadStopped().contains("nested deeper than 256"));
    ASSERT_EQ(helper.ScanImageProcessSettings().size(), 1u);
    EXPECT_EQ(helper.ScanImageProcessSettings()[0].ScannerName, "A");
    // Loading through ScannerConfig directly gives the same verdict, so the limit does not depend
    // on the helper.
    EXPECT_EQ(ScannerConfig::Load(ConfigPath()).kind(), core::FailKind::Corrupt);
}

TEST_F(ScanSettingHelperTest, BadProfileValueEndsThatProfileOnly) {
    // In A the reading gets through AutoDeskew and Left = 7, then stops at Up = "x". Right stays 0
    // although the file says 9, and AutoRemoveBlankPage stays off. B has the same blank-page
    // option and must still get it.
    WriteConfig(ConfigWith("<A><ImageProcess><AutoDeskew>1</AutoDeskew>"
                           "<AutoCrop><Left>7</Left><Up>x</Up><Right>9</Right></AutoCrop>"
                           "<AutoRemoveBlankPage>1</AutoRemoveBlankPage></ImageProcess></A>"
                           "<B><ImageProcess><AutoRemoveBlankPage>1</AutoRemoveBlankPage>"
                           "</ImageProcess></B>"));
    ScanSettingHelper helper;
    const auto& profiles = helper.ScanImageProcessSettings();
    // The profile with the bad value stays in the list, holding what was read before the stop.
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_TRUE(profiles[0].ImageProcess_AutoDeskew);
    EXPECT_EQ(profiles[0].ImageProcess_AutoCrop_Left, 7);
    EXPECT_EQ(profiles[0].ImageProcess_AutoCrop_Right, 0);
    EXPECT_FALSE(profiles[0].ImageProcess_AutoRemoveBlankPage);
    EXPECT_TRUE(profiles[1].ImageProcess_AutoRemoveBlankPage);
    // The path in this entry starts at the profile's name, whereas a stop among the scanner
    // options is reported from Setting down.
    EXPECT_TRUE(LogText().contains(
        QStringLiteral("ScanSettingHelper-FillScanImageProcessSetting-类型不匹配: "
                       "A/ImageProcess/AutoCrop/Up = \"x\"")))
        << LogText().toStdString();
}

TEST_F(ScanSettingHelperTest, SaveKeepsEverythingElse) {
    // The profile has its own Scanner with a Pixel, so a save that looked elements up by name
    // alone could hit the wrong one.
    QByteArray bytes = ConfigWith("<!-- keep me -->\n<甲><ImageProcess><AutoDeskew>1</AutoDeskew>"
                                  "</ImageProcess><Scanner><Pixel>9</Pixel></Scanner></甲>");
    // Puts an unknown element where HMargin was. HMargin is the last option, so a stop there still
    // keeps the profiles from being read.
    bytes.replace("<HMargin>11.5</HMargin>", "<Extra>e</Extra>");
    bytes.replace("</Scanners>", "<Other>o</Other></Scanners>");
    WriteConfig(bytes);
    ScanSettingHelper helper;
    EXPECT_TRUE(helper.ScanImageProcessSettings().empty()); // HMargin missing stops the reading

    // Restore HMargin so every option is read, then save new values.
    bytes.replace("<Extra>e</Extra>", "<Extra>e</Extra><HMargin>11.5</HMargin>");
    WriteConfig(bytes);
    ASSERT_TRUE(helper.ReLoadScanSettings().ok());
    ScannerSetting& s = helper.CurrentScannerSetting();
    s.Scanner_Resolution = 600;
    s.Scanner_LMargin = 1.25f;
    // 8.27 has no exact float value. The save must write the short "8.27", not the longer digits
    // that appear when the float is widened to double.
    s.Scanner_WMargin = 8.27f;
    ASSERT_TRUE(helper.SaveScannerSetting().ok());

    const QString text = QString::fromUtf8(ReadBytes(ConfigPath()));
    EXPECT_TRUE(text.contains("<!-- keep me -->"));
    EXPECT_TRUE(text.contains("<Other>o</Other>"));
    EXPECT_TRUE(text.contains("<Extra>e</Extra>"));
    EXPECT_TRUE(text.contains("<Pixel>9</Pixel>")); // a profile's Scanner child is not touched
    EXPECT_EQ(Option("Resolution"), "600");
    EXPECT_EQ(Option("LMargin"), "1.25");
    EXPECT_EQ(Option("WMargin"), "8.27");
    // Reading the saved file again shows that it still parses and that the profile came through
    // the save.
    ASSERT_TRUE(helper.ReLoadScanSettings().ok());
    ASSERT_EQ(helper.ScanImageProcessSettings().size(), 1u);
    EXPECT_TRUE(helper.ScanImageProcessSettings()[0].ImageProcess_AutoDeskew);
}

TEST_F(ScanSettingHelperTest, SaveUpdatesTheOptionsThatExist) {
    WriteConfig(ConfigWith("<A/>"));
    ScanSettingHelper helper;
    // The helper has read a complete file, and the one on disk is then swapped without a reload.
    // The save must go by the elements in the file as it is now: Resolution is updated, and
    // HMargin = 3 is dropped because there is no element to hold it.
    QByteArray bytes = ConfigWith("<A/>");
    bytes.replace("<HMargin>11.5</HMargin>", "");
    WriteConfig(bytes);
    helper.CurrentScannerSetting().Scanner_Resolution = 300;
    helper.CurrentScannerSetting().Scanner_HMargin = 3;
    ASSERT_TRUE(helper.SaveScannerSetting().ok());
    EXPECT_EQ(Option("Resolution"), "300");
    EXPECT_EQ(Option("HMargin"), "");
    // Option gives "" for an empty element too, so the raw text has to show that none was added.
    EXPECT_FALSE(QString::fromUtf8(ReadBytes(ConfigPath())).contains("HMargin"));

    // Without Scanners nothing is written.
    const QByteArray noScanners = "<?xml version=\"1.0\"?>\n<Setting><A/></Setting>\n";
    WriteConfig(noScanners);
    EXPECT_FALSE(helper.SaveScannerSetting().ok());
    // Comparing the whole file shows that the failed save left it exactly as it was.
    EXPECT_EQ(ReadBytes(ConfigPath()), noScanners);
}

TEST_F(ScanSettingHelperTest, ReadsGbkDeclaredFileAndSavesItInGbk) {
    QString text = QString::fromUtf8(
        ConfigWith(QStringLiteral("<条码分割><ImageProcess><AutoRotate>向左旋转90度</AutoRotate></"
                                  "ImageProcess></条码分割>")));
    // The declaration must name the encoding the bytes are about to get, since the reader needs it
    // to decode them.
    text.replace("encoding=\"UTF-8\"", "encoding=\"GBK\"");
    // GB18030 extends GBK, so text made of GBK characters gets the same bytes in both.
    QStringEncoder gb("GB18030");
    // Qt does not build in this encoding on its own, so the test stops here if the encoder cannot
    // be had.
    ASSERT_TRUE(gb.isValid());
    const QByteArray gbBytes = gb(text);
    ASSERT_NE(gbBytes, text.toUtf8()); // really not UTF-8
    WriteConfig(gbBytes);

    ScanSettingHelper helper;
    ASSERT_EQ(helper.ScanImageProcessSettings().size(), 1u);
    EXPECT_EQ(helper.ScanImageProcessSettings()[0].ScannerName, QStringLiteral("条码分割"));
    EXPECT_EQ(helper.ScanImageProcessSettings()[0].ImageProcess_AutoRotate,
              QStringLiteral("向左旋转90度"));

    // The options written back are the ones read: not a byte changes.
    ASSERT_TRUE(helper.SaveScannerSetting().ok());
    // Holds only if numbers are written in the form they had, such as 0.5 and 0.25, and the layout
    // and encoding are kept.
    EXPECT_EQ(ReadBytes(ConfigPath()), gbBytes);
    helper.CurrentScannerSetting().Scanner_Resolution = 600;
    ASSERT_TRUE(helper.SaveScannerSetting().ok());
    // The replace works on a copy, so gbBytes keeps the original text. The expected file differs
    // from it in the resolution's digits alone.
    EXPECT_EQ(ReadBytes(ConfigPath()),
              QByteArray(gbBytes).replace("<Resolution>200<", "<Resolution>600<"));
    ASSERT_TRUE(helper.ReLoadScanSettings().ok());
    EXPECT_EQ(helper.ScanImageProcessSettings()[0].ScannerName, QStringLiteral("条码分割"));
}

TEST_F(ScanSettingHelperTest, ShippedConfigurationReads) {
    // The directory macro must expand to a string literal, as it is joined to the file name at
    // compile time. The checks below tie this test to the shipped file, including the order of its
    // four profiles, so an edit there may need one here.
    WriteConfig(ReadBytes(QStringLiteral(LEDGERLINE_RESOURCES_DIR "/ScannerConfig.xml")));
    ScanSettingHelper helper;
    EXPECT_TRUE(helper.LoadResult().ok());
    const ScannerSetting& s = helper.CurrentScannerSetting();
    EXPECT_EQ(s.Scanner_Resolution, 300);
    EXPECT_EQ(s.Scanner_AutoFeed, 1);
    EXPECT_EQ(s.Scanner_PageSize, 1); // A4 row of the page-size list
    EXPECT_FLOAT_EQ(s.Scanner_WMargin, 8.27f);
    EXPECT_FLOAT_EQ(s.Scanner_HMargin, 11.69f);
    const auto& profiles = helper.ScanImageProcessSettings();
    ASSERT_EQ(profiles.size(), 4u);
    EXPECT_TRUE(profiles[0].ImageProcess_AutoDeskew && profiles[0].ImageProcess_AutoClearBlack);
    EXPECT_TRUE(profiles[1].ImageProcess_AutoSplitDoc_Used);
    EXPECT_EQ(profiles[1].ImageProcess_AutoSplitDoc_SplitType, 0);
    EXPECT_FALSE(profiles[1].ImageProcess_AutoRemoveBlankPage); // the split needs the blanks
    EXPECT_EQ(profiles[2].ImageProcess_AutoSplitDoc_SplitType, 2);
    EXPECT_TRUE(profiles[2].ImageProcess_AutoSplitDoc_BarcodeRename);
    EXPECT_TRUE(profiles[3].ImageProcess_AutoMergePage_Used);
}

TEST_F(ScanSettingHelperTest, ProfileNamesAndTrees) {
    WriteConfig(ConfigWith(QString()));
    core::Expected<ScannerConfig> config = ScannerConfig::Load(ConfigPath());
    ASSERT_TRUE(config);
    EXPECT_EQ(config->NewProfileName(), QStringLiteral("新预处理1"));
    // Scanners is taken by the options element. The others are empty or no use as plain element
    // names: a leading digit, a slash and a space are not allowed in XML names, and a colon is
    // kept for namespace prefixes. An error counts as a refusal, as does a plain false.
    for (const char* name : {"", "Scanners", "1abc", "a/b", "a b", "a:b"})
        EXPECT_FALSE(config->IsAvailableName(QString::fromUtf8(name)).value_or(false)) << name;

    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(config->AddProfile(QStringLiteral("新预处理") + QString::number(i)));
    // With 1 to 3 taken, the suggested name moves on to the next free number.
    EXPECT_EQ(config->NewProfileName(), QStringLiteral("新预处理4"));
    // Added profiles live in the config object until Save, and the helper built below reads the
    // file.
    ASSERT_TRUE(config->Save(ConfigPath()));
    // Even a deeply nested option must exist in a newly added profile. isNull is checked because
    // an empty element would count as present.
    EXPECT_FALSE(test::DomElement(test::ReadConfigDom(ConfigPath()),
                                  QStringLiteral("Setting/新预处理2/ImageProcess/AutoSplitDoc/"
                                                 "RemoveBarcodePage"))
                     .isNull());

    ScanSettingHelper helper;
    ASSERT_EQ(helper.ScanImageProcessSettings().size(), 3u);

    EXPECT_TRUE(config->RemoveProfile(QStringLiteral("新预处理1")));
    // The second call finds nothing left to remove and must say so.
    EXPECT_FALSE(config->RemoveProfile(QStringLiteral("新预处理1")));
    ASSERT_TRUE(config->Save(ConfigPath()));
    ASSERT_TRUE(helper.ReLoadScanSettings().ok());
    ASSERT_EQ(helper.ScanImageProcessSettings().size(), 2u);
    // Removing the first profile moves the others up without renaming them, so number 2 is now at
    // index 0.
    EXPECT_EQ(helper.ScanImageProcessSettings()[0].ScannerName, QStringLiteral("新预处理2"));
}

TEST(SettingTextTest, Conversions) {
    // Spaces around the number are ignored.
    EXPECT_EQ(*SettingText::ToInt16(" 12 "), std::int16_t(12));
    EXPECT_EQ(*SettingText::ToInt16("2.5"), std::int16_t(2)); // half to even
    // Halves go to the even neighbour on the negative side too: -3.5 lies between -3 and -4 and
    // becomes -4.
    EXPECT_EQ(*SettingText::ToInt16("-3.5"), std::int16_t(-4));
    EXPECT_EQ(SettingText::ToInt16("").detail(), QStringLiteral("类型不匹配"));
    // 40000 is a proper number but above 32767, the 16-bit maximum, so it gets a different message
    // from text that is no number.
    EXPECT_EQ(SettingText::ToInt16("40000").detail(), QStringLiteral("溢出"));
    // LeadingInt16 is the lenient reading: it takes the number at the start, ignores what follows,
    // and gives 0 where there is none. ToInt16 refuses the same empty text.
    EXPECT_EQ(*SettingText::LeadingInt16(""), std::int16_t(0));
    EXPECT_EQ(*SettingText::LeadingInt16("  7 pages"), std::int16_t(7));
    EXPECT_EQ(*SettingText::LeadingInt16("abc"), std::int16_t(0));
    EXPECT_FALSE(SettingText::ToBoolean(""));
    EXPECT_FALSE(SettingText::ToBoolean("yes"));
    EXPECT_EQ(*SettingText::ToSingle("8.27"), 8.27f);
    // A decimal comma is refused, not read as 8 or 827.
    EXPECT_FALSE(SettingText::ToSingle("8,27"));
}

} // namespace
} // namespace ll::scanning
