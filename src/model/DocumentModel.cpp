/*
 * Runs the edits of one document one after another on its queue and brings each outcome back to
 * the model's thread as an event. A public edit wraps a session call for Queue, which runs it
 * between the history's Begin and End and copies the records; Apply then swaps in that copy and
 * emits the fitting signal. The session and the history live in Shared and are touched only by
 * queue items, while the window reads the model's own copy. Shared outlives the model if work is
 * still queued, and outcomes for a model that is gone are dropped.
 */
#include "model/DocumentModel.h"

#include "core/FileUtil.h"
#include "core/Log.h"
#include "model/EditQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <atomic>
#include <exception>
#include <future>
#include <mutex>
#include <optional>

namespace ll::model {

// What the queue's work and the window's thread share: the session (touched
// only by the item running) and the way back to the model, which may be
// gone by the time an edit ends.
struct DocumentModel::Shared {
    // Empty until the first queue item has opened the document, and for good if that failed; edits
    // then fail with a result.
    std::optional<docstore::DocumentSession> session;
    std::optional<docstore::DocumentHistory> history; // beside the session
    // Edits started on the file (each one is delivered exactly once).
    std::atomic<int> started{0};
    // Guards owner. Deliver holds it from reading owner until the event is posted and the
    // destructor holds it while clearing owner, so no event is posted to a model already
    // destroyed. Qt discards events still waiting for an object when it is destroyed.
    std::mutex ownerLock;
    DocumentModel* owner = nullptr;

    // Hands an outcome to the model on its own thread; dropped when the
    // model is gone.
    void Deliver(std::function<void(DocumentModel&)> apply) {
        std::lock_guard held(ownerLock);
        if (!owner)
            return;
        DocumentModel* model = owner;
        QMetaObject::invokeMethod(
            model, [model, apply = std::move(apply)] { apply(*model); }, Qt::QueuedConnection);
    }
};

namespace {

// Pages are copied one by one, not shared: the window's thread reads the copy while the queue may
// already be changing the session's own pages.
std::shared_ptr<docstore::Document> Snapshot(const docstore::DocumentSession& session) {
    auto copy = std::make_shared<docstore::Document>();
    copy->DocumentID = session.Record().DocumentID;
    copy->DocType = session.Record().DocType;
    for (const docstore::PagePtr& page : session.Record().Pages())
        copy->AddPage(std::make_shared<docstore::Page>(*page), -1);
    return copy;
}

// Runs one item on the queue's thread, which no exception may end. The
// libraries report failures as results; what still throws is memory running
// out (std::bad_alloc for a page or a document too large) and the standard
// containers' own length and range errors. Such a throw becomes the item's
// failure, made by `failed` from its text.
template <class Work, class Failed> auto Guarded(Work&& work, Failed&& failed) -> decltype(work()) {
    // failed has to return what work returns: Queue wraps the failure in an Outcome, while the
    // other callers hand the Result straight on.
    try {
        return work();
    } catch (const std::exception& e) {
        return failed(core::Result::Fail({}, QString::fromLocal8Bit(e.what())));
    }
}

void LogFailure(const QString& what, const core::Result& result) {
    core::WriteLog(QStringLiteral("DocumentModel-") + what + QStringLiteral("-") + result.text(),
                   core::AppTitle);
}

} // namespace

// The caller's `done` hears only the edit's result.
std::function<void(const DocumentModel::Outcome&)> DocumentModel::ResultOf(Done done) {
    return [done = std::move(done)](const Outcome& o) {
        if (done)
            done(o.result);
    };
}

// The change is filled in for a failed result too; Apply looks at it only after a success.
DocumentModel::Outcome DocumentModel::Made(core::Result result, Change change, int first,
                                           int count) {
    Outcome outcome;
    outcome.result = std::move(result);
    outcome.change = change;
    outcome.first = first;
    outcome.count = count;
    return outcome;
}

// A scan's pages go through the document's queue like any edit; the scan's
// thread waits for each page to be stored (never the window's).
class DocumentModel::QueueTarget : public scanning::ScanTarget {
public:
    QueueTarget(std::shared_ptr<Shared> shared, std::shared_ptr<EditQueue> queue)
        : shared_(std::move(shared)), queue_(std::move(queue)), step_(NewStep()) {}

