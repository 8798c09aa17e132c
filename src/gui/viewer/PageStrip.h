#pragma once

#include "core/Result.h"

#include <QListView>
#include <QPointer>
#include <QRect>
#include <functional>
#include <memory>
#include <vector>

class QTimer;

namespace ll::model {
class DocumentModel;
}

namespace ll::gui {

class ImageView;
class PageStripDelegate;
class PageStripModel;

// The page strip: a small picture of every page of the document on view,
// with its number and marks, in one column (or one row). The page selected
// here is the viewer's selected page and the other way round. Pages are
// moved by dragging one or several selected pages (Ctrl and Shift select
// several) to a gap between pages, and removed with Delete; both go through
// the document model's edits, one page at a time, each waiting for the one
// before. A double click (or Enter) shows the page in the viewer. Pictures
// are drawn off the window's thread for the pages in sight only.
class PageStrip : public QListView {
    Q_OBJECT
public:
    explicit PageStrip(QWidget* parent = nullptr);
    ~PageStrip() override;

    // The viewer the strip goes with: it shows the viewer's document and
    // keeps its selection in step with the viewer's.
    void SetViewer(ImageView* viewer);
    // Shows `doc` (a document being scanned, which the viewer shows only
    // when the scan ends) until FollowViewer.
    void ShowDocument(model::DocumentModel* doc);
    void FollowViewer();
    // While pages are being scanned the strip only shows them.
    void SetScanning(bool scanning);
    // A column of pages (true) or a row of them.
    void SetVertical(bool vertical);
    bool Vertical() const { return vertical_; }

    PageStripModel* Pages() const { return pages_; }
    model::DocumentModel* DocumentModel() const;
    // The selected pages, ascending (1-based).
    std::vector<int> SelectedPages() const;
    // Where page `page` (1-based) is drawn, in viewport coordinates.
    QRect PageRect(int page) const;
    // True when the strip may change the document now: it shows the
    // viewer's document, no scan runs, and no edit that moves pages is on
    // its way (a page number taken now names the page shown).
    bool CanEdit() const;
    // Moves the selected pages, in their order, in front of page `before`
    // (page count + 1: to the end). False when nothing was asked for.
    bool MoveSelectedPages(int before);
    // Asks as the viewer's 删除页 does, then removes the selected pages.
    bool DeleteSelectedPages();
    // The page a drop at `pos` (viewport coordinates) puts the dragged
    // pages in front of (page count + 1: the end); 0 when there are none.
    int DropBefore(QPoint pos) const;
    bool Dragging() const { return dragging_; }
    // True when every page in sight has its picture.
    bool PicturesDrawn() const;

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    struct Edit {
        std::function<void(model::DocumentModel&, std::function<void(const core::Result&)>)> run;
        QString failure; // shown when the store gives no text of its own
    };

    // The viewer's document and selected page, with the next round of
    // events: by then every view took in the signal that changed them.
    void SyncLater();
    void Sync();
    // The pages in sight are asked for, with the next round of events.
    void WantLater();
    void UpdateWanted();
    // The first row whose cell ends at or after `along` (the coordinate
    // along the strip); the row count when none.
    int RowAt(int along) const;
    void ShowInViewer(int page);
    // Runs `edits` on `doc` in turn, each asked for when the one before has
    // ended well.
    void RunEdits(QPointer<model::DocumentModel> doc, std::shared_ptr<std::vector<Edit>> edits,
                  std::size_t next);
    void StartDrag();
    void EndDrag();
    void UpdateDrop();
    void AutoScroll();
    QRect DropMark() const;

    PageStripModel* pages_ = nullptr;
    PageStripDelegate* delegate_ = nullptr;
    QPointer<ImageView> viewer_;
    bool vertical_ = true;
    bool following_ = true; // false while ShowDocument holds another document
    bool scanning_ = false;
    bool editing_ = false;   // a run of edits asked for here is under way
    bool userInput_ = false; // the selection changes by the operator's hand
    bool syncQueued_ = false;
    bool wantQueued_ = false;

    // Dragging: the press, the pointer, and the gap the pages would go to.
    QPoint pressPos_;
    int pressRow_ = -1;
    bool deferredSelect_ = false; // a plain press on a selected page
    bool dragging_ = false;
    QPoint dragPos_;
    int dropBefore_ = 0;
    QTimer* scrollTimer_ = nullptr;
    int scrollTicks_ = 0;
};

} // namespace ll::gui
