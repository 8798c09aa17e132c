#pragma once

#include <QString>
#include <utility>
#include <vector>

// The settings file data.ini: Windows INI text, read and written with the
// semantics of the Windows profile-string functions.
namespace ll::core {

// AppFolder + "/data.ini".
QString IniFilePath();

// The value of `key` in `section` (names matched without regard to case; the
// value is the text after the first "=", blanks and one pair of surrounding
// quotes removed, cut to 1023 characters). A missing or empty value is
// written back as `defaultValue`, which is then returned. Empty text on
// failure.
QString ReadIni(const QString& file, const QString& section, const QString& key,
                const QString& defaultValue);

// Stores the value under the key: an existing key is replaced in place, a
// missing key is appended to its section, a missing section to the file.
// Every other line is kept as it was. The file is rewritten as UTF-8 through a
// temporary file and a rename. A value is stored up to its first line break.
// Returns false (and logs) when the file could not be written.
bool WriteIni(const QString& file, const QString& section, const QString& key,
              const QString& value);

// WriteIni for several keys of one section in one rewrite of the file (one
// disk flush instead of one per key); missing keys are added in the order
// given.
bool WriteIniValues(const QString& file, const QString& section,
                    const std::vector<std::pair<QString, QString>>& values);

} // namespace ll::core
