/*
 * Checks how a Document edits its list of pages, then how bool texts are parsed and how document
 * IDs are made for a batch. The page tests build a document whose pages are numbered from 1, edit
 * it once or twice, and read the resulting order back through PageNumbers. Refused edits are also
 * counted in the log, which gathers lines over a whole test. The Utility tests share a batch and a
 * fixed time, so the batch's counter and the files in its folder decide which ID comes next.
 */
#include "DocstoreTestSupport.h"
#include "core/AppGlobals.h"
#include "docstore/Utility.h"

#include <QDateTime>

namespace ll::docstore {
namespace {

using test::MakePage;
using test::NumberedDocument;
using test::PageNumbers;
using test::ReadLog;

class DocumentTest : public test::AppFolderTest {};

TEST_F(DocumentTest, GetPageOutsideTheListGivesNothingAndNoLogLine) {
    Document doc = NumberedDocument(3);
    EXPECT_EQ(doc.GetPage(1)->PageNo, "1");
    EXPECT_EQ(doc.GetPage(3)->PageNo, "3");
    EXPECT_EQ(doc.GetPage(0), nullptr);
    EXPECT_EQ(doc.GetPage(4), nullptr);
    EXPECT_EQ(doc.GetPage(-1), nullptr);
    EXPECT_TRUE(ReadLog().isEmpty());
}

TEST_F(DocumentTest, AppendRefusesARepeatedPageKey) {
    Document doc = NumberedDocument(2);
    EXPECT_FALSE(doc.AddPage(MakePage("2")));
    EXPECT_EQ(PageNumbers(doc), QStringList({"1", "2"}));
    // Counted before the null page is tried below, so the one line expected here belongs to the
    // repeated key.
    EXPECT_EQ(ReadLog().count("Document-AddPage-"), 1);
    EXPECT_FALSE(doc.AddPage(nullptr));
}

TEST_F(DocumentTest, InsertAtAPositionRenumbersTheFollowingPagesOnly) {
    Document doc = NumberedDocument(3);
    auto former2 = doc.GetPage(2);
    auto inserted = MakePage("X");
    // Positions start at 1 and name the place the new page takes. Old page 2 moves to 3 and old
    // page 3 to 4, both with a new PageNo, while the inserted page keeps "X".
    ASSERT_TRUE(doc.AddPage(inserted, 2));
    EXPECT_EQ(doc.GetPage(2), inserted);
    EXPECT_EQ(doc.GetPage(3), former2);
    EXPECT_EQ(PageNumbers(doc), QStringList({"1", "X", "3", "4"}));
    // An inserted page gets no key, so its number can be appended later.
    EXPECT_FALSE(doc.HasPageKey("X"));
    EXPECT_TRUE(doc.AddPage(MakePage("X")));
}

TEST_F(DocumentTest, InsertOutsideTheListFailsAndChangesNothing) {
    // With three pages, 4 is one past the end and is refused, so an insert cannot serve as an
    // append. MovePage differs: it accepts that position as its target.
    for (std::int16_t at : {std::int16_t(0), std::int16_t(4)}) {
        Document doc = NumberedDocument(3);
        EXPECT_FALSE(doc.AddPage(MakePage("X"), at)) << at;
        EXPECT_EQ(PageNumbers(doc), QStringList({"1", "2", "3"}));
    }
    // Each pass has a new document but the log is shared, so the two refusals add up.
    EXPECT_EQ(ReadLog().count("Document-AddPage-"), 2);
}

TEST_F(DocumentTest, RemovePageByKeyRenumbersAndFindsEveryPageFromTheBack) {
    Document doc = NumberedDocument(4);
    // Held before the removal, because afterwards its number is 2 and only the pointer still
    // identifies it.
    auto page3 = doc.GetPage(3);
    ASSERT_TRUE(doc.RemovePage(MakePage("2"))); // another record with the number
    EXPECT_EQ(PageNumbers(doc), QStringList({"1", "2", "3"}));
    EXPECT_EQ(doc.GetPage(2), page3);

    Document fresh = NumberedDocument(5);
    // Going down from the last page leaves nothing behind the removed one to renumber, so position
    // i stays right for the next step.
    for (int i = 5; i >= 1; --i)
        EXPECT_TRUE(fresh.RemovePage(fresh.GetPage(static_cast<std::int16_t>(i)))) << i;
    EXPECT_EQ(fresh.PageCount(), 0);
}

TEST_F(DocumentTest, RemovePageTakesTheRecordItselfAfterRenumbering) {
    // After a removal the key "3" belongs to the record now numbered 2; the
    // record numbered 3 must still be the one removed.
    Document doc = NumberedDocument(5);
    auto page4 = doc.GetPage(4);
    ASSERT_TRUE(doc.RemovePageForPageNo(2));
    // Confirms the setup: the former page 4 now stands third, so its number and its original key
    // no longer agree.
    ASSERT_EQ(doc.GetPage(3), page4);
    ASSERT_TRUE(doc.RemovePage(page4));
    EXPECT_EQ(doc.PageCount(), 3);
    for (const auto& page : doc.Pages())
        EXPECT_NE(page, page4);
}

TEST_F(DocumentTest, RemovePageOfAnUnknownNumberFails) {
    Document doc = NumberedDocument(2);
    EXPECT_FALSE(doc.RemovePage(MakePage("7")));
    EXPECT_EQ(doc.PageCount(), 2);
    EXPECT_EQ(ReadLog().count("Document-RemovePage-"), 1);
}

TEST_F(DocumentTest, RemovePageForPageNoChecksTheRange) {
    Document doc = NumberedDocument(3);
    EXPECT_FALSE(doc.RemovePageForPageNo(0));
    EXPECT_FALSE(doc.RemovePageForPageNo(4));
    EXPECT_EQ(PageNumbers(doc), QStringList({"1", "2", "3"}));
    EXPECT_EQ(ReadLog().count("Document-RemovePageForPageNo-"), 2);
    // Removing the first page renumbers the rest, so the former pages 2 and 3 read "1" and "2".
    ASSERT_TRUE(doc.RemovePageForPageNo(1));
    EXPECT_EQ(PageNumbers(doc), QStringList({"1", "2"}));
}

// One move: the page at "from" goes in front of the page at "before". Both positions count from 1
// in the list as it was before the move, and "before" may be one more than the page count to mean
// the end.
struct MoveCase {
    std::int16_t from;
    std::int16_t before;
    QStringList order; // former page numbers, which MovePage keeps as PageNo
};

class MovePageTest : public test::AppFolderTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MovePageTest, GivesTheOrderAndKeepsThePageNumbers) {
    Document doc = NumberedDocument(5);
    ASSERT_TRUE(doc.MovePage(GetParam().from, GetParam().before));
    EXPECT_EQ(PageNumbers(doc), GetParam().order);
}

// In {2, 5} the page lands in front of the former page 5, which makes it fourth, since its own old
// place closes up. {3, 3} and {3, 4} both put the page back where it was.
INSTANTIATE_TEST_SUITE_P(
    Orders, MovePageTest,
    ::testing::Values(MoveCase{4, 2, {"1", "4", "2", "3", "5"}},
                      MoveCase{2, 5, {"1", "3", "4", "2", "5"}},
                      MoveCase{5, 1, {"5", "1", "2", "3", "4"}},
                      MoveCase{1, 6, {"2", "3", "4", "5", "1"}}, // behind the last page
                      MoveCase{3, 3, {"1", "2", "3", "4", "5"}},
                      MoveCase{3, 4, {"1", "2", "3", "4", "5"}}));

TEST_F(DocumentTest, MovePageOutsideTheListFails) {
    Document doc = NumberedDocument(5);
    EXPECT_FALSE(doc.MovePage(0, 2));
    // Position 6 is invalid as a source in a list of five, although it is valid as a target; the
    // first invalid target is 7.
    EXPECT_FALSE(doc.MovePage(6, 2));
    EXPECT_FALSE(doc.MovePage(2, 0));
    EXPECT_FALSE(doc.MovePage(2, 7));
    EXPECT_EQ(PageNumbers(doc), QStringList({"1", "2", "3", "4", "5"}));
    EXPECT_EQ(ReadLog().count("Document-MovePage-"), 4);
}

TEST_F(DocumentTest, MovedPageLosesItsKey) {
    Document doc = NumberedDocument(5);
    ASSERT_TRUE(doc.MovePage(4, 2));
    // The moved page still shows "4" as its PageNo, but looking up that key no longer finds it.
    // Page 5 was not moved and keeps its key.
    EXPECT_FALSE(doc.HasPageKey("4"));
    EXPECT_TRUE(doc.HasPageKey("5"));
}

TEST_F(DocumentTest, PageCountStopsAt32767) {
    Document doc = NumberedDocument(Document::kMaxPages);
    EXPECT_EQ(doc.PageCount(), 32767);
    EXPECT_FALSE(doc.AddPage(MakePage("extra")));
    // Position 1 is valid, so this refusal comes from the limit and not from the range check.
    EXPECT_FALSE(doc.AddPage(MakePage("extra"), 1));
    EXPECT_EQ(doc.PageCount(), 32767);
    // A move at the limit briefly lists the page twice and must still work.
    ASSERT_TRUE(doc.MovePage(1, 32767));
    // Page 1 went in front of the last page, so it ends up second to last.
    EXPECT_EQ(doc.GetPage(32766)->PageNo, "1");
    EXPECT_EQ(doc.PageCount(), 32767);
}

TEST(BoolText, ConvertsLikeTheSidecarReaderExpects) {
    struct Case {
        const char* text;
        std::optional<bool> value;
    };
    // The words count in any letter case, and whole numbers are true unless zero, so "00" is false
    // and "-1" is true. Everything else gives no value, which callers must keep apart from false.
    const Case cases[] = {{"True", true}, {"FALSE", false}, {"tRuE", true}, {"0", false},
                          {"-1", true},   {"1", true},      {"00", false},  {"17", true},
                          {"", {}},       {"yes", {}},      {"1.5", {}},    {"-", {}},
                          {"True1", {}}};
    for (const Case& c : cases)
        EXPECT_EQ(ParseBoolText(QString::fromLatin1(c.text)), c.value) << c.text;
    EXPECT_EQ(ParseBoolText(BoolText(true)), true);
    EXPECT_EQ(ParseBoolText(BoolText(false)), false);
}

class UtilityTest : public test::AppFolderTest {
protected:
    void SetUp() override {
        AppFolderTest::SetUp();
        // batch_ is default constructed until here, so a derived set-up has to call this one
        // before using it.
        batch_ = core::BatchContext(Path("Batchs/B"));
    }
    core::BatchContext batch_;
    // Appears in the IDs as 0316024501: month, day, hour, minute and second, without the year.
    const QDateTime when_{QDate(2009, 3, 16), QTime(2, 45, 1)};
};

TEST_F(UtilityTest, CreateDocumentIDCountsWithinTheSecond) {
    Utility utility;
    EXPECT_EQ(utility.CreateDocumentID(batch_, when_), "D0316024501000");
    EXPECT_EQ(utility.CreateDocumentID(batch_, when_), "D0316024501001");
    batch_.Ids().Reset(1000);
    // Three digits are a minimum width, so 1000 is written in full and the ID grows by one
    // character.
    EXPECT_EQ(utility.CreateDocumentID(batch_, when_), "D03160245011000");
    batch_.Ids().Reset(INT16_MAX);
    // At the top of the range the result is an empty string and the counter stays put, so callers
    // must check for an empty ID.
    EXPECT_EQ(utility.CreateDocumentID(batch_, when_), "");
    EXPECT_EQ(batch_.Ids().Next(), INT16_MAX);
}

TEST_F(UtilityTest, CreateUnusedDocumentIDSkipsNamesInTheBatch) {
    WriteBytes(Path("Batchs/B/D0316024501000.tif"), "x");
    WriteBytes(Path("Batchs/B/D0316024501001.tif.db"), "x"); // an orphaned sidecar
    // 000 is taken by an image and 001 by a sidecar alone, so a leftover sidecar blocks a name as
    // well.
    EXPECT_EQ(SharedUtility().CreateUnusedDocumentID(batch_, when_), "D0316024501002");

    // The counter goes on from 003. These files take 003 to 018 and the next two take 019 and
    // 019_1, so the search stops counting up at 019 and adds a suffix, where _2 is the first one
    // free.
    for (int i = 3; i < 3 + 16; ++i)
        WriteBytes(Path(QStringLiteral("Batchs/B/D0316024501%1.tif").arg(i, 3, 10, QChar('0'))),
                   "x");
    WriteBytes(Path("Batchs/B/D0316024501019.tif"), "x");
    WriteBytes(Path("Batchs/B/D0316024501019_1.tif"), "x");
    EXPECT_EQ(SharedUtility().CreateUnusedDocumentID(batch_, when_), "D0316024501019_2");
}

} // namespace
} // namespace ll::docstore
