/*
 * Checks the file helpers on real files: atomic rewrite, folder creation, path text, copy, move,
 * delete and existence. Several failures are provoked through the kernel, with a file size limit,
 * a rename onto a folder, a file in /proc and a link to itself, because root would pass plain
 * permission bits. A failed Result is examined in parts: the kind, the message meant for the user,
 * the caption naming the function that failed, and the detail that is kept even when the message
 * is empty.
 */
#include "core/FileUtil.h"

#include "core/AtomicFile.h"
#include "core/Log.h"
#include "core/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ll::test {
namespace {

using namespace ll::core;

class FileUtilTest : public AppFolderTest {
protected:
    // Takes away the write permission. On Linux this stops the file from being opened for writing,
    // but not from being replaced or deleted, which depends on its folder.
    void MakeReadOnly(const QString& path) {
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadUser);
    }
};

TEST_F(FileUtilTest, ARewriteReplacesALinkOrPipeAndNeverWritesThroughIt) {
    const QString victim = Path("victim.txt");
    WriteBytes(victim, "keep me");
    const QString link = Path("link.db");
    ASSERT_TRUE(QFile::link(victim, link));
    const QString dangling = Path("dangling.db");
    // The link's target does not exist; a write through the link would create it, which the check
    // after the loop would notice.
    ASSERT_TRUE(QFile::link(Path("created-by-us.txt"), dangling));
    const QString pipe = Path("pipe.db");
    // Opening a pipe for writing waits for a reader, so a rewrite that opened this path itself
    // would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);

    for (const QString& path : {link, dangling, pipe}) {
        const Result written = WriteFileAtomically(path, "new");
        ASSERT_TRUE(written) << written.text().toStdString();
        const QFileInfo info(path);
        // The path must now be a file of its own; a link that survived would mean the bytes went
        // to its target.
        EXPECT_FALSE(info.isSymLink()) << path.toStdString();
        EXPECT_TRUE(RegularFileExist(path)) << path.toStdString();
        EXPECT_EQ(ReadBytes(path), "new");
    }
    EXPECT_EQ(ReadBytes(victim), "keep me");
    EXPECT_FALSE(QFileInfo::exists(Path("created-by-us.txt")));

    // Unlike a link or a pipe, a folder is not replaced: the rewrite is refused and the folder
    // stays.
    ASSERT_TRUE(QDir().mkpath(Path("folder.db")));
    const Result refused = WriteFileAtomically(Path("folder.db"), "new");
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.kind(), FailKind::WriteFailed);
    EXPECT_TRUE(refused.text().contains("folder"));
    EXPECT_TRUE(QFileInfo(Path("folder.db")).isDir());
}

// Each rewrite runs in a child process whose files cannot grow past a few
// bytes, so the write stops short: the old file must stay, whole, and no
// temporary file may be left.
TEST_F(FileUtilTest, ARewriteThatCannotBeWrittenWholeKeepsTheOldFile) {
    const QString plain = Path("plain.xml");
    const QString link = Path("link.xml");
    WriteBytes(plain, "old plain");
    WriteBytes(Path("target.xml"), "old target");
    ASSERT_TRUE(QFile::link(Path("target.xml"), link));
    const QByteArray bytes(4000, 'x');
    // An existing file, a link and a path with nothing there: after the failure each has to look
    // as it did before.
    for (const QString& path : {plain, link, Path("new.xml")}) {
        SCOPED_TRACE(path.toStdString());
        // The limit is set in a child because an unprivileged process cannot raise its hard limit
        // again, and the rest of the tests would be stuck with it.
        const pid_t child = ::fork();
        if (child == 0) {
            // By default the signal kills the process, and the child would then not count as
            // exited.
            std::signal(SIGXFSZ, SIG_IGN); // the write then fails with EFBIG
            // Of the 4000 bytes at most 64 fit. The child ends with 0 if the rewrite reports
            // failure and 1 if it claims success; _exit skips the exit handlers and destructors
            // inherited from the test process.
            const rlimit cap{64, 64};
            ::setrlimit(RLIMIT_FSIZE, &cap);
            ::_exit(WriteFileAtomically(path, bytes) ? 1 : 0);
        }
        // -1 does not read as a normal exit, so a wait that stores no status cannot pass.
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the short write was reported as done";
    }
    EXPECT_EQ(ReadBytes(plain), "old plain");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadBytes(Path("target.xml")), "old target");
    EXPECT_FALSE(QFileInfo::exists(Path("new.xml")));
    // Hidden files are listed too, since a temporary file may begin with a dot.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              (QStringList{"link.xml", "plain.xml", "target.xml"}));
}

