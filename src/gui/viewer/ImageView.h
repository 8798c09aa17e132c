#pragma once

#include "core/Result.h"
#include "docstore/Document.h"
#include "gui/viewer/PageRenderer.h"
#include "imaging/Image.h"
#include "model/DocumentModel.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QMenu;
class QToolBar;

namespace ll::model {
class BatchModel;
}

class QThreadPool;

namespace ll::gui {

class FrmEyeBall;
class PageTile;
enum class MouseTool;

// The page viewer: shows one document file in a one-, two-, four- or
// eight-page layout, pages through it, zooms, and carries the page commands
// that change the document (insert, append, delete, move, rotate, clean-up,
// marks). It shows the document as its document model holds it and asks the
// model for every change; the model runs the change off the window's thread
// and the viewer follows the model's signals. The page clicked is the
// selected page, in every layout, and every page command acts on it.
class ImageView : public QWidget {
    Q_OBJECT
public:
    explicit ImageView(QWidget* parent = nullptr);
    ~ImageView() override;

    // The open batch, whose document models the viewer shows; without one
    // (a viewer on its own) the viewer opens a model of its own per file.
    void SetBatchModel(model::BatchModel* batch) { batch_ = batch; }
    // The model of the document on view; null for none.
    model::DocumentModel* DocumentModel() const { return doc_; }

    // --- loading and paging ---------------------------------------------
    // Clears the viewer and shows the document (read on its model's queue
    // when not read yet) at iSelectedPageNum (page 1 when out of range).
    void LoadImage(const QString& sFileName, std::int16_t iSelectedPageNum = 1);
    void SelectPage(std::int16_t iPageNum);
    void NextPage();
    void PrePage();
    void FristPage();
    void LastPage();
    void GotoPage(std::int16_t iPageNum) { SelectPage(iPageNum); }
    // Lets the document go and empties the viewer.
    void ClearAll();
    // Lays the tiles out again (as a resize does).
    void Refresh();
    // Releases every page the viewer holds and the shared helpers; once, at
    // shutdown.
    void Terminate();
    // 0 fits the active tile's page to its width, 2 the whole page.
    void ZoomToFit(int fitMode);

    // --- properties ------------------------------------------------------
    int ViewMode() const { return viewMode_; }
    void SetViewMode(int mode);
    float ZoomFactor() const;
    void SetZoomFactor(float factor);
    std::int16_t PageCount() const;
    QString ImageInfo() const;
    std::int16_t SelectedPageNum() const { return selectedPageNum_; }
    // The page records of the document on view (its model's); null when
    // none is shown.
    const docstore::Document* Document() const;
    const docstore::Document* HeldDocument() const { return Document(); }
    QString DocumentID() const;
    QString ImageFullPath() const { return fileName_; }
    // Facts of the active tile's page; invalid QVariant without one.
    QVariant ImageIBPP() const;
    QVariant ImageDPI_X() const;
    QVariant ImageDPI_Y() const;
    QVariant ImageWidth() const;
    QVariant ImageHeight() const;
    // Lets a left-button drag on a tile draw the rubber band (a right-button
    // drag always does).
    bool AllowDrawing() const { return allowDrawing_; }
    void SetAllowDrawing(bool allow) { allowDrawing_ = allow; }
    // Lets the end of a left-button rubber band show its area enlarged in
    // the magnifier window.
    bool AllowShowEyeBall() const { return allowShowEyeBall_; }
    void SetAllowShowEyeBall(bool allow) { allowShowEyeBall_ = allow; }
    // A copy of the page area under the active tile's rubber band; empty
    // without one.
    imaging::Image CopyRubberbandDib() const;
    // The magnifier window once it was opened (it is kept), else null.
    static constexpr int kEyeBallMagnification = 2;
    FrmEyeBall* EyeBall() const { return eyeBall_; }
    // The last rubber band drawn (viewport pixels of its tile).
    QRect LastRubberBand() const { return lastBand_; }
    // The tile that zoom, fit, rotation and clean-up act on (0..7).
    int ActiveTile() const { return activeTile_; }

