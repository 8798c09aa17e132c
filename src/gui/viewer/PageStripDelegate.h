#pragma once

#include <QSize>
#include <QStyledItemDelegate>

namespace ll::gui {

// Paints one page of the strip: its picture fitted into a fixed box (a
// plain frame until it is drawn, a cross when it cannot be), the remark in
// red on white in the picture's top-left corner as the viewer shows it, the
// barcode value along the picture's foot and the page number below. Every
// page takes the same size, so the strip lays out thousands at once.
class PageStripDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // `box`: the picture's box in screen pixels.
    explicit PageStripDelegate(QSize box, QObject* parent = nullptr);

    QSize PictureBox() const { return box_; }
    // The size of every page's cell.
    QSize CellSize(const QFontMetrics& metrics) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static constexpr int kMargin = 6;

private:
    QSize box_;
};

} // namespace ll::gui
