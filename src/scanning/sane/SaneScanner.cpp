/*
 * Drives one scanner through the SANE library and hands its pages on as RawFrame images. The Impl
 * keeps the library reference, the device handle and the state of the run; the setters find a SANE
 * option by name, check that it can be set now, fit numbers to its constraint and write it. Open
 * comes first, then the settings, then AcquireNext, called until it answers something other than a
 * page. Each such ending goes through one lambda that cancels the device if a run is on and clears
 * the run's flags, so the next call starts afresh.
 */
#include "scanning/sane/SaneScanner.h"

#include "scanning/SourceKinds.h"
#include "scanning/sane/BackendThreads.h"
#include "scanning/sane/SaneRuntime.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <sane/sane.h>
#include <sane/saneopts.h>

namespace ll::scanning::sane {

namespace {

using imaging::RawFrame;

// Closes the device whenever the owning pointer lets go of it, so Close and a destroyed Impl need
// no sane_close of their own.
struct HandleCloser {
    void operator()(void* handle) const noexcept {
        if (handle)
            sane_close(static_cast<SANE_Handle>(handle));
    }
};
using HandlePtr = std::unique_ptr<void, HandleCloser>;

// A page larger than this is a device's nonsense, not paper.
constexpr std::int64_t kMaxFrameBytes = std::int64_t(1) << 31;
// The most that one sane_read is asked for. A stop is looked for between reads, so this also
// bounds what is still fetched after one.
constexpr SANE_Int kReadChunk = 256 * 1024;
// SetFrame takes inches, while SANE options measure lengths in millimetres or pixels.
constexpr double kMillimetresPerInch = 25.4;
// The least room GetString offers the backend, whatever size the option states.
constexpr SANE_Int kMinTextRoom = 256;
// A reader thread ends within microseconds of its last write; this only
// bounds the wait for a backend whose helper outlives the frame.
constexpr std::chrono::milliseconds kHelperEndLimit{250};

QString StatusText(SANE_Status status) {
    return QString::fromUtf8(sane_strstatus(status));
}

// The operator's words for what stopped the scan, with SANE's own text.
QString FailureMessage(SANE_Status status) {
    QString what;
    switch (status) {
    case SANE_STATUS_JAMMED:
        what = QStringLiteral("扫描仪卡纸，扫描已停止");
        break;
    case SANE_STATUS_COVER_OPEN:
        what = QStringLiteral("进纸器盖板打开，扫描已停止");
        break;
    case SANE_STATUS_IO_ERROR:
        what = QStringLiteral("与扫描仪通信出错，扫描已停止");
        break;
    case SANE_STATUS_DEVICE_BUSY:
        what = QStringLiteral("扫描仪正忙，扫描已停止");
        break;
    case SANE_STATUS_NO_MEM:
        what = QStringLiteral("内存不足，扫描已停止");
        break;
    case SANE_STATUS_ACCESS_DENIED:
        what = QStringLiteral("无权使用扫描仪，扫描已停止");
        break;
    // Statuses without words of their own share a general sentence; the SANE text appended below
    // still tells them apart.
    default:
        what = QStringLiteral("扫描出错，扫描已停止");
        break;
    }
    return what + QStringLiteral("（") + StatusText(status) + QStringLiteral("）");
}

// Case is ignored because backends spell the same mode in different ways, such as "Gray" and
// "gray".
bool Contains(const QString& text, const char* part) {
    return text.contains(QLatin1String(part), Qt::CaseInsensitive);
}

// Only a busy device gets a kind of its own, so that a caller can tell it from the other device
// errors. The setters pass the option's name as `call`, so the detail then names the option that
// was refused.
core::Failure StatusFailure(SANE_Status status, const char* call) {
    return core::Fail(status == SANE_STATUS_DEVICE_BUSY ? core::FailKind::Busy
                                                        : core::FailKind::Other,
                      QLatin1String(call) + QStringLiteral(": ") + StatusText(status));
}

// The arguments run in the opposite order to core::Fail's, which takes the detail before the
// operator's message.
core::Failure Refused(const QString& message, const QString& detail) {
    return core::Fail(core::FailKind::Unsupported, detail, message);
}

// Takes a null descriptor too, so the setters can word a refusal without first asking whether the
// option exists.
QString OptionName(const SANE_Option_Descriptor* d) {
    return d && d->name ? QString::fromUtf8(d->name) : QStringLiteral("(absent)");
}

// A colour frame as one gray sample per pixel (the luminance, which is the
// sample itself where red, green and blue agree), in the frame's depth.
void MakeGray(RawFrame& frame) {
    // Bytes per sample: 1 at depth 8, 2 at depth 16. A depth of 1 would give 0, but AcquireNext
    // admits 1-bit frames only as gray and calls this only for colour.
    const int sample = frame.depth / 8;
    const int grayLine = frame.width * sample;
    std::vector<std::uint8_t> gray(std::size_t(grayLine) * std::size_t(frame.height));
    for (int y = 0; y < frame.height; ++y) {
        // Input rows are found by the device's line length, which may include padding after the
        // last pixel; the gray rows are packed without any.
        const std::uint8_t* in = frame.bytes.data() + std::size_t(y) * frame.bytesPerLine;
        std::uint8_t* out = gray.data() + std::size_t(y) * grayLine;
        for (int x = 0; x < frame.width; ++x, in += 3 * sample, out += sample) {
            // The weights add up to 256 and the shift divides by 256, so equal channels keep their
            // value: 255 three times gives 65280 >> 8 = 255. Red 100, green 150 and blue 200 give
            // (7700 + 22500 + 5800) >> 8 = 140.
            if (sample == 1) {
                *out = std::uint8_t((77 * in[0] + 150 * in[1] + 29 * in[2]) >> 8);
                continue;
            }
            // The samples are copied out of the byte buffer rather than read through a 16-bit
            // pointer, which would need alignment. The weighted sum is at most 256 * 65535 =
            // 16776960 and fits 32 bits.
            std::uint16_t rgb[3];
            std::memcpy(rgb, in, sizeof rgb);
            const auto value = std::uint16_t((77u * rgb[0] + 150u * rgb[1] + 29u * rgb[2]) >> 8);
            std::memcpy(out, &value, sizeof value);
        }
    }
    // Bytes, line length and format have to change together; width, height and depth hold for the
    // gray image as they are.
    frame.bytes = std::move(gray);
    frame.bytesPerLine = grayLine;
    frame.format = RawFrame::Format::Gray;
}

const QString kNotSupported = QStringLiteral("扫描仪不支持该设置");
const QString kNotOpen = QStringLiteral("没有打开扫描仪");

} // namespace

// The state of one scanner and the helpers that speak to its options. Helpers that take an index
// accept -1 for an absent option and answer with nothing, an empty list or a refusal, so the
// result of Find or Usable can be passed straight on.
struct SaneScanner::Impl {
    // Declared before the handle so that it is destroyed after it: the device has to be closed
    // before the last reference may run sane_exit.
    std::shared_ptr<SaneRuntime> runtime;
    HandlePtr handle;
    QString name;
    // Decides whether a run goes on from sheet to sheet or ends after one page. Open takes it from
    // the device; SetFeederEnabled and a source set by name change it.
    bool feeder = false;
    // The caller's wish, not read back from the device. ApplySource turns it into a source, a
    // switch or a mode, whichever the device has.
    bool duplex = false;
    bool scanning = false;    // sane_start was called and not yet cancelled
    bool flatbedDone = false; // a flatbed run delivered its one page

