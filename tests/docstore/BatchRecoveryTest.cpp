/*
 * Checks what becomes of a batch folder after an edit or a publish was cut short, and how sessions
 * on one document keep out of each other's way. The first three tests make documents, write
 * leftovers or journals by hand, run TidyBatchFolder and compare the folder listing and page
 * records with what should survive. The last two keep sessions open while a LockHolder or a second
 * session gets in between, and expect a refusal that leaves the pages as they were.
 */
#include "docstore/BatchRecovery.h"

#include "core/AppGlobals.h"
#include "core/LockHolder.h"
#include "docstore/DocstoreTestSupport.h"
#include "docstore/DocumentFixtures.h"
#include "docstore/DocumentSession.h"
#include "docstore/Sidecar.h"

#include <QDir>
#include <QFileInfo>

namespace ll::test {
namespace {

using namespace ll::docstore;
using core::FileLock;

class BatchRecoveryTest : public BatchFixture {
protected:
    QString InBatch(const QString& name) const { return batch_.Path() + "/" + name; }
    // Hidden files are listed because most leftovers start with a dot. The order by name lets a
    // test compare the whole folder with one list.
    QStringList Entries() const {
        return QDir(batch_.Path())
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
};

TEST_F(BatchRecoveryTest, OpeningRemovesOnlyOurOwnLeftovers) {
    MakeDocument("A", {101, 102});
    MakeDocument("2024.01", {103});
    // A temporary name is a dot, the target's name and a six-character suffix; a temporary of a
    // temporary gets a second dot and suffix. Records files also count without the leading dot, as
    // in "A.tif.db.Ab12Cd".
    const QStringList ours = {
        ".A.tif.Ab12Cd",
        ".A.tif.db.Ab12Cd",
        ".A.tif.dbnew.Ab12Cd",
        "..A.tif.Ab12Cd.Xy34Zw",
        "A.tif.db.Ab12Cd",
        "A.tif.dbbak",
        ".A.tif.lock",
        ".N.tif.Ab12Cd", // a new document that never arrived
        ".N.tif.db.Ab12Cd.Xy34Zw",
    };
    // Near misses that must stay: ".A.tif.Ab12C" has a suffix of five characters, "A.tif.Ab12Cd"
    // lacks the dot an image's temporary needs, and ".A.pdf.Ab12Cd" belongs to no tif.
    const QStringList theirs = {
        "A.tif",        "2024.01.tif",   "notes.txt", ".A.tif.Ab12C", ".A.tif.Ab12Cd.tif",
        "A.tif.Ab12Cd", ".A.pdf.Ab12Cd", ".hidden",   "A.tif.db.old", ".A.tif.part-Ab12Cd",
    };
    // The two real documents already exist and are skipped, so their pages are not overwritten
    // with "x".
    for (const QString& name : ours + theirs)
        if (!QFileInfo::exists(InBatch(name)))
            WriteBytes(InBatch(name), "x");
    for (const QString& name : ours)
        EXPECT_TRUE(IsLeftoverFileName(name)) << name.toStdString();
    for (const QString& name : theirs)
        EXPECT_FALSE(IsLeftoverFileName(name)) << name.toStdString();

    // Not while another program works in the batch: the files may be its own.
    {
        // A shared lock, as a single edit takes it, is enough to hold the tidying off: it returns
        // 0 and removes nothing.
        LockHolder editor(
            [this] { return FileLock::OnFolder(batch_.Path(), FileLock::Mode::Shared, 0); });
        ASSERT_TRUE(editor.held());
        EXPECT_EQ(TidyBatchFolder(batch_.Path()), 0);
        EXPECT_TRUE(QFileInfo::exists(InBatch(".A.tif.Ab12Cd")));
    }
    // The return value is the number of files removed, here all nine.
    EXPECT_EQ(TidyBatchFolder(batch_.Path()), ours.size());
    QStringList expected = theirs;
    expected.sort();
    EXPECT_EQ(Entries(), expected);
    EXPECT_EQ(Widths("A"), (std::vector<int>{101, 102}));
}

TEST_F(BatchRecoveryTest, AnInterruptedEditIsResolvedWhenTheBatchOpens) {
    MakeDocument("A", {101, 102});
    {
        // The mark is saved to A.tif.db, and the session ends with this block, before the journal
        // is put in place.
        auto session = DocumentSession::Open(batch_.DocumentImagePath("A"));
        ASSERT_TRUE(session && session->SetMark(2, PageMark::Delete, true));
    }
    // A journal of an edit that never replaced the image, and one whose
    // document is gone.
    WriteBytes(InBatch("A.tif.dbnew"), "ledgerline-journal 1\nstamp\n1\n\n<x/>");
    WriteBytes(InBatch("gone.tif.dbnew"), "whatever");
    // Both journals are removed and counted, the one with a document and the one without.
    EXPECT_EQ(TidyBatchFolder(batch_.Path()), 2);
    EXPECT_EQ(Entries(), (QStringList{"A.tif", "A.tif.db"}));
    const auto records = ReadDocumentRecords(batch_.DocumentImagePath("A"));
    ASSERT_TRUE(records && records->PageCount() == 2);
    // The mark made before the interruption is still there, so the records inside the journal were
    // not taken over.
    EXPECT_EQ(records->GetPage(2)->RemarkValue, kRemarkDeletePage);
}

TEST_F(BatchRecoveryTest, APublishIsCompletedOrRolledBackByItsJournal) {
    // Each step is a line of tab-separated fields with names relative to the batch folder. An
    // "end" line closes the journal; without it the journal counts as torn and none of its steps
    // may be carried out.
    const QByteArray journal = "ledgerline-publish 1\n"
                               "rename\t.N.tif.Ab12Cd\tN.tif\n"
                               "rename\t.N.tif.db.Ab12Cd\tN.tif.db\n"
                               "remove\tS.tif.db\n"
                               "remove\tS.tif\n";
    // A complete journal is carried through, so N stands and its source S is gone. Without one,
    // the staged files of N are dropped and S stays.
    const struct {
        const char* what;
        QByteArray journal; // empty: killed before the journal was written
        bool imageRenamed;
        QStringList after;
    } cases[] = {
        {"killed after the image went into place", journal + "end\n", true, {"N.tif", "N.tif.db"}},
        {"killed right after the journal", journal + "end\n", false, {"N.tif", "N.tif.db"}},
        {"killed before the journal", {}, false, {"S.tif", "S.tif.db"}},
        {"a torn journal", journal, false, {"S.tif", "S.tif.db"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& name : Entries())
            QFile::remove(InBatch(name));
        MakeDocument("S", {101, 102, 103});
        {
            auto source = DocumentSession::Open(batch_.DocumentImagePath("S"));
            // S gets a delete mark on page 1 and N the remark "kept". Both have three pages, so
            // only these remarks tell whose records survived.
            ASSERT_TRUE(source && source->SetMark(1, PageMark::Delete, true));
        }
        // The new document N, staged as a publish stages it.
        ASSERT_TRUE(QFile::copy(batch_.DocumentImagePath("S"), InBatch(".N.tif.Ab12Cd")));
        Document doc = NumberedDocument(3, "N");
        doc.GetPage(1)->RemarkValue = "kept";
        ASSERT_TRUE(WriteSidecarFile(InBatch(".N.tif.db.Ab12Cd"), doc));
        // Here the first rename of the journal is already done and its source name is gone; the
        // remaining steps must still be carried out.
        if (c.imageRenamed) {
            ASSERT_TRUE(QFile::rename(InBatch(".N.tif.Ab12Cd"), InBatch("N.tif")));
        }
        if (!c.journal.isEmpty())
            WriteBytes(InBatch(kPublishJournalName), c.journal);

        TidyBatchFolder(batch_.Path());
        EXPECT_EQ(Entries(), c.after);
        // The image sorts before its records file, so dropping the four characters of ".tif" from
        // "N.tif" gives "N".
        const QString kept = c.after.front().chopped(4);
        const auto records = ReadDocumentRecords(batch_.DocumentImagePath(kept));
        ASSERT_TRUE(records && records->PageCount() == 3);
        EXPECT_EQ(records->GetPage(1)->RemarkValue, kept == "N" ? "kept" : kRemarkDeletePage);
    }
}

TEST_F(BatchRecoveryTest, ASecondEditorWaitsThenFailsClearly) {
    MakeDocument("A", {101, 102});
    const QString image = batch_.DocumentImagePath("A");
    core::Expected<DocumentSession> session = DocumentSession::Open(image);
    ASSERT_TRUE(session);
    {
        LockHolder other([&] { return FileLock::OnFile(image, 0); });
        ASSERT_TRUE(other.held());
        // The session was opened before the lock was taken, so the refusal comes from the edit
        // itself.
        const core::Result refused = session->DeletePage(1);
        EXPECT_EQ(refused.message(), kDocumentBusyText);
        EXPECT_EQ(Widths("A"), (std::vector<int>{101, 102}));
    }
    {
        // An exclusive lock on the folder stops edits through an open session as well as the
        // opening of a new one.
        LockHolder other(
            [this] { return FileLock::OnFolder(batch_.Path(), FileLock::Mode::Exclusive, 0); });
        ASSERT_TRUE(other.held());
        EXPECT_EQ(session->SetMark(1, PageMark::Blank, true).message(), kBatchBusyText);
        const core::Expected<DocumentSession> refused = DocumentSession::Open(image);
        EXPECT_FALSE(refused);
        EXPECT_TRUE(refused.text().contains("in use by another program"))
            << refused.text().toStdString();
    }
    // The refused session is still usable: once the locks are gone the same call succeeds without
    // opening the document again.
    EXPECT_TRUE(session->DeletePage(1));
    EXPECT_EQ(Widths("A"), std::vector<int>{102});
    EXPECT_FALSE(QFileInfo::exists(FileLock::LockFileFor(image)));
}

TEST_F(BatchRecoveryTest, AnEditOfADocumentChangedElsewhereIsRefused) {
    MakeDocument("A", {101, 102, 103});
    const QString image = batch_.DocumentImagePath("A");
    core::Expected<DocumentSession> mine = DocumentSession::Open(image);
    core::Expected<DocumentSession> theirs = DocumentSession::Open(image);
    ASSERT_TRUE(mine && theirs);
    // The pages are now 102 and 103, while the other session still counts three.
    ASSERT_TRUE(theirs->DeletePage(1));
    // Page 3 as this session saw it is no longer page 3.
    const core::Result refused = mine->SetMark(3, PageMark::Delete, true);
    EXPECT_EQ(refused.message(), kDocumentChangedText);
    EXPECT_EQ(mine->PageCount(), 2) << "read again";
    // A change to the records alone also makes the other session out of date, although the page
    // count stays at two.
    ASSERT_TRUE(theirs->SetMark(1, PageMark::Barcode, true, "X"));
    EXPECT_FALSE(mine->DeletePage(2));
    EXPECT_EQ(Widths("A"), (std::vector<int>{102, 103}));
    // The refusal above brought this session up to date, so the mark goes through and must keep
    // the barcode "X" that the other session wrote.
    ASSERT_TRUE(mine->SetMark(2, PageMark::Delete, true));
    const auto records = ReadDocumentRecords(image);
    ASSERT_TRUE(records);
    EXPECT_EQ(records->GetPage(1)->BarcodeValue, "X");
    EXPECT_EQ(records->GetPage(2)->RemarkValue, kRemarkDeletePage);
}

} // namespace
} // namespace ll::test
