#include "gui/viewer/PageRenderer.h"

#include "imaging/Geometry.h"
#include "imaging/ImageFile.h"

#include <QThreadPool>
#include <algorithm>
#include <memory>
#include <thread>

namespace ll::gui {
namespace {

qint64 ImageBytes(const imaging::Image& image) {
    const int bpp = image.BitsPerPixel();
    const qint64 pixels = qint64(image.Width()) * image.Height();
    if (bpp <= 1)
        return pixels / 8 + 1;
    return pixels * (bpp >= 24 ? 4 : (bpp + 7) / 8);
}

struct Job {
    int page = 0;
    QSize box;
    std::shared_ptr<const imaging::Image> image;
    QImage picture;
};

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

std::shared_ptr<const imaging::Image> PageRenderer::Decode(int page,
                                                           imaging::ImagingStatus* status) {
    for (auto it = decoded_.begin(); it != decoded_.end(); ++it) {
        if (it->page == page) {
            decoded_.splice(decoded_.begin(), decoded_, it);
            return decoded_.front().image;
        }
    }
    imaging::ImagingStatus readStatus;
    auto image = std::make_shared<imaging::Image>(imaging::ReadPage(file_, page, &readStatus));
    if (image->IsEmpty()) {
        if (status)
            *status = readStatus.ok()
                          ? imaging::ImagingStatus::Fail(imaging::kImagCorrupt, "empty page")
                          : readStatus;
        return {};
    }
    StoreDecoded(page, image);
    return image;
}

const PageRenderer::Rendered* PageRenderer::FindRendered(int page, QSize box) {
    for (auto it = rendered_.begin(); it != rendered_.end(); ++it) {
        if (it->page == page && it->box == box) {
            rendered_.splice(rendered_.begin(), rendered_, it);
            return &rendered_.front();
        }
    }
    return nullptr;
}

QImage PageRenderer::Render(int page, QSize box, QSize* pageSize, imaging::ImagingStatus* status) {
    box = box.expandedTo(QSize(1, 1));
    if (const Rendered* hit = FindRendered(page, box)) {
        if (pageSize)
            *pageSize = hit->pageSize;
        return hit->picture;
    }
    auto image = Decode(page, status);
    if (!image)
        return {};
    Rendered entry{page, box, imaging::ToQImage(*image, box),
                   QSize(image->Width(), image->Height())};
    if (entry.picture.isNull()) {
        if (status)
            *status = imaging::ImagingStatus::Fail(imaging::kImagBadArgument,
                                                   "the page could not be drawn");
        return {};
    }
    if (pageSize)
        *pageSize = entry.pageSize;
    QImage picture = entry.picture;
    StoreRendered(std::move(entry));
    return picture;
}

void PageRenderer::Prefetch(const std::vector<std::pair<int, QSize>>& wanted) {
    std::vector<Job> jobs;
    for (const auto& [page, rawBox] : wanted) {
        const QSize box = rawBox.expandedTo(QSize(1, 1));
        // One job per page: workers never share a page's pixels.
        bool skip = false;
        for (const Rendered& r : rendered_)
            skip = skip || (r.page == page && r.box == box);
        for (const Job& j : jobs)
            skip = skip || j.page == page;
        if (!skip)
            jobs.push_back(Job{page, box, {}, {}});
    }
    if (jobs.size() < 2)
        return; // one page is drawn as quickly where it is asked for

    // Pages already decoded are not decoded again.
    for (Job& job : jobs)
        for (const Decoded& d : decoded_)
            if (d.page == job.page)
                job.image = d.image;

    const QString file = file_;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t workers = std::min<std::size_t>({jobs.size(), cores, 4});
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (std::size_t w = 0; w < workers; ++w) {
        threads.emplace_back([&jobs, &file, w, workers] {
            for (std::size_t i = w; i < jobs.size(); i += workers) {
                Job& job = jobs[i];
                if (!job.image) {
                    imaging::ImagingStatus status;
                    auto image = std::make_shared<imaging::Image>(
                        imaging::ReadPage(file, job.page, &status));
                    if (image->IsEmpty())
                        continue;
                    job.image = std::move(image);
                }
                job.picture = imaging::ToQImage(*job.image, job.box);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();

    for (Job& job : jobs) {
        if (!job.image || job.picture.isNull())
            continue;
        StoreDecoded(job.page, job.image);
        StoreRendered(Rendered{job.page, job.box, std::move(job.picture),
                               QSize(job.image->Width(), job.image->Height())});
    }
}

void PageRenderer::StoreDecoded(int page, std::shared_ptr<const imaging::Image> image) {
    for (const Decoded& d : decoded_)
        if (d.page == page)
            return;
    const qint64 bytes = ImageBytes(*image);
    decoded_.push_front(Decoded{page, std::move(image), bytes});
    decodedBytes_ += bytes;
    while (decoded_.size() > 1 && decodedBytes_ > kDecodedBudget) {
        decodedBytes_ -= decoded_.back().bytes;
        decoded_.pop_back();
    }
}

void PageRenderer::StoreRendered(Rendered entry) {
    renderedBytes_ += entry.picture.sizeInBytes();
    rendered_.push_front(std::move(entry));
    while (rendered_.size() > 1 && renderedBytes_ > kRenderedBudget) {
        renderedBytes_ -= rendered_.back().picture.sizeInBytes();
        rendered_.pop_back();
    }
}

} // namespace ll::gui
