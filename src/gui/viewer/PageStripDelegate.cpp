/*
 * Draws a page's cell from what the model's roles return and keeps no state per page. CellSize
 * fixes the geometry from the picture box, the margin and the font height, and paint lays out the
 * picture, the marks and the number by the same measures, so a change to one needs the other.
 */
#include "gui/viewer/PageStripDelegate.h"

#include "gui/viewer/PageStripModel.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

namespace ll::gui {

PageStripDelegate::PageStripDelegate(QSize box, QObject* parent)
    : QStyledItemDelegate(parent), box_(box) {}

QSize PageStripDelegate::CellSize(const QFontMetrics& metrics) const {
    // A box of 120 by 160 with a font height of 15 gives 132 by 6 + 160 + 6 + 15 = 187.
    return {box_.width() + 2 * kMargin, kMargin + box_.height() + kMargin + metrics.height()};
}

QSize PageStripDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return CellSize(option.fontMetrics);
}

void PageStripDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    // Font, pen and render hints are changed below; the painter is shared with the other cells and
    // must come back as it was.
    painter->save();
    painter->setFont(option.font);
    const QRect cell = option.rect;
    const QPalette& palette = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    if (selected) {
        QColor shade = palette.color(QPalette::Highlight);
        // Partly transparent, so the cell's background shows through the shade.
        shade.setAlpha(90);
        painter->fillRect(cell.adjusted(1, 1, -1, -1), shade);
    }

    const QRect box(cell.left() + (cell.width() - box_.width()) / 2, cell.top() + kMargin,
                    box_.width(), box_.height());
    const QImage picture = index.data(PageStripModel::PictureRole).value<QImage>();
    QRect page;
    if (!picture.isNull()) {
        // Fitted whole, with its proportions kept: a picture of 240 by 240 in a box of 120 by 160
        // is drawn 120 by 120, centred.
        page = QRect(QPoint(0, 0), picture.size().scaled(box.size(), Qt::KeepAspectRatio));
        page.moveCenter(box.center());
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(page, picture);
    } else {
        // Until it is drawn: a sheet of A4 proportions.
        page = QRect(QPoint(0, 0), QSize(210, 297).scaled(box.size(), Qt::KeepAspectRatio));
        // In a box of 120 by 160 the height decides, and the sheet comes out 113 by 160.
        page.moveCenter(box.center());
        painter->fillRect(page, QColor(244, 244, 244));
        if (index.data(PageStripModel::UnreadableRole).toBool()) {
            painter->setPen(QPen(QColor(200, 60, 60), 2));
            painter->drawLine(page.topLeft(), page.bottomRight());
            painter->drawLine(page.topRight(), page.bottomLeft());
        }
    }
    painter->setPen(QColor(128, 128, 128));
    // An outline one pixel wide reaches one pixel past the rectangle's width and height; the
    // shorter rectangle keeps it on the page.
    painter->drawRect(page.adjusted(0, 0, -1, -1));

    // The marks, red on white as on the viewer's tiles.
    const QFontMetrics metrics(option.font);
    // Text is cut to the page's width less 6, and the white area adds those 6 back, so a long
    // remark does not run past the page.
    const auto flag = [&](const QString& text, bool top) {
        const QString shown = metrics.elidedText(text, Qt::ElideRight, page.width() - 6);
        QRect area(0, 0, metrics.horizontalAdvance(shown) + 6, metrics.height() + 2);
        if (top)
            area.moveTopLeft(page.topLeft() + QPoint(1, 1));
        else
            area.moveBottomLeft(page.bottomLeft() + QPoint(1, -1));
        painter->fillRect(area, Qt::white);
        painter->setPen(Qt::red);
        painter->drawText(area, Qt::AlignCenter, shown);
    };
    if (const QString remark = index.data(PageStripModel::RemarkRole).toString(); !remark.isEmpty())
        flag(remark, true);
    if (const QString barcode = index.data(PageStripModel::BarcodeRole).toString();
        !barcode.isEmpty())
        flag(QStringLiteral("条码页:") + barcode, false);

    // Starts half a margin under the box and leaves the other half below: in a cell 187 high the
    // number takes rows 169 to 183.
    const QRect number(cell.left(), box.bottom() + 1 + kMargin / 2, cell.width(), metrics.height());
    painter->setPen(palette.color(QPalette::Text));
    QFont font = option.font;
    font.setBold(selected);
    painter->setFont(font);
    painter->drawText(number, Qt::AlignCenter, index.data(Qt::DisplayRole).toString());

    // Marks the current page, which need not be a selected one.
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(palette.color(QPalette::Highlight), 2));
        painter->drawRect(cell.adjusted(1, 1, -1, -1));
    }
    painter->restore();
}

} // namespace ll::gui
