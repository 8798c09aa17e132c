/*
 * Holds one picture and paints it centred and fitted into the widget. Both public loaders end in
 * Show, which converts the image, keeps the result in picture_ and asks for a repaint; paintEvent
 * then places it with PictureRect. When loading fails, picture_ is left as it was, so the previous
 * picture stays visible.
 */
#include "gui/viewer/ImageEyeball.h"

#include "core/AppGlobals.h"
#include "core/Log.h"
#include "imaging/Geometry.h"
#include "imaging/ImageFile.h"

#include <QPainter>
#include <cmath>

namespace ll::gui {
namespace {

// The bound handed to ToQImage, which limits what picture_ has to hold for a large page.
const QSize kMaxPicture(2048, 2048);

} // namespace

ImageEyeball::ImageEyeball(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 192));
    setPalette(pal);
}

bool ImageEyeball::ShowEyeBallFromImage(const QString& sFileName) {
    const core::Expected<imaging::Image> page = imaging::ReadPage(sFileName, 1);
    if (!page || page->IsEmpty()) {
        core::WriteLog(objectName() + "-ShowEyeBallFromImage-" +
                           (page ? QStringLiteral("empty page") : page.text()),
                       core::AppTitle + QStringLiteral("[ImageView]"));
        return false;
    }
    return Show(*page, QStringLiteral("ShowEyeBallFromImage"));
}

bool ImageEyeball::ShowEyeBallFromDIB(imaging::Image lDIB) {
    return Show(lDIB, QStringLiteral("ShowEyeBallFromDIB"));
}

bool ImageEyeball::Show(const imaging::Image& image, const QString& source) {
    // A whole page is reduced once here rather than on every paint; small
    // areas keep their pixels and are enlarged while painting.
    QImage picture = image.IsEmpty() ? QImage() : imaging::ToQImage(image, kMaxPicture);
    if (picture.isNull()) {
        core::WriteLog(objectName() + "-" + source + "-" + QStringLiteral("nothing to show"),
                       core::AppTitle + QStringLiteral("[ImageView]"));
        return false;
    }
    picture_ = std::move(picture);
    update();
    return true;
}

QRect ImageEyeball::PictureRect() const {
    if (picture_.isNull() || width() <= 0 || height() <= 0)
        return {};
    // The smaller ratio makes the whole picture fit: 100 by 50 in a 480 by 360 widget gives
    // min(4.8, 7.2), hence 480 by 240 placed at (0, 60).
    const double scale =
        std::min(double(width()) / picture_.width(), double(height()) / picture_.height());
    // A very thin picture could round to 0 here and vanish, so each side keeps at least one pixel.
    const int w = std::max(1, int(std::lround(picture_.width() * scale)));
    const int h = std::max(1, int(std::lround(picture_.height() * scale)));
    return {(width() - w) / 2, (height() - h) / 2, w, h};
}

void ImageEyeball::paintEvent(QPaintEvent*) {
    if (picture_.isNull())
        return;
    QPainter painter(this);
    const QRect target = PictureRect();
    // Enlarged areas keep their pixels sharp; reduced pages are smoothed.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, target.width() < picture_.width());
    painter.drawImage(target, picture_);
}

} // namespace ll::gui
