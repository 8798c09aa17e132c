/*
 * Shows a document's pages as a scrolling list and turns keys and mouse input into selection, page
 * moves and deletions. Signals from the viewer and the model are not acted on at once: they queue
 * Sync and UpdateWanted, each at most once per round of events. The selected page goes to the
 * viewer from currentChanged only while userInput_ is set, so a selection made by Sync does not
 * echo back. Moves and deletions become a list of closures that RunEdits works through one at a
 * time, with editing_ holding CanEdit false meanwhile. A drag lives from StartDrag to EndDrag and
 * shares dragPos_ and dropBefore_ with painting and the scroll timer.
 */
#include "gui/viewer/PageStrip.h"

#include "core/AppGlobals.h"
#include "core/Progress.h"
#include "core/Result.h"
#include "gui/GuiHooks.h"
#include "gui/viewer/ImageView.h"
#include "gui/viewer/PageMovePlan.h"
#include "gui/viewer/PageStripDelegate.h"
#include "gui/viewer/PageStripModel.h"
#include "gui/viewer/ViewerPrompts.h"
#include "model/DocumentModel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ll::gui {
namespace {

// Given to the view and used again for the minimum size and the drop mark, so the three agree on
// where the gaps are.
constexpr int kSpacing = 2;
constexpr int kScrollZone = 32; // pixels at either end where a drag scrolls
constexpr int kScrollTickMs = 20;

// Marks the selection changes made while it lives as the operator's.
class ByHand {
public:
    // Putting back the earlier value instead of false lets scopes nest: an inner one that ends
    // leaves the outer one's mark standing.
    explicit ByHand(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
    ~ByHand() { flag_ = was_; }
    ByHand(const ByHand&) = delete;
    ByHand& operator=(const ByHand&) = delete;

private:
    bool& flag_;
    bool was_;
};

} // namespace

PageStrip::PageStrip(QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("PageStrip"));
    // The strip is the parent of model, delegate and timer, so Qt deletes them with it.
    pages_ = new PageStripModel(this);
    delegate_ = new PageStripDelegate(QSize(120, 160), this);
    setModel(pages_);
    setItemDelegate(delegate_);
    setViewMode(QListView::ListMode);
    setMovement(QListView::Static);
    setWrapping(false);
    // Holds because the delegate's size depends on the box and the font, not on the page; the view
    // may then measure one item for all.
    setUniformItemSizes(true);
    setSpacing(kSpacing);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false); // the strip drags pages itself, within the strip
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Must follow the making of delegate_, which is asked for the cell size there.
    SetVertical(true);

    scrollTimer_ = new QTimer(this);
    scrollTimer_->setInterval(kScrollTickMs);
    connect(scrollTimer_, &QTimer::timeout, this, &PageStrip::AutoScroll);

    // New rows change which cells are in sight, and may bring the model in step with the document,
    // so that a Sync that gave up before can now succeed.
    const auto rowsChanged = [this] {
        WantLater();
        SyncLater();
    };
    connect(pages_, &QAbstractItemModel::modelReset, this, rowsChanged);
    connect(pages_, &QAbstractItemModel::rowsInserted, this, rowsChanged);
    connect(pages_, &QAbstractItemModel::rowsRemoved, this, rowsChanged);
    connect(pages_, &QAbstractItemModel::rowsMoved, this, rowsChanged);
}

PageStrip::~PageStrip() = default;

void PageStrip::SetViewer(ImageView* viewer) {
    // Without this the former viewer's signals would go on queueing Sync.
    if (viewer_)
        viewer_->disconnect(this);
    viewer_ = viewer;
    if (viewer) {
        connect(viewer, &ImageView::SelectedPageNumEvent, this, &PageStrip::SyncLater);
        // The viewer lets its document go (and takes another) with these.
        connect(viewer, &ImageView::PageViewType, this, &PageStrip::SyncLater);
        connect(viewer, &ImageView::PagesChanged, this, &PageStrip::SyncLater);
    }
    SyncLater();
}

