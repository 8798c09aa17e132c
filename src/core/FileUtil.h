#pragma once

#include <QString>
#include <optional>

// File and folder routines. Paths are plain text with "/" as separator and are
// never normalised. Routines that "show" a message do so through the
// installed notifier (see Hooks.h), captioned with the application title
// unless a caption is named.
namespace ll::core {

// True when a folder of that path exists.
bool FolderExist(const QString& path);

// True when a file (not a folder) of that path exists.
bool FileExist(const QString& path);

// Deletes the file, read-only files included. False, silently, when there is
// no such file or it cannot be deleted.
bool FileDelete(const QString& path);

// Deletes the folder with everything in it, read-only items included.
// Symbolic links are removed, never followed.
bool FolderDelete(const QString& path);

// Copies source to destination, creating the destination's missing folders
// and replacing an existing (even read-only) destination file. The copy is
// written beside the destination and renamed over it, so a failed copy leaves
// the old destination intact. False at once, silently, when the source file
// does not exist.
bool DialogFileCopy(const QString& source, const QString& destination);

// DialogFileCopy, then deletes the source. Moving a file onto itself keeps it.
bool FileMove(const QString& source, const QString& destination, bool showError);

// A move between any two paths (FileMove with errors shown).
bool RenameFile(const QString& oldPath, const QString& newPath);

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
