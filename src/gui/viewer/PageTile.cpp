/*
 * Keeps one page on show in a scroll area: its pixels, zoom, scroll position and the mouse
 * gestures on it. Changes of page, zoom or size only set zoom_ and mark the picture stale; the
 * next paint draws it through EnsurePicture, from the edited copy if there is one, else through
 * the renderer. PictureOrigin and zoom_ tie viewport points to page pixels, and painting, zooming,
 * the rubber band and the lens all go through them. A zoom must therefore update zoom_ first, then
 * the scroll ranges, and only then the scroll position.
 */
#include "gui/viewer/PageTile.h"

#include "gui/viewer/PageRenderer.h"
#include "imaging/Geometry.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <cmath>

namespace ll::gui {
namespace {

// The rectangle between two corner points, as wide as they lie apart.
QRect Span(QPoint a, QPoint b) {
    // Built from a size, not from two corners, because QRect counts both corner pixels as inside.
    // (10,10) and (4,30) give origin (4,10) and size 6 x 20, and two equal points give an empty
    // rectangle, which callers rely on to tell a click from a drag.
    return {QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
            QSize(std::abs(b.x() - a.x()), std::abs(b.y() - a.y()))};
}

} // namespace

PageTile::PageTile(int index, PageRenderer* renderer, QWidget* parent)
    : QAbstractScrollArea(parent), index_(index), renderer_(renderer) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(true);
    SetBackground(QColor(192, 192, 192));