TEST_F(FileUtilTest, AReplaceThatCannotRenameSaysWhyAndDropsTheTemporaryFile) {
    // A folder with something in it where the file belongs: the rename is
    // refused whoever runs the test.
    ASSERT_TRUE(QDir().mkpath(Path("doc.tif/inside")));
    // The temporary file lies beside the target, on the same file system, so the folder in the way
    // is what stops the rename.
    const QString temp = CreateTempFileBeside(Path("doc.tif"));
    ASSERT_FALSE(temp.isEmpty());
    const Result replaced = ReplaceWithTempFile(temp, Path("doc.tif"));
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.kind(), FailKind::WriteFailed);
    // The system's reason for a file renamed onto a folder is "Is a directory"; it has to reach
    // the text.
    EXPECT_TRUE(replaced.text().contains("directory", Qt::CaseInsensitive))
        << replaced.text().toStdString();
    // On failure the function removes the temporary file itself, so the caller has nothing to
    // clean up.
    EXPECT_FALSE(QFileInfo::exists(temp));
}

TEST_F(FileUtilTest, CreateFolderTreeTakesADottedLastPieceForAFile) {
    // A dot in the last piece decides: for "Batchs2/B.1" only Batchs2 is made and B.1 is taken for
    // a file, though it could be a batch name.
    const struct {
        const char* path;
        const char* created;    // must exist afterwards
        const char* notCreated; // must not
    } cases[] = {
        {"Batchs/B1", "Batchs/B1", ""},
        {"Batchs2/B.1", "Batchs2", "Batchs2/B.1"},
        {"Out/2014/doc.tif", "Out/2014", "Out/2014/doc.tif"},
        {"deep/a/b/c/d", "deep/a/b/c/d", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_TRUE(CreateFolderTree(Path(c.path)));
        EXPECT_TRUE(QFileInfo(Path(c.created)).isDir());
        if (*c.notCreated) {
            EXPECT_FALSE(QFileInfo::exists(Path(c.notCreated)));
        }
    }
    // An existing folder or file is accepted at once.
    EXPECT_TRUE(CreateFolderTree(Path("Batchs/B1")));
    WriteBytes(Path("Out/x.tif"), "x");
    EXPECT_TRUE(CreateFolderTree(Path("Out/x.tif")));
    // A file in the way of a folder fails.
    EXPECT_FALSE(CreateFolderTree(Path("Out/x.tif/sub/more")));
}

TEST_F(FileUtilTest, PathTextHelpers) {
    // A slash is added only where none ends the text, and an empty text becomes the root.
    EXPECT_EQ(AddBackslash("/app"), "/app/");
    EXPECT_EQ(AddBackslash("/"), "/");
    EXPECT_EQ(AddBackslash(""), "/");

    // The marker itself stays in the result. The search ignores case and takes the last match:
    // "x.Tif.tif" comes back whole, where the first match would give "x.Tif".
    EXPECT_EQ(LeftOfLast("/a/B/c.TIF", "/"), "/a/B/");
    EXPECT_EQ(LeftOfLast("x.Tif.tif", ".TIF"), "x.Tif.tif");
    EXPECT_EQ(LeftOfLast("abc", "/"), "");

    EXPECT_EQ(FileBaseName("/B/D0316.tif"), QString("D0316"));
    EXPECT_EQ(FileBaseName("/B/D0316.a.tif"), QString("D0316.a"));
    // The dot of a folder does not count; without one in the last piece there is no base name.
    EXPECT_EQ(FileBaseName("/my.dir/scan"), std::nullopt);

    EXPECT_EQ(FileExtension("/B/D0316.tif"), "tif");
    // Here the last dot of the whole path counts, folders included, and without a dot the whole
    // path comes back. The result is an extension only if the file name has a dot.
    EXPECT_EQ(FileExtension("/my.dir/scan"), "dir/scan");
    EXPECT_EQ(FileExtension("/B/scan"), "/B/scan");
}

TEST_F(FileUtilTest, PathKindClassifiesAbsolutePathsOnly) {
    WriteBytes(Path("scan.tif"), "x");
    QDir().mkpath(Path("folder"));
    // 1 is a file and 2 a folder; -1 covers empty, relative and missing paths alike.
    const struct {
        QString path;
        int kind;
    } cases[] = {
        {"", -1},
        {"   ", -1},
        {"scan.tif", -1}, // bare name, even if the current folder had one
        {Path("scan.tif"), 1},
        {"  " + Path("scan.tif") + " ", 1},
        {Path("folder"), 2},
        {Path("missing.tif"), -1},
    };
    // From here "scan.tif" would be found by its bare name, so its -1 shows that the name is
    // refused and not merely missing.
    QDir::setCurrent(dir_.path());
    for (const auto& c : cases) {
        // PathKind trims the caller's text in place, so it gets a copy and the table keeps the
        // original.
        QString path = c.path;
        EXPECT_EQ(PathKind(path), c.kind) << c.path.toStdString();
        EXPECT_EQ(path, c.path.trimmed());
    }
}

TEST_F(FileUtilTest, CopyReplacesAReadOnlyDestinationAndCreatesFolders) {
    WriteBytes(Path("src.tif"), "new");
    WriteBytes(Path("dst.tif"), "old");
    MakeReadOnly(Path("dst.tif"));
    EXPECT_TRUE(DialogFileCopy(Path("src.tif"), Path("dst.tif")));
    EXPECT_EQ(ReadBytes(Path("dst.tif")), "new");

    EXPECT_TRUE(DialogFileCopy(Path("src.tif"), Path("a/b/c.tif")));
    EXPECT_EQ(ReadBytes(Path("a/b/c.tif")), "new");
    // Only the two copies and the source: no temporary file stays behind.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(FileUtilTest, CopyOfAMissingSourceFailsWithoutAMessage) {
    // Copy, rename and move share this rule: a missing source is a failure, but leaves no message
    // to show.
    const Result results[] = {
        DialogFileCopy(Path("none.tif"), Path("dst.tif")),
        RenameFile(Path("none.tif"), Path("dst.tif")),
        FileMove(Path("none.tif"), Path("dst.tif"), true),
    };
    for (const Result& r : results) {
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.message().isEmpty()) << r.message().toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(Path("dst.tif")));
}

