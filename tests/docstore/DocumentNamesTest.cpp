/*
 * Checks the rules for document and batch names: which are accepted, how a free one is found and
 * how names are ordered. The fixture's tests have a batch folder in which Touch places files,
 * because whether a name is free depends on what lies there; the last two tests need only strings.
 * Refusal takes several forms: false, an empty name, or a message, where an empty message means
 * acceptance. One table runs through all the single-name checks, so a change made to just one of
 * them fails here.
 */
#include "docstore/DocumentNames.h"

#include "DocstoreTestSupport.h"
#include "core/AppGlobals.h"
#include "core/BatchContext.h"
#include "core/NameRules.h"
#include "docstore/Batch.h"

#include <QFileInfo>

namespace ll::docstore {
namespace {

class DocumentNamesTest : public test::AppFolderTest {
protected:
    void SetUp() override {
        AppFolderTest::SetUp();
        batch_ = core::BatchContext(Path("Batchs/B"));
    }
    // The content is a single letter and no image, so these tests rely on a file's presence and
    // not on its being readable.
    void Touch(const QString& name) { WriteBytes(batch_.Path() + "/" + name, "x"); }

    core::BatchContext batch_;
};

// The plain name is returned while it is free, and the number is used only once it is taken. With
// A.tif and A_1.tif present, a start of 1 finds A_1 taken and gives A_2, while a start of 5 gives
// A_5 although 2 to 4 are free: the search runs upward from the start.
TEST_F(DocumentNamesTest, MakeOnlyOneFileNameTakesTheNextFreeSuffix) {
    EXPECT_EQ(MakeOnlyOneFileName(batch_, "A", 1), "A");
    Touch("A.tif");
    Touch("A_1.tif");
    EXPECT_EQ(MakeOnlyOneFileName(batch_, "A", 1), "A_2");
    EXPECT_EQ(MakeOnlyOneFileName(batch_, "A", 5), "A_5");
    Touch("B.tif.db"); // only the image file counts
    EXPECT_EQ(MakeOnlyOneFileName(batch_, "B", 1), "B");
    // Together with A_1 this takes the suffixes 1 to 1000. The search then gives up with an empty
    // name instead of going on to A_1001, so callers must handle an empty result.
    for (int i = 2; i <= 1000; ++i)
        Touch(QStringLiteral("A_%1.tif").arg(i));
    EXPECT_EQ(MakeOnlyOneFileName(batch_, "A", 1), "");
}

TEST_F(DocumentNamesTest, MakeOnlyOneFileNameNeedsAnOpenBatch) {
    EXPECT_EQ(MakeOnlyOneFileName(core::BatchContext(), "A", 1), "");
    EXPECT_TRUE(test::ReadLog().contains("DocumentHelper-MakeOnlyOneFileName-"));
}

TEST_F(DocumentNamesTest, NewDocumentNamesPassOneCheck) {
    Touch("D1.tif");
    Touch("OLD.tif.db"); // a stale sidecar would be taken for the new document's
    // The message quotes the name at fault, not the whole list: N1 with D1 gives the text for D1,
    // since N1 is free.
    const struct {
        QStringList names;
        bool inBatch;
        QString message;
    } cases[] = {
        {{"N1", "N2"}, true, ""},
        {{"合同 01"}, true, ""},
        {{""}, true, kNewNameUnusableText.arg("")},
        {{".."}, true, kNewNameUnusableText.arg("..")},
        {{"a/b"}, true, kNewNameUnusableText.arg("a/b")},
        {{"a\tb"}, true, kNewNameUnusableText.arg("a\tb")},
        {{"a:b"}, true, kNewNameUnusableText.arg("a:b")},
        {{"a!b"}, true, kNewNameUnusableText.arg("a!b")},
        {{" N"}, true, kNewNameUnusableText.arg(" N")},
        {{"N1", "N2", "N1"}, true, kNewNameRepeatedText.arg("N1")},
        {{"N1", "D1"}, true, kNewNameTakenText.arg("D1")},
        {{"OLD"}, true, kNewNameTakenText.arg("OLD")},
        {{"D1"}, false, ""}, // export names may repeat the batch's
    };
    // A null batch leaves out the comparison with existing files, which is why D1 passes in the
    // last row although D1.tif exists.
    for (const auto& c : cases)
        EXPECT_EQ(CheckNewDocumentNames(c.names, c.inBatch ? &batch_ : nullptr), c.message)
            << c.names.join('|').toStdString();
}

// One table for every place that checks a batch or document name: the
// batch folder rule, the typed batch name, document names found or typed,
// new document names and the file-name check of the input dialog.
TEST_F(DocumentNamesTest, EveryNameCheckFollowsTheSameRules) {
    // The first three are invisible characters that change the direction in which text is shown,
    // so a name holding them can look different from what is stored. Building them from code
    // points keeps them visible in the source.
    const QChar rlo(0x202E), lri(0x2066), pdi(0x2069), ideographicSpace(0x3000);
    const struct {
        QString name;
        bool acceptable;
    } cases[] = {
        {"2024.01", true},
        {"a.b.c", true},
        {"合同 2014-03", true},
        {"x..y", true},
        {".hidden", false},
        {"...", false},
        {".", false},
        {"..", false},
        {"", false},
        {"   ", false},
        {QString(ideographicSpace) + ideographicSpace, false},
        {QString(QChar(0x200B)), false}, // zero-width space: nothing shows
        {QString("gpj") + rlo + "exe", false},
        {QString("a") + lri + "b" + pdi, false},
        {QString(QChar(0x202A)) + "x", false},
        {QString(QChar(0x2067)) + "x", false},
        {"a/b", false},
        {"a\\b", false},
        {"a\rb", false},
    };
    for (const auto& c : cases) {
        const std::string shown = c.name.toStdString();
        EXPECT_EQ(core::IsAcceptableName(c.name), c.acceptable) << shown;
        EXPECT_EQ(IsValidBatchName(c.name), c.acceptable) << shown;
        EXPECT_EQ(IsSafeDocumentName(c.name), c.acceptable) << shown;
        EXPECT_EQ(IsUsableNewDocumentName(c.name), c.acceptable) << shown;
        EXPECT_EQ(core::IsPlainFileName(c.name), c.acceptable) << shown;
        EXPECT_EQ(core::CheckFileName(c.name), c.acceptable) << shown;
        // No document was put in this batch and a single name cannot repeat, so only the name rule
        // itself can cause a message.
        EXPECT_EQ(CheckNewDocumentNames({c.name}, &batch_).isEmpty(), c.acceptable) << shown;
        // This creates a real folder for each accepted row, so the success flag is checked against
        // the disk below.
        const CreateBatchResult created = MakeBatchFolder(c.name, ExistingBatch::Keep);
        EXPECT_EQ(created.CreateSuccess, c.acceptable) << shown;
        if (c.acceptable) {
            EXPECT_TRUE(QFileInfo(core::BatchRoot + "/" + c.name).isDir()) << shown;
        }
    }
    // Names are trimmed of Unicode blanks before the check.
    const CreateBatchResult trimmed =
        MakeBatchFolder(QString(ideographicSpace) + " 2024.02\t", ExistingBatch::Keep);
    ASSERT_TRUE(trimmed.CreateSuccess);
    EXPECT_EQ(trimmed.Path, core::BatchRoot + "/2024.02");
    // A name made only of blanks is empty after trimming and gets the message for an empty name,
    // not one about unusable characters.
    EXPECT_EQ(MakeBatchFolder(QString(ideographicSpace), ExistingBatch::Keep).Message,
              kBatchNameEmptyText);
}

TEST(DocumentNames, SafeNames) {
    for (const char* ok : {"D0316024501000", "合同0001", "a b", "a.b", "x..y"})
        EXPECT_TRUE(IsSafeDocumentName(QString::fromUtf8(ok))) << ok;
    for (const char* bad : {"", ".", "..", ".hidden", "a/b", "a\\b", "../x", "a\rb"})
        EXPECT_FALSE(IsSafeDocumentName(QString::fromUtf8(bad))) << bad;
}

TEST(DocumentNames, NaturalOrder) {
    QStringList names = {"D10",
                         "d2",
                         "D2",
                         "D1",
                         "a",
                         "D02",
                         "D1x",
                         "",
                         "B",
                         "D0316024501010",
                         "D0316024501009",
                         "文档2",
                         "文档10"};
    SortNaturally(names);
    // Letters compare without regard to case first (a before B) and digit runs by value (D2 before
    // D10). Ties are then settled: D2, D02 and d2 have equal letters and value, and the result
    // puts the form without leading zeros first and the lower-case one last. The input has d2
    // ahead of D2, so keeping the input order would not pass.
    EXPECT_EQ(names, QStringList({"", "a", "B", "D1", "D1x", "D2", "D02", "d2", "D10",
                                  "D0316024501009", "D0316024501010", "文档2", "文档10"}));
    EXPECT_EQ(NaturalCompare("x", "x"), 0);
    // Only the sign of the result is checked, and swapping the arguments must reverse it.
    EXPECT_LT(NaturalCompare("x9", "x10"), 0);
    EXPECT_GT(NaturalCompare("x10", "x9"), 0);
    // Numbers longer than any integer type still compare by value.
    EXPECT_LT(NaturalCompare("n99999999999999999999999", "n100000000000000000000000"), 0);
}

} // namespace
} // namespace ll::docstore
