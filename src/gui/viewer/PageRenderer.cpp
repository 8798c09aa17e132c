/*
 * Serves page pictures from two caches: decoded pages keyed by page number, and scaled pictures
 * keyed by page number and exact box size. A render request tries the pictures first, then the
 * decoded pages, and reads the file only when both miss, storing what it produced on the way back.
 * Lookups that hit move their entry to the front of its list, so trimming from the back drops the
 * least recently used one. The byte counters must follow every insertion and removal, because
 * trimming relies on them alone.
 */
#include "gui/viewer/PageRenderer.h"

#include "imaging/Geometry.h"
#include "imaging/ImageFile.h"

#include <QThreadPool>
#include <algorithm>
#include <memory>

namespace ll::gui {
namespace {

// Estimates the raster's memory without row padding. A 2480 x 3508 page counts 1,087,481 bytes at
// 1 bit per pixel and 34,799,360 at 24, so two such colour pages fit the 96 MiB budget and a third
// pushes one out.
qint64 ImageBytes(const imaging::Image& image) {
    const int bpp = image.BitsPerPixel();
    const qint64 pixels = qint64(image.Width()) * image.Height();
    if (bpp <= 1)
        return pixels / 8 + 1;
    return pixels * (bpp >= 24 ? 4 : (bpp + 7) / 8);
}

} // namespace

void PageRenderer::SetFile(const QString& file) {
    if (file == file_)
        return;
    Clear();
    file_ = file;
}

void PageRenderer::Clear() {
    if (decoded_.empty() && rendered_.empty())
        return;
    // A full cache is some 160 MB of pages: freeing it takes tens of
    // milliseconds, done on a pool thread rather than the window's.
    auto old = std::make_shared<std::pair<std::list<Decoded>, std::list<Rendered>>>(
        std::move(decoded_), std::move(rendered_));
    // A moved-from list has unspecified contents, so both are emptied explicitly to match the
    // zeroed counters.
    decoded_.clear();
    rendered_.clear();
    decodedBytes_ = 0;
    renderedBytes_ = 0;
    QThreadPool::globalInstance()->start([old]() mutable { old.reset(); });
}

void PageRenderer::Forget(int page) {
    for (auto it = decoded_.begin(); it != decoded_.end();) {
        if (it->page == page) {
            decodedBytes_ -= it->bytes;
            it = decoded_.erase(it);
        } else {
            ++it;
        }
    }
    // One page may be held at several box sizes, so the scan goes on after a match.
    for (auto it = rendered_.begin(); it != rendered_.end();) {
        if (it->page == page) {
            renderedBytes_ -= it->picture.sizeInBytes();
            it = rendered_.erase(it);
        } else {
            ++it;
        }
    }
}

bool PageRenderer::HasRendered(int page, QSize box) const {
    // Render clamps the box the same way; without this an empty box would never match its stored
    // entry.
    box = box.expandedTo(QSize(1, 1));
    return std::any_of(rendered_.begin(), rendered_.end(),
                       [&](const Rendered& r) { return r.page == page && r.box == box; });
}

void PageRenderer::StoreRendered(int page, QSize box, QImage picture, QSize pageSize) {
    box = box.expandedTo(QSize(1, 1));
    if (picture.isNull() || HasRendered(page, box))
        return;
    StoreRendered(Rendered{page, box, std::move(picture), pageSize});
}

void PageRenderer::Renumber(const std::function<int(int)>& renumber) {
    for (auto it = decoded_.begin(); it != decoded_.end();) {
        // Each entry is mapped once from its old number, so a swap of pages 2 and 3 cannot collide
        // halfway.
        it->page = renumber(it->page);
        if (it->page > 0) {
            ++it;
            continue;
        }
        decodedBytes_ -= it->bytes;
        it = decoded_.erase(it);
    }
    for (auto it = rendered_.begin(); it != rendered_.end();) {
        it->page = renumber(it->page);
        if (it->page > 0) {
            ++it;
            continue;
        }
        renderedBytes_ -= it->picture.sizeInBytes();
        it = rendered_.erase(it);
    }
}

core::Expected<std::shared_ptr<const imaging::Image>> PageRenderer::Decode(int page) {
    for (auto it = decoded_.begin(); it != decoded_.end(); ++it) {
        if (it->page == page) {
            // Splicing relinks the node without copying the image.
            decoded_.splice(decoded_.begin(), decoded_, it);
            return decoded_.front().image;
        }
    }
    core::Expected<imaging::Image> read = imaging::ReadPage(file_, page);
    // Failures are not cached, so the next request reads the file again.
    if (!read)
        return read.failure();
    if (read->IsEmpty())
        return core::Fail(core::FailKind::Corrupt, "empty page");
    auto image = std::make_shared<const imaging::Image>(std::move(read).value());
    StoreDecoded(page, image);
    return std::shared_ptr<const imaging::Image>(image);
}

const PageRenderer::Rendered* PageRenderer::FindRendered(int page, QSize box) {
    for (auto it = rendered_.begin(); it != rendered_.end(); ++it) {
        if (it->page == page && it->box == box) {
            rendered_.splice(rendered_.begin(), rendered_, it);
            // The pointer holds only until the entry is removed, so callers copy what they need at
            // once.
            return &rendered_.front();
        }
    }
    return nullptr;
}

core::Expected<QImage> PageRenderer::Render(int page, QSize box, QSize* pageSize) {
    box = box.expandedTo(QSize(1, 1));
    if (const Rendered* hit = FindRendered(page, box)) {
        if (pageSize)
            *pageSize = hit->pageSize;
        return hit->picture;
    }
    const auto decoded = Decode(page);
    if (!decoded)
        return decoded.failure();
    const imaging::Image& image = **decoded;
    Rendered entry{page, box, imaging::ToQImage(image, box), QSize(image.Width(), image.Height())};
    if (entry.picture.isNull())
        return core::Fail(core::FailKind::BadArgument, "the page could not be drawn");
    if (pageSize)
        *pageSize = entry.pageSize;
    // Taken before the entry is moved away; QImage shares its pixels, so this copy is cheap.
    QImage picture = entry.picture;
    StoreRendered(std::move(entry));
    return picture;
}

void PageRenderer::StoreDecoded(int page, std::shared_ptr<const imaging::Image> image) {
    for (const Decoded& d : decoded_)
        if (d.page == page)
            return;
    const qint64 bytes = ImageBytes(*image);
    decoded_.push_front(Decoded{page, std::move(image), bytes});
    decodedBytes_ += bytes;
    // The newest entry stays even when it alone exceeds the budget.
    while (decoded_.size() > 1 && decodedBytes_ > kDecodedBudget) {
        decodedBytes_ -= decoded_.back().bytes;
        decoded_.pop_back();
    }
}

void PageRenderer::StoreRendered(Rendered entry) {
    // The size must be read before the move empties the entry.
    renderedBytes_ += entry.picture.sizeInBytes();
    rendered_.push_front(std::move(entry));
    while (rendered_.size() > 1 && renderedBytes_ > kRenderedBudget) {
        renderedBytes_ -= rendered_.back().picture.sizeInBytes();
        rendered_.pop_back();
    }
}

} // namespace ll::gui
