#include "imaging/PageSplitMerge.h"

#include "core/AppGlobals.h"
#include "core/AtomicFile.h"
#include "core/Log.h"
#include "imaging/Geometry.h"
#include "imaging/ImageFile.h"
#include "imaging/ImageProcess.h"
#include "imaging/TiffIo.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ll::imaging {

namespace {

void Log(const QString& text) {
    core::WriteLog(text, core::AppTitle);
}

Image CutStrip(const Image& page, int j, int n, bool horizontal) {
    if (page.IsEmpty() || n < 1 || j < 1 || j > n)
        return {};
    const int extent = horizontal ? page.Height() : page.Width();
    const double s = double(extent) / n;
    const int size = RoundHalfEven(s - 1);
    const int start = j == 1 ? 0 : RoundHalfEven(s * (j - 1));
    Image part = page;
    const bool cut = horizontal ? Crop(part, 0, start, page.Width(), size)
                                : Crop(part, start, 0, size, page.Height());
    return cut ? part : Image();
}

bool Split(const Image& page, int j, int n, const QString& partFile, bool compress,
           bool horizontal) {
    if (page.IsEmpty())
        return false;
    const QString logHead = horizontal ? QStringLiteral("mdlImageProcess-SplitImageH Err:")
                                       : QStringLiteral("mdlImageProcess-SplitImageV Err:");
    Image part = CutStrip(page, j, n, horizontal);
    if (part.IsEmpty()) {
        Log(logHead + QString("part %1 of %2 is empty on a page of %3 x %4 pixels")
                          .arg(j)
                          .arg(n)
                          .arg(page.Width())
                          .arg(page.Height()));
        return false;
    }
    if (partFile.isEmpty()) {
        Log(logHead + "no part file");
        return false;
    }
    // A part that could not be saved is a failed cut.
    return SaveCurrentImage(part, partFile, compress, false);
}

// A document written page by page into a temporary file beside `target`
// that replaces the target only when Commit() is called.
class PageSink {
public:
    explicit PageSink(const QString& target) : target_(target) {
        temp_ = core::CreateTempFileBeside(target);
        if (!temp_.isEmpty())
            out_ = detail::TiffHandle::Open(temp_, "w");
    }
    ~PageSink() {
        out_ = detail::TiffHandle();
        if (!temp_.isEmpty())
            QFile::remove(temp_);
    }
    ImagingStatus Add(const Image& page) {
        if (!out_)
            return ImagingStatus::Fail(kImagWriteFailed, "cannot write beside " + target_);
        return detail::WriteTiffDirectory(out_.get(), page.pix(), detail::TiffCodec::Jpeg,
                                          kDefaultJpegQuality);
    }
    ImagingStatus Commit() {
        if (!out_ || !out_.Close())
            return ImagingStatus::Fail(kImagWriteFailed,
                                       "cannot write " + temp_ + ": " + out_.error());
        if (!core::ReplaceWithTempFile(temp_, target_))
            return ImagingStatus::Fail(kImagWriteFailed, "cannot replace " + target_);
        temp_.clear();
        return {};
    }

private:
    QString target_;
    QString temp_;
    detail::TiffHandle out_;
};

// The joined page: `first` at the origin, `second` beside or below it in a
// rectangle of `slotW` x `slotH` (cut where larger).
ImagingStatus Join(Image& first, const Image* second, bool below, int canvasW, int canvasH,
                   int slotW, int slotH) {
    Image canvas = BlankCanvas(canvasW, canvasH, first.BitsPerPixel(), qRgb(255, 255, 255));
    if (canvas.IsEmpty())
        return ImagingStatus::Fail(canvas.ImagError(), "blank canvas cannot be made");
    canvas.SetResolution(first.XResolution(), first.YResolution());
    if (!Paste(canvas, first, 0, 0, first.Width(), first.Height()))
        return ImagingStatus::Fail(canvas.ImagError(), "first page cannot be drawn");
    if (second && !Paste(canvas, *second, below ? 0 : first.Width(), below ? first.Height() : 0,
                         slotW, slotH))
        return ImagingStatus::Fail(canvas.ImagError(), "second page cannot be drawn");
    first.ResetPixels(canvas.ReleasePixels());
    return {};
}

bool MergeTwo(Image& a, const Image& b, bool below) {
    const QString logHead =
        below ? QStringLiteral("mdlImageProcess-MergeImageForTowPage_UpDown Err:")
              : QStringLiteral("mdlImageProcess-MergeImageForTowPage_LeftRigth Err:");
    if (a.IsEmpty() || b.IsEmpty()) {
        Log(logHead + "no page to join");
        return false;
    }
    Image joined = a;
    ImagingStatus status =
        below ? Join(joined, &b, true, a.Width(), a.Height() + b.Height(), b.Width(), b.Height())
              : Join(joined, &b, false, a.Width() + b.Width(), a.Height(), b.Width(), b.Height());
    if (!status) {
        Log(logHead + status.description);
        return false;
    }
    a = std::move(joined);
    return true;
}

bool MergeFaceBack(const QString& file, bool below, const core::Progress& progress) {
    const QString logHead = below ? QStringLiteral("mdlImageProcess-MergeFaceBackToUpDownPage Err:")
                                  : QStringLiteral("mdlImageProcess-MergeFaceBackPage Err:");
    const int n = TifPagesCount(file);
    ImagingStatus status;
    PageSink sink(file);
    for (int i = 1; status && i <= n; i += 2) {
        if (progress.Cancelled())
            return false; // the sink drops what was written
        Image front = ReadPage(file, i, &status);
        if (!status)
            break;
        Image back;
        if (i + 1 <= n) {
            back = ReadPage(file, i + 1, &status);
            if (!status)
                break;
        }
        const int w = front.Width(), h = front.Height();
        status = Join(front, back.IsEmpty() ? nullptr : &back, below, below ? w : 2 * w,
                      below ? 2 * h : h, w, h);
        if (status)
            status = sink.Add(front);
        progress.Report(double(std::min(i + 1, n)) / n);
    }
    if (status)
        status = sink.Commit();
    if (!status) {
        Log(logHead + status.description);
        return false;
    }
    return true;
}

} // namespace

