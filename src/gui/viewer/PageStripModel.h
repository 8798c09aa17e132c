#pragma once

#include <QAbstractListModel>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QString>
#include <vector>

namespace ll::model {
class DocumentModel;
}

namespace ll::gui {

// The pages of one document as rows of the page strip: page number, marks
// and a small picture. The rows follow the document model's signals; the
// pictures are drawn off the window's thread from the stored pages, only for
// the rows in sight (rows scrolled past are no longer asked for), and a
// picture stays with its page when pages are inserted, removed or moved, so
// a page is drawn once per change of its pixels.
class PageStripModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        PictureRole = Qt::UserRole + 1, // QImage, null until drawn
        PageSizeRole,                   // QSize of the stored page, once drawn
        RemarkRole,                     // "空白页", "删除页" or empty
        BarcodeRole,                    // the page's barcode value or empty
        UnreadableRole,                 // bool: the page could not be drawn
    };

    explicit PageStripModel(QObject* parent = nullptr);
    ~PageStripModel() override;

    // The document shown; null for none. The model is watched, never owned.
    void SetDocument(model::DocumentModel* doc);
    model::DocumentModel* Document() const;

    // The box the pictures are drawn to fit, in device pixels. Pictures
    // drawn for another box are drawn again when next in sight.
    void SetPictureSize(QSize box);

    // Rows first..last (0-based) are in sight: their pictures are drawn,
    // the rows asked for before and not yet started are dropped.
    void Want(int first, int last);
    // True when every row in sight has its picture (or cannot have one).
    bool WantedDrawn() const;
    bool HasPicture(int row) const;

    // True when the rows stand for the document model's pages as its last
    // signal left them (the rows may lag while a signal is being handed
    // round).
    bool InStep() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Pictures kept, in bytes; those farthest from sight go first.
    static constexpr qint64 kPictureBudget = 48LL << 20;

private:
    struct Entry {
        QImage picture;
        QSize pageSize;
        quint64 ticket = 0; // the drawing under way for this row; 0 none
        bool unreadable = false;
    };

    void Reset();
    void OnInserted(int first, int count);
    void OnRemoved(int first, int count);
    void OnMoved(int from, int to);
    void OnChanged(int first, int last);
    void OnMarksChanged(int first, int last);
    void Forget(Entry& entry);
    // Starts drawing rows in sight that have no picture, as many at a time
    // as the drawing threads take.
    void Dispatch();
    void Arrived(quint64 ticket, const QImage& picture, QSize pageSize, bool unreadable);
    void KeepWithinBudget();

    QPointer<model::DocumentModel> doc_;
    std::vector<Entry> entries_;
    QSize box_{120, 160};
    int wantFirst_ = 0;
    int wantLast_ = -1;
    int inFlight_ = 0;
    quint64 lastTicket_ = 0;
    qint64 bytes_ = 0;
};

} // namespace ll::gui
