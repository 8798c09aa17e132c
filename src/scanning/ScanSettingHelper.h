#pragma once

#include "core/AppGlobals.h"
#include "core/Result.h"
#include "scanning/ScanSettings.h"

#include <QDomDocument>
#include <QString>
#include <optional>
#include <vector>

namespace ll::scanning {

// Holds the scanner options and the scan profiles of ScannerConfig.xml for
// the whole process, and writes the options back after a scan.
class ScanSettingHelper {
public:
    // Reads the file as ReLoadScanSettings; LoadResult() tells how it went.
    ScanSettingHelper();

    // Reads the file again. A missing or broken file fails with the
    // operator's message and keeps both records; a bad option stops the
    // reading there (keeping what was read and the old profile list); a bad
    // profile value ends that profile's reading, the profile is still
    // listed. Those two are logged; the reading counts as done.
    core::Result ReLoadScanSettings();
    // The result of the last reading.
    const core::Result& LoadResult() const { return loadResult_; }
    // What stopped the last reading before the profiles, for the log and the
    // command line: the element and its value ("类型不匹配: Setting/Scanners/
    // Scanner/Resolution = \"abc\""), or why the file could not be read.
    // Empty when the reading went through.
    const QString& ReadStopped() const { return readStopped_; }

    // Text of Setting/Scanners/Scanner/`name`; empty when absent.
    QString GetScannerOption(const QDomDocument& document, const QString& name);

    // Writes CurrentScannerSetting into every Scanner element of the file:
    // only elements that exist, and only the options the last reading got
    // (a reading that stopped at a bad element leaves that one and the rest
    // as they are in the file instead of overwriting them with zeros).
    // A file that cannot be read fails with the operator's message.
    core::Result SaveScannerSetting();

    ScannerSetting& CurrentScannerSetting() { return current_; }
    // Profiles in file order (position 1 is element 0).
    std::vector<ScanImageProcessSetting>& ScanImageProcessSettings() { return profiles_; }

private:
    bool ReadScannerOptions(const QDomDocument& document);

    ScannerSetting current_;
    std::vector<ScanImageProcessSetting> profiles_;
    unsigned readOptions_ = 0; // bit i: option i of the file's order was read
    core::Result loadResult_;
    QString readStopped_;
};

// One instance for the process, released by CloseGlobalVariable after the
// page helper.
using SharedScanSettingHelper = core::SharedHelper<ScanSettingHelper, 2>;

// Conversions with the rules of the configuration file; a failure leaves
// its description in *error.
namespace SettingText {
std::optional<std::int16_t> ToInt16(const QString& text, QString* error); // whole text, rounded
std::optional<float> ToSingle(const QString& text, QString* error);       // whole text
std::optional<bool> ToBoolean(const QString& text, QString* error); // "True"/"False" or a number
std::optional<std::int16_t> LeadingInt16(const QString& text,
                                         QString* error); // leading number, empty = 0
} // namespace SettingText

} // namespace ll::scanning
