/*
 * Checks how the page records of a document are written to its XML sidecar and read back. Most
 * tests go through the batch: a Document is saved beside an existing image file, then read by id,
 * and the result is compared with the original, the raw bytes or the log. The log counts as a
 * second output, since damaged content is reported there while ordinary absence stays silent.
 * Other tests write the XML by hand to try encodings, damage and unusual structure, or call the
 * serializer and the parser directly without files. An image has to be there before a save, but
 * reading needs only the sidecar.
 */
#include "docstore/Sidecar.h"

#include "DocstoreTestSupport.h"
#include "core/AppGlobals.h"

#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

namespace ll::docstore {
namespace {

using test::MakePage;
using test::NumberedDocument;
using test::PageNumbers;
using test::ReadLog;

// Gives each test an application folder with one batch in it, and short ways to place images and
// raw sidecars there. The batch folder is created here because the tests write straight into it.
class SidecarTest : public test::AppFolderTest {
protected:
    void SetUp() override {
        AppFolderTest::SetUp();
        batch_ = core::BatchContext(Path("Batchs/B1"));
        QDir().mkpath(batch_.Path());
    }
    QString Sidecar(const QString& id) const { return batch_.SidecarPath(id); }
    // A few bytes and no real picture: for the tests here the image file only has to exist, as a
    // save without one is refused.
    void WriteImage(const QString& id) { WriteBytes(batch_.DocumentImagePath(id), "II*\0"); }
    void WriteSidecar(const QString& id, const QByteArray& xml) { WriteBytes(Sidecar(id), xml); }

    core::BatchContext batch_;
};

TEST_F(SidecarTest, RoundTripKeepsTextsFlagsAndOrder) {
    Document doc;
    doc.DocumentID = "D1";
    doc.AddPage(MakePage("1"));
    // MakePage takes the number, the blank flag, the barcode and the remark. These pages hold what
    // XML tends to change: markup characters, spaces at the ends, and a tab and a line break. An
    // XML parser turns a plain tab or line break in an attribute into a space, so they come back
    // only if written as character references.
    doc.AddPage(MakePage("2", false, "A&B <\"x'> ]]>", ""));
    doc.AddPage(MakePage("3", true, "", kRemarkBlankPage));
    doc.AddPage(MakePage("4", false, "  spaced  ", "删除页\t备注\n第二行"));
    WriteImage("D1");
    ASSERT_TRUE(SaveDocumentToTifDB(batch_, doc));

    auto read = GetDocumentForTifDB(batch_, "D1");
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
    // The backup's name is the sidecar's with "bak" added directly, so D1.tif.db gives
    // D1.tif.dbbak. It must not outlive a successful save.
    EXPECT_FALSE(QFileInfo::exists(Sidecar("D1") + "bak"));
    EXPECT_TRUE(ReadLog().isEmpty());
}

TEST_F(SidecarTest, WrittenFileIsUtf8WithAttributesInOrder) {
    Document doc;
    doc.DocumentID = "D1";
    doc.AddPage(MakePage("1", false, "X", "备注"));
    WriteImage("D1");
    ASSERT_TRUE(SaveDocumentToTifDB(batch_, doc));
    const QByteArray bytes = ReadBytes(Sidecar("D1"));
    QStringDecoder utf8(QStringDecoder::Utf8);
    // Decoding happens when the result becomes a QString, so hasError() is meaningful only after
    // this line.
    const QString text = utf8(bytes);
    EXPECT_FALSE(utf8.hasError());
    // Attribute order means nothing to an XML parser, but this comparison of plain text fixes it,
    // along with the capitalised "False" and the unescaped Chinese characters.
    EXPECT_TRUE(
        text.contains(R"(<Page No="1" IsBlankPage="False" BarcodeValue="X" RemarkValue="备注"/>)"))
        << text.toStdString();
}

TEST_F(SidecarTest, ControlCharactersInABarcodeDoNotSpoilTheFile) {
    Document doc;
    doc.DocumentID = "D1";
    // The value is put together from pieces because in a literal the digits "10" after \x1D would
    // be read as part of the escape.
    doc.AddPage(MakePage("1", false, QString("01") + QChar(0x1D) + "10"));
    doc.AddPage(MakePage("2", false, "ok"));
    WriteImage("D1");
    ASSERT_TRUE(SaveDocumentToTifDB(batch_, doc));
    auto read = GetDocumentForTifDB(batch_, "D1");
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->PageCount(), 2);
    // XML 1.0 does not allow U+001D even as a character reference, and leaving it in would make
    // the whole file unreadable. It is replaced one for one by U+FFFD, so the barcode keeps its
    // length of five and page 2 can still be read.
    EXPECT_EQ(read->GetPage(1)->BarcodeValue, QString("01") + QChar(0xFFFD) + "10");
    EXPECT_EQ(read->GetPage(2)->BarcodeValue, "ok");
}

TEST_F(SidecarTest, EmptyDocumentWritesOnlyTheRoot) {
    Document doc;
    doc.DocumentID = "D1";
    WriteImage("D1");
    ASSERT_TRUE(SaveDocumentToTifDB(batch_, doc));
    auto read = GetDocumentForTifDB(batch_, "D1");
    // A document without pages is still a document: reading gives a value with a page count of 0,
    // unlike a sidecar that does not exist.
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->PageCount(), 0);
    EXPECT_TRUE(QString::fromUtf8(ReadBytes(Sidecar("D1"))).contains("<Document/>"));
}

