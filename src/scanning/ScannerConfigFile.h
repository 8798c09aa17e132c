#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <optional>

namespace ll::scanning {

// Loading and saving ScannerConfig.xml for every writer (the settings store,
// the settings dialog, the profile editor), so that all of them read the
// same encodings and all saves are atomic and UTF-8.
namespace ScannerConfigFile {

// Application folder + "/ScannerConfig.xml".
QString Path();

enum class LoadStatus { Loaded, Missing, Corrupt };

// Reads UTF-8 (with or without a byte-order mark or declaration) and files
// that declare GB2312, GBK or GB18030; the declaration of a loaded document
// then says UTF-8. Corrupt: unreadable, not well-formed or without a root.
LoadStatus Load(const QString& path, QDomDocument* document, QString* error = nullptr);

// Writes the whole document as UTF-8 through a temporary file and a rename.
// Comments, other elements and the order of everything are kept.
bool Save(const QString& path, const QDomDocument& document, QString* error = nullptr);

// The first element matching a path of child names ("Setting/Scanners/...")
// from `from` (a document or an element), searching in document order.
QDomElement SelectSingle(const QDomNode& from, const QString& path);

// Replaces an element's content by one text node.
void SetElementText(QDomElement element, const QString& text);

// A name the profile path can address: an XML name without ':' (Chinese
// letters are fine).
bool IsValidProfileName(const QString& name);

// True when `name` is usable for a new profile: valid and selecting no
// element under the root (so neither an existing profile nor "Scanners").
// A name that cannot address an element at all also leaves a description
// in *error (a taken name is no failure and leaves none).
bool IsAvailableName(const QDomDocument& document, const QString& name, QString* error = nullptr);

// The first "新预处理" + i (i = 1, 2, ...) that is available.
QString GetNewName(const QDomDocument& document);

// Appends a new, empty profile tree named `name` as the root's last child.
// Null when the name is not valid.
QDomElement NewScanProfile(QDomDocument& document, const QString& name);

// Removes the profile element `name` from the root. False when absent.
bool RemoveScanProfile(QDomDocument& document, const QString& name);

} // namespace ScannerConfigFile

} // namespace ll::scanning