    SANE_Handle H() const { return static_cast<SANE_Handle>(handle.get()); }

    // Option 0 holds the number of options, itself included, so loops over the options run from 1
    // to count - 1. No open device or a failed read gives 0, and every lookup by name then finds
    // nothing.
    int OptionCount() const {
        if (!handle)
            return 0;
        SANE_Int count = 0;
        if (sane_control_option(H(), 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
            return 0;
        return count;
    }

    // Index of a named option; -1 when absent.
    int Find(const char* optionName) const {
        const int count = OptionCount();
        for (int i = 1; i < count; ++i) {
            const SANE_Option_Descriptor* d = sane_get_option_descriptor(H(), i);
            if (d && d->name && std::strcmp(d->name, optionName) == 0)
                return i;
        }
        return -1;
    }

    // Index 0 is turned away along with -1, since option 0 is the count and not a setting. The
    // descriptor belongs to SANE and its contents may change when an option is set, so the helpers
    // fetch it anew on each call.
    const SANE_Option_Descriptor* Descriptor(int index) const {
        return index > 0 ? sane_get_option_descriptor(H(), index) : nullptr;
    }

    // A read-only "double-feed" sensor that is set (some feeders have a
    // settable option of that name instead: it switches the detection on
    // and says nothing about the last sheet).
    bool DoubleFeedSensed() const {
        const int index = Find("double-feed");
        const SANE_Option_Descriptor* d = Descriptor(index);
        // Active and detectable but not settable is what marks a sensor. Anything else gives
        // false, and AcquireNext then reports a plain jam.
        if (!d || d->type != SANE_TYPE_BOOL || !SANE_OPTION_IS_ACTIVE(d->cap) ||
            SANE_OPTION_IS_SETTABLE(d->cap) || !(d->cap & SANE_CAP_SOFT_DETECT))
            return false;
        SANE_Bool set = SANE_FALSE;
        return sane_control_option(H(), index, SANE_ACTION_GET_VALUE, &set, nullptr) ==
                   SANE_STATUS_GOOD &&
               set == SANE_TRUE;
    }

    // Present, active and settable by software.
    int Usable(const char* optionName) const {
        // The index serves as both answer and handle: one call tests the option and finds it. The
        // answer can change when a source or mode is set, so it has to be asked again after that.
        const int index = Find(optionName);
        const SANE_Option_Descriptor* d = Descriptor(index);
        if (!d || !SANE_OPTION_IS_ACTIVE(d->cap) || !SANE_OPTION_IS_SETTABLE(d->cap))
            return -1;
        return index;
    }

    // Reads an integer or fixed-point option as a double. An array option gives its first element;
    // an option that is absent, inactive, of another type or refuses the read gives nothing.
    std::optional<double> GetNumber(int index) const {
        const SANE_Option_Descriptor* d = Descriptor(index);
        if (!d || !SANE_OPTION_IS_ACTIVE(d->cap) || d->size < SANE_Int(sizeof(SANE_Word)) ||
            (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED))
            return std::nullopt;
        // The backend writes the whole option, not one word, so the buffer must cover all its
        // bytes. The extra word makes up for the division's remainder: a size of 6 gives 6 / 4 + 1
        // = 2 words, or 8 bytes.
        std::vector<SANE_Word> words(std::size_t(d->size) / sizeof(SANE_Word) + 1);
        if (sane_control_option(H(), index, SANE_ACTION_GET_VALUE, words.data(), nullptr) !=
            SANE_STATUS_GOOD)
            return std::nullopt;
        return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(words[0]) : double(words[0]);
    }

    // Fits a value into the option's constraint: a range clamps (and keeps
    // to its step), a word list takes its nearest entry.
    static double Constrain(const SANE_Option_Descriptor* d, double value) {
        // Limits, entries and value are all compared as doubles, so integer and fixed-point
        // options share one path. Without a constraint, or with an empty word list, the value
        // comes back unchanged.
        const bool fixed = d->type == SANE_TYPE_FIXED;
        auto toDouble = [fixed](SANE_Word w) { return fixed ? SANE_UNFIX(w) : double(w); };
        if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
            const SANE_Range* r = d->constraint.range;
            const double lo = toDouble(r->min), hi = toDouble(r->max), step = toDouble(r->quant);
            // The limits are ordered first because std::clamp requires the lower one before the
            // upper.
            value = std::clamp(value, std::min(lo, hi), std::max(lo, hi));
            // Steps count from the minimum: in a range of 50 to 1200 by 50, 330 becomes 50 +
            // round(5.6) * 50 = 350. Rounding can pass the top, as in 0 to 100 by 40, where 100
            // becomes 120, so the result is capped at 100.
            if (step > 0)
                value = std::min(lo + std::round((value - lo) / step) * step, std::max(lo, hi));
        } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list) {
            const SANE_Word* list = d->constraint.word_list;
            double best = value, bestDistance = -1;
            // Entry 0 is the number of entries that follow. For 75, 150 and 300 and the value 200
            // the distances are 125, 50 and 100, which picks 150. Only a smaller distance replaces
            // the best, so a tie keeps the earlier entry.
            for (SANE_Word i = 1; i <= list[0]; ++i) {
                const double candidate = toDouble(list[i]);
                const double distance = std::abs(candidate - value);
                if (bestDistance < 0 || distance < bestDistance) {
                    best = candidate;
                    bestDistance = distance;
                }
            }
            value = best;
        }
        return value;
    }

    // A number outside the constraint is not refused but moved to one the option allows, so the
    // device may hold another value than the one asked for. A caller that needs the real one has
    // to read it back.
    core::Result SetNumber(int index, double value) {
        const SANE_Option_Descriptor* d = Descriptor(index);
        if (!d || !SANE_OPTION_IS_ACTIVE(d->cap) || !SANE_OPTION_IS_SETTABLE(d->cap) ||
            (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) ||
            d->size < SANE_Int(sizeof(SANE_Word)))
            return Refused(kNotSupported,
                           QStringLiteral("no settable number option ") + OptionName(d));
        value = Constrain(d, value);
        // SANE_FIX stores the value times 65536; an integer option gets the nearest whole number,
        // so 299.6 is sent as 300.
        const SANE_Word word =
            d->type == SANE_TYPE_FIXED ? SANE_FIX(value) : SANE_Word(std::lround(value));
        // Array options take the value in every element.
        std::vector<SANE_Word> words(std::size_t(d->size) / sizeof(SANE_Word), word);
        SANE_Int info = 0;
        const SANE_Status status =
            sane_control_option(H(), index, SANE_ACTION_SET_VALUE, words.data(), &info);
        if (status != SANE_STATUS_GOOD)
            return StatusFailure(status, d->name);
        return core::Result::Ok();
    }