TEST_F(SidecarTest, NoImageFileMeansNoSidecarAndNoLogLine) {
    Document doc = NumberedDocument(2, "Gone");
    // Saving returns false when the document has no image, and this is not logged as an error. It
    // also keeps a sidecar from appearing for a document that is gone.
    EXPECT_FALSE(SaveDocumentToTifDB(batch_, doc));
    EXPECT_FALSE(QFileInfo::exists(Sidecar("Gone")));
    EXPECT_TRUE(ReadLog().isEmpty());
}

TEST_F(SidecarTest, SidecarOfAnotherTypeStillEndsInTifDb) {
    Document doc = NumberedDocument(1, "Photo");
    doc.DocType = "jpg";
    // Only Photo.jpg exists, so the save succeeds only if the image is looked up by the document's
    // type. The sidecar's name does not follow that type and still ends in .tif.db.
    WriteBytes(batch_.FilePath("Photo", "jpg"), "x");
    ASSERT_TRUE(SaveDocumentToTifDB(batch_, doc));
    EXPECT_TRUE(QFileInfo::exists(Path("Batchs/B1/Photo.tif.db")));
}

TEST_F(SidecarTest, FailedWriteKeepsThePreviousSidecar) {
    WriteImage("D1");
    ASSERT_TRUE(SaveDocumentToTifDB(batch_, NumberedDocument(2, "D1")));
    const QByteArray before = ReadBytes(Sidecar("D1"));

    // A write that spoils the target before failing, as a crash half-way
    // through a plain overwrite would.
    auto failing = [](const QString& path, const QByteArray&) {
        // The third argument of the save replaces the function that writes the file. This one
        // leaves a truncated file and then reports failure, so the old content can come back only
        // from a copy made beforehand.
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write("<Docu");
        return core::Result(core::Fail(core::FailKind::WriteFailed, "disk full"));
    };
    EXPECT_FALSE(SaveDocumentToTifDB(batch_, NumberedDocument(5, "D1"), failing));
    // The previous sidecar must return byte for byte, and the backup must be gone once it has
    // served. The new document has five pages and the old one two, so the page count below also
    // shows which of them survived.
    EXPECT_EQ(ReadBytes(Sidecar("D1")), before);
    EXPECT_FALSE(QFileInfo::exists(Sidecar("D1") + "bak"));
    // One failed save makes one log line, and that line carries the message the writer returned.
    EXPECT_EQ(ReadLog().count("DocumentHelper-SaveDocumentToTifDB-"), 1);
    EXPECT_TRUE(ReadLog().contains("disk full"));
    EXPECT_EQ(GetDocumentForTifDB(batch_, "D1")->PageCount(), 2);
}

