/*
 * Checks the recycle area of a batch against files on disk: what is removed must arrive there
 * whole, and what is restored must equal what left. A typical case builds documents whose pages
 * have different widths, notes their state and page keys, removes something through a session or a
 * batch operation, and then reads the area's list. Restores go by the id of a listed entry, and
 * the document is read again from disk afterwards. The tests share the fixture's batch folder, so
 * tables that change it in each case clear it between cases. The order of steps matters: states
 * and keys have to be taken before the removal, because afterwards the originals are gone.
 */
#include "docstore/RecycleArea.h"

#include "core/AppGlobals.h"
#include "docstore/Batch.h"
#include "docstore/BatchRecovery.h"
#include "docstore/CommitDocument.h"
#include "docstore/DocstoreTestSupport.h"
#include "docstore/DocumentExport.h"
#include "docstore/DocumentFixtures.h"
#include "docstore/DocumentNames.h"
#include "docstore/DocumentOps.h"
#include "docstore/DocumentSession.h"
#include "docstore/DocumentSplitMerge.h"
#include "docstore/Sidecar.h"

#include <QDir>
#include <QFileInfo>
#include <functional>

namespace ll::test {
namespace {

using namespace ll::docstore;

// Recognised text naming the width of the page it was made for.
std::shared_ptr<const imaging::OcrPageText> TextFor(int width) {
    auto text = std::make_shared<imaging::OcrPageText>();
    text->width = width;
    text->height = 40;
    // The word repeats the width, so a page of width 102 carries "w102" and a text that ended up
    // with the wrong page shows at once. The one-pixel box lies inside every page size used here,
    // as the sidecar reader drops a text whose box reaches outside its page.
    text->words.push_back({QStringLiteral("w%1").arg(width), QRect(0, 0, 1, 1), 0, 90});
    return text;
}

// Helpers that build marked documents and turn what is on disk into strings and lists the tests
// can compare. Each call of Area() makes a new object from the batch path, so no object is carried
// from a removal to the check that follows it.
class RecycleAreaTest : public BatchFixture {
protected:
    RecycleArea Area() const { return RecycleArea(batch_.Path()); }

    DocumentSession Open(const QString& name) const {
        core::Expected<DocumentSession> session =
            DocumentSession::Open(batch_.DocumentImagePath(name));
        // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
        // function that returns a session.
        EXPECT_TRUE(session) << session.text().toStdString();
        return std::move(*session);
    }

    // A document with pages 101, 102, ...: page 2 marked for deletion, the
    // last one carrying a barcode, every page its recognised text.
    void MakeMarkedDocument(const QString& name, std::initializer_list<int> widths) const {
        MakeDocument(name, widths);
        DocumentSession s = Open(name);
        // Page numbers start at 1. In a document of two pages both marks go to page 2, because
        // PageCount() is then 2 as well.
        ASSERT_TRUE(s.SetMark(2, PageMark::Delete, true));
        // The barcode is built from the document's name, so the last page of "D" shows "BD" in
        // State() and that of "A" shows "BA".
        ASSERT_TRUE(s.SetMark(s.PageCount(), PageMark::Barcode, true, "B" + name));
        std::map<std::int16_t, std::shared_ptr<const imaging::OcrPageText>> texts;
        // The map is keyed by page number, so counting starts at 1: widths {101, 102} give page 1
        // the word "w101" and page 2 the word "w102".
        std::int16_t p = 1;
        for (int width : widths)
            texts[p++] = TextFor(width);
        ASSERT_TRUE(s.SetPageTexts(texts));
    }

    // The document as "width:barcode:remark:word" per page: the width from
    // the image, the rest from the records a fresh open finds.
    QString State(const QString& name) const {
        const std::optional<Document> doc = ReadDocumentRecords(batch_.DocumentImagePath(name));
        const std::vector<int> widths = Widths(name);
        // Records and image pages are paired by position below, so differing counts are reported
        // as a text of their own instead of being indexed past the end.
        if (!doc || int(widths.size()) != doc->PageCount())
            return QStringLiteral("<unreadable>");
        QStringList pages;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            const PagePtr page = doc->GetPage(std::int16_t(i + 1));
            // A page of width 102 without a barcode, marked for deletion, becomes "102::删除页:w102".
            // The three texts go into one arg() call, which fills their places in a single pass,
            // so a percent sign inside a value is not taken for a placeholder.
            pages << QStringLiteral("%1:%2:%3:%4")
                         .arg(widths[i])
                         .arg(page->BarcodeValue, page->RemarkValue,
                              page->Text && !page->Text->words.empty() ? page->Text->words[0].text
                                                                       : QStringLiteral("-"));
        }
        return pages.join(u' ');
    }

