/*
 * Checks that edits to the scanner configuration leave the rest of the file byte for byte as it
 * was, in GB2312 as well as in UTF-8. The edit tests put a prepared file at the configured path,
 * change it through the settings helper, the dialog save or the profile store, and compare raw
 * bytes, since a parsed comparison would miss lost comments, quoting or indentation. Adding and
 * then deleting a profile must lead back to the starting bytes, and a refused name must not touch
 * them. The last test parses from memory and covers what the reader takes, skips and reports as
 * broken.
 */
#include "scanning/ScannerConfig.h"

#include "ConfigXml.h"
#include "core/TestSupport.h"
#include "scanning/ScanProfileStore.h"
#include "scanning/ScanSettingHelper.h"
#include "scanning/ScannerOptions.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <functional>
#include <gtest/gtest.h>

namespace ll::scanning {
namespace {

// As an older installation left it: GB2312, a Chinese comment, tabs, an
// attribute and an element nobody here knows.
const char* const kGbConfig =
    "<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n"
    "<!-- 扫描仪设置 -->\r\n"
    "<Setting>\r\n"
    "\t<Scanners>\r\n"
    "\t\t<Scanner model=\"富士通\">\r\n"
    "\t\t\t<ShowScanner>0</ShowScanner>\r\n"
    "\t\t\t<Pixel>0</Pixel>\r\n"
    "\t\t\t<Resolution>300</Resolution>\r\n"
    "\t\t\t<Duplex>0</Duplex>\r\n"
    "\t\t\t<AutoFeed>1</AutoFeed>\r\n"
    "\t\t\t<PageSize>1</PageSize>\r\n"
    "\t\t\t<LMargin>0</LMargin>\r\n"
    "\t\t\t<TMargin>0</TMargin>\r\n"
    "\t\t\t<WMargin>8.27</WMargin>\r\n"
    "\t\t\t<HMargin>11.69</HMargin>\r\n"
    "\t\t\t<厂商>某公司</厂商>\r\n"
    "\t\t</Scanner>\r\n"
    "\t</Scanners>\r\n"
    "\t<黑白文档>\r\n"
    "\t\t<ImageProcess>\r\n"
    "\t\t\t<AutoRotate>不旋转</AutoRotate>\r\n"
    "\t\t\t<AutoDeskew>1</AutoDeskew>\r\n"
    "\t\t\t<AutoSplitDoc><Used>0</Used><PageNums>0</PageNums></AutoSplitDoc>\r\n"
    "\t\t</ImageProcess>\r\n"
    "\t</黑白文档>\r\n"
    "</Setting>\r\n";

// UTF-8 with everything a rewrite tends to lose: a byte-order mark, a
// comment inside a value, an entity, attributes, an empty element written
// short, odd indentation and an element nobody here knows.
const char* const kUtf8Config =
    "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8' standalone='yes'?>\n"
    "<Setting   version = \"3\" >\n"
    "<Scanners>\n"
    "      <Scanner><ShowScanner>0</ShowScanner><Pixel>1<!-- gray --></Pixel>\n"
    "   <Resolution>200</Resolution><Duplex/><AutoFeed>1</AutoFeed><PageSize>14</PageSize>\n"
    "  <LMargin>0.5</LMargin><TMargin>0.25</TMargin><WMargin>8</WMargin><HMargin>11.5</HMargin>\n"
    "  <Vendor a='x &amp; y'>R&amp;D</Vendor></Scanner>\n"
    "</Scanners>\n"
    "    <发票 kind=\"vat\"><!-- 增值税 -->\n"
    "        <ImageProcess><AutoDeskew>1</AutoDeskew>\n"
    "        <AutoCrop><Used>1</Used><Left>5</Left><Margin>9</Margin></AutoCrop></ImageProcess>\n"
    "    </发票>\n"
    "</Setting>";

// The encoder returns a lazy object; the QByteArray return type is what makes it convert. GB2312
// is looked up by name and is not one of Qt's built-in Unicode encodings, so the Qt build has to
// supply it.
QByteArray Gb2312(const char* utf8) {
    QStringEncoder encoder("GB2312");
    return encoder(QString::fromUtf8(utf8));
}

class ScannerConfigTest : public test::AppFolderTest {
protected:
    // ScanSettingHelper is given no path, so the cases using it work only while this is the same
    // file the helper finds by itself.
    static QString ConfigPath() { return ScannerConfig::Path(); }
};

// Each edit goes through the program's own path (settings store, settings
// dialog, profile editor); the file afterwards is the old one with exactly
// that value changed.
TEST_F(ScannerConfigTest, AnEditChangesOnlyItsValueAndKeepsTheEncoding) {
    // With deviceOptions off the dialog writes ShowScanner alone, so the unset fields here cannot
    // cause a second change.
    ScannerDialogChoices dialog;
    dialog.showScanner = true;
    dialog.deviceOptions = false;
    // AutoRotate repeats the file's text, because the store writes a set of fields and a different
    // value would show up as another changed element.
    ScanProfileFields deskewOff;
    deskewOff.AutoRotate = QStringLiteral("不旋转");
    deskewOff.AutoDeskew = false;
    // Deskew and CropUsed repeat the 1s in the file; only Left differs, 5 against 12. The unknown
    // Margin beside it has to stay 9.
    ScanProfileFields cropWider;
    cropWider.AutoDeskew = true;
    cropWider.CropUsed = true;
    cropWider.CropLeft = QStringLiteral("12");

    const struct {
        // Shown by SCOPED_TRACE, so a failure in the shared loop tells which row it belongs to.
        const char* name;
        QByteArray file;
        std::function<core::Result()> edit;
        // Holds the start tag, the old value and the next "<", which makes it unique in the file:
        // "300" alone would not say which element is meant.
        const char* from; // the only change expected in the bytes
        const char* to;
    } cases[] = {
        {"GB2312, stored scan options", Gb2312(kGbConfig),
         [] {
             // Created inside the edit, so it comes into being after the loop has written this
             // row's file.
             ScanSettingHelper helper;
             helper.CurrentScannerSetting().Scanner_Resolution = 600;
             return helper.SaveScannerSetting();
         },
         "<Resolution>300<", "<Resolution>600<"},
        {"GB2312, settings dialog", Gb2312(kGbConfig),
         [&] { return SaveScannerDialogChoices(ConfigPath(), dialog); }, "<ShowScanner>0<",
         "<ShowScanner>1<"},
        {"GB2312, profile editor", Gb2312(kGbConfig),
         [&] {
             return ScanProfileStore::StoreScanProfile(ConfigPath(), QStringLiteral("黑白文档"),
                                                       deskewOff, false);
         },
         "<AutoDeskew>1<", "<AutoDeskew>0<"},
        // The empty Duplex stops the reading: only what came before it is
        // written back.
        {"UTF-8, stored scan options", kUtf8Config,
         [] {
             // HMargin is set to 14 as well, yet the expected bytes keep 11.5: it stands after the
             // empty Duplex, while Resolution stands before it.
             ScanSettingHelper helper;
             helper.CurrentScannerSetting().Scanner_Resolution = 300;
             helper.CurrentScannerSetting().Scanner_HMargin = 14;
             return helper.SaveScannerSetting();
         },
         "<Resolution>200<", "<Resolution>300<"},
        {"UTF-8, settings dialog opens a short element", kUtf8Config,
         [&] {
             // Apart from duplex, the values equal those in the file. Pixel is 1 there too, with a
             // comment inside the element, so writing an unchanged value must not disturb that
             // comment.
             ScannerDialogChoices all = dialog;
             all.showScanner = false;
             all.deviceOptions = true;
             all.pixel = 1;
             all.resolution = "200";
             all.duplex = true;
             all.autoFeed = true;
             all.pageSize = 14;
             all.area = {"0.5", "0.25", "8", "11.5"};
             return SaveScannerDialogChoices(ConfigPath(), all);
         },
         "<Duplex/>", "<Duplex>1</Duplex>"},
        {"UTF-8, profile editor", kUtf8Config,
         [&] {
             // The last argument is false for a profile the file already has; the tests that add
             // one pass true.
             return ScanProfileStore::StoreScanProfile(ConfigPath(), QStringLiteral("发票"),
                                                       cropWider, false);
         },
         "<Left>5<", "<Left>12<"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from its own fresh file, so edits do not add up from row to row.
        WriteBytes(ConfigPath(), c.file);
        const core::Result edited = c.edit();
        ASSERT_TRUE(edited) << edited.text().toStdString();
        // QByteArray::replace changes all occurrences. Were there two, the expected bytes would
        // hold two edits and the comparison below would no longer mean a single change.
        ASSERT_EQ(c.file.count(c.from), 1);
        EXPECT_EQ(ReadBytes(ConfigPath()), QByteArray(c.file).replace(c.from, c.to));
    }
}

TEST_F(ScannerConfigTest, ANewProfileInAGb2312FileStaysGb2312AndReadable) {
    const QByteArray old = Gb2312(kGbConfig);
    WriteBytes(ConfigPath(), old);
    ScanProfileFields fields;
    fields.AutoRotate = QStringLiteral("向右旋转90度");
    fields.SplitDocUsed = true;
    fields.DocSplitType = 2;
    const core::Result stored =
        ScanProfileStore::StoreScanProfile(ConfigPath(), QStringLiteral("条码分割"), fields, true);
    ASSERT_TRUE(stored) << stored.text().toStdString();

    const QByteArray saved = ReadBytes(ConfigPath());
    // The old file is there up to the root's end tag, the new profile
    // before it, on lines of its own in the file's indentation.
    const QByteArray end = "\r\n</Setting>\r\n";
    // The tail is 14 bytes long, and its leading line break is cut off too. So the kept part ends
    // right after the last profile's end tag, and the added text must begin with a line break of
    // its own.
    const QByteArray before = old.left(old.size() - end.size());
    ASSERT_TRUE(saved.startsWith(before));
    ASSERT_TRUE(saved.endsWith(end));
    QStringDecoder gb("GB2312");
    // The cut falls after an ASCII ">", so no two-byte character is split and decoding can start
    // here. The result still includes the root's end tag.
    const QString added = gb(saved.mid(before.size()));
    EXPECT_FALSE(gb.hasError());
    EXPECT_TRUE(added.startsWith(QStringLiteral("\r\n\t<条码分割>\r\n\t\t<ImageProcess>\r\n"
                                                "\t\t\t<AutoRotate>向右旋转90度</AutoRotate>")))
        << added.toStdString();
    // Children of AutoSplitDoc sit one tab deeper than it does, four against three, matching the
    // file's one tab per level.
    EXPECT_TRUE(added.contains(QStringLiteral("\t\t\t<AutoSplitDoc>\r\n"
                                              "\t\t\t\t<Used>1</Used>\r\n"
                                              "\t\t\t\t<DocSplitType>2</DocSplitType>\r\n")));
    QStringDecoder utf8(QStringDecoder::Utf8);
    // Storing the result in a QString is what runs the decoding; until then hasError() would have
    // nothing to report. The Chinese characters in GB2312 bytes do not form valid UTF-8, hence the
    // expected error.
    const QString asUtf8 = utf8(saved);
    EXPECT_TRUE(utf8.hasError()); // still GB2312, not converted

    // Our reader, the scan settings and an outside reader all find it.
    ScanSettingHelper helper;
    // The new profile was put before the root's end tag, so it comes second, after 黑白文档. The size
    // is asserted because index 1 is read next.
    ASSERT_EQ(helper.ScanImageProcessSettings().size(), 2u);
    EXPECT_EQ(helper.ScanImageProcessSettings()[1].ScannerName, QStringLiteral("条码分割"));
    EXPECT_EQ(helper.ScanImageProcessSettings()[1].ImageProcess_AutoSplitDoc_SplitType, 2);
    // Goes through Qt's DOM instead of the program's reader, so a mistake shared by the program's
    // writer and reader would still be noticed.
    EXPECT_EQ(test::DomText(test::ReadConfigDom(ConfigPath()),
                            QStringLiteral("Setting/条码分割/ImageProcess/AutoRotate")),
              QStringLiteral("向右旋转90度"));

    // Removed again, the file is what it was.
    const core::Expected<bool> removed =
        ScanProfileStore::DeleteScanProfile(ConfigPath(), QStringLiteral("条码分割"));
    // Two conditions: the call did not fail, and the bool it carries is true. The order matters,
    // as the value may be read only on success.
    ASSERT_TRUE(removed && *removed);
    // Equality also requires that the line break and indentation added with the profile are gone.
    EXPECT_EQ(ReadBytes(ConfigPath()), old);
}

// A name GB2312 has no character for cannot go into the file: nothing is
// written rather than a name that reads back as another.
TEST_F(ScannerConfigTest, ANameTheEncodingCannotHoldIsRefusedAndTheFileKept) {
    const QByteArray old = Gb2312(kGbConfig);
    WriteBytes(ConfigPath(), old);
    // 票 and 据 exist in GB2312, 镕 does not, so one character is enough to refuse the whole name.
    const core::Result stored = ScanProfileStore::StoreScanProfile(
        ConfigPath(), QStringLiteral("票据镕"), ScanProfileFields{}, true);
    EXPECT_FALSE(stored);
    EXPECT_TRUE(stored.detail().contains("GB2312")) << stored.detail().toStdString();
    EXPECT_EQ(ReadBytes(ConfigPath()), old);
}

TEST_F(ScannerConfigTest, ReadsWhatTheFileHolds) {
    const core::Expected<ScannerConfig> config = ScannerConfig::FromBytes(kUtf8Config);
    ASSERT_TRUE(config) << config.text().toStdString();
    ASSERT_EQ(config->Scanners().size(), 1u);
    // The element also holds a comment after the digit, which must not become part of the value.
    EXPECT_EQ(config->Option(ScannerOption::Pixel), QStringLiteral("1"));
    // Qt treats null and empty strings as equal, so this accepts either for the empty element.
    EXPECT_EQ(config->Option(ScannerOption::Duplex), QString());
    ASSERT_EQ(config->Profiles().size(), 1u);
    const ScanProfileEntry& profile = config->Profiles()[0];
    EXPECT_EQ(profile.name, QStringLiteral("发票"));
    ASSERT_EQ(profile.values.size(), 3u); // Margin is no value the program knows
    // Values come in file order: AutoDeskew, the crop's Used, then Left, which is index 2.
    EXPECT_EQ(profile.values[2].key, ProfileKey::CropLeft);
    EXPECT_EQ(profile.values[2].text, QStringLiteral("5"));

    const struct {
        const char* bytes;
        core::FailKind kind;
        // Must occur somewhere in the detail; an empty text is contained in any string, so those
        // rows check the kind alone.
        const char* detail;
    } broken[] = {
        {"<Setting><Scanners></Setting>", core::FailKind::Corrupt, "line 1"},
        {"", core::FailKind::Corrupt, ""},
        {"<!-- only a comment -->", core::FailKind::Corrupt, ""},
    };
    for (const auto& b : broken) {
        const core::Expected<ScannerConfig> read = ScannerConfig::FromBytes(b.bytes);
        EXPECT_FALSE(read) << b.bytes;
        EXPECT_EQ(read.kind(), b.kind) << b.bytes;
        EXPECT_TRUE(read.detail().contains(b.detail)) << read.detail().toStdString();
    }
    // Nothing in this test has written to the path, as the parsing above worked on bytes in
    // memory. A missing file has to be told apart from a damaged one.
    EXPECT_EQ(ScannerConfig::Load(ConfigPath()).kind(), core::FailKind::NotFound);
}

} // namespace
} // namespace ll::scanning
