#include "core/FileLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ll::core {

struct FileLock::Hold {
    pid_t process = 0; // a forked child holds nothing of its parent's
    QString key;
    QByteArray lockFile; // removed with the last hold; empty for a folder
    int fd = -1;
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
    auto it = Registry().find(key);
    if (it == Registry().end())
        return {};
    if (it->second->process != ::getpid()) {
        Registry().erase(it); // inherited through fork: the parent's, not ours
        return {};
    }
    return it->second;
}

// Tries flock until it succeeds or the time is up.
bool LockWithin(int fd, int operation, Clock::time_point deadline) {
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

Clock::time_point DeadlineIn(int waitMs) {
    return Clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
}

} // namespace

FileLock::FileLock(std::shared_ptr<Hold> hold) : hold_(std::move(hold)) {}

FileLock::FileLock(FileLock&& other) noexcept : hold_(std::move(other.hold_)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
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
            ::unlink(hold_->lockFile.constData());
        ::close(hold_->fd);
        Registry().erase(hold_->key);
    }
    hold_.reset();
}

QString FileLock::LockFileFor(const QString& path) {
    const QFileInfo info(path);
    return info.absolutePath() + "/." + info.fileName() + ".lock";
}

std::optional<FileLock> FileLock::OnFolder(const QString& folder, Mode mode, int waitMs) {
    const QString key = "folder:" + QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const bool exclusive = mode == Mode::Exclusive;
    const auto deadline = DeadlineIn(waitMs);
    std::lock_guard guard(RegistryMutex());
    if (const std::shared_ptr<Hold> hold = HeldHere(key)) {
        if (exclusive && !hold->exclusive) {
            if (!LockWithin(hold->fd, LOCK_EX, deadline))
                return std::nullopt;
            hold->exclusive = true;
        }
        ++hold->count;
        return FileLock(hold);
    }
    const QByteArray name = QFile::encodeName(folder);
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    if (!LockWithin(fd, exclusive ? LOCK_EX : LOCK_SH, deadline)) {
        ::close(fd);
        return std::nullopt;
    }
    auto hold = std::make_shared<Hold>(Hold{::getpid(), key, {}, fd, exclusive, 1});
    Registry()[key] = hold;
    return FileLock(hold);
}

std::optional<FileLock> FileLock::OnFile(const QString& path, int waitMs) {
    const QString lockPath = LockFileFor(path);
    const QString key = "file:" + QDir::cleanPath(lockPath);
    const auto deadline = DeadlineIn(waitMs);
    std::lock_guard guard(RegistryMutex());
    if (const std::shared_ptr<Hold> hold = HeldHere(key)) {
        ++hold->count;
        return FileLock(hold);
    }
    const QByteArray name = QFile::encodeName(lockPath);
    for (;;) {
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0)
            return std::nullopt;
        if (!LockWithin(fd, LOCK_EX, deadline)) {
            ::close(fd);
            return std::nullopt;
        }
        // The file may have been removed (or replaced) by the holder before
        // us while we waited: then this lock guards nothing.
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::lstat(name.constData(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            auto hold = std::make_shared<Hold>(Hold{::getpid(), key, name, fd, true, 1});
            Registry()[key] = hold;
            return FileLock(hold);
        }
        ::close(fd);
        if (Clock::now() >= deadline)
            return std::nullopt;
    }
}

} // namespace ll::core