TEST_F(FileUtilTest, FailedCopyReturnsItsMessageAndShowsNothing) {
    WriteBytes(Path("src.tif"), "x");
    // A dotless destination is taken for a folder and made; the copy then fails.
    const Result copied = DialogFileCopy(Path("src.tif"), Path("out/target"));
    EXPECT_TRUE(QFileInfo(Path("out/target")).isDir());
    EXPECT_FALSE(copied.ok());
    EXPECT_EQ(copied.caption(), "DialogFileCopy");
    // The message is made of pieces separated by \r: the description, the source, the destination.
    EXPECT_TRUE(copied.message().endsWith("\r" + Path("src.tif") + "\r" + Path("out/target")))
        << copied.message().toStdString();
    EXPECT_GT(copied.message().indexOf(u'\r'), 0); // the description comes first
    // A move fails with the copy's message and keeps its source.
    const Result moved = RenameFile(Path("src.tif"), Path("out/target"));
    // The move passes the copy's failure on unchanged, so the caption still names the step that
    // failed.
    EXPECT_EQ(moved.message(), copied.message());
    EXPECT_EQ(moved.caption(), "DialogFileCopy");
    EXPECT_TRUE(QFileInfo::exists(Path("src.tif")));
}

TEST_F(FileUtilTest, MoveCopiesThenDeletesAndKeepsAFileMovedOntoItself) {
    WriteBytes(Path("a.tif"), "data");
    EXPECT_TRUE(RenameFile(Path("a.tif"), Path("sub/b.tif")));
    EXPECT_FALSE(QFileInfo::exists(Path("a.tif")));
    EXPECT_EQ(ReadBytes(Path("sub/b.tif")), "data");

    // Copying and then deleting would destroy the only copy here, so the same path on both sides
    // has to succeed without touching the file.
    EXPECT_TRUE(FileMove(Path("sub/b.tif"), Path("sub/b.tif"), true));
    EXPECT_EQ(ReadBytes(Path("sub/b.tif")), "data");
}

