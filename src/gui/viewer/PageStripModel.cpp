/*
 * Keeps one entry per page of a document and has pictures drawn on a background thread for the
 * range last given to Want. The document's signals change the rows; when a signal does not fit the
 * rows held, Reset builds them anew. Dispatch starts a drawing, Arrived stores its result on the
 * window's thread and calls Dispatch for the next one. A ticket ties a drawing to its entry
 * through moves and removals. Entries are touched on the window's thread only, while the worker
 * gets copies.
 */
#include "gui/viewer/PageStripModel.h"

#include "core/AppGlobals.h"
#include "core/Log.h"
#include "docstore/Page.h"
#include "imaging/Geometry.h"
#include "imaging/ImageFile.h"
#include "model/DocumentModel.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <functional>

namespace ll::gui {
namespace {

// One thread below normal priority: a picture takes a few tens of
// milliseconds, and the window's thread, the viewer's pages, the edits and
// a scan keep the other cores.
QThreadPool& StripDrawing() {
    // Made on first use and shared by every model, so the drawings of several strips wait for the
    // same thread.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setThreadPriority(QThread::LowPriority);
        return p;
    }();
    return *pool;
}

} // namespace

PageStripModel::PageStripModel(QObject* parent) : QAbstractListModel(parent) {}

PageStripModel::~PageStripModel() = default;

void PageStripModel::SetDocument(model::DocumentModel* doc) {
    // The same document again keeps its rows and pictures.
    if (doc_ == doc)
        return;
    if (doc_)
        doc_->disconnect(this);
    doc_ = doc;
    if (doc) {
        using model::DocumentModel;
        connect(doc, &DocumentModel::Loaded, this, &PageStripModel::Reset);
        connect(doc, &DocumentModel::PagesInserted, this, &PageStripModel::OnInserted);
        connect(doc, &DocumentModel::PagesRemoved, this, &PageStripModel::OnRemoved);
        connect(doc, &DocumentModel::PageMoved, this, &PageStripModel::OnMoved);
        connect(doc, &DocumentModel::PagesChanged, this, &PageStripModel::OnChanged);
        connect(doc, &DocumentModel::MarksChanged, this, &PageStripModel::OnMarksChanged);
        connect(doc, &DocumentModel::Reset, this, &PageStripModel::Reset);
        // A failed edit announces a change of the page count by Reset first;
        // either way the file is quiet again and drawing may go on.
        connect(doc, &DocumentModel::EditFailed, this, [this] {
            if (!InStep())
                Reset();
            else
                Dispatch();
        });
        connect(doc, &DocumentModel::BusyChanged, this, &PageStripModel::Dispatch);
        connect(doc, &QObject::destroyed, this, &PageStripModel::Reset);
    }
    // Takes in the pages the document already has; the signals connected above report later
    // changes only.
    Reset();
}

model::DocumentModel* PageStripModel::Document() const {
    return doc_;
}

void PageStripModel::SetPictureSize(QSize box) {
    // Called with each update of the range in sight, so an unchanged box must cost nothing.
    if (box == box_ || box.isEmpty())
        return;
    box_ = box;
    // Forgetting also clears the tickets, so a drawing under way in the former size finds no entry
    // when it arrives.
    for (Entry& entry : entries_)
        Forget(entry);
    if (!entries_.empty())
        emit dataChanged(index(0), index(int(entries_.size()) - 1));
    Dispatch();
}

void PageStripModel::Want(int first, int last) {
    // Stored as given: the range may be empty or reach past the rows, and its users clamp it.
    // Pictures outside it are kept until the budget forces them out.
    wantFirst_ = first;
    wantLast_ = last;
    Dispatch();
}