TEST_F(SidecarTest, ASuccessfulSaveRemovesABackupLeftByAnEarlierFailure) {
    WriteImage("D1");
    for (bool sidecarBefore : {true, false}) {
        SCOPED_TRACE(sidecarBefore ? "over a sidecar" : "first sidecar");
        // The second pass needs a start without a sidecar, and the first pass has left one.
        QFile::remove(Sidecar("D1"));
        if (sidecarBefore) {
            ASSERT_TRUE(SaveDocumentToTifDB(batch_, NumberedDocument(1, "D1")));
        }
        // The leftover backup has no pages, so a save that wrongly put it back would give a count
        // of 0 instead of 3.
        WriteBytes(Sidecar("D1") + "bak", "<Document/>");
        ASSERT_TRUE(SaveDocumentToTifDB(batch_, NumberedDocument(3, "D1")));
        EXPECT_FALSE(QFileInfo::exists(Sidecar("D1") + "bak"));
        EXPECT_EQ(GetDocumentForTifDB(batch_, "D1")->PageCount(), 3);
    }
}

TEST_F(SidecarTest, SidecarPathTakenByAFolderFailsCleanly) {
    WriteImage("D1");
    // A folder in the sidecar's place cannot be written as a file. The save has to fail without
    // moving the folder aside as if it were an old sidecar, so it is still there afterwards and no
    // backup exists.
    ASSERT_TRUE(QDir().mkpath(Sidecar("D1")));
    EXPECT_FALSE(SaveDocumentToTifDB(batch_, NumberedDocument(2, "D1")));
    EXPECT_TRUE(QFileInfo(Sidecar("D1")).isDir());
    EXPECT_FALSE(QFileInfo::exists(Sidecar("D1") + "bak"));
    EXPECT_EQ(ReadLog().count("DocumentHelper-SaveDocumentToTifDB-"), 1);
    // With a folder at the path there is no file to read, so the result is empty, not a document
    // without pages.
    EXPECT_FALSE(GetDocumentForTifDB(batch_, "D1").has_value());
}

TEST_F(SidecarTest, MissingSidecarGivesNothing) {
    // No sidecar is an ordinary state and is not logged. A sidecar that exists but cannot be
    // parsed is treated differently: it gives a document without pages and a log line.
    EXPECT_FALSE(GetDocumentForTifDB(batch_, "Nope").has_value());
    EXPECT_TRUE(ReadLog().isEmpty());
}

TEST_F(SidecarTest, UnreadableContentGivesADocumentWithoutPages) {
    // The last case needs an explicit length, because a QByteArray made from a plain string would
    // stop at the first zero byte and be empty.
    const QByteArray cases[] = {"", "<Document><Page No=\"1\"", "not xml at all",
                                QByteArray("\x00\x01\x02", 3)};
    for (const QByteArray& bytes : cases) {
        WriteSidecar("Bad", bytes);
        auto read = GetDocumentForTifDB(batch_, "Bad");
        ASSERT_TRUE(read.has_value()) << bytes.toStdString();
        EXPECT_EQ(read->PageCount(), 0);
        // The id comes from the caller, as the file itself does not hold it, so it is right even
        // when nothing could be parsed.
        EXPECT_EQ(read->DocumentID, "Bad");
    }
    // The four inputs give one line each.
    EXPECT_EQ(ReadLog().count("DocumentHelper-GetDocumentForTifDB-"), 4);
}