void PageStrip::ShowDocument(model::DocumentModel* doc) {
    // Cleared before the document changes: a Sync still in the queue then returns early instead of
    // putting the viewer's document back.
    following_ = false;
    EndDrag();
    pages_->SetDocument(doc);
}

void PageStrip::FollowViewer() {
    // The viewer's document is taken over in the queued Sync, not here, so the strip shows the
    // former one until then.
    following_ = true;
    SyncLater();
}

void PageStrip::SetScanning(bool scanning) {
    scanning_ = scanning;
    // The button may still be down, but CanEdit is false while scanning_ is set, so further mouse
    // moves cannot start the drag again.
    if (scanning)
        EndDrag();
}

void PageStrip::SetVertical(bool vertical) {
    vertical_ = vertical;
    setFlow(vertical ? QListView::TopToBottom : QListView::LeftToRight);
    setHorizontalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // Across its length the strip must hold a whole cell, the frame, the spacing on both sides and
    // a scroll bar. A cell 132 wide with a frame of 1 gives 132 + 2 + 4 = 138 pixels plus the bar;
    // along its length the strip may shrink freely.
    const QSize cell = delegate_->CellSize(fontMetrics());
    const int frame = 2 * frameWidth() + 2 * kSpacing;
    if (vertical) {
        setMinimumSize(cell.width() + frame + verticalScrollBar()->sizeHint().width(), 0);
    } else {
        setMinimumSize(0, cell.height() + frame + horizontalScrollBar()->sizeHint().height());
    }
    updateGeometry();
    WantLater();
}

QSize PageStrip::sizeHint() const {
    // Relies on the minimum that SetVertical set last, so the hint follows the direction.
    const QSize least = minimumSize();
    return vertical_ ? QSize(least.width(), 400) : QSize(600, least.height());
}

model::DocumentModel* PageStrip::DocumentModel() const {
    return pages_->Document();
}

std::vector<int> PageStrip::SelectedPages() const {
    std::vector<int> pages;
    // The selection model promises no order, while callers need ascending numbers:
    // DeleteSelectedPages walks the list backwards and compares two such lists. Rows count from 0,
    // pages from 1.
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        pages.push_back(index.row() + 1);
    std::sort(pages.begin(), pages.end());
    return pages;
}

QRect PageStrip::PageRect(int page) const {
    return visualRect(pages_->index(page - 1));
}

bool PageStrip::PicturesDrawn() const {
    // While UpdateWanted is queued the model still holds the former range, so its answer would be
    // about the wrong pages.
    return !wantQueued_ && pages_->WantedDrawn();
}

bool PageStrip::CanEdit() const {
    model::DocumentModel* doc = pages_->Document();
    // Asked again at each step that leads to an edit, since a scan, another edit or a change of
    // document can come between a press and its release.
    return following_ && !scanning_ && !editing_ && viewer_ && doc &&
           viewer_->DocumentModel() == doc && viewer_->IsEditable() && pages_->InStep();
}

// --- in step with the viewer ---------------------------------------------------

void PageStrip::SyncLater() {
    // However many signals arrive in one round, one Sync serves them all.
    if (syncQueued_)
        return;
    syncQueued_ = true;
    QMetaObject::invokeMethod(this, &PageStrip::Sync, Qt::QueuedConnection);
}

void PageStrip::Sync() {
    // Cleared first, so a signal raised during the work below queues a fresh run.
    syncQueued_ = false;
    if (!following_ || !viewer_)
        return;
    if (pages_->Document() != viewer_->DocumentModel()) {
        EndDrag();
        pages_->SetDocument(viewer_->DocumentModel());
    }
    // Out of step, a row may stand for another page; the model's next row signal queues Sync
    // again. During a drag the selection is what the drop will move, so it is left alone.
    if (!pages_->InStep() || dragging_)
        return;
    const int row = viewer_->SelectedPageNum() - 1;
    if (row < 0 || row >= pages_->rowCount())
        return;
    const QModelIndex index = pages_->index(row);
    const bool selected = selectionModel()->isSelected(index);
    const bool moved = currentIndex() != index;
    // With the viewer's page already current, any selection stands, even one that leaves that page
    // out after a Ctrl click. Only an empty selection is filled again.
    if (!moved && (selected || selectionModel()->hasSelection()))
        return;
    // The viewer's page stays among the pages selected here when it is one
    // of them (a drag of several leaves them selected); otherwise it is the
    // one selected page.
    selectionModel()->setCurrentIndex(index, selected ? QItemSelectionModel::NoUpdate
                                                      : QItemSelectionModel::ClearAndSelect);
    // Scrolling only on a change of page keeps the place the operator scrolled to.
    if (moved)
        scrollTo(index);
}

