/*
 * Puts the values that the program and the helper exchange into bytes and reads them back. A
 * message is a length followed by a QDataStream body; an acquire's pixels follow their message as
 * raw bytes. The two operators of a type must keep the same fields, order and widths, because the
 * stream carries no names and a mismatch shifts whatever follows. The kinds, types and statuses
 * sent as qint32 are range-checked on arrival and replaced by a fallback when out of range.
 * ReadExactly does the waiting for length, body and pixels alike.
 */
#include "scanning/remote/ScannerWire.h"

#include <QtEndian>

namespace ll::scanning::remote {

namespace {

// Bounds what a received length can make ReadMessage allocate: 64 << 20 is 67,108,864 bytes.
// Pixels travel outside the message and do not count.
constexpr quint32 kMaxMessageBytes = 64u << 20;

} // namespace

QDataStream& operator<<(QDataStream& out, const PixelType& type) {
    return out << type.name << type.mode << qint32(type.depth);
}

QDataStream& operator>>(QDataStream& in, PixelType& type) {
    // Read through a qint32, so the width on the wire does not depend on the type of the member.
    qint32 depth = 0;
    in >> type.name >> type.mode >> depth;
    type.depth = depth;
    return in;
}

QDataStream& operator<<(QDataStream& out, const core::Failure& failure) {
    return out << qint32(failure.kind) << failure.message << failure.detail << failure.caption;
}

QDataStream& operator>>(QDataStream& in, core::Failure& failure) {
    qint32 kind = 0;
    in >> kind >> failure.message >> failure.detail >> failure.caption;
    // Takes Cancelled as the last kind: one added after it would arrive as Other, as does -1.
    failure.kind = kind >= 0 && kind <= qint32(core::FailKind::Cancelled) ? core::FailKind(kind)
                                                                          : core::FailKind::Other;
    return in;
}

DeviceState ReadDeviceState(const Scanner& scanner) {
    DeviceState state;
    state.open = scanner.IsOpen();
    // A closed device leaves the defaults, and the other getters are not asked.
    if (!state.open)
        return state;
    state.name = scanner.CurrentName();
    state.pixelTypes = scanner.PixelTypes();
    state.currentPixelType = scanner.CurrentPixelType();
    state.supportsResolution = scanner.SupportsResolution();
    state.resolutions = scanner.SupportedResolutions();
    state.xResolution = scanner.XResolution();
    state.yResolution = scanner.YResolution();
    state.supportsFeeder = scanner.SupportsFeeder();
    state.feederEnabled = scanner.FeederEnabled();
    state.supportsDuplex = scanner.SupportsDuplex();
    state.duplexEnabled = scanner.DuplexEnabled();
    return state;
}

QDataStream& operator<<(QDataStream& out, const DeviceState& s) {
    out << s.open << s.name;
    WriteList(out, s.pixelTypes);
    out << qint32(s.currentPixelType) << s.supportsResolution;
    WriteList(out, s.resolutions);
    return out << qint32(s.xResolution) << qint32(s.yResolution) << s.supportsFeeder
               << s.feederEnabled << s.supportsDuplex << s.duplexEnabled;
}

QDataStream& operator>>(QDataStream& in, DeviceState& s) {
    in >> s.open >> s.name;
    // The lists sit between the plain fields, so the reads are split up to keep the writer's
    // order.
    s.pixelTypes = ReadList<PixelType>(in);
    qint32 current = -1, x = 0, y = 0;
    in >> current >> s.supportsResolution;
    s.resolutions = ReadList<int>(in);
    in >> x >> y >> s.supportsFeeder >> s.feederEnabled >> s.supportsDuplex >> s.duplexEnabled;
    s.currentPixelType = current;
    s.xResolution = x;
    s.yResolution = y;
    return in;
}

QDataStream& operator<<(QDataStream& out, const DeviceInfo& d) {
    return out << d.name << d.vendor << d.model << d.type << d.demonstration;
}

QDataStream& operator>>(QDataStream& in, DeviceInfo& d) {
    return in >> d.name >> d.vendor >> d.model >> d.type >> d.demonstration;
}

QDataStream& operator<<(QDataStream& out, const DeviceOption& o) {
    out << o.name << o.title << o.description << o.group << o.unit << qint32(o.type) << o.active
        << o.settable << o.advanced << qint32(o.count) << o.hasRange << o.min << o.max << o.step;
    WriteList(out, o.numberChoices);
    return out << o.textChoices << o.value;
}

QDataStream& operator>>(QDataStream& in, DeviceOption& o) {
    qint32 type = 0, count = 1;
    in >> o.name >> o.title >> o.description >> o.group >> o.unit >> type >> o.active >>
        o.settable >> o.advanced >> count >> o.hasRange >> o.min >> o.max >> o.step;
    o.numberChoices = ReadList<double>(in);
    o.type = type >= 0 && type <= qint32(DeviceOption::Type::Button) ? DeviceOption::Type(type)
                                                                     : DeviceOption::Type::Button;
    o.count = count;
    return in >> o.textChoices >> o.value;
}

void WriteResult(QDataStream& out, const core::Result& result) {
    // Success is the flag alone; the failure's fields follow only when it is false.
    out << result.ok();
    if (!result)
        out << result.failure();
}

core::Result ReadResult(QDataStream& in) {
    bool ok = false;
    in >> ok;
    if (ok)
        return core::Result::Ok();
    core::Failure failure;
    in >> failure;
    return failure;
}

void WriteAcquireHead(QDataStream& out, const AcquireResult& r) {
    const imaging::RawFrame& f = r.frame;
    // Only the count of pixel bytes goes in here; ServeScanner sends the bytes themselves after
    // the message, which spares a copy into the body.
    out << qint32(r.status) << r.failure << qint32(r.fault) << qint32(f.width) << qint32(f.height)
        << qint32(f.bytesPerLine) << qint32(f.depth) << qint32(f.format) << qint32(f.xResolution)
        << qint32(f.yResolution) << quint64(f.bytes.size());
}

void ReadAcquireHead(QDataStream& in, AcquireResult& r, quint64& pixelBytes) {
    qint32 status = 0, fault = 0, width = 0, height = 0, perLine = 0, depth = 0, format = 0, x = 0,
           y = 0;
    in >> status >> r.failure >> fault >> width >> height >> perLine >> depth >> format >> x >> y >>
        pixelBytes;
    // An unknown status reads as Failed, for which Call then accepts no pixels.
    r.status = status >= 0 && status <= qint32(AcquireStatus::Failed) ? AcquireStatus(status)
                                                                      : AcquireStatus::Failed;
    r.fault = fault >= 0 && fault <= qint32(FeederFault::NoPaper) ? FeederFault(fault)
                                                                  : FeederFault::None;
    r.frame.width = width;
    r.frame.height = height;
    r.frame.bytesPerLine = perLine;
    r.frame.depth = depth;
    r.frame.format = format >= 0 && format <= qint32(imaging::RawFrame::Format::Bilevel)
                         ? imaging::RawFrame::Format(format)
                         : imaging::RawFrame::Format::Gray;
    r.frame.xResolution = x;
    r.frame.yResolution = y;
}

// Both sides are built together: Qt's current stream version serves them.
QDataStream Writer(QByteArray& body) {
    // The stream writes through a pointer to body, so body must outlive it. QDataStream cannot be
    // copied, so it has to be returned directly as a temporary.
    return QDataStream(&body, QIODevice::WriteOnly);
}

QDataStream Reader(const QByteArray& body) {
    return QDataStream(body);
}

bool SendMessage(platform::Channel& channel, const QByteArray& body) {
    // The length goes in big-endian order: a body of 5 bytes is preceded by 00 00 00 05. As length
    // and body are two sends, the callers hold a lock across them so that nothing lands between.
    const quint32 length = qToBigEndian(quint32(body.size()));
    return channel.SendAll(&length, sizeof length) &&
           channel.SendAll(body.constData(), body.size());
}

ReadOutcome ReadExactly(platform::Channel& channel, void* data, std::size_t size,
                        const std::function<bool()>& keepWaiting, int sliceMs) {
    // Counts down over partial receives: 9 bytes may arrive as 4 and then 5, with at moved forward
    // each time. A size of 0 returns Ok at once, as for an empty body.
    auto* at = static_cast<char*>(data);
    while (size > 0) {
        // Slices are used only when there is a callback to ask between them.
        const platform::Channel::Wait wait = channel.WaitReadable(keepWaiting ? sliceMs : -1);
        if (wait == platform::Channel::Wait::Failed)
            return ReadOutcome::Broken;
        if (wait == platform::Channel::Wait::TimedOut) {
            // Giving up may leave part of the data already taken, so the channel can no longer be
            // read from a known position.
            if (!keepWaiting())
                return ReadOutcome::GaveUp;
            continue;
        }
        const long got = channel.ReceiveSome(at, size);
        if (got == 0)
            return ReadOutcome::Closed;
        if (got < 0)
            return ReadOutcome::Broken;
        at += got;
        size -= std::size_t(got);
    }
    return ReadOutcome::Ok;
}

ReadOutcome ReadMessage(platform::Channel& channel, QByteArray& body,
                        const std::function<bool()>& keepWaiting, int sliceMs) {
    quint32 length = 0;
    if (const ReadOutcome head = ReadExactly(channel, &length, sizeof length, keepWaiting, sliceMs);
        head != ReadOutcome::Ok)
        return head;
    length = qFromBigEndian(length);
    // Checked before the resize, as the length comes from the other process.
    if (length > kMaxMessageBytes)
        return ReadOutcome::Broken;
    body.resize(qsizetype(length));
    return ReadExactly(channel, body.data(), length, keepWaiting, sliceMs);
}

} // namespace ll::scanning::remote