    // --- page commands ---------------------------------------------------
    // True when a document is on view and no edit that moves its pages is
    // queued or running. The page commands act only then: a page number
    // taken while such an edit is still to reach the viewer could name
    // another page.
    bool IsEditable() const { return doc_ && doc_->IsLoaded() && !doc_->IsReordering(); }
    // Insert and append take every page of the source when set, otherwise
    // only its first page.
    bool IsInsertAllPage = false;
    bool IsAppendAllPage = false;

    // The edits are queued on the document's model; they return whether the
    // edit was asked for. `finished` (optional) hears whether it succeeded,
    // after the viewer showed the outcome (a failure's message included).
    using Finished = std::function<void(bool)>;
    bool InsertIntoPage(const QString& sSourceFile, Finished finished = {});
    bool AppendPage(const QString& sSourceFile, Finished finished = {});
    bool DeletePage();
    // Takes the last step of page work on the document back, or does the
    // last step taken back again (both on the document's queue); false when
    // there is none or an edit that moves pages is still running.
    bool Undo();
    bool Redo();
    bool CanUndo() const;
    bool CanRedo() const;
    bool DeleteAllRemarkPages();
    // Moves the selected page in front of page InsertBefore (count + 1: to
    // the end) and selects it where it landed.
    void MovePage(std::int16_t InsertBefore);
    // Moves the selected page so that it becomes page iTargetPage. False
    // (with "页码不存在！") when there is no such page.
    bool MovePageTo(std::int16_t iTargetPage);
    // Turn every page; the work runs in the background and PagesChanged
    // follows when the document is shown again.
    void RotateLeftAllPage();
    void RotateRightAllPage();
    // On-screen work on the active tile's page; with bSave the result
    // replaces the page in the file.
    void Rotate(std::int16_t iRotateValue);
    void Deskew(bool bSave);
    void Despeckle(bool bSave);
    void AutoClearBlack(bool bSave, double sBlackRate);
    // The toolbar's quarter turns; written back when chkRotateSave is ticked.
    void Left90();
    void Right90();
    // Asks for the pages and the printer and prints them in the background.
    void PrintImage();

    // The selected page's mark; the number is the mark's value.
    model::PageMark SelectedMark() const;
    int SelectedRemarkPage() const;
    // SingleOrEven: 0 all pages, 1 odd pages, 2 even pages.
    bool IsHasRemarkPage(const QString& sRemarkValue, std::int16_t SingleOrEven) const;
    // Marks (bFlag true) or unmarks the selected page; a barcode mark asks
    // for the value ("标记条码值").
    bool RemarkSelectedPage(model::PageMark mark, bool bFlag);
    // True for 0 .. PageCount; otherwise false, with "页码不存在！" when asked.
    bool CheckPageNumber(std::int16_t iPageNo, bool bShowMsg) const;
    // False while a tile of the layout still waits for its page's picture.
    bool TilesDrawn() const;

    // --- parts (hosts and tests reach them by these names) ---------------
    QToolBar* tlPage = nullptr;
    QComboBox* cboPage = nullptr;
    QComboBox* cboZoom = nullptr;
    QCheckBox* chkRotateSave = nullptr;
    QWidget* FrameImageView = nullptr;
    std::array<PageTile*, 8> ImgView{};
    QMenu* mnuPageAction = nullptr;
    QAction* mnuRemarkerBarcode = nullptr;
    QAction* mnuRemarkerDelete = nullptr;
    QAction* mnuPageUndo = nullptr;
    QAction* mnuPageRedo = nullptr;
    // A toolbar key by its name ("PrePage", "TwoPageView", ...); null when
    // there is none.
    QAction* Button(const QString& key) const { return buttons_.value(key); }

signals:
    // A page selection finished.
    void SelectedPageNumEvent();
    // 0: the normal layout (raised by ClearAll); 1 would ask the host for the
    // whole width.
    void PageViewType(int ePageViewType);
    // An edit of the document on view has ended and the viewer shows its
    // outcome (pages, marks, or the failure's message).
    void PagesChanged();
    // IsEditable may have changed (an edit that moves pages was asked for
    // or has ended).
    void EditableChanged();
    // What Undo and Redo can do changed.
    void HistoryChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildToolbar();
    QAction* AddKey(const QString& key, const QString& tip, const QIcon& icon, bool toggle);
    void OnToolbarKey(const QString& key);
    void OnLayoutKey(QAction* key, int mode);
    void ApplyViewMode(int mode);
    void OnMouseToolKey(QAction* key, MouseTool tool);

