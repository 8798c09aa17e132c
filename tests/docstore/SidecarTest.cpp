#include "docstore/Sidecar.h"

#include "DocstoreTestSupport.h"
#include "core/AppGlobals.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

namespace ll::docstore {
namespace {

using test::MakePage;
using test::NumberedDocument;
using test::PageNumbers;
using test::ReadLog;

class SidecarTest : public test::AppFolderTest {
protected:
    void SetUp() override {
        AppFolderTest::SetUp();
        core::CurrentBatchPath = Path("Batchs/B1");
        QDir().mkpath(core::CurrentBatchPath);
    }
    QString Sidecar(const QString& id) const { return core::SidecarPath(id); }
    void WriteImage(const QString& id) { WriteBytes(core::DocumentImagePath(id), "II*\0"); }
    void WriteSidecar(const QString& id, const QByteArray& xml) { WriteBytes(Sidecar(id), xml); }
};

TEST_F(SidecarTest, RoundTripKeepsTextsFlagsAndOrder) {
    Document doc;
    doc.DocumentID = "D1";
    doc.AddPage(MakePage("1"));
    doc.AddPage(MakePage("2", false, "A&B <\"x'> ]]>", ""));
    doc.AddPage(MakePage("3", true, "", kRemarkBlankPage));
    doc.AddPage(MakePage("4", false, "  spaced  ", "删除页\t备注\n第二行"));
    WriteImage("D1");
    ASSERT_TRUE(SaveDocumentToTifDB(doc));

    auto read = GetDocumentForTifDB("D1");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->DocumentID, "D1");
    EXPECT_TRUE(read->DocType.isEmpty());
    ASSERT_EQ(read->PageCount(), 4);
    for (std::int16_t i = 1; i <= 4; ++i) {
        EXPECT_EQ(read->GetPage(i)->PageNo, doc.GetPage(i)->PageNo);
        EXPECT_EQ(read->GetPage(i)->IsBlankPage, doc.GetPage(i)->IsBlankPage);
        EXPECT_EQ(read->GetPage(i)->BarcodeValue, doc.GetPage(i)->BarcodeValue) << i;
        EXPECT_EQ(read->GetPage(i)->RemarkValue, doc.GetPage(i)->RemarkValue) << i;
    }
    EXPECT_FALSE(QFileInfo::exists(Sidecar("D1") + "bak"));
    EXPECT_TRUE(ReadLog().isEmpty());
}

TEST_F(SidecarTest, WrittenFileIsUtf8WithAttributesInOrder) {
    Document doc;
    doc.DocumentID = "D1";
    doc.AddPage(MakePage("1", false, "X", "备注"));
    WriteImage("D1");
    ASSERT_TRUE(SaveDocumentToTifDB(doc));
    const QByteArray bytes = ReadBytes(Sidecar("D1"));
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    EXPECT_FALSE(utf8.hasError());
    EXPECT_TRUE(
        text.contains(R"(<Page No="1" IsBlankPage="False" BarcodeValue="X" RemarkValue="备注"/>)"))
        << text.toStdString();
}

TEST_F(SidecarTest, ControlCharactersInABarcodeDoNotSpoilTheFile) {
    Document doc;
    doc.DocumentID = "D1";
    doc.AddPage(MakePage("1", false, QString("01") + QChar(0x1D) + "10"));
    doc.AddPage(MakePage("2", false, "ok"));
    WriteImage("D1");
    ASSERT_TRUE(SaveDocumentToTifDB(doc));
    auto read = GetDocumentForTifDB("D1");
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->PageCount(), 2);
    EXPECT_EQ(read->GetPage(1)->BarcodeValue, QString("01") + QChar(0xFFFD) + "10");
    EXPECT_EQ(read->GetPage(2)->BarcodeValue, "ok");
}

TEST_F(SidecarTest, EmptyDocumentWritesOnlyTheRoot) {
    Document doc;
    doc.DocumentID = "D1";
    WriteImage("D1");
    ASSERT_TRUE(SaveDocumentToTifDB(doc));
    auto read = GetDocumentForTifDB("D1");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->PageCount(), 0);
    EXPECT_TRUE(QString::fromUtf8(ReadBytes(Sidecar("D1"))).contains("<Document/>"));
}

TEST_F(SidecarTest, NoImageFileMeansNoSidecarAndNoLogLine) {
    Document doc = NumberedDocument(2, "Gone");
    EXPECT_FALSE(SaveDocumentToTifDB(doc));
    EXPECT_FALSE(QFileInfo::exists(Sidecar("Gone")));
    EXPECT_TRUE(ReadLog().isEmpty());
}

TEST_F(SidecarTest, SidecarOfAnotherTypeStillEndsInTifDb) {
    Document doc = NumberedDocument(1, "Photo");
    doc.DocType = "jpg";
    WriteBytes(core::BatchFilePath("Photo", "jpg"), "x");
    ASSERT_TRUE(SaveDocumentToTifDB(doc));
    EXPECT_TRUE(QFileInfo::exists(Path("Batchs/B1/Photo.tif.db")));
}

