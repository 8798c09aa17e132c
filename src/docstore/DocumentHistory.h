#pragma once

#include "core/Result.h"
#include "docstore/Document.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace ll::docstore {

class DocumentSession;

inline const QString kNothingToUndoText = QStringLiteral("没有可撤消的操作。");
inline const QString kNothingToRedoText = QStringLiteral("没有可重做的操作。");
inline const QString kHistoryLostText =
    QStringLiteral("文档已在别处被修改，无法撤消或重做，操作记录已清除。");

// The names of the steps that delete pages: their pages are in the batch's
// recycle area while the step stands.
inline const QString kDeletePageStep = QStringLiteral("删除页");
inline const QString kDeleteMarkedPagesStep = QStringLiteral("删除标记页");
// The step that puts a page back from the recycle area: taken back, the page
// returns there.
inline const QString kRestorePageStep = QStringLiteral("还原页");

// What the history offers now.
struct HistoryState {
    bool canUndo = false;
    bool canRedo = false;
    QString undoLabel; // the step an undo takes back ("删除页", ...)
    QString redoLabel;
    bool operator==(const HistoryState&) const = default;
};

// The page work done on one document, step by step, so that each step can be
// taken back and done again. Kept on disk in the batch folder
// (".history/<document>"), so it outlives the program and a crash: a step is
// written before the edit it records changes the document and finished after
// it, and loading the history finishes or forgets a step a crash cut short.
//
// A step keeps the page records before and after it. The pages themselves
// are found by their fingerprints: in the document while it holds them,
// otherwise in the history's page store, which keeps every page that left
// the document (a one-page TIFF each, the stored data as it was: nothing is
// decoded, so memory stays flat whatever the document's size). Taking a step
// back or doing it again composes the document from those pages and puts
// the records back as they were.
//
// Before an edit the image file gets a second name in the history (a hard
// link), which keeps the old pages readable after the edit replaced the file
// by a rename; after it, the pages that left are copied to the store and the
// link goes. A file system without hard links gets a copy.
//
// The history trusts itself only while the document is as the last step
// left it; a document changed elsewhere (another program, whole-batch work)
// makes undo and redo refuse with kHistoryLostText and forget the history.
//
// Not thread-safe: used with the document's session, by one thread.
class DocumentHistory {
public:
    // Steps kept; the oldest go first.
    static constexpr int kMaxSteps = 100;

    // Where the history of the document with image `imagePath` is kept.
    static QString FolderFor(const QString& imagePath);

    explicit DocumentHistory(QString imagePath);

    // Reads the history and brings it in line with the document as
    // `session` holds it.
    void Load(const DocumentSession& session);

    // Around an edit the operator may take back; `changed`: the edit
    // succeeded. Edits of the same nonzero `group` that follow one another
    // make one step (the pages of one scan, the pages of one drag). A failure of the history's own
    // files never stops the edit: the history is forgotten (logged).
    void Begin(const DocumentSession& session, const QString& label, std::uint64_t group = 0);
    void End(const DocumentSession& session, bool changed);

    // Takes the last step back / does the last step taken back again.
    core::Result Undo(DocumentSession& session);
    core::Result Redo(DocumentSession& session);

    HistoryState State() const;

    // Forgets every step and the pages kept for them.
    void Clear();

private:
    struct Step {
        int id = 0;
        QString label;
        std::uint64_t group = 0;
        bool open = false; // its after-records are not written yet
    };

    QString IndexPath() const;
    QString RecordsPath(int id, bool after) const;
    QString LinkPath() const;
    QString StoredPagePath(const QString& fingerprint) const;
    bool SaveIndex();
    bool ReadIndex();
    std::optional<Document> ReadRecords(int id, bool after) const;
    bool WriteRecords(int id, bool after, const Document& records);
    // Copies the page at `page` of `file` to the store (nothing when it is
    // there already).
    bool StorePage(const QString& fingerprint, const QString& file, int page);
    // Stores every page of `from` (held in `file`) that `to` does not hold.
    bool StoreLeaving(const Document& from, const QString& file, const Document& to);
    // Writes the open step's after-records (the document as it is now).
    bool CloseOpenStep(const DocumentSession& session);
    // Drops the steps from `first` on and the stored pages no step needs.
    void DropSteps(std::size_t first);
    void DropOldest();
    void CollectStoredPages();
    void Forget(const QString& why);
    // Pages that leave go into the batch's recycle area with `recycleLeaving`
    // (a deletion done again, a restore taken back); pages that return are
    // taken out of it with `unrecycleReturning` (the reverse).
    core::Result Move(DocumentSession& session, const Document& expected, const Document& target,
                      bool recycleLeaving, bool unrecycleReturning);

    QString imagePath_;
    QString folder_;
    std::vector<Step> steps_;
    std::size_t applied_ = 0; // steps_[0 .. applied_) are done
    int nextId_ = 1;
    bool started_ = false;   // Begin prepared the running edit
    bool freshStep_ = false; // ... and opened a step for it
    std::uint64_t unrecordedGroup_ = 0;
    std::optional<Document> beforeEdit_;
};

} // namespace ll::docstore
