#include "imaging/BlankPage.h"

#include "imaging/PixOps.h"

#include <algorithm>
#include <cmath>

namespace ll::imaging {

using namespace pixops;

namespace {

BlankTestResult Failed(const QString& error) {
    BlankTestResult r;
    r.Error = error;
    return r;
}

BlankTestResult Verdict(bool blank) {
    BlankTestResult r;
    r.Ok = true;
    r.Blank = blank;
    return r;
}

// Ink judged against the page's own paper: the local paper tone is evened
// out to 200 (whatever the shading or paper colour) and anything clearly
// darker than that counts. Light pencil, some 40 levels below the paper, is
// ink; show-through from the back, a few levels below, and sensor noise,
// smoothed by the halving, are not.
constexpr int kInkBelow = 172;

// The ink of the page at about half its resolution (at least 100 dpi):
// the blank test needs shapes, not detail, and halving keeps the test fast.
// Bilevel pages are halved so that a half-size pixel is black when any of
// its four is, which also joins the broken strokes of faint writing.
PixPtr HalfSizeInk(Pix* pix, int* dpi) {
    const int full = DpiOf(pix);
    const bool halve = full >= 200 && pixGetWidth(pix) >= 64 && pixGetHeight(pix) >= 64;
    *dpi = halve ? full / 2 : full;
    if (pixGetDepth(pix) == 1 && !pixGetColormap(pix))
        return PixPtr(halve ? pixReduceRankBinary2(pix, 1, nullptr) : pixCopy(nullptr, pix));
    PixPtr gray = ToGray8(pix);
    if (!gray)
        return nullptr;
    if (halve)
        gray = HalfSize(gray.get());
    PixPtr ink = gray ? PaperRelativeInk(gray.get(), kInkBelow) : nullptr;
    if (ink)
        pixCopyResolution(ink.get(), gray.get());
    return ink;
}

} // namespace

BlankTestResult TestBlankPage(const Image& page, int tolerance, int edgeBand, int speckShare,
                              bool wholePage) {
    if (page.IsEmpty())
        return Failed(QStringLiteral("no image"));
    int dpi = kDefaultDpi;
    PixPtr ink = HalfSizeInk(page.pix(), &dpi);
    if (!ink)
        return Failed(QStringLiteral("blank test failed (out of memory or bad image)"));
    const int w = pixGetWidth(ink.get());
    const int h = pixGetHeight(ink.get());

    const int noiseSize = MilsToPixels(std::max(1, tolerance), dpi);
    const double bandMm = std::max(0, edgeBand) * std::min(1.0, std::max(1, tolerance) / 50.0);
    const int band = wholePage ? 0 : static_cast<int>(std::lround(bandMm * dpi / 25.4));
    const int nearEdge = MmToPixels(25.0, dpi);

    if (!wholePage) {
        // The scanner's frame is ignored where it lies near the edges (up to
        // twice the band); a dark area reaching further in is content.
        PixPtr frame = FindBorderFrame(ink.get(), dpi);
        if (frame) {
            const int zone = std::max(2 * band, MmToPixels(6.0, dpi));
            if (2 * zone < w && 2 * zone < h) {
                BoxPtr inner(boxCreate(zone, zone, w - 2 * zone, h - 2 * zone));
                pixClearInRect(frame.get(), inner.get());
            }
            pixSubtract(ink.get(), ink.get(), frame.get());
        }
    }

    // A page with ink on more than 1 % of it is not blank, whatever the
    // marks are; this spares counting the thousands of letters of a text page.
    {
        BoxPtr inner(band > 0 && 2 * band < w && 2 * band < h
                         ? boxCreate(band, band, w - 2 * band, h - 2 * band)
                         : boxCreate(0, 0, w, h));
        l_int32 inked = 0;
        if (inner && pixCountPixelsInRect(ink.get(), inner.get(), &inked, nullptr) == 0 &&
            inked * 100.0 > double(w - 2 * band) * (h - 2 * band))
            return Verdict(false);
    }

    BoxaPtr boxes(pixConnCompBB(ink.get(), 8));
    if (!boxes)
        return Failed(QStringLiteral("blank test failed (out of memory or bad image)"));
    const double contentArea =
        std::max(1.0, double(std::max(1, w - 2 * band)) * std::max(1, h - 2 * band));
    const double speckLimit = std::max(0, speckShare) / 10000.0 * contentArea;
    double specks = 0.0;
    const int n = boxaGetCount(boxes.get());
    for (int i = 0; i < n; ++i) {
        l_int32 x = 0, y = 0, bw = 0, bh = 0;
        boxaGetBoxGeometry(boxes.get(), i, &x, &y, &bw, &bh);
        if (!wholePage) {
            // Entirely inside the edge band: edge noise, a sliver of frame.
            if (x + bw <= band || y + bh <= band || x >= w - band || y >= h - band)
                continue;
        }
        const bool large = std::max(bw, bh) > noiseSize;
        if (!large) {
            BoxPtr box(boxCreate(x, y, bw, bh));
            l_int32 count = 0;
            pixCountPixelsInRect(ink.get(), box.get(), &count, nullptr);
            specks += count;
            if (specks > speckLimit)
                return Verdict(false);
            continue;
        }
        if (!wholePage) {
            const int cx = x + bw / 2, cy = y + bh / 2;
            const int toSide = std::min(cx, w - 1 - cx);
            const int toEnd = std::min(cy, h - 1 - cy);
            const double diag = std::hypot(double(bw), double(bh));
            const double mm = dpi / 25.4;
            BoxPtr box(boxCreate(x, y, bw, bh));
            l_int32 count = 0;
            pixCountPixelsInRect(ink.get(), box.get(), &count, nullptr);
            // A punch hole: round, filled, hole-sized, near an edge.
            const double fill = double(count) / (double(bw) * bh);
            const bool round = bw * 4 <= bh * 5 && bh * 4 <= bw * 5;
            if (round && fill >= 0.55 && fill <= 0.92 && bw >= 3 * mm && bw <= 12 * mm &&
                std::min(toSide, toEnd) <= nearEdge)
                continue;
            // A staple: a thin line 4-25 mm long near a corner.
            const double thickness = count / std::max(1.0, diag);
            if (toSide <= nearEdge && toEnd <= nearEdge && diag >= 4 * mm && diag <= 25 * mm &&
                thickness <= 1.0 * mm)
                continue;
        }
        return Verdict(false);
    }
    return Verdict(true);
}

bool IsBlankPage(const Image& page, int tolerance, int edgeBand, int speckShare, bool wholePage) {
    BlankTestResult r = TestBlankPage(page, tolerance, edgeBand, speckShare, wholePage);
    return r.Ok && r.Blank;
}

} // namespace ll::imaging
