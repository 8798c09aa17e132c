/*
 * Opens folders and lock files as descriptors owned by OsHandle, and locks and identifies them
 * through flock and stat. A failed open gives -1, an invalid handle, for which TryLock answers
 * Failed. A lock lasts until the last descriptor of that open file is closed, normally with its
 * handle.
 */
#include "platform/OsFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ll::platform {

// The one friend of OsHandle, through which the free functions here reach the descriptor.
struct OsHandleAccess {
    static int Fd(const OsHandle& handle) { return handle.fd_; }
    static OsHandle Make(int fd) { return OsHandle(fd); }
};

OsHandle::OsHandle(OsHandle&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

OsHandle& OsHandle::operator=(OsHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

OsHandle::~OsHandle() {
    if (fd_ >= 0)
        ::close(fd_);
}

OsHandle OpenFolder(const char* path) {
    return OsHandleAccess::Make(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

OsHandle OpenLockFile(const char* path) {
    return OsHandleAccess::Make(::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666));
}

LockOutcome TryLock(const OsHandle& handle, LockMode mode) {
    const int fd = OsHandleAccess::Fd(handle);
    if (fd < 0)
        return LockOutcome::Failed;
    if (::flock(fd, (mode == LockMode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0)
        return LockOutcome::Taken;
    return errno == EWOULDBLOCK || errno == EINTR ? LockOutcome::Busy : LockOutcome::Failed;
}

bool IsSameFile(const OsHandle& handle, const char* path) {
    // Inode numbers are unique only within one file system, so the device must match too. A file
    // deleted and created again under the same path gives false.
    struct stat held {};
    struct stat named {};
    return ::fstat(OsHandleAccess::Fd(handle), &held) == 0 && ::lstat(path, &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool RemoveName(const char* path) {
    return ::unlink(path) == 0;
}

long CurrentProcessId() {
    return long(::getpid());
}

} // namespace ll::platform
