/*
 * Wraps std::filesystem for QString paths and collects failures in error codes. The queries reduce
 * a path's status to a bool or a small number, while the deletes widen permissions first and then
 * remove. A copy goes through a temporary file and a rename, and a move is that copy followed by a
 * delete, so both rely on the folder walk that creates missing parents. The string helpers at the
 * end only cut text and never touch the disk.
 */
#include "core/FileUtil.h"

#include "core/AppGlobals.h"
#include "core/AtomicFile.h"
#include "core/Log.h"

#include <QFile>
#include <QStringList>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace ll::core {
namespace {

// encodeName gives the bytes QFile itself would use, so both libraries address the same file.
fs::path ToFs(const QString& path) {
    return fs::path(QFile::encodeName(path).toStdString());
}

QString Describe(const std::error_code& ec) {
    return QString::fromLocal8Bit(ec.message());
}

void Log(const QString& text) {
    WriteLog(text, AppTitle);
}

// Gives the owner write (and, for folders, search) permission so the item and
// its children can be removed. Never follows a symbolic link.
void MakeRemovable(const fs::path& p) {
    std::error_code ec;
    auto st = fs::symlink_status(p, ec);
    if (ec || fs::is_symlink(st))
        return;
    // Removing a child needs write and search permission on its folder, so a folder gets all owner
    // bits and a file only the write bit.
    auto add = fs::is_directory(st) ? fs::perms::owner_all : fs::perms::owner_write;
    fs::permissions(p, add, fs::perm_options::add | fs::perm_options::nofollow, ec);
}

} // namespace

bool FolderExist(const QString& path) {
    std::error_code ec;
    bool exists = fs::is_directory(ToFs(path), ec);
    // These two codes are the ordinary "no": the item is missing, or a parent in the path is a
    // file.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
        Log("FolderExist Err:" + Describe(ec) + " Path:" + path);
        return false;
    }
    return exists;
}

bool FileExist(const QString& path) {
    std::error_code ec;
    // status follows links, so a link to a file counts and a dangling link does not.
    auto st = fs::status(ToFs(path), ec);
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
        Log("FileExist Err:" + Describe(ec) + " FileName:" + path);
        return false;
    }
    return fs::exists(st) && !fs::is_directory(st);
}

bool RegularFileExist(const QString& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::status(ToFs(path), ec));
}

bool FileDelete(const QString& path) {
    fs::path p = ToFs(path);
    std::error_code ec;
    // symlink_status looks at the link itself, so a link to a folder passes this test and is
    // removed as a link.
    if (path.isEmpty() || fs::is_directory(fs::symlink_status(p, ec)))
        return false;
    MakeRemovable(p);
    return fs::remove(p, ec) && !ec;
}

Result FolderDelete(const QString& path) {
    fs::path p = ToFs(path);
    std::error_code ec;
    auto st = fs::symlink_status(p, ec);
    if (!ec && !fs::is_directory(st))
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
    if (!ec) {
        MakeRemovable(p);
        // The iterator enters a folder only on increment, after the loop body has made that folder
        // accessible; the top folder needs the same before the iterator is built. An error during
        // this pass ends it before anything is deleted.
        for (auto it = fs::recursive_directory_iterator(p, ec); !ec && it != fs::end(it);
             it.increment(ec))
            MakeRemovable(it->path());
        if (!ec)
            fs::remove_all(p, ec);
    }
    if (ec)
        return Result::Fail(Describe(ec) + "\r" + path, {}, QStringLiteral("FolderDelete"));
    return Result::Ok();
}

