#pragma once

#include "core/Result.h"
#include "scanning/ScannerConfig.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace ll::scanning {

// The scanner options as the settings dialog edits them: the page sizes it
// offers, the scan area, and what it reads from and writes into the
// Setting/Scanners/Scanner elements of ScannerConfig.xml.

// The four edges of the scan area as the operator types them, in inches.
// `right` and `bottom` are edges, not widths.
struct ScanAreaTexts {
    QString left, top, right, bottom;
    bool operator==(const ScanAreaTexts&) const = default;
};

struct ScanArea {
    double left = 0, top = 0, right = 0, bottom = 0;
};

struct PageSizeEntry {
    QString name;  // as listed
    QString frame; // "left,top,right,bottom" in inches; empty for the custom entry
};

// The page-size list; a stored PageSize is a position in it.
const std::vector<PageSizeEntry>& PageSizes();
inline constexpr int kCustomPageSize = 14;

// The area a page-size entry puts into the four boxes: the entry's frame,
// or for the custom entry the margins stored in the file. Nothing for a
// position outside the list.
std::optional<ScanAreaTexts> PageSizeArea(int position, const ScanAreaTexts& stored);

// The operator's texts as a usable scan area: four numbers, none negative,
// the right edge beyond the left and the bottom below the top. Otherwise
// nothing, with the operator's message in *problem.
core::Expected<ScanArea> ParseScanArea(const ScanAreaTexts& texts);

inline const QString kScanAreaNotNumbersText = QStringLiteral("扫描区域的各项值必须是数字.");
inline const QString kScanAreaEmptyText =
    QStringLiteral("扫描区域的右边距必须大于左边距，底边距必须大于上边距.");

// What the dialog shows from the file, before the device's lists are known.
struct ScannerDialogOptions {
    bool showScanner = false;
    bool duplex = false;
    bool autoFeed = false;
    std::optional<int> pixel;    // position in the device's pixel-type list
    QString resolution;          // as stored; selects the entry with that text
    std::optional<int> pageSize; // position in PageSizes()
    ScanAreaTexts storedArea;    // LMargin, TMargin, WMargin, HMargin as stored
};

// Reading: the flags by the leading number of their text, Pixel and
// PageSize as whole numbers, the rest as text. Every Scanner element of
// Setting/Scanners is read in turn (the last one wins); none is no failure.
// A missing element or a value that is no number leaves that option as it
// was and is named in `problems` (one line each, for the log); the other
// options are still read.
struct ScannerDialogOptionsRead {
    ScannerDialogOptions options;
    QStringList problems;
};
ScannerDialogOptionsRead ReadScannerDialogOptions(const ScannerConfig& config);

// What the dialog writes.
struct ScannerDialogChoices {
    bool showScanner = false;
    // False when the device could not be asked: then only ShowScanner is
    // written and the device options in the file stay as they are.
    bool deviceOptions = true;
    int pixel = -1;     // -1: none selected
    QString resolution; // empty: none selected, the stored one stays
    bool duplex = false;
    bool autoFeed = false;
    int pageSize = -1; // -1: none selected
    ScanAreaTexts area;
};

// Sets the elements that exist in every Scanner child of Setting/Scanners;
// no element is created, nothing else in the file changes. A file without
// Setting/Scanners is left as it is.
void ApplyScannerDialogChoices(ScannerConfig& config, const ScannerDialogChoices& choices);

// Reads the file, applies the choices and writes it back through a
// temporary file and a rename. Fails (without writing) when the file is
// missing (NotFound) or cannot be read (Corrupt), and when the write fails
// (WriteFailed: the old file stays); `detail` says why.
core::Result SaveScannerDialogChoices(const QString& path, const ScannerDialogChoices& choices);

} // namespace ll::scanning
