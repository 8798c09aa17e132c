#pragma once

#include "core/Progress.h"
#include "core/Result.h"
#include "imaging/Image.h"
#include "scanning/Scanner.h"
#include "scanning/ScannerOptions.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace ll::scanning {

// What the settings dialog may offer for the device: each option only when
// the device has it.
struct DeviceOptionChoices {
    // Ok, or why the device could not be asked (then nothing is offered).
    core::Result failure;
    QString deviceName;
    bool resolutionEnabled = false;
    // DeviceResolutions: the same list the scan panel shows.
    std::vector<int> resolutions;
    bool pixelEnabled = false;
    QStringList pixelNames; // the device's names, in its order
    bool duplexEnabled = false;
    bool feederEnabled = false;
};

// Opens the device `deviceName`, or the first one found when empty. The
// failure's message is kScannerOpenFailedText, its detail the device's cause.
core::Result OpenNamedOrFirst(Scanner& scanner, const QString& deviceName);

// The resolutions the scan panel and the settings dialog offer for the open
// device: its own (Scanner::SupportedResolutions), or PanelResolutions when
// it has none to offer or no device is open.
std::vector<int> DeviceResolutions(const Scanner& scanner);

// Opens the device (`deviceName`, or the first one found when empty), reads
// its capabilities and closes it again.
DeviceOptionChoices ProbeDeviceOptions(Scanner& scanner, const QString& deviceName);

// A preview above this resolution first shows a quick look at it: enough
// to judge the area, small enough to come at once.
inline constexpr int kPreviewResolution = 75;

struct PreviewRequest {
    // False when the device could not be asked: it scans as it is set.
    bool applyOptions = true;
    int pixel = -1;     // position in the device's list; -1 leaves the mode
    int resolution = 0; // the chosen one; 0 for none
    bool duplex = false;
    bool feeder = false;
    std::optional<ScanArea> area; // none: the device's whole area
    // Called on the preview's thread with the quick look, before the page
    // at the chosen resolution is scanned.
    std::function<void(const imaging::Image& page)> overview;
};

struct PreviewResult {
    core::Result failure; // ok, or the operator's message and the detail
    imaging::Image page;  // the first page delivered
    // Options the device refused, one line each for the log; the preview
    // still ran without them.
    QStringList refused;
};

// Scans one page with the chosen options, at the chosen resolution (after
// a quick look at kPreviewResolution, see PreviewRequest::overview), and
// closes the device. Runs off the user-interface thread; a cancel through
// `progress` stops the device.
PreviewResult ScanPreview(Scanner& scanner, const QString& deviceName,
                          const PreviewRequest& request, const core::Progress& progress = {});

} // namespace ll::scanning
