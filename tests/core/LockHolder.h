#pragma once

#include "core/FileLock.h"

#include <functional>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace ll::test {

// Another process that holds a lock: a forked child takes it, says so, and
// keeps it until the holder is destroyed (or Release is called).
class LockHolder {
public:
    explicit LockHolder(const std::function<std::optional<core::FileLock>()>& take) {
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(up[0]);
            ::close(down[1]);
            const std::optional<core::FileLock> lock = take();
            const char held = lock ? '1' : '0';
            char done = 0;
            if (::write(up[1], &held, 1) == 1)
                static_cast<void>(::read(down[0], &done, 1));
            ::_exit(0); // the lock goes with the process, as with a killed one
        }
        ::close(up[1]);
        ::close(down[0]);
        toChild_ = down[1];
        char held = '0';
        held_ = pid_ > 0 && ::read(up[0], &held, 1) == 1 && held == '1';
        ::close(up[0]);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    ~LockHolder() { Release(); }

    // True when the child took the lock.
    bool held() const { return held_; }

    void Release() {
        if (pid_ <= 0)
            return;
        ::close(toChild_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    bool held_ = false;
};

} // namespace ll::test
