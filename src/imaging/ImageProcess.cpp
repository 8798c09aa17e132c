/*
 * Puts pages into TIFF, PDF, JPEG, BMP or GIF files by settling the target, its folders and the
 * JPEG quality, and leaves the encoding to the writers of the imaging layer. The save functions
 * share one path: choose the file, make folders for a named target, call the writer, log a failure
 * and hand the same result back. The functions for page ranges also pass on progress and keep a
 * cancel out of the log. Turning a whole file is the exception: its loop runs here, fills a
 * temporary file page by page and swaps it in at the end.
 */
#include "imaging/ImageProcess.h"

#include "core/AppGlobals.h"
#include "core/AtomicFile.h"
#include "core/FileUtil.h"
#include "core/Log.h"
#include "imaging/Geometry.h"
#include "imaging/PdfWriter.h"
#include "imaging/TiffFile.h"

#include <limits>

namespace ll::imaging {

namespace {

// The source named in "mdlImageProcess-<source>-<description>" entries.
const QString kErrorSource = QStringLiteral("Imaging");

void Log(const QString& text) {
    core::WriteLog(text, core::AppTitle);
}

// Gives nothing back: a folder that could not be made shows only when the writer that follows
// fails on the target.
void MakeFolders(const QString& target) {
    const QString folder = core::LeftOfLast(target, "/");
    if (!folder.isEmpty())
        core::CreateFolderTree(folder);
}

} // namespace

std::int16_t TifPagesCount(const QString& file) {
    const int n = TiffPageCount(file);
    // An uncountable file still counts as one page, so a loop from 1 to the count tries page 1 and
    // gets the real cause from the read.
    if (n <= 0)
        return 1;
    // Limited before narrowing: 40000 pages would wrap to -25536 in 16 bits, and give 32767 here.
    return std::int16_t(std::min(n, int(std::numeric_limits<std::int16_t>::max())));
}

// Takes no ratio, so deeper pages are written at the default quality of 85.
core::Result SaveCurrentImage(const Image& image, const QString& target, bool compress,
                              bool append) {
    QString file = target;
    if (file.isEmpty())
        file = image.SourceFile();
    else
        MakeFolders(file);
    // The name is still empty when neither the caller nor the image names a file; that fails here,
    // before a writer is called.
    const core::Result status =
        file.isEmpty() ? core::Fail(core::FailKind::BadArgument, "no target file")
                       : WriteImageFile(file, image, compress, kDefaultJpegQuality, append);
    if (!status)
        Log("mdlImageProcess-" + kErrorSource + "-" + status.text());
    return status;
}

core::Result SaveImage(const QString& source, int page, const QString& target, bool compress,
                       int ratio, bool append) {
    // The page is decoded into memory before the write begins, so source and target may be the
    // same file.
    const core::Expected<Image> image = ReadPage(source, page);
    // A failed read becomes the status, so the one log call at the end serves reading and writing
    // alike.
    core::Result status = image.ok() ? core::Result() : core::Result(image.failure());
    if (image) {
        const QString file = target.isEmpty() ? source : target;
        // Made only after the page was read, so an unreadable source leaves no new folders behind.
        if (!target.isEmpty())
            MakeFolders(target);
        // With ratio 2 an 8-bit page is written at quality 60 (100 - 40); a 1-bit page is passed
        // 85 whatever the ratio.
        const int quality =
            image->BitsPerPixel() > 1 ? JpegQualityForRatio(ratio) : kDefaultJpegQuality;
        status = WriteImageFile(file, *image, compress, quality, append);
    }
    if (!status)
        Log("mdlImageProcess-SaveImage-" + status.text());
    return status;
}

// Unlike SaveImage, this decodes nothing itself: the PDF writer gets the source's name and page
// number, so a read failure also arrives through its status.
core::Result SavePDF(const QString& source, int page, const QString& target, bool compress,
                     int ratio, bool append) {
    const QString file = target.isEmpty() ? source : target;
    if (!target.isEmpty())
        MakeFolders(target);
    // The ratio applies to pages of 2 or more bits only; G4 pages ignore it.
    const core::Result status =
        WritePdfPageFromFile(file, source, page, compress, JpegQualityForRatio(ratio), append);
    if (!status)
        Log("mdlImageProcess-SavePDF-" + status.text());
    return status;
}

core::Result SaveImagePages(const QString& source, int first, int last, const QString& target,
                            bool compress, int ratio, const core::Progress& progress,
                            int* failedPage) {
    // There is no fallback to the source here; the target has to be named.
    MakeFolders(target);
    TiffComposeOptions work;
    work.progress = progress;
    const core::Result status = ExportTiffPages(
        target, source, first, last, {compress, JpegQualityForRatio(ratio)}, work, failedPage);
    // A cancel is told from a failure by its detail text, not by its kind, so the exporter has to
    // return exactly core::kCancelledDetail for it to stay out of the log.
    if (!status && status.detail() != core::kCancelledDetail)
        Log("mdlImageProcess-SaveImage-" + status.text());
    return status;
}

namespace {

// Source: a file name or an opened TIFF.
template <class Source>
core::Result SavePdfPagesFrom(const Source& source, int first, int last, const QString& target,
                              bool compress, int ratio, const core::Progress& progress,
                              int* failedPage, const PdfPageText& pageText) {
    // One body serves both SavePDFPages overloads; the type of source selects the matching
    // WritePdfPagesFromFile when this is compiled.
    MakeFolders(target);
    PdfPagesOptions options;
    options.progress = progress;
    options.pageText = pageText;
    const core::Result status = WritePdfPagesFromFile(
        target, source, first, last, compress, JpegQualityForRatio(ratio), options, failedPage);
    if (!status && status.detail() != core::kCancelledDetail)
        Log("mdlImageProcess-SavePDF-" + status.text());
    return status;
}

} // namespace

core::Result SavePDFPages(const QString& source, int first, int last, const QString& target,
                          bool compress, int ratio, const core::Progress& progress, int* failedPage,
                          const PdfPageText& pageText) {
    return SavePdfPagesFrom(source, first, last, target, compress, ratio, progress, failedPage,
                            pageText);
}

// The opened document is only borrowed by reference, so the caller has to keep it alive until this
// returns.
core::Result SavePDFPages(const TiffDocument& source, int first, int last, const QString& target,
                          bool compress, int ratio, const core::Progress& progress, int* failedPage,
                          const PdfPageText& pageText) {
    return SavePdfPagesFrom(source, first, last, target, compress, ratio, progress, failedPage,
                            pageText);
}

// The format follows `type`, not the target's extension, and a JPEG gets the default quality of
// WriteOtherImageFile, 85.
core::Result SaveNotTiffImageEx(const Image& image, OtherFileType type, const QString& target,
                                bool /*noCompression*/) {
    QString file = target;
    if (file.isEmpty())
        file = image.SourceFile();
    else
        MakeFolders(file);
    const core::Result status = file.isEmpty()
                                    ? core::Fail(core::FailKind::BadArgument, "no target file")
                                    : WriteOtherImageFile(file, image, type);
    if (!status)
        Log("mdlImageProcess-SaveNotTiffImageEx-Err:" + status.text());
    return status;
}

// Makes no folders, since the page goes into a document that already exists. A deeper page is
// compressed at quality 85.
core::Result ReplaceImage(const Image& page, const QString& document, int pageNumber,
                          bool compress) {
    const QString file = document.isEmpty() ? page.SourceFile() : document;
    const core::Result status =
        file.isEmpty() ? core::Fail(core::FailKind::BadArgument, "no document file")
                       : ReplaceTiffPage(file, pageNumber, page, {compress, kDefaultJpegQuality});
    if (!status)
        Log("mdlImageProcess-ReplaceImage-" + status.text());
    return status;
}

// The status steers the whole function: once it holds a failure the loop stops, the swap is
// skipped and control falls to the cleanup at the end.
core::Result RotateAllPageAndSave(double angle, const QString& file,
                                  const core::Progress& progress) {
    const int n = TifPagesCount(file);
    core::Result status;
    // Beside the file means on the same file system, which a rename over the original needs.
    const QString temp = core::CreateTempFileBeside(file);
    if (temp.isEmpty())
        status = core::Fail(core::FailKind::WriteFailed, "no temporary file beside " + file);
    for (int i = 1; status && i <= n; ++i) {
        // Asked before each page. This return bypasses the cleanup below, so it deletes the
        // temporary file itself, and it also bypasses the log.
        if (progress.Cancelled()) {
            core::FileDelete(temp);
            return core::Fail(core::FailKind::Cancelled, core::kCancelledDetail);
        }
        // Declared inside the loop, so one decoded page is released before the next is read,
        // however long the document is.
        core::Expected<Image> page = ReadPage(file, i);
        if (!page) {
            status = page.failure();
            break;
        }
        // Rotate changes the page in place; the same object is then written.
        if (const core::Result turned = Rotate(*page, angle); !turned) {
            status = turned.failure().Under(QString("page %1 cannot be turned").arg(i));
            break;
        }
        // Page 1 starts the file and later pages are appended: for three pages append is false,
        // true, true. Compression is always on, so deeper pages go through a new JPEG pass at
        // quality 85.
        status = WriteImageFile(temp, *page, true, kDefaultJpegQuality, i > 1);
        progress.Report(double(i) / n);
    }
    // Counts the pages really present in the temporary file, as the last check before the original
    // is given up.
    if (status && TiffPageCount(temp) != n)
        status =
            core::Fail(core::FailKind::WriteFailed, "the turned pages are incomplete: " + file);
    // Up to this point the original has only been read, so any earlier failure leaves it as it
    // was.
    if (status) {
        if (const core::Result renamed = core::ReplaceWithTempFile(temp, file); !renamed)
            status = core::Fail(core::FailKind::WriteFailed,
                                "cannot replace " + file + ": " + renamed.text());
    }
    if (!status) {
        // The name is empty when no temporary file could be created, and then there is nothing to
        // delete.
        if (!temp.isEmpty())
            core::FileDelete(temp);
        Log("mdlImageProcess-RotateAllPageAndSave-" + status.text());
    }
    return status;
}

} // namespace ll::imaging
