/*
 * Paints the page last given to it, scaled to fit over a grey ground, with the scan's status line
 * beneath. SetPage and Release change the state and ask for a repaint; paintEvent draws from that
 * state.
 */
#include "gui/scanpanel/ScanImageView.h"

#include <QPainter>

namespace ll::gui {

ScanImageView::ScanImageView(QWidget* parent) : QWidget(parent) {
    setObjectName("scanImgView");
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    setPalette(p);
}

void ScanImageView::SetPage(const QImage& page, int storedCount) {
    page_ = page;
    storedCount_ = storedCount;
    update();
}

void ScanImageView::Release() {
    page_ = QImage();
    storedCount_ = 0;
    update();
}

void ScanImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The wider bottom margin keeps the page off the status line: a widget of 400 by 600 leaves
    // 384 by 564.
    const QRect area = rect().adjusted(8, 8, -8, -28);
    if (!page_.isNull() && area.width() > 0 && area.height() > 0) {
        // The whole page, fitted.
        QSize size = page_.size().scaled(area.size(), Qt::KeepAspectRatio);
        QRect target(QPoint(0, 0), size);
        target.moveCenter(area.center());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.fillRect(target.translated(3, 3), QColor(0, 0, 0, 60));
        painter.drawImage(target, page_);
    }
    painter.setPen(Qt::white);
    // After Release the count is 0 and the text gives no number.
    const QString text = storedCount_ > 0
                             ? QStringLiteral("正在扫描… 已扫描 %1 页").arg(storedCount_)
                             : QStringLiteral("正在扫描…");
    painter.drawText(rect().adjusted(8, 0, -8, -6), Qt::AlignBottom | Qt::AlignHCenter, text);
}

} // namespace ll::gui