Result DialogFileCopy(const QString& source, const QString& destination) {
    if (!FileExist(source))
        return Result::Fail({}, "no source file " + source);
    CreateFolderTree(destination);

    std::error_code ec;
    QString temp = CreateTempFileBeside(destination);
    if (temp.isEmpty()) {
        ec = std::make_error_code(std::errc::permission_denied);
    } else {
        // The temporary file already exists, so the copy must be allowed to overwrite it.
        fs::copy_file(ToFs(source), ToFs(temp), fs::copy_options::overwrite_existing, ec);
        if (!ec && fs::is_directory(ToFs(destination)))
            ec = std::make_error_code(std::errc::is_a_directory);
        if (!ec)
            fs::rename(ToFs(temp), ToFs(destination), ec);
        if (ec) {
            // The cleanup has its own code so that ec still holds the original error for the
            // message.
            std::error_code ignored;
            fs::remove(ToFs(temp), ignored);
        }
    }
    if (ec)
        return Result::Fail(Describe(ec) + "\r" + source + "\r" + destination, {},
                            QStringLiteral("DialogFileCopy"));
    return Result::Ok();
}

Result FileMove(const QString& source, const QString& destination, bool showError) {
    std::error_code ec;
    // This compares the files themselves, so "/a/./x" and "/a/x" count as one. With no destination
    // yet it gives false and the copy goes ahead.
    if (fs::equivalent(ToFs(source), ToFs(destination), ec))
        return Result::Ok(); // deleting the "source" would delete the only copy
    if (Result copied = DialogFileCopy(source, destination); !copied)
        return copied;
    // If this fails, the finished copy stays, so both files exist.
    if (FileDelete(source))
        return Result::Ok();
    const QString text = QStringLiteral("无法删除源文件") + "\r" + source + "\r" + destination;
    return showError ? Result::Fail(text, {}, QStringLiteral("FileMove")) : Result::Fail({}, text);
}

Result RenameFile(const QString& oldPath, const QString& newPath) {
    return FileMove(oldPath, newPath, true);
}

bool CreateFolderTree(const QString& path) {
    // Only a shortcut: a dot anywhere selects the file test, so an existing folder "/a.b/c" falls
    // through to the walk, which finds each level present.
    if (path.contains(u'.') ? FileExist(path) : FolderExist(path))
        return true;
    QStringList pieces = path.split(kSeparator);
    if (pieces.size() < 2)
        return true;

    // An absolute path starts with an empty piece (the root); a relative
    // one with its first folder.
    QString current = pieces.front();
    auto ensure = [](const QString& folder) {
        if (folder.isEmpty())
            return true;
        std::error_code ec;
        fs::path p = ToFs(folder);
        if (fs::is_directory(p, ec))
            return true;
        // create_directory also gives false when another process made the folder in between; the
        // second test accepts that.
        return fs::create_directory(p, ec) || fs::is_directory(p, ec);
    };
    if (!ensure(current))
        return false;
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        current += kSeparator + pieces[i];
        // For "/a/b/c.txt" the walk ensures "/a" and "/a/b", then stops here.
        if (i == pieces.size() - 1 && pieces[i].contains(u'.'))
            break;
        if (!ensure(current))
            return false;
    }
    return true;
}

int PathKind(QString& path) {
    path = path.trimmed();
    if (path.isEmpty() || !path.startsWith(kSeparator))
        return -1;
    std::error_code ec;
    // A failed status is neither a folder nor an existing item, so errors end in -1.
    auto st = fs::status(ToFs(path), ec);
    if (fs::is_directory(st))
        return 2;
    if (fs::exists(st))
        return 1;
    return -1;
}

QString AddBackslash(const QString& text) {
    return text.endsWith(kSeparator) ? text : text + kSeparator;
}

QString LeftOfLast(const QString& text, const QString& separator) {
    // "/a/b.txt" with "/" finds index 2 and gives "/a/".
    qsizetype at = text.lastIndexOf(separator, -1, Qt::CaseInsensitive);
    return at < 0 ? QString() : text.left(at + separator.size());
}

std::optional<QString> FileBaseName(const QString& path) {
    // Without a "/" lastIndexOf gives -1, so the whole text is the name. "/a/b.tar.gz" gives
    // "b.tar", and ".x" gives an empty name rather than nothing.
    QString name = path.mid(path.lastIndexOf(kSeparator) + 1);
    qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return std::nullopt;
    return name.left(dot);
}

QString FileExtension(const QString& path) {
    qsizetype dot = path.lastIndexOf(u'.');
    return dot < 0 ? path : path.mid(dot + 1);
}

} // namespace ll::core
