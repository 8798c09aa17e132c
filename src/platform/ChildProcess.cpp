/*
 * Starts a helper program joined to this process by a socket pair, carries bytes over it and reaps
 * the helper. Start gives one end to the child and keeps the other in channel_. Finish closes that
 * end, polls Ended for a while and falls back on Kill. Ended and Kill both set pid_ to -1 once the
 * child is reaped, so a number the system may have given to another process is not signalled
 * later.
 */
#include "platform/ChildProcess.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace ll::platform {

namespace {

constexpr int kChannelBufferBytes = 4 << 20;

void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Turns a waitpid status into text: a child that returned 2 gives "exit status 2", one ended by
// SIGKILL gives "signal 9".
std::string Describe(int status) {
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

} // namespace

Channel::Channel(Channel&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

Channel& Channel::operator=(Channel&& other) noexcept {
    if (this != &other) {
        CloseFd(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

Channel::~Channel() {
    CloseFd(fd_);
}

// The one fcntl call does two jobs: it fails when the descriptor is not open, and it sets
// close-on-exec so that programs started from here do not inherit the channel.
Channel Channel::Adopt(int fd) {
    // Not open (started by hand): no channel.
    if (fd < 0 || ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0)
        return Channel();
    return Channel(fd);
}

bool Channel::SendAll(const void* data, std::size_t size) {
    const auto* at = static_cast<const char*>(data);
    while (size > 0) {
        // send may take only part: if 4 of 10 bytes go, the next round starts at byte 4 with 6
        // left. MSG_NOSIGNAL turns a vanished peer into an error instead of SIGPIPE, which would
        // by default end this process.
        const ssize_t sent = ::send(fd_, at, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        at += sent;
        size -= std::size_t(sent);
    }
    return true;
}

Channel::Wait Channel::WaitReadable(int limitMs) const {
    pollfd p{fd_, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&p, 1, limitMs);
        // A hang-up or socket error also counts as ready; the ReceiveSome that follows tells them
        // apart. After an interruption the wait starts again with the full limit.
        if (ready > 0)
            return Wait::Readable;
        if (ready == 0)
            return Wait::TimedOut;
        if (errno != EINTR)
            return Wait::Failed;
    }
}

long Channel::ReceiveSome(void* data, std::size_t size) {
    for (;;) {
        const ssize_t got = ::recv(fd_, data, size, 0);
        if (got >= 0 || errno != EINTR)
            return long(got);
    }
}

// Leaves the descriptor open, so its number cannot be reused while another thread is still blocked
// on it.
void Channel::Shutdown() {
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_RDWR);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), channel_(std::move(other.channel_)), ended_(std::move(other.ended_)) {
    // The moved-from object must forget the pid, or its destructor would kill the child now owned
    // here.
    other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The process held so far is ended and reaped before its pid is overwritten.
        Kill();
        pid_ = other.pid_;
        channel_ = std::move(other.channel_);
        ended_ = std::move(other.ended_);
        other.pid_ = -1;
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    Kill();
}

ChildProcess ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                                 std::string* error) {
    ChildProcess child;
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        if (error)
            *error = std::string("socketpair: ") + std::strerror(errno);
        return child;
    }
    // Pages cross in a few large writes rather than many small ones.
    for (int end : ends) {
        const int size = kChannelBufferBytes;
        ::setsockopt(end, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        ::setsockopt(end, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    // The child's end is moved onto its fixed number by the spawn; it must
    // not already have that number, or it would keep its close-on-exec flag.
    int theirs = ::fcntl(ends[1], F_DUPFD_CLOEXEC, kChildChannelFd + 1);
    CloseFd(ends[1]);
    if (theirs < 0) {
        if (error)
            *error = std::string("fcntl: ") + std::strerror(errno);
        CloseFd(ends[0]);
        return child;
    }

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    // The list must end with a null pointer. Its entries point into program and args, which
    // outlive the spawn call.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs, kChildChannelFd);
    // The helper reads nothing from our input and writes nothing to our
    // output (a reader of our output waits for it to close); its errors
    // still reach ours.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copy by now. Were this one kept open, our end would not see the
    // connection close when the child ends.
    CloseFd(theirs);
    // posix_spawn returns the error number itself, so the message uses that and not errno.
    if (spawned != 0) {
        if (error)
            *error = program + ": " + std::strerror(spawned);
        CloseFd(ends[0]);
        return child;
    }
    child.pid_ = pid;
    child.channel_ = Channel(ends[0]);
    return child;
}

std::string ChildProcess::Ended() {
    if (pid_ <= 0)
        return ended_;
    int status = 0;
    // WNOHANG returns 0 while the child runs, which leaves ended_ empty. ECHILD means there is no
    // such child left to wait for, so how it ended is unknown.
    const pid_t done = ::waitpid(pid_t(pid_), &status, WNOHANG);
    if (done == pid_t(pid_)) {
        ended_ = Describe(status);
        pid_ = -1;
    } else if (done < 0 && errno == ECHILD) {
        ended_ = "ended";
        pid_ = -1;
    }
    return ended_;
}

void ChildProcess::Kill() {
    channel_ = Channel();
    if (pid_ <= 0)
        return;
    ::kill(pid_t(pid_), SIGKILL);
    int status = 0;
    while (::waitpid(pid_t(pid_), &status, 0) < 0 && errno == EINTR) {
    }
    ended_ = Describe(status);
    pid_ = -1;
}

std::string ChildProcess::Finish(int graceMs) {
    channel_ = Channel();
    // Checks about every 10 ms: a graceMs of 25 allows three pauses, at 0, 10 and 20. With 0 there
    // is one check and no pause.
    for (int waited = 0; pid_ > 0 && Ended().empty() && waited < graceMs; waited += 10) {
        const timespec pause{0, 10'000'000};
        ::nanosleep(&pause, nullptr);
    }
    // Does nothing to a child the loop has already reaped, so ended_ keeps its real ending.
    Kill();
    return ended_;
}

} // namespace ll::platform