    std::optional<QString> GetString(int index) const {
        const SANE_Option_Descriptor* d = Descriptor(index);
        if (!d || !SANE_OPTION_IS_ACTIVE(d->cap) || d->type != SANE_TYPE_STRING)
            return std::nullopt;
        // Room for more than the size the option states: a backend that
        // counts its entries wrong (SANE 1.2.1's escl says 0 bytes for a
        // source list it left empty) still copies its whole value.
        std::vector<char> text(std::size_t(std::max<SANE_Int>(d->size, kMinTextRoom)) + 1, '\0');
        if (sane_control_option(H(), index, SANE_ACTION_GET_VALUE, text.data(), nullptr) !=
            SANE_STATUS_GOOD)
            return std::nullopt;
        // The buffer was zeroed and has one byte more than the room it was sized for, so the text
        // still ends when the backend fills all of that room.
        return QString::fromUtf8(text.data());
    }

    core::Result SetString(int index, const QString& value) {
        const SANE_Option_Descriptor* d = Descriptor(index);
        if (!d || !SANE_OPTION_IS_ACTIVE(d->cap) || !SANE_OPTION_IS_SETTABLE(d->cap) ||
            d->type != SANE_TYPE_STRING)
            return Refused(kNotSupported,
                           QStringLiteral("no settable text option ") + OptionName(d));
        QByteArray bytes = value.toUtf8();
        // The option's size counts bytes and includes the closing zero, so the UTF-8 text must be
        // shorter: a size of 8 takes "Flatbed" with its 7 bytes and nothing longer. A size of 0
        // refuses even empty text, so the copy below cannot overrun.
        if (bytes.size() >= d->size)
            return core::Fail(core::FailKind::BadArgument,
                              QStringLiteral("%1 takes fewer than %2 bytes: %3")
                                  .arg(OptionName(d))
                                  .arg(d->size)
                                  .arg(value),
                              QStringLiteral("设置值太长"));
        // The buffer has the option's full size because the backend works on a value of that size
        // and may write back what it really set. The zeros after the text also end it.
        std::vector<char> text(std::size_t(d->size), '\0');
        std::memcpy(text.data(), bytes.constData(), std::size_t(bytes.size()));
        const SANE_Status status =
            sane_control_option(H(), index, SANE_ACTION_SET_VALUE, text.data(), nullptr);
        if (status != SANE_STATUS_GOOD)
            return StatusFailure(status, d->name);
        return core::Result::Ok();
    }

    core::Result SetBool(int index, bool value) {
        const SANE_Option_Descriptor* d = Descriptor(index);
        if (!d || !SANE_OPTION_IS_ACTIVE(d->cap) || !SANE_OPTION_IS_SETTABLE(d->cap) ||
            d->type != SANE_TYPE_BOOL)
            return Refused(kNotSupported,
                           QStringLiteral("no settable switch option ") + OptionName(d));
        // SANE_Bool is a whole SANE word, so the address of a C++ bool would point at too few
        // bytes.
        SANE_Bool word = value ? SANE_TRUE : SANE_FALSE;
        const SANE_Status status =
            sane_control_option(H(), index, SANE_ACTION_SET_VALUE, &word, nullptr);
        if (status != SANE_STATUS_GOOD)
            return StatusFailure(status, d->name);
        return core::Result::Ok();
    }

    // Lists the entries even while the option is inactive; callers that need it usable pass the
    // index from Usable. A null pointer ends SANE's list, and an option without a string list
    // gives an empty one.
    std::vector<QString> StringList(int index) const {
        std::vector<QString> list;
        const SANE_Option_Descriptor* d = Descriptor(index);
        if (d && d->type == SANE_TYPE_STRING && d->constraint_type == SANE_CONSTRAINT_STRING_LIST &&
            d->constraint.string_list)
            for (const SANE_String_Const* s = d->constraint.string_list; *s; ++s)
                list.push_back(QString::fromUtf8(*s));
        return list;
    }

    // Covers word lists only: an option with a range gives an empty list, which is why
    // SupportedResolutions probes ranges with Accepts. Fixed-point entries are rounded to whole
    // numbers, so 7.5 is listed as 8.
    std::vector<int> WordList(int index) const {
        std::vector<int> list;
        const SANE_Option_Descriptor* d = Descriptor(index);
        if (!d || (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED))
            return list;
        const bool fixed = d->type == SANE_TYPE_FIXED;
        if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list)
            for (SANE_Word i = 1; i <= d->constraint.word_list[0]; ++i)
                list.push_back(fixed ? int(std::lround(SANE_UNFIX(d->constraint.word_list[i])))
                                     : d->constraint.word_list[i]);
        return list;
    }

    // Whether the option accepts `value` exactly.
    bool Accepts(int index, double value) const {
        const SANE_Option_Descriptor* d = Descriptor(index);
        if (!d)
            return false;
        // A value that Constrain leaves in place is allowed. With a range that ends at 600, 1200
        // comes back as 600 and fails. The tolerance absorbs the rounding of fixed-point limits
        // and steps.
        return std::abs(Constrain(d, value) - value) < 0.01;
    }

    // The entries for flatbed, feeder and both sides, from what the device
    // offers now: the duplex switch and the feeder modes count only while
    // usable (some backends enable them with the feeder source).
    SourcePicks Picks() const {
        SourceOffer offer;
        const int source = Find(SANE_NAME_SCAN_SOURCE);
        offer.sources = StringList(source);
        // A backend may list no entry at all (SANE 1.2.1's escl for a device
        // without a glass); the one it is set to is then all we know.
        if (offer.sources.empty())
            if (const std::optional<QString> current = GetString(source); current)
                offer.sources.push_back(*current);
        offer.duplexSwitch = Usable("duplex") >= 0;
        // A mode option that is missing or not usable gives -1 here, which StringList turns into
        // an empty list.
        offer.feederModes = StringList(Usable("adf-mode"));
        return PickSources(offer);
    }

    // Whether the device's current source feeds sheets.
    bool SourceIsFeeder() const {
        // A device whose source is absent or cannot be read counts as having no feeder selected.
        const std::optional<QString> source = GetString(Find(SANE_NAME_SCAN_SOURCE));
        return source && IsFeederKind(ClassifySource(*source));
    }

    // The axis's own option comes first, then the resolution shared by both axes. Many devices
    // have only the shared one, so a write for either axis may change both.
    int ResolutionOption(const char* axisOption) const {
        const int axis = Usable(axisOption);
        return axis >= 0 ? axis : Usable(SANE_NAME_SCAN_RESOLUTION);
    }

    int Resolution(const char* axisOption) const {
        // Uses Find and not Usable, so a resolution that can be read but not set is still
        // reported. When neither the axis option nor the shared one gives a number, the answer is
        // 0.
        int index = Find(axisOption);
        std::optional<double> value = GetNumber(index);
        if (!value)
            value = GetNumber(Find(SANE_NAME_SCAN_RESOLUTION));
        return value ? int(std::lround(*value)) : 0;
    }

