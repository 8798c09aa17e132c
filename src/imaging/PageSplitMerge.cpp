/*
 * Cuts pages into strips and joins pages in pairs, on images in memory as well as on whole
 * multi-page files. CutStrip works out and crops one strip; Join draws one or two pages on a white
 * canvas; the entry points mostly just pick a direction for them. The whole-file runs read a page
 * at a time, hand each finished page to a PageSink and call Commit after the last one. A status
 * that turns bad ends their loops and skips Commit, which leaves the target as it was.
 */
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
    // The step stays fractional, so rounding errors do not add up from strip to strip. For 1000
    // rows in 3 strips s is 333.33 and each strip gets 332 rows, starting at 0, 333 and 667. Rows
    // 332, 665, 666 and 999 fall into no strip.
    const double s = double(extent) / n;
    const int size = RoundHalfEven(s - 1);
    const int start = j == 1 ? 0 : RoundHalfEven(s * (j - 1));
    // Crop changes the image it is given, so it gets a copy and the caller can cut further strips
    // from the same page.
    Image part = page;
    const core::Result cut = horizontal ? Crop(part, 0, start, page.Width(), size)
                                        : Crop(part, start, 0, size, page.Height());
    return cut ? part : Image();
}

core::Result Split(const Image& page, int j, int n, const QString& partFile, bool compress,
                   bool horizontal) {
    if (page.IsEmpty())
        return core::Fail(core::FailKind::BadArgument, "no page to cut");
    const QString logHead = horizontal ? QStringLiteral("mdlImageProcess-SplitImageH Err:")
                                       : QStringLiteral("mdlImageProcess-SplitImageV Err:");
    Image part = CutStrip(page, j, n, horizontal);
    core::Result status;
    if (part.IsEmpty())
        status = core::Fail(core::FailKind::BadArgument,
                            QString("part %1 of %2 is empty on a page of %3 x %4 pixels")
                                .arg(j)
                                .arg(n)
                                .arg(page.Width())
                                .arg(page.Height()));
    else if (partFile.isEmpty())
        status = core::Fail(core::FailKind::BadArgument, "no part file");
    if (!status) {
        Log(logHead + status.text());
        return status;
    }
    // A part that could not be saved is a failed cut.
    return SaveCurrentImage(part, partFile, compress, false);
}

