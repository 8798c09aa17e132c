#pragma once

#include "core/Result.h"

#include <QString>
#include <optional>

// File and folder routines. Paths are plain text with "/" as separator and are
// never normalised. Nothing here shows anything: the routines that copy, move
// or delete return the operator's text for an unexpected file-system error
// (with its caption) and the front end shows it where an operator's command
// ran into it; the queries log it.
namespace ll::core {

// True when a folder of that path exists. An unexpected error is logged
// ("FolderExist Err:...") and gives false.
bool FolderExist(const QString& path);

// True when a file (not a folder) of that path exists. An unexpected error is
// logged ("FileExist Err:...") and gives false.
bool FileExist(const QString& path);

// True when the path names a regular file (a link to one counts): not a
// folder, a pipe or a device, which would block or mislead a reader.
bool RegularFileExist(const QString& path);

// Deletes the file, read-only files included. False, silently, when there is
// no such file or it cannot be deleted.
bool FileDelete(const QString& path);

// Deletes the folder with everything in it, read-only items included.
// Symbolic links are removed, never followed. On failure the message is the
// error's description, CR and the path, captioned "FolderDelete".
Result FolderDelete(const QString& path);

// Copies source to destination, creating the destination's missing folders
// and replacing an existing (even read-only) destination file. The copy is
// written beside the destination and renamed over it, so a failed copy leaves
// the old destination intact. Fails at once, without a message for the
// operator, when the source file does not exist; otherwise a failure's
// message is the description, CR, source, CR, destination, captioned
// "DialogFileCopy".
Result DialogFileCopy(const QString& source, const QString& destination);

// DialogFileCopy, then deletes the source. Moving a file onto itself keeps
// it. A failed copy fails with the copy's message; a source that cannot be
// deleted fails with a message captioned "FileMove" when showError is set
// and without one otherwise.
Result FileMove(const QString& source, const QString& destination, bool showError);

// A move between any two paths (FileMove with its errors reported).
Result RenameFile(const QString& oldPath, const QString& newPath);

// Creates every missing folder of the path. A last component that contains a
// "." is taken for a file name and not created, so the routine serves both
// folder and file paths.
bool CreateFolderTree(const QString& path);

// Trims the path in place; 1 when it names an existing file, 2 for an
// existing folder, -1 otherwise (also for empty or relative paths).
int PathKind(QString& path);

// The text with "/" appended unless it already ends in one ("" gives "/").
QString AddBackslash(const QString& text);

// The text up to and including the last occurrence of the separator (case
// ignored); empty when it does not occur.
QString LeftOfLast(const QString& text, const QString& separator);

// The part after the last "/" and before the last "." of that part;
// nothing when that part has no ".".
std::optional<QString> FileBaseName(const QString& path);

// The text after the last "." of the whole path; the whole path when it has
// none.
QString FileExtension(const QString& path);

} // namespace ll::core
