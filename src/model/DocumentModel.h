#pragma once

#include "core/Progress.h"
#include "core/Result.h"
#include "docstore/Document.h"
#include "docstore/DocumentHistory.h"
#include "docstore/DocumentSession.h"
#include "docstore/RecycleArea.h"
#include "imaging/Image.h"
#include "scanning/ScanSession.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ll::model {

class EditQueue;

// The page marks and what deleting the marked pages did, as the document
// store names them; views use these and never the session.
using PageMark = docstore::PageMark;
using MarkedDeletion = docstore::DocumentSession::MarkedDeletion;

// One open document of the running program. It owns the document's session
// and runs every change of the document on its edit queue, in the order
// asked, off the window's thread; afterwards it takes the new page records
// and tells the views what changed. Views read the records it holds (never
// the sidecar) and the pages' pixels from the image file.
//
// Opening reads the document on the queue too: until Loaded, the model holds
// no pages. Each edit takes an optional `done`, called on the window's thread
// with the edit's result after the signals; a failure is also announced by
// EditFailed. A failure keeps the document as it was.
//
// The operator's page work (inserting, appending and scanning pages,
// deleting, moving, turning, replacing pages, setting marks) is kept as the
// document's history, step by step, on disk with the batch (see
// docstore::DocumentHistory): Undo takes the last step back, Redo does it
// again. The pages one scan adds are one step.
class DocumentModel : public QObject {
    Q_OBJECT
public:
    // The document whose image is `imagePath`. With `create` the file does
    // not exist yet: its first page (a scan's) creates it. Without
    // `keepHistory` no step is kept (a file shown outside any batch).
    DocumentModel(QString imagePath, bool create, QObject* parent = nullptr,
                  bool keepHistory = true);
    ~DocumentModel() override;

    const QString& ImagePath() const { return imagePath_; }
    const QString& Name() const { return name_; }
    bool IsLoaded() const { return loaded_; }
    // Why the document could not be opened (after Loaded with no pages).
    const core::Result& LoadFailure() const { return loadFailure_; }
    // The page records as the last finished edit left them.
    const docstore::Document& Records() const { return records_; }
    std::int16_t PageCount() const { return records_.PageCount(); }
    // A record by position (1-based); null out of range.
    docstore::PagePtr Record(int position) const;
    // True while an edit is queued or running.
    bool IsBusy() const;
    // True while an edit that may move pages to other positions (insert,
    // delete, move, replacing or reading the pages anew) is queued or
    // running: a page position taken now may name another page by the time
    // an edit asked for now runs. BusyChanged follows this too.
    bool IsReordering() const { return reordering_ > 0; }

    // Edits whose outcome this thread has taken in. Work done off this
    // thread on the document's file (drawing pages ahead) is valid for the
    // numbering the views hold when FileVersion, read before and after it,
    // still equals the Version the views held when they asked for it.
    int Version() const { return delivered_; }
    // Edits started on the file so far; safe to call from any thread.
    std::function<int()> FileVersion() const;

    using Done = std::function<void(const core::Result&)>;
    void InsertPages(const QString& sourceFile, std::int16_t before, bool allPages, Done done = {});
    void AppendPages(const QString& sourceFile, bool allPages, Done done = {});
    // Edits asked for with the same nonzero `step` (see NewStep), one after
    // the other, are one step of the history: a drag of several pages is
    // taken back at once.
    static std::uint64_t NewStep();
    void DeletePage(std::int16_t position, Done done = {}, std::uint64_t step = 0);
    void DeleteMarkedPages(std::function<void(const core::Result&, MarkedDeletion)> done);
    void MovePage(std::int16_t from, std::int16_t before, Done done = {}, std::uint64_t step = 0);
    void RotateAll(double angle, core::Progress progress, Done done = {});
    void ReplacePage(std::int16_t position, imaging::Image image, Done done = {});
    void ReplaceAllPages(const QString& resultFile, std::vector<int> origins, Done done = {});
    void SetMark(std::int16_t position, docstore::PageMark mark, bool on,
                 const QString& barcodeValue = {}, Done done = {});
    // Takes the last step of the operator's page work back, or does the
    // last step taken back again; the views hear Reset.
    void Undo(Done done = {});
    void Redo(Done done = {});
    // What Undo and Redo would do, as of the last edit taken in.
    const docstore::HistoryState& History() const { return history_; }

    // Reads the document again: another program (or whole-batch work of
    // this one, an export that kept recognised text) changed its files.
    void Reload(Done done = {});
    // Puts a page of a recycle area back as page `before`, with its marks
    // (see docstore::RecycleArea::RestorePage).
    void RestoreRecycledPage(const docstore::RecycleArea& area, const QString& entryId,
                             std::int16_t before, Done done = {});

    // Where a scan of this document stores its pages: through this queue.
    std::shared_ptr<scanning::ScanTarget> ScanTarget();

    // Blocks until every queued edit has run and its signals went out (tests,
    // and whole-batch work that must find every edit on disk).
    void WaitIdle();

signals:
    // The document was read (or could not be: LoadFailure says why).
    void Loaded();
    void PagesInserted(int first, int count);
    void PagesRemoved(int first, int count);
    void PageMoved(int from, int to);
    // The pixels of pages first..last changed.
    void PagesChanged(int first, int last);
    void MarksChanged(int first, int last);
    // The pages may all have changed (marked pages deleted, pages replaced,
    // read again).
    void Reset();
    void EditFailed(const core::Result& failure);
    void BusyChanged(bool busy);
    void HistoryChanged();

private:
    struct Shared;
    class QueueTarget;
    enum class Change { None, Inserted, Removed, Moved, Changed, Marks, Reset };
    struct Outcome {
        core::Result result;
        Change change = Change::None;
        int first = 0, count = 0, to = 0;
        std::shared_ptr<docstore::Document> records; // the new records
        docstore::DocumentSession::MarkedDeletion marked;
        std::optional<docstore::HistoryState> history;
    };
    using Edit = std::function<Outcome(docstore::DocumentSession&)>;
    static std::function<void(const Outcome&)> ResultOf(Done done);
    static Outcome Made(core::Result result, Change change = Change::None, int first = 0,
                        int count = 0);

    // `reorders`: the edit may change which page stands at which position.
    // `step`: the name of the step it makes in the history (none: the edit
    // is not one the operator takes back).
    void Queue(Edit edit, std::function<void(const Outcome&)> done, bool reorders,
               const QString& step = {}, std::uint64_t run = 0);
    void Apply(const Outcome& outcome);

    QString imagePath_;
    QString name_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<EditQueue> queue_;
    docstore::Document records_;
    core::Result loadFailure_;
    bool loaded_ = false;
    int pending_ = 0;    // edits queued from this thread not yet applied
    int delivered_ = 0;  // outcomes of edits taken in (see Version)
    int reordering_ = 0; // queued edits that may move pages
    docstore::HistoryState history_;
};

} // namespace ll::model
