#pragma once

#include "core/Result.h"
#include "imaging/Image.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QString>
#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QRubberBand;

namespace ll::gui {

class PageRenderer;

// What a left-button press does on a tile; the values are the tool codes
// hosts pass.
enum class MouseTool { None = 0, ZoomIn = 1, ZoomOut = 2, ZoomRect = 3, Hand = 4, Magnifier = 5 };

// One display tile of the viewer: shows one page of the viewer's file,
// scaled for the screen, with its own zoom, its background colour (active or
// not) and the remark overlay in its top-left corner.
class PageTile : public QAbstractScrollArea {
    Q_OBJECT
public:
    PageTile(int index, PageRenderer* renderer, QWidget* parent = nullptr);

    int Index() const { return index_; }

    // Page number shown, as text; "" when the tile shows none.
    QString Tag;
    // The page number in Tag, or 0.
    int TagPage() const;

    // Shows page `page` of the renderer's file and fits the whole page.
    // Fails (tile emptied) when the page cannot be read.
    core::Result LoadImagePage(int page);
    // Shows page `page` whose picture is being drawn elsewhere: the tile
    // holds the page and its tag and paints only its background until
    // LoadImagePage gives it the picture (or WorkingImage decodes it).
    void AwaitPage(int page);
    // True while the tile holds a page without its picture.
    bool Awaiting() const { return awaiting_; }
    // Drops the page and its picture (the tag is left to the caller).
    void Release();
    // True while a page is shown (a file is "loaded").
    bool HasPage() const { return page_ > 0; }
    int ShownPage() const { return page_; }

    // Zoom factors a tile takes, 1 % to 1600 %: beyond 16x a page of
    // 300 dpi no longer fits any screen usefully.
    static constexpr double kMinZoom = 0.01;
    static constexpr double kMaxZoom = 16.0;
    static bool ZoomInRange(double factor) { return factor >= kMinZoom && factor <= kMaxZoom; }
    // 1 = one page pixel per screen pixel.
    double ZoomFactor() const { return zoom_; }
    // Factors outside kMinZoom .. kMaxZoom are taken to the nearer limit.
    void SetZoomFactor(double factor);
    // How the page is fitted to the tile while no zoom was set.
    enum class Fit { None, Width, WholePage };
    void ZoomToFit(Fit fit);

    // The page as the tile holds it for editing on screen: decoded from the
    // file the first time, then kept with the edits made to it. Null when
    // the tile shows no page; fails when the page cannot be read.
    core::Expected<imaging::Image*> WorkingImage();
    // The working image when the tile holds one (nothing is decoded).
    const imaging::Image* EditedImage() const { return working_ ? &*working_ : nullptr; }
    // Draws the working image again after it was changed.
    void WorkingImageChanged();

    void SetBackground(const QColor& colour);
    QColor Background() const { return background_; }

    // Remark overlay: red text on white, sized to the text.
    QFrame* RemarkFlag = nullptr;
    QLabel* lblRemarkValue = nullptr;
    void ShowRemark(const QString& text, int extraTwips);
    void HideRemark();

    // What the left button does on this tile.
    MouseTool Tool() const { return tool_; }
    void SetTool(MouseTool tool);

    // The zoom-by-click steps, the same as the toolbar's zoom keys.
    static constexpr double kZoomInStep = 4.0 / 3.0;
    static constexpr double kZoomOutStep = 3.0 / 4.0;
    // Zooms by `step`, keeping the page point under viewport point `at`
    // where it is.
    void ZoomAt(double step, QPoint at);
    // Zooms so that the page area under the viewport rectangle fills the
    // tile, centred.
    void ZoomToRect(const QRect& viewRect);
    // The page pixel under a viewport point (may lie off the page).
    QPointF PagePointAt(QPoint viewPos) const;
    // Where the page's top-left corner is painted in the viewport.
    QPoint PictureOrigin() const;

    // The rubber band the host draws over the viewport (viewport pixels).
    void StartRubberBand(QPoint at);
    void ExtendRubberBand(QPoint to);
    void EndRubberBand();
    bool RubberBandShown() const;
    QRect RubberBand() const { return band_; }
    // A copy of the page area under the rubber band (empty when there is
    // no band or no page under it).
    imaging::Image CopyRubberband();

    // The magnifier lens while the left button is held with the magnifier
    // tool: a square of the page around the pointer, enlarged.
    static constexpr int kLensSize = 200;
    static constexpr double kLensMagnification = 3.0;
    bool LensShown() const { return lensShown_; }
    QRect LensRect() const;
    const QImage& LensPicture() const { return lens_; }

    // The picture as painted now (tests, printing); null when empty.
    const QImage& Picture() const { return picture_; }
    // The size in pixels of the page shown (after on-screen edits).
    QSize PageSize() const { return pageSize_; }

signals:
    // The mouse on the tile, in viewport pixels; the host draws the rubber
    // band and picks the active tile from these.
    void MousePressed(int index, Qt::MouseButton button, QPoint pos);
    void MouseMoved(int index, Qt::MouseButtons buttons, QPoint pos);
    // A mouse button was released over the tile (it becomes the active tile).
    void MouseReleased(int index, Qt::MouseButton button, QPoint globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QSize DisplaySize() const;
    void ApplyFit();
    void UpdateScrollBars();
    void EnsurePicture();
    int Twips(int twips) const;
    // The page as decoded or as edited on screen; null without one.
    const imaging::Image* SourceImage();
    void UpdateLens(QPoint at);
    void HideLens();
    void SetScroll(double x, double y);

    int index_;
    PageRenderer* renderer_;
    int page_ = 0;
    QSize pageSize_;
    QImage picture_;
    bool pictureStale_ = false;
    bool awaiting_ = false;
    std::optional<imaging::Image> working_;
    double zoom_ = 1.0;
    Fit fit_ = Fit::WholePage; // None once an explicit zoom was set
    QColor background_;
    MouseTool tool_ = MouseTool::None;
    QPoint dragStart_;
    QPoint scrollStart_;
    bool dragging_ = false;
    std::optional<QRect> zoomRect_; // the zoom rectangle being dragged
    QRubberBand* rubberBand_ = nullptr;
    QRect band_;
    QPoint bandOrigin_;
    bool lensShown_ = false;
    QPoint lensAt_;
    QImage lens_;
    std::shared_ptr<const imaging::Image> heldSource_; // decoded page under the lens
};

} // namespace ll::gui
