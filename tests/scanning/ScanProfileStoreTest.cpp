/*
 * Checks how scan profiles are read from, stored in and deleted from the scanner configuration
 * XML. The fixture writes the same sample before each test; ScannerConfig parses it, and
 * ScanProfileStore moves one profile between that XML and a ScanProfileFields value. Saved results
 * are read back through a separate DOM reader, and once through ScanSettingHelper, so a mistake
 * shared by storing and loading would still show. Two rules run through the tests: content the
 * editor does not know survives an edit, and a refused or failed operation leaves the file's bytes
 * as they were. Failures carry a message for the operator and a detail that begins with the name
 * of the failing step.
 */
#include "scanning/ScanProfileStore.h"

#include "ConfigXml.h"
#include "core/TestSupport.h"
#include "scanning/ScanSettingHelper.h"

#include <QFileInfo>
#include <filesystem>
#include <gtest/gtest.h>

namespace ll::scanning {
namespace {

// An older profile: attributes, a comment, elements the editor does not
// know, no AutoDespeckle and no AutoSplitDoc group.
const char* const kConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- kept: a comment -->
<Setting>
  <Scanners><Scanner><ShowScanner>0</ShowScanner><Pixel>0</Pixel><Resolution>300</Resolution>
    <Duplex>0</Duplex><AutoFeed>1</AutoFeed><PageSize>1</PageSize><LMargin>0</LMargin>
    <TMargin>0</TMargin><WMargin>8.27</WMargin><HMargin>11.69</HMargin><Vendor>own</Vendor>
  </Scanner></Scanners>
  <旧式 version="2">
    <Scanner><Note>keep</Note></Scanner>
    <ImageProcess>
      <AutoRotate>向左旋转90度</AutoRotate>
      <AutoDeskew>1</AutoDeskew>
      <AutoClearBlack>0</AutoClearBlack>
      <AutoClearBlack_BlackScale>0.75</AutoClearBlack_BlackScale>
      <Extra>unknown</Extra>
      <AutoCrop><Used>1</Used><Left>5</Left><Up>6</Up><Right>7</Right><Bottom>8</Bottom><Margin>9</Margin></AutoCrop>
      <AutoMergePage><Used>0</Used><MergePage>1</MergePage></AutoMergePage>
      <AutoSplitPage><Used>1</Used><SplitNum>3</SplitNum><Direction>1</Direction></AutoSplitPage>
    </ImageProcess>
  </旧式>
  <乙><ImageProcess><AutoDeskew>0</AutoDeskew></ImageProcess></乙>
</Setting>
)";

// What storing reports when the file is not well-formed XML. Deleting from the same broken file
// answers with a general message of its own.
const QString kCorrupt = QStringLiteral("扫描仪配置文件已损坏！");

// Offers two views of the same file: Config() goes through the code under test, Dom() does not.
// Use Dom() to judge what was written.
class ScanProfileStoreTest : public test::AppFolderTest {
protected:
    // Every test starts from exactly the bytes of kConfig, which several of them later compare
    // with the file to show that nothing was written.
    void SetUp() override {
        AppFolderTest::SetUp();
        WriteBytes(ConfigPath(), kConfig);
    }
    static QString ConfigPath() { return ScannerConfig::Path(); }
    // A failed load marks the test as failed but does not stop it, so an empty configuration is
    // returned instead of dereferencing a result that holds no value.
    static ScannerConfig Config() {
        core::Expected<ScannerConfig> config = ScannerConfig::Load(ConfigPath());
        EXPECT_TRUE(config) << config.text().toStdString();
        return config ? std::move(*config) : *ScannerConfig::FromBytes("<Setting/>");
    }
    // The file as an outside reader sees it.
    static QDomDocument Dom() { return test::ReadConfigDom(ConfigPath()); }
    // The path is made of tag names from the root down, separated by slashes. A missing element
    // gives a marker text, not an empty string, so the tests can tell an absent element from an
    // empty one.
    static QString Text(const QDomDocument& document, const QString& path) {
        return test::DomText(document, path);
    }
};

TEST_F(ScanProfileStoreTest, NameRules) {
    // The names in use are the tags directly below the root: Scanners, 旧式 and 乙. Setting is the
    // root's own tag and therefore still free.
    const ScannerConfig config = Config();
    const struct {
        const char* name;
        bool available;
        bool logged; // a name that cannot address an element is a failure
    } cases[] = {
        {"新预处理1", true, false}, {"_x", true, false},  {"Setting", true, false},
        {"旧式", false, false},     {"乙", false, false}, {"Scanners", false, false},
        {"", false, true},          {"a b", false, true}, {"a/b", false, true},
        {"1abc", false, true},      {"a:b", false, true}, {"新<", false, true},
    };
    for (const auto& c : cases) {
        const core::Expected<bool> available = config.IsAvailableName(QString::fromUtf8(c.name));
        // A taken name gives the value false and an unusable one gives a failure; value_or folds
        // both into false. The next check tells them apart.
        EXPECT_EQ(available.value_or(false), c.available) << c.name;
        EXPECT_EQ(!available.ok(), c.logged) << c.name;
    }

    // The first free number, also in a gap.
    ScannerConfig numbered = config;
    for (const char* name : {"新预处理1", "新预处理3"})
        ASSERT_TRUE(numbered.AddProfile(QString::fromUtf8(name)));
    // Taking the highest number plus one would give 4 and counting the two added names 3, so 2
    // shows that the gap is searched for.
    EXPECT_EQ(numbered.NewProfileName(), QStringLiteral("新预处理2"));
    EXPECT_EQ(config.NewProfileName(), QStringLiteral("新预处理1")); // a copy is its own
}

TEST_F(ScanProfileStoreTest, EditKeepsWhatTheEditorDoesNotKnowAndReplacesTheFile) {
    ScanProfileFields fields;
    ASSERT_TRUE(ScanProfileStore::LoadScanProfile(Config(), QStringLiteral("旧式"), &fields).ok());
    EXPECT_EQ(fields.AutoRotate, QStringLiteral("向左旋转90度"));
    EXPECT_TRUE(fields.AutoDeskew && fields.CropUsed && fields.SplitPageUsed);
    EXPECT_EQ(fields.CropUp, QStringLiteral("6"));
    EXPECT_EQ(fields.SplitDirection, 1);
    EXPECT_EQ(fields.MergePage, 1);
    // The sample's 旧式 has no AutoSplitDoc group, and -1 keeps that apart from the real choice 0.
    EXPECT_EQ(fields.DocSplitType, -1); // no group, no choice

    fields.AutoRotate = QStringLiteral("向右旋转180度");
    fields.AutoDeskew = false;
    fields.AutoClearBlack = true;
    fields.CropLeft.clear();
    fields.CropRight = QStringLiteral("12");
    fields.SplitDirection = 0;
    // These two values have nowhere to go: the profile has no AutoSplitDoc group, and storing with
    // false as the last argument, an edit, does not add one. The table below expects the group to
    // be absent still.
    fields.SplitDocUsed = true;
    fields.DocSplitType = 1;

    // A second name for the old file: a rewrite in place would change it too.
    const std::string old = (ConfigPath() + ".old").toStdString();
    std::filesystem::create_hard_link(ConfigPath().toStdString(), old);
    ASSERT_TRUE(
        ScanProfileStore::StoreScanProfile(ConfigPath(), QStringLiteral("旧式"), fields, false)
            .ok());
    // Both names pointed at one file before the store. The old name still holds the first bytes,
    // so the new content was put into a separate file that then took over the path.
    EXPECT_EQ(ReadBytes(QString::fromStdString(old)), QByteArray(kConfig));

    const QDomDocument saved = Dom();
    const QString p = QStringLiteral("Setting/旧式/ImageProcess/");
    // Mixes values the edit changed, values it had to carry over and elements it must not create.
    // AutoClearBlack_BlackScale, Extra and AutoCrop/Margin were never touched through the fields,
    // so they must come out as they went in.
    const struct {
        const char* path;
        const char* text;
    } expected[] = {
        {"AutoRotate", "向右旋转180度"},
        {"AutoDeskew", "0"},
        {"AutoClearBlack", "1"},
        {"AutoClearBlack_BlackScale", "0.75"},
        {"Extra", "unknown"},
        {"AutoCrop/Used", "1"},
        {"AutoCrop/Left", "0"}, // an emptied box
        {"AutoCrop/Right", "12"},
        {"AutoCrop/Up", "6"},
        {"AutoCrop/Margin", "9"},
        {"AutoSplitPage/Direction", "0"},
        {"AutoMergePage/MergePage", "1"},
        {"AutoDespeckle", "<absent>"},
        {"AutoSplitDoc", "<absent>"},
    };
    for (const auto& e : expected)
        EXPECT_EQ(Text(saved, p + QString::fromUtf8(e.path)), QString::fromUtf8(e.text)) << e.path;
    EXPECT_EQ(Text(saved, QStringLiteral("Setting/旧式/Scanner/Note")), QStringLiteral("keep"));
    EXPECT_EQ(Text(saved, QStringLiteral("Setting/Scanners/Scanner/Vendor")),
              QStringLiteral("own"));
    EXPECT_EQ(test::DomElement(saved, QStringLiteral("Setting/旧式"))
                  .attribute(QStringLiteral("version")),
              QStringLiteral("2"));
    EXPECT_TRUE(ReadBytes(ConfigPath()).contains("<!-- kept: a comment -->"));
    // 乙 is still the last element, so the edited profile kept its place and was not removed and
    // added again at the end.
    EXPECT_EQ(saved.documentElement().lastChildElement().tagName(), QStringLiteral("乙"));
}

TEST_F(ScanProfileStoreTest, AddedProfileReadsBackAsStored) {
    ScanProfileFields fields;
    fields.AutoRotate = QStringLiteral("向右旋转90度");
    fields.AutoDespeckle = true;
    fields.CropUsed = true;
    fields.CropBottom = QStringLiteral("40");
    // An empty number box is stored as 0, which both readers below must see.
    fields.SplitNum.clear();
    fields.MergePageUsed = true;
    fields.BarcodeRename = true;
    fields.PageNums = QStringLiteral("7");

    // Taken or unusable names are refused before anything is written.
    for (const char* name : {"旧式", "Scanners", "a b"}) {
        // The last argument true asks for a new profile, so a name already in use is refused here,
        // while an edit needs the name to exist.
        const core::Result refused =
            ScanProfileStore::StoreScanProfile(ConfigPath(), QString::fromUtf8(name), fields, true);
        EXPECT_EQ(refused.message(), QStringLiteral("扫描预设置项的名称没效，请修改。")) << name;
        // The operator sees one message for all three names. Only "a b" cannot be an element name,
        // so it alone counts as a failure and has this prefix in its detail; the other two are
        // merely taken.
        EXPECT_EQ(refused.detail().startsWith("frmScanProfile-IsAvailableName-Err:"),
                  QByteArray(name) == "a b")
            << name;
    }
    EXPECT_EQ(ReadBytes(ConfigPath()), QByteArray(kConfig));

    const QString name = Config().NewProfileName();
    ASSERT_EQ(name, QStringLiteral("新预处理1"));
    ASSERT_TRUE(ScanProfileStore::StoreScanProfile(ConfigPath(), name, fields, true).ok());

    const QDomDocument saved = Dom();
    const QDomElement added = saved.documentElement().lastChildElement();
    EXPECT_EQ(added.tagName(), name);
    QStringList tags;
    for (QDomElement e = added.firstChildElement("ImageProcess").firstChildElement(); !e.isNull();
         e = e.nextSiblingElement())
        tags << e.tagName();
    // A new profile gets all nine elements in this order, even for options left off, whereas an
    // edit of an older profile leaves missing ones out.
    EXPECT_EQ(tags, QStringList({"AutoRotate", "AutoDeskew", "AutoClearBlack", "AutoDespeckle",
                                 "AutoCrop", "AutoRemoveBlankPage", "AutoMergePage",
                                 "AutoSplitPage", "AutoSplitDoc"}));
    // No option chosen stores the last one.
    EXPECT_EQ(Text(saved, "Setting/" + name + "/ImageProcess/AutoMergePage/MergePage"), "1");
    // DocSplitType was left unchosen too, and its last option is 2.
    EXPECT_EQ(Text(saved, "Setting/" + name + "/ImageProcess/AutoSplitDoc/DocSplitType"), "2");

    // The scan settings see what the editor stored ...
    ScanSettingHelper helper;
    ASSERT_TRUE(helper.LoadResult().ok());
    // The two profiles of the sample plus the new one; Scanners is not counted. The new profile
    // stands last in the file and so comes back last here.
    ASSERT_EQ(helper.ScanImageProcessSettings().size(), 3u);
    const ScanImageProcessSetting& s = helper.ScanImageProcessSettings().back();
    EXPECT_EQ(s.ScannerName, name);
    EXPECT_EQ(s.ImageProcess_AutoRotate, QStringLiteral("向右旋转90度"));
    EXPECT_TRUE(s.ImageProcess_AutoDespeckle && s.ImageProcess_AutoCrop_Used);
    EXPECT_EQ(s.ImageProcess_AutoCrop_Bottom, 40);
    EXPECT_EQ(s.ImageProcess_AutoSplitPage_Num, 0);
    EXPECT_TRUE(s.ImageProcess_AutoMergePage_Used);
    EXPECT_EQ(s.ImageProcess_AutoMergePage_Type, 1);
    EXPECT_EQ(s.ImageProcess_AutoSplitDoc_SplitType, 2);
    EXPECT_EQ(s.ImageProcess_AutoSplitDoc_PageNums, 7);
    EXPECT_TRUE(s.ImageProcess_AutoSplitDoc_BarcodeRename);

    // ... and the editor opens it again as it was left.
    ScanProfileFields reopened;
    ASSERT_TRUE(ScanProfileStore::LoadScanProfile(Config(), name, &reopened).ok());
    // Storing settles three values: the empty SplitNum becomes 0, and the two open choices become
    // their last options, 1 and 2. Everything else must come back as it was given.
    ScanProfileFields expected = fields;
    expected.SplitNum = QStringLiteral("0");
    expected.MergePage = 1;
    expected.DocSplitType = 2;
    EXPECT_EQ(reopened, expected);
}

TEST_F(ScanProfileStoreTest, LoadingStopsAtAValueTheControlsCannotShow) {
    const struct {
        // Each fragment is well-formed XML with a value its control cannot take: a flag that is
        // neither 0 nor 1, an option that does not exist, a word where a number belongs, or a
        // number that is too large.
        const char* bad;
        const char* description;
    } cases[] = {
        {"<AutoClearBlack>2</AutoClearBlack>", "无效的属性值"},
        {"<AutoMergePage><MergePage>5</MergePage></AutoMergePage>", "控件数组元素不存在"},
        {"<AutoSplitDoc><DocSplitType>-1</DocSplitType></AutoSplitDoc>", "控件数组元素不存在"},
        {"<AutoSplitDoc><RemoveBarcodePage>yes</RemoveBarcodePage></AutoSplitDoc>", "类型不匹配"},
        {"<AutoSplitPage><Direction>99999</Direction></AutoSplitPage>", "溢出"},
    };
    for (const auto& c : cases) {
        // The bad element goes between AutoDeskew and AutoDespeckle, both set to 1, so the flags
        // show afterwards how far loading got.
        const core::Expected<ScannerConfig> config = ScannerConfig::FromBytes(
            QStringLiteral("<Setting><甲><ImageProcess><AutoRotate>斜着</AutoRotate>"
                           "<AutoDeskew>1</AutoDeskew>%1<AutoDespeckle>1</AutoDespeckle>"
                           "</ImageProcess></甲></Setting>")
                .arg(QString::fromUtf8(c.bad))
                .toUtf8());
        ASSERT_TRUE(config);
        ScanProfileFields fields;
        // Set beforehand so that an empty text afterwards proves loading cleared it. 斜着 matches no
        // entry, yet it does not stop the load as the bad values do.
        fields.AutoRotate = QStringLiteral("不旋转");
        const core::Result loaded =
            ScanProfileStore::LoadScanProfile(*config, QStringLiteral("甲"), &fields);
        EXPECT_EQ(loaded.message(),
                  QStringLiteral("加载扫描预设置项时，系统发生错误！请退出重新操作。"))
            << c.bad;
        // The message is the same for all five cases; only the detail names the cause.
        EXPECT_EQ(loaded.detail(),
                  QStringLiteral("LoadScanProfile-Err:") + QString::fromUtf8(c.description))
            << c.bad;
        EXPECT_TRUE(fields.AutoRotate.isEmpty()) << c.bad; // no such entry: none
        EXPECT_TRUE(fields.AutoDeskew) << c.bad;           // read before the bad value
        EXPECT_FALSE(fields.AutoDespeckle) << c.bad;       // not reached
    }
}

TEST_F(ScanProfileStoreTest, DeleteRemovesOnlyThatProfile) {
    // The result has three outcomes: true for a profile removed, false for a name not found, and a
    // failure when the file cannot be used.
    core::Expected<bool> removed =
        ScanProfileStore::DeleteScanProfile(ConfigPath(), QStringLiteral("旧式"));
    ASSERT_TRUE(removed);
    EXPECT_TRUE(*removed);
    const QByteArray after = ReadBytes(ConfigPath());
    const QDomDocument saved = Dom();
    EXPECT_TRUE(test::DomElement(saved, QStringLiteral("Setting/旧式")).isNull());
    EXPECT_EQ(Text(saved, QStringLiteral("Setting/乙/ImageProcess/AutoDeskew")), "0");
    EXPECT_EQ(Text(saved, QStringLiteral("Setting/Scanners/Scanner/Vendor")), "own");
    EXPECT_TRUE(after.contains("<!-- kept: a comment -->"));

    // A name that is not there: false, and the file is not touched.
    const std::string link = (ConfigPath() + ".link").toStdString();
    std::filesystem::create_hard_link(ConfigPath().toStdString(), link);
    removed = ScanProfileStore::DeleteScanProfile(ConfigPath(), QStringLiteral("旧式"));
    ASSERT_TRUE(removed);
    EXPECT_FALSE(*removed);
    // Replacing the file would leave the link as the only name of the old one and drop the count
    // to 1. This catches even a rewrite with identical bytes, which the comparison below cannot
    // see.
    EXPECT_EQ(std::filesystem::hard_link_count(link), 2u);
    EXPECT_EQ(ReadBytes(ConfigPath()), after);
}

TEST_F(ScanProfileStoreTest, ABrokenOrMissingFileIsNeverOverwritten) {
    // The closing tag of the root loses its last letter and no longer matches the opening one, so
    // the text cannot be parsed.
    const QByteArray broken = QByteArray(kConfig).replace("</Setting>", "</Settin>");
    WriteBytes(ConfigPath(), broken);
    const core::Expected<bool> deleted =
        ScanProfileStore::DeleteScanProfile(ConfigPath(), QStringLiteral("旧式"));
    EXPECT_FALSE(deleted);
    EXPECT_EQ(deleted.message(),
              QStringLiteral("删除扫描预设置项时，系统发生错误！请退出重新操作。"));
    EXPECT_TRUE(deleted.detail().startsWith("mnuDelete_Click-Err:"));
    // Adding to a broken file must fail as well: starting over with an empty document would wipe
    // out the other profiles.
    const core::Result stored = ScanProfileStore::StoreScanProfile(
        ConfigPath(), QStringLiteral("新预处理1"), ScanProfileFields{}, true);
    EXPECT_EQ(stored.message(), kCorrupt);
    EXPECT_TRUE(stored.detail().startsWith("btnSave-Err:"));
    EXPECT_EQ(ReadBytes(ConfigPath()), broken);

    QFile::remove(ConfigPath());
    // With no file there is nothing to edit, and storing must not create one.
    EXPECT_EQ(ScanProfileStore::StoreScanProfile(ConfigPath(), QStringLiteral("甲"),
                                                 ScanProfileFields{}, false)
                  .message(),
              QStringLiteral("找不到扫描仪配置文件！"));
    EXPECT_FALSE(QFileInfo::exists(ConfigPath()));

    // A root that is not Setting could never find the profile again.
    WriteBytes(ConfigPath(), "<Config><Scanners/></Config>");
    // This text parses, so the refusal comes from the root's name, and the operator gets the
    // general message for a failed save instead of the one for a corrupt file.
    EXPECT_EQ(ScanProfileStore::StoreScanProfile(ConfigPath(), QStringLiteral("甲"),
                                                 ScanProfileFields{}, true)
                  .message(),
              QStringLiteral("保存时发生错误，请退出窗体后，再重新操作!"));
    EXPECT_EQ(ReadBytes(ConfigPath()), QByteArray("<Config><Scanners/></Config>"));
}

} // namespace
} // namespace ll::scanning
