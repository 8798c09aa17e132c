#include "gui/viewer/PageTile.h"

#include "gui/viewer/PageRenderer.h"
#include "imaging/Geometry.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <cmath>

namespace ll::gui {

PageTile::PageTile(int index, PageRenderer* renderer, QWidget* parent)
    : QAbstractScrollArea(parent), index_(index), renderer_(renderer) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(true);
    SetBackground(QColor(192, 192, 192));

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
    font.setFamilies(
        {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei")});
    lblRemarkValue->setFont(font);
    QPalette labelPalette = lblRemarkValue->palette();
    labelPalette.setColor(QPalette::WindowText, Qt::red);
    lblRemarkValue->setPalette(labelPalette);
    RemarkFlag->hide();
}

int PageTile::TagPage() const {
    bool ok = false;
    const int page = Tag.toInt(&ok);
    return ok ? page : 0;
}

int PageTile::Twips(int twips) const {
    return int(std::lround(twips * logicalDpiX() / 1440.0));
}

bool PageTile::LoadImagePage(int page, QString* error) {
    Release();
    imaging::ImagingStatus status;
    QSize pageSize;
    QImage picture = renderer_->Render(page, size(), &pageSize, &status);
    if (picture.isNull()) {
        if (error)
            *error = status.description;
        update();
        return false;
    }
    page_ = page;
    pageSize_ = pageSize;
    fitMode_ = 2;
    ApplyFit();
    picture_ = picture; // drawn for the whole tile: the fitted picture
    pictureStale_ = false;
    Tag = QString::number(page);
    UpdateScrollBars();
    viewport()->update();
    return true;
}

void PageTile::Release() {
    page_ = 0;
    pageSize_ = {};
    picture_ = {};
    working_.reset();
    pictureStale_ = false;
    horizontalScrollBar()->setRange(0, 0);
    verticalScrollBar()->setRange(0, 0);
    viewport()->update();
}

QSize PageTile::DisplaySize() const {
    if (pageSize_.isEmpty())
        return {};
    return QSize(std::max(1, int(std::lround(pageSize_.width() * zoom_))),
                 std::max(1, int(std::lround(pageSize_.height() * zoom_))));
}

void PageTile::ApplyFit() {
    if (pageSize_.isEmpty() || fitMode_ < 0)
        return;
    const QSize area = size(); // the whole tile, scroll bars not counted
    const double w = pageSize_.width(), h = pageSize_.height();
    if (fitMode_ == 2) {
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
    if (!HasPage() || !(factor > 0.0) || !std::isfinite(factor))
        return;
    zoom_ = std::clamp(factor, kMinZoom, kMaxZoom);
    fitMode_ = -1;
    pictureStale_ = true;
    UpdateScrollBars();
    viewport()->update();
}

void PageTile::ZoomToFit(int mode) {
    if (!HasPage() || (mode != 0 && mode != 2))
        return;
    fitMode_ = mode;
    ApplyFit();
    pictureStale_ = true;
    UpdateScrollBars();
    viewport()->update();
}

imaging::Image* PageTile::WorkingImage(QString* error) {
    if (!HasPage())
        return nullptr;
    if (!working_) {
        imaging::ImagingStatus status;
        auto decoded = renderer_->Decode(page_, &status);
        if (!decoded) {
            if (error)
                *error = status.description;
            return nullptr;
        }
        working_ = *decoded; // a copy: the cached page stays as the file has it
    }
    return &*working_;
}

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
    pal.setColor(QPalette::Base, colour);
    viewport()->setPalette(pal);
    viewport()->update();
}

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
    if (!HasPage() || (!pictureStale_ && !picture_.isNull()))
        return;
    pictureStale_ = false;
    // Draw at the shown size, but never above the page's own pixels: larger
    // zooms enlarge that picture while painting.
    QSize box = DisplaySize().boundedTo(pageSize_);
    if (fitMode_ == 2)
        box = size();
    if (working_) {
        picture_ = imaging::ToQImage(*working_, box);
        return;
    }
    imaging::ImagingStatus status;
    QImage picture = renderer_->Render(page_, box, nullptr, &status);
    if (!picture.isNull())
        picture_ = picture;
}

void PageTile::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    if (!HasPage())
        return;
    EnsurePicture();
    if (picture_.isNull())
        return;
    const QSize shown = DisplaySize();
    const QSize view = viewport()->size();
    const int x = shown.width() < view.width() ? (view.width() - shown.width()) / 2
                                               : -horizontalScrollBar()->value();
    const int y = shown.height() < view.height() ? (view.height() - shown.height()) / 2
                                                 : -verticalScrollBar()->value();
    const QRect target(QPoint(x, y), shown);
    if (picture_.size() == shown) {
        painter.drawImage(target.topLeft(), picture_);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, picture_.width() > shown.width());
        painter.drawImage(target, picture_);
    }
}

void PageTile::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (!HasPage())
        return;
    if (fitMode_ >= 0) {
        ApplyFit();
        pictureStale_ = true;
    }
    UpdateScrollBars();
}

void PageTile::scrollContentsBy(int, int) {
    viewport()->update();
}

void PageTile::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && MouseTool == 4 && HasPage()) {
        dragging_ = true;
        dragStart_ = event->position().toPoint();
        scrollStart_ = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    }
    event->accept();
}

void PageTile::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        const QPoint delta = event->position().toPoint() - dragStart_;
        horizontalScrollBar()->setValue(scrollStart_.x() - delta.x());
        verticalScrollBar()->setValue(scrollStart_.y() - delta.y());
    }
    event->accept();
}

void PageTile::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    if (event->button() == Qt::LeftButton && HasPage()) {
        if (MouseTool == 1)
            SetZoomFactor(zoom_ * 4.0 / 3.0);
        else if (MouseTool == 2)
            SetZoomFactor(zoom_ * 3.0 / 4.0);
    }
    event->accept();
    emit MouseReleased(index_, event->button(), event->globalPosition().toPoint());
}

} // namespace ll::gui