    // Feeder and duplex together pick the source; a separate duplex switch,
    // where the device has one, follows the duplex flag.
    core::Result ApplySource() {
        Impl& impl = *this;
        if (!impl.handle)
            return core::Fail(core::FailKind::BadArgument, QStringLiteral("no open device"),
                              kNotOpen);
        // The order is source, duplex switch, feeder mode, because a source can make the other two
        // usable; each is looked up only after the step before it. A device with none of the three
        // has nothing to set, and the call succeeds.
        const int source = impl.Usable(SANE_NAME_SCAN_SOURCE);
        if (source >= 0) {
            const SourcePicks s = impl.Picks();
            QString wanted;
            // With the feeder on, the two-sided entry is taken when duplex is wanted and offered,
            // otherwise the one-sided entry. If only the two-sided entry is filled, it is used
            // even with duplex off, since it is then the one way to reach the feeder.
            if (impl.feeder)
                wanted = impl.duplex && !s.duplex.isEmpty() ? s.duplex
                         : !s.feeder.isEmpty()              ? s.feeder
                                                            : s.duplex;
            else
                wanted = s.flatbed;
            // Set even when unchanged: choosing the feeder again is how some
            // devices (SANE's test device among them) reload it. An option
            // that lists no entry (see Picks) only ever holds the one it has.
            const bool onlyEntry =
                impl.StringList(source).empty() && impl.GetString(source) == wanted;
            // An empty pick means that no listed source fits, and the device keeps the source it
            // has.
            if (!wanted.isEmpty() && !onlyEntry)
                if (core::Result set = impl.SetString(source, wanted); !set)
                    return set;
        }
        if (const int duplex = impl.Usable("duplex"); duplex >= 0)
            if (core::Result set = impl.SetBool(duplex, impl.duplex); !set)
                return set;
        // Read after the source is set: the feeder source is what makes the
        // mode usable on some devices.
        if (const int mode = impl.Usable("adf-mode"); mode >= 0) {
            const SourcePicks s = impl.Picks();
            const QString& entry = impl.duplex ? s.duplexMode : s.simplexMode;
            // Unlike the source, the mode is written only when it differs. A mode that cannot be
            // read compares as different and is written too.
            if (!entry.isEmpty() && impl.GetString(mode) != entry)
                return impl.SetString(mode, entry);
        }
        return core::Result::Ok();
    }
};

// Takes a share in the process-wide SANE library. If the library did not start, the reference is
// null, and ListDevices and Open answer with a failure.
SaneScanner::SaneScanner() : impl_(std::make_unique<Impl>()) {
    impl_->runtime = SaneRuntime::Acquire();
}

SaneScanner::~SaneScanner() {
    Close();
}

core::Expected<std::vector<DeviceInfo>> SaneScanner::ListDevices() {
    std::vector<DeviceInfo> devices;
    if (!impl_->runtime)
        return core::Fail(core::FailKind::Unsupported, QStringLiteral("sane_init failed"),
                          QStringLiteral("扫描仪驱动不可用"));
    const SANE_Device** list = nullptr;
    // SANE_FALSE asks for network devices as well as local ones. The list stays SANE's property
    // and is good only until the next such call, so every entry is copied.
    const SANE_Status status = sane_get_devices(&list, SANE_FALSE);
    if (status != SANE_STATUS_GOOD || !list)
        return StatusFailure(status, "sane_get_devices");
    for (const SANE_Device** d = list; *d; ++d) {
        DeviceInfo info;
        info.name = QString::fromUtf8((*d)->name);
        info.vendor = QString::fromUtf8((*d)->vendor);
        info.model = QString::fromUtf8((*d)->model);
        info.type = QString::fromUtf8((*d)->type);
        devices.push_back(info);
    }
    // Test devices give way as soon as any other device answers: "test:0" beside a real scanner
    // leaves the scanner alone, while "test:0" and "test:1" by themselves both stay, marked as
    // demonstration. When the test backend was not added by the program, its devices are listed
    // like any others.
    if (impl_->runtime->DemonstrationAdded()) {
        auto isTest = [](const DeviceInfo& d) { return d.name.startsWith("test"); };
        if (std::any_of(devices.begin(), devices.end(), [&](auto& d) { return !isTest(d); }))
            std::erase_if(devices, isTest);
        else
            for (DeviceInfo& d : devices)
                d.demonstration = true;
    }
    return devices;
}

core::Result SaneScanner::Open(const QString& name) {
    // The earlier device goes first, whatever comes after, so a failed Open leaves no device open.
    Close();
    // A stop meant for an earlier session must not end this one's first page.
    cancelRequested_ = false;
    if (!impl_->runtime)
        return core::Fail(core::FailKind::Unsupported, QStringLiteral("sane_init failed"),
                          QStringLiteral("扫描仪驱动不可用"));
    SANE_Handle handle = nullptr;
    const SANE_Status status = sane_open(name.toUtf8().constData(), &handle);
    if (status != SANE_STATUS_GOOD || !handle) {
        core::Failure failure = StatusFailure(status, "sane_open");
        failure.message =
            QStringLiteral("无法打开扫描仪【") + name + QStringLiteral("】：") + StatusText(status);
        return failure;
    }
    impl_->handle.reset(handle);
    impl_->name = name;
    impl_->duplex = false;
    impl_->flatbedDone = false;
    impl_->scanning = false;
    // Read from the device, which may start with its feeder selected; a caller that never sets the
    // source then still gets a run over the sheets and not a single page. It has to follow the
    // handle's reset, because the helper reads through that handle.
    impl_->feeder = impl_->SourceIsFeeder();
    // A demonstration should show something more like paper than solid black.
    if (impl_->runtime->DemonstrationAdded() && name.startsWith("test")) {
        // The result is dropped on purpose: where the option is missing SetString refuses, and the
        // device is still open and usable.
        static_cast<void>(impl_->SetString(impl_->Find("test-picture"), QStringLiteral("Grid")));
    }
    return core::Result::Ok();
}

void SaneScanner::Close() {
    // A run has to be cancelled before its handle is closed, and the handle's closer calls only
    // sane_close. With nothing open this does no harm, so Open and the destructor call Close
    // without asking.
    if (impl_->handle && impl_->scanning)
        sane_cancel(impl_->H());
    impl_->scanning = false;
    impl_->handle.reset();
    impl_->name.clear();
}

bool SaneScanner::IsOpen() const {
    return impl_->handle != nullptr;
}
QString SaneScanner::CurrentName() const {
    return impl_->name;
}