    // The flag is a child of the tile, not of the viewport, so it stays in its corner while the
    // page scrolls under it.
    RemarkFlag = new QFrame(this);
    RemarkFlag->setObjectName(QStringLiteral("RemarkFlag"));
    RemarkFlag->setAutoFillBackground(true);
    QPalette flagPalette = RemarkFlag->palette();
    flagPalette.setColor(QPalette::Window, Qt::white);
    RemarkFlag->setPalette(flagPalette);
    lblRemarkValue = new QLabel(RemarkFlag);
    lblRemarkValue->setObjectName(QStringLiteral("lblRemarkValue"));
    lblRemarkValue->setAlignment(Qt::AlignCenter);
    QFont font(QStringLiteral("宋体"), 9);
    // Qt takes the first of these families that is installed, so the Chinese remarks still find a
    // font where the first name is unknown.
    font.setFamilies(
        {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei")});
    lblRemarkValue->setFont(font);
    QPalette labelPalette = lblRemarkValue->palette();
    labelPalette.setColor(QPalette::WindowText, Qt::red);
    lblRemarkValue->setPalette(labelPalette);
    RemarkFlag->hide();
}

// Tag is a public string that callers may set, so text that is no number, the empty string
// included, counts as page 0.
int PageTile::TagPage() const {
    bool ok = false;
    const int page = Tag.toInt(&ok);
    return ok ? page : 0;
}

// A twip is 1/1440 inch: 200 twips at 96 dpi are 13.3, rounded to 13 pixels.
int PageTile::Twips(int twips) const {
    return int(std::lround(twips * logicalDpiX() / 1440.0));
}

// The old page is released before the new one is drawn, so a failure leaves the tile empty, though
// Tag keeps its former text. Success always returns to the whole-page fit, dropping a zoom set on
// the page before.
core::Result PageTile::LoadImagePage(int page) {
    Release();
    QSize pageSize;
    const core::Expected<QImage> rendered = renderer_->Render(page, size(), &pageSize);
    if (!rendered) {
        update();
        return rendered.failure();
    }
    const QImage& picture = *rendered;
    page_ = page;
    pageSize_ = pageSize;
    fit_ = Fit::WholePage;
    // Needs pageSize_ and fit_ set above, and must come before UpdateScrollBars, which works from
    // the new zoom_.
    ApplyFit();
    picture_ = picture; // drawn for the whole tile: the fitted picture
    pictureStale_ = false;
    Tag = QString::number(page);
    UpdateScrollBars();
    viewport()->update();
    return core::Result::Ok();
}

// pageSize_ stays empty here, so ApplyFit has nothing to fit and EnsurePicture returns early until
// the page arrives.
void PageTile::AwaitPage(int page) {
    Release();
    page_ = page;
    awaiting_ = true;
    fit_ = Fit::WholePage;
    Tag = QString::number(page);
}

void PageTile::Release() {
    awaiting_ = false;
    dragging_ = false;
    zoomRect_.reset();
    EndRubberBand();
    HideLens();
    // HideLens drops the held page only while the lens is shown, so it is let go here for the
    // other case. Resetting working_ below discards on-screen edits and ends the life of pointers
    // handed out by WorkingImage.
    heldSource_.reset();
    page_ = 0;
    pageSize_ = {};
    picture_ = {};
    working_.reset();
    pictureStale_ = false;
    horizontalScrollBar()->setRange(0, 0);
    verticalScrollBar()->setRange(0, 0);
    viewport()->update();
}

// Each side is at least one pixel: a page 40 pixels wide at zoom 0.01 would otherwise round to
// nothing.
QSize PageTile::DisplaySize() const {
    if (pageSize_.isEmpty())
        return {};
    return QSize(std::max(1, int(std::lround(pageSize_.width() * zoom_))),
                 std::max(1, int(std::lround(pageSize_.height() * zoom_))));
}

// For an 800 x 600 tile and a 1600 x 2400 page, WholePage gives min(0.5, 0.25) = 0.25. Width
// starts at 0.5, but the page would then be 1200 high, so a 16 pixel scroll bar is taken off
// first: 784 / 1600 = 0.49. Only the lower zoom limit is applied, so a tiny page may be fitted
// above kMaxZoom.
void PageTile::ApplyFit() {
    if (pageSize_.isEmpty() || fit_ == Fit::None)
        return;
    const QSize area = size(); // the whole tile, scroll bars not counted
    const double w = pageSize_.width(), h = pageSize_.height();
    if (fit_ == Fit::WholePage) {
        zoom_ = std::min(area.width() / w, area.height() / h);
    } else {
        zoom_ = area.width() / w;
        if (h * zoom_ > area.height()) { // a vertical scroll bar will take its room
            const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
            zoom_ = std::max(1, area.width() - bar) / w;
        }
    }
    zoom_ = std::max(zoom_, kMinZoom);
}

void PageTile::SetZoomFactor(double factor) {
    // Written as !(factor > 0.0) so that NaN is turned away too; clamp would let it through into
    // zoom_.
    if (!HasPage() || !(factor > 0.0) || !std::isfinite(factor))
        return;
    zoom_ = std::clamp(factor, kMinZoom, kMaxZoom);
    fit_ = Fit::None;
    pictureStale_ = true;
    UpdateScrollBars();
    viewport()->update();
}

void PageTile::ZoomToFit(Fit fit) {
    if (!HasPage() || fit == Fit::None)
        return;
    // The fit stays in force after this call: resizeEvent and WorkingImageChanged work it out
    // again until SetZoomFactor sets an explicit zoom.
    fit_ = fit;
    ApplyFit();
    pictureStale_ = true;
    UpdateScrollBars();
    viewport()->update();
}

core::Expected<imaging::Image*> PageTile::WorkingImage() {
    if (!HasPage())
        return static_cast<imaging::Image*>(nullptr);
    if (!working_) {
        const auto decoded = renderer_->Decode(page_);
        if (!decoded)
            return decoded.failure();
        working_ = **decoded; // a copy: the cached page stays as the file has it
        // An awaited page has no known size yet. WorkingImageChanged takes it from the decoded
        // image, so working_ must be filled before the call. Otherwise the copy has the pixels
        // already on show and nothing needs drawing again.
        if (awaiting_) {
            awaiting_ = false;
            WorkingImageChanged();
        }
    }
    return &*working_;
}

// An edit may change the page's size, so size, fit and scroll ranges are all taken anew; an
// explicit zoom is kept.
void PageTile::WorkingImageChanged() {
    if (!working_)
        return;
    pageSize_ = QSize(working_->Width(), working_->Height());
    ApplyFit();
    pictureStale_ = true;
    UpdateScrollBars();
    viewport()->update();
}

void PageTile::SetBackground(const QColor& colour) {
    background_ = colour;
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, colour);
    // Both roles are set so that the fill has this colour whichever of them the viewport uses as
    // its background role.
    pal.setColor(QPalette::Base, colour);
    viewport()->setPalette(pal);
    viewport()->update();
}

// adjustSize must run before the flag is sized from the label. At 96 dpi, a label 60 wide with
// extraTwips 400 gives a flag of 60 + 27 = 87 pixels; the label starts at 13, leaving 14 free on
// its right. An extra below the 200 twips of indent would cut the label off.
void PageTile::ShowRemark(const QString& text, int extraTwips) {
    lblRemarkValue->setText(text);
    lblRemarkValue->adjustSize();
    const int left = Twips(200);
    lblRemarkValue->move(left, 2);
    RemarkFlag->resize(lblRemarkValue->width() + Twips(extraTwips), lblRemarkValue->height() + 4);
    RemarkFlag->move(0, 0);
    RemarkFlag->show();
    RemarkFlag->raise();
}

void PageTile::HideRemark() {
    RemarkFlag->hide();
    lblRemarkValue->clear();
}

// The range is what does not fit: 1200 pixels in a view of 600 scroll from 0 to 600, and a page
// that fits gets an empty range, which hides the bar. A bar that appears shrinks the viewport, and
// the resize that follows brings this method round again.
void PageTile::UpdateScrollBars() {
    const QSize shown = DisplaySize();
    const QSize view = viewport()->size();
    horizontalScrollBar()->setPageStep(view.width());
    verticalScrollBar()->setPageStep(view.height());
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setRange(0, std::max(0, shown.width() - view.width()));
    verticalScrollBar()->setRange(0, std::max(0, shown.height() - view.height()));
}

void PageTile::EnsurePicture() {
    if (!HasPage() || awaiting_ || (!pictureStale_ && !picture_.isNull()))
        return;
    // Cleared before drawing, so a failed redraw is not tried again at every paint; the former
    // picture stays and is stretched to the new size. With no picture at all, the next paint does
    // try again.
    pictureStale_ = false;
    // Draw at the shown size, but never above the page's own pixels: larger
    // zooms enlarge that picture while painting.
    QSize box = DisplaySize().boundedTo(pageSize_);
    if (fit_ == Fit::WholePage)
        box = size();
    // The edited copy goes first, since the renderer does not know of on-screen edits.
    if (working_) {
        picture_ = imaging::ToQImage(*working_, box);
        return;
    }
    if (const core::Expected<QImage> picture = renderer_->Render(page_, box, nullptr); picture)
        picture_ = *picture;
}

void PageTile::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    if (!HasPage())
        return;
    EnsurePicture();
    if (picture_.isNull())
        return;
    const QSize shown = DisplaySize();
    const QRect target(PictureOrigin(), shown);
    if (picture_.size() == shown) {
        painter.drawImage(target.topLeft(), picture_);
    } else {
        // Smoothing is for shrinking only; enlarged pages keep the sharp edges of their pixels.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, picture_.width() > shown.width());
        painter.drawImage(target, picture_);
    }
    if (zoomRect_) {
        painter.setPen(QPen(QColor(0, 0, 200), 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        // A one-pixel pen draws its right and bottom lines just outside the rectangle, hence the
        // shortening.
        painter.drawRect(zoomRect_->adjusted(0, 0, -1, -1));
    }
    if (lensShown_ && !lens_.isNull()) {
        const QRect lens = LensRect();
        painter.drawImage(lens.topLeft(), lens_);
        painter.setPen(QPen(QColor(40, 40, 40), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(lens.adjusted(1, 1, -1, -1));
    }
}

void PageTile::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (!HasPage())
        return;
    if (fit_ != Fit::None) {
        ApplyFit();
        pictureStale_ = true;
    }
    UpdateScrollBars();
}

// Nothing is shifted by dx and dy: PictureOrigin reads the bars at the next paint, and the zoom
// rectangle and lens keep their place in the viewport.
void PageTile::scrollContentsBy(int, int) {
    viewport()->update();
}

// --- mouse tools -------------------------------------------------------------

void PageTile::SetTool(MouseTool tool) {
    dragging_ = false;
    zoomRect_.reset();
    HideLens();
    tool_ = tool;
    switch (tool) {
    case MouseTool::Hand:
        viewport()->setCursor(Qt::OpenHandCursor);
        break;
    case MouseTool::ZoomIn:
    case MouseTool::ZoomOut:
        viewport()->setCursor(Qt::PointingHandCursor);
        break;
    case MouseTool::ZoomRect:
    case MouseTool::Magnifier:
        viewport()->setCursor(Qt::CrossCursor);
        break;
    case MouseTool::None:
        viewport()->unsetCursor();
        break;
    }
}

// Each axis stands alone: a page shown 400 wide in a view of 1000 starts at x 300, while one 1500
// wide and scrolled by 200 starts at -200.
QPoint PageTile::PictureOrigin() const {
    const QSize shown = DisplaySize();
    const QSize view = viewport()->size();
    const int x = shown.width() < view.width() ? (view.width() - shown.width()) / 2
                                               : -horizontalScrollBar()->value();
    const int y = shown.height() < view.height() ? (view.height() - shown.height()) / 2
                                                 : -verticalScrollBar()->value();
    return {x, y};
}

QPointF PageTile::PagePointAt(QPoint viewPos) const {
    const QPoint origin = PictureOrigin();
    return {(viewPos.x() - origin.x()) / zoom_, (viewPos.y() - origin.y()) / zoom_};
}

// Scroll bars clamp values to their range, so callers may pass points beyond the edges, but the
// ranges must already suit the new zoom.
void PageTile::SetScroll(double x, double y) {
    horizontalScrollBar()->setValue(int(std::lround(x)));
    verticalScrollBar()->setValue(int(std::lround(y)));
}

void PageTile::ZoomAt(double step, QPoint at) {
    if (!HasPage())
        return;
    // Read before the zoom changes, as PagePointAt depends on it. Page x 400 under viewport x 100,
    // zoomed from 1 to 4/3, needs scroll 533.3 - 100, about 433. Where the page is smaller than
    // the view or the scroll range ends, the point cannot be held.
    const QPointF held = PagePointAt(at);
    SetZoomFactor(zoom_ * step);
    SetScroll(held.x() * zoom_ - at.x(), held.y() * zoom_ - at.y());
}

void PageTile::ZoomToRect(const QRect& viewRect) {
    const QRect r = viewRect.normalized();
    // A click or a sliver is no rectangle to zoom to.
    if (!HasPage() || r.width() < 4 || r.height() < 4)
        return;
    // Turned into page pixels while the old zoom still holds. A 200 x 100 rectangle at zoom 0.5
    // covers 400 x 200 page pixels; a view of 800 x 600 then takes min(2, 3) = 2, so the whole
    // area stays in sight.
    const QPointF topLeft = PagePointAt(r.topLeft());
    const double w = r.width() / zoom_, h = r.height() / zoom_;
    const QSize view = viewport()->size();
    SetZoomFactor(std::min(view.width() / w, view.height() / h));
    const QPointF centre = topLeft + QPointF(w / 2, h / 2);
    SetScroll(centre.x() * zoom_ - view.width() / 2.0, centre.y() * zoom_ - view.height() / 2.0);
}

// The band widget is made once, owned by the viewport, and used again. It stays hidden until
// ExtendRubberBand gives the band an area.
void PageTile::StartRubberBand(QPoint at) {
    EndRubberBand();
    if (!rubberBand_)
        rubberBand_ = new QRubberBand(QRubberBand::Rectangle, viewport());
    bandOrigin_ = at;
    band_ = QRect(at, QSize(0, 0));
}

void PageTile::ExtendRubberBand(QPoint to) {
    if (!rubberBand_)
        return;
    band_ = Span(bandOrigin_, to);
    rubberBand_->setGeometry(band_);
    rubberBand_->setVisible(!band_.isEmpty());
}

void PageTile::EndRubberBand() {
    if (rubberBand_)
        rubberBand_->hide();
    band_ = {};
}

bool PageTile::RubberBandShown() const {
    // isHidden looks at the band's own state, so the answer holds even while the tile itself is
    // not on screen.
    return rubberBand_ && !rubberBand_->isHidden();
}

imaging::Image PageTile::CopyRubberband() {
    const imaging::Image* source = band_.isEmpty() ? nullptr : SourceImage();
    if (!source)
        return {};
    const QPointF from = PagePointAt(band_.topLeft());
    // Not bottomRight(), which in QRect lies one pixel short of the far edge. The area is then
    // rounded outwards to whole pixels: page x from 10.3 to 20.1 gives left 10 and width 21 - 10 =
    // 11.
    const QPointF to = PagePointAt(band_.topLeft() + QPoint(band_.width(), band_.height()));
    const int left = int(std::floor(from.x())), top = int(std::floor(from.y()));
    imaging::Image copy =
        imaging::CopyArea(*source, left, top, std::max(1, int(std::ceil(to.x())) - left),
                          std::max(1, int(std::ceil(to.y())) - top));
    // SourceImage may have left the decoded page in heldSource_; a shown lens still uses it,
    // otherwise its memory is given back.
    if (!lensShown_)
        heldSource_.reset();
    return copy;
}

// The pointer belongs to working_ or heldSource_ and is good only until that member is reset or
// replaced. Null when there is no page or it cannot be decoded.
const imaging::Image* PageTile::SourceImage() {
    if (!HasPage())
        return nullptr;
    if (working_)
        return &*working_;
    // Held so that the renderer's cache may let the page go meanwhile.
    const auto decoded = renderer_->Decode(page_);
    heldSource_ = decoded ? *decoded : nullptr;
    return heldSource_.get();
}

QRect PageTile::LensRect() const {
    return {lensAt_ - QPoint(kLensSize / 2, kLensSize / 2), QSize(kLensSize, kLensSize)};
}

void PageTile::UpdateLens(QPoint at) {
    // The page held since the first lens position is used again, so moving the pointer does not
    // ask the renderer each time.
    const imaging::Image* source = heldSource_ ? heldSource_.get() : SourceImage();
    if (!source) {
        HideLens();
        return;
    }
    // Only the few page pixels under the lens are converted, so the lens
    // follows the pointer without touching the whole page.
    const double scale = zoom_ * kLensMagnification;
    const QPointF centre = PagePointAt(at);
    // Half the lens in page pixels: at zoom 0.5 the scale is 1.5, so half is 66.7 and the side
    // 134.
    const double half = kLensSize / (2.0 * scale);
    const int left = int(std::floor(centre.x() - half));
    const int top = int(std::floor(centre.y() - half));
    const int side = std::max(1, int(std::ceil(2.0 * half)));
    lens_ = QImage(kLensSize, kLensSize, QImage::Format_RGB32);
    lens_.fill(background_);
    const imaging::Image area = imaging::CopyArea(*source, left, top, side, side);
    if (!area.IsEmpty()) {
        QPainter painter(&lens_);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Places the copy by its true first pixel, which is the page edge when left or top is
        // negative. With the centre at page x 20 and scale 1.5, left is -47 and the copy starts at
        // (0 - 20) * 1.5 + 100 = 70; the background fill shows to its left.
        const double x = (std::max(left, 0) - centre.x()) * scale + kLensSize / 2.0;
        const double y = (std::max(top, 0) - centre.y()) * scale + kLensSize / 2.0;
        painter.drawImage(QRectF(x, y, area.Width() * scale, area.Height() * scale),
                          imaging::ToQImage(area));
    }
    lensAt_ = at;
    lensShown_ = true;
    viewport()->update();
}

void PageTile::HideLens() {
    if (!lensShown_)
        return;
    lensShown_ = false;
    lens_ = {};
    heldSource_.reset();
    viewport()->update();
}

// Only drags and the lens start here; the click zooms wait for the release. The signal goes out
// for any button, with or without a page, and last, so that a host sees the tile's state already
// set.
void PageTile::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton && HasPage()) {
        switch (tool_) {
        case MouseTool::Hand:
            dragging_ = true;
            dragStart_ = pos;
            scrollStart_ = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
            viewport()->setCursor(Qt::ClosedHandCursor);
            break;
        case MouseTool::ZoomRect:
            dragStart_ = pos;
            zoomRect_ = QRect(pos, QSize(0, 0));
            break;
        case MouseTool::Magnifier:
            UpdateLens(pos);
            break;
        default:
            break;
        }
    }
    event->accept();
    emit MousePressed(index_, event->button(), pos);
}

void PageTile::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (dragging_) {
        // Measured from the press, not from the last move, so nothing is lost when a bar meets its
        // end. Pressed at x 300 with scroll 100, a move to 250 scrolls to 150.
        const QPoint delta = pos - dragStart_;
        horizontalScrollBar()->setValue(scrollStart_.x() - delta.x());
        verticalScrollBar()->setValue(scrollStart_.y() - delta.y());
    }
    if (zoomRect_) {
        zoomRect_ = Span(dragStart_, pos);
        viewport()->update();
    }
    if (lensShown_)
        UpdateLens(pos);
    event->accept();
    emit MouseMoved(index_, event->buttons(), pos);
}

void PageTile::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        if (dragging_ && tool_ == MouseTool::Hand)
            viewport()->setCursor(Qt::OpenHandCursor);
        dragging_ = false;
        // The page may have gone during the drag, so it is checked again. ZoomToRect must run
        // before zoomRect_ is reset below, as its presence shows that a rectangle was begun on
        // this tile.
        if (HasPage()) {
            if (tool_ == MouseTool::ZoomIn)
                ZoomAt(kZoomInStep, pos);
            else if (tool_ == MouseTool::ZoomOut)
                ZoomAt(kZoomOutStep, pos);
            else if (tool_ == MouseTool::ZoomRect && zoomRect_)
                ZoomToRect(Span(dragStart_, pos));
        }
        if (zoomRect_) {
            zoomRect_.reset();
            viewport()->update();
        }
        HideLens();
    }
    event->accept();
    // Unlike the press and move signals, this one carries a screen position, not a viewport one.
    emit MouseReleased(index_, event->button(), event->globalPosition().toPoint());
}

} // namespace ll::gui
