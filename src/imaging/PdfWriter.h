#pragma once

#include "core/Progress.h"
#include "core/Result.h"
#include "imaging/Image.h"
#include "imaging/ImageFile.h"
#include "imaging/OcrText.h"
#include "imaging/TiffDocument.h"

#include <QString>
#include <functional>
#include <memory>

// PDF files with one image per page; the page is the image's size at its
// resolution. With compress on, 1-bit pages are embedded as CCITT G4 data and
// deeper pages as JPEG (DCT); with compress off, pixels are stored as they
// are (no filter). We never decode what we can pass through: a G4 or JPEG
// page of a TIFF in our own layout goes into the PDF as its compressed strip
// (G4 as CCITT, JPEG as DCT; see detail::ExportTakesStoredData).
namespace ll::imaging {

// Writes `page` as a one-page PDF (replacing the target), or with append adds
// it as the last page of a PDF written by us. Appending writes an incremental
// update behind the existing bytes; a failure cuts the file back to them.
core::Result WritePdfPage(const QString& target, const Image& page, bool compress, int jpegQuality,
                          bool append);

// The same for page `page` (1-based) of an image file.
core::Result WritePdfPageFromFile(const QString& target, const QString& source, int page,
                                  bool compress, int jpegQuality, bool append);

// Sets the words to lay invisibly over page `page` (1-based) of a source into
// `text` (left null: none). Called on the threads that make pages, several at
// once, in no particular order; a failure (its detail core::kCancelledDetail
// for a cancel) stops the file.
using PdfPageText = std::function<core::Result(int page, std::shared_ptr<const OcrPageText>& text)>;

struct PdfPagesOptions {
    // Threads that encode pages (0: one per core). The file is the same
    // whatever the number.
    int threads = 0;
    // Share of pages written; a cancel drops the new file.
    core::Progress progress;
    // The words over each page; empty: none.
    PdfPageText pageText;
};

// Pages first..last (1-based) of `source`, in order, into a new PDF that
// replaces the target only when all pages were written. A page in our
// passthrough layout is never decoded (with compress on; G4 pages, and JPEG
// pages at the default quality); other pages are made on every core while
// the file is written in page order. *failedPage: the page that could not be
// written, 0 when none.
core::Result WritePdfPagesFromFile(const QString& target, const QString& source, int first,
                                   int last, bool compress, int jpegQuality,
                                   const PdfPagesOptions& options = {}, int* failedPage = nullptr);
// The same from a TIFF opened once (see TiffDocument): the file is not
// opened again, and the key of each page passed through is worked out from
// the data read for the PDF (pageText finds it by TiffDocument::PageKey).
core::Result WritePdfPagesFromFile(const QString& target, const TiffDocument& source, int first,
                                   int last, bool compress, int jpegQuality,
                                   const PdfPagesOptions& options = {}, int* failedPage = nullptr);

// Every page of `source`, in order, into a new PDF. Pages are streamed one at
// a time; the target is replaced only when all pages were written.
core::Result ConvertToPdf(const QString& source, const QString& target, bool compress,
                          int jpegQuality = kDefaultJpegQuality);

} // namespace ll::imaging