    // Keys stand in page order and the list counts from 0, so the key of page n is at n - 1. A key
    // belongs to the stored data of a page, which is how the tests tell a moved page from one that
    // was encoded again.
    QStringList Keys(const QString& name) const {
        QStringList keys;
        for (const QString& key : imaging::StoredPageKeys(batch_.DocumentImagePath(name)))
            keys << key;
        return keys;
    }

    // "document:page:why" per entry, as listed.
    QStringList Listed() const {
        // An entry for a whole document has page 0, as in "E:0:删除文档", while a page entry gives the
        // number the page had when it was deleted.
        QStringList listed;
        for (const RecycleEntry& e : Area().List())
            listed << QStringLiteral("%1:%2:%3")
                          .arg(e.Document)
                          .arg(e.Page)
                          .arg(RecycleReasonText(e.Why));
        return listed;
    }

    // The record kept with a page entry.
    std::optional<Page> KeptRecord(const RecycleEntry& entry) const {
        // A page entry has its own sidecar beside its picture, read here under the name of the
        // document the page came from. Any page count other than one yields nothing, and the
        // record is returned as a copy that outlives the document read here.
        const std::optional<Document> doc =
            ReadSidecarFile(SidecarFileFor(entry.PicturePath), entry.Document);
        if (!doc || doc->PageCount() != 1)
            return std::nullopt;
        return *doc->GetPage(1);
    }

