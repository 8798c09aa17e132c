/*
 * Checks that locks on batch folders and documents keep other processes out, that holds within one
 * process are counted, and that a partial file's name leads back to its target. LockHolder plays
 * the other process: it takes a lock through the given callback and held() tells whether it got
 * it. The test process could not play both sides, as its own holds do not exclude each other.
 */
#include "core/FileLock.h"

#include "core/AtomicFile.h"
#include "core/LockHolder.h"
#include "core/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace ll::test {
namespace {

using core::FileLock;
using Mode = core::FileLock::Mode;

class FileLockTest : public AppFolderTest {};

TEST_F(FileLockTest, AFolderLockExcludesOtherProcessesByMode) {
    const QString folder = Path("batch");
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct {
        Mode held, wanted;
        bool granted;
    } cases[] = {
        {Mode::Shared, Mode::Shared, true},
        {Mode::Shared, Mode::Exclusive, false},
        {Mode::Exclusive, Mode::Shared, false},
        {Mode::Exclusive, Mode::Exclusive, false},
    };
    for (const auto& c : cases) {
        LockHolder other([&] { return FileLock::OnFolder(folder, c.held, 0); });
        ASSERT_TRUE(other.held());
        // The lock asked for here is a temporary that ends with the statement, so it cannot
        // disturb the check after the release.
        EXPECT_EQ(FileLock::OnFolder(folder, c.wanted, 50).has_value(), c.granted)
            << int(c.held) << " " << int(c.wanted);
        other.Release(); // a holder that ends frees the lock, however it ends
        EXPECT_TRUE(FileLock::OnFolder(folder, c.wanted, 0).has_value());
    }
}

TEST_F(FileLockTest, HoldsWithinAProcessAreCounted) {
    const QString folder = Path("batch");
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        auto outer = FileLock::OnFolder(folder, Mode::Exclusive, 0);
        // Another process would be refused Shared beside Exclusive, as the table above shows.
        ASSERT_TRUE(outer);
        // An operation on the whole batch opens its documents.
        auto inner = FileLock::OnFolder(folder, Mode::Shared, 0);
        ASSERT_TRUE(inner);
        // This may only lower the count; if it unlocked the folder, the holder below would get in.
        inner.reset();
        LockHolder other([&] { return FileLock::OnFolder(folder, Mode::Shared, 0); });
        EXPECT_FALSE(other.held()) << "still held by the outer hold";
    }
    LockHolder other([&] { return FileLock::OnFolder(folder, Mode::Shared, 0); });
    EXPECT_TRUE(other.held());
}

TEST_F(FileLockTest, AFileLockLivesInALockFileThatGoesWithIt) {
    const QString document = Path("A.tif");
    const QString lockFile = FileLock::LockFileFor(document);
    EXPECT_EQ(lockFile, Path(".A.tif.lock"));
    {
        auto lock = FileLock::OnFile(document, 0);
        ASSERT_TRUE(lock);
        EXPECT_TRUE(QFileInfo::exists(lockFile));
        LockHolder other([&] { return FileLock::OnFile(document, 0); });
        EXPECT_FALSE(other.held());
    }
    EXPECT_FALSE(QFileInfo::exists(lockFile));

    // A killed holder leaves its file; the lock is free all the same.
    {
        LockHolder killed([&] { return FileLock::OnFile(document, 0); });
        ASSERT_TRUE(killed.held());
    }
    EXPECT_TRUE(QFileInfo::exists(lockFile));
    // What counts is the lock, not the existence of the file. The hold ends with this statement
    // and takes the leftover file with it.
    EXPECT_TRUE(FileLock::OnFile(document, 0).has_value());
    EXPECT_FALSE(QFileInfo::exists(lockFile));
}

TEST_F(FileLockTest, PartialFilesDoNotEndInTheTargetsExtension) {
    const QString target = Path("out/A.pdf");
    ASSERT_TRUE(QDir().mkpath(Path("out")));
    const QString part = core::CreatePartFileBeside(target);
    EXPECT_TRUE(
        QFileInfo(part).fileName().contains(QRegularExpression(R"(^\.A\.pdf\.part-\w{6}$)")))
        << part.toStdString();
    EXPECT_TRUE(QFileInfo::exists(part));
    // A partial name loses its leading dot and its ending, and the folder stays; other paths come
    // back unchanged. The last three rows each miss one mark: the sixth character, the leading
    // dot, the ".part-".
    const struct {
        QString path, target;
    } cases[] = {
        {part, target},
        {"/x/.A.jpg.part-Ab12cD", "/x/A.jpg"},
        {".A.jpg.part-Ab12cD", "A.jpg"},
        {"/x/.A.jpg.part-Ab12c", "/x/.A.jpg.part-Ab12c"}, // not ours
        {"/x/A.jpg.part-Ab12cD", "/x/A.jpg.part-Ab12cD"},
        {"/x/.A.jpg.Ab12cD", "/x/.A.jpg.Ab12cD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::PartFileTarget(c.path), c.target) << c.path.toStdString();
}

} // namespace
} // namespace ll::test