// The DOM parser needs minutes for 100,000 levels: such a file is refused
// after one linear pass, in every encoding path, while the pages of a file
// nested only a little deeper than usual are read.
TEST_F(SidecarTest, DeeplyNestedContentIsRefusedBeforeParsing) {
    const int depth = 100000;
    // This valid page stands in front of the nesting. A count of 0 for the deep files therefore
    // shows that the file is refused as a whole and not read up to the trouble.
    const QByteArray page = R"(<Page No="1" IsBlankPage="0" BarcodeValue="" RemarkValue=""/>)";
    const QByteArray nested = "<Document>" + page + QByteArray("<a>").repeated(depth) +
                              QByteArray("</a>").repeated(depth) + "</Document>";
    // The encoder adds no byte order mark by default, so FF FE is put in front by hand. In this
    // form each ASCII character takes two bytes, so the depth check must not depend on single-byte
    // text.
    const QByteArray utf16 = QByteArray("\xFF\xFE") + [&] {
        QStringEncoder encode(QStringEncoder::Utf16LE);
        return QByteArray(encode(QString::fromLatin1(nested)));
    }();
    for (const QByteArray& bytes : {nested, utf16}) {
        WriteSidecar("Deep", bytes);
        auto read = GetDocumentForTifDB(batch_, "Deep");
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->PageCount(), 0);
    }
    // The limit is 256 levels, and each of the two encodings must be refused by this check and not
    // by a parser error.
    EXPECT_EQ(ReadLog().count("elements nested deeper than 256"), 2);

    // 200 nested elements inside the root make 201 levels, which is below the limit, so the extra
    // elements are skipped and the page is read.
    const QByteArray shallow = "<Document>" + page + QByteArray("<a>").repeated(200) +
                               QByteArray("</a>").repeated(200) + "</Document>";
    WriteSidecar("Shallow", shallow);
    EXPECT_EQ(GetDocumentForTifDB(batch_, "Shallow")->PageCount(), 1);
}

TEST_F(SidecarTest, OtherRootOrOtherChildrenAreNotPages) {
    WriteSidecar("R",
                 R"(<Pages><Page No="1" IsBlankPage="0" BarcodeValue="" RemarkValue=""/></Pages>)");
    // The page itself is valid, but the root is not Document, so it does not count.
    EXPECT_EQ(GetDocumentForTifDB(batch_, "R")->PageCount(), 0);
    WriteSidecar("C",
                 R"(<Document><Note/><Page No="1" IsBlankPage="0" BarcodeValue="" RemarkValue=""/>
                         <Group><Page No="2" IsBlankPage="0" BarcodeValue="" RemarkValue=""/></Group></Document>)");
    // Pages count only as direct children of the root. The Note is passed over, and page 2 is not
    // found because it sits inside a Group.
    EXPECT_EQ(PageNumbers(*GetDocumentForTifDB(batch_, "C")), QStringList({"1"}));
}

// One sidecar and what reading it must give: the page numbers in order, and how many log lines
// come from each of the two places that can reject a record.
struct ReadCase {
    const char* name;
    QByteArray xml;
    QStringList numbers;
    int addPageLogs;
    int pageObjectLogs;
};

// Joins the batch folder helpers of SidecarTest with a parameter, so each ReadCase runs as a
// separate test in its own batch.
class SidecarReadTest : public SidecarTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(SidecarReadTest, KeepsFileOrderAndSkipsBadPages) {
    WriteSidecar("S", GetParam().xml);
    auto read = GetDocumentForTifDB(batch_, "S");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(PageNumbers(*read), GetParam().numbers);
    const QString log = ReadLog();
    // The prefix tells why a record was dropped: AddPage refuses a number that is already present,
    // while GetPageObject refuses attributes it cannot use.
    EXPECT_EQ(log.count("Document-AddPage-"), GetParam().addPageLogs);
    EXPECT_EQ(log.count("PageHelper-GetPageObject-"), GetParam().pageObjectLogs);
}

