#include "imaging/Cleanup.h"

#include "imaging/PixOps.h"

#include <algorithm>
#include <cmath>

namespace ll::imaging {

using namespace pixops;

namespace {

CleanupResult Fail(const QString& error) {
    CleanupResult r;
    r.Error = error;
    return r;
}

CleanupResult Done(int count = 0) {
    CleanupResult r;
    r.Ok = true;
    r.Count = count;
    return r;
}

const QString kNoImage = QStringLiteral("no image");
const QString kOutOfMemory = QStringLiteral("image operation failed (out of memory or bad image)");

// Puts new pixels into the page, keeping resolution and source.
void Replace(Image& page, PixPtr pix) {
    pixCopyResolution(pix.get(), page.pix());
    page.ResetPixels(std::move(pix));
}

// The page's pixels as 1, 8 or 32 bits without a palette; the page itself
// is changed only when it was in another form. False when that fails.
bool MakeCanonical(Image& page) {
    Pix* pix = page.pix();
    int depth = pixGetDepth(pix);
    bool cmap = pixGetColormap(pix) != nullptr;
    if (!cmap && (depth == 1 || depth == 8 || depth == 32))
        return true;
    PixPtr out;
    if (cmap)
        out.reset(
            pixRemoveColormap(pix, depth == 1 ? REMOVE_CMAP_TO_BINARY : REMOVE_CMAP_BASED_ON_SRC));
    else if (depth == 24)
        out.reset(pixConvert24To32(pix));
    else if (depth == 16)
        out.reset(pixConvert16To8(pix, L_MS_BYTE));
    else
        out.reset(pixConvertTo8(pix, 0));
    if (out && pixGetDepth(out.get()) != 1 && pixGetDepth(out.get()) != 8 &&
        pixGetDepth(out.get()) != 32)
        out.reset(pixConvertTo8(out.get(), 0));
    if (!out)
        return false;
    Replace(page, std::move(out));
    return true;
}

int CountPixels(Pix* pix) {
    l_int32 count = 0;
    if (!pix || pixCountPixels(pix, &count, nullptr) != 0)
        return 0;
    return count;
}

// Skew search and turn shared by both deskew entries.
CleanupResult DeskewPage(Image& page, double minimumAngle, int minimumConfidence, unsigned padColor,
                         bool maintainOriginalSize, int quality) {
    if (page.IsEmpty())
        return Fail(kNoImage);
    if (!MakeCanonical(page))
        return Fail(kOutOfMemory);
    Pix* pix = page.pix();
    const bool bilevel = pixGetDepth(pix) == 1;
    const bool fine = quality >= 50;

    // The skew is a property of the text lines, so gray and colour pages are
    // measured on a thresholded half-size copy; the page itself is turned.
    PixPtr measured;
    Pix* ink = pix;
    int redSweep = fine ? 4 : 8;
    int redSearch = fine ? 2 : 4;
    if (!bilevel) {
        PixPtr gray = ToGray8(pix);
        PixPtr half = HalfSize(gray.get());
        measured = half ? InkMask(half.get()) : nullptr;
        if (!measured)
            return Fail(kOutOfMemory);
        ink = measured.get();
        redSweep /= 2;
        redSearch /= 2;
    }
    if (pixGetWidth(ink) < 64 || pixGetHeight(ink) < 64)
        return Done();
    l_float32 angle = 0.0f;
    l_float32 conf = 0.0f;
    const bool measured7 =
        pixFindSkewSweepAndSearch(ink, &angle, &conf, redSweep, redSearch, 7.0f, 1.0f, 0.01f) == 0;
    // The search's own confidence is a ratio whose trust threshold is 3;
    // minimumConfidence 50 maps to that, 100 to twice as strict.
    const double neededConf = std::clamp(minimumConfidence, 0, 100) * 6.0 / 100.0;
    // Sheets fed crookedly or laid by hand reach 15 degrees, beyond the
    // search above (kept narrow: straight pages pay nothing more). When it
    // finds nothing it trusts, or stops near its edge, a coarse sweep over
    // the wider range at low resolution finds roughly where the lines lie
    // and the fine search runs again around that.
    if (!measured7 || conf < neededConf || conf <= 0.0f || std::fabs(angle) > 6.0f) {
        l_float32 coarse = 0.0f;
        const int redCoarse = std::min(8, redSweep * 2);
        if (pixFindSkewSweep(ink, &coarse, redCoarse, 15.0f, 1.0f) == 0 &&
            std::fabs(coarse) >= 5.0f) {
            l_float32 wide = 0.0f, wideConf = 0.0f, endScore = 0.0f;
            if (pixFindSkewSweepAndSearchScorePivot(ink, &wide, &wideConf, &endScore, redSweep,
                                                    redSearch, coarse, 2.0f, 1.0f, 0.01f,
                                                    L_SHEAR_ABOUT_CENTER) == 0 &&
                wideConf > (measured7 ? conf : 0.0f)) {
                angle = wide;
                conf = wideConf;
            }
        }
    }
    if (!measured7 && conf <= 0.0f)
        return Done(); // nothing to measure on: leave the page as it is
    if (conf <= 0.0f || conf < neededConf || std::fabs(angle) < std::max(minimumAngle, 0.01))
        return Done();

    // The search reports the angle by which to turn clockwise; positive
    // angles of our callers turn counter-clockwise.
    const double radians = static_cast<double>(angle) * M_PI / 180.0;
    const int type = bilevel && fine ? L_ROTATE_SHEAR : L_ROTATE_SAMPLING;
    const int r = (padColor >> 16) & 0xff, g = (padColor >> 8) & 0xff, b = padColor & 0xff;
    const int incolor =
        (r * 299 + g * 587 + b * 114) / 1000 >= 128 ? L_BRING_IN_WHITE : L_BRING_IN_BLACK;
    const int w = maintainOriginalSize ? 0 : pixGetWidth(pix);
    const int h = maintainOriginalSize ? 0 : pixGetHeight(pix);
    PixPtr turned;
    if (!bilevel && fine) {
        // Bilinear turning of gray and colour pages: as smooth as area
        // mapping for a few degrees and several times faster.
        const l_uint32 fill =
            pixGetDepth(pix) == 8
                ? static_cast<l_uint32>((r * 299 + g * 587 + b * 114) / 1000)
                : (static_cast<l_uint32>(r) << 24 | static_cast<l_uint32>(g) << 16 |
                   static_cast<l_uint32>(b) << 8);
        turned = RotateSmooth(pix, radians, !maintainOriginalSize, fill);
    } else {
        turned.reset(pixRotate(pix, static_cast<l_float32>(radians), type, incolor, w, h));
    }
    if (!turned)
        return Fail(kOutOfMemory);
    Replace(page, std::move(turned));
    CleanupResult result = Done();
    result.Angle = -static_cast<double>(angle);
    return result;
}

// Thickens (steps > 0) or thins (steps < 0) the dark strokes of a page.
PixPtr ChangeStrokes(Pix* pix, int steps) {
    const int n = std::abs(steps);
    const int across = 2 * ((n + 1) / 2) + 1;
    const int down = 2 * (n / 2) + 1;
    const bool thicker = steps > 0;
    switch (pixGetDepth(pix)) {
    case 1: // black is ink: dilation thickens
        return PixPtr(thicker ? pixDilateBrick(nullptr, pix, across, down)
                              : pixErodeBrick(nullptr, pix, across, down));
    case 8: // dark is ink: the min filter (gray erosion) thickens
        return PixPtr(thicker ? pixErodeGray(pix, across, down) : pixDilateGray(pix, across, down));
    case 32:
        return PixPtr(pixColorMorph(pix, thicker ? L_MORPH_ERODE : L_MORPH_DILATE, across, down));
    default:
        return nullptr;
    }
}

// Applies a 256-entry tone map to every channel of a gray or colour page.
CleanupResult MapTones(Image& page, const int (&map)[256]) {
    if (page.IsEmpty())
        return Fail(kNoImage);
    if (pixGetDepth(page.pix()) == 1 && !pixGetColormap(page.pix()))
        return Done(); // no tones on a bilevel page
    if (!MakeCanonical(page))
        return Fail(kOutOfMemory);
    if (pixGetDepth(page.pix()) == 1)
        return Done();
    NumaPtr na(numaCreate(256));
    if (!na)
        return Fail(kOutOfMemory);
    for (int v : map)
        numaAddNumber(na.get(), static_cast<l_float32>(std::clamp(v, 0, 255)));
    PixPtr out(pixCopy(nullptr, page.pix()));
    if (!out || pixTRCMap(out.get(), nullptr, na.get()) != 0)
        return Fail(kOutOfMemory);
    Replace(page, std::move(out));
    return Done();
}

// Bilevel page: clears components that fit in w x h.
PixPtr WithoutSpecks(Pix* bilevel, int w, int h) {
    l_int32 changed = 0;
    return PixPtr(pixSelectBySize(bilevel, std::max(0, w), std::max(0, h), 8, L_SELECT_IF_EITHER,
                                  L_SELECT_IF_GT, &changed));
}

} // namespace

CleanupResult DeskewBilevel(Image& page, double minimumAngle, int minimumConfidence,
                            unsigned padColor, bool maintainOriginalSize, int quality) {
    return DeskewPage(page, minimumAngle, minimumConfidence, padColor, maintainOriginalSize,
                      quality);
}

CleanupResult Deskew(Image& page, double minimumAngle) {
    return DeskewPage(page, minimumAngle, 50, 0xFFFFFF, false, 80);
}

CleanupResult DespeckleBilevel(Image& page, int speckWidth, int speckHeight) {
    if (page.IsEmpty())
        return Fail(kNoImage);
    if (!MakeCanonical(page))
        return Fail(kOutOfMemory);
    if (pixGetDepth(page.pix()) != 1)
        return Despeckle(page);
    const int before = CountPixels(page.pix());
    PixPtr out = WithoutSpecks(page.pix(), speckWidth, speckHeight);
    if (!out)
        return Fail(kOutOfMemory);
    const int after = CountPixels(out.get());
    Replace(page, std::move(out));
    return Done(before - after);
}

CleanupResult Despeckle(Image& page) {
    if (page.IsEmpty())
        return Fail(kNoImage);
    if (!MakeCanonical(page))
        return Fail(kOutOfMemory);
    if (pixGetDepth(page.pix()) == 1)
        return DespeckleBilevel(page, 2, 2);
    PixPtr out(pixMedianFilter(page.pix(), 3, 3));
    if (!out)
        return Fail(kOutOfMemory);
    Replace(page, std::move(out));
    return Done();
}

CleanupResult RemoveBlackBorderBilevel(Image& page) {
    if (page.IsEmpty())
        return Fail(kNoImage);
    if (!MakeCanonical(page))
        return Fail(kOutOfMemory);
    if (pixGetDepth(page.pix()) != 1)
        return RemoveBlackBorder(page, 0.3, 1);
    PixPtr frame = FindBorderFrame(page.pix(), DpiOf(page.pix()));
    if (!frame)
        return Done();
    // Painting in place cannot fail half-way; a copy would cost more than
    // the whole search.
    if (!PaintPaper(page.pix(), frame.get()))
        return Fail(kOutOfMemory);
    return Done(CountPixels(frame.get()));
}

CleanupResult RemoveBlackBorder(Image& page, double blackRate, int mode) {
    if (page.IsEmpty())
        return Fail(kNoImage);
    if (!MakeCanonical(page))
        return Fail(kOutOfMemory);
    Pix* pix = page.pix();
    if (pixGetDepth(pix) == 1 && mode != 0)
        return RemoveBlackBorderBilevel(page);
    const int dpi = DpiOf(pix);
    const int w = pixGetWidth(pix), h = pixGetHeight(pix);
    PixPtr frame;
    if (pixGetDepth(pix) == 1) {
        frame = FindBorderFrame(pix, dpi);
    } else {
        // The frame is found on a half-size copy (a quarter of the work)
        // and its mask brought back to full size.
        PixPtr gray = ToGray8(pix);
        const bool halve = w >= 64 && h >= 64;
        PixPtr small = (gray && halve) ? HalfSize(gray.get()) : std::move(gray);
        if (!small)
            return Fail(kOutOfMemory);
        const int smallDpi = halve ? dpi / 2 : dpi;
        const int darkest = std::clamp(static_cast<int>(std::lround(blackRate * 255.0)), 1, 254);
        PixPtr dark = Threshold(small.get(), darkest + 1);
        PixPtr core = dark ? FindBorderFrame(dark.get(), smallDpi) : nullptr;
        if (core) {
            // The edge between frame and paper is a soft gray ramp: take it
            // too, a short way in from the dark core.
            PixPtr ramp = Threshold(small.get(), 200);
            const int reach = std::max(2, MmToPixels(0.5, smallDpi));
            PixPtr grown(ramp ? FillNearSeed(core.get(), ramp.get(), reach) : nullptr);
            if (!grown)
                return Fail(kOutOfMemory);
            if (halve && mode != 0) {
                // Paint straight from the half-size mask: no full-size mask
                // needs to be built for a page that keeps its size.
                const int cleared = 4 * CountPixels(grown.get());
                if (!PaintPaperHalf(pix, grown.get()))
                    return Fail(kOutOfMemory);
                return Done(cleared);
            }
            if (halve) {
                PixPtr big(pixExpandBinaryPower2(grown.get(), 2));
                frame.reset(big ? pixCreate(w, h, 1) : nullptr);
                if (!frame)
                    return Fail(kOutOfMemory);
                const int bw = pixGetWidth(big.get()), bh = pixGetHeight(big.get());
                pixRasterop(frame.get(), 0, 0, bw, bh, PIX_SRC, big.get(), 0, 0);
                // An odd last column or row copies its neighbour.
                if (bw < w)
                    pixRasterop(frame.get(), bw, 0, w - bw, h, PIX_SRC, frame.get(), bw - 1, 0);
                if (bh < h)
                    pixRasterop(frame.get(), 0, bh, w, h - bh, PIX_SRC, frame.get(), 0, bh - 1);
            } else {
                frame = std::move(grown);
            }
        }
    }
    if (!frame)
        return Done();
    const int cleared = CountPixels(frame.get());
    if (mode != 0) {
        if (!PaintPaper(pix, frame.get()))
            return Fail(kOutOfMemory);
        return Done(cleared);
    }
    PixPtr out(pixCopy(nullptr, pix));
    if (!out || !PaintPaper(out.get(), frame.get()))
        return Fail(kOutOfMemory);
    {
        // Crop away the rows and columns that are mostly frame.
        NumaPtr rows(pixCountPixelsByRow(frame.get(), nullptr));
        NumaPtr cols(pixCountPixelsByColumn(frame.get()));
        if (!rows || !cols)
            return Fail(kOutOfMemory);
        auto at = [](Numa* na, int i) {
            l_int32 v = 0;
            numaGetIValue(na, i, &v);
            return v;
        };
        int top = 0, bottom = h - 1, left = 0, right = w - 1;
        while (top < bottom && at(rows.get(), top) * 2 >= w)
            ++top;
        while (bottom > top && at(rows.get(), bottom) * 2 >= w)
            --bottom;
        while (left < right && at(cols.get(), left) * 2 >= h)
            ++left;
        while (right > left && at(cols.get(), right) * 2 >= h)
            --right;
        BoxPtr box(boxCreate(left, top, right - left + 1, bottom - top + 1));
        PixPtr cropped(box ? pixClipRectangle(out.get(), box.get(), nullptr) : nullptr);
        if (!cropped)
            return Fail(kOutOfMemory);
        out = std::move(cropped);
    }
    Replace(page, std::move(out));
    return Done(cleared);
}

CleanupResult RemoveHoles(Image& page, QRect search, int minDiameter, int maxDiameter,
                          int minFill) {
    if (page.IsEmpty())
        return Fail(kNoImage);
    if (!MakeCanonical(page))
        return Fail(kOutOfMemory);
    Pix* pix = page.pix();
    const int w = pixGetWidth(pix), h = pixGetHeight(pix);
    const bool wholePage =
        search.x() == 0 && search.y() == 0 && search.width() == 0 && search.height() == 0;
    const QRect area = wholePage ? QRect(0, 0, w, h) : search.intersected(QRect(0, 0, w, h));
    if (area.isEmpty())
        return Done();
    const int dpi = DpiOf(pix);
    const int dMin = MilsToPixels(std::max(1, minDiameter), dpi);
    const int dMax = std::max(dMin, MilsToPixels(std::max(1, maxDiameter), dpi));
    const double fillMin = std::clamp(minFill, 0, 100) / 100.0;

    PixPtr ink = InkMask(pix);
    BoxPtr box(ink ? boxCreate(area.x(), area.y(), area.width(), area.height()) : nullptr);
    PixPtr region(box ? pixClipRectangle(ink.get(), box.get(), nullptr) : nullptr);
    if (!region)
        return Fail(kOutOfMemory);
    Pixa* rawPixa = nullptr;
    BoxaPtr boxes(pixConnComp(region.get(), &rawPixa, 8));
    PixaPtr comps(rawPixa);
    if (!boxes || !comps)
        return Fail(kOutOfMemory);
    PixPtr holes(pixCreate(w, h, 1));
    if (!holes)
        return Fail(kOutOfMemory);
    int found = 0;
    const int n = pixaGetCount(comps.get());
    for (int i = 0; i < n; ++i) {
        l_int32 x = 0, y = 0, bw = 0, bh = 0;
        pixaGetBoxGeometry(comps.get(), i, &x, &y, &bw, &bh);
        if (bw < dMin || bh < dMin || bw > dMax || bh > dMax)
            continue;
        if (bw * 4 > bh * 5 || bh * 4 > bw * 5) // round: width and height within 25 %
            continue;
        PixPtr comp(pixaGetPix(comps.get(), i, L_COPY));
        const double fill = static_cast<double>(CountPixels(comp.get())) / (double(bw) * bh);
        if (fill < fillMin || fill > 0.92)
            continue;
        pixRasterop(holes.get(), area.x() + x, area.y() + y, bw, bh, PIX_SRC | PIX_DST, comp.get(),
                    0, 0);
        ++found;
    }
    if (found == 0)
        return Done();
    if (pixGetDepth(pix) != 1) // take the soft rim of a scanned hole as well
        pixDilateBrick(holes.get(), holes.get(), 5, 5);
    if (!PaintPaper(pix, holes.get()))
        return Fail(kOutOfMemory);
    return Done(found);
}

CleanupResult RemoveLines(Image& page, int minLength, int maxThickness, int directions, int maxGap,
                          double repairSize) {
    if (page.IsEmpty())
        return Fail(kNoImage);
    if (!MakeCanonical(page))
        return Fail(kOutOfMemory);
    Pix* pix = page.pix();
    const int dpi = DpiOf(pix);
    const int length = std::max(2, static_cast<int>(std::lround(minLength * dpi / 100.0)));
    const int thickness = std::max(1, maxThickness);
    const int gap = std::clamp(maxGap, 0, length / 2);
    const int repair = std::clamp(static_cast<int>(std::lround(repairSize)), 0, 100);
    PixPtr ink = InkMask(pix);
    if (!ink)
        return Fail(kOutOfMemory);

    // One direction: `along` x `across` bricks are given for horizontal lines.
    auto linesIn = [&](bool horizontal, int* count) -> PixPtr {
        auto brick = [&](Pix* d, Pix* s, int along, int across, bool open) {
            const int bw = horizontal ? along : across;
            const int bh = horizontal ? across : along;
            return open ? pixOpenBrick(d, s, bw, bh) : pixCloseSafeBrick(d, s, bw, bh);
        };
        PixPtr bridged(gap > 0 ? brick(nullptr, ink.get(), gap + 1, 1, false)
                               : pixCopy(nullptr, ink.get()));
        PixPtr runs(bridged ? brick(nullptr, bridged.get(), length, 1, true) : nullptr);
        if (!runs)
            return nullptr;
        // Whatever is thicker than a line (a block, a filled box) stays.
        PixPtr thick(brick(nullptr, runs.get(), 1, thickness + 1, true));
        if (!thick)
            return nullptr;
        PixPtr blocks(pixSeedfillBinary(nullptr, thick.get(), runs.get(), 8));
        if (!blocks)
            return nullptr;
        pixSubtract(runs.get(), runs.get(), blocks.get());
        // Bridging gaps must not turn a row of letters (the tops of "TTTT")
        // into a line: a line is ink along nearly all of its length.
        Pixa* rawPixa = nullptr;
        BoxaPtr boxes(pixConnComp(runs.get(), &rawPixa, 8));
        PixaPtr comps(rawPixa);
        if (!boxes || !comps)
            return nullptr;
        PixPtr lines(pixCreateTemplate(runs.get()));
        if (!lines)
            return nullptr;
        *count = 0;
        for (int i = 0; i < pixaGetCount(comps.get()); ++i) {
            l_int32 x = 0, y = 0, bw = 0, bh = 0;
            pixaGetBoxGeometry(comps.get(), i, &x, &y, &bw, &bh);
            PixPtr comp(pixaGetPix(comps.get(), i, L_COPY));
            BoxPtr box(boxCreate(x, y, bw, bh));
            PixPtr covered(pixClipRectangle(ink.get(), box.get(), nullptr));
            if (!comp || !covered)
                return nullptr;
            const int all = CountPixels(comp.get());
            pixAnd(covered.get(), covered.get(), comp.get());
            if (CountPixels(covered.get()) * 10 < all * 9)
                continue;
            pixRasterop(lines.get(), x, y, bw, bh, PIX_SRC | PIX_DST, comp.get(), 0, 0);
            ++*count;
        }
        pixAnd(lines.get(), lines.get(), ink.get());
        return lines;
    };

    PixPtr lines(pixCreate(pixGetWidth(pix), pixGetHeight(pix), 1));
    PixPtr kept(pixCopy(nullptr, ink.get()));
    if (!lines || !kept)
        return Fail(kOutOfMemory);
    int total = 0;
    for (bool horizontal : {true, false}) {
        if ((horizontal && directions == 2) || (!horizontal && directions == 0))
            continue;
        int count = 0;
        PixPtr found = linesIn(horizontal, &count);
        if (!found)
            return Fail(kOutOfMemory);
        if (count == 0)
            continue;
        total += count;
        pixSubtract(kept.get(), kept.get(), found.get());
        if (repair > 0) {
            // Strokes that crossed the line end on both sides of it: close
            // across the line and give back the line pixels that join them.
            const int span = repair + 1;
            PixPtr joined(horizontal ? pixCloseSafeBrick(nullptr, kept.get(), 1, span)
                                     : pixCloseSafeBrick(nullptr, kept.get(), span, 1));
            if (!joined)
                return Fail(kOutOfMemory);
            pixAnd(joined.get(), joined.get(), found.get());
            pixSubtract(found.get(), found.get(), joined.get());
            pixOr(kept.get(), kept.get(), joined.get());
        }
        pixOr(lines.get(), lines.get(), found.get());
    }
    if (total == 0)
        return Done();
    if (pixGetDepth(pix) != 1) {
        // Paint the soft edges of a scanned line too, but not into kept ink.
        pixDilateBrick(lines.get(), lines.get(), 3, 3);
        pixSubtract(lines.get(), lines.get(), kept.get());
    }
    if (!PaintPaper(pix, lines.get()))
        return Fail(kOutOfMemory);
    return Done(total);
}

CleanupResult AdjustTextWeight(Image& page, int lower, int upper) {
    if (page.IsEmpty())
        return Fail(kNoImage);
    if (!MakeCanonical(page))
        return Fail(kOutOfMemory);
    const double mid = (lower + upper) / 2.0;
    const int steps = std::clamp(static_cast<int>(std::lround((mid - 172.5) / 10.0)), -8, 8);
    if (steps == 0)
        return Done();
    PixPtr out = ChangeStrokes(page.pix(), steps);
    if (!out)
        return Fail(kOutOfMemory);
    Replace(page, std::move(out));
    return Done(steps);
}

CleanupResult AdjustBrightness(Image& page, int amount) {
    int map[256];
    const double shift = std::clamp(amount, -100, 100) * 255.0 / 100.0;
    for (int v = 0; v < 256; ++v)
        map[v] = static_cast<int>(std::lround(v + shift));
    return MapTones(page, map);
}

CleanupResult AdjustContrast(Image& page, int amount) {
    int map[256];
    const double factor = std::max(0.0, 1.0 + std::clamp(amount, -100, 1000) / 100.0);
    for (int v = 0; v < 256; ++v)
        map[v] = static_cast<int>(std::lround(127.5 + (v - 127.5) * factor));
    return MapTones(page, map);
}

CleanupResult ReduceTo1Bit(Image& page, int method, int cleanSpecks, int dither) {
    if (page.IsEmpty())
        return Fail(kNoImage);
    if (!MakeCanonical(page))
        return Fail(kOutOfMemory);
    if (pixGetDepth(page.pix()) == 1)
        return Done();
    PixPtr gray = ToGray8(page.pix());
    if (!gray)
        return Fail(kOutOfMemory);
    PixPtr bilevel;
    if (dither == 1) {
        bilevel.reset(pixDitherToBinary(gray.get()));
    } else if (method == 0) {
        Pix* binary = nullptr;
        if (pixOtsuAdaptiveThreshold(gray.get(), pixGetWidth(gray.get()), pixGetHeight(gray.get()),
                                     0, 0, 0.1f, nullptr, &binary) == 0)
            bilevel.reset(binary);
    } else {
        bilevel = InkMask(gray.get());
    }
    if (bilevel && cleanSpecks == 1)
        bilevel = WithoutSpecks(bilevel.get(), 2, 2);
    if (!bilevel)
        return Fail(kOutOfMemory);
    Replace(page, std::move(bilevel));
    return Done();
}

} // namespace ll::imaging
