#include "core/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace ll::core {

namespace {

fs::path ToFs(const QString& path) {
    return fs::path(QFile::encodeName(path).toStdString());
}

QString RandomTag() {
    static constexpr char kChars[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString tag;
    for (int i = 0; i < 6; ++i)
        tag += QChar(kChars[QRandomGenerator::global()->bounded(int(sizeof kChars) - 1)]);
    return tag;
}

} // namespace

Result WriteFileAtomically(const QString& path, const QByteArray& bytes) {
    std::error_code ec;
    const fs::file_status entry = fs::symlink_status(ToFs(path), ec);
    if (!ec && fs::is_directory(entry))
        return Fail(FailKind::WriteFailed, path + QStringLiteral(" is a folder"));
    if (!ec && fs::exists(entry) && !fs::is_regular_file(entry)) {
        // A link or a pipe where our file belongs: QSaveFile would write
        // through it (the link's target, a reader at the pipe's end). The
        // entry itself is replaced by the file instead.
        const QString temp = CreateTempFileBeside(path);
        QFile file(temp);
        if (temp.isEmpty() || !file.open(QIODevice::WriteOnly) ||
            file.write(bytes) != bytes.size() || !file.flush()) {
            const QString why = temp.isEmpty() ? QStringLiteral("no temporary file beside ") + path
                                               : file.errorString();
            file.close();
            QFile::remove(temp);
            return Fail(FailKind::WriteFailed, why);
        }
        file.close();
        return ReplaceWithTempFile(temp, path);
    }
    // QSaveFile creates its file as a plain creation would and gives it the
    // replaced file's permissions.
    QSaveFile file(path);
    // The explicit flush: commit() flushes too, but loses a failure of that
    // last write and would put a short file in place (a full disk, a size
    // limit).
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() ||
        !file.commit()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return Fail(FailKind::WriteFailed, why);
    }
    return {};
}

namespace {

// A new empty file `stem` + 6 random characters + `suffix`.
QString CreateUniqueFile(const QString& stem, const QString& suffix) {
    // An exclusive creation with the default mode: the umask (or the folder's
    // default ACL) applies as for any new file, unlike QTemporaryFile's 0600
    // that would survive the rename.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = stem + RandomTag() + suffix;
        QFile file(name);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return name;
        if (!file.exists())
            return {};
    }
    return {};
}

const QString kPartTag = QStringLiteral(".part-");

} // namespace

QString CreateTempFileBeside(const QString& target, const QString& suffix) {
    const QFileInfo info(target);
    return CreateUniqueFile(info.absolutePath() + "/." + info.fileName() + ".", suffix);
}

QString CreatePartFileBeside(const QString& target) {
    const QFileInfo info(target);
    return CreateUniqueFile(info.absolutePath() + "/." + info.fileName() + kPartTag, {});
}

QString PartFileTarget(const QString& path) {
    static const QRegularExpression part(QStringLiteral("^\\.(.+)\\.part-[A-Za-z0-9]{6}$"));
    const QFileInfo info(path);
    const QRegularExpressionMatch match = part.match(info.fileName());
    if (!match.hasMatch())
        return path;
    const QString dir = path.left(path.size() - info.fileName().size());
    return dir + match.captured(1);
}

Result ReplaceWithTempFile(const QString& temp, const QString& target) {
    std::error_code ec;
    // Not followed: the mode of a link's target is not the target's to give.
    const fs::file_status old = fs::symlink_status(ToFs(target), ec);
    // File systems without Unix modes (FAT sticks, some shares) refuse the
    // change; the copy is still wanted there.
    if (!ec && fs::is_regular_file(old))
        fs::permissions(ToFs(temp), old.permissions(), fs::perm_options::replace, ec);
    ec.clear();
    fs::rename(ToFs(temp), ToFs(target), ec);
    if (!ec)
        return {};
    const QString why = QString::fromLocal8Bit(ec.message());
    std::error_code ignored;
    fs::remove(ToFs(temp), ignored);
    return Fail(FailKind::WriteFailed, why);
}

} // namespace ll::core
