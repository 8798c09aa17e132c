/*
 * Turns scanner operations into a code with its arguments, sends them to the helper process and
 * waits for what comes back. Requests that expect an answer go through Call, which starts the
 * helper when needed, skips heartbeats and ends by reading a fresh copy of the device's state into
 * state_; the getters read that copy and cost no round trip. When a wait fails, LoseHost ends the
 * helper and clears the state, so the next call starts over with no device open. hostLock_ is not
 * held while waiting, which lets RequestCancel send from another thread.
 */
#include "scanning/remote/RemoteScanner.h"

#include "core/AppGlobals.h"
#include "core/Log.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace ll::scanning::remote {

namespace {

const QString kHostName = QStringLiteral("ledgerline-scanner-host");

// Uses the steady clock, so a change of the system time cannot stretch or shorten the waits.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The code takes one byte, then come the arguments in the order Answer reads them.
// SetXResolution(300) gives five bytes: the code, then 00 00 01 2C, as QDataStream writes a qint32
// big-endian.
QByteArray Request(Op op, const std::function<void(QDataStream&)>& arguments = {}) {
    QByteArray body;
    QDataStream out = Writer(body);
    out << quint8(op);
    if (arguments)
        arguments(out);
    return body;
}

void Log(const QString& message) {
    core::WriteLog(message, core::AppTitle + QStringLiteral("[RemoteScanner]"));
}

} // namespace

RemoteScanner::RemoteScanner(QString program, QStringList arguments, HostLimits limits)
    : program_(std::move(program)), arguments_(std::move(arguments)), limits_(limits) {}

RemoteScanner::~RemoteScanner() {
    std::lock_guard<std::mutex> guard(hostLock_);
    if (!host_.started())
        return;
    // Quit has no answer, so none is awaited; Finish gives the helper its time to leave.
    static_cast<void>(SendMessage(host_.channel(), Request(Op::Quit)));
    host_.Finish(limits_.quitGraceMs);
}

bool RemoteScanner::HostRunning() const {
    std::lock_guard<std::mutex> guard(hostLock_);
    return host_.started() && host_.Ended().empty();
}

core::Result RemoteScanner::EnsureHost() const {
    std::lock_guard<std::mutex> guard(hostLock_);
    if (host_.started() && host_.Ended().empty())
        return core::Result::Ok();
    if (program_.isEmpty())
        return core::Fail(core::FailKind::NotFound,
                          kHostName + QStringLiteral(" is not installed beside the program"));
    std::vector<std::string> args;
    for (const QString& arg : arguments_)
        args.push_back(QFile::encodeName(arg).toStdString());
    std::string error;
    host_ = platform::ChildProcess::Start(QFile::encodeName(program_).toStdString(), args, &error);
    if (!host_.started())
        return core::Fail(core::FailKind::NotFound,
                          QStringLiteral("the scanner helper did not start: ") +
                              QString::fromLocal8Bit(error.c_str()));
    // A new helper has no device open, so what the last one reported no longer holds.
    state_ = {};
    return core::Result::Ok();
}

// Ends the helper even if it still runs: after an abandoned read the position in the byte stream
// is unknown, so the channel cannot be used again.
core::Failure RemoteScanner::LoseHost(const QString& why) const {
    QString ended;
    {
        std::lock_guard<std::mutex> guard(hostLock_);
        ended = QString::fromStdString(host_.Finish(200));
    }
    state_ = {};
    cancelRequested_ = false;
    const QString detail = why + QStringLiteral(" (") + ended + QStringLiteral(")");
    Log(QStringLiteral("scanner helper lost: ") + detail);
    return core::Fail(core::FailKind::Other, detail, kScannerNotRespondingText);
}

