/*
 * Checks how batch folders are named, created, listed, opened, replaced and deleted, using real
 * folders under a fresh application folder. The batch root does not exist when a test starts;
 * creating or listing batches makes it. Tests look at the returned result first and then at the
 * disk, so a refusal has to show in both. Several cases try paths that lead to the root or above
 * it, because a wrong deletion there would take every batch.
 */
#include "docstore/Batch.h"

#include "DocstoreTestSupport.h"
#include "core/AppGlobals.h"
#include "core/LockHolder.h"
#include "docstore/BatchRecovery.h"

#include <QDir>
#include <QFileInfo>
#include <functional>

namespace ll::docstore {
namespace {

class BatchTest : public test::AppFolderTest {};

TEST_F(BatchTest, NameValidation) {
    struct Case {
        QString name;
        bool valid;
    };
    // A leading dot is refused, which covers ".", ".." and "...", while a dot inside a name is
    // fine. Both kinds of slash and control characters, 0x7F included, are refused; spaces and
    // Chinese characters are allowed.
    const Case cases[] = {
        {"B1", true},    {"合同 2009", true}, {".", false},    {"..", false},
        {"", false},     {"a/b", false},      {"a\\b", false}, {"/", false},
        {"../x", false}, {"a\tb", false},     {"a\nb", false}, {QString("a") + QChar(0x7F), false},
        {"a.b", true},   {"...", false},      {".x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidBatchName(c.name), c.valid) << c.name.toStdString();
}

TEST_F(BatchTest, CreateRefusesNamesWithTheTextsForTheOperator) {
    struct Case {
        QString typed;
        QString message;
    };
    // The typed name is trimmed before it is judged: three spaces count as empty, and " . " is
    // refused just as "." is.
    const Case cases[] = {
        {"   ", kBatchNameEmptyText},
        {"", kBatchNameEmptyText},
        {"..", kBatchNameRefusedText},
        {" . ", kBatchNameRefusedText},
        {"x/y", kBatchNameRefusedText},
        {"x\\y", kBatchNameRefusedText},
        {".b", kBatchNameRefusedText},
        // Characters other file systems refuse in the export names.
        {"a:b", kBatchNameRefusedText},
        {"a*b", kBatchNameRefusedText},
        {"a?b", kBatchNameRefusedText},
        {"a\"b", kBatchNameRefusedText},
        {"a<b", kBatchNameRefusedText},
        {"a>b", kBatchNameRefusedText},
        {"a|b", kBatchNameRefusedText},
    };
    for (const Case& c : cases) {
        // Replace is the mode that deletes, so a name like ".." getting through would cost a
        // folder and not just create one.
        auto result = CreateBatch(c.typed, ExistingBatch::Replace);
        EXPECT_FALSE(result.CreateSuccess) << c.typed.toStdString();
        EXPECT_EQ(result.Message, c.message) << c.typed.toStdString();
    }
    // A root that was never created also lists as empty, so this holds whether or not the refused
    // calls made it.
    EXPECT_TRUE(QDir(core::BatchRoot).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    // Nothing outside the batch root was touched, and the root is still there.
    EXPECT_TRUE(QFileInfo(Path("")).isDir());
}

TEST_F(BatchTest, CreateMakesTheRootAndTheNewBatchFolder) {
    ASSERT_FALSE(QFileInfo::exists(core::BatchRoot));
    // The spaces around the name are dropped, so the folder is "B1".
    auto result = CreateBatch("  B1  ", ExistingBatch::Keep);
    ASSERT_TRUE(result.CreateSuccess);
    EXPECT_EQ(result.Path, core::BatchRoot + "/B1");
    EXPECT_TRUE(QFileInfo(result.Path).isDir());
    EXPECT_TRUE(ListBatchDocuments(result.Path).isEmpty());
}

TEST_F(BatchTest, ExistingBatchIsKeptOrReplacedAsTheCallerSays) {
    // "Batchs" is the folder name of core::BatchRoot, so this file lies in the batch that
    // BatchExists looks for.
    WriteBytes(Path("Batchs/B1/a.tif"), "x");
    ASSERT_TRUE(BatchExists("B1"));

    auto kept = CreateBatch("B1", ExistingBatch::Keep);
    ASSERT_TRUE(kept.CreateSuccess);
    EXPECT_EQ(ListBatchDocuments(kept.Path), QStringList({"a"}));

    auto replaced = CreateBatch("B1", ExistingBatch::Replace);
    ASSERT_TRUE(replaced.CreateSuccess);
    EXPECT_EQ(replaced.Path, kept.Path);
    // OldFolderDeleted is a result of its own next to CreateSuccess, because the two can differ
    // when the old folder cannot be removed.
    EXPECT_TRUE(replaced.OldFolderDeleted);
    EXPECT_TRUE(QFileInfo(replaced.Path).isDir());
    EXPECT_TRUE(ListBatchDocuments(replaced.Path).isEmpty());
}

TEST_F(BatchTest, ListDocumentsTakesOnlyExactTifFilesInNaturalOrder) {
    // Only a.tif and the three D files qualify: "b.TIF" fails on its case, ".tif" has no name
    // before the extension, and the others do not end in ".tif".
    for (const char* name : {"a.tif", "a.tif.db", "b.TIF", "notes.txt", "D10.tif", "D2.tif",
                             "D1.tif", "c.tif.dbbak", "x.tifSplit", ".tif"})
        WriteBytes(Path(QString("Batchs/B/") + name), "x");
    // A folder is not a document even when its name ends in ".tif", and the folder D1 does not
    // hide D1.tif beside it.
    QDir().mkpath(Path("Batchs/B/folder.tif"));
    QDir().mkpath(Path("Batchs/B/D1"));
    // Numbers are compared by value, so D2 comes before D10, and case is ignored, so "a" comes
    // before "D1".
    EXPECT_EQ(ListBatchDocuments(Path("Batchs/B")), QStringList({"a", "D1", "D2", "D10"}));
}

TEST_F(BatchTest, ListDocumentsOfAMissingFolderCreatesIt) {
    const QString lost = core::BatchRoot + "/Lost";
    EXPECT_TRUE(ListBatchDocuments(lost).isEmpty());
    EXPECT_TRUE(QFileInfo(lost).isDir());
    // An empty path gives an empty list too.
    EXPECT_TRUE(ListBatchDocuments(QString()).isEmpty());
}

TEST_F(BatchTest, ListBatchesCreatesTheRootAndSortsNaturally) {
    auto none = ListBatches();
    // The list is optional, so a root without batches, an empty list, differs from no list at all.
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->isEmpty());
    EXPECT_TRUE(QFileInfo(core::BatchRoot).isDir());

    // Left out of the list are the name with a leading dot and the one holding U+202E, which
    // reverses the direction of the text after it and could make a name read as another.
    for (const QString& name : {QString("B10"), QString("B2"), QString("A"), QString("2024.01"),
                                QString(".hidden"), "x" + QString(QChar(0x202E)) + "y"})
        QDir().mkpath(core::BatchRoot + "/" + name);
    WriteBytes(core::BatchRoot + "/stray.txt", "x");
    EXPECT_EQ(ListBatches(), QStringList({"2024.01", "A", "B2", "B10"}));
}

TEST_F(BatchTest, OpenGivesTheFolderAndRecreatesItWhenMissing) {
    EXPECT_EQ(OpenBatch("B1"), core::BatchRoot + "/B1");
    EXPECT_TRUE(QFileInfo(core::BatchRoot + "/B1").isDir());
    // A refused name gives an empty path. The listing below then shows that none of these calls
    // made a folder.
    for (const QString& refused : {QString(".."), QString(), QString("a/b"), QString(".b")})
        EXPECT_EQ(OpenBatch(refused), QString()) << refused.toStdString();
    EXPECT_EQ(ListBatches(), QStringList{"B1"});
}

TEST_F(BatchTest, EveryWayOfOpeningABatchTidiesItFirst) {
    const QString leftover = core::BatchRoot + "/B1/.A.tif.Ab12Cd";
    const struct {
        const char* way;
        // The call is kept as a function so that it runs only after the leftover has been written.
        std::function<bool()> open;
    } ways[] = {
        {"by name", [] { return OpenBatch("B1") == core::BatchRoot + "/B1"; }},
        {"by folder", [] { return OpenBatchFolder(core::BatchRoot + "/B1"); }},
        {"created, kept", [] { return CreateBatch("B1", ExistingBatch::Keep).CreateSuccess; }},
    };
    for (const auto& w : ways) {
        WriteBytes(core::BatchRoot + "/B1/A.tif", "x");
        // Written anew for each way, since the one before has already removed it. A.tif stands for
        // the files that tidying must leave alone.
        WriteBytes(leftover, "x");
        EXPECT_TRUE(w.open()) << w.way;
        EXPECT_FALSE(QFileInfo::exists(leftover)) << w.way;
        EXPECT_TRUE(QFileInfo::exists(core::BatchRoot + "/B1/A.tif")) << w.way;
    }
    // Only a folder directly inside the batch root is a batch.
    QDir().mkpath(core::BatchRoot + "/B1/sub");
    // "B1/.." resolves to the root itself, so a check of the text alone would take it for
    // something inside the root.
    for (const QString& path : {core::BatchRoot, core::BatchRoot + "/B1/sub", core::AppFolder,
                                core::BatchRoot + "/B1/..", QString()}) {
        EXPECT_FALSE(OpenBatchFolder(path)) << path.toStdString();
    }
}

TEST_F(BatchTest, DeleteRemovesTheBatchFolderWithItsDocuments) {
    const CreateBatchResult created = CreateBatch("B1", ExistingBatch::Keep);
    ASSERT_TRUE(created.CreateSuccess);
    WriteBytes(created.Path + "/a.tif", "x");
    ASSERT_TRUE(DeleteBatchFolder(created.Path));
    EXPECT_FALSE(QFileInfo::exists(core::BatchRoot + "/B1"));
    EXPECT_TRUE(QFileInfo(core::BatchRoot).isDir());
    EXPECT_FALSE(DeleteBatchFolder(QString())); // no batch
}

TEST_F(BatchTest, DeleteNeverTakesTheRootOrTheApplicationFolder) {
    QDir().mkpath(core::BatchRoot + "/B1");
    const QString unsafe[] = {core::BatchRoot, core::BatchRoot + "/", core::AppFolder,
                              core::BatchRoot + "/B1/..", core::BatchRoot + "/B1/sub"};
    for (const QString& path : unsafe) {
        // Made in every round so that B1 and its subfolder exist, and a refusal is due to where
        // the path leads and not to a missing folder.
        QDir().mkpath(core::BatchRoot + "/B1/sub");
        EXPECT_FALSE(DeleteBatchFolder(path)) << path.toStdString();
    }
    EXPECT_TRUE(QFileInfo(core::BatchRoot + "/B1/sub").isDir());
}

TEST_F(BatchTest, AFailedFolderDeletionReachesTheCallerWithItsMessage) {
    // A batch folder that is a link is never followed, so it cannot be deleted.
    QDir().mkpath(Path("elsewhere"));
    QDir().mkpath(core::BatchRoot);
    const QString batch = core::BatchRoot + "/B1";
    ASSERT_TRUE(QFile::link(Path("elsewhere"), batch));
    const core::Result deleted = DeleteBatchFolder(batch);
    EXPECT_FALSE(deleted.ok());
    EXPECT_EQ(deleted.caption(), "FolderDelete");
    // The folder's path follows a carriage return at the end of the message, so the operator can
    // see which folder is meant.
    EXPECT_TRUE(deleted.message().endsWith("\r" + batch)) << deleted.message().toStdString();

    // Replacing goes on with the folder that is still there and says why.
    const CreateBatchResult replaced = MakeBatchFolder("B1", ExistingBatch::Replace);
    // A failed deletion alone does not fail the creation: the folder is there and usable, and
    // OldFolderDeleted carries the reason. A batch in use is different and is refused outright.
    EXPECT_TRUE(replaced.CreateSuccess);
    EXPECT_EQ(replaced.OldFolderDeleted.message(), deleted.message());
    // The folder the link points to must outlive both the deletion and the replace.
    EXPECT_TRUE(QFileInfo(Path("elsewhere")).isDir());
}

TEST_F(BatchTest, DeleteByNameDeletesThatBatchFolderOnly) {
    ASSERT_TRUE(CreateBatch("B1", ExistingBatch::Keep).CreateSuccess);
    ASSERT_TRUE(CreateBatch("B2", ExistingBatch::Keep).CreateSuccess);
    ASSERT_TRUE(DeleteBatchNamed("B1"));
    EXPECT_EQ(ListBatches(), QStringList{"B2"});
    ASSERT_TRUE(DeleteBatchNamed("B2"));
    EXPECT_EQ(ListBatches(), QStringList());
    // Deleting a batch that is already gone reports a failure, not a success with nothing to do.
    EXPECT_FALSE(DeleteBatchNamed("B2"));
    EXPECT_FALSE(DeleteBatchNamed(".."));
    EXPECT_TRUE(QFileInfo(core::BatchRoot).isDir());
}

// Replacing a batch deletes its folder: while another program works in the
// batch the replace is refused and the old documents stay.
TEST_F(BatchTest, ReplaceIsRefusedWhileAnotherProgramWorksInTheBatch) {
    const QString path = core::BatchRoot + "/B1";
    // Work on the whole batch and an edit of one document take different locks on the folder; the
    // replace must give way to either.
    const struct {
        const char* holder;
        std::function<std::optional<core::FileLock>()> take;
    } holders[] = {
        {"work on the whole batch", [&] { return LockBatchFolder(path); }},
        {"an edit of one document",
         [&] { return core::FileLock::OnFolder(path, core::FileLock::Mode::Shared, 0); }},
    };
    WriteBytes(path + "/a.tif", "x");
    for (const auto& h : holders) {
        SCOPED_TRACE(h.holder);
        // The holder lives for one round, so its lock is gone before the next one is taken and
        // before the final replace.
        test::LockHolder other(h.take);
        ASSERT_TRUE(other.held());
        const CreateBatchResult replaced = MakeBatchFolder("B1", ExistingBatch::Replace);
        EXPECT_FALSE(replaced.CreateSuccess);
        // No path is given on a refusal, so the caller has no folder to carry on with by mistake.
        EXPECT_TRUE(replaced.Path.isEmpty());
        EXPECT_EQ(replaced.Message, kBatchBusyText);
        // The busy text is given twice, as the message for the operator and as the reason the old
        // folder was not deleted.
        EXPECT_EQ(replaced.OldFolderDeleted.message(), kBatchBusyText);
        EXPECT_EQ(ListBatchDocuments(path), QStringList{"a"});
    }
    // Once the other program is done the replace goes through.
    const CreateBatchResult replaced = MakeBatchFolder("B1", ExistingBatch::Replace);
    ASSERT_TRUE(replaced.CreateSuccess);
    EXPECT_TRUE(replaced.OldFolderDeleted);
    EXPECT_TRUE(ListBatchDocuments(replaced.Path).isEmpty());
}

} // namespace
} // namespace ll::docstore
