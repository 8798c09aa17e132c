#pragma once

// Files as the operating system sees them: open descriptors, advisory locks
// between processes (flock), identity. Paths are in the file system's own
// encoding (QFile::encodeName). No Qt here, and no C header in this file.
namespace ll::platform {

// An open file or folder, closed with the object.
class OsHandle {
public:
    OsHandle() = default;
    OsHandle(OsHandle&& other) noexcept;
    OsHandle& operator=(OsHandle&& other) noexcept;
    OsHandle(const OsHandle&) = delete;
    OsHandle& operator=(const OsHandle&) = delete;
    ~OsHandle();

    bool valid() const { return fd_ >= 0; }

private:
    friend struct OsHandleAccess;
    explicit OsHandle(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// A folder opened to be locked; invalid when it cannot be opened.
OsHandle OpenFolder(const char* path);

// A lock file opened for its lock, created when missing; a symbolic link at
// the path is never followed (invalid then).
OsHandle OpenLockFile(const char* path);

enum class LockMode { Shared, Exclusive };
enum class LockOutcome {
    Taken,
    Busy,  // another holder has it (or the wait was interrupted): try again
    Failed // the file system offers no such lock
};

// Takes the lock, or converts the one this handle holds, without waiting.
LockOutcome TryLock(const OsHandle& handle, LockMode mode);

// True when the handle's file is the file `path` names now (not followed
// when it is a link).
bool IsSameFile(const OsHandle& handle, const char* path);

// Removes the name (a link itself, never its target).
bool RemoveName(const char* path);

// This process's id (a forked child has its own).
long CurrentProcessId();

} // namespace ll::platform