void PageStrip::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    // The page number is good for the viewer only if both show the same document and the rows
    // match its pages; otherwise the change stays in the strip.
    if (userInput_ && current.isValid() && following_ && viewer_ &&
        viewer_->DocumentModel() == pages_->Document() && pages_->InStep())
        viewer_->SelectPage(std::int16_t(current.row() + 1));
}

void PageStrip::ShowInViewer(int page) {
    // While the strip shows another document, the same number would name a different page in the
    // viewer.
    if (!following_ || !viewer_ || viewer_->DocumentModel() != pages_->Document())
        return;
    viewer_->SelectPage(std::int16_t(page));
    viewer_->setFocus();
}

// --- pictures in sight -----------------------------------------------------------

void PageStrip::WantLater() {
    if (wantQueued_)
        return;
    wantQueued_ = true;
    QMetaObject::invokeMethod(this, &PageStrip::UpdateWanted, Qt::QueuedConnection);
}

// A binary search, possible because cells lie in ascending order along the strip. With cells
// ending at 99, 199 and 299 and `along` 150: middle 1 ends at 199, so high = 1; middle 0 ends at
// 99, so low = 1; row 1 is returned. A position in a gap gives the row after the gap.
int PageStrip::RowAt(int along) const {
    int low = 0, high = pages_->rowCount();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        const QRect cell = visualRect(pages_->index(middle));
        if ((vertical_ ? cell.bottom() : cell.right()) < along)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void PageStrip::UpdateWanted() {
    // Cleared before the layout below, which may scroll and so call WantLater again.
    wantQueued_ = false;
    if (!isVisible()) {
        pages_->Want(0, -1); // a hidden strip draws nothing
        return;
    }
    // The cells stand where the last change of rows put them.
    executeDelayedItemsLayout();
    const int rows = pages_->rowCount();
    const int extent = vertical_ ? viewport()->height() : viewport()->width();
    // Row 0 of the viewport is its visible start, as visualRect already counts the scrolling in.
    const int first = RowAt(0);
    int last = std::min(RowAt(extent - 1), rows - 1);
    // When the viewport's edge falls in a gap, RowAt gives the row that begins beyond it, which is
    // not in sight. With no rows `last` is -1 and the range stays empty.
    if (last >= 0) {
        const QRect cell = visualRect(pages_->index(last));
        if ((vertical_ ? cell.top() : cell.left()) >= extent)
            --last;
    }
    // Counted in device pixels to stay sharp on scaled screens: a box of 120 by 160 at a ratio of
    // 1.5 asks for 180 by 240. Moving to a screen of another ratio makes the model drop its
    // pictures and draw them anew.
    pages_->SetPictureSize(delegate_->PictureBox() * devicePixelRatio());
    pages_->Want(first, last);
}

void PageStrip::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    WantLater();
}

void PageStrip::hideEvent(QHideEvent* event) {
    QListView::hideEvent(event);
    WantLater();
}

void PageStrip::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    WantLater();
}

void PageStrip::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    WantLater();
    // The pages move under a pointer that stands still, so the gap is worked out again from the
    // last known position.
    if (dragging_)
        UpdateDrop();
}

// --- edits ---------------------------------------------------------------------------

