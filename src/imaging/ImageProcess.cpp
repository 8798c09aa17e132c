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

void MakeFolders(const QString& target) {
    const QString folder = core::LeftOfLast(target, "/");
    if (!folder.isEmpty())
        core::CreateFolderTree(folder);
}

} // namespace

std::int16_t TifPagesCount(const QString& file) {
    const int n = TiffPageCount(file);
    if (n <= 0)
        return 1;
    return std::int16_t(std::min(n, int(std::numeric_limits<std::int16_t>::max())));
}

bool SaveCurrentImage(Image& image, const QString& target, bool compress, bool append) {
    QString file = target;
    if (file.isEmpty())
        file = image.SourceFile();
    else
        MakeFolders(file);
    ImagingStatus status = file.isEmpty()
                               ? ImagingStatus::Fail(kImagBadArgument, "no target file")
                               : WriteImageFile(file, image, compress, kDefaultJpegQuality, append);
    image.SetImagError(status.code);
    if (!status)
        Log("mdlImageProcess-" + kErrorSource + "-" + status.description);
    return status.ok();
}

bool SaveImage(const QString& source, int page, const QString& target, bool compress, int ratio,
               bool append) {
    ImagingStatus status;
    Image image = ReadPage(source, page, &status);
    if (status) {
        const QString file = target.isEmpty() ? source : target;
        if (!target.isEmpty())
            MakeFolders(target);
        const int quality =
            image.BitsPerPixel() > 1 ? JpegQualityForRatio(ratio) : kDefaultJpegQuality;
        status = WriteImageFile(file, image, compress, quality, append);
    }
    if (!status)
        Log("mdlImageProcess-SaveImage-" + status.description +
            " ImgControl.ImagError =" + QString::number(status.code));
    return status.ok();
}

bool SavePDF(const QString& source, int page, const QString& target, bool compress, int ratio,
             bool append) {
    const QString file = target.isEmpty() ? source : target;
    if (!target.isEmpty())
        MakeFolders(target);
    // The ratio applies to pages of 2 or more bits only; G4 pages ignore it.
    ImagingStatus status =
        WritePdfPageFromFile(file, source, page, compress, JpegQualityForRatio(ratio), append);
    if (!status)
        Log("mdlImageProcess-SavePDF-" + status.description +
            " ImgControl.ImagError =" + QString::number(status.code));
    return status.ok();
}

bool SaveImagePages(const QString& source, int first, int last, const QString& target,
                    bool compress, int ratio, const core::Progress& progress, int* failedPage) {
    MakeFolders(target);
    TiffComposeOptions work;
    work.progress = progress;
    const ImagingStatus status = ExportTiffPages(
        target, source, first, last, {compress, JpegQualityForRatio(ratio)}, work, failedPage);
    if (!status && status.description != core::kCancelledDetail)
        Log("mdlImageProcess-SaveImage-" + status.description +
            " ImgControl.ImagError =" + QString::number(status.code));
    return status.ok();
}

namespace {

// Source: a file name or an opened TIFF.
template <class Source>
bool SavePdfPagesFrom(const Source& source, int first, int last, const QString& target,
                      bool compress, int ratio, const core::Progress& progress, int* failedPage,
                      const PdfPageText& pageText) {
    MakeFolders(target);
    PdfPagesOptions options;
    options.progress = progress;
    options.pageText = pageText;
    const ImagingStatus status = WritePdfPagesFromFile(
        target, source, first, last, compress, JpegQualityForRatio(ratio), options, failedPage);
    if (!status && status.description != core::kCancelledDetail)
        Log("mdlImageProcess-SavePDF-" + status.description +
            " ImgControl.ImagError =" + QString::number(status.code));
    return status.ok();
}

} // namespace

bool SavePDFPages(const QString& source, int first, int last, const QString& target, bool compress,
                  int ratio, const core::Progress& progress, int* failedPage,
                  const PdfPageText& pageText) {
    return SavePdfPagesFrom(source, first, last, target, compress, ratio, progress, failedPage,
                            pageText);
}

bool SavePDFPages(const TiffDocument& source, int first, int last, const QString& target,
                  bool compress, int ratio, const core::Progress& progress, int* failedPage,
                  const PdfPageText& pageText) {
    return SavePdfPagesFrom(source, first, last, target, compress, ratio, progress, failedPage,
                            pageText);
}

void SaveNotTiffImageEx(Image& image, OtherFileType type, const QString& target,
                        bool /*noCompression*/) {
    QString file = target;
    if (file.isEmpty())
        file = image.SourceFile();
    else
        MakeFolders(file);
    ImagingStatus status = file.isEmpty() ? ImagingStatus::Fail(kImagBadArgument, "no target file")
                                          : WriteOtherImageFile(file, image, type);
    image.SetImagError(status.code);
    if (!status)
        Log("mdlImageProcess-SaveNotTiffImageEx-Err:" + status.description);
}

bool ReplaceImage(const Image& page, const QString& document, int pageNumber, bool compress) {
    const QString file = document.isEmpty() ? page.SourceFile() : document;
    ImagingStatus status =
        file.isEmpty() ? ImagingStatus::Fail(kImagBadArgument, "no document file")
                       : ReplaceTiffPage(file, pageNumber, page, {compress, kDefaultJpegQuality});
    if (!status)
        Log("mdlImageProcess-ReplaceImage-" + status.description);
    return status.ok();
}

bool RotateAllPageAndSave(double angle, const QString& file, const core::Progress& progress) {
    const int n = TifPagesCount(file);
    ImagingStatus status;
    const QString temp = core::CreateTempFileBeside(file);
    if (temp.isEmpty())
        status = ImagingStatus::Fail(kImagWriteFailed, "no temporary file beside " + file);
    for (int i = 1; status && i <= n; ++i) {
        if (progress.Cancelled()) {
            core::FileDelete(temp);
            return false;
        }
        Image page = ReadPage(file, i, &status);
        if (!status)
            break;
        if (!Rotate(page, angle)) {
            status =
                ImagingStatus::Fail(page.ImagError(), QString("page %1 cannot be turned").arg(i));
            break;
        }
        status = WriteImageFile(temp, page, true, kDefaultJpegQuality, i > 1);
        progress.Report(double(i) / n);
    }
    if (status && TiffPageCount(temp) != n)
        status = ImagingStatus::Fail(kImagWriteFailed, "the turned pages are incomplete: " + file);
    if (status && !core::ReplaceWithTempFile(temp, file))
        status = ImagingStatus::Fail(kImagWriteFailed, "cannot replace " + file);
    if (!status) {
        if (!temp.isEmpty())
            core::FileDelete(temp);
        Log("mdlImageProcess-RotateAllPageAndSave-" + status.description);
        return false;
    }
    return true;
}

} // namespace ll::imaging
