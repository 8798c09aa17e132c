#pragma once

#include "core/Progress.h"
#include "core/Result.h"
#include "imaging/Image.h"
#include "imaging/ImageFile.h"

#include <QString>
#include <functional>
#include <vector>

// Multi-page TIFF documents. Pages that an operation does not change are
// copied as their compressed data with the tags that describe them (no
// decode, no quality loss). Every rewrite goes to a temporary file beside the
// target that is renamed over it, so a failure leaves the old file intact.
namespace ll::imaging {

struct TiffWriteOptions {
    // On: 1-bit pages CCITT G4, deeper pages JPEG (colour as YCbCr).
    // Off: uncompressed.
    bool compress = true;
    int jpegQuality = kDefaultJpegQuality;
};

// How pages from other files are taken into a document.
struct TiffComposeOptions {
    // Pages not in our own passthrough layout (several strips, tiles,
    // min-is-black, G3/LZW/PackBits/Deflate/uncompressed bilevel, old-style
    // JPEG, predictors, other formats) are brought to it once: bilevel pages
    // become one-strip min-is-white G4; a JPEG page becomes one-strip JPEG,
    // its strips joined without a second lossy pass where they can be, else
    // encoded again at the default quality; any other page becomes one-strip
    // Deflate without predictor. Bilevel and lossless pages keep their
    // pixels; a lossless page never becomes JPEG.
    bool passthroughReady = false;
    // Threads that encode pages (0: one per core). The file is the same
    // whatever the number.
    int threads = 0;
    // Share of pages written; a cancel leaves the target as it was.
    core::Progress progress;
};

// Number of pages (image directories), counted from the directory chain
// without reading any page; 0 when the file is not a readable TIFF.
int TiffPageCount(const QString& file);

// Writes `page` as a new one-page TIFF, replacing the target.
core::Result WriteTiffFile(const QString& target, const Image& page,
                           const TiffWriteOptions& options = {});

// Adds `page` as the last page. A missing target is created. The existing
// pages are not rewritten: the new page's data and directory are written
// behind them and linked in last, by one pointer update; on failure that
// pointer is reset and the file cut back to its old length, so the old
// document stays whole. (A big-endian or BigTIFF file is rewritten instead.)
core::Result AppendTiffPage(const QString& target, const Image& page,
                            const TiffWriteOptions& options = {});

// The first page of `source` becomes page `position` (1 .. count + 1) of
// `target`; later pages move up one. A missing target is created when
// position is 1. A source that is not a TIFF (JPEG, PNG, ...) is encoded
// with the compressed encodings.
core::Result InsertTiffPage(const QString& source, const QString& target, int position,
                            const TiffComposeOptions& compose = {});
// The same with all pages of `source`, in order, starting at `position`.
core::Result InsertTiffPages(const QString& source, const QString& target, int position,
                             const TiffComposeOptions& compose = {});

// Removes page `page` (1-based). Removing the only page is refused.
core::Result DeleteTiffPage(const QString& file, int page);

// Writes `image` in place of page `page`, in one rewrite.
core::Result ReplaceTiffPage(const QString& file, int page, const Image& image,
                             const TiffWriteOptions& options = {});

// One page of an image file: the file and its 1-based page number.
struct TiffPageRef {
    QString file;
    int page = 1;
};

// Writes `target` anew from the listed pages, in order (a page may be listed
// more than once). TIFF pages are copied as their compressed data; pages of
// other formats are encoded. All or nothing: a page that cannot be read
// leaves the target as it was.
core::Result ComposeTiffFile(const QString& target, const std::vector<TiffPageRef>& pages,
                             const TiffComposeOptions& compose = {});

// Makes a page: fills `page` (left empty: no page for this index) or says
// why it cannot. Called from several threads at once.
using PageMaker = std::function<core::Result(int index, Image& page)>;

// Writes a new TIFF from the pages make(0) .. make(count - 1), in that order,
// encoded by `options`. The pages are made and encoded on `threads` threads
// (0: one per core) while the file is written in order, so the file is the
// same whatever the number. All or nothing: a failure or a cancel leaves the
// target as it was. *written: pages written.
core::Result WriteTiffPages(const QString& target, int count, const PageMaker& make,
                            const TiffWriteOptions& options = {}, int threads = 0,
                            const core::Progress& progress = {}, int* written = nullptr);

// Pages first..last (1-based) of `source` into a new TIFF by the save
// encodings of `options`. A page in our passthrough layout that the save
// would encode the same way is copied as its compressed data, never
// decoded: G4 pages, and JPEG pages at the default quality. Deflate pages
// are encoded like any other.
// Other pages are encoded on the threads of `work` while the file is written
// in page order. All or nothing; *failedPage: the page that failed (0: none).
core::Result ExportTiffPages(const QString& target, const QString& source, int first, int last,
                             const TiffWriteOptions& options, const TiffComposeOptions& work = {},
                             int* failedPage = nullptr);

// Moves page `from` so that it becomes page `to` (both 1-based).
core::Result MoveTiffPage(const QString& file, int from, int to);

} // namespace ll::imaging