core::Result RemoteScanner::Call(const QByteArray& request,
                                 const std::function<void(QDataStream&)>& payload,
                                 AcquireResult* acquired) const {
    if (const core::Result started = EnsureHost(); !started)
        return started;
    {
        // A helper that has just ended shows below as a closed channel.
        std::lock_guard<std::mutex> guard(hostLock_);
        static_cast<void>(SendMessage(host_.channel(), request));
    }

    std::int64_t lastSign = NowMs();
    QString why;
    // Asked when a wait slice passes without data, so the limits are checked only while the
    // channel is quiet.
    const auto keepWaiting = [&] {
        {
            // A driver may have forked a reader that still holds the
            // helper's end of the channel: its end shows only here.
            std::lock_guard<std::mutex> guard(hostLock_);
            if (!host_.Ended().empty()) {
                why = QStringLiteral("the scanner helper ended");
                return false;
            }
        }
        const std::int64_t now = NowMs();
        // Counts from the cancel itself, and heartbeats do not extend it: with a limit of 10,000
        // ms, a driver still busy after 10,001 ms is given up.
        if (cancelRequested_ && now - cancelAtMs_ > limits_.cancelGraceMs) {
            why = QStringLiteral("the scanner driver did not stop within %1 ms of the cancel")
                      .arg(limits_.cancelGraceMs);
            return false;
        }
        // Each heartbeat moves lastSign, so a long scan may run past silenceMs as long as no gap
        // between signs exceeds it.
        if (now - lastSign > limits_.silenceMs) {
            why =
                QStringLiteral("the scanner driver gave no sign for %1 ms").arg(limits_.silenceMs);
            return false;
        }
        return true;
    };
    // For GaveUp the reason is already in why, set by keepWaiting or by the checks below, so it is
    // left as it stands.
    const auto lost = [&](ReadOutcome outcome) {
        if (outcome == ReadOutcome::Closed)
            why = QStringLiteral("the scanner helper ended");
        else if (outcome == ReadOutcome::Broken)
            why = QStringLiteral("the connection to the scanner helper broke");
        return core::Result(LoseHost(why));
    };

    // Used without the lock: apart from the destructor, only EnsureHost and LoseHost replace or
    // finish host_, and both run on this same thread.
    platform::Channel& channel = host_.channel();
    for (;;) {
        QByteArray body;
        if (const ReadOutcome read = ReadMessage(channel, body, keepWaiting);
            read != ReadOutcome::Ok)
            return lost(read);
        QDataStream in = Reader(body);
        quint8 kind = 0;
        in >> kind;
        if (ReplyKind(kind) == ReplyKind::Heartbeat) {
            lastSign = NowMs();
            continue;
        }
        quint64 pixelBytes = 0;
        if (acquired)
            ReadAcquireHead(in, *acquired, pixelBytes);
        else if (payload)
            payload(in);
        in >> state_;
        if (in.status() != QDataStream::Ok) {
            why = QStringLiteral("the scanner helper's answer could not be read");
            return lost(ReadOutcome::GaveUp);
        }
        if (acquired) {
            const imaging::RawFrame& f = acquired->frame;
            // Checked before the resize, so a wrong count cannot demand memory without bound or
            // leave the reader out of step. A page of 3300 lines at 2550 bytes must announce
            // exactly 8,415,000; any other status must announce 0. The product is taken in 64 bits
            // because 60,000 times 40,000 would overflow an int.
            const bool fits = pixelBytes <= kMaxPixelBytes &&
                              (acquired->status == AcquireStatus::Page
                                   ? f.height > 0 && f.bytesPerLine > 0 &&
                                         pixelBytes == quint64(f.height) * quint64(f.bytesPerLine)
                                   : pixelBytes == 0);
            if (!fits) {
                why = QStringLiteral("the scanner helper sent %1 bytes for a page of %2 lines")
                          .arg(pixelBytes)
                          .arg(f.height);
                return lost(ReadOutcome::GaveUp);
            }
            acquired->frame.bytes.resize(std::size_t(pixelBytes));
            if (pixelBytes > 0)
                if (const ReadOutcome read = ReadExactly(channel, acquired->frame.bytes.data(),
                                                         std::size_t(pixelBytes), keepWaiting);
                    read != ReadOutcome::Ok)
                    return lost(read);
        }
        return core::Result::Ok();
    }
}

// Here called tells whether an answer arrived and answer what the device said. A failed call takes
// precedence, since answer may then never have been read.
core::Result RemoteScanner::Simple(const QByteArray& request) {
    core::Result answer;
    const core::Result called = Call(request, [&](QDataStream& in) { answer = ReadResult(in); });
    return called ? answer : called;
}

core::Expected<std::vector<DeviceInfo>> RemoteScanner::ListDevices() {
    core::Expected<std::vector<DeviceInfo>> found = std::vector<DeviceInfo>{};
    const core::Result called = Call(Request(Op::ListDevices), [&](QDataStream& in) {
        found = ReadListOutcome<DeviceInfo>(in);
    });
    return called ? found : called.failure();
}

