#pragma once

#include "core/Result.h"

#include <QString>
#include <QStringList>
#include <optional>

// Batches: one folder per batch under BatchRoot, holding the documents'
// image files and sidecars. Library functions only; the dialogs ask the
// operator and show the texts these return.
namespace ll::docstore {

inline const QString kBatchNameEmptyText = QStringLiteral("文档包名称不能为空，请重新录入！");
inline const QString kBatchNameRefusedText =
    QStringLiteral("不能根据用户录入的值创建文档包，请重新输入!");
inline const QString kBatchRecreateFailedText =
    QStringLiteral("删除原文档包后，重新创建文档包出错!");
inline const QString kBatchExistsQuestionText =
    QStringLiteral("文档包已存在，是否删除已有的文档包？如果不删除，则保留原来文档包中的内容！");

// What CreateBatch does with a batch folder that already exists.
enum class ExistingBatch { Keep, Replace };

struct CreateBatchResult {
    bool CreateSuccess = false;
    QString Path;    // the batch folder on success
    QString Message; // the text for the operator on failure
    // Replacing: how deleting the old folder went. A failure is shown to the
    // operator first; the batch is still opened when its folder is there.
    core::Result OldFolderDeleted;
};

// True when the name (already trimmed) can be a batch folder directly under
// BatchRoot: core::IsAcceptableName ("2024.01" is fine; ".x", "." and ".."
// are not).
bool IsValidBatchName(const QString& name);

// BatchRoot + "/" + name for a valid name; empty text otherwise.
QString BatchPathFor(const QString& name);

// True when the batch folder of a valid name exists.
bool BatchExists(const QString& name);

// Creates the batch named by the operator's text (trimmed first) and gets its
// folder ready to be opened (OpenBatchFolder). A new name must also be a
// plain file name (see core::IsPlainFileName). An existing folder is kept
// with its documents or replaced by an empty one, as the caller decided after
// asking. On failure Message holds the text to show. Opening it is the
// caller's: nothing here knows which batch a window has open.
CreateBatchResult CreateBatch(const QString& typedName, ExistingBatch whenExists);

// CreateBatch without getting the folder ready: only the folder work, so it
// may run off the UI thread; the caller opens Path (OpenBatchFolder) on
// success. Replacing a folder holds the batch alone (LockBatchFolder), as
// deleting does, so another program's edit in it is never cut off.
CreateBatchResult MakeBatchFolder(const QString& typedName, ExistingBatch whenExists);

// The folder of the named batch, ready to be worked in (see
// OpenBatchFolder); empty text for an invalid name or a folder that cannot
// be created.
QString OpenBatch(const QString& name);

// Gets a batch folder given by its path (as MakeBatchFolder returns it),
// which must lie directly under BatchRoot, ready to be worked in: created
// when it went missing, and tidied (see TidyBatchFolder). Every way a batch
// becomes the open one goes through here.
bool OpenBatchFolder(const QString& path);

// The batch names (sub-folders of BatchRoot, which is created when missing,
// whose names pass IsValidBatchName), in natural order; nothing when BatchRoot
// cannot be listed.
std::optional<QStringList> ListBatches();

// The documents of a batch folder: the names of its files ending exactly in
// ".tif", without that suffix, in natural order. A missing folder is
// created; no folder, or one that cannot be listed, gives an empty list.
QStringList ListBatchDocuments(const QString& batchPath);

// Deletes the batch folder at `path`, which must lie directly under
// BatchRoot, holding the batch alone meanwhile. Fails when it is not a
// batch folder, another program works in it (kBatchBusyText), or deleting
// fails (with FolderDelete's message). May run off the UI thread.
core::Result DeleteBatchFolder(const QString& path);

// Deletes the named batch.
core::Result DeleteBatchNamed(const QString& name);

} // namespace ll::docstore