bool PageStrip::MoveSelectedPages(int before) {
    if (!CanEdit())
        return false;
    // The plan is made from the rows as they stand now; an empty one means there is nothing to
    // move, and no run begins.
    const std::vector<PageMove> moves = PlanPageMoves(pages_->rowCount(), SelectedPages(), before);
    if (moves.empty())
        return false;
    // Shared, because the callbacks of the edits still need the list after this method has
    // returned.
    auto edits = std::make_shared<std::vector<Edit>>();
    const std::uint64_t step = model::DocumentModel::NewStep(); // one undo takes the drag back
    for (const PageMove& move : moves)
        edits->push_back({[move, step](model::DocumentModel& doc,
                                       std::function<void(const core::Result&)> done) {
                              doc.MovePage(std::int16_t(move.from), std::int16_t(move.before),
                                           std::move(done), step);
                          },
                          QStringLiteral("移动第") + QString::number(move.before) +
                              QStringLiteral("页图片出错.")});
    RunEdits(pages_->Document(), std::move(edits), 0);
    return true;
}

bool PageStrip::DeleteSelectedPages() {
    if (!CanEdit())
        return false;
    // Taken before the question and compared afterwards, so that what is deleted is what the
    // operator was asked about.
    std::vector<int> pages = SelectedPages();
    if (pages.empty())
        return false;
    if (!AskYesNo(QStringLiteral("确认删除当前选定的页?"), QStringLiteral("删除页"), this))
        return false;
    // The refusals come after the question. One page alone has a message of its own; otherwise a
    // selection as large as the document is refused, so at least one page remains.
    const int count = pages_->rowCount();
    if (count == 1) {
        ShowMessage(QStringLiteral("文档只有一页，因此不能删除!"), QStringLiteral("删除页"),
                    MessageIcon::Critical);
        return false;
    }
    if (int(pages.size()) >= count) {
        ShowMessage(QStringLiteral("文档至少要保留一页，因此不能删除所有页!"),
                    QStringLiteral("删除页"), MessageIcon::Critical);
        return false;
    }
    // An edit may have started while the question was open.
    if (!CanEdit() || pages != SelectedPages())
        return false;
    // The last first: the pages in front keep their numbers.
    auto edits = std::make_shared<std::vector<Edit>>();
    const std::uint64_t step = model::DocumentModel::NewStep(); // one undo brings them back
    // For pages 2 and 5, page 5 goes first and then 2; the other way round, 5 would have become 4
    // by the time its turn came.
    for (auto page = pages.rbegin(); page != pages.rend(); ++page)
        edits->push_back({[page = *page, step](model::DocumentModel& doc,
                                               std::function<void(const core::Result&)> done) {
                              doc.DeletePage(std::int16_t(page), std::move(done), step);
                          },
                          QStringLiteral("删除页失败！")});
    RunEdits(pages_->Document(), std::move(edits), 0);
    return true;
}

void PageStrip::RunEdits(QPointer<model::DocumentModel> doc,
                         std::shared_ptr<std::vector<Edit>> edits, std::size_t next) {
    // Ends the run when the list is through or the document was destroyed between two edits, and
    // lets CanEdit answer true again.
    if (next >= edits->size() || !doc) {
        editing_ = false;
        return;
    }
    // Set before the first edit starts and kept through the whole run, so no second run can mix
    // its page numbers with this one.
    editing_ = true;
    // A page number is taken from the document as the edit before left it,
    // and a refused edit stops the rest. The run stays with its document
    // should the strip show another meanwhile.
    const Edit& edit = (*edits)[next];
    // The callback holds the list, the document pointer and a copy of the failure text, and so
    // depends on nothing local to this call. If the strip is gone by then, the remaining edits are
    // not started.
    edit.run(*doc, [self = QPointer<PageStrip>(this), doc, edits, next,
                    failure = edit.failure](const core::Result& result) {
        if (!self)
            return;
        // Edits that ended before the failed one stay made; only the rest of the list is given up.
        if (!result) {
            self->editing_ = false;
            ReportEdit(result, failure);
            return;
        }
        self->RunEdits(doc, edits, next + 1);
    });
}

// --- keys and the mouse --------------------------------------------------------------

