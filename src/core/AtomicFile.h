#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QString>

namespace ll::core {

// Writes the bytes to a temporary file beside the target and renames it over
// the target, so a crash or a full disk leaves the old file intact. A new file
// gets the mode a plain creation gives (the umask applied); a replaced one
// keeps its mode. A symbolic link or a pipe at the path is replaced by the
// file, never written through; a folder there is refused. A failure
// (WriteFailed) says why in its detail.
core::Result WriteFileAtomically(const QString& path, const QByteArray& bytes);

// A fresh, empty, uniquely named file in the folder of `target` (the name
// starts with a dot and the target's name and ends in `suffix`), created with
// the mode a plain creation of the target would give. Used for work that is
// put in place with ReplaceWithTempFile afterwards. Returns empty text when
// none can be created.
QString CreateTempFileBeside(const QString& target, const QString& suffix = {});

// A fresh, empty, uniquely named file for a copy that leaves the application
// (an export): "." + the target's name + ".part-XXXXXX" beside it, so that
// nothing collecting files by their extension takes in an incomplete one.
// Put in place with ReplaceWithTempFile. Empty text when none can be created.
QString CreatePartFileBeside(const QString& target);

// The file a partial file of CreatePartFileBeside becomes (".A.pdf.part-Xy12ab"
// gives "A.pdf" in the same folder); any other path as it is. Writers that
// choose a format by the extension look at this name.
QString PartFileTarget(const QString& path);

// Renames `temp` over `target`. A target that exists keeps its mode; a new
// one has the temporary file's. On failure the temporary file is removed,
// the target is left as it was and the failure (WriteFailed) says why.
core::Result ReplaceWithTempFile(const QString& temp, const QString& target);

} // namespace ll::core