    // The model's constructor has already queued the opening, so both arguments go unused. The
    // empty work waits for that item and reports whether there is a session.
    core::Result Open(const QString&, bool) override {
        return Run([](docstore::DocumentSession&) { return core::Result::Ok(); }, 0);
    }
    core::Result AppendImage(imaging::Image& page) override {
        return Run([&page](docstore::DocumentSession& s) { return s.AppendImage(page); }, -1);
    }
    core::Result InsertImage(imaging::Image& page, std::int16_t before) override {
        return Run(
            [&page, before](docstore::DocumentSession& s) { return s.InsertImage(page, before); },
            before);
    }

private:
    // at: 0 no page added, -1 appended, else inserted there.
    core::Result Run(std::function<core::Result(docstore::DocumentSession&)> work, int at) {
        std::promise<core::Result> finished;
        std::future<core::Result> result = finished.get_future();
        // work and finished are taken by reference, which holds because get() below keeps this
        // frame alive until the item has set its result.
        queue_->Post([shared = shared_, &work, &finished, at, step = step_] {
            if (at != 0)
                ++shared->started;
            const bool kept = at != 0 && shared->session && shared->history;
            // step_ is drawn once per target, so the pages of one scan all give the history the
            // same number.
            if (kept)
                shared->history->Begin(*shared->session, QStringLiteral("扫描"), step);
            const core::Result done = Guarded(
                [&] {
                    return shared->session ? work(*shared->session)
                                           : core::Result::Fail({}, "the document is not open");
                },
                [](core::Result thrown) { return thrown; });
            if (kept)
                shared->history->End(*shared->session, done.ok());
            if (at != 0) {
                Outcome outcome;
                outcome.result = done;
                if (shared->session) {
                    outcome.change = Change::Inserted;
                    // Read after the append: a document of 4 pages now has 5, so the new page is
                    // reported at 5. An insert before page 3 is reported at 3.
                    outcome.first = at < 0 ? shared->session->PageCount() : at;
                    outcome.count = 1;
                    outcome.records = Snapshot(*shared->session);
                }
                if (shared->history)
                    outcome.history = shared->history->State();
                // Scanned pages are not counted in pending_, so unlike in Queue there is nothing
                // to lower here.
                shared->Deliver([outcome](DocumentModel& model) { model.Apply(outcome); });
            }
            // Set last, so the page's outcome is already on its way to the model when the scan's
            // thread goes on.
            finished.set_value(done);
        });
        return result.get();
    }