TEST_F(SidecarTest, FailedWriteKeepsThePreviousSidecar) {
    WriteImage("D1");
    ASSERT_TRUE(SaveDocumentToTifDB(NumberedDocument(2, "D1")));
    const QByteArray before = ReadBytes(Sidecar("D1"));

    // A write that spoils the target before failing, as a crash half-way
    // through a plain overwrite would.
    auto failing = [](const QString& path, const QByteArray&, QString* error) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write("<Docu");
        *error = "disk full";
        return false;
    };
    EXPECT_FALSE(SaveDocumentToTifDB(NumberedDocument(5, "D1"), failing));
    EXPECT_EQ(ReadBytes(Sidecar("D1")), before);
    EXPECT_FALSE(QFileInfo::exists(Sidecar("D1") + "bak"));
    EXPECT_EQ(ReadLog().count("DocumentHelper-SaveDocumentToTifDB-"), 1);
    EXPECT_TRUE(ReadLog().contains("disk full"));
    EXPECT_EQ(GetDocumentForTifDB("D1")->PageCount(), 2);
}

TEST_F(SidecarTest, ASuccessfulSaveRemovesABackupLeftByAnEarlierFailure) {
    WriteImage("D1");
    for (bool sidecarBefore : {true, false}) {
        SCOPED_TRACE(sidecarBefore ? "over a sidecar" : "first sidecar");
        QFile::remove(Sidecar("D1"));
        if (sidecarBefore) {
            ASSERT_TRUE(SaveDocumentToTifDB(NumberedDocument(1, "D1")));
        }
        WriteBytes(Sidecar("D1") + "bak", "<Document/>");
        ASSERT_TRUE(SaveDocumentToTifDB(NumberedDocument(3, "D1")));
        EXPECT_FALSE(QFileInfo::exists(Sidecar("D1") + "bak"));
        EXPECT_EQ(GetDocumentForTifDB("D1")->PageCount(), 3);
    }
}

TEST_F(SidecarTest, SidecarPathTakenByAFolderFailsCleanly) {
    WriteImage("D1");
    ASSERT_TRUE(QDir().mkpath(Sidecar("D1")));
    EXPECT_FALSE(SaveDocumentToTifDB(NumberedDocument(2, "D1")));
    EXPECT_TRUE(QFileInfo(Sidecar("D1")).isDir());
    EXPECT_FALSE(QFileInfo::exists(Sidecar("D1") + "bak"));
    EXPECT_EQ(ReadLog().count("DocumentHelper-SaveDocumentToTifDB-"), 1);
    EXPECT_FALSE(GetDocumentForTifDB("D1").has_value());
}

TEST_F(SidecarTest, MissingSidecarGivesNothing) {
    EXPECT_FALSE(GetDocumentForTifDB("Nope").has_value());
    EXPECT_TRUE(ReadLog().isEmpty());
}

TEST_F(SidecarTest, UnreadableContentGivesADocumentWithoutPages) {
    const QByteArray cases[] = {"", "<Document><Page No=\"1\"", "not xml at all",
                                QByteArray("\x00\x01\x02", 3)};
    for (const QByteArray& bytes : cases) {
        WriteSidecar("Bad", bytes);
        auto read = GetDocumentForTifDB("Bad");
        ASSERT_TRUE(read.has_value()) << bytes.toStdString();
        EXPECT_EQ(read->PageCount(), 0);
        EXPECT_EQ(read->DocumentID, "Bad");
    }
    EXPECT_EQ(ReadLog().count("DocumentHelper-GetDocumentForTifDB-"), 4);
}

// The DOM parser needs minutes for 100,000 levels: such a file is refused
// after one linear pass, in every encoding path, while the pages of a file
// nested only a little deeper than usual are read.
TEST_F(SidecarTest, DeeplyNestedContentIsRefusedBeforeParsing) {
    const int depth = 100000;
    const QByteArray page = R"(<Page No="1" IsBlankPage="0" BarcodeValue="" RemarkValue=""/>)";
    const QByteArray nested = "<Document>" + page + QByteArray("<a>").repeated(depth) +
                              QByteArray("</a>").repeated(depth) + "</Document>";
    const QByteArray utf16 = QByteArray("\xFF\xFE") + [&] {
        QStringEncoder encode(QStringEncoder::Utf16LE);
        return QByteArray(encode(QString::fromLatin1(nested)));
    }();
    for (const QByteArray& bytes : {nested, utf16}) {
        WriteSidecar("Deep", bytes);
        auto read = GetDocumentForTifDB("Deep");
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->PageCount(), 0);
    }
    EXPECT_EQ(ReadLog().count("elements nested deeper than 256"), 2);

    const QByteArray shallow = "<Document>" + page + QByteArray("<a>").repeated(200) +
                               QByteArray("</a>").repeated(200) + "</Document>";
    WriteSidecar("Shallow", shallow);
    EXPECT_EQ(GetDocumentForTifDB("Shallow")->PageCount(), 1);
}

