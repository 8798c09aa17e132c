#pragma once

#include <QByteArray>
#include <QString>

namespace ll::core {

// Writes the bytes to a temporary file beside the target and renames it over
// the target, so a crash or a full disk leaves the old file intact. On failure
// returns false and puts a description into *error when given.
bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// A fresh, empty, uniquely named file in the folder of `target` (the name
// starts with a dot and the target's name). Used for work that must be renamed
// over the target afterwards. Returns empty text when none can be created.
QString CreateTempFileBeside(const QString& target);

} // namespace ll::core
