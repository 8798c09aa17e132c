#pragma once

#include "core/Result.h"
#include "imaging/Image.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <functional>
#include <list>
#include <memory>
#include <utility>
#include <vector>

namespace ll::gui {

// Decodes the pages of the shown file and keeps their screen renderings, so
// paging decodes a page once and repaints never touch the full raster.
// Both caches are bounded by bytes; the oldest entry goes first.
class PageRenderer {
public:
    // Switching to another file drops everything cached.
    void SetFile(const QString& file);
    const QString& File() const { return file_; }

    // Drops everything (the file's pages changed or moved).
    void Clear();
    // Drops what is cached for one page (it was rewritten in place).
    void Forget(int page);
    // Pages moved in the file: each cached page takes the number `renumber`
    // gives it, or goes when that is 0. Pages that only moved are not
    // decoded again.
    void Renumber(const std::function<int(int)>& renumber);

    // The decoded page, or why it cannot be read.
    core::Expected<std::shared_ptr<const imaging::Image>> Decode(int page);

    // The page scaled to fit within `box` (never enlarged); *pageSize gets
    // the page's own size in pixels.
    core::Expected<QImage> Render(int page, QSize box, QSize* pageSize);

    // True when the page is drawn for `box` already.
    bool HasRendered(int page, QSize box) const;
    // Takes a page drawn elsewhere (off the window's thread) for `box`.
    void StoreRendered(int page, QSize box, QImage picture, QSize pageSize);

    // Upper bounds of the two caches, in bytes.
    static constexpr qint64 kDecodedBudget = 96LL << 20;
    static constexpr qint64 kRenderedBudget = 64LL << 20;

private:
    struct Decoded {
        int page = 0;
        std::shared_ptr<const imaging::Image> image;
        qint64 bytes = 0;
    };
    struct Rendered {
        int page = 0;
        QSize box;
        QImage picture;
        QSize pageSize;
    };

    const Rendered* FindRendered(int page, QSize box);
    void StoreDecoded(int page, std::shared_ptr<const imaging::Image> image);
    void StoreRendered(Rendered entry);

    QString file_;
    std::list<Decoded> decoded_; // most recent first
    std::list<Rendered> rendered_;
    qint64 decodedBytes_ = 0;
    qint64 renderedBytes_ = 0;
};

} // namespace ll::gui