TEST_F(FileUtilTest, MoveOfASourceThatCannotBeDeletedSaysSoWhenAsked) {
    // The kernel's files can be copied but not deleted, not even by root.
    const QString source = QStringLiteral("/proc/version");
    const QString text = "无法删除源文件\r" + source + "\r" + Path("v.txt");
    // The last argument decides whether the text becomes the message; with false it is found only
    // in the detail. RenameFile below behaves like a move with true.
    const Result quiet = FileMove(source, Path("v.txt"), false);
    EXPECT_FALSE(quiet.ok());
    EXPECT_TRUE(quiet.message().isEmpty());
    EXPECT_EQ(quiet.detail(), text);
    const Result told = RenameFile(source, Path("v.txt"));
    EXPECT_FALSE(told.ok());
    EXPECT_EQ(told.message(), text);
    EXPECT_EQ(told.caption(), "FileMove");
    EXPECT_TRUE(QFileInfo::exists(source));
}

TEST_F(FileUtilTest, DeleteHandlesReadOnlyItemsAndMissingOnes) {
    WriteBytes(Path("ro.tif"), "x");
    MakeReadOnly(Path("ro.tif"));
    EXPECT_TRUE(FileDelete(Path("ro.tif")));
    EXPECT_FALSE(QFileInfo::exists(Path("ro.tif")));
    // Deleting a file that is already gone reports failure, so false does not mean that a file is
    // still there.
    EXPECT_FALSE(FileDelete(Path("ro.tif")));
    QDir().mkpath(Path("dir"));
    EXPECT_FALSE(FileDelete(Path("dir"))); // a folder is no file
    EXPECT_TRUE(QFileInfo(Path("dir")).isDir());
}

TEST_F(FileUtilTest, FolderDeleteRemovesTheTreeButNeverFollowsLinks) {
    WriteBytes(Path("outside/keep.tif"), "keep");
    WriteBytes(Path("B1/doc.tif"), "x");
    WriteBytes(Path("B1/sub/ro.tif"), "x");
    MakeReadOnly(Path("B1/sub/ro.tif"));
    // Removing an entry needs write permission on its folder. Without it an ordinary user cannot
    // delete ro.tif until the folder is made writable again.
    QFile::setPermissions(Path("B1/sub"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Following this link would delete keep.tif outside the batch; only the link itself may go.
    ASSERT_TRUE(QFile::link(Path("outside"), Path("B1/link")));

    EXPECT_TRUE(FolderDelete(Path("B1")).ok());
    EXPECT_FALSE(QFileInfo::exists(Path("B1")));
    EXPECT_EQ(ReadBytes(Path("outside/keep.tif")), "keep");

    const Result again = FolderDelete(Path("B1"));
    EXPECT_FALSE(again.ok());
    EXPECT_EQ(again.caption(), "FolderDelete");
    EXPECT_TRUE(again.message().endsWith("\r" + Path("B1"))) << again.message().toStdString();
}

TEST_F(FileUtilTest, ExistenceTests) {
    WriteBytes(Path("f.tif"), "x");
    QDir().mkpath(Path("d"));
    EXPECT_TRUE(FileExist(Path("f.tif")));
    EXPECT_FALSE(FileExist(Path("d")));
    EXPECT_FALSE(FileExist(Path("none")));
    EXPECT_TRUE(FolderExist(Path("d")));
    EXPECT_FALSE(FolderExist(Path("f.tif")));
    // A file where a folder would have to be is an ordinary "no", and the check on the log below
    // shows that it is not recorded as an error.
    EXPECT_FALSE(FolderExist(Path("f.tif/below")));
    EXPECT_FALSE(QFileInfo::exists(core::DailyLogPath())); // nothing unexpected happened
}

TEST_F(FileUtilTest, ExistenceTestsLogAnUnexpectedErrorAndShowNothing) {
    // The lookup ends in an error that is neither "exists" nor "missing"; the answer is still
    // false, but the cause goes to the log.
    ASSERT_TRUE(QFile::link(Path("loop"), Path("loop"))); // resolving it never ends
    const QString path = Path("loop/x.tif");
    EXPECT_FALSE(FolderExist(path));
    EXPECT_FALSE(FileExist(path));
    const QByteArray log = ReadBytes(core::DailyLogPath());
    EXPECT_TRUE(log.contains(("FolderExist Err:")));
    // The path is looked for under both labels, so an entry with only one of them does not pass.
    EXPECT_TRUE(log.contains((" Path:" + path).toUtf8())) << log.toStdString();
    EXPECT_TRUE(log.contains((" FileName:" + path).toUtf8())) << log.toStdString();
}

} // namespace
} // namespace ll::test