    void Attach(const QString& file);
    void Detach();
    void ShowLoaded(std::int16_t page);
    // After an edit: the page box, the tiles and the selection follow. The
    // pages the renderer holds take their new numbers (`renumber`; none: all
    // are drawn again).
    void ShowPages(int select, const std::function<int(int)>& renumber = {});
    // Draws the pages just beyond the ones shown off the window's thread,
    // so that the next page, or the one an edit brings into view, is ready.
    void DrawAhead();
    // Draws `page` for `box` on `pool` from the file as it is now. `arrived`
    // runs on the window's thread while this viewer still shows that file;
    // its picture is null when the page could not be read, or `stale` when
    // an edit started meanwhile (the page may now stand at another number).
    using Arrival = std::function<void(const QImage& picture, QSize pageSize, bool stale)>;
    void DrawOffThread(QThreadPool& pool, int page, QSize box, Arrival arrived);
    // Tile `tile` shows `page` once its picture is drawn off the thread.
    void DrawTileLater(int tile, int page);
    // A tile that waits for its picture gets it drawn now.
    void DrawNow(int tile);
    void OnMarksChanged(int first, int last);
    bool StepHistory(bool back);
    // The outcome of an edit the viewer asked for: the failure's own text
    // when the store gave one, else `fallback`.
    void Report(const core::Result& result, const QString& fallback, const QString& caption);
    void FillPageBox(int count);
    void SetViewType();
    void LayoutTiles();
    void FillTiles(int page);
    void LoadImagePage(int tile, int page);
    void EmptyTile(int tile);
    void LoadPageRemark(int tile, int page);
    void MarkActiveTile();
    void ShowZoom();
    void SetPageButtons();
    void OnPageChosen();
    void OnZoomChosen(int index);
    void OnZoomEntered();
    void OnTileMouseDown(int index, Qt::MouseButton button, QPoint pos);
    void OnTileMouseMove(int index, Qt::MouseButtons buttons, QPoint pos);
    void OnTileReleased(int index, Qt::MouseButton button, QPoint globalPos);
    void ShowEyeBall(imaging::Image area, QSize band);
    PageTile* Active() const;
    void ApplyToActiveTile(const QString& what, bool bSave,
                           const std::function<core::Result(imaging::Image&)>& change);
    bool WriteBackActiveTile(const QString& what);
    void RotateAll(double angle, bool left);
    // Makes the page on `tile` the selected page (a click on its tile).
    void SelectTile(int tile);
    void Log(const QString& message) const;

    PageRenderer renderer_;
    QString fileName_;
    model::BatchModel* batch_ = nullptr;
    QPointer<model::DocumentModel> doc_;
    std::unique_ptr<model::DocumentModel> ownDoc_; // a viewer without a batch
    std::int16_t pendingPage_ = 1;                 // shown when the model has read it
    std::int16_t selectedPageNum_ = -1;
    int activeTile_ = 0;
    std::array<quint64, 8> tileTickets_{}; // the drawing each waiting tile takes
    quint64 lastTicket_ = 0;
    int viewMode_ = 1;
    bool allowDrawing_ = false;
    bool allowShowEyeBall_ = false;
    bool mouseDown_ = false; // a rubber band is being drawn
    bool moved_ = false;
    QRect lastBand_;
    FrmEyeBall* eyeBall_ = nullptr; // child of the viewer, made on first use
    bool suppressPageBox_ = false;  // cboPage's tag "N": our own selection change
    QHash<QString, QAction*> buttons_;
};

} // namespace ll::gui
