#pragma once

#include "imaging/Image.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QString>
#include <optional>

class QFrame;
class QLabel;

namespace ll::gui {

class PageRenderer;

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
    // False (tile emptied) when the page cannot be read; *error says why.
    bool LoadImagePage(int page, QString* error);
    // Drops the page and its picture (the tag is left to the caller).
    void Release();
    // True while a page is shown (a file is "loaded").
    bool HasPage() const { return page_ > 0; }
    int ShownPage() const { return page_; }

    // Zoom factors a tile takes: beyond 16x a page of 300 dpi no longer fits
    // any screen usefully.
    static constexpr double kMinZoom = 0.001;
    static constexpr double kMaxZoom = 16.0;
    // 1 = one page pixel per screen pixel.
    double ZoomFactor() const { return zoom_; }
    // Factors outside kMinZoom .. kMaxZoom are taken to the nearer limit.
    void SetZoomFactor(double factor);
    // 0 fits the width, 2 the whole page; other modes are ignored.
    void ZoomToFit(int mode);

    // The page as the tile holds it for editing on screen: decoded from the
    // file the first time, then kept with the edits made to it. Null when
    // the tile shows no page or the page cannot be read.
    imaging::Image* WorkingImage(QString* error);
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

    // Mouse tool of the left button (0 none, 1 zoom in, 2 zoom out,
    // 3 zoom rectangle, 4 hand, 5 magnifier).
    int MouseTool = 0;

    // The picture as painted now (tests, printing); null when empty.
    const QImage& Picture() const { return picture_; }
    // The size in pixels of the page shown (after on-screen edits).
    QSize PageSize() const { return pageSize_; }

signals:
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

    int index_;
    PageRenderer* renderer_;
    int page_ = 0;
    QSize pageSize_;
    QImage picture_;
    bool pictureStale_ = false;
    std::optional<imaging::Image> working_;
    double zoom_ = 1.0;
    int fitMode_ = 2; // -1 once an explicit zoom was set
    QColor background_;
    QPoint dragStart_;
    QPoint scrollStart_;
    bool dragging_ = false;
};

} // namespace ll::gui
