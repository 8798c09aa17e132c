#pragma once

#include "core/FileLock.h"
#include "core/Result.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

// Work on a batch folder that must survive a killed program: the locks that
// keep two programs from editing the same documents at once, changes of
// several documents published as one, and the tidying a batch gets when it
// is opened.
namespace ll::docstore {

// What a program is told when another one holds what it needs.
inline const QString kBatchBusyText = QStringLiteral("文档包正被其他程序使用，请稍后再试!");
inline const QString kDocumentBusyText = QStringLiteral("文档正被其他程序编辑，请稍后再试!");

// The batch folder held for work on the whole batch (split, merge, export,
// delete): no other program edits any of its documents meanwhile. Nothing
// when another program still works in it after a short wait; `error` then
// says so.
std::optional<core::FileLock> LockBatchFolder(const QString& folder, core::Result* error = nullptr);

// A document held for one edit: its batch folder shared (other documents of
// the batch stay editable) and the document itself exclusively.
struct DocumentLock {
    core::FileLock batch;
    core::FileLock document;
};
std::optional<DocumentLock> LockDocument(const QString& imagePath, core::Result* error = nullptr);

// New documents (and the documents they replace) changed together: every new
// file is written under a temporary name first (Stage), then Publish writes a
// journal into the batch folder that lists the renames and removals, carries
// them out and removes the journal. A program killed before the journal
// leaves only temporary files, which the next opening removes (the change
// never happened); killed after it, the next opening carries the journal out
// (the change is completed). The caller holds the batch folder's lock.
class BatchPublish {
public:
    explicit BatchPublish(QString folder);
    BatchPublish(const BatchPublish&) = delete;
    BatchPublish& operator=(const BatchPublish&) = delete;
    // Removes the staged files unless they were published.
    ~BatchPublish();

    // A new empty temporary file in the batch folder that becomes `target`
    // (a file of the folder) on Publish. Empty text when none can be made or
    // a folder stands at `target`.
    QString Stage(const QString& target);
    // A file of the folder removed on Publish (a replaced document's image,
    // sidecar, journal); a file that is not there is passed over.
    void RemoveOnPublish(const QString& path);

    // Puts every staged file in place and removes the others. Fails (and
    // changes nothing) when the journal cannot be written; a removal that
    // fails is reported but the new files stay published.
    core::Result Publish();
    // Removes the staged files now (the work failed).
    void Abandon();

private:
    QString folder_;
    std::vector<std::pair<QString, QString>> renames_; // temporary name, final name
    QStringList removals_;
    bool published_ = false;
};

// The journal of a publish, in the batch folder.
inline const QString kPublishJournalName = QStringLiteral(".ledgerline-publish");

// True for the name of a temporary file our own writers leave in a batch
// folder when they are killed: ".<doc>.tif.XXXXXX" and its sidecar's and
// journal's alike (and a temporary of such a temporary, ".….XXXXXX.XXXXXX"),
// "<doc>.tif.db.XXXXXX" (Qt's save files), "<doc>.tif.dbbak" (older
// releases) and ".<doc>.tif.lock" (a document lock).
bool IsLeftoverFileName(const QString& name);

// What opening a batch does first, when no other program works in it (else
// it is left for a later opening): completes an interrupted publish,
// finishes or forgets interrupted document edits, and removes the leftover
// temporary files and the half-made entries of the recycle area. Returns how
// many were removed or completed.
int TidyBatchFolder(const QString& folder);

} // namespace ll::docstore
