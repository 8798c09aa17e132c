#pragma once

#include "core/Result.h"
#include "platform/ChildProcess.h"
#include "scanning/Scanner.h"

#include <QByteArray>
#include <QDataStream>
#include <functional>

// What the program and its scanner helper say to each other over their
// channel. Every message is a 32-bit length and a QDataStream body. A request
// names an operation and its arguments; the helper answers each request once,
// with the outcome and the device's state after it, and while a request runs
// it may send heartbeats to say the driver is still delivering. The pixels of
// a page follow its answer as they are, outside the framed body.
namespace ll::scanning::remote {

enum class Op : quint8 {
    ListDevices = 1,
    Open,
    Close,
    SetPixelType,
    SetXResolution,
    SetYResolution,
    SetFeederEnabled,
    SetDuplexEnabled,
    SetFrame,
    AcquireNext,
    DescribeOptions,
    SetOptionText,
    Cancel, // no answer: the running request ends sooner
    Quit,   // no answer: the helper closes the device and ends
};

enum class ReplyKind : quint8 { Heartbeat = 1, Answer };

// What the plain questions of the scanner interface answer, read once after
// every request so the program never has to ask.
struct DeviceState {
    bool open = false;
    QString name;
    std::vector<PixelType> pixelTypes;
    int currentPixelType = -1;
    bool supportsResolution = false;
    std::vector<int> resolutions;
    int xResolution = 0;
    int yResolution = 0;
    bool supportsFeeder = false;
    bool feederEnabled = false;
    bool supportsDuplex = false;
    bool duplexEnabled = false;
};
DeviceState ReadDeviceState(const Scanner& scanner);

// A page larger than this is refused, as the driver side refuses it.
constexpr quint64 kMaxPixelBytes = quint64(1) << 31;

QDataStream& operator<<(QDataStream& out, const core::Failure& failure);
QDataStream& operator>>(QDataStream& in, core::Failure& failure);
QDataStream& operator<<(QDataStream& out, const DeviceState& state);
QDataStream& operator>>(QDataStream& in, DeviceState& state);
QDataStream& operator<<(QDataStream& out, const DeviceInfo& info);
QDataStream& operator>>(QDataStream& in, DeviceInfo& info);
QDataStream& operator<<(QDataStream& out, const DeviceOption& option);
QDataStream& operator>>(QDataStream& in, DeviceOption& option);
// The outcome of a call: ok, or its failure.
void WriteResult(QDataStream& out, const core::Result& result);
core::Result ReadResult(QDataStream& in);
QDataStream& operator<<(QDataStream& out, const PixelType& type);
QDataStream& operator>>(QDataStream& in, PixelType& type);

// A list: its length, then its items.
template <class T> void WriteList(QDataStream& out, const std::vector<T>& list) {
    out << quint32(list.size());
    for (const T& item : list)
        out << item;
}
template <class T> std::vector<T> ReadList(QDataStream& in) {
    std::vector<T> list;
    quint32 count = 0;
    in >> count;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        T item{};
        in >> item;
        list.push_back(std::move(item));
    }
    return list;
}

// A list, or the failure that kept it from being made.
template <class T>
void WriteListOutcome(QDataStream& out, const core::Expected<std::vector<T>>& list) {
    out << list.ok();
    if (list)
        WriteList(out, *list);
    else
        out << list.failure();
}
template <class T> core::Expected<std::vector<T>> ReadListOutcome(QDataStream& in) {
    bool ok = false;
    in >> ok;
    if (ok)
        return ReadList<T>(in);
    core::Failure failure;
    in >> failure;
    return failure;
}

// An acquire's outcome without the pixels; `pixelBytes` of them follow.
void WriteAcquireHead(QDataStream& out, const AcquireResult& result);
void ReadAcquireHead(QDataStream& in, AcquireResult& result, quint64& pixelBytes);

// A body ready to fill, and the stream over it.
QDataStream Writer(QByteArray& body);
QDataStream Reader(const QByteArray& body);

bool SendMessage(platform::Channel& channel, const QByteArray& body);

enum class ReadOutcome {
    Ok,
    Closed, // the other side ended
    GaveUp, // keepWaiting said to stop
    Broken, // a read failed, or a length beyond reason
};
// Reads `size` bytes. While nothing arrives, `keepWaiting` is asked every
// `sliceMs`; null waits without limit.
ReadOutcome ReadExactly(platform::Channel& channel, void* data, std::size_t size,
                        const std::function<bool()>& keepWaiting, int sliceMs = 200);
ReadOutcome ReadMessage(platform::Channel& channel, QByteArray& body,
                        const std::function<bool()>& keepWaiting, int sliceMs = 200);

} // namespace ll::scanning::remote