std::vector<PixelType> SaneScanner::PixelTypes() const {
    // Four groups are filled and then joined in a fixed order. A position in the joined list is
    // what SetPixelType takes and CurrentPixelType gives, and both build the list anew, so a
    // change to the order changes what those numbers mean.
    std::vector<PixelType> bilevel, gray, colour, other;
    if (!impl_->handle)
        return {};
    const std::vector<int> depths = impl_->WordList(impl_->Find(SANE_NAME_BIT_DEPTH));
    // Only a word list of depths counts. A depth option with a range or no constraint gives an
    // empty list, and the entries then carry depth 0, which SetPixelType reads as leaving the
    // depth alone.
    auto has = [&](int depth) {
        return std::find(depths.begin(), depths.end(), depth) != depths.end();
    };
    bool lineart = false;
    std::vector<QString> modes = impl_->StringList(impl_->Find(SANE_NAME_SCAN_MODE));
    for (const QString& mode : modes) {
        // The first match decides for a name that fits several tests: "Color Lineart" counts as
        // bilevel, not as colour.
        if (Contains(mode, "lineart") || Contains(mode, "binary") || Contains(mode, "black")) {
            bilevel.push_back({QStringLiteral("black & white"), mode, 0});
            lineart = true;
        } else if (Contains(mode, "gray") || Contains(mode, "grey")) {
            gray.push_back({QStringLiteral("grayscale"), mode, has(8) ? 8 : 0});
        } else if (Contains(mode, "color") || Contains(mode, "colour") || Contains(mode, "rgb")) {
            colour.push_back({QStringLiteral("rgb"), mode, has(8) ? 8 : 0});
        } else {
            // A mode with no known word in its name is still offered, under the device's own name
            // for it.
            other.push_back({mode, mode, 0});
        }
    }
    // Devices without a line-art mode scan bilevel as 1-bit gray.
    if (!lineart && !gray.empty() && has(1))
        bilevel.push_back({QStringLiteral("black & white"), gray.front().mode, 1});
    // With the modes Gray and Color and the depths 1 and 8, the list becomes Gray at 1, Gray at 8
    // and Color at 8. The same mode can thus stand at two positions, told apart by depth.
    std::vector<PixelType> all;
    for (auto* group : {&bilevel, &gray, &colour, &other})
        all.insert(all.end(), group->begin(), group->end());
    return all;
}

int SaneScanner::CurrentPixelType() const {
    const std::optional<QString> mode = impl_->GetString(impl_->Find(SANE_NAME_SCAN_MODE));
    if (!mode)
        return -1;
    const std::optional<double> depth = impl_->GetNumber(impl_->Find(SANE_NAME_BIT_DEPTH));
    const std::vector<PixelType> types = PixelTypes();
    // An exact match of mode and depth wins; the first entry of that mode with depth 0 is only the
    // fallback. If Gray is listed at 1 and 8 and the device stands at 16, neither fits and the
    // answer is -1.
    int fallback = -1;
    for (int i = 0; i < int(types.size()); ++i) {
        if (types[i].mode != *mode)
            continue;
        if (types[i].depth == 0) {
            if (fallback < 0)
                fallback = i;
        } else if (depth && int(*depth) == types[i].depth) {
            return i;
        }
    }
    return fallback;
}

core::Result SaneScanner::SetPixelType(int position) {
    // With no device open the list is empty, so every position is refused as out of range.
    const std::vector<PixelType> types = PixelTypes();
    if (position < 0 || position >= int(types.size()))
        return core::Fail(core::FailKind::OutOfRange,
                          QStringLiteral("the device lists %1 modes").arg(types.size()),
                          QStringLiteral("扫描仪没有第 %1 种扫描模式").arg(position));
    const PixelType& type = types[std::size_t(position)];
    if (core::Result set = impl_->SetString(impl_->Find(SANE_NAME_SCAN_MODE), type.mode); !set)
        return set;
    // The depth option may only become active with the mode.
    if (type.depth > 0) {
        // Looked up after the mode was set. If the depth cannot be set in this mode, the step is
        // skipped and the call still succeeds.
        const int depth = impl_->Usable(SANE_NAME_BIT_DEPTH);
        if (depth >= 0)
            return impl_->SetNumber(depth, type.depth);
    }
    return core::Result::Ok();
}

bool SaneScanner::SupportsResolution() const {
    return impl_->handle && impl_->ResolutionOption(SANE_NAME_SCAN_X_RESOLUTION) >= 0;
}

std::vector<int> SaneScanner::SupportedResolutions() const {
    std::vector<int> list;
    const int index = impl_->ResolutionOption(SANE_NAME_SCAN_X_RESOLUTION);
    if (index < 0)
        return list;
    // ResolutionOption has just found the option through its descriptor, so the pointer is not
    // null here. A word list supplies its own entries; for a range or a free option each panel
    // resolution is tried.
    if (impl_->Descriptor(index)->constraint_type == SANE_CONSTRAINT_WORD_LIST)
        return ListedResolutions(impl_->WordList(index));
    for (int dpi : PanelResolutions())
        if (impl_->Accepts(index, dpi))
            list.push_back(dpi);
    return list;
}

int SaneScanner::XResolution() const {
    return impl_->Resolution(SANE_NAME_SCAN_X_RESOLUTION);
}
int SaneScanner::YResolution() const {
    return impl_->Resolution(SANE_NAME_SCAN_Y_RESOLUTION);
}

core::Result SaneScanner::SetXResolution(int dpi) {
    return impl_->SetNumber(impl_->ResolutionOption(SANE_NAME_SCAN_X_RESOLUTION), dpi);
}

core::Result SaneScanner::SetYResolution(int dpi) {
    // On a device with one shared resolution this overwrites what SetXResolution wrote: X at 300
    // and then Y at 200 leaves both at 200, if the device allows that value.
    return impl_->SetNumber(impl_->ResolutionOption(SANE_NAME_SCAN_Y_RESOLUTION), dpi);
}

bool SaneScanner::SupportsFeeder() const {
    // The feeder is chosen through the source option, so without a settable one there is no way to
    // offer it.
    if (!impl_->handle || impl_->Usable(SANE_NAME_SCAN_SOURCE) < 0)
        return false;
    // A back-only entry does not count: see PickSources.
    const SourcePicks s = impl_->Picks();
    return !s.feeder.isEmpty() || !s.duplex.isEmpty();
}

bool SaneScanner::FeederEnabled() const {
    // Asks the device itself. AcquireNext goes by the stored flag instead, which Open,
    // SetFeederEnabled and SetOptionText keep.
    return impl_->SourceIsFeeder();
}

bool SaneScanner::SupportsDuplex() const {
    return impl_->handle && impl_->Picks().duplexPath != DuplexPath::None;
}

bool SaneScanner::DuplexEnabled() const {
    // The stored wish, as duplex may sit in a source, a switch or a mode and has no single option
    // to read back.
    return impl_->duplex;
}

core::Result SaneScanner::SetFeederEnabled(bool enabled) {
    // Only switching on can be refused for want of a feeder; switching off goes straight to
    // ApplySource. With no device open SupportsFeeder is false, so switching on is refused here.
    if (enabled && !SupportsFeeder())
        return Refused(QStringLiteral("扫描仪没有进纸器"),
                       QStringLiteral("no source of the device is a feeder"));
    impl_->feeder = enabled;
    return impl_->ApplySource();
}

core::Result SaneScanner::SetDuplexEnabled(bool enabled) {
    if (enabled && !SupportsDuplex())
        return Refused(QStringLiteral("扫描仪不支持双面扫描"),
                       QStringLiteral("the device has no duplex source, switch or mode"));
    // Set before ApplySource, which takes no arguments and reads both flags from the Impl.
    impl_->duplex = enabled;
    return impl_->ApplySource();
}

