#pragma once

#include "core/AppGlobals.h"
#include "core/Result.h"
#include "scanning/ScanSettings.h"
#include "scanning/ScannerConfig.h"

#include <QString>
#include <cstdint>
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
    bool ReadScannerOptions(const ScannerConfig& config);

    ScannerSetting current_;
    std::vector<ScanImageProcessSetting> profiles_;
    unsigned readOptions_ = 0; // bit i: option i of the file's order was read
    core::Result loadResult_;
    QString readStopped_;
};

// One instance for the process, released by CloseGlobalVariable after the
// page helper.
using SharedScanSettingHelper = core::SharedHelper<ScanSettingHelper, 2>;

// Fills a profile record from the profile's values in file order. A value
// that does not convert ends the reading: the record holds what came before
// it and the failure's detail names the conversion ("类型不匹配"), the
// element and its text.
core::Result FillScanImageProcessSetting(const ScanProfileEntry& profile,
                                         ScanImageProcessSetting& record);

// Conversions with the rules of the configuration file; a failure's detail
// is "类型不匹配" (no number) or "溢出" (out of range).
namespace SettingText {
core::Expected<std::int16_t> ToInt16(const QString& text);      // whole text, rounded
core::Expected<float> ToSingle(const QString& text);            // whole text
core::Expected<bool> ToBoolean(const QString& text);            // "True"/"False" or a number
core::Expected<std::int16_t> LeadingInt16(const QString& text); // leading number, empty = 0
} // namespace SettingText

} // namespace ll::scanning