    // Puts the batch back to empty between the cases of a table: first the area, then each
    // document's image and sidecar. Without it, entries of an earlier case would add to the counts
    // and old pages or records could be taken for new ones.
    void Reset() {
        ASSERT_TRUE(Area().Empty());
        for (const QString& name : ListBatchDocuments(batch_.Path())) {
            QFile::remove(batch_.DocumentImagePath(name));
            QFile::remove(batch_.SidecarPath(name));
        }
    }
};

// Each page leaves its document into the area as it was stored (its
// compressed data, so its fingerprint stays), with its record and marks.
TEST_F(RecycleAreaTest, DeletedPagesAreKeptAsTheyWereStored) {
    // The page numbers in "kept" are those before the removal, in the order the area lists them;
    // "left" is the State() of what remains. Deleting page 3 of 101 to 104 keeps an entry with
    // page 3 and leaves 101, 102 and 104.
    const struct {
        const char* what;
        std::function<core::Result(DocumentSession&)> remove;
        std::vector<std::pair<int, QString>> kept; // page, remark
        const char* left;
    } cases[] = {
        {"delete page 3",
         [](DocumentSession& s) { return s.DeletePage(3); },
         {{3, ""}},
         "101:::w101 102::删除页:w102 104:BD::w104"},
        {"delete page 2",
         [](DocumentSession& s) { return s.DeletePage(2); },
         {{2, "删除页"}},
         "101:::w101 103:::w103 104:BD::w104"},
        {"delete marked pages",
         [](DocumentSession& s) {
             // Page 2 already has the delete mark, so this case shows both kinds of marked page
             // going in one call, each with its own remark. Page 4 has a barcode mark and has to
             // stay.
             EXPECT_TRUE(s.SetMark(3, PageMark::Blank, true));
             return s.DeleteMarkedPages();
         },
         {{2, "删除页"}, {3, "空白页"}},
         "101:::w101 104:BD::w104"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        MakeMarkedDocument("D", {101, 102, 103, 104});
        // Taken before the removal, since the document no longer holds the deleted pages' keys
        // afterwards.
        const QStringList keys = Keys("D");
        DocumentSession s = Open("D");
        ASSERT_TRUE(c.remove(s));
        // The session is still open here, but State() reads the files, so this checks what was
        // written and not what the session holds in memory.
        EXPECT_EQ(State("D"), c.left);
        EXPECT_EQ(StaleRecords("D"), QStringList());

        const std::vector<RecycleEntry> entries = Area().List();
        ASSERT_EQ(entries.size(), c.kept.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const RecycleEntry& e = entries[i];
            const auto& [page, remark] = c.kept[i];
            EXPECT_EQ(e.Document, "D");
            EXPECT_EQ(e.Page, page);
            EXPECT_EQ(e.Why, RecycleReason::DeletedPage);
            // The time of removal is not known exactly, so anything within a minute of now is
            // accepted.
            EXPECT_LE(qAbs(e.When.secsTo(QDateTime::currentDateTime())), 60);
            // The kept picture has a single page, hence page 1 here, while the original key is at
            // page - 1: an entry for page 3 is compared with keys[2].
            EXPECT_EQ(imaging::StoredPageKey(e.PicturePath, 1), keys[page - 1]);
            const std::optional<Page> record = KeptRecord(e);
            ASSERT_TRUE(record);
            EXPECT_EQ(record->RemarkValue, remark);
            EXPECT_EQ(record->Fingerprint, keys[page - 1]);
            ASSERT_TRUE(record->Text);
            // Page n was made with width 100 + n, so the record kept for page 3 must hold "w103".
            // This shows that the text followed its own page and not its neighbour.
            EXPECT_EQ(record->Text->words[0].text, QStringLiteral("w%1").arg(100 + page));
        }
    }
}

TEST_F(RecycleAreaTest, ARestoredPageComesBackWhereTheOperatorPutsItWithItsMarks) {
    // "position" is the page number the restored page will have. With 101 and 103 left, 1 puts it
    // in front, 2 between them, and 3, one past the last page, at the end.
    const struct {
        int position;
        const char* state;
    } cases[] = {
        {1, "102::删除页:w102 101:::w101 103:BD::w103"},
        {2, "101:::w101 102::删除页:w102 103:BD::w103"},
        {3, "101:::w101 103:BD::w103 102::删除页:w102"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        Reset();
        MakeMarkedDocument("D", {101, 102, 103});
        const QString key = Keys("D")[1];
        // The session is a temporary that ends with this statement, so none is open on the
        // document when the page is put back.
        ASSERT_TRUE(Open("D").DeletePage(2));
        const std::vector<RecycleEntry> entries = Area().List();
        ASSERT_EQ(entries.size(), 1u);

        ASSERT_TRUE(Area().RestorePage(entries[0].Id, batch_.DocumentImagePath("D"), c.position));
        EXPECT_EQ(State("D"), c.state);
        EXPECT_EQ(Keys("D")[c.position - 1], key); // the very data that left
        EXPECT_EQ(StaleRecords("D"), QStringList());
        // A successful restore moves the page out of the area, so the entry must be gone and the
        // same page cannot be restored twice.
        EXPECT_TRUE(Area().List().empty());
    }
}

// A restore that cannot be done says why and changes neither the document
// nor the area.
TEST_F(RecycleAreaTest, RefusedRestoresChangeNothing) {
    MakeMarkedDocument("D", {101, 102, 103});
    MakeDocument("E", {201});
    ASSERT_TRUE(Open("D").DeletePage(1));
    ASSERT_TRUE(DeleteDocumentEx(batch_, "E"));
    // The list is in order of removal, so the page deleted first is entry 0 and document E is
    // entry 1.
    const QString page = Area().List()[0].Id;
    const QString document = Area().List()[1].Id;
    const QString state = State("D");
    // D has two pages left, so positions 1 to 3 would be valid and 0 and 4 lie just outside. The
    // third row asks for a page from an entry that holds a document. The last three ids name no
    // entry and use the valid position 1, so the id alone decides the refusal.
    const struct {
        QString id;
        int position;
        QString message;
    } cases[] = {
        {page, 0, kRecycleRestorePageFailedText},
        {page, 4, kRecycleRestorePageFailedText},
        {document, 1, kRecycleRestorePageFailedText},
        {"20000101-000000-0000", 1, kRecycleEntryMissingText},
        {"../B1", 1, kRecycleEntryMissingText},
        {"", 1, kRecycleEntryMissingText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id.toStdString() + " " + std::to_string(c.position));
        const core::Result refused =
            Area().RestorePage(c.id, batch_.DocumentImagePath("D"), c.position);
        EXPECT_FALSE(refused);
        // The message is compared too, because it tells an entry that exists but cannot be used
        // from one that is not there.
        EXPECT_EQ(refused.message(), c.message);
        EXPECT_EQ(State("D"), state);
        EXPECT_EQ(Area().List().size(), 2u);
    }
    // The opposite mix-up: a page entry is not accepted as a document, and the refusal leaves both
    // entries in place.
    EXPECT_EQ(Area().RestoreDocument(page).Result.message(), kRecycleRestoreDocumentFailedText);
    EXPECT_EQ(Area().List().size(), 2u);
}

// Where the area cannot take what leaves, nothing leaves: every way pages and
// documents go is refused and the batch stays as it was.
TEST_F(RecycleAreaTest, AnAreaThatCannotBeWrittenLeavesEverythingInPlace) {
    // The lambdas are set up before the documents exist but run only in the loop further down.
    // Each returns whether the removal succeeded, so true would be the failure here.
    const struct {
        const char* what;
        std::function<bool()> remove;
    } cases[] = {
        {"delete page", [this] { return Open("D").DeletePage(2).ok(); }},
        {"delete marked pages", [this] { return Open("D").DeleteMarkedPages().ok(); }},
        {"delete document", [this] { return DeleteDocumentEx(batch_, "D"); }},
        {"split",
         [this] {
             SplitRequest request;
             request.Type = SplitType::PageCount;
             request.PagesEach = 1;
             // Removing the source is the part of a split that needs the area. When that is
             // refused, the one-page parts must not stay behind either, which the check of the
             // document list covers.
             request.RemoveSource = true;
             return SplitDocumentFile(batch_, batch_.DocumentImagePath("D"), request).Result.ok();
         }},
        {"merge",
         [this] {
             return MergeDocuments(batch_, "M", {"D", "E"}, false, false).ok();
         }},
    };
    MakeMarkedDocument("D", {101, 102, 103});
    MakeDocument("E", {201});
    const QString state = State("D");
    // A file where the area's folder belongs.
    WriteBytes(Area().Path(), "not a folder");
    // No reset is needed between these cases: each one is refused, so the next finds D and E as
    // they were.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.remove());
        EXPECT_EQ(ListBatchDocuments(batch_.Path()), (QStringList{"D", "E"}));
        EXPECT_EQ(State("D"), state);
        EXPECT_EQ(StaleRecords("D"), QStringList());
        // The full listing also catches leftovers that are not documents, such as temporary files.
        // Hidden is asked for because ".recycle", here a plain file, starts with a dot. E has no
        // sidecar, as it was made without marks or texts.
        EXPECT_EQ(QDir(batch_.Path()).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{".recycle", "D.tif", "D.tif.db", "E.tif"}));
    }
}

// A deleted document and the sources a split or a merge replaced come back
// whole: their pages and their records, under their own names.
TEST_F(RecycleAreaTest, RemovedDocumentsCanBeRestored) {
    // "gone" names the documents expected in the area after the operation. A split gives up its
    // one source and a merge gives up both.
    const struct {
        const char* what;
        std::function<bool()> remove;
        RecycleReason why;
        QStringList gone;
    } cases[] = {
        {"delete",
         [this] { return DeleteDocumentEx(batch_, "A"); },
         RecycleReason::DeletedDocument,
         {"A"}},
        {"split",
         [this] {
             SplitRequest request;
             request.Type = SplitType::PageCount;
             // Three pages at two each make parts of two pages and one. None of them takes the
             // name A, so the source can come back under it.
             request.PagesEach = 2;
             request.RemoveSource = true;
             return SplitDocumentFile(batch_, batch_.DocumentImagePath("A"), request).Result.ok();
         },
         RecycleReason::Split,
         {"A"}},
        {"merge",
         [this] {
             return MergeDocuments(batch_, "M", {"A", "B"}, true, true).ok();
         },
         RecycleReason::Merge,
         {"A", "B"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        MakeMarkedDocument("A", {101, 102, 103});
        MakeMarkedDocument("B", {201, 202});
        const QString a = State("A"), b = State("B");
        ASSERT_TRUE(c.remove());
        const std::vector<RecycleEntry> entries = Area().List();
        ASSERT_EQ(entries.size(), std::size_t(c.gone.size()));
        // The loop runs over a copy of the list, so each restore can take its entry out of the
        // area without disturbing it.
        for (const RecycleEntry& e : entries) {
            SCOPED_TRACE(e.Document.toStdString());
            // Membership is checked instead of position, so the test does not depend on the order
            // in which a merge gives up its sources.
            EXPECT_TRUE(c.gone.contains(e.Document));
            EXPECT_FALSE(QFileInfo::exists(batch_.DocumentImagePath(e.Document)));
            EXPECT_TRUE(e.IsDocument());
            EXPECT_EQ(e.Why, c.why);
            const DocumentRestore restored = Area().RestoreDocument(e.Id);
            ASSERT_TRUE(restored.Result) << restored.Result.text().toStdString();
            EXPECT_EQ(restored.Name, e.Document);
            EXPECT_EQ(State(e.Document), e.Document == "A" ? a : b);
            EXPECT_EQ(StaleRecords(e.Document), QStringList());
        }
        EXPECT_TRUE(Area().List().empty());
    }
}

TEST_F(RecycleAreaTest, ARestoredDocumentNeverTakesANameInUse) {
    MakeMarkedDocument("A", {101, 102});
    const QString state = State("A");
    ASSERT_TRUE(DeleteDocumentEx(batch_, "A"));
    MakeDocument("A", {301}); // a new document of the old name
    const QString id = Area().List().at(0).Id;

    // Without a name, the document is restored under the one it had. That is in use here, so the
    // call fails, and NameTaken together with Name says which name stood in the way.
    const DocumentRestore taken = Area().RestoreDocument(id);
    EXPECT_FALSE(taken.Result);
    EXPECT_TRUE(taken.NameTaken);
    EXPECT_EQ(taken.Name, "A");
    EXPECT_EQ(taken.Result.message(), kNewNameTakenText.arg("A"));
    // A name that cannot be used as a file name is a different refusal: NameTaken stays false and
    // the message differs, although this call fails like the one before.
    const DocumentRestore unusable = Area().RestoreDocument(id, "../A");
    EXPECT_FALSE(unusable.Result);
    EXPECT_FALSE(unusable.NameTaken);
    EXPECT_EQ(unusable.Result.message(), kNewNameUnusableText.arg("../A"));
    // After both refusals the new document still has its single page of width 301 and the entry
    // still waits in the area.
    EXPECT_EQ(Widths("A"), std::vector<int>{301});
    ASSERT_EQ(Area().List().size(), 1u);

    // Spaces around the name are cut off, so " A2 " becomes "A2". The old pages and records appear
    // under that name and the newer A is not touched.
    const DocumentRestore renamed = Area().RestoreDocument(id, " A2 ");
    ASSERT_TRUE(renamed.Result);
    EXPECT_EQ(renamed.Name, "A2");
    EXPECT_EQ(State("A2"), state);
    EXPECT_EQ(Widths("A"), std::vector<int>{301});
    EXPECT_TRUE(Area().List().empty());
}

// An entry damaged on disk is left out of the list with a log line; the
// others stay usable.
TEST_F(RecycleAreaTest, DamagedEntriesArePassedOver) {
    // Each function gets the folder of one entry, which holds the description entry.xml and the
    // picture page.tif, and spoils one of them.
    const struct {
        const char* what;
        std::function<void(const QString& folder)> damage;
    } cases[] = {
        {"no description", [](const QString& f) { QFile::remove(f + "/entry.xml"); }},
        {"garbage", [](const QString& f) { WriteBytes(f + "/entry.xml", "\x01<<not xml"); }},
        {"unknown reason",
         [](const QString& f) {
             // The reason is swapped for a text that stands for no reason. If the bytes were not
             // found, the file would stay as it was, the entry would still be listed, and the
             // count below would show it.
             QByteArray bytes = ReadBytes(f + "/entry.xml");
             WriteBytes(f + "/entry.xml", bytes.replace("删除页", "丢失"));
         }},
        {"bad page number",
         [](const QString& f) {
             QByteArray bytes = ReadBytes(f + "/entry.xml");
             WriteBytes(f + "/entry.xml", bytes.replace("Page=\"1\"", "Page=\"one\""));
         }},
        {"no page", [](const QString& f) { QFile::remove(f + "/page.tif"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        MakeDocument("D", {101, 102, 103});
        ASSERT_TRUE(Open("D").DeletePage(1));
        // Once page 1 is gone, the former page 2 is page 1, so both entries read "D:1" and differ
        // by id. The first holds width 101, the second 102, and D keeps 103.
        ASSERT_TRUE(Open("D").DeletePage(1));
        ASSERT_EQ(Listed(), (QStringList{"D:1:删除页", "D:1:删除页"}));
        const RecycleEntry damaged = Area().List().at(0);
        c.damage(Area().Path() + "/" + damaged.Id);

        ASSERT_EQ(Area().List().size(), 1u);
        EXPECT_NE(Area().List()[0].Id, damaged.Id);
        EXPECT_TRUE(ReadLog().contains(damaged.Id)) << c.what;
        // Asking for the damaged entry by its id gets the same answer as an id that does not
        // exist, so D still has only the page of width 103.
        EXPECT_EQ(Area().RestorePage(damaged.Id, batch_.DocumentImagePath("D"), 1).message(),
                  kRecycleEntryMissingText);
        EXPECT_EQ(Widths("D"), std::vector<int>{103});
        // The undamaged neighbour can still be restored, which brings D from one page back to two.
        EXPECT_TRUE(Area().RestorePage(Area().List()[0].Id, batch_.DocumentImagePath("D"), 1));
        EXPECT_EQ(Widths("D").size(), 2u);
    }
    // The damaged entry of the last case is still on disk though it is not listed. Empty() must
    // remove it as well, or the area's folder would remain.
    ASSERT_TRUE(Area().Empty());
    EXPECT_FALSE(QFileInfo::exists(Area().Path()));
}

// Nothing that lists, tidies, exports or deletes a batch trips over the
// area: its entries are no documents, a killed program's half-made entries
// are tidied away, and deleting the batch after an export leaves nothing.
TEST_F(RecycleAreaTest, TheAreaIsNoPartOfTheBatchsDocumentsAndGoesWithIt) {
    MakeDocument("D", {101, 102, 103});
    MakeDocument("E", {201});
    ASSERT_TRUE(Open("D").DeletePage(1));
    ASSERT_TRUE(DeleteDocumentEx(batch_, "E"));
    // Folders with these dot prefixes stand for entries that were not finished. They must not
    // appear in the list, and tidying must leave just the two real entry folders.
    QDir().mkpath(Area().Path() + "/.new-Ab12Cd");
    QDir().mkpath(Area().Path() + "/.gone-20000101-000000-0000");
    EXPECT_EQ(ListBatchDocuments(batch_.Path()), QStringList{"D"});

    TidyBatchFolder(batch_.Path());
    EXPECT_EQ(Listed(), (QStringList{"D:1:删除页", "E:0:删除文档"}));
    EXPECT_EQ(
        QDir(Area().Path()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);

    // The trailing underscore is needed because "export" is a keyword in C++.
    CommitOptions export_;
    export_.SaveFileType = kExportTif;
    export_.SaveType = 1;
    export_.SavePath = Path("out") + "/";
    export_.IsDeleteBatch = true;
    const QStringList docs = ListBatchDocuments(batch_.Path());
    const CommitResult done = ExportOpenBatch(batch_, export_, docs, docs, {}, false);
    EXPECT_TRUE(done.IsCommitSuccess);
    EXPECT_TRUE(done.BatchDeleted) << done.Failure.text().toStdString();
    // The area lies inside the batch folder, so deleting the batch has to take the page and the
    // document kept there along with it.
    EXPECT_FALSE(QFileInfo::exists(batch_.Path()));
    // Only D is exported. Document E and the deleted page of D lie in the area and must not turn
    // up among the exported files.
    EXPECT_EQ(QDir(Path("out")).entryList(QDir::Files), QStringList{"D.tif"});
}

} // namespace
} // namespace ll::test