core::Result SaneScanner::SetFrame(double left, double top, double right, double bottom) {
    if (!impl_->handle)
        return core::Fail(core::FailKind::BadArgument, QStringLiteral("no open device"), kNotOpen);
    // All four corners are checked before the first is written, so a device that lacks one is
    // refused with its scan area untouched.
    const int tlx = impl_->Usable(SANE_NAME_SCAN_TL_X), tly = impl_->Usable(SANE_NAME_SCAN_TL_Y);
    const int brx = impl_->Usable(SANE_NAME_SCAN_BR_X), bry = impl_->Usable(SANE_NAME_SCAN_BR_Y);
    if (tlx < 0 || tly < 0 || brx < 0 || bry < 0)
        return Refused(QStringLiteral("扫描仪不支持设置扫描区域"),
                       QStringLiteral("the device has no settable tl-x, tl-y, br-x and br-y"));
    auto toDevice = [&](int index, double inches, int dpi) {
        // The unit is asked per option. A right edge of 8.5 inches becomes 8.5 * 25.4 = 215.9 on a
        // device that counts millimetres, and 2550 on one that counts pixels at 300 dpi.
        const SANE_Option_Descriptor* d = impl_->Descriptor(index);
        return d->unit == SANE_UNIT_PIXEL ? inches * dpi : inches * kMillimetresPerInch;
    };
    // Pixel positions depend on the resolution in force now, so on devices that count pixels the
    // resolution has to be set before the frame.
    const int xdpi = XResolution(), ydpi = YResolution();
    // The corners go in an order no backend can refuse: top-left to the
    // origin, then bottom-right, then the real top-left.
    const std::pair<int, double> corners[] = {{tlx, 0},
                                              {tly, 0},
                                              {brx, toDevice(brx, right, xdpi)},
                                              {bry, toDevice(bry, bottom, ydpi)},
                                              {tlx, toDevice(tlx, left, xdpi)},
                                              {tly, toDevice(tly, top, ydpi)}};
    // Each value goes through SetNumber, which moves it into the option's range, so a frame larger
    // than the glass shrinks to what the device allows. The first refusal ends the loop, and the
    // corners written before it stay.
    for (const auto& [option, value] : corners)
        if (core::Result set = impl_->SetNumber(option, value); !set)
            return set;
    return core::Result::Ok();
}

core::Result SaneScanner::SetOptionText(const QString& option, const QString& value) {
    const int index = impl_->handle ? impl_->Find(option.toUtf8().constData()) : -1;
    const SANE_Option_Descriptor* d = impl_->Descriptor(index);
    if (!d)
        return Refused(QStringLiteral("扫描仪没有选项 ") + option,
                       QStringLiteral("no option ") + option);
    switch (d->type) {
    case SANE_TYPE_BOOL:
        // Only "1" switches on; any other text, "true" included, switches off. DescribeOptions
        // reports switches as "1" and "0" to match.
        return impl_->SetBool(index, value == "1");
    case SANE_TYPE_INT:
    case SANE_TYPE_FIXED: {
        bool ok = false;
        // The whole text has to be a number with a decimal point, whatever the user's locale:
        // "300" and "8.5" pass, "300 dpi" and empty text do not.
        const double number = value.toDouble(&ok);
        if (!ok)
            return core::Fail(core::FailKind::BadArgument,
                              option + QStringLiteral(" takes a number"),
                              QStringLiteral("不是数字：") + value);
        return impl_->SetNumber(index, number);
    }
    case SANE_TYPE_STRING: {
        core::Result set = impl_->SetString(index, value);
        // The source chosen by name decides, as SetFeederEnabled would,
        // whether the run goes on until the feeder is empty.
        if (set && option == QLatin1String(SANE_NAME_SCAN_SOURCE))
            impl_->feeder = IsFeederKind(ClassifySource(value));
        return set;
    }
    case SANE_TYPE_BUTTON: {
        // The other types are checked inside their setters. A button has no setter, so the same
        // test stands here.
        if (!SANE_OPTION_IS_ACTIVE(d->cap) || !SANE_OPTION_IS_SETTABLE(d->cap))
            return Refused(kNotSupported, QStringLiteral("inactive button ") + option);
        // Pressing a button is a write without a value, hence the null pointer.
        const SANE_Status pressed =
            sane_control_option(impl_->H(), index, SANE_ACTION_SET_VALUE, nullptr, nullptr);
        return pressed == SANE_STATUS_GOOD ? core::Result::Ok() : StatusFailure(pressed, d->name);
    }
    // Groups end here: they are headings and hold nothing to set.
    default:
        return Refused(QStringLiteral("选项类型不支持文本设置"),
                       option + QStringLiteral(" takes no value"));
    }
}

namespace {

QString UnitText(SANE_Unit unit) {
    switch (unit) {
    case SANE_UNIT_PIXEL:
        return QStringLiteral("px");
    case SANE_UNIT_BIT:
        return QStringLiteral("bit");
    case SANE_UNIT_MM:
        return QStringLiteral("mm");
    case SANE_UNIT_DPI:
        return QStringLiteral("dpi");
    case SANE_UNIT_PERCENT:
        return QStringLiteral("%");
    case SANE_UNIT_MICROSECOND:
        return QStringLiteral("µs");
    // An option without a unit gives empty text.
    default:
        return {};
    }
}

// A number of the option's kind as text, without trailing zeros.
QString NumberText(double value) {
    // Ten significant digits write any 32-bit integer in full. A fixed-point value shows its
    // stored fraction: 215.9 is kept as 14149222 / 65536 and reads "215.8999939".
    return QString::number(value, 'g', 10);
}

} // namespace

core::Expected<std::vector<DeviceOption>> SaneScanner::DescribeOptions() const {
    if (!impl_->handle)
        return core::Fail(core::FailKind::BadArgument, QStringLiteral("no open device"), kNotOpen);
    std::vector<DeviceOption> options;
    QString group;
    const int count = impl_->OptionCount();
    for (int i = 1; i < count; ++i) {
        const SANE_Option_Descriptor* d = impl_->Descriptor(i);
        if (!d)
            continue;
        const QString title = QString::fromUtf8(d->title ? d->title : "");
        if (d->type == SANE_TYPE_GROUP) {
            // The title holds for every option that follows, up to the next group. Options before
            // the first group keep an empty one.
            group = title;
            continue;
        }
        DeviceOption o;
        o.name = QString::fromUtf8(d->name ? d->name : "");
        // Find goes by name, so SetOptionText could never reach an option without one, and it is
        // left out.
        if (o.name.isEmpty())
            continue;
        o.title = title.isEmpty() ? o.name : title;
        o.description = QString::fromUtf8(d->desc ? d->desc : "");
        o.group = group;
        o.unit = UnitText(d->unit);
        o.active = SANE_OPTION_IS_ACTIVE(d->cap);
        o.settable = SANE_OPTION_IS_SETTABLE(d->cap);
        o.advanced = d->cap & SANE_CAP_ADVANCED;
        // One converter serves the limits, the step and the listed choices, so all of them reach
        // the caller in the option's real unit and not as raw fixed-point words.
        const bool fixed = d->type == SANE_TYPE_FIXED;
        auto number = [fixed](SANE_Word w) { return fixed ? SANE_UNFIX(w) : double(w); };
        switch (d->type) {
        case SANE_TYPE_BOOL:
            o.type = DeviceOption::Type::Bool;
            break;
        case SANE_TYPE_INT:
            o.type = DeviceOption::Type::Int;
            break;
        case SANE_TYPE_FIXED:
            o.type = DeviceOption::Type::Fixed;
            break;
        case SANE_TYPE_STRING:
            o.type = DeviceOption::Type::String;
            break;
        case SANE_TYPE_BUTTON:
            o.type = DeviceOption::Type::Button;
            break;
        default:
            // Inside the switch this continues the for loop, so an option of an unknown type is
            // left out of the list altogether.
            continue;
        }
        // The size is in bytes: 1024 bytes are 256 words, as in a gamma table. The lower bound of
        // 1 covers a backend that states a size smaller than a word.
        if (d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED)
            o.count = std::max(1, int(d->size / SANE_Int(sizeof(SANE_Word))));
        if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
            o.hasRange = true;
            o.min = number(d->constraint.range->min);
            o.max = number(d->constraint.range->max);
            o.step = number(d->constraint.range->quant);
        } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list) {
            for (SANE_Word k = 1; k <= d->constraint.word_list[0]; ++k)
                o.numberChoices.push_back(number(d->constraint.word_list[k]));
        } else if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
            for (const QString& s : impl_->StringList(i))
                o.textChoices << s;
        }
        // An inactive option has no value to read, so its text stays unset while the rest of its
        // description is still listed. For arrays only the first element is shown, as GetNumber
        // reads no more.
        if (o.active) {
            if (o.type == DeviceOption::Type::String) {
                o.value = impl_->GetString(i).value_or(QString());
            } else if (o.type == DeviceOption::Type::Bool) {
                // Read directly, since GetNumber accepts only integer and fixed-point options. If
                // the read fails the value stays unset rather than "0".
                SANE_Bool on = SANE_FALSE;
                if (sane_control_option(impl_->H(), i, SANE_ACTION_GET_VALUE, &on, nullptr) ==
                    SANE_STATUS_GOOD)
                    o.value = on == SANE_TRUE ? QStringLiteral("1") : QStringLiteral("0");
            } else if (o.type != DeviceOption::Type::Button) {
                if (const std::optional<double> v = impl_->GetNumber(i))
                    o.value = NumberText(*v);
            }
        }
        options.push_back(std::move(o));
    }
    return options;
}