QByteArray PageXml(const char* no, const char* blank = "False", bool remark = true) {
    QByteArray xml =
        QByteArray("<Page No=\"") + no + "\" IsBlankPage=\"" + blank + "\" BarcodeValue=\"\"";
    // Leaves the attribute out altogether, which is not the same as an empty one: an empty remark
    // is valid, and a record without the attribute is dropped.
    if (remark)
        xml += " RemarkValue=\"\"";
    return xml + "/>";
}

// With numbers 1, 2, 2 the first 2 stays and the second is logged. Numbers 3, 1, 2 keep that
// order, since reading does not sort. "maybe" is no blank flag and drops its page, while "-1" is
// accepted. The name function makes the test names readable, and googletest allows only letters,
// digits and underscores in them.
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
    // The flag is written here as lower-case "true" and still has to be read as set, although the
    // writer spells it "True".
    const QString body = "<Document><Page No=\"1\" IsBlankPage=\"true\" BarcodeValue=\"条码\" "
                         "RemarkValue=\"" +
                         remark + "\"/></Document>";
    QStringEncoder gbk("GB18030");
    // GB18030 is not one of Qt's built-in encodings and is looked up by name, so it may be
    // unavailable. Stopping here keeps that from looking like a reader error.
    ASSERT_TRUE(gbk.isValid());
    // GB18030 contains GBK and GB2312, so one encoder serves all the Chinese files whatever they
    // declare. The last file has no declaration, and XML would then assume UTF-8. Its bytes are
    // not valid UTF-8, so the reader has to recognise the Chinese encoding by itself.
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
        auto read = GetDocumentForTifDB(batch_, "G");
        ASSERT_TRUE(read.has_value());
        ASSERT_EQ(read->PageCount(), 1) << bytes.toStdString();
        EXPECT_TRUE(read->GetPage(1)->IsBlankPage);
        EXPECT_EQ(read->GetPage(1)->BarcodeValue, "条码");
        EXPECT_EQ(read->GetPage(1)->RemarkValue, remark);
    }
    // Falling back to another encoding is normal reading, so none of these files may cause a log
    // line.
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
    // GetPageObject is the reverse of PageNode, so a page sent through both must keep its number
    // and its blank flag.
    auto back = SharedPageHelper().GetPageObject(node);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->PageNo, "7");
    EXPECT_TRUE(back->IsBlankPage);
}

// Recognised text with fixed language, key and size, so tests vary only the words and can predict
// the rest of the output of Words().
std::shared_ptr<const imaging::OcrPageText> PageText(std::vector<imaging::OcrWord> words) {
    auto text = std::make_shared<imaging::OcrPageText>();
    text->languages = "chi_sim+eng";
    text->imageKey = "3f786850e387550fdab836ed7e6dc881de23001b";
    text->width = 2480;
    text->height = 3508;
    text->words = std::move(words);
    return text;
}

// The words of a page as one comparable text.
std::string Words(const std::shared_ptr<const imaging::OcrPageText>& text) {
    if (!text)
        return "<none>";
    QStringList words;
    for (const imaging::OcrWord& w : text->words)
        words << QStringLiteral("%1@%2,%3,%4,%5/%6/%7")
                     .arg(w.text)
                     .arg(w.box.x())
                     .arg(w.box.y())
                     .arg(w.box.width())
                     .arg(w.box.height())
                     .arg(w.line)
                     .arg(w.confidence);
    return QStringLiteral("%1|%2|%3x%4|%5")
        .arg(text->languages, text->imageKey)
        .arg(text->width)
        .arg(text->height)
        .arg(words.join(u' '))
        .toStdString();
}