// A document written page by page into a temporary file beside `target`
// that replaces the target only when Commit() is called.
class PageSink {
public:
    // A constructor returns no result, so a temporary file that cannot be made or opened just
    // leaves `out_` unset; the first Add or Commit then reports it.
    explicit PageSink(const QString& target) : target_(target) {
        temp_ = core::CreateTempFileBeside(target);
        if (!temp_.isEmpty())
            out_ = detail::TiffHandle::Open(temp_, "w");
    }
    ~PageSink() {
        // The handle is let go before its file is removed. A name still in `temp_` means that
        // Commit did not get through, so the half-built file is deleted here, also when a caller
        // returns early.
        out_ = detail::TiffHandle();
        if (!temp_.isEmpty())
            QFile::remove(temp_);
    }
    core::Result Add(const Image& page) {
        if (!out_)
            return core::Fail(core::FailKind::WriteFailed, "cannot write beside " + target_);
        return detail::WriteTiffDirectory(out_.get(), page.pix(), detail::TiffCodec::Jpeg,
                                          kDefaultJpegQuality);
    }
    core::Result Commit() {
        // Closing comes before the rename, and its result counts: an error that shows up only
        // while the last data is written out must not put a damaged file in the target's place.
        if (!out_ || !out_.Close())
            return core::Fail(core::FailKind::WriteFailed,
                              "cannot write " + temp_ + ": " + out_.error());
        if (const core::Result renamed = core::ReplaceWithTempFile(temp_, target_); !renamed)
            return core::Fail(core::FailKind::WriteFailed,
                              "cannot replace " + target_ + ": " + renamed.text());
        // The temporary file has become the target, so its name is forgotten and the destructor
        // has nothing to remove.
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
core::Result Join(Image& first, const Image* second, bool below, int canvasW, int canvasH,
                  int slotW, int slotH) {
    // The canvas takes the depth of `first`. Whatever no page covers stays white, such as the
    // strip beside a narrower second page.
    Image canvas = BlankCanvas(canvasW, canvasH, first.BitsPerPixel(), qRgb(255, 255, 255));
    if (canvas.IsEmpty())
        return core::Fail(
            core::FailKind::TooLarge,
            QString("blank canvas of %1 x %2 pixels cannot be made").arg(canvasW).arg(canvasH));
    // A new canvas knows nothing of the scan resolution, so it is copied from `first`; the second
    // page's own resolution is not looked at.
    canvas.SetResolution(first.XResolution(), first.YResolution());
    if (const core::Result drawn = Paste(canvas, first, 0, 0, first.Width(), first.Height());
        !drawn)
        return drawn.failure().Under("first page cannot be drawn");
    if (second) {
        const core::Result drawn = Paste(canvas, *second, below ? 0 : first.Width(),
                                         below ? first.Height() : 0, slotW, slotH);
        if (!drawn)
            return drawn.failure().Under("second page cannot be drawn");
    }
    // `first` takes over the canvas only now that all drawing has succeeded; after an earlier
    // return it still holds its own pixels.
    first.ResetPixels(canvas.ReleasePixels());
    return {};
}

core::Result MergeTwo(Image& a, const Image& b, bool below) {
    const QString logHead =
        below ? QStringLiteral("mdlImageProcess-MergeImageForTowPage_UpDown Err:")
              : QStringLiteral("mdlImageProcess-MergeImageForTowPage_LeftRigth Err:");
    if (a.IsEmpty() || b.IsEmpty()) {
        Log(logHead + "no page to join");
        return core::Fail(core::FailKind::BadArgument, "no page to join");
    }
    // The join is made on a copy and moved into `a` at the end, so a failure leaves the caller's
    // page alone. With `a` 1000 x 1400 and `b` 1200 x 800 below it, the canvas is 1000 x 2200 and
    // the right 200 columns of `b` are lost.
    Image joined = a;
    const core::Result status =
        below ? Join(joined, &b, true, a.Width(), a.Height() + b.Height(), b.Width(), b.Height())
              : Join(joined, &b, false, a.Width() + b.Width(), a.Height(), b.Width(), b.Height());
    if (!status) {
        Log(logHead + status.text());
        return status;
    }
    a = std::move(joined);
    return {};
}

core::Result MergeFaceBack(const QString& file, bool below, const core::Progress& progress) {
    const QString logHead = below ? QStringLiteral("mdlImageProcess-MergeFaceBackToUpDownPage Err:")
                                  : QStringLiteral("mdlImageProcess-MergeFaceBackPage Err:");
    const int n = TifPagesCount(file);
    core::Result status;
    // `file` is both source and target. The sink writes to a temporary file, so the original pages
    // stay readable until Commit, which runs after the last read.
    PageSink sink(file);
    for (int i = 1; status && i <= n; i += 2) {
        if (progress.Cancelled()) // the sink drops what was written
            return core::Fail(core::FailKind::Cancelled, core::kCancelledDetail);
        core::Expected<Image> read = ReadPage(file, i);
        if (!read) {
            status = read.failure();
            break;
        }
        Image front = std::move(read).value();
        // Stays empty when the last front page has no partner. Join then gets a null second page
        // but the same doubled canvas, which leaves the back half white.
        Image back;
        if (i + 1 <= n) {
            core::Expected<Image> backRead = ReadPage(file, i + 1);
            if (!backRead) {
                status = backRead.failure();
                break;
            }
            back = std::move(backRead).value();
        }
        // The front page alone sets the size of canvas and slot. A front of 1000 x 1400 joined
        // downwards gives 1000 x 2800, and a back page 1500 rows high loses 100 of them.
        const int w = front.Width(), h = front.Height();
        status = Join(front, back.IsEmpty() ? nullptr : &back, below, below ? w : 2 * w,
                      below ? 2 * h : h, w, h);
        if (status)
            status = sink.Add(front);
        // With an odd count i + 1 runs past the end: for 5 pages the last round has i = 5, and the
        // cap makes the share 5/5 instead of 6/5.
        progress.Report(double(std::min(i + 1, n)) / n);
    }
    if (status)
        status = sink.Commit();
    if (!status)
        Log(logHead + status.text());
    return status;
}

} // namespace

int RoundHalfEven(double value) {
    const double floor = std::floor(value);
    const double rest = value - floor;
    if (rest > 0.5)
        return int(floor) + 1;
    if (rest < 0.5)
        return int(floor);
    // Exactly half way: an even floor is kept, an odd one goes up, so 2.5 gives 2 and 3.5 gives 4.
    // It holds below zero too: -0.5 has the floor -1, whose remainder is -1 and not 0, and gives
    // 0.
    return std::fmod(floor, 2.0) == 0.0 ? int(floor) : int(floor) + 1;
}

Image CutStripH(const Image& page, int j, int n) {
    return CutStrip(page, j, n, true);
}
Image CutStripV(const Image& page, int j, int n) {
    return CutStrip(page, j, n, false);
}

core::Result SplitImageH(const Image& page, int j, int n, const QString& partFile, bool compress) {
    return Split(page, j, n, partFile, compress, true);
}

core::Result SplitImageV(const Image& page, int j, int n, const QString& partFile, bool compress) {
    return Split(page, j, n, partFile, compress, false);
}

core::Result SplitImageProcess(const QString& source, const QString& target, int direction, int n,
                               const core::Progress& progress) {
    const bool horizontal = direction == 0;
    const int count = TifPagesCount(source);
    core::Result status;
    // A bad count does not return at once: the set status keeps the loop and Commit from running
    // and leads to the log entry at the end.
    if (n < 1)
        status =
            core::Fail(core::FailKind::BadArgument, QString("cannot cut into %1 parts").arg(n));
    PageSink sink(target);
    for (int i = 1; status && i <= count; ++i) {
        if (progress.Cancelled()) // the sink drops what was written
            return core::Fail(core::FailKind::Cancelled, core::kCancelledDetail);
        core::Expected<Image> read = ReadPage(source, i);
        if (!read)
            status = read.failure();
        // After a failed read the page is just an empty placeholder; the inner loop tests `status`
        // first and does not cut it.
        const Image page = read ? std::move(read).value() : Image();
        for (int j = 1; status && j <= n; ++j) {
            Image part = CutStrip(page, j, n, horizontal);
            if (part.IsEmpty())
                status = core::Fail(core::FailKind::BadArgument,
                                    QString("part %1 of page %2 is empty").arg(j).arg(i));
            else
                status = sink.Add(part);
        }
        progress.Report(double(i) / count);
    }
    if (status)
        status = sink.Commit();
    if (!status)
        Log("mdlImageProcess-SplitImageProcess Err:" + status.text());
    return status;
}

core::Result MergeImageForTowPage_UpDown(Image& a, const Image& b) {
    return MergeTwo(a, b, true);
}

core::Result MergeImageForTowPage_LeftRigth(Image& a, const Image& b) {
    return MergeTwo(a, b, false);
}

// A file of 5 pages comes out with 3: page 1 over 2, page 3 over 4, and page 5 over a white half.
core::Result MergeFaceBackToUpDownPage(const QString& file, const core::Progress& progress) {
    return MergeFaceBack(file, true, progress);
}

core::Result MergeFaceBackPage(const QString& file, const core::Progress& progress) {
    return MergeFaceBack(file, false, progress);
}

} // namespace ll::imaging
