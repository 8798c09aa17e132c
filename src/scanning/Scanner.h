#pragma once

#include "core/Result.h"
#include "imaging/RawFrame.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <vector>

namespace ll::scanning {

struct DeviceInfo {
    QString name; // what Open takes, e.g. "test:0"
    QString vendor;
    QString model;
    QString type;
    bool demonstration = false; // offered only because no real scanner was found
};

// One entry of a device's pixel-type list. The names "black & white",
// "grayscale" and "rgb" are the ones the panel translates; a device mode we
// cannot classify keeps its own name.
struct PixelType {
    QString name;
    QString mode;  // the device's own mode value that selects this entry
    int depth = 0; // bits per sample sent with the mode, 0 when the device has no depth choice
};

enum class AcquireStatus {
    Page,      // `frame` holds the next page
    End,       // normal end: the feeder is empty, or the flatbed page was delivered
    Cancelled, // stopped on request
    Failed,    // jam, open cover, I/O error, ...: `failure` says which
};

// What stopped a feeder run that the operator can clear and go on from.
enum class FeederFault {
    None,
    Jammed,     // a sheet stuck in the feeder
    CoverOpen,  // the feeder's cover was opened
    DoubleFeed, // two sheets were pulled in together
    NoPaper,    // the feeder was empty when the run started
};

// The operator's words for a double feed.
inline const QString kDoubleFeedText = QStringLiteral("重张进纸，扫描已停止");

struct AcquireResult {
    AcquireStatus status = AcquireStatus::End;
    imaging::RawFrame frame;
    // Status Failed: the operator's words and the device's own cause.
    core::Failure failure;
    FeederFault fault = FeederFault::None;
};

// One of the device's own options, as its options dialog shows it.
struct DeviceOption {
    enum class Type { Bool, Int, Fixed, String, Button };
    QString name; // the device's key, e.g. "resolution"
    QString title;
    QString description;
    QString group; // the group it follows in the device's list
    QString unit;  // "dpi", "mm", "%", "px", "bit", "µs" or empty
    Type type = Type::Int;
    bool active = true;    // inactive options are shown greyed
    bool settable = true;  // false: a reading of the device (a sensor)
    bool advanced = false; // folded away until the operator asks
    int count = 1;         // values held; more than one: shown, not edited
    // Range constraint (numbers), else the choices (numbers or texts).
    bool hasRange = false;
    double min = 0, max = 0, step = 0;
    std::vector<double> numberChoices;
    QStringList textChoices;
    QString value; // the current value as text ("1"/"0" for a switch)
};

// A value the operator set in the device's dialog, to be set again, in
// order, on the device opened for the scan.
struct DeviceSetting {
    QString name;
    QString value;
    bool operator==(const DeviceSetting&) const = default;
};

// The scanner as the acquisition and the settings dialog see it: device
// choice, a session, the capabilities they set and page-by-page delivery.
// Operations that can be refused answer with the failure and its cause
// (the device's own status text where it has one); callers log it under
// their own name.
class Scanner {
public:
    virtual ~Scanner() = default;

    // The devices found; a failure when the driver could not be asked.
    virtual core::Expected<std::vector<DeviceInfo>> ListDevices() = 0;

    // Opens a session on the named device (closing any open one first).
    virtual core::Result Open(const QString& name) = 0;
    // Ends the session; harmless when none is open.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Name of the open device; empty when none is open.
    virtual QString CurrentName() const = 0;

    // Pixel type. The list is in the order bilevel, gray, colour, then any
    // other mode; a stored position selects an entry of it.
    virtual std::vector<PixelType> PixelTypes() const = 0;
    virtual int CurrentPixelType() const = 0; // position, -1 when unknown
    virtual core::Result SetPixelType(int position) = 0;

    // Resolution in dots per inch; set separately where the device allows.
    virtual bool SupportsResolution() const = 0;
    // The resolutions to offer, ascending: for a device that takes a range,
    // the panel's values it takes exactly; for one with a list of values,
    // that list (see ListedResolutions). Empty without a resolution option.
    virtual std::vector<int> SupportedResolutions() const = 0;
    virtual int XResolution() const = 0;
    virtual int YResolution() const = 0;
    virtual core::Result SetXResolution(int dpi) = 0;
    virtual core::Result SetYResolution(int dpi) = 0;

    virtual bool SupportsFeeder() const = 0;
    virtual bool FeederEnabled() const = 0;
    virtual core::Result SetFeederEnabled(bool enabled) = 0;

    virtual bool SupportsDuplex() const = 0;
    virtual bool DuplexEnabled() const = 0;
    virtual core::Result SetDuplexEnabled(bool enabled) = 0;

    // Scan area in inches from the top-left corner; clamped to the device.
    virtual core::Result SetFrame(double left, double top, double right, double bottom) = 0;

    // Scans the next page. Feeder runs deliver pages until End; a flatbed
    // delivers one page and then End.
    virtual AcquireResult AcquireNext() = 0;
    // Asks a running AcquireNext to stop; safe from any thread.
    virtual void RequestCancel() = 0;

    // The device's own options, in its order (an open session needed).
    virtual core::Expected<std::vector<DeviceOption>> DescribeOptions() const {
        return core::Fail(core::FailKind::Unsupported, QStringLiteral("no option list"));
    }
    // Sets one of them from text (a number, "1"/"0" for a switch, one of
    // the choices); a button is pressed whatever the text. Setting one may
    // change others: read the list again afterwards.
    virtual core::Result SetOptionText(const QString& option, const QString& /*value*/) {
        return core::Fail(core::FailKind::Unsupported, QStringLiteral("no option ") + option);
    }
};

// The resolutions the scan panel and the settings dialog list when the
// device is not known or takes none of them exactly (it then uses its
// nearest).
inline const std::vector<int>& PanelResolutions() {
    static const std::vector<int> list{50, 75, 100, 150, 200, 300, 600, 1200};
    return list;
}

// What to offer of a device's own list of resolutions: the list, ascending,
// once each; a long list (some devices list every step of 25 dpi) only where
// it meets the panel's values, so the choice stays short.
inline std::vector<int> ListedResolutions(std::vector<int> values) {
    constexpr std::size_t kLongList = 16;
    std::erase_if(values, [](int dpi) { return dpi <= 0; });
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    if (values.size() <= kLongList)
        return values;
    std::vector<int> common;
    for (int dpi : PanelResolutions())
        if (std::binary_search(values.begin(), values.end(), dpi))
            common.push_back(dpi);
    return common.empty() ? values : common;
}

} // namespace ll::scanning