bool PageStripModel::WantedDrawn() const {
    const int last = std::min(wantLast_, int(entries_.size()) - 1);
    // An unreadable page counts as done, since no picture will come for it. An empty range is done
    // at once.
    for (int row = std::max(0, wantFirst_); row <= last; ++row)
        if (entries_[std::size_t(row)].picture.isNull() && !entries_[std::size_t(row)].unreadable)
            return false;
    return true;
}

bool PageStripModel::HasPicture(int row) const {
    return row >= 0 && row < int(entries_.size()) && !entries_[std::size_t(row)].picture.isNull();
}

bool PageStripModel::InStep() const {
    // A document not yet loaded counts as having no pages. Only the counts are compared, not which
    // page stands where.
    const int pages = doc_ && doc_->IsLoaded() ? doc_->PageCount() : 0;
    return int(entries_.size()) == pages;
}

int PageStripModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(entries_.size());
}

Qt::ItemFlags PageStripModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

QVariant PageStripModel::data(const QModelIndex& index, int role) const {
    const int row = index.row();
    if (!index.isValid() || row < 0 || row >= int(entries_.size()))
        return {};
    const Entry& entry = entries_[std::size_t(row)];
    switch (role) {
    case Qt::DisplayRole:
        // Taken from the row and not stored, so entries that move need no renumbering.
        return QString::number(row + 1);
    case PictureRole:
        return entry.picture;
    case PageSizeRole:
        return entry.pageSize;
    case UnreadableRole:
        return entry.unreadable;
    default:
        break;
    }
    // Marks are read from the document each time and not kept in the entries, which is why
    // OnMarksChanged has only to announce them.
    if (role != RemarkRole && role != BarcodeRole && role != Qt::ToolTipRole)
        return {};
    // The marks as the viewer shows them: the remark when it is one of the
    // two marks, and the barcode value.
    const docstore::PagePtr record = doc_ ? doc_->Record(row + 1) : nullptr;
    QString remark, barcode;
    if (record) {
        if (record->RemarkValue == docstore::kRemarkBlankPage ||
            record->RemarkValue == docstore::kRemarkDeletePage)
            remark = record->RemarkValue;
        barcode = record->BarcodeValue;
    }
    if (role == RemarkRole)
        return remark;
    if (role == BarcodeRole)
        return barcode;
    QString tip = QStringLiteral("第%1页").arg(row + 1);
    if (!remark.isEmpty())
        tip += QStringLiteral("  ") + remark;
    if (!barcode.isEmpty())
        tip += QStringLiteral("  条码页:") + barcode;
    return tip;
}

// --- following the document ---------------------------------------------------

void PageStripModel::Reset() {
    beginResetModel();
    for (Entry& entry : entries_)
        Forget(entry);
    entries_.assign(std::size_t(doc_ && doc_->IsLoaded() ? doc_->PageCount() : 0), Entry{});
    // The count of drawings in flight is not set back with it: they still report to Arrived, which
    // takes each one off.
    bytes_ = 0;
    endResetModel();
    Dispatch();
}

void PageStripModel::OnInserted(int first, int count) {
    const int rows = int(entries_.size());
    // The rows can be patched only if the signal accounts for the whole difference in page count;
    // otherwise changes were missed and everything is taken anew.
    if (count <= 0 || first < 1 || first > rows + 1 || !doc_ || doc_->PageCount() != rows + count) {
        Reset();
        return;
    }
    // Two pages inserted at page 3 become rows 2 to 3.
    beginInsertRows({}, first - 1, first + count - 2);
    entries_.insert(entries_.begin() + (first - 1), std::size_t(count), Entry{});
    endInsertRows();
    Dispatch();
}

void PageStripModel::OnRemoved(int first, int count) {
    const int rows = int(entries_.size());
    if (count <= 0 || first < 1 || first + count - 1 > rows || !doc_ ||
        doc_->PageCount() != rows - count) {
        Reset();
        return;
    }
    beginRemoveRows({}, first - 1, first + count - 2);
    // Done before the erase, so the pictures' bytes leave the total together with them.
    for (int row = first - 1; row < first - 1 + count; ++row)
        Forget(entries_[std::size_t(row)]);
    entries_.erase(entries_.begin() + (first - 1), entries_.begin() + (first - 1 + count));
    endRemoveRows();
    Dispatch();
}