// Covers the three states a page can be in: a text with words, no text at all, and a text in which
// no words were found.
Document DocumentWithText() {
    Document doc;
    doc.DocumentID = "T";
    auto first = MakePage("1", false, "X", "备注");
    // These words test the edges of the format. One box fills the page exactly, the confidences
    // include both 0 and 100, and "]]>" must not stand unescaped in XML content. The later words
    // hold line breaks, a control character and half of a surrogate pair, which is not a valid
    // character alone.
    first->Text = PageText({{"发票号码", QRect(100, 200, 300, 40), 0, 91},
                            {"<&\"'>", QRect(0, 0, 2480, 3508), 1, 0},
                            {"a]]>b", QRect(5, 6, 7, 8), 1, 100},
                            {QString("one\ntwo\r\tthree") + QChar(0x1) + "four", QRect(), 2, 50},
                            {QString("x") + QChar(0xD800) + "y", QRect(1, 1, 1, 1), 3, 1}});
    doc.AddPage(first);
    doc.AddPage(MakePage("2", true, "", kRemarkBlankPage));
    auto third = MakePage("3");
    third->Text = PageText({});
    doc.AddPage(third);
    return doc;
}

TEST_F(SidecarTest, RecognisedTextRoundTripsAndControlCharactersBecomeSpaces) {
    WriteImage("T");
    ASSERT_TRUE(SaveDocumentToTifDB(batch_, DocumentWithText()));
    const auto read = GetDocumentForTifDB(batch_, "T");
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->PageCount(), 3);
    // Each unusable character becomes one space, so the line feed gives one space and the carriage
    // return with the tab gives two. The lone surrogate turns "x", bad character, "y" into "x y".
    // Barcodes behave differently, as they get U+FFFD instead. The empty QRect is written as
    // 0,0,0,0.
    EXPECT_EQ(Words(read->GetPage(1)->Text),
              "chi_sim+eng|3f786850e387550fdab836ed7e6dc881de23001b|2480x3508|"
              "发票号码@100,200,300,40/0/91 <&\"'>@0,0,2480,3508/1/0 a]]>b@5,6,7,8/1/100 "
              "one two  three four@0,0,0,0/2/50 x y@1,1,1,1/3/1");
    EXPECT_EQ(Words(read->GetPage(2)->Text), "<none>");
    EXPECT_EQ(Words(read->GetPage(3)->Text),
              "chi_sim+eng|3f786850e387550fdab836ed7e6dc881de23001b|2480x3508|");
    EXPECT_EQ(read->GetPage(1)->RemarkValue, "备注");
    EXPECT_TRUE(read->GetPage(2)->IsBlankPage);
    EXPECT_TRUE(ReadLog().isEmpty());
}

// A reader of the attributes alone (the older program) finds in a sidecar
// with text the very records it finds in one without; the Page element keeps
// its attributes in their order.
TEST_F(SidecarTest, ReadersOfTheAttributesAlonePassOverTheText) {
    const Document withText = DocumentWithText();
    Document without;
    without.DocumentID = withText.DocumentID;
    for (const PagePtr& page : withText.Pages()) {
        // The page is copied because the list holds shared pointers: clearing the text on the
        // original would take it out of withText too, and the comparison would prove nothing.
        auto copy = std::make_shared<Page>(*page);
        copy->Text = nullptr;
        without.AddPage(copy);
    }
    const auto attributeRecords = [](const QByteArray& bytes) {
        QDomDocument dom;
        EXPECT_TRUE(dom.setContent(bytes));
        QStringList records;
        // Walks the direct Page children and reads only their attributes, so anything nested
        // inside a Page goes unnoticed.
        for (QDomElement node = dom.documentElement().firstChildElement("Page"); !node.isNull();
             node = node.nextSiblingElement("Page")) {
            const PagePtr page = SharedPageHelper().GetPageObject(node);
            records << (page ? QStringList{page->PageNo, BoolText(page->IsBlankPage),
                                           page->BarcodeValue, page->RemarkValue}
                                   .join(u'|')
                             : "<none>");
        }
        return records;
    };
    const QByteArray bytes = SerializeSidecar(withText);
    EXPECT_EQ(attributeRecords(bytes), attributeRecords(SerializeSidecar(without)));
    EXPECT_EQ(attributeRecords(bytes).size(), 3);
    // The tag ends in ">" and not "/>" because the text follows as a child element, while the four
    // attributes stay the same.
    EXPECT_TRUE(QString::fromUtf8(bytes).contains(
        R"(<Page No="1" IsBlankPage="False" BarcodeValue="X" RemarkValue="备注">)"));
}