int RoundHalfEven(double value) {
    const double floor = std::floor(value);
    const double rest = value - floor;
    if (rest > 0.5)
        return int(floor) + 1;
    if (rest < 0.5)
        return int(floor);
    return std::fmod(floor, 2.0) == 0.0 ? int(floor) : int(floor) + 1;
}

Image CutStripH(const Image& page, int j, int n) {
    return CutStrip(page, j, n, true);
}
Image CutStripV(const Image& page, int j, int n) {
    return CutStrip(page, j, n, false);
}

bool SplitImageH(const Image& page, int j, int n, const QString& partFile, bool compress) {
    return Split(page, j, n, partFile, compress, true);
}

bool SplitImageV(const Image& page, int j, int n, const QString& partFile, bool compress) {
    return Split(page, j, n, partFile, compress, false);
}

bool SplitImageProcess(const QString& source, const QString& target, int direction, int n,
                       const core::Progress& progress) {
    const bool horizontal = direction == 0;
    const int count = TifPagesCount(source);
    ImagingStatus status;
    if (n < 1)
        status = ImagingStatus::Fail(kImagBadArgument, QString("cannot cut into %1 parts").arg(n));
    PageSink sink(target);
    for (int i = 1; status && i <= count; ++i) {
        if (progress.Cancelled())
            return false; // the sink drops what was written
        Image page = ReadPage(source, i, &status);
        for (int j = 1; status && j <= n; ++j) {
            Image part = CutStrip(page, j, n, horizontal);
            if (part.IsEmpty())
                status = ImagingStatus::Fail(kImagBadArgument,
                                             QString("part %1 of page %2 is empty").arg(j).arg(i));
            else
                status = sink.Add(part);
        }
        progress.Report(double(i) / count);
    }
    if (status)
        status = sink.Commit();
    if (!status) {
        Log("mdlImageProcess-SplitImageProcess Err:" + status.description);
        return false;
    }
    return true;
}

bool MergeImageForTowPage_UpDown(Image& a, const Image& b) {
    return MergeTwo(a, b, true);
}

bool MergeImageForTowPage_LeftRigth(Image& a, const Image& b) {
    return MergeTwo(a, b, false);
}

bool MergeFaceBackToUpDownPage(const QString& file, const core::Progress& progress) {
    return MergeFaceBack(file, true, progress);
}

bool MergeFaceBackPage(const QString& file, const core::Progress& progress) {
    return MergeFaceBack(file, false, progress);
}

} // namespace ll::imaging
