#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A helper process of ours and the connection to it: one end of a connected
// stream socket pair each. No Qt here, and no C header in this file.
namespace ll::platform {

// One end of a connection to another process, closed with the object.
// Sending and receiving may run on two threads at once; each direction
// belongs to one thread at a time.
class Channel {
public:
    Channel() = default;
    Channel(Channel&& other) noexcept;
    Channel& operator=(Channel&& other) noexcept;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    ~Channel();

    // Takes over a descriptor this process was started with; invalid when
    // it is not open.
    static Channel Adopt(int fd);

    bool valid() const { return fd_ >= 0; }

    // Writes all of it; false when the other side is gone (never a signal).
    bool SendAll(const void* data, std::size_t size);

    enum class Wait { Readable, TimedOut, Failed };
    // Waits at most `limitMs` (negative: without limit) until bytes or the
    // end of the connection can be read.
    Wait WaitReadable(int limitMs) const;
    // Reads what is there, at most `size` bytes, waiting for at least one:
    // the count, 0 at the end of the connection, -1 on an error.
    long ReceiveSome(void* data, std::size_t size);

    // Ends both directions: a peer blocked reading sees the end.
    void Shutdown();

private:
    friend class ChildProcess;
    explicit Channel(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// A program started with one end of a new channel as its descriptor
// `kChildChannelFd`; the other end stays here. The object ends the process
// (asked by closing the channel, then killed) and reaps it.
class ChildProcess {
public:
    static constexpr int kChildChannelFd = 3;

    ChildProcess() = default;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // Starts `program` with `args` (not including the program's name), the
    // environment and the error output of this process, and no input or
    // output. On failure the object is empty and `error` tells why.
    static ChildProcess Start(const std::string& program, const std::vector<std::string>& args,
                              std::string* error);

    bool started() const { return pid_ > 0; }
    Channel& channel() { return channel_; }

    // Kills the process at once and reaps it; harmless when it has ended.
    void Kill();
    // Closes the channel, waits up to `graceMs` for the process to end by
    // itself, then kills it. Returns how it ended.
    std::string Finish(int graceMs);
    // How the process ended when it has ("exit status 0", "signal 11");
    // empty while it runs. Reaps it when it has ended.
    std::string Ended();

private:
    long pid_ = -1;
    Channel channel_;
    std::string ended_;
};

} // namespace ll::platform
