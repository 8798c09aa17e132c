/*
 * Runs a scanner inside the helper process on two threads. The calling thread reads messages:
 * Cancel and Quit are acted on at once, while other requests join a queue that a worker empties by
 * calling Answer and sending what it returns. The mutex named lock guards the queue and the busy
 * and stopping flags, and the one named sending keeps messages whole on the channel. After Quit or
 * a lost channel the running request is cancelled, the worker joined and the device closed, in
 * that order.
 */
#include "scanning/remote/ScannerHost.h"

#include "scanning/remote/ScannerWire.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace ll::scanning::remote {

namespace {

constexpr int kHeartbeatMs = 500;

// Runs one request and writes its answer body; `pixels` gets the page's
// bytes for an acquire.
QByteArray Answer(Scanner& scanner, const QByteArray& request, std::vector<std::uint8_t>& pixels) {
    QDataStream in = Reader(request);
    quint8 code = 0;
    in >> code;
    QByteArray body;
    QDataStream out = Writer(body);
    // Call reads back the same layout: the kind, the payload, then the device's state.
    out << quint8(ReplyKind::Answer);
    switch (Op(code)) {
    case Op::ListDevices:
        WriteListOutcome(out, scanner.ListDevices());
        break;
    case Op::Open: {
        QString name;
        in >> name;
        WriteResult(out, scanner.Open(name));
        break;
    }
    case Op::Close:
        scanner.Close();
        WriteResult(out, core::Result::Ok());
        break;
    case Op::SetPixelType:
    case Op::SetXResolution:
    case Op::SetYResolution: {
        qint32 value = 0;
        in >> value;
        WriteResult(out, Op(code) == Op::SetPixelType     ? scanner.SetPixelType(value)
                         : Op(code) == Op::SetXResolution ? scanner.SetXResolution(value)
                                                          : scanner.SetYResolution(value));
        break;
    }
    case Op::SetFeederEnabled:
    case Op::SetDuplexEnabled: {
        bool on = false;
        in >> on;
        WriteResult(out, Op(code) == Op::SetFeederEnabled ? scanner.SetFeederEnabled(on)
                                                          : scanner.SetDuplexEnabled(on));
        break;
    }
    case Op::SetFrame: {
        double left = 0, top = 0, right = 0, bottom = 0;
        in >> left >> top >> right >> bottom;
        WriteResult(out, scanner.SetFrame(left, top, right, bottom));
        break;
    }
    case Op::AcquireNext: {
        AcquireResult result = scanner.AcquireNext();
        WriteAcquireHead(out, result);
        // Moved out only after the head is written, because the head records bytes.size() and the
        // move empties the vector.
        pixels = std::move(result.frame.bytes);
        break;
    }
    case Op::DescribeOptions:
        WriteListOutcome(out, scanner.DescribeOptions());
        break;
    case Op::SetOptionText: {
        QString option, value;
        in >> option >> value;
        WriteResult(out, scanner.SetOptionText(option, value));
        break;
    }
    // Still a complete answer, so the program gets a failure instead of waiting in vain.
    default:
        WriteResult(out, core::Fail(core::FailKind::BadArgument,
                                    QStringLiteral("unknown request %1").arg(code)));
        break;
    }
    // Read after the operation, so the program's copy of the state shows what the request changed,
    // whether or not it succeeded.
    out << ReadDeviceState(scanner);
    return body;
}

} // namespace

int ServeScanner(Scanner& scanner, platform::Channel channel,
                 const std::function<std::uint64_t()>& progress) {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<QByteArray> pending; // the program sends one at a time
    bool busy = false;
    bool stopping = false;
    std::mutex sending;
    bool lost = false; // the program is gone: nothing more is sent

    // An answer and its pixels go out under one lock; a heartbeat between them would be read as
    // pixels.
    auto send = [&](const QByteArray& body, const std::vector<std::uint8_t>* pixels) {
        std::lock_guard<std::mutex> guard(sending);
        if (lost)
            return;
        if (!SendMessage(channel, body) ||
            (pixels && !pixels->empty() && !channel.SendAll(pixels->data(), pixels->size())))
            lost = true;
    };

    std::thread worker([&] {
        for (;;) {
            QByteArray request;
            {
                std::unique_lock<std::mutex> guard(lock);
                wake.wait(guard, [&] { return stopping || !pending.empty(); });
                // Tested before the queue is touched, so requests still pending at shutdown are
                // dropped.
                if (stopping)
                    return;
                request = std::move(pending.front());
                pending.pop_front();
                busy = true;
            }
            std::vector<std::uint8_t> pixels;
            // Runs without the lock, or the reading thread could neither queue a request nor look
            // at busy while the driver works.
            const QByteArray answer = Answer(scanner, request, pixels);
            {
                std::lock_guard<std::mutex> guard(lock);
                busy = false;
            }
            send(answer, &pixels);
        }
    });

    std::uint64_t seen = progress ? progress() : 0;
    for (;;) {
        QByteArray request;
        const ReadOutcome read = ReadMessage(
            channel, request,
            [&] {
                // A quiet channel: tell the program the driver is alive when
                // it has moved since the last look.
                bool running = false;
                {
                    std::lock_guard<std::mutex> guard(lock);
                    running = busy;
                }
                if (running && progress) {
                    const std::uint64_t now = progress();
                    // A driver stuck inside one call leaves the count unchanged, say 42 on two
                    // looks, so no heartbeat goes out and the program's silence limit runs on; a
                    // step to 43 sends one.
                    if (now != seen) {
                        seen = now;
                        QByteArray beat;
                        Writer(beat) << quint8(ReplyKind::Heartbeat);
                        send(beat, nullptr);
                    }
                }
                // The wait never gives up by itself; the loop ends through Quit or a closed or
                // broken channel.
                return true;
            },
            kHeartbeatMs);
        if (read != ReadOutcome::Ok)
            break;
        quint8 code = 0;
        Reader(request) >> code;
        // Goes straight to the scanner while the worker may be inside AcquireNext; a queued cancel
        // would wait for the very scan it is meant to stop.
        if (Op(code) == Op::Cancel) {
            scanner.RequestCancel();
            continue;
        }
        if (Op(code) == Op::Quit)
            break;
        std::lock_guard<std::mutex> guard(lock);
        pending.push_back(std::move(request));
        wake.notify_one();
    }

    // The program asked to end or went away: stop what runs, then close.
    scanner.RequestCancel();
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
        wake.notify_one();
    }
    // Joined before Close, so the worker makes no scanner call during or after the closing.
    worker.join();
    scanner.Close();
    return 0;
}

} // namespace ll::scanning::remote