void PageStripModel::OnMoved(int from, int to) {
    const int rows = int(entries_.size());
    if (from < 1 || from > rows || to < 1 || to > rows || !InStep()) {
        Reset();
        return;
    }
    // Qt wants the row in front of which the page goes, counted before the move. From page 2 to 5
    // that is row 5, behind the target; from 5 to 2 it is row 1, the target itself.
    if (from != to) {
        // The picture goes with its page: nothing is drawn again.
        beginMoveRows({}, from - 1, from - 1, {}, to > from ? to : to - 1);
        // Rotating shifts the pages between by one place. From 2 to 5, rows 1 to 4 turn so that
        // row 1 comes last; from 5 to 2, row 4 comes first. Tickets travel along, so a drawing
        // under way still finds its page.
        const auto at = entries_.begin();
        if (from < to)
            std::rotate(at + (from - 1), at + from, at + to);
        else
            std::rotate(at + (to - 1), at + (from - 1), at + from);
        endMoveRows();
    }
    Dispatch();
}

void PageStripModel::OnChanged(int first, int last) {
    if (!InStep()) {
        Reset();
        return;
    }
    first = std::max(first, 1);
    last = std::min(last, int(entries_.size()));
    // Drops the ticket along with the picture: a drawing of the former content is ignored on
    // arrival, and the row is asked for again.
    for (int row = first - 1; row < last; ++row)
        Forget(entries_[std::size_t(row)]);
    if (first <= last)
        emit dataChanged(index(first - 1), index(last - 1));
    Dispatch();
}

void PageStripModel::OnMarksChanged(int first, int last) {
    if (!InStep()) {
        Reset();
        return;
    }
    first = std::max(first, 1);
    last = std::min(last, int(entries_.size()));
    // The pictures stay, as marks are painted over them by the delegate.
    if (first <= last)
        emit dataChanged(index(first - 1), index(last - 1),
                         {RemarkRole, BarcodeRole, Qt::ToolTipRole});
    Dispatch();
}

void PageStripModel::Forget(Entry& entry) {
    // A null picture counts 0 bytes, so entries never drawn can be forgotten too. The subtraction
    // must come before the entry is cleared.
    bytes_ -= entry.picture.sizeInBytes();
    entry = Entry{};
}

// --- drawing -------------------------------------------------------------------