// The fingerprints and the image stamp come back; a reader of the four
// attributes alone finds the records it finds without them.
TEST_F(SidecarTest, FingerprintsAndTheImageStampRoundTripPastOlderReaders) {
    Document doc = NumberedDocument(2, "F");
    doc.ImageStamp = "2049:1234:5678:1700000000.000000001";
    // Only page 1 gets a fingerprint, so page 2 shows that a page without one reads back as empty.
    // The fingerprint is written after the four older attributes, which leaves their order as it
    // was.
    doc.GetPage(1)->Fingerprint = "3f786850e387550fdab836ed7e6dc881de23001b";
    doc.GetPage(2)->RemarkValue = kRemarkDeletePage;
    const QByteArray bytes = SerializeSidecar(doc);
    EXPECT_TRUE(QString::fromUtf8(bytes).contains(
        R"(<Page No="1" IsBlankPage="False" BarcodeValue="" RemarkValue="" )"
        R"(Fingerprint="3f786850e387550fdab836ed7e6dc881de23001b"/>)"));
    // Serializer and parser are called directly, so no image or sidecar file takes part.
    const Document read = ParseSidecar(bytes, "F");
    ASSERT_EQ(read.PageCount(), 2);
    EXPECT_EQ(read.ImageStamp, doc.ImageStamp);
    EXPECT_EQ(read.GetPage(1)->Fingerprint, doc.GetPage(1)->Fingerprint);
    EXPECT_TRUE(read.GetPage(2)->Fingerprint.isEmpty());

    QDomDocument dom;
    ASSERT_TRUE(dom.setContent(bytes));
    QStringList records;
    for (QDomElement node = dom.documentElement().firstChildElement("Page"); !node.isNull();
         node = node.nextSiblingElement("Page")) {
        const PagePtr page = SharedPageHelper().GetPageObject(node);
        ASSERT_NE(page, nullptr);
        // Page 1 has a fingerprint and page 2 has none, yet both yield a record here, so the extra
        // attribute does not make the page helper reject the element.
        records << page->PageNo + "|" + page->RemarkValue;
    }
    EXPECT_EQ(records, QStringList({"1|", "2|删除页"}));

    // Records left out do not stand where the stamp vouches for them.
    const auto sidecar = [](const char* second) {
        // Builds a stamped sidecar with two pages, where the caller chooses the number of the
        // second.
        return QByteArray(R"(<Document ImageStamp="1:2:3:4.000000005">)"
                          R"(<Page No="1" IsBlankPage="False" BarcodeValue="" RemarkValue=""/>)"
                          R"(<Page No=")") +
               second + R"(" IsBlankPage="False" BarcodeValue="" RemarkValue=""/></Document>)";
    };
    EXPECT_EQ(ParseSidecar(sidecar("2"), "F").ImageStamp, "1:2:3:4.000000005");
    // The number 1 occurs twice, so the second record is dropped. The stamp is then cleared,
    // because the remaining records are no longer all that were stored under it.
    EXPECT_TRUE(ParseSidecar(sidecar("1"), "F").ImageStamp.isEmpty());
}

