/*
 * Exercises the operations that work directly on a document's image file: making records for it,
 * writing a new image from records, inserting, moving and deleting pages, and deleting whole
 * documents. Pages are told apart by width, so reading the widths back in order shows which page
 * went where. A record's PageNo links it to an image: before a new image is written it names a
 * source page, afterwards a page of the new file. After a refusal the tests look at the files
 * again, since a false result alone does not show that nothing changed.
 */
#include "docstore/DocumentOps.h"

#include "core/AppGlobals.h"
#include "docstore/DocstoreTestSupport.h"
#include "docstore/DocumentFixtures.h"

#include <QDir>
#include <algorithm>
#include <atomic>
#include <functional>

namespace ll::test {
namespace {

using namespace ll::docstore;

class DocumentOpsTest : public BatchFixture {};

TEST_F(DocumentOpsTest, RecordsOfAnImageFileAreNumberedFromOne) {
    MakeDocument("D0316", {101, 102, 103});
    auto doc =
        CreateDocumentForImage(batch_, batch_.DocumentImagePath("D0316"), false, false, false);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->DocumentID, "D0316");
    EXPECT_EQ(doc->DocType, "tif");
    EXPECT_EQ(PageNumbers(*doc), (QStringList{"1", "2", "3"}));
    for (const auto& page : doc->Pages()) {
        EXPECT_FALSE(page->IsBlankPage);
        EXPECT_TRUE(page->BarcodeValue.isEmpty());
        EXPECT_TRUE(page->RemarkValue.isEmpty());
    }
    EXPECT_FALSE(CreateDocumentForImage(batch_, Path("no-extension"), false, false, false));
}

TEST_F(DocumentOpsTest, NewImageIsWrittenFromTheNamedSourcePages) {
    MakeDocument("src", {101, 102, 103, 104, 105});
    // Starts without records, so that the page numbers can be chosen freely; their order becomes
    // the page order of the new image.
    Document doc = NumberedDocument(0, "new");
    for (const char* no : {"5", "2", "3"})
        doc.AddPage(MakePage(no));
    doc.GetPage(3)->PageNo = "2"; // the same source page twice
    ASSERT_EQ(PageNumbers(doc), (QStringList{"5", "2", "2"}));
    ASSERT_TRUE(CreateDocumentImageForDocument(batch_, batch_.DocumentImagePath("src"), &doc));
    // Source page n is 100 + n wide, so the records 5, 2, 2 must give 105, 102, 102.
    EXPECT_EQ(Widths("new"), (std::vector<int>{105, 102, 102}));
    // Success renumbers the caller's document in place, because its records now describe the new
    // image and no longer the source.
    EXPECT_EQ(PageNumbers(doc), (QStringList{"1", "2", "3"}));
}

TEST_F(DocumentOpsTest, NewImageNeverReplacesADocumentAndIsAllOrNothing) {
    MakeDocument("src", {101, 102});
    MakeDocument("old", {201});
    const QString source = batch_.DocumentImagePath("src");

    Document existing = NumberedDocument(2, "old");
    EXPECT_FALSE(CreateDocumentImageForDocument(batch_, source, &existing));
    EXPECT_EQ(Widths("old"), std::vector<int>{201});

    // The name would lead to a file one folder above the batch, which is where the next check
    // looks.
    Document outside = NumberedDocument(1, "../escaped");
    EXPECT_FALSE(CreateDocumentImageForDocument(batch_, source, &outside));
    EXPECT_FALSE(QFile::exists(dir_.path() + "/Batchs/escaped.tif"));

    // Page 1 exists in the two-page source and page 9 does not, so the failure concerns only the
    // second record. No file with just the good page may remain, and the records keep their source
    // numbers, so the caller's document is as it was.
    Document missingPage = NumberedDocument(0, "partial");
    missingPage.AddPage(MakePage("1"));
    missingPage.AddPage(MakePage("9"));
    EXPECT_FALSE(CreateDocumentImageForDocument(batch_, source, &missingPage));
    EXPECT_FALSE(QFile::exists(batch_.DocumentImagePath("partial")));
    EXPECT_EQ(PageNumbers(missingPage), (QStringList{"1", "9"}));

    Document empty = NumberedDocument(0, "empty");
    EXPECT_FALSE(CreateDocumentImageForDocument(batch_, source, &empty));
    EXPECT_FALSE(CreateDocumentImageForDocument(batch_, source, nullptr));
}

TEST_F(DocumentOpsTest, PageLoopsReportProgressAndLeaveNothingWhenCancelled) {
    MakeDocument("src", {101, 102, 103, 104});
    const QString source = batch_.DocumentImagePath("src");
    Document jpg = NumberedDocument(4, "new");
    jpg.DocType = "jpg"; // written page by page
    const struct {
        const char* name;
        std::function<bool(const core::Progress&)> run;
        QString output; // must not exist after a cancel
    } loops[] = {
        {"page analysis",
         [&](const core::Progress& p) {
             return CreateDocumentForImage(batch_, source, false, true, true, p).has_value();
         },
         {}},
        {"non-TIFF image",
         [&](const core::Progress& p) {
             return CreateDocumentImageForDocument(batch_, source, &jpg, p).ok();
         },
         batch_.Path() + "/new.jpg"},
    };
    for (const auto& loop : loops) {
        SCOPED_TRACE(loop.name);
        std::atomic<bool> cancel{false};
        core::Progress progress;
        progress.cancel = &cancel;
        // The flag is raised by the first report, so the cancel arrives while the loop is already
        // running. The loop has to look at the flag after it has reported, not just at its start.
        progress.report = [&cancel](double, const QString&) { cancel = true; };
        EXPECT_FALSE(loop.run(progress));
        if (!loop.output.isEmpty()) {
            EXPECT_FALSE(QFile::exists(loop.output));
        }

        std::vector<double> fractions;
        // The flag is still true from the cancelled run, so it has to be detached for the second
        // run to finish.
        progress.cancel = nullptr;
        progress.report = [&fractions](double f, const QString&) { fractions.push_back(f); };
        EXPECT_TRUE(loop.run(progress));
        ASSERT_FALSE(fractions.empty());
        // Equal neighbours are allowed: progress may stand still but not go back, and it must end
        // at exactly 1.0.
        EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
        EXPECT_EQ(fractions.back(), 1.0);
    }
    // The file has a .jpg name yet is counted as a TIFF of four pages, so the extension does not
    // tell the format here.
    EXPECT_EQ(imaging::TiffPageCount(batch_.Path() + "/new.jpg"), 4);
}

TEST_F(DocumentOpsTest, InsertPutsTheSourceAtThePositionOrAppends) {
    MakeDocument("dst", {1, 2, 3, 4, 5});
    MakeDocument("four", {11, 12, 13, 14});
    // With true as the last argument all four pages go in, in front of the page that stood at 3.
    ASSERT_TRUE(
        InsertPage(batch_.DocumentImagePath("four"), batch_.DocumentImagePath("dst"), 3, true));
    EXPECT_EQ(Widths("dst"), (std::vector<int>{1, 2, 11, 12, 13, 14, 3, 4, 5}));

    // Without that argument only the first page of the source is taken. The document has nine
    // pages by now, so 10 is one past the end and appends; 99 lies beyond that and is refused.
    ASSERT_TRUE(InsertPage(batch_.DocumentImagePath("four"), batch_.DocumentImagePath("dst"), 10));
    EXPECT_EQ(Widths("dst").back(), 11);
    EXPECT_FALSE(InsertPage(batch_.DocumentImagePath("four"), batch_.DocumentImagePath("dst"), 99));
    EXPECT_EQ(Widths("dst").size(), 10u);
}

// The target position is counted before the page is taken out. Moving 2 before 5 therefore leaves
// it fourth, at 1, 3, 4, 2, 5, and 6 in a five-page document means the end. A page moved before
// itself or before its next neighbour stays put, and that still counts as success.
TEST_F(DocumentOpsTest, MoveEndsInFrontOfThePageThatStoodAtBefore) {
    const struct {
        int from, before;
        std::vector<int> order;
    } cases[] = {
        {4, 2, {1, 4, 2, 3, 5}}, {2, 5, {1, 3, 4, 2, 5}}, {2, 6, {1, 3, 4, 5, 2}},
        {1, 1, {1, 2, 3, 4, 5}}, {3, 4, {1, 2, 3, 4, 5}}, {5, 1, {5, 1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " before " << c.before);
        // Made anew for each row, because MovePage changes the file itself and the next row counts
        // on the original order.
        MakeDocument("m", {1, 2, 3, 4, 5});
        EXPECT_TRUE(MovePage(batch_.DocumentImagePath("m"), c.from, c.before, true));
        EXPECT_EQ(Widths("m"), c.order);
    }
    MakeDocument("m", {1, 2, 3});
    EXPECT_FALSE(MovePage(batch_.DocumentImagePath("m"), 4, 1, true));
    // With three pages the highest valid target is 4, one past the last page.
    EXPECT_FALSE(MovePage(batch_.DocumentImagePath("m"), 1, 5, true));
    EXPECT_EQ(Widths("m"), (std::vector<int>{1, 2, 3}));
}

TEST_F(DocumentOpsTest, DeletePageAndDocuments) {
    MakeDocument("d", {1, 2, 3});
    EXPECT_TRUE(DeletePage(batch_.DocumentImagePath("d"), 2));
    EXPECT_EQ(Widths("d"), (std::vector<int>{1, 3}));
    // Two pages are left after the first deletion, so page 3 no longer exists.
    EXPECT_FALSE(DeletePage(batch_.DocumentImagePath("d"), 3));

    // Without its image, the sidecar stays for DeleteDocumentEx...
    WriteBytes(batch_.SidecarPath("gone"), "<Document/>");
    EXPECT_FALSE(DeleteDocumentEx(batch_, "gone"));
    EXPECT_TRUE(QFile::exists(batch_.SidecarPath("gone")));
    // ...and goes for DeleteDocument.
    Document gone = NumberedDocument(1, "gone");
    // The result is false although the sidecar is removed, so a caller cannot take false to mean
    // that nothing was deleted.
    EXPECT_FALSE(DeleteDocument(batch_, &gone));
    EXPECT_FALSE(QFile::exists(batch_.SidecarPath("gone")));

    WriteBytes(batch_.SidecarPath("d"), "<Document/>");
    WriteBytes(batch_.SidecarPath("d") + "bak", "<Document/>");
    EXPECT_TRUE(DeleteDocumentEx(batch_, "d"));
    // The image, the sidecar and the file with "bak" added to the sidecar's name must all be gone;
    // hidden files are listed too, so nothing is overlooked.
    EXPECT_TRUE(QDir(batch_.Path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_FALSE(DeleteDocumentEx(batch_, "../B1"));
}

} // namespace
} // namespace ll::test