    std::shared_ptr<Shared> shared_;
    std::shared_ptr<EditQueue> queue_;
    std::uint64_t step_;
};

// The model is busy from the start: pending_ is 1 until the opening is delivered. Edits may be
// queued at once, since they run after the opening, and owner is set before the item that needs it
// is posted.
DocumentModel::DocumentModel(QString imagePath, bool create, QObject* parent, bool keepHistory)
    : QObject(parent), imagePath_(std::move(imagePath)),
      name_(core::FileBaseName(imagePath_).value_or(QString())),
      shared_(std::make_shared<Shared>()), queue_(EditQueue::Create()) {
    shared_->owner = this;
    records_.DocumentID = name_;
    ++pending_;
    queue_->Post([shared = shared_, path = imagePath_, create, keepHistory] {
        const core::Result opened = Guarded(
            [&] {
                core::Expected<docstore::DocumentSession> session =
                    create ? docstore::DocumentSession::CreateNew(path)
                           : docstore::DocumentSession::Open(path);
                if (!session)
                    return core::Result(session.failure());
                shared->session = std::move(*session);
                if (keepHistory) {
                    // Needs the opened session, so it comes after the move into Shared.
                    shared->history.emplace(path);
                    shared->history->Load(*shared->session);
                }
                return core::Result::Ok();
            },
            [](core::Result thrown) { return thrown; });
        Outcome outcome;
        outcome.change = Change::Reset;
        // Success is judged by the session being there, so a throw while loading the history still
        // leaves the document open, with its records delivered.
        if (shared->session)
            outcome.records = Snapshot(*shared->session);
        else
            outcome.result = opened;
        if (shared->history)
            outcome.history = shared->history->State();
        // Does not go through Apply, which would count the opening in delivered_, although it was
        // not counted in started.
        shared->Deliver([outcome](DocumentModel& model) {
            --model.pending_;
            model.loaded_ = true;
            model.loadFailure_ = outcome.result;
            if (outcome.records)
                model.records_ = *outcome.records;
            if (outcome.history)
                model.history_ = *outcome.history;
            if (!outcome.result)
                LogFailure(QStringLiteral("Open"), outcome.result);
            // Emitted after a failed opening too, with loaded_ true; loadFailure_ tells the two
            // apart.
            emit model.Loaded();
            if (outcome.history && outcome.history->canUndo)
                emit model.HistoryChanged();
            // Edits queued while the document was opening keep the model busy, and the last of
            // them sends this signal.
            if (model.pending_ == 0)
                emit model.BusyChanged(false);
        });
    });
}

// Does not wait for the queue. Its items hold Shared themselves and can finish, but Deliver finds
// no owner and drops their outcomes.
DocumentModel::~DocumentModel() {
    std::lock_guard held(shared_->ownerLock);
    shared_->owner = nullptr;
}

// Positions count from 1; one outside the document gives null.
docstore::PagePtr DocumentModel::Record(int position) const {
    return position >= 1 && position <= records_.PageCount()
               ? records_.GetPage(std::int16_t(position))
               : nullptr;
}

bool DocumentModel::IsBusy() const {
    return pending_ > 0;
}

// One counter for all models, so a number is not given twice in a run of the program. The first
// one given is 1.
std::uint64_t DocumentModel::NewStep() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

void DocumentModel::Queue(Edit edit, std::function<void(const Outcome&)> done, bool reorders,
                          const QString& step, std::uint64_t run) {
    const bool wasBusy = IsBusy(), wasReordering = IsReordering();
    ++pending_;
    if (reorders)
        ++reordering_;
    // Sent when the first edit comes in and also when reordering begins while other edits wait.
    // With a mark pending, a queued deletion sends BusyChanged(true) a second time, so that
    // listeners look at IsReordering again.
    if (!wasBusy || wasReordering != IsReordering())
        emit BusyChanged(true);
    queue_->Post([shared = shared_, edit = std::move(edit), done = std::move(done), reorders, step,
                  run] {
        // Raised before the file is touched, so whoever compares FileVersion sees the change as
        // soon as an edit begins, even one that then fails.
        ++shared->started;
        // An edit with an empty step leaves no history entry; Undo, Redo and Reload are queued
        // that way.
        const bool kept = !step.isEmpty() && shared->session && shared->history;
        if (kept)
            shared->history->Begin(*shared->session, step, run);
        Outcome outcome = Guarded(
            [&] {
                return shared->session ? edit(*shared->session)
                                       : Made(core::Result::Fail({}, "the document is not open"));
            },
            [](core::Result thrown) {
                Outcome failed;
                failed.result = std::move(thrown);
                return failed;
            });
        // Has to pair with Begin above, so it also runs when the work threw and Guarded turned
        // that into a failure.
        if (kept)
            shared->history->End(*shared->session, outcome.result.ok());
        if (shared->history)
            outcome.history = shared->history->State();
        // The records as the session holds them now: after a failure too,
        // since a document changed elsewhere was read again.
        if (shared->session)
            outcome.records = Snapshot(*shared->session);
        shared->Deliver([outcome, done, reorders](DocumentModel& model) {
            // Order matters: done finds the new records in place and its own edit no longer
            // pending. If it queues another edit, pending_ is above 0 again and the signal below
            // does not report the model idle.
            model.Apply(outcome);
            --model.pending_;
            if (reorders)
                --model.reordering_;
            if (done)
                done(outcome);
            // When the last reordering edit ends with others still waiting, this sends true, again
            // so that IsReordering is looked at.
            if (model.pending_ == 0 || (reorders && model.reordering_ == 0))
                emit model.BusyChanged(model.IsBusy());
        });
    });
}

void DocumentModel::Apply(const Outcome& outcome) {
    ++delivered_;
    // Taken before the records are replaced, to tell below whether a failed edit still left a
    // different number of pages.
    const std::int16_t before = records_.PageCount();
    if (outcome.records)
        records_ = *outcome.records;
    const bool historyChanged = outcome.history && *outcome.history != history_;
    if (outcome.history)
        history_ = *outcome.history;
    // Sent only once records and history are both in place, so a slot reads matching state; a
    // failed edit can send it too.
    if (historyChanged)
        emit HistoryChanged();
    // A failure sends EditFailed in every case. Reset comes before it, so views show the current
    // pages by the time the message is handled.
    if (!outcome.result) {
        // Read again after another program's change: whatever is shown may
        // be out of date.
        if (outcome.result.message() == docstore::kDocumentChangedText ||
            records_.PageCount() != before)
            emit Reset();
        emit EditFailed(outcome.result);
        return;
    }
    switch (outcome.change) {
    case Change::Inserted:
        emit PagesInserted(outcome.first, outcome.count);
        break;
    case Change::Removed:
        emit PagesRemoved(outcome.first, outcome.count);
        break;
    case Change::Moved:
        emit PageMoved(outcome.first, outcome.to);
        break;
    case Change::Changed:
        // Both ends are included: first 2 and count 3 give pages 2 to 4.
        emit PagesChanged(outcome.first, outcome.first + outcome.count - 1);
        break;
    case Change::Marks:
        emit MarksChanged(outcome.first, outcome.first + outcome.count - 1);
        break;
    case Change::Reset:
        emit Reset();
        break;
    case Change::None:
        break;
    }
}

void DocumentModel::InsertPages(const QString& sourceFile, std::int16_t before, bool allPages,
                                Done done) {
    Queue(
        [sourceFile, before, allPages](docstore::DocumentSession& s) {
            const int count = s.PageCount();
            Outcome o = Made(s.InsertPages(sourceFile, before, allPages), Change::Inserted, before);
            // Measured rather than assumed, since the number depends on the source file and
            // allPages: 5 pages before and 8 after give 3.
            o.count = s.PageCount() - count;
            return o;
        },
        ResultOf(std::move(done)), true, QStringLiteral("插入页"));
}

void DocumentModel::AppendPages(const QString& sourceFile, bool allPages, Done done) {
    Queue(
        [sourceFile, allPages](docstore::DocumentSession& s) {
            const int count = s.PageCount();
            // count was read before the append, so the first new page follows the old last one:
            // with 4 pages it is 5.
            Outcome o = Made(s.AppendPages(sourceFile, allPages), Change::Inserted, count + 1);
            o.count = s.PageCount() - count;
            return o;
        },
        ResultOf(std::move(done)), true, QStringLiteral("追加页"));
}

void DocumentModel::DeletePage(std::int16_t position, Done done, std::uint64_t step) {
    // Callers may pass the same step for several deletions; it reaches the history's Begin with
    // each of them.
    Queue(
        [position](docstore::DocumentSession& s) {
            return Made(s.DeletePage(position), Change::Removed, position, 1);
        },
        ResultOf(std::move(done)), true, docstore::kDeletePageStep, step);
}

void DocumentModel::DeleteMarkedPages(
    std::function<void(const core::Result&, MarkedDeletion)> done) {
    Queue(
        [](docstore::DocumentSession& s) {
            Outcome o;
            o.result = s.DeleteMarkedPages(&o.marked);
            // The marked pages need not lie together, so no single range could describe the
            // removal.
            o.change = Change::Reset;
            return o;
        },
        [done](const Outcome& o) {
            if (done)
                done(o.result, o.marked);
        },
        true, docstore::kDeleteMarkedPagesStep);
}

void DocumentModel::MovePage(std::int16_t from, std::int16_t before, Done done,
                             std::uint64_t step) {
    Queue(
        [from, before](docstore::DocumentSession& s) {
            Outcome o = Made(s.MovePage(from, before), Change::Moved, from);
            // before names a position from before the move. Moving 2 before 5 takes the page out
            // first, so it ends at 4; moving 5 before 2 ends at 2.
            o.to = before <= from ? before : before - 1;
            return o;
        },
        ResultOf(std::move(done)), true, QStringLiteral("移动页"), step);
}

// progress is used on the queue's thread, not on the caller's.
void DocumentModel::RotateAll(double angle, core::Progress progress, Done done) {
    Queue(
        [angle, progress](docstore::DocumentSession& s) {
            core::Result turned = s.RotateAll(angle, progress);
            // Only a failure is reworded as cancelled; a rotation that finished despite a late
            // cancel stays a success.
            if (!turned && progress.Cancelled())
                turned = core::Result::Fail({}, core::kCancelledDetail);
            return Made(turned, Change::Changed, 1, s.PageCount());
        },
        ResultOf(std::move(done)), false, QStringLiteral("旋转"));
}

void DocumentModel::ReplacePage(std::int16_t position, imaging::Image image, Done done) {
    // Copies of the queued work share this one image instead of duplicating its pixels.
    auto held = std::make_shared<imaging::Image>(std::move(image));
    Queue(
        [position, held](docstore::DocumentSession& s) {
            return Made(s.ReplacePage(position, *held), Change::Changed, position, 1);
        },
        ResultOf(std::move(done)), false, QStringLiteral("编辑"));
}

void DocumentModel::ReplaceAllPages(const QString& resultFile, std::vector<int> origins,
                                    Done done) {
    Queue(
        [resultFile, origins = std::move(origins)](docstore::DocumentSession& s) {
            // Many pages may change place or number at once, so views start over, and the edit
            // counts as reordering.
            return Made(s.ReplaceAllPages(resultFile, origins), Change::Reset);
        },
        ResultOf(std::move(done)), true, QStringLiteral("编辑"));
}

// Marks leave page positions alone, so this does not count as reordering, and views hear
// MarksChanged instead of PagesChanged.
void DocumentModel::SetMark(std::int16_t position, docstore::PageMark mark, bool on,
                            const QString& barcodeValue, Done done) {
    Queue(
        [position, mark, on, barcodeValue](docstore::DocumentSession& s) {
            return Made(s.SetMark(position, mark, on, barcodeValue), Change::Marks, position, 1);
        },
        ResultOf(std::move(done)), false, QStringLiteral("标记"));
}

void DocumentModel::Undo(Done done) {
    // Captures Shared and not this, as the model may be gone when the item runs. The step is
    // empty, so undoing is not itself recorded, and the change is Reset because the step taken
    // back can be of any kind.
    Queue(
        [shared = shared_](docstore::DocumentSession& s) {
            return Made(shared->history ? shared->history->Undo(s)
                                        : core::Result::Fail(docstore::kNothingToUndoText),
                        Change::Reset);
        },
        ResultOf(std::move(done)), true);
}

void DocumentModel::Redo(Done done) {
    Queue(
        [shared = shared_](docstore::DocumentSession& s) {
            return Made(shared->history ? shared->history->Redo(s)
                                        : core::Result::Fail(docstore::kNothingToRedoText),
                        Change::Reset);
        },
        ResultOf(std::move(done)), true);
}

void DocumentModel::Reload(Done done) {
    // Queued like an edit, so the document is read again only after the edits asked for earlier
    // have run.
    Queue([](docstore::DocumentSession& s) { return Made(s.Reload(), Change::Reset); },
          ResultOf(std::move(done)), true);
}

void DocumentModel::RestoreRecycledPage(const docstore::RecycleArea& area, const QString& entryId,
                                        std::int16_t before, Done done) {
    Queue(
        [area, entryId, before](docstore::DocumentSession& s) {
            const int count = s.PageCount();
            Outcome o = Made(area.RestorePage(entryId, s, before), Change::Inserted, before);
            // Taken from the page counts, so it reports what the restore really added.
            o.count = s.PageCount() - count;
            return o;
        },
        ResultOf(std::move(done)), true, docstore::kRestorePageStep);
}

// The function holds Shared, so it can be called after the model is gone, and from other threads
// since the counter is atomic.
std::function<int()> DocumentModel::FileVersion() const {
    return [shared = shared_] { return shared->started.load(); };
}

// Each call draws its own history step. The target holds the session and the queue, so a scan can
// go on after the model is deleted.
std::shared_ptr<scanning::ScanTarget> DocumentModel::ScanTarget() {
    return std::make_shared<QueueTarget>(shared_, queue_);
}

void DocumentModel::WaitIdle() {
    // The queue's last outcome is delivered to this thread as an event:
    // wait for the work, then let the deliveries run.
    while (pending_ > 0 || queue_->Busy()) {
        // pending_ covers edits that ran but are not delivered, Busy() covers scanned pages, which
        // pending_ leaves out. The loop repeats because a done callback run by the deliveries may
        // queue another edit. Call it on the model's own thread, where its events are handled.
        queue_->WaitIdle();
        QCoreApplication::sendPostedEvents(this);
    }
}

} // namespace ll::model
