/*
 * Tests how a batch document is cut into several and how several are joined into one. The split
 * functions first work on page lists in memory, and Shape turns their result into text such as
 * "1,2|3". The writing and merging functions then run on real files in the fixture's batch_. The
 * numbers given to MakeDocument come back from Widths, so a page can be followed from its source
 * into the new document. Refused calls are checked on disk as well: the source must still be there
 * and no part of the result may appear.
 */
#include "docstore/DocumentSplitMerge.h"

#include "core/AppGlobals.h"
#include "docstore/Batch.h"
#include "docstore/DocstoreTestSupport.h"
#include "docstore/DocumentFixtures.h"
#include "docstore/DocumentNames.h"
#include "docstore/DocumentSession.h"
#include "imaging/DamagedTiff.h"

#include <QDir>
#include <algorithm>

namespace ll::test {
namespace {

using namespace ll::docstore;

// Pages given as text: "b" a blank page, "X:<v>" a barcode page with value v,
// anything else a plain page. Each page's number is its position.
Document Pages(std::initializer_list<const char*> pages) {
    Document doc;
    // The ID matches the file name the writing tests use, but no file stands behind these pages;
    // they exist only in memory.
    doc.DocumentID = "SRC";
    int no = 1;
    for (QString text : pages) {
        auto page = MakePage(QString::number(no++));
        page->IsBlankPage = text == "b";
        // Pages({"a", "X:7"}) gives page 1 plain and page 2 with the barcode value 7. The text
        // "X:" alone would leave the value empty.
        if (text.startsWith("X:"))
            page->BarcodeValue = text.mid(2);
        doc.AddPage(page);
    }
    return doc;
}

// Each document as its page numbers joined by ",", documents by "|".
QString Shape(const DocumentList& docs) {
    // Two documents with pages 1 and 3,4 give "1|3,4". An empty document between them would show
    // as "1||3,4", so stray empty documents fail the comparison. A list with a single empty
    // document reads the same as an empty list.
    QStringList parts;
    for (const Document& d : docs)
        parts << PageNumbers(d).join(',');
    return parts.join('|');
}

std::shared_ptr<const imaging::OcrPageText> OneWord(const QString& word) {
    auto text = std::make_shared<imaging::OcrPageText>();
    // The word's box below lies inside this 200 by 200 page.
    text->width = text->height = 200;
    text->words.push_back({word, QRect(1, 1, 9, 9), 0, 80});
    return text;
}

// Adds a look at the recognised words to the batch fixture. It reads the records from disk by
// document ID, so a test sees what was written and not what a session holds in memory.
class SplitMergeTest : public BatchFixture {
protected:
    // The first recognised word of each page of a document, "-" for none.
    QStringList FirstWords(const QString& id) const {
        // Stays empty when the records cannot be read. That differs from a list of "-" entries, so
        // a missing document fails the comparison and is not taken for one without text.
        QStringList words;
        if (const auto doc = ReadDocumentRecords(batch_.DocumentImagePath(id)))
            for (const PagePtr& page : doc->Pages())
                words << (page->Text && !page->Text->words.empty() ? page->Text->words[0].text
                                                                   : "-");
        return words;
    }
};

// A blank page ends the document before it. When blanks are kept, the blank becomes the first page
// of the next document: a,b,c,d gives "1|2,3,4", and with removal "1|3,4". A blank at the start,
// at the end or next to another blank must not produce an empty document.
TEST_F(SplitMergeTest, BlankPageSplit) {
    const struct {
        std::initializer_list<const char*> pages;
        bool remove;
        const char* shape;
    } cases[] = {
        {{"a", "b", "c", "d"}, true, "1|3,4"},
        {{"a", "b", "c", "d"}, false, "1|2,3,4"},
        {{"b", "a", "c"}, true, "2,3"},
        {{"b", "a", "c"}, false, "1,2,3"},
        {{"a", "c", "d"}, true, "1,2,3"},
        {{"a", "b", "b", "c"}, true, "1|4"},
        {{"a", "b"}, true, "1"},
    };
    for (const auto& c : cases) {
        Document doc = Pages(c.pages);
        auto result = SplitDocumentForBlankPage(batch_, &doc, c.remove);
        ASSERT_TRUE(result);
        EXPECT_EQ(Shape(*result), c.shape);
    }
    // A document without pages gives no result at all, which callers must tell apart from a list.
    Document empty;
    EXPECT_FALSE(SplitDocumentForBlankPage(batch_, &empty, true));
}

// The last document takes the remainder, so five pages by two give 2, 2 and 1. A count of 0 leaves
// the document whole. The same doc is split again and again, so a split must leave the pages of
// its source in place.
TEST_F(SplitMergeTest, PageCountSplit) {
    Document doc = Pages({"a", "b", "c", "d", "e"});
    EXPECT_EQ(Shape(*SplitDocumentForPageNums(batch_, &doc, 2)), "1,2|3,4|5");
    EXPECT_EQ(Shape(*SplitDocumentForPageNums(batch_, &doc, 1)), "1|2|3|4|5");
    EXPECT_EQ(Shape(*SplitDocumentForPageNums(batch_, &doc, 0)), "1,2,3,4,5");
    auto docs = *SplitDocumentForPageNums(batch_, &doc, 2);
    // A set drops repeated values, so a size of 3 proves that the three IDs differ.
    QSet<QString> names;
    for (const Document& d : docs)
        names.insert(d.DocumentID);
    EXPECT_EQ(names.size(), 3);
}

// Each barcode page opens a new document and gives it its name. Page 1 comes before the first
// barcode, so its document has no value to be named after and gets a generated ID.
TEST_F(SplitMergeTest, BarcodeSplitShapesAndNames) {
    Document doc = Pages({"p", "X:X", "p", "X:Y", "p"});
    auto kept = *SplitDocumentForBarcodePage(batch_, &doc, false, true);
    // Has to stop the test on a mismatch, because the next lines index three documents.
    ASSERT_EQ(Shape(kept), "1|2,3|4,5");
    EXPECT_TRUE(kept[0].DocumentID.startsWith("NoBarcodeD"));
    EXPECT_EQ(kept[1].DocumentID, "X");
    EXPECT_EQ(kept[2].DocumentID, "Y");

    auto removed = *SplitDocumentForBarcodePage(batch_, &doc, true, true);
    // The barcode pages 2 and 4 still cut the document but are left out of the result.
    EXPECT_EQ(Shape(removed), "1|3|5");

    // With a barcode on page 1 there is nothing before the first cut, and no empty document may be
    // put there.
    Document first = Pages({"X:A", "p", "X:B", "X:C"});
    EXPECT_EQ(Shape(*SplitDocumentForBarcodePage(batch_, &first, false, false)), "1,2|3|4");
    // Two barcode pages in a row leave no empty document behind.
    EXPECT_EQ(Shape(*SplitDocumentForBarcodePage(batch_, &first, true, false)), "2");
}

// With a pattern only the barcodes it matches split, name and are removed;
// the others stay ordinary pages of the document they fall in.
TEST_F(SplitMergeTest, APatternChoosesWhichBarcodesSplit) {
    // Only pages 1 and 4 match the pattern: "ISBN 978" lacks the prefix and "inv-3" fails on case.
    // That gives two documents, 1 to 3 and 4 to 5. Without a usable pattern the four barcodes all
    // cut, which gives "1|2,3|4|5".
    Document doc = Pages({"X:INV-1", "X:ISBN 978", "p", "X:INV-22", "X:inv-3"});
    const QRegularExpression invoices(QStringLiteral("^INV-\\d+$"));
    const DocumentList kept = *SplitDocumentForBarcodePage(batch_, &doc, false, true, invoices);
    ASSERT_EQ(Shape(kept), "1,2,3|4,5");
    EXPECT_EQ(kept[0].DocumentID, "INV-1");
    EXPECT_EQ(kept[1].DocumentID, "INV-22");
    // The other barcode stays a page mark.
    EXPECT_EQ(kept[0].GetPage(2)->BarcodeValue, "ISBN 978");
    // Removal follows the pattern too: pages 1 and 4 go, while pages 2 and 5 stay although they
    // carry barcodes.
    EXPECT_EQ(Shape(*SplitDocumentForBarcodePage(batch_, &doc, true, false, invoices)), "2,3|5");
    // An expression that is empty or cannot be read filters nothing.
    for (const QString& none : {QString(), QStringLiteral("(")})
        EXPECT_EQ(Shape(*SplitDocumentForBarcodePage(batch_, &doc, false, false,
                                                     QRegularExpression(none))),
                  "1|2,3|4|5");
}

// A barcode value becomes a file name, so it must differ from the other names of the same split
// and from the documents already in the batch.
TEST_F(SplitMergeTest, BarcodeNamesAreUniqueAndStayInsideTheBatch) {
    Document twice = Pages({"X:X", "p", "X:X", "p"});
    auto names = [](const DocumentList& docs) {
        QStringList n;
        for (const Document& d : docs)
            n << d.DocumentID;
        return n;
    };
    EXPECT_EQ(names(*SplitDocumentForBarcodePage(batch_, &twice, false, true)),
              (QStringList{"X", "X_2"}));
    // With X and X_2 taken on disk, the two new documents move on to X_3 and X_4.
    MakeDocument("X", {1});
    MakeDocument("X_2", {1});
    EXPECT_EQ(names(*SplitDocumentForBarcodePage(batch_, &twice, false, true)),
              (QStringList{"X_3", "X_4"}));

    // Values that could lead out of the folder or break a file name. Leading dots are dropped, and
    // slashes, backslashes and control characters become "_", so "../etc/passwd" turns into
    // "_etc_passwd".
    Document odd = Pages({"X:../etc/passwd", "X:a\\b\x01", "X:..."});
    QStringList made = names(*SplitDocumentForBarcodePage(batch_, &odd, false, true));
    ASSERT_EQ(made.size(), 3);
    EXPECT_EQ(made[0], "_etc_passwd");
    EXPECT_EQ(made[1], "a_b_");
    EXPECT_TRUE(made[2].startsWith("D")); // nothing usable left: a generated name
}

TEST_F(SplitMergeTest, WritingASplitIsAllOrNothing) {
    MakeDocument("SRC", {101, 102, 103});
    const QString source = batch_.DocumentImagePath("SRC");

    // An item is the new name followed by the source's page numbers in brackets.
    auto good = ParseManualSplitItems({"A1(1,2)", "A2(3)"});
    ASSERT_TRUE(good);
    ASSERT_TRUE(WriteSplitDocuments(batch_, source, *good));
    EXPECT_EQ(Widths("A1"), (std::vector<int>{101, 102}));
    EXPECT_EQ(Widths("A2"), (std::vector<int>{103}));

    auto bad = ParseManualSplitItems({"B1(1)", "B2(4)"}); // the source has no page 4
    // The parser sees only the text and not the source, so page 4 passes here and the write has to
    // refuse it.
    ASSERT_TRUE(bad);
    EXPECT_FALSE(WriteSplitDocuments(batch_, source, *bad));
    // B1 asks for a page that exists, yet it must not be left behind when B2 fails.
    EXPECT_FALSE(QFile::exists(batch_.DocumentImagePath("B1")));

    auto clash = ParseManualSplitItems({"C1(1)", "SRC(2)"}); // would replace the source
    EXPECT_FALSE(WriteSplitDocuments(batch_, source, *clash));
    EXPECT_FALSE(QFile::exists(batch_.DocumentImagePath("C1")));
    EXPECT_EQ(Widths("SRC"), (std::vector<int>{101, 102, 103}));

    // Published together, the second would replace the first.
    auto twice = ParseManualSplitItems({"E1(1)", "E1(2,3)"});
    EXPECT_FALSE(WriteSplitDocuments(batch_, source, *twice, {}, /*removeSource=*/true));
    EXPECT_FALSE(QFile::exists(batch_.DocumentImagePath("E1")));
    // Removal of the source was asked for, but a refused write must not carry it out.
    EXPECT_EQ(Widths("SRC"), (std::vector<int>{101, 102, 103}));

    // With the source, in one step: nothing of it stays.
    {
        auto session = DocumentSession::Open(source); // gives it a sidecar
        ASSERT_TRUE(session && session->SetMark(1, PageMark::Delete, true));
    }
    // Pages are written in the order listed, so 3,1 gives widths 103 and 101. Page 2 is in no item
    // and the write still goes through: the question of unlisted pages is settled in
    // SplitDocumentFile, not at this level.
    auto moved = ParseManualSplitItems({"F1(3,1)"});
    ASSERT_TRUE(WriteSplitDocuments(batch_, source, *moved, {}, /*removeSource=*/true));
    EXPECT_EQ(Widths("F1"), (std::vector<int>{103, 101}));
    // The second pattern and the Hidden flag are needed to find files whose names begin with a
    // dot, which a plain listing would skip.
    EXPECT_EQ(QDir(batch_.Path()).entryList({"SRC*", ".*SRC*"}, QDir::Files | QDir::Hidden),
              QStringList());

    // These fail in the parser already: a page repeated within one item, no brackets, and no name.
    EXPECT_FALSE(ParseManualSplitItems({"D1(1,1)"}));
    EXPECT_FALSE(ParseManualSplitItems({"no pages"}));
    EXPECT_FALSE(ParseManualSplitItems({"(1,2)"}));
}

TEST_F(SplitMergeTest, ManualItemsAreCheckedBeforeAnythingIsWritten) {
    MakeDocument("SRC", {101, 102, 103});
    // An empty message means the items are acceptable. A page entry that is zero, fractional or
    // empty gets the same message as a page beyond the end, with the entry quoted as typed.
    const struct {
        QStringList items;
        QString message;
    } cases[] = {
        {{"A1(1,3)", "A2(2)"}, ""},
        {{"A1(1,4)"}, kManualPageNotInSourceText.arg("A1", "4").arg(3)},
        {{"A1(0)"}, kManualPageNotInSourceText.arg("A1", "0").arg(3)},
        {{"A1(1.5)"}, kManualPageNotInSourceText.arg("A1", "1.5").arg(3)},
        {{"A1(1,,2)"}, kManualPageNotInSourceText.arg("A1", "").arg(3)},
        {{"A1 1,2"}, kManualItemUnreadableText.arg("A1 1,2")},
        {{"SRC(1)"}, kNewNameTakenText.arg("SRC")}, // the source is deleted afterwards
        {{"A1(1)", "A1(2)"}, kNewNameRepeatedText.arg("A1")},
        {{"A?(1)"}, kNewNameUnusableText.arg("A?")},
    };
    for (const auto& c : cases) {
        // The 3 is the page count of the source, against which the numbers are checked.
        EXPECT_EQ(CheckManualSplitItems(batch_, c.items, 3), c.message)
            << c.items.join('|').toStdString();
        SplitRequest manual;
        manual.Type = SplitType::Manual;
        manual.ManualItems = c.items;
        // The acceptable row must not be run, since it would write A1 and A2 and upset the listing
        // after the loop.
        if (c.message.isEmpty())
            continue;
        // The run refuses the same items on its own.
        const SplitOutcome outcome =
            SplitDocumentFile(batch_, batch_.DocumentImagePath("SRC"), manual);
        EXPECT_EQ(outcome.Result.message(), c.message);
        EXPECT_TRUE(outcome.NewDocumentIDs.isEmpty());
    }
    EXPECT_EQ(QDir(batch_.Path()).entryList({"*.tif"}), QStringList{"SRC.tif"});
}

TEST_F(SplitMergeTest, AManualSplitLosesUnlistedPagesOnlyWhenAgreed) {
    // Each row is checked against a source of five pages. The order within an item does not
    // matter, and neighbouring pages are shown as a range: 2, 4 and 5 become "2,4-5".
    const struct {
        QStringList items;
        std::vector<int> unlisted;
        QString text;
    } cases[] = {
        {{"A(1,3)", "B(2,4,5)"}, {}, ""},
        {{"A(1)", "B(3)"}, {2, 4, 5}, "2,4-5"},
        {{"A(5,4)"}, {1, 2, 3}, "1-3"},
        {{"A(2,4)"}, {1, 3, 5}, "1,3,5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UnlistedManualSplitPages(c.items, 5), c.unlisted)
            << c.items.join('|').toStdString();
        EXPECT_EQ(PageListText(c.unlisted), c.text);
    }

    MakeDocument("SRC", {101, 102, 103, 104, 105});
    SplitRequest manual;
    manual.Type = SplitType::Manual;
    manual.ManualItems = {"P1(1)", "P2(3)"};
    // Pages 2, 4 and 5 are in no item, so the run refuses, names them and writes nothing.
    const SplitOutcome refused = SplitDocumentFile(batch_, batch_.DocumentImagePath("SRC"), manual);
    EXPECT_EQ(refused.Result.message(), kManualUnlistedRefusedText.arg("2,4-5"));
    EXPECT_EQ(QDir(batch_.Path()).entryList({"*.tif"}), QStringList{"SRC.tif"});

    // The same request goes through once the loss is agreed to. P1 and P2 are still free because
    // the refused run left no files.
    manual.DropUnlistedPages = true;
    const SplitOutcome agreed = SplitDocumentFile(batch_, batch_.DocumentImagePath("SRC"), manual);
    ASSERT_TRUE(agreed.Result.ok()) << agreed.Result.detail().toStdString();
    EXPECT_EQ(Widths("P1"), std::vector<int>{101});
    EXPECT_EQ(Widths("P2"), std::vector<int>{103});
}

TEST_F(SplitMergeTest, PagesTheAnalysisCannotReadAreNamed) {
    WriteBytes(batch_.DocumentImagePath("SRC"), test::TiffWithUndecodablePage(3, 2));
    // Both kinds of split have to look at the page images, so both must report page 2. Both runs
    // use the same file, so the first must leave it in place.
    for (const SplitType type : {SplitType::BlankPage, SplitType::Barcode}) {
        SplitRequest request;
        request.Type = type;
        const SplitOutcome outcome =
            SplitDocumentFile(batch_, batch_.DocumentImagePath("SRC"), request);
        EXPECT_EQ(outcome.UnreadPages, std::vector<int>{2});
    }
    SplitRequest byCount;
    byCount.Type = SplitType::PageCount;
    byCount.PagesEach = 1;
    EXPECT_TRUE(
        SplitDocumentFile(batch_, batch_.DocumentImagePath("SRC"), byCount).UnreadPages.empty())
        << "no analysis, nothing decoded";
    EXPECT_EQ(UnreadPagesText({2, 5}), QStringLiteral("以下页无法读取，未作分析：2, 5"));
}

TEST_F(SplitMergeTest, ASplitRunWritesTheNewDocumentsWithTheirRecords) {
    MakeDocument("SRC", {101, 102, 103});
    auto session = DocumentSession::Open(batch_.DocumentImagePath("SRC"));
    ASSERT_TRUE(session);
    // The records are set on pages 2 and 3 so that one lands in each new document. Page 1 stays
    // without text, which shows as "-" below.
    ASSERT_TRUE(session->SetMark(3, PageMark::Barcode, true, "X-3").ok());
    ASSERT_TRUE(session->SetPageTexts({{2, OneWord("二")}, {3, OneWord("三")}}));

    std::vector<double> reported;
    core::Progress progress;
    // Collects the reported fractions in order; the message text is ignored.
    progress.report = [&](double f, const QString&) { reported.push_back(f); };
    SplitRequest request;
    request.Type = SplitType::PageCount;
    request.PagesEach = 2;
    const SplitOutcome outcome =
        SplitDocumentFile(batch_, batch_.DocumentImagePath("SRC"), request, progress);
    ASSERT_TRUE(outcome.Result.ok()) << outcome.Result.text().toStdString();
    // The lines below index both IDs, so a wrong count must end the test here.
    ASSERT_EQ(outcome.NewDocumentIDs.size(), 2);
    for (const QString& id : outcome.NewDocumentIDs) // as written, before any open
        EXPECT_EQ(StaleRecords(id), QStringList()) << id.toStdString();
    EXPECT_EQ(Widths(outcome.NewDocumentIDs[0]), (std::vector<int>{101, 102}));
    EXPECT_EQ(Widths(outcome.NewDocumentIDs[1]), (std::vector<int>{103}));
    const auto second = ReadDocumentRecords(batch_.DocumentImagePath(outcome.NewDocumentIDs[1]));
    ASSERT_TRUE(second);
    // Source page 3 is page 1 of the second document, and its barcode value must move with it
    // under the new number.
    EXPECT_EQ(second->GetPage(1)->BarcodeValue, "X-3");
    EXPECT_EQ(FirstWords(outcome.NewDocumentIDs[0]), QStringList({"-", "二"}));
    EXPECT_EQ(FirstWords(outcome.NewDocumentIDs[1]), QStringList({"三"}));
    EXPECT_EQ(Widths("SRC").size(), 3u); // the caller removes the source
    // Calling back() on an empty vector is undefined, hence the assertion. Progress may repeat a
    // value but must not fall, and it has to end at 1.
    ASSERT_FALSE(reported.empty());
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_DOUBLE_EQ(reported.back(), 1.0);
}

// A document of another folder is never split into this batch: its pages
// would arrive here and the removal of "the source" would take this batch's
// document of the same name.
TEST_F(SplitMergeTest, ADocumentOfAnotherFolderIsRefused) {
    MakeDocument("SRC", {101, 102, 103});
    const core::BatchContext other(core::BatchRoot + "/B2");
    // QFile::copy does not create folders, so this one must exist before the copy.
    QDir().mkpath(other.Path());
    ASSERT_TRUE(QFile::copy(batch_.DocumentImagePath("SRC"), other.DocumentImagePath("SRC")));
    SplitRequest request;
    request.Type = SplitType::PageCount;
    request.PagesEach = 1;
    // Asks for removal so that a mix-up between the two documents named SRC would show as a loss
    // in one of the folders.
    request.RemoveSource = true;
    const SplitOutcome outcome = SplitDocumentFile(batch_, other.DocumentImagePath("SRC"), request);
    EXPECT_FALSE(outcome.Result.ok());
    EXPECT_EQ(outcome.Result.message(), kSplitFailedText);
    EXPECT_EQ(Widths("SRC"), (std::vector<int>{101, 102, 103}));
    EXPECT_EQ(ListBatchDocuments(batch_.Path()), QStringList{"SRC"});
    EXPECT_EQ(ListBatchDocuments(other.Path()), QStringList{"SRC"});

    const std::optional<Document> records = ReadDocumentRecords(other.DocumentImagePath("SRC"));
    ASSERT_TRUE(records);
    // Splitting in memory touches no file, so it accepts records from the other folder. The write
    // after it must refuse by itself, without relying on the check in SplitDocumentFile.
    std::optional<DocumentList> docs = SplitDocumentForPageNums(batch_, &*records, 1);
    ASSERT_TRUE(docs);
    EXPECT_FALSE(WriteSplitDocuments(batch_, other.DocumentImagePath("SRC"), *docs, {}, true));
    EXPECT_EQ(ListBatchDocuments(batch_.Path()), QStringList{"SRC"});
}

TEST_F(SplitMergeTest, AMergeRunRemovesItsSourcesOnlyAfterSuccess) {
    MakeDocument("A", {11, 12});
    MakeDocument("B", {21});
    ASSERT_TRUE(
        DocumentSession::Open(batch_.DocumentImagePath("A"))->SetPageTexts({{2, OneWord("a2")}}));
    // Unusable target names: each of the two sources, an empty name, and one with a path
    // separator. The sources must keep their pages after each refusal.
    for (const char* refused : {"A", "B", "", "x/y"}) {
        const core::Result r = MergeDocuments(batch_, refused, {"A", "B"}, false, false);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(Widths("A").size(), 2u);
        EXPECT_EQ(Widths("B").size(), 1u);
    }
    // Listing A twice is refused, and neither a loss of A nor a partial M may follow.
    EXPECT_EQ(MergeDocuments(batch_, "M", {"A", "B", "A"}, true, false).message(),
              kMergeFailedText);
    EXPECT_TRUE(Widths("A").size() == 2u && !QFile::exists(batch_.DocumentImagePath("M")));

    // The sources are joined in the order given, B before A. The word on page 2 of A therefore
    // ends up on page 3 of M.
    ASSERT_TRUE(MergeDocuments(batch_, "M", {"B", "A"}, false, false).ok());
    EXPECT_EQ(Widths("M"), (std::vector<int>{21, 11, 12}));
    EXPECT_EQ(StaleRecords("M"), QStringList());
    EXPECT_EQ(FirstWords("M"), QStringList({"-", "-", "a2"}));
    EXPECT_FALSE(QFile::exists(batch_.DocumentImagePath("A")));
    EXPECT_FALSE(QFile::exists(batch_.DocumentImagePath("B")));
}

TEST_F(SplitMergeTest, MergeInOrderAndItsRefusals) {
    MakeDocument("A", {11, 12});
    MakeDocument("B", {21});
    MakeDocument("C", {31, 32, 33});
    ASSERT_TRUE(MergeDocument(batch_, "ABC", {"A", "B", "C"}));
    EXPECT_EQ(Widths("ABC"), (std::vector<int>{11, 12, 21, 31, 32, 33}));
    // Unlike MergeDocuments, this function leaves its sources in the batch.
    EXPECT_EQ(Widths("A"), (std::vector<int>{11, 12}));

    EXPECT_FALSE(MergeDocument(batch_, "", {"A", "B"}));
    // A single source is not accepted as a merge.
    EXPECT_FALSE(MergeDocument(batch_, "N1", {"A"}));
    EXPECT_FALSE(MergeDocument(batch_, "ABC", {"A", "B"}));   // exists already
    EXPECT_FALSE(MergeDocument(batch_, "A", {"A", "B"}));     // would replace a source
    EXPECT_FALSE(MergeDocument(batch_, "../N", {"A", "B"}));  // outside the batch
    EXPECT_FALSE(MergeDocument(batch_, "N2", {"A", "none"})); // a source that is not there
    // A could be read, but its pages must not be left in a partial N2 when the other source is
    // missing.
    EXPECT_FALSE(QFile::exists(batch_.DocumentImagePath("N2")));
    // The refused second merge into ABC must leave the six pages of the first one.
    EXPECT_EQ(Widths("ABC").size(), 6u);
}

TEST_F(SplitMergeTest, OddEvenMerge) {
    // Pages are taken in turn from the odd and the even document. With backReversed the even one
    // is read from its end: 2,4,6 is taken as 6,4,2, which gives 1,6,3,4,5,2. When one document is
    // longer, its remaining pages follow at the end.
    const struct {
        std::initializer_list<int> odd, even;
        bool backReversed;
        std::vector<int> result;
    } cases[] = {
        {{1, 3, 5}, {2, 4, 6}, false, {1, 2, 3, 4, 5, 6}},
        {{1, 3, 5}, {2, 4, 6}, true, {1, 6, 3, 4, 5, 2}},
        {{1, 3}, {2, 4, 6}, false, {1, 2, 3, 4, 6}}, // no even page is lost
        {{1, 3, 5}, {2}, false, {1, 2, 3, 5}},
    };
    int run = 0;
    for (const auto& c : cases) {
        // O and E are made anew for each row, while the target gets a fresh name (M0, M1 and so
        // on), so no row meets the result of an earlier one.
        MakeDocument("O", c.odd);
        MakeDocument("E", c.even);
        QString name = QString("M%1").arg(run++);
        // The order of the sources matters here: the first supplies the odd pages and the second
        // the even ones.
        ASSERT_TRUE(MergeDocumentFor奇偶排序(batch_, name, {"O", "E"}, c.backReversed));
        EXPECT_EQ(Widths(name), c.result) << name.toStdString();
    }
}

} // namespace
} // namespace ll::test