void PageStripModel::Dispatch() {
    // Called after nearly every change, so it must do nothing when there is nothing to draw or the
    // rows do not match the pages.
    if (!doc_ || !doc_->IsLoaded() || !InStep())
        return;
    // Page numbers name the pages as the edits taken in so far left them;
    // while an edit is on its way to the file or back they may not. The
    // drawing waits for that edit's signal.
    const int version = doc_->Version();
    // Held as a function because the worker asks for the version again when its turn comes.
    const std::function<int()> fileVersion = doc_->FileVersion();
    if (fileVersion() != version)
        return;
    QThreadPool& pool = StripDrawing();
    const int last = std::min(wantLast_, int(entries_.size()) - 1);
    // Only as many drawings are handed out as the pool has threads, here one. The next row is then
    // chosen from the range as it is at that moment, and pages scrolled past are not left waiting
    // in the pool.
    for (int row = std::max(0, wantFirst_); row <= last && inFlight_ < pool.maxThreadCount();
         ++row) {
        Entry& entry = entries_[std::size_t(row)];
        if (!entry.picture.isNull() || entry.ticket != 0 || entry.unreadable)
            continue;
        // Counted up before use, as 0 stands for no drawing under way.
        entry.ticket = ++lastTicket_;
        ++inFlight_;
        const QPointer<PageStripModel> self(this);
        // The worker gets copies of all it needs and does not look into the model; `self` is only
        // passed on to be tested on the window's thread.
        pool.start([self, file = doc_->ImagePath(), page = row + 1, box = box_, version,
                    fileVersion, ticket = entry.ticket] {
            QImage picture;
            QSize pageSize;
            bool unreadable = false;
            QString why;
            // Read only while no edit started since the row was asked for:
            // then the page read is the page the row stood for.
            if (fileVersion() == version) {
                const core::Expected<imaging::Image> image = imaging::ReadPage(file, page);
                if (!image || image->IsEmpty()) {
                    unreadable = true;
                    why = image ? QStringLiteral("empty page") : image.text();
                } else {
                    picture = imaging::ToQImage(*image, box);
                    pageSize = QSize(image->Width(), image->Height());
                    unreadable = picture.isNull();
                }
            }
            // An edit that began during the reading may have changed what the page number meant,
            // so the result is dropped. With neither a picture nor the unreadable mark, the row
            // remains open for another try.
            if (fileVersion() != version) {
                picture = {};
                unreadable = false;
            }
            // Posted to the application object and not to the model, which may be gone; the log
            // entry is still written then.
            QMetaObject::invokeMethod(
                qApp,
                [self, ticket, picture, pageSize, unreadable, why, file, page] {
                    if (unreadable)
                        core::WriteLog(QStringLiteral("PageStrip-") + file +
                                           QStringLiteral(" page %1: ").arg(page) + why,
                                       core::AppTitle);
                    if (self)
                        self->Arrived(ticket, picture, pageSize, unreadable);
                },
                Qt::QueuedConnection);
        });
    }
}

void PageStripModel::Arrived(quint64 ticket, const QImage& picture, QSize pageSize,
                             bool unreadable) {
    // Counted down even when no entry matches, or Dispatch would believe the thread busy for good.
    --inFlight_;
    // The row the drawing was for, wherever edits moved it since; gone when
    // its page was removed or changed.
    const auto entry = std::find_if(entries_.begin(), entries_.end(),
                                    [ticket](const Entry& e) { return e.ticket == ticket; });
    if (entry != entries_.end()) {
        // Frees the row: without a result it can be drawn again, with one it is passed over.
        entry->ticket = 0;
        const int row = int(entry - entries_.begin());
        if (!picture.isNull()) {
            entry->picture = picture;
            entry->pageSize = pageSize;
            // Added here and taken off in Forget, so the total matches the pictures held.
            bytes_ += picture.sizeInBytes();
            emit dataChanged(index(row), index(row), {PictureRole, PageSizeRole});
            KeepWithinBudget();
        } else if (unreadable) {
            entry->unreadable = true;
            emit dataChanged(index(row), index(row), {UnreadableRole});
        }
        // Neither: an edit came between, and the row is drawn again.
    }
    // Starts the next row in sight; this is what carries the drawing from one page to the next.
    Dispatch();
}

void PageStripModel::KeepWithinBudget() {
    // The pictures farthest from sight go first.
    int low = 0, high = int(entries_.size()) - 1;
    while (bytes_ > kPictureBudget && low <= high) {
        // Works inwards from both ends. With 100 rows and 40 to 49 in sight, row 0 is 40 away and
        // row 99 is 50 away, so 99 goes first; at equal distance the lower row goes.
        const int belowSight = wantFirst_ - low, beyondSight = high - wantLast_;
        // Only pages in sight are left, and they stay even if they exceed the budget, since
        // dropping them would have them drawn again at once.
        if (belowSight <= 0 && beyondSight <= 0)
            break;
        const int row = belowSight >= beyondSight ? low++ : high--;
        // A far row also loses its unreadable mark, so it is tried again when it comes back into
        // sight.
        Forget(entries_[std::size_t(row)]);
    }
}

} // namespace ll::gui