core::Result RemoteScanner::Open(const QString& name) {
    return Simple(Request(Op::Open, [&](QDataStream& out) { out << name; }));
}

void RemoteScanner::Close() {
    {
        // No helper is started only to close.
        std::lock_guard<std::mutex> guard(hostLock_);
        if (!host_.started() || !host_.Ended().empty()) {
            state_ = {};
            return;
        }
    }
    // The outcome is dropped because the device counts as closed either way, even when the helper
    // was lost on the way.
    static_cast<void>(Simple(Request(Op::Close)));
    state_ = {};
}

core::Result RemoteScanner::SetPixelType(int position) {
    return Simple(Request(Op::SetPixelType, [&](QDataStream& out) { out << qint32(position); }));
}

core::Result RemoteScanner::SetXResolution(int dpi) {
    return Simple(Request(Op::SetXResolution, [&](QDataStream& out) { out << qint32(dpi); }));
}

core::Result RemoteScanner::SetYResolution(int dpi) {
    return Simple(Request(Op::SetYResolution, [&](QDataStream& out) { out << qint32(dpi); }));
}

core::Result RemoteScanner::SetFeederEnabled(bool enabled) {
    return Simple(Request(Op::SetFeederEnabled, [&](QDataStream& out) { out << enabled; }));
}

core::Result RemoteScanner::SetDuplexEnabled(bool enabled) {
    return Simple(Request(Op::SetDuplexEnabled, [&](QDataStream& out) { out << enabled; }));
}

core::Result RemoteScanner::SetFrame(double left, double top, double right, double bottom) {
    return Simple(
        Request(Op::SetFrame, [&](QDataStream& out) { out << left << top << right << bottom; }));
}

AcquireResult RemoteScanner::AcquireNext() {
    AcquireResult result;
    const core::Result called = Call(Request(Op::AcquireNext), {}, &result);
    // A cancel lasts for one acquire; left set, its old time would soon make the next request look
    // overdue.
    cancelRequested_ = false;
    if (!called) {
        // Drops a head or pixels that were read before the helper was lost.
        result = {};
        result.status = AcquireStatus::Failed;
        result.failure = called.failure();
    }
    return result;
}

void RemoteScanner::RequestCancel() {
    // The time is stored before the flag, so a waiting thread that sees a first cancel also sees
    // its time.
    cancelAtMs_ = NowMs();
    cancelRequested_ = true;
    std::lock_guard<std::mutex> guard(hostLock_);
    // Sent directly and not through Call: no answer belongs to it, and the running acquire ends
    // with its own.
    if (host_.started())
        static_cast<void>(SendMessage(host_.channel(), Request(Op::Cancel)));
}

core::Expected<std::vector<DeviceOption>> RemoteScanner::DescribeOptions() const {
    core::Expected<std::vector<DeviceOption>> options = std::vector<DeviceOption>{};
    const core::Result called = Call(Request(Op::DescribeOptions), [&](QDataStream& in) {
        options = ReadListOutcome<DeviceOption>(in);
    });
    return called ? options : called.failure();
}

core::Result RemoteScanner::SetOptionText(const QString& option, const QString& value) {
    return Simple(Request(Op::SetOptionText, [&](QDataStream& out) { out << option << value; }));
}

QString FindScannerHost(const QString& programFolder) {
    for (const QString& candidate :
         {programFolder + QStringLiteral("/") + kHostName,
          programFolder + QStringLiteral("/../lib/ledgerline/") + kHostName}) {
        // The first match wins. canonicalFilePath resolves links and dots: for /usr/bin the second
        // candidate becomes /usr/lib/ledgerline/ledgerline-scanner-host.
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.canonicalFilePath();
    }
    return {};
}

std::unique_ptr<Scanner> CreateDeviceScanner() {
    QString program;
    // applicationDirPath needs an application object. Without one, or with no helper found,
    // program stays empty and the first request fails with NotFound in EnsureHost, not here.
    if (QCoreApplication::instance())
        program = FindScannerHost(QCoreApplication::applicationDirPath());
    QStringList arguments;
    if (!core::AppFolder.isEmpty())
        arguments << QStringLiteral("--app-folder") << core::AppFolder;
    return std::make_unique<RemoteScanner>(program, arguments);
}

} // namespace ll::scanning::remote
