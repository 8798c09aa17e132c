/*
 * Picks the folder the process works in, fills it with shipped files and tears down shared objects
 * at the end. ResolveAppFolder only returns a path; the caller hands it to SetAppFolder, which
 * writes two plain globals without a lock, so that call belongs before other threads read them.
 * The release table is filled when a SharedHelper with a rank is first used, and
 * CloseGlobalVariable walks it.
 */
#include "core/AppGlobals.h"

#include "core/AtomicFile.h"
#include "core/Log.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <map>

namespace ll::core {

QString ResolveAppFolder(const QString& executableFolder, const QString& defaultsFolder) {
    QFileInfo exeDir(executableFolder);
    if (QFileInfo::exists(executableFolder + "/" + kScannerConfigName) && exeDir.isWritable())
        return QDir::cleanPath(exeDir.absoluteFilePath());

    auto env = QProcessEnvironment::systemEnvironment();
    QString dataHome = env.value("XDG_DATA_HOME");
    // A relative value counts as unset, because the folder would otherwise change with the working
    // directory.
    if (dataHome.isEmpty() || QDir::isRelativePath(dataHome))
        dataHome = QDir::homePath() + "/.local/share";
    QString folder = QDir::cleanPath(dataHome + "/Ledgerline");
    QDir().mkpath(folder);
    // Runs on every start that gets this far, not just the first, so files new in a release also
    // reach a folder that already exists.
    SeedDefaults(folder, defaultsFolder);
    return folder;
}

namespace {

// The user guide is the application's own text, not the operator's: a newer
// release brings its pages up to date. Everything else is only ever added.
bool IsShippedGuide(const QString& relativePath) {
    // The slash keeps the match to the folder: "guide/a.png" is accepted, "guidebook.txt" is not.
    return relativePath == kUserGuideName || relativePath.startsWith(kUserGuideFolder + '/');
}

} // namespace

bool SeedDefaults(const QString& target, const QString& defaultsFolder) {
    bool ok = true;
    const QDir source(defaultsFolder);
    // A defaults folder that does not exist yields no files, so the function then returns true
    // without copying.
    QDirIterator files(defaultsFolder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString from = files.next();
        const QString relative = source.relativeFilePath(from);
        const QString destination = target + "/" + relative;
        const bool exists = QFileInfo::exists(destination);
        if (exists && !IsShippedGuide(relative))
            continue;
        QFile in(from);
        if (!in.open(QIODevice::ReadOnly)) {
            ok = false;
            continue;
        }
        const QByteArray bytes = in.readAll();
        // An identical guide file is left alone instead of being rewritten at each start; one that
        // cannot be read counts as different.
        if (exists) {
            QFile current(destination);
            if (current.open(QIODevice::ReadOnly) && current.readAll() == bytes)
                continue;
        }
        // The sub-folder must exist first, since the atomic write creates its temporary file
        // beside the destination. A failure is logged and the loop goes on with the other files.
        const Result written =
            QDir().mkpath(QFileInfo(destination).absolutePath())
                ? WriteFileAtomically(destination, bytes)
                : Fail(FailKind::WriteFailed, QStringLiteral("the folder cannot be made"));
        if (!written) {
            WriteLog("SeedDefaults-Err:" + written.text() + " " + destination, AppTitle);
            ok = false;
        }
    }
    return ok;
}

QString InstalledDefaultsFolder(const QString& executableFolder) {
    // For "/usr/bin" this gives "/usr/share/ledgerline".
    const QString folder = QDir::cleanPath(executableFolder + "/../share/ledgerline");
    return QFileInfo(folder + "/" + kScannerConfigName).isFile() ? folder : QString();
}

void SetAppFolder(const QString& folder) {
    AppFolder = folder;
    BatchRoot = folder + kSeparator + kBatchFolderName;
}

namespace {
// A function-local static exists as soon as someone registers, even during static initialisation.
// The map's key order gives the ascending ranks.
std::map<int, void (*)() noexcept>& SharedReleases() {
    static std::map<int, void (*)() noexcept> releases;
    return releases;
}
} // namespace

void RegisterSharedRelease(int rank, void (*release)() noexcept) {
    SharedReleases()[rank] = release;
}

void CloseGlobalVariable() {
    WriteTrace("Begin CloseGlobalVariable");
    // Entries stay registered after the run; on a second call the release of a SharedHelper resets
    // a slot that is already empty.
    for (auto& [rank, release] : SharedReleases())
        release();
    WriteTrace("End CloseGlobalVariable");
}

} // namespace ll::core