bool PageStrip::event(QEvent* event) {
    // Delete and Escape are the strip's own while it has the focus (the
    // window's 删除页 acts on the viewer's page only).
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt send the key as an ordinary key press, which
        // keyPressEvent handles, instead of firing a shortcut. Escape is claimed only during a
        // drag, so at other times it keeps its meaning in the window.
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) ||
            (key->key() == Qt::Key_Escape && dragging_)) {
            event->accept();
            return true;
        }
    }
    return QListView::event(event);
}

void PageStrip::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && dragging_) {
        EndDrag();
        // With the button still held, the next mouse move would otherwise start the drag again.
        pressRow_ = -1;
        return;
    }
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        DeleteSelectedPages();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        currentIndex().isValid()) {
        ShowInViewer(currentIndex().row() + 1);
        return;
    }
    // Arrows and paging keys change the current page inside the base class; the mark lets
    // currentChanged pass that on to the viewer.
    ByHand byHand(userInput_);
    QListView::keyPressEvent(event);
}

void PageStrip::mousePressEvent(QMouseEvent* event) {
    ByHand byHand(userInput_);
    // A second button pressed during a drag calls the drag off.
    EndDrag();
    pressPos_ = event->position().toPoint();
    const QModelIndex index = indexAt(pressPos_);
    // -1 means no page was pressed with the left button, and mouse moves then go to the base
    // class.
    pressRow_ = event->button() == Qt::LeftButton && index.isValid() ? index.row() : -1;
    // A plain press on a selected page keeps the selection for a drag; a
    // click without one selects that page alone, on release.
    deferredSelect_ = pressRow_ >= 0 && event->modifiers() == Qt::NoModifier &&
                      selectionModel()->isSelected(index);
    if (deferredSelect_) {
        // Makes the page current, so the viewer follows, without touching the selection. The base
        // class is passed over because it would reduce the selection to this page.
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        return;
    }
    QListView::mousePressEvent(event);
}

void PageStrip::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || pressRow_ < 0) {
        QListView::mouseMoveEvent(event);
        return;
    }
    // A press on a page drags the selected pages; it never sweeps a
    // selection.
    const QPoint pos = event->position().toPoint();
    // The pressed page may be unselected, since a Ctrl click can just have taken it out; then
    // nothing is dragged. The distance keeps a slightly shaky click from becoming a drag.
    if (!dragging_ && (pos - pressPos_).manhattanLength() >= QApplication::startDragDistance() &&
        selectionModel()->isSelected(pages_->index(pressRow_)) && CanEdit())
        StartDrag();
    if (dragging_) {
        dragPos_ = pos;
        UpdateDrop();
    }
}

void PageStrip::mouseReleaseEvent(QMouseEvent* event) {
    ByHand byHand(userInput_);
    const QPoint pos = event->position().toPoint();
    // Taken and cleared first, so every way out below leaves no press behind.
    const int pressed = pressRow_;
    pressRow_ = -1;
    if (event->button() == Qt::LeftButton && dragging_) {
        dragPos_ = pos;
        UpdateDrop();
        // Copied because EndDrag sets dropBefore_ back to 0. The drag ends before the edits begin,
        // as Sync leaves the selection alone while dragging_ is set.
        const int before = dropBefore_;
        EndDrag();
        MoveSelectedPages(before);
        deferredSelect_ = false;
        return;
    }
    if (event->button() == Qt::LeftButton && deferredSelect_) {
        deferredSelect_ = false;
        const QModelIndex index = indexAt(pos);
        // A release on another page than the pressed one leaves the selection as it was.
        if (index.isValid() && index.row() == pressed)
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        return;
    }
    QListView::mouseReleaseEvent(event);
}

void PageStrip::mouseDoubleClickEvent(QMouseEvent* event) {
    ByHand byHand(userInput_);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !index.isValid()) {
        QListView::mouseDoubleClickEvent(event);
        return;
    }
    // If the page was already current, currentChanged does not fire, so ShowInViewer passes the
    // page number itself.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    ShowInViewer(index.row() + 1);
}

// --- dragging ------------------------------------------------------------------------

void PageStrip::StartDrag() {
    dragging_ = true;
    // Otherwise the release that ends the drag could reduce the selection to one page.
    deferredSelect_ = false;
    scrollTicks_ = 0;
    viewport()->setCursor(Qt::DragMoveCursor);
    scrollTimer_->start();
}