TEST_F(SidecarTest, TextOutOfShapeIsIgnoredAndThePageStays) {
    const QByteArray good = R"(<W Box="1,2,3,4" Line="0" Conf="90">好</W>)";
    // Each row breaks one rule. A box at 90 with width 11 ends at 101 on a page 100 wide, and a
    // width of 4294967297 would wrap to 1 in 32 bits. In the first two rows a good word comes
    // before the bad one, and a single bad word discards the whole text.
    const struct {
        const char* what;
        QByteArray text;
    } cases[] = {
        {"three numbers in a box", R"(<Text Lang="eng" Key="k" Width="100" Height="100">)" + good +
                                       R"(<W Box="1,2,3" Line="0" Conf="9">x</W></Text>)"},
        {"box outside the page", R"(<Text Lang="eng" Key="k" Width="100" Height="100">)" + good +
                                     R"(<W Box="90,0,11,1" Line="0" Conf="9">x</W></Text>)"},
        {"huge box",
         R"(<Text Lang="eng" Key="k" Width="100" Height="100">)" +
             QByteArray(R"(<W Box="99999999999999999999,0,1,1" Line="0" Conf="9">x</W>)") +
             "</Text>"},
        {"negative box", R"(<Text Lang="eng" Key="k" Width="100" Height="100">)" +
                             QByteArray(R"(<W Box="-1,0,1,1" Line="0" Conf="9">x</W>)") +
                             "</Text>"},
        {"huge width", R"(<Text Lang="eng" Key="k" Width="4294967297" Height="100"/>)"},
        {"no height", R"(<Text Lang="eng" Key="k" Width="100"/>)"},
        {"no key", R"(<Text Lang="eng" Width="100" Height="100"/>)"},
        {"confidence above 100", R"(<Text Lang="eng" Key="k" Width="100" Height="100">)" +
                                     QByteArray(R"(<W Box="0,0,1,1" Line="0" Conf="101">x</W>)") +
                                     "</Text>"},
        {"line missing", R"(<Text Lang="eng" Key="k" Width="100" Height="100">)" +
                             QByteArray(R"(<W Box="0,0,1,1" Conf="1">x</W>)") + "</Text>"},
        {"rotation not a quarter turn",
         R"(<Text Lang="eng" Key="k" Width="100" Height="100" Rotation="45"/>)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The log is removed before each case, so the count of one at the end belongs to this case
        // alone.
        QFile::remove(core::DailyLogPath());
        // Page 1 carries the faulty text and page 2 a good one, so each case also shows that the
        // fault does not spread to the next page.
        WriteSidecar(
            "B", R"(<Document><Page No="1" IsBlankPage="False" BarcodeValue="" RemarkValue="r">)" +
                     c.text +
                     R"(</Page><Page No="2" IsBlankPage="False" BarcodeValue="" RemarkValue="">)"
                     R"(<Text Lang="eng" Key="k" Width="100" Height="100">)" +
                     good + "</Text></Page></Document>");
        const auto read = GetDocumentForTifDB(batch_, "B");
        ASSERT_TRUE(read.has_value());
        ASSERT_EQ(read->PageCount(), 2);
        // The record itself stays: only the text is dropped, and the remark "r" is still read.
        EXPECT_EQ(read->GetPage(1)->RemarkValue, "r");
        EXPECT_EQ(read->GetPage(1)->Text, nullptr);
        ASSERT_NE(read->GetPage(2)->Text, nullptr);
        EXPECT_EQ(Words(read->GetPage(2)->Text), "eng|k|100x100|好@1,2,3,4/0/90");
        // The log line names the document and the page, and appears once however the text was
        // faulty.
        EXPECT_EQ(ReadLog().count("B page 1: the recognised text is ignored"), 1);
    }
}

TEST_F(SidecarTest, SharedPageHelperIsFreshAfterClose) {
    // Called for its effect: the helper is created on first use, and there would be nothing to
    // close otherwise.
    SharedPageHelper();
    // The extra parentheses are needed because the comma between the template arguments would
    // split the macro's argument in two.
    EXPECT_TRUE((core::SharedHelper<PageHelper, 1>::Exists()));
    core::CloseGlobalVariable();
    EXPECT_FALSE((core::SharedHelper<PageHelper, 1>::Exists()));
    // After closing, the next call must create a new helper instead of handing out the one that
    // was destroyed.
    SharedPageHelper();
    EXPECT_TRUE((core::SharedHelper<PageHelper, 1>::Exists()));
}

} // namespace
} // namespace ll::docstore