AcquireResult SaneScanner::AcquireNext() {
    // Fetches one page per call. With the feeder the run stays open between calls, so the next
    // sane_start takes the next sheet, until the device reports no more documents. A flatbed
    // answers Page, then End, then Page again, one run for each page.
    AcquireResult result;
    Impl& impl = *impl_;
    // The one way out for everything but a page. It cancels a run in progress, drops any partial
    // frame and clears the stop request, so that an old stop cannot end the next run.
    auto finish = [&](AcquireStatus status, core::Failure failure = {}) {
        if (impl.scanning)
            sane_cancel(impl.H());
        impl.scanning = false;
        impl.flatbedDone = false;
        cancelRequested_ = false;
        result.status = status;
        result.failure = std::move(failure);
        result.frame = {};
        return result;
    };
    // A device status: the operator's words with SANE's text, and the call.
    auto failed = [&](SANE_Status status, const char* call) {
        // The failure is put together before finish cancels the run, because the double-feed
        // sensor has to be read while the run still stands.
        core::Failure failure = StatusFailure(status, call);
        failure.message = FailureMessage(status);
        FeederFault fault = FeederFault::None;
        if (status == SANE_STATUS_JAMMED) {
            // Devices that sense a double feed stop with a jam and raise
            // their sensor; it is read before the run is cancelled.
            fault = impl.DoubleFeedSensed() ? FeederFault::DoubleFeed : FeederFault::Jammed;
            if (fault == FeederFault::DoubleFeed)
                failure.message = kDoubleFeedText + QStringLiteral("（") + StatusText(status) +
                                  QStringLiteral("）");
        } else if (status == SANE_STATUS_COVER_OPEN) {
            fault = FeederFault::CoverOpen;
        }
        result.fault = fault;
        return finish(AcquireStatus::Failed, std::move(failure));
    };
    // For data that arrived but makes no sense; no driver status is involved, so the kind is
    // Corrupt and the detail describes the data.
    auto broken = [&](const QString& message, const QString& detail) {
        return finish(AcquireStatus::Failed, core::Fail(core::FailKind::Corrupt, detail, message));
    };

    if (!impl.handle)
        return finish(
            AcquireStatus::Failed,
            core::Fail(core::FailKind::BadArgument, QStringLiteral("no open device"), kNotOpen));
    // The call after a flatbed page reports the end without touching the device. finish clears the
    // flag, so the call after that scans again.
    if (impl.flatbedDone)
        return finish(AcquireStatus::End);

    RawFrame frame;
    std::vector<std::uint8_t> planes[3]; // three-pass colour: red, green, blue
    bool threePass = false;
    // One round per frame. Gray and single-pass colour leave after the first; three-pass colour
    // comes round once per plane until the device marks the last frame.
    for (;;) {
        if (cancelRequested_)
            return finish(AcquireStatus::Cancelled);
        // A new watch for each frame, because every sane_start may bring its own reader thread.
        BackendThreadWatch helpers;
        helpers.Before();
        const SANE_Status started = sane_start(impl.H());
        // Counted once the call has returned, here and after sane_read, so the number stands still
        // while the driver is stuck inside a call.
        ++driverCalls_;
        // Stands before the status checks so that the calling thread gets its own name back on
        // every way out.
        helpers.After();
        // An empty feeder is the normal end of a run and not a failure. If earlier pages left the
        // run open, finish cancels it.
        if (started == SANE_STATUS_NO_DOCS)
            return finish(AcquireStatus::End);
        if (started == SANE_STATUS_CANCELLED)
            return finish(AcquireStatus::Cancelled);
        // Set before the status is judged, so a start that failed is cancelled as well and the
        // device does not stay in a half-begun run.
        impl.scanning = true;
        if (started != SANE_STATUS_GOOD)
            return failed(started, "sane_start");

        SANE_Parameters p{};
        // Asked after sane_start, because only then are the parameters those of the real frame and
        // not an estimate.
        const SANE_Status got = sane_get_parameters(impl.H(), &p);
        if (got != SANE_STATUS_GOOD)
            return failed(got, "sane_get_parameters");
        const bool planar = p.format == SANE_FRAME_RED || p.format == SANE_FRAME_GREEN ||
                            p.format == SANE_FRAME_BLUE;
        const bool known = p.format == SANE_FRAME_GRAY || p.format == SANE_FRAME_RGB || planar;
        // Everything later relies on these checks: the divisions need a positive line length, and
        // the sample size needs a depth of 8 or 16 for colour. The product is taken in 64 bits, as
        // lines times bytes per line can pass the range of an int.
        if (!known || p.bytes_per_line <= 0 || p.pixels_per_line <= 0 ||
            (p.depth != 1 && p.depth != 8 && p.depth != 16) ||
            (p.depth == 1 && p.format != SANE_FRAME_GRAY) ||
            (p.lines > 0 && std::int64_t(p.lines) * p.bytes_per_line > kMaxFrameBytes))
            return broken(QStringLiteral("扫描仪送来无法识别的图像格式，扫描已停止"),
                          QStringLiteral("frame format %1, depth %2, %3 pixels, %4 bytes per line")
                              .arg(int(p.format))
                              .arg(p.depth)
                              .arg(p.pixels_per_line)
                              .arg(p.bytes_per_line));

        // SANE gives a negative line count when the height is not known in advance, as with a hand
        // scanner. The expected size is then 0, and the frame simply ends where the device says it
        // does.
        const std::size_t expected =
            p.lines > 0 ? std::size_t(p.lines) * std::size_t(p.bytes_per_line) : 0;
        std::vector<std::uint8_t> bytes;
        // The frame and one read past it, the one that meets its end: the
        // frame's bytes are never moved while it is read.
        bytes.reserve(expected + std::size_t(kReadChunk));
        for (;;) {
            if (cancelRequested_)
                return finish(AcquireStatus::Cancelled);
            // Tested before each read, since a frame of unknown height passed the earlier size
            // check and could otherwise grow without end.
            if (std::int64_t(bytes.size()) + kReadChunk > kMaxFrameBytes)
                return broken(
                    QStringLiteral("扫描页太大，扫描已停止"),
                    QStringLiteral("more than %1 bytes in one frame").arg(kMaxFrameBytes));
            const std::size_t used = bytes.size();
            // A backend may stop its reader inside the read that takes the
            // frame's last byte. That byte is held back until the reader has
            // ended by itself.
            SANE_Int chunk = kReadChunk;
            // With 600000 bytes expected and every read filled, the reads take 262144, 262144 and
            // 75711 bytes, which leaves 599999. The next round waits for the helpers and then asks
            // for a full chunk, which brings the last byte. Without helpers or a known size, each
            // read asks for a full chunk.
            if (helpers.HasHelpers() && expected > 0) {
                if (used + 1 < expected)
                    chunk = SANE_Int(std::min<std::size_t>(kReadChunk, expected - used - 1));
                else if (used + 1 == expected)
                    helpers.WaitForHelpers(kHelperEndLimit);
            }
            // Room for the whole chunk is made first, and after the read the buffer is cut back to
            // what really came. A negative length from a backend counts as 0.
            bytes.resize(used + std::size_t(chunk));
            SANE_Int length = 0;
            const SANE_Status status = sane_read(impl.H(), bytes.data() + used, chunk, &length);
            ++driverCalls_;
            bytes.resize(used + std::size_t(std::max<SANE_Int>(length, 0)));
            // The end is taken from the status and not from the byte count, so a read that returns
            // GOOD with no data just leads to another round.
            if (status == SANE_STATUS_EOF)
                break;
            if (status == SANE_STATUS_CANCELLED)
                return finish(AcquireStatus::Cancelled);
            if (status != SANE_STATUS_GOOD)
                return failed(status, "sane_read");
        }

        // Only whole lines count: 10500 bytes at 1000 per line make 10 lines, and the last 500
        // bytes are dropped. Lines beyond the announced height are dropped too, while a frame that
        // ended early gives a shorter page.
        int lines = int(bytes.size() / std::size_t(p.bytes_per_line));
        if (p.lines > 0)
            lines = std::min(lines, p.lines);
        if (lines <= 0)
            return broken(QStringLiteral("扫描仪没有送来图像数据"),
                          QStringLiteral("the frame ended before its first line"));
        // Cut to exactly lines times line length, so the buffer always agrees with the height
        // stored beside it.
        bytes.resize(std::size_t(lines) * std::size_t(p.bytes_per_line));

        if (!planar) {
            frame.bytes = std::move(bytes);
            frame.width = p.pixels_per_line;
            frame.height = lines;
            frame.bytesPerLine = p.bytes_per_line;
            frame.depth = p.depth;
            frame.format = p.format == SANE_FRAME_RGB ? RawFrame::Format::Rgb
                           : p.depth == 1             ? RawFrame::Format::Bilevel
                                                      : RawFrame::Format::Gray;
            break;
        }
        // This frame is one colour of a three-pass scan. It is kept aside by colour, so the passes
        // may come in any order.
        threePass = true;
        const int channel = p.format == SANE_FRAME_RED ? 0 : p.format == SANE_FRAME_GREEN ? 1 : 2;
        planes[channel] = std::move(bytes);
        frame.width = p.pixels_per_line;
        // The shortest pass sets the height, since a row needs all three colours. Zero means that
        // no pass has been taken yet.
        frame.height = frame.height ? std::min(frame.height, lines) : lines;
        frame.bytesPerLine = p.bytes_per_line;
        frame.depth = p.depth;
        if (p.last_frame)
            break;
    }

    if (threePass) {
        const int sample = frame.depth / 8;
        // A colour that never came is an empty plane and fails here too, before the loop below
        // would read past its end.
        for (const auto& plane : planes)
            if (plane.size() < std::size_t(frame.height) * std::size_t(frame.bytesPerLine))
                return broken(QStringLiteral("扫描仪送来的彩色图像不完整，扫描已停止"),
                              QStringLiteral("a colour plane is shorter than the frame"));
        const int rowBytes = frame.width * 3 * sample;
        std::vector<std::uint8_t> rgb(std::size_t(rowBytes) * std::size_t(frame.height));
        // Weaves the planes into one row of red, green and blue per pixel. At 16 bits, green of
        // pixel 2 goes to byte (2 * 3 + 1) * 2 = 14 of its row and comes from byte 4 of the green
        // plane's row.
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x)
                for (int c = 0; c < 3; ++c)
                    std::memcpy(
                        &rgb[std::size_t(y) * rowBytes + std::size_t(x * 3 + c) * sample],
                        &planes[c][std::size_t(y) * frame.bytesPerLine + std::size_t(x) * sample],
                        std::size_t(sample));
        frame.bytes = std::move(rgb);
        frame.bytesPerLine = rowBytes;
        frame.format = RawFrame::Format::Rgb;
    }

    // Some backends (SANE's escl among them) hand over every page in colour,
    // whatever the mode; a page scanned in a gray mode is stored gray.
    if (frame.format == RawFrame::Format::Rgb) {
        // The mode is read back from the device, so one set through SetOptionText counts as well.
        // If it cannot be read, the page stays in colour.
        const std::optional<QString> mode = impl.GetString(impl.Find(SANE_NAME_SCAN_MODE));
        if (mode && (Contains(*mode, "gray") || Contains(*mode, "grey")))
            MakeGray(frame);
    }
    // Read from the device and not taken from the request, because SetNumber may have moved the
    // value. An axis that cannot be read is stored as 0.
    frame.xResolution = XResolution();
    frame.yResolution = YResolution();
    if (!impl.feeder) {
        // A flatbed gives one page per run.
        sane_cancel(impl.H());
        // Cleared along with the cancel, so that the next call's finish and Close do not cancel
        // the same run again. With the feeder both steps are skipped and the run stays open for
        // the next sheet.
        impl.scanning = false;
        impl.flatbedDone = true;
    }
    result.status = AcquireStatus::Page;
    result.frame = std::move(frame);
    return result;
}

std::unique_ptr<Scanner> CreateSaneScanner() {
    return std::make_unique<SaneScanner>();
}

void ShutdownSane() {
    // Scanners that still exist hold references of their own, so sane_exit waits for the last of
    // them. A scanner created after this call gets no library.
    SaneRuntime::Shutdown();
}

} // namespace ll::scanning::sane