TEST_F(SidecarTest, OtherRootOrOtherChildrenAreNotPages) {
    WriteSidecar("R",
                 R"(<Pages><Page No="1" IsBlankPage="0" BarcodeValue="" RemarkValue=""/></Pages>)");
    EXPECT_EQ(GetDocumentForTifDB("R")->PageCount(), 0);
    WriteSidecar("C",
                 R"(<Document><Note/><Page No="1" IsBlankPage="0" BarcodeValue="" RemarkValue=""/>
                         <Group><Page No="2" IsBlankPage="0" BarcodeValue="" RemarkValue=""/></Group></Document>)");
    EXPECT_EQ(PageNumbers(*GetDocumentForTifDB("C")), QStringList({"1"}));
}

struct ReadCase {
    const char* name;
    QByteArray xml;
    QStringList numbers;
    int addPageLogs;
    int pageObjectLogs;
};

class SidecarReadTest : public SidecarTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(SidecarReadTest, KeepsFileOrderAndSkipsBadPages) {
    WriteSidecar("S", GetParam().xml);
    auto read = GetDocumentForTifDB("S");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(PageNumbers(*read), GetParam().numbers);
    const QString log = ReadLog();
    EXPECT_EQ(log.count("Document-AddPage-"), GetParam().addPageLogs);
    EXPECT_EQ(log.count("PageHelper-GetPageObject-"), GetParam().pageObjectLogs);
}

QByteArray PageXml(const char* no, const char* blank = "False", bool remark = true) {
    QByteArray xml =
        QByteArray("<Page No=\"") + no + "\" IsBlankPage=\"" + blank + "\" BarcodeValue=\"\"";
    if (remark)
        xml += " RemarkValue=\"\"";
    return xml + "/>";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SidecarReadTest,
    ::testing::Values(
        ReadCase{"RepeatedNumber",
                 "<Document>" + PageXml("1") + PageXml("2") + PageXml("2") + "</Document>",
                 {"1", "2"},
                 1,
                 0},
        ReadCase{"NumbersOutOfOrder",
                 "<Document>" + PageXml("3") + PageXml("1") + PageXml("2") + "</Document>",
                 {"3", "1", "2"},
                 0,
                 0},
        ReadCase{"MissingRemark",
                 "<Document>" + PageXml("1") + PageXml("2", "False", false) + PageXml("3") +
                     "</Document>",
                 {"1", "3"},
                 0,
                 1},
        ReadCase{"BadBlankFlag",
                 "<Document>" + PageXml("1", "maybe") + PageXml("2", "-1") + "</Document>",
                 {"2"},
                 0,
                 1},
        ReadCase{"DeclaredUtf8WithBom",
                 "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><Document>" + PageXml("1") +
                     "</Document>",
                 {"1"},
                 0,
                 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SidecarTest, ReadsChineseInEveryEncodingTheOldSystemWrote) {
    const QString remark = "删除页";
    const QString body = "<Document><Page No=\"1\" IsBlankPage=\"true\" BarcodeValue=\"条码\" "
                         "RemarkValue=\"" +
                         remark + "\"/></Document>";
    QStringEncoder gbk("GB18030");
    ASSERT_TRUE(gbk.isValid());
    const QByteArray files[] = {
        body.toUtf8(),
        "<?xml version=\"1.0\"?>\r\n" + body.toUtf8(),
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + body.toUtf8(),
        "<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n" + QByteArray(gbk(body)),
        "<?xml version='1.0' encoding='gbk'?>" + QByteArray(gbk(body)),
        QByteArray(gbk(body)), // no declaration, not UTF-8
    };
    for (const QByteArray& bytes : files) {
        WriteSidecar("G", bytes);
        auto read = GetDocumentForTifDB("G");
        ASSERT_TRUE(read.has_value());
        ASSERT_EQ(read->PageCount(), 1) << bytes.toStdString();
        EXPECT_TRUE(read->GetPage(1)->IsBlankPage);
        EXPECT_EQ(read->GetPage(1)->BarcodeValue, "条码");
        EXPECT_EQ(read->GetPage(1)->RemarkValue, remark);
    }
    EXPECT_TRUE(ReadLog().isEmpty());
}

TEST_F(SidecarTest, PageNodeCarriesTheFourAttributes) {
    auto page = MakePage("7", true, "B", "R");
    QDomElement node = page->PageNode();
    EXPECT_EQ(node.tagName(), "Page");
    EXPECT_EQ(node.attribute("No"), "7");
    EXPECT_EQ(node.attribute("IsBlankPage"), "True");
    EXPECT_EQ(node.attribute("BarcodeValue"), "B");
    EXPECT_EQ(node.attribute("RemarkValue"), "R");
    auto back = SharedPageHelper().GetPageObject(node);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->PageNo, "7");
    EXPECT_TRUE(back->IsBlankPage);
}

TEST_F(SidecarTest, SharedPageHelperIsFreshAfterClose) {
    SharedPageHelper();
    EXPECT_TRUE((core::SharedHelper<PageHelper, 1>::Exists()));
    core::CloseGlobalVariable();
    EXPECT_FALSE((core::SharedHelper<PageHelper, 1>::Exists()));
    SharedPageHelper();
    EXPECT_TRUE((core::SharedHelper<PageHelper, 1>::Exists()));
}

} // namespace
} // namespace ll::docstore
