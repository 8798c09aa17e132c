/*
 * Takes locks that work between processes and counts their repeated use inside one. The registry
 * maps a key to this process's single Hold, which all FileLock objects for that key share: the
 * first takes the system lock, the last gives it up. Threads of one process therefore do not
 * exclude each other through these locks. One mutex guards the registry and the holds, and it
 * stays locked during a wait, so a thread waiting for a busy lock also delays other threads that
 * take or release one.
 */
#include "core/FileLock.h"

#include "platform/OsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace ll::core {

// `count` is the number of FileLock objects sharing the hold, not of pointers to it, as the
// registry keeps a pointer too. `exclusive` can turn from false to true but does not go back. Read
// and change the fields only under RegistryMutex.
struct FileLock::Hold {
    long process = 0; // a forked child holds nothing of its parent's
    QString key;
    QByteArray lockFile; // removed with the last hold; empty for a folder
    platform::OsHandle handle;
    bool exclusive = false;
    int count = 0;
};

namespace {

using Clock = std::chrono::steady_clock;

std::mutex& RegistryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<QString, std::shared_ptr<FileLock::Hold>>& Registry() {
    static std::map<QString, std::shared_ptr<FileLock::Hold>> holds;
    return holds;
}

// This process's hold of the lock `key`, if any.
std::shared_ptr<FileLock::Hold> HeldHere(const QString& key) {
    // The caller must already hold RegistryMutex, which is not recursive.
    auto it = Registry().find(key);
    if (it == Registry().end())
        return {};
    if (it->second->process != platform::CurrentProcessId()) {
        Registry().erase(it); // inherited through fork: the parent's, not ours
        return {};
    }
    return it->second;
}

// Tries the lock until it is taken or the time is up.
bool LockWithin(const platform::OsHandle& handle, platform::LockMode mode,
                Clock::time_point deadline) {
    for (;;) {
        const platform::LockOutcome outcome = platform::TryLock(handle, mode);
        // Only Busy is worth another try; any other failure ends the wait at once.
        if (outcome != platform::LockOutcome::Busy)
            return outcome == platform::LockOutcome::Taken;
        // Checked after the attempt, so a wait of 0 still tries once. A wait of 50 ms tries at
        // roughly 0, 20, 40 and 60 ms.
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::shared_ptr<FileLock::Hold> NewHold(const QString& key, QByteArray lockFile,
                                        platform::OsHandle handle, bool exclusive) {
    auto hold = std::make_shared<FileLock::Hold>();
    hold->process = platform::CurrentProcessId();
    hold->key = key;
    hold->lockFile = std::move(lockFile);
    hold->handle = std::move(handle);
    hold->exclusive = exclusive;
    hold->count = 1;
    return hold;
}

Clock::time_point DeadlineIn(int waitMs) {
    // A negative wait counts as 0. The result is a fixed point in time, so several attempts can
    // share one limit.
    return Clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
}

} // namespace

FileLock::FileLock(std::shared_ptr<Hold> hold) : hold_(std::move(hold)) {}

// The source is left without a hold and its Release does nothing, so a move leaves the count
// unchanged.
FileLock::FileLock(FileLock&& other) noexcept : hold_(std::move(other.hold_)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        // The lock held so far is given back first; overwriting the pointer alone would leave its
        // count too high and the lock taken.
        Release();
        hold_ = std::move(other.hold_);
    }
    return *this;
}

FileLock::~FileLock() {
    Release();
}

void FileLock::Release() {
    if (!hold_)
        return;
    std::lock_guard guard(RegistryMutex());
    if (--hold_->count == 0) {
        // Removed while still locked: a waiter that opened the old file
        // finds it gone after its lock and opens the path again.
        if (!hold_->lockFile.isEmpty())
            platform::RemoveName(hold_->lockFile.constData());
        hold_->handle = platform::OsHandle();
        // `hold_` still keeps the Hold alive here, so its key stays valid during the erase; the
        // reset has to come after.
        Registry().erase(hold_->key);
    }
    hold_.reset();
}

QString FileLock::LockFileFor(const QString& path) {
    const QFileInfo info(path);
    // For "/d/a.xml" this is "/d/.a.xml.lock". A lock on the file itself would stay with the old
    // file once WriteFileAtomically renames a new one over it.
    return info.absolutePath() + "/." + info.fileName() + ".lock";
}

std::optional<FileLock> FileLock::OnFolder(const QString& folder, Mode mode, int waitMs) {
    // Absolute and cleaned, so "/d/x/../b" and "/d/b" share one entry. The prefix keeps folder
    // keys apart from file keys.
    const QString key = "folder:" + QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const bool exclusive = mode == Mode::Exclusive;
    const auto deadline = DeadlineIn(waitMs);
    std::lock_guard guard(RegistryMutex());
    if (const std::shared_ptr<Hold> hold = HeldHere(key)) {
        // Upgrades the one handle for all its holders. With a shared lock at count 1, an exclusive
        // request makes it 2; when that one is released the count is 1 again, but the lock stays
        // exclusive until the last holder goes. A shared request on an exclusive hold is just
        // counted.
        if (exclusive && !hold->exclusive) {
            if (!LockWithin(hold->handle, platform::LockMode::Exclusive, deadline))
                return std::nullopt;
            hold->exclusive = true;
        }
        ++hold->count;
        return FileLock(hold);
    }
    platform::OsHandle handle = platform::OpenFolder(QFile::encodeName(folder).constData());
    if (!handle.valid() ||
        !LockWithin(handle, exclusive ? platform::LockMode::Exclusive : platform::LockMode::Shared,
                    deadline))
        return std::nullopt;
    auto hold = NewHold(key, {}, std::move(handle), exclusive);
    Registry()[key] = hold;
    return FileLock(hold);
}

std::optional<FileLock> FileLock::OnFolderIfIdle(const QString& folder) {
    const QString key = "folder:" + QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    std::lock_guard guard(RegistryMutex());
    // Unlike OnFolder, a hold of this process is a refusal too: idle means that nobody uses the
    // folder, this program included.
    if (HeldHere(key))
        return std::nullopt;
    platform::OsHandle handle = platform::OpenFolder(QFile::encodeName(folder).constData());
    // A single attempt without waiting; a busy folder and a failed lock give the same empty
    // result.
    if (!handle.valid() ||
        platform::TryLock(handle, platform::LockMode::Exclusive) != platform::LockOutcome::Taken)
        return std::nullopt;
    auto hold = NewHold(key, {}, std::move(handle), true);
    Registry()[key] = hold;
    return FileLock(hold);
}

std::optional<FileLock> FileLock::OnFile(const QString& path, int waitMs) {
    const QString lockPath = LockFileFor(path);
    const QString key = "file:" + QDir::cleanPath(lockPath);
    const auto deadline = DeadlineIn(waitMs);
    std::lock_guard guard(RegistryMutex());
    // No mode to compare as in OnFolder, because file locks are always exclusive.
    if (const std::shared_ptr<Hold> hold = HeldHere(key)) {
        ++hold->count;
        return FileLock(hold);
    }
    const QByteArray name = QFile::encodeName(lockPath);
    for (;;) {
        platform::OsHandle handle = platform::OpenLockFile(name.constData());
        if (!handle.valid() || !LockWithin(handle, platform::LockMode::Exclusive, deadline))
            return std::nullopt;
        // The file may have been removed (or replaced) by the holder before
        // us while we waited: then this lock guards nothing.
        if (platform::IsSameFile(handle, name.constData())) {
            auto hold = NewHold(key, name, std::move(handle), true);
            Registry()[key] = hold;
            return FileLock(hold);
        }
        // The deadline set at the start spans all rounds, so lock files that keep being replaced
        // cannot prolong the wait without end. The next round opens the path afresh.
        if (Clock::now() >= deadline)
            return std::nullopt;
    }
}

} // namespace ll::core
