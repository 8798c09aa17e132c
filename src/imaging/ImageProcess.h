#pragma once

#include "core/Progress.h"
#include "core/Result.h"
#include "imaging/Image.h"
#include "imaging/ImageFile.h"
#include "imaging/PdfWriter.h"

#include <QString>
#include <cstdint>

// File-level page operations used across the application: counting pages,
// saving a page as TIFF, JPEG, PDF, BMP or GIF, replacing one page of a
// document and turning every page of a file. Each returns what kept it from
// being done (its kind and cause) and also writes it to the daily log.
namespace ll::imaging {

// Pages of a file; 1 when it cannot be counted (and for single-image formats).
std::int16_t TifPagesCount(const QString& file);

// Saves the page by the save encodings (see WriteImageFile). An empty target
// means the file the page came from (then no folder is created); otherwise the
// target's folders are created first.
core::Result SaveCurrentImage(const Image& image, const QString& target, bool compress,
                              bool append);

// Loads page `page` of `source` and saves it as SaveCurrentImage does; pages
// of 2 or more bits are written at the JPEG quality of `ratio` (0, 1, 2).
core::Result SaveImage(const QString& source, int page, const QString& target, bool compress,
                       int ratio, bool append);

// The same into a PDF; with append the page is added to a PDF written by us.
core::Result SavePDF(const QString& source, int page, const QString& target, bool compress,
                     int ratio, bool append);

// Pages first..last of `source` into one new TIFF that replaces the target
// only when complete, by the save encodings (ratio for pages of 2 or more
// bits). Pages in our passthrough layout that are already so encoded are
// copied, never decoded; the others are encoded on every core and written in
// page order. Reports, cancels and *failedPage as SavePDFPages.
core::Result SaveImagePages(const QString& source, int first, int last, const QString& target,
                            bool compress, int ratio, const core::Progress& progress = {},
                            int* failedPage = nullptr);

// Pages first..last of `source` into one new PDF that replaces the target
// only when complete. Pages in our passthrough layout are never decoded; the
// others are made on every core and written in page order. Reports the
// share of pages written; a cancel drops the file (and fails with the detail
// core::kCancelledDetail, not logged). *failedPage: the page
// that could not be written (0 when none or cancelled). `pageText` lays
// words invisibly over the pages (see PdfPageText).
core::Result SavePDFPages(const QString& source, int first, int last, const QString& target,
                          bool compress, int ratio, const core::Progress& progress = {},
                          int* failedPage = nullptr, const PdfPageText& pageText = {});
// The same from a TIFF opened once (see TiffDocument).
core::Result SavePDFPages(const TiffDocument& source, int first, int last, const QString& target,
                          bool compress, int ratio, const core::Progress& progress = {},
                          int* failedPage = nullptr, const PdfPageText& pageText = {});

// Saves the page as a JPEG (JFIF), BMP or GIF file. The flag only concerns
// TIFF compression and changes nothing for these types.
core::Result SaveNotTiffImageEx(const Image& image, OtherFileType type, const QString& target,
                                bool noCompression);

// Writes `page` into `document` (empty: the page's own file) as page N. The
// document is rewritten once, beside itself, and renamed into place, so it
// ends with the new page at N or, on failure, exactly as it was.
core::Result ReplaceImage(const Image& page, const QString& document, int pageNumber,
                          bool compress);

// Turns every page of the file by `angle` degrees (positive counter-clockwise).
// The turned pages are written beside the file and replace it only when all
// of them were written; the work file never stays behind. Reports the share
// of pages turned; a cancel between pages leaves the file as it was (and
// fails with the detail core::kCancelledDetail, not logged).
core::Result RotateAllPageAndSave(double angle, const QString& file,
                                  const core::Progress& progress = {});

} // namespace ll::imaging