void PageStrip::EndDrag() {
    // Callers end a drag without asking whether one is under way.
    if (!dragging_)
        return;
    dragging_ = false;
    scrollTimer_->stop();
    viewport()->unsetCursor();
    dropBefore_ = 0;
    viewport()->update();
}

void PageStrip::UpdateDrop() {
    const int before = DropBefore(dragPos_);
    // Repainting only when the gap changes spares a full repaint for every mouse move.
    if (before == dropBefore_)
        return;
    dropBefore_ = before;
    viewport()->update();
}

int PageStrip::DropBefore(QPoint pos) const {
    const int rows = pages_->rowCount();
    if (rows == 0)
        return 0;
    // Each half of a cell belongs to the gap on its side. For row 2 from 200 to 299 the middle is
    // 249: a drop at 230 gives 3, in front of that page, and one at 270 gives 4, behind it.
    const int along = vertical_ ? pos.y() : pos.x();
    const int row = RowAt(along);
    if (row >= rows)
        return rows + 1;
    const QRect cell = visualRect(pages_->index(row));
    const int middle = vertical_ ? cell.center().y() : cell.center().x();
    return along <= middle ? row + 1 : row + 2;
}

QRect PageStrip::DropMark() const {
    const int rows = pages_->rowCount();
    if (dropBefore_ < 1 || rows == 0)
        return {};
    const bool atEnd = dropBefore_ > rows;
    // With 5 pages, 3 takes the leading edge of row 2, while 6 has no page of its own and takes
    // the trailing edge of row 4.
    const QRect cell = visualRect(pages_->index(atEnd ? rows - 1 : dropBefore_ - 1));
    constexpr int kThickness = 4;
    if (vertical_) {
        const int y = atEnd ? cell.bottom() + kSpacing : cell.top() - kSpacing;
        return {cell.left(), y - kThickness / 2, cell.width(), kThickness};
    }
    const int x = atEnd ? cell.right() + kSpacing : cell.left() - kSpacing;
    return {x - kThickness / 2, cell.top(), kThickness, cell.height()};
}

void PageStrip::AutoScroll() {
    // Held near an end, the strip scrolls that way, faster the deeper in
    // and the longer it is held.
    const int along = vertical_ ? dragPos_.y() : dragPos_.x();
    const int extent = vertical_ ? viewport()->height() : viewport()->width();
    // Signed share of the zone, negative towards the start and capped at 1 outside the viewport.
    // At 8 pixels from the start it is -(32 - 8) / 32 = -0.75.
    double depth = 0.0;
    if (along < kScrollZone)
        depth = -std::min(1.0, double(kScrollZone - along) / kScrollZone);
    else if (along > extent - kScrollZone)
        depth = std::min(1.0, double(along - (extent - kScrollZone)) / kScrollZone);
    if (depth == 0.0) {
        // Leaving the zone starts the speed afresh for the next time.
        scrollTicks_ = 0;
        return;
    }
    ++scrollTicks_;
    // The first tick gives 10 pixels and the tenth 64, up to four times the viewport's length. At
    // a depth of -0.75 the first tick scrolls 7 pixels back, 7.5 cut to a whole number.
    const double speed = std::min(4.0 + 6.0 * scrollTicks_, 4.0 * extent);
    QScrollBar* bar = vertical_ ? verticalScrollBar() : horizontalScrollBar();
    // At least one pixel, since a shallow depth would be cut to 0 and the strip would stand still.
    const int step = int(std::copysign(std::max(1.0, speed * std::abs(depth)), depth));
    bar->setValue(bar->value() + step);
    UpdateDrop();
}

void PageStrip::paintEvent(QPaintEvent* event) {
    // The pages are painted first so that the mark lies on top of them.
    QListView::paintEvent(event);
    if (!dragging_ || dropBefore_ < 1)
        return;
    QPainter painter(viewport());
    painter.fillRect(DropMark(), palette().color(QPalette::Highlight));
}

} // namespace ll::gui
