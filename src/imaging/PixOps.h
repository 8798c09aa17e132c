#pragma once

// Private to the imaging layer: owners for Leptonica's C handles and the small
// pixel helpers that the clean-up, blank test and barcode code share.

#include "imaging/Image.h"

#include <leptonica/allheaders.h>
#include <memory>

namespace ll::imaging::pixops {

// Keeps Leptonica's own messages off stderr; safe to call often.
void QuietLeptonica();

struct BoxDeleter {
    void operator()(Box* box) const noexcept {
        if (box)
            boxDestroy(&box);
    }
};
struct BoxaDeleter {
    void operator()(Boxa* boxa) const noexcept {
        if (boxa)
            boxaDestroy(&boxa);
    }
};
struct PixaDeleter {
    void operator()(Pixa* pixa) const noexcept {
        if (pixa)
            pixaDestroy(&pixa);
    }
};
struct NumaDeleter {
    void operator()(Numa* numa) const noexcept {
        if (numa)
            numaDestroy(&numa);
    }
};
using BoxPtr = std::unique_ptr<Box, BoxDeleter>;
using BoxaPtr = std::unique_ptr<Boxa, BoxaDeleter>;
using PixaPtr = std::unique_ptr<Pixa, PixaDeleter>;
using NumaPtr = std::unique_ptr<Numa, NumaDeleter>;

// Resolution used when a page does not carry one.
inline constexpr int kDefaultDpi = 300;

// The page's resolution, falling back to kDefaultDpi for pages without one.
int DpiOf(const Pix* pix);

// Millimetres (or thousandths of an inch) to pixels at `dpi`, at least 1.
int MmToPixels(double mm, int dpi);
int MilsToPixels(double mils, int dpi);

// An 8-bit gray version of any page: 1-bit pages become 0/255, colour pages
// their luminance, palettes are resolved. A page that already is 8-bit gray
// is shared, not copied (read it, never write to it). Null on failure.
PixPtr ToGray8(Pix* pix);

// An 8-bit page at half the size, each pixel the mean (rounded down) of a
// 2x2 block: the same as pixScaleAreaMap2, which other depths still go to.
PixPtr HalfSize(Pix* gray);

// The same as pixThresholdToBinary(gray, threshold) for an 8-bit page
// without a palette and a threshold of 1..256: pixels below it are ink.
PixPtr Threshold(Pix* gray, int threshold);

// The paper tone of each 10 x 15 tile of an 8-bit page: the same map as
// pixGetBackgroundGrayMap(gray, nullptr, 10, 15, 60, 40) makes, in one pass
// over the page. Null when the page has no paper to measure.
PixPtr PaperMap(Pix* gray);

// The same as thresholding pixBackgroundNormSimple(gray) at `threshold`
// (1..255): ink is whatever is darker than that once the local paper tone
// is brought to 200. Made in one pass, without the normalised page. `gray`
// is 8-bit without a palette; null otherwise or on failure.
PixPtr PaperRelativeInk(Pix* gray, int threshold);

// A 1-bit page whose black pixels are the "ink" of the page: a 1-bit page is
// copied, deeper pages are thresholded adaptively. Null on failure.
PixPtr InkMask(Pix* pix);

// Paints the pixels set in the 1-bit `mask` (same size as `pix`) as paper:
// white for 1-bit pages (clears them), 255 for gray, white for colour.
bool PaintPaper(Pix* pix, Pix* mask);

// The same with a mask of half the page's size: each mask pixel stands for
// a 2x2 block (an odd last row or column follows its neighbour). Gray and
// colour pages only.
bool PaintPaperHalf(Pix* pix, Pix* halfMask);

// The same as pixSeedfillBinaryRestricted(nullptr, seed, mask, 8, reach,
// reach): the mask pixels 8-connected to the seed by a path that stays
// within `reach` pixels (across and down) of the seed. One fill instead of
// Leptonica's two, and the neighbourhood grown word by word. Null on
// failure or when the sizes differ.
PixPtr FillNearSeed(Pix* seed, Pix* mask, int reach);

// Dark regions connected to the page edges that are solid (wider than text
// strokes): the frame a scanner leaves around the paper. `ink` is a 1-bit
// page; the result has the same size and marks the frame pixels (including
// the ragged inner edge of the frame, but nothing beyond what is connected to
// it within a few pixels). Null when there is none or on failure.
PixPtr FindBorderFrame(Pix* ink, int dpi);

// The page turned clockwise by `radians` about its centre with bilinear
// interpolation, for 8-bit gray and 32-bit colour pages (others: null).
// With `grow` the result is large enough to hold the whole turned page,
// otherwise it keeps the size. Uncovered corners get `fill` (a gray level,
// or 0xRRGGBB00 for colour).
PixPtr RotateSmooth(Pix* pix, double radians, bool grow, l_uint32 fill);

} // namespace ll::imaging::pixops
