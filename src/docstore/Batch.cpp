#include "docstore/Batch.h"

#include "core/AppGlobals.h"
#include "core/FileUtil.h"
#include "core/Log.h"
#include "core/NameRules.h"
#include "docstore/BatchRecovery.h"
#include "docstore/DocumentNames.h"

#include <QDir>
#include <QFile>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace ll::docstore {
namespace {

fs::path ToFs(const QString& path) {
    return fs::path(QFile::encodeName(path).toStdString());
}

QString FromFs(const fs::path& path) {
    return QFile::decodeName(path.native().c_str());
}

// The batch folder itself, also when its name holds a dot (the general
// folder helper takes a dotted last part for a file name).
bool MakeBatchFolderOnDisk(const QString& path) {
    std::error_code ec;
    fs::create_directories(ToFs(path), ec);
    return core::FolderExist(path);
}

bool BatchRootUsable() {
    return !core::BatchRoot.isEmpty() && QDir::isAbsolutePath(core::BatchRoot);
}

// True when the path names a folder directly inside BatchRoot; the only
// kind of folder a batch operation may create, replace or delete.
bool IsBatchFolderPath(const QString& path) {
    if (!BatchRootUsable() || path.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(path);
    const QString root = QDir::cleanPath(core::BatchRoot);
    if (!clean.startsWith(root + u'/'))
        return false;
    return IsValidBatchName(clean.mid(root.size() + 1));
}

} // namespace

bool IsValidBatchName(const QString& name) {
    return core::IsAcceptableName(name);
}

QString BatchPathFor(const QString& name) {
    if (!IsValidBatchName(name) || !BatchRootUsable())
        return {};
    return core::BatchRoot + core::kSeparator + name;
}

bool BatchExists(const QString& name) {
    const QString path = BatchPathFor(name);
    return !path.isEmpty() && core::FolderExist(path);
}

CreateBatchResult CreateBatch(const QString& typedName, ExistingBatch whenExists) {
    CreateBatchResult result = MakeBatchFolder(typedName, whenExists);
    if (result.CreateSuccess && !OpenBatchFolder(result.Path)) {
        result.CreateSuccess = false;
        result.Message = kBatchNameRefusedText;
    }
    return result;
}

CreateBatchResult MakeBatchFolder(const QString& typedName, ExistingBatch whenExists) {
    CreateBatchResult result;
    const QString name = core::TrimName(typedName);
    if (core::IsBlankName(name)) {
        result.Message = kBatchNameEmptyText;
        return result;
    }
    // The name ends up in export file and folder names, so it follows the
    // rules for file names.
    const QString path = core::IsPlainFileName(name) ? BatchPathFor(name) : QString();
    if (path.isEmpty() || !IsBatchFolderPath(path)) {
        result.Message = kBatchNameRefusedText;
        return result;
    }
    if (core::FolderExist(path)) {
        if (whenExists == ExistingBatch::Replace) {
            // Not from under another program's edit, as deleting a batch.
            core::Result busy;
            const auto lock = LockBatchFolder(path, &busy);
            result.OldFolderDeleted = lock ? core::FolderDelete(path) : busy;
            if (!lock) {
                // The old batch stays whole; nothing was replaced.
                result.Message =
                    busy.message().isEmpty() ? kBatchRecreateFailedText : busy.message();
                return result;
            }
            MakeBatchFolderOnDisk(path);
            if (!core::FolderExist(path)) {
                result.Message = kBatchRecreateFailedText;
                return result;
            }
        }
    } else {
        if (!MakeBatchFolderOnDisk(path)) {
            result.Message = kBatchNameRefusedText;
            return result;
        }
    }
    result.CreateSuccess = true;
    result.Path = path;
    return result;
}

QString OpenBatch(const QString& name) {
    const QString path = BatchPathFor(name);
    return OpenBatchFolder(path) ? path : QString();
}

bool OpenBatchFolder(const QString& path) {
    if (!IsBatchFolderPath(path))
        return false;
    if (!core::FolderExist(path) && !MakeBatchFolderOnDisk(path))
        return false;
    // What a killed program left is finished or removed before anyone reads.
    TidyBatchFolder(path);
    return true;
}

std::optional<QStringList> ListBatches() {
    if (!BatchRootUsable())
        return std::nullopt;
    if (!core::FolderExist(core::BatchRoot))
        core::CreateFolderTree(core::BatchRoot);
    std::error_code ec;
    QStringList names;
    for (auto it = fs::directory_iterator(ToFs(core::BatchRoot), ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_directory(typeError))
            continue;
        // Only folders that open as batches (no hidden ones, no names that
        // would show other than they are).
        const QString name = FromFs(it->path().filename());
        if (IsValidBatchName(name))
            names.push_back(name);
    }
    if (ec) {
        core::WriteLog("ListBatches-" + QString::fromLocal8Bit(ec.message()) + " " +
                           core::BatchRoot,
                       core::AppTitle);
        return std::nullopt;
    }
    SortNaturally(names);
    return names;
}

QStringList ListBatchDocuments(const QString& batchPath) {
    const QString& folder = batchPath;
    if (folder.isEmpty())
        return {};
    if (!core::FolderExist(folder))
        MakeBatchFolderOnDisk(folder);

    // Compared on the raw bytes: the suffix is plain ASCII and letter case
    // counts, so "b.TIF" is no document.
    static const std::string suffix = ".tif";
    std::error_code ec;
    QStringList names;
    for (auto it = fs::directory_iterator(ToFs(folder), ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const std::string& file = it->path().native();
        const std::size_t slash = file.rfind('/');
        const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
        // A bare ".tif" would give a document without a name.
        if (file.size() - nameStart <= suffix.size() ||
            file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        std::error_code typeError;
        if (!it->is_regular_file(typeError))
            continue;
        names.push_back(QFile::decodeName(
            QByteArray(file.data() + nameStart,
                       static_cast<qsizetype>(file.size() - nameStart - suffix.size()))));
    }
    if (ec)
        return {};
    SortNaturally(names);
    return names;
}

core::Result DeleteBatchFolder(const QString& path) {
    if (!IsBatchFolderPath(path)) {
        const QString detail = "DeleteBatch-not a batch folder: " + path;
        core::WriteLog(detail, core::AppTitle);
        return core::Result::Fail({}, detail);
    }
    // Not from under another program's edit.
    core::Result busy;
    const auto lock = LockBatchFolder(path, &busy);
    if (!lock)
        return busy;
    return core::FolderDelete(path);
}

core::Result DeleteBatchNamed(const QString& name) {
    const QString path = BatchPathFor(name);
    if (path.isEmpty() || !core::FolderExist(path))
        return core::Result::Fail({}, "no batch named " + name);
    return DeleteBatchFolder(path);
}

} // namespace ll::docstore
