#include "imaging/PixOps.h"

#include <algorithm>
#include <cmath>

namespace ll::imaging::pixops {

int DpiOf(const Pix* pix) {
    if (!pix)
        return kDefaultDpi;
    int x = pixGetXRes(const_cast<Pix*>(pix));
    int y = pixGetYRes(const_cast<Pix*>(pix));
    int dpi = std::max(x, y);
    // Anything outside this range is a missing or nonsense header value.
    return (dpi >= 50 && dpi <= 2400) ? dpi : kDefaultDpi;
}

int MmToPixels(double mm, int dpi) {
    return std::max(1, static_cast<int>(std::lround(mm * dpi / 25.4)));
}

int MilsToPixels(double mils, int dpi) {
    return std::max(1, static_cast<int>(std::lround(mils * dpi / 1000.0)));
}

PixPtr ToGray8(Pix* pix) {
    if (!pix)
        return nullptr;
    PixPtr gray;
    int depth = pixGetDepth(pix);
    if (depth == 32)
        gray.reset(pixConvertRGBToLuminance(pix));
    else if (depth == 8 && !pixGetColormap(pix))
        gray.reset(pixCopy(nullptr, pix));
    else
        gray.reset(pixConvertTo8(pix, 0));
    if (gray && pixGetDepth(gray.get()) == 32) // a colour palette resolves to RGB
        gray.reset(pixConvertRGBToLuminance(gray.get()));
    if (gray)
        pixCopyResolution(gray.get(), pix);
    return gray;
}

PixPtr InkMask(Pix* pix) {
    if (!pix)
        return nullptr;
    if (pixGetDepth(pix) == 1) {
        PixPtr copy(pixGetColormap(pix) ? pixRemoveColormap(pix, REMOVE_CMAP_TO_BINARY)
                                        : pixCopy(nullptr, pix));
        return copy;
    }
    PixPtr gray = ToGray8(pix);
    if (!gray)
        return nullptr;
    // Background normalisation maps the local paper tone to 200 whatever the
    // shading or paper colour, so one threshold then separates ink from paper
    // across the page; large dark regions (a scanner's frame) are kept dark
    // because the background is estimated from the light pixels around them.
    PixPtr norm(pixBackgroundNormSimple(gray.get(), nullptr, nullptr));
    if (!norm)
        return nullptr;
    PixPtr mask(pixThresholdToBinary(norm.get(), 150));
    if (mask)
        pixCopyResolution(mask.get(), pix);
    return mask;
}

bool PaintPaper(Pix* pix, Pix* mask) {
    if (!pix || !mask)
        return false;
    switch (pixGetDepth(pix)) {
    case 1:
        // Clear the masked pixels: pix AND NOT mask.
        return pixRasterop(pix, 0, 0, pixGetWidth(pix), pixGetHeight(pix),
                           PIX_DST & PIX_NOT(PIX_SRC), mask, 0, 0) == 0;
    case 8:
    case 32:
        if (pixGetColormap(pix))
            return false;
        return pixSetMasked(pix, mask, 0xffffffff) == 0;
    default:
        return false;
    }
}

PixPtr FindBorderFrame(Pix* ink, int dpi) {
    if (!ink || pixGetDepth(ink) != 1)
        return nullptr;
    const int w = pixGetWidth(ink);
    const int h = pixGetHeight(ink);
    if (w < 16 || h < 16)
        return nullptr;
    // At a quarter of the size, a pixel stays black only when its whole 4x4
    // block is black: text strokes fall apart, solid dark areas remain.
    PixPtr small(pixReduceRankBinaryCascade(ink, 4, 4, 0, 0));
    if (!small)
        return nullptr;
    // What survives an opening of 1.5 mm is wider than any text stroke.
    int brick = std::max(2, MmToPixels(1.5, dpi) / 4);
    PixPtr solid(pixOpenBrick(nullptr, small.get(), brick, brick));
    if (!solid)
        return nullptr;
    PixPtr edgeSolid(pixExtractBorderConnComps(solid.get(), 8));
    if (!edgeSolid)
        return nullptr;
    l_int32 empty = 1;
    if (pixZero(edgeSolid.get(), &empty) != 0 || empty)
        return nullptr;
    PixPtr big(pixExpandBinaryPower2(edgeSolid.get(), 4));
    if (!big)
        return nullptr;
    PixPtr seed(pixCreate(w, h, 1));
    if (!seed)
        return nullptr;
    pixRasterop(seed.get(), 0, 0, std::min(w, pixGetWidth(big.get())),
                std::min(h, pixGetHeight(big.get())), PIX_SRC, big.get(), 0, 0);
    pixAnd(seed.get(), seed.get(), ink);
    // Grow into the frame's ragged inner edge and the last columns and rows
    // that the reduction dropped, but only a short way: ink that merely
    // touches the frame further in stays.
    int reach = std::max(4, MmToPixels(0.7, dpi));
    PixPtr frame(pixSeedfillBinaryRestricted(nullptr, seed.get(), ink, 8, reach, reach));
    if (frame)
        pixCopyResolution(frame.get(), ink);
    return frame;
}

} // namespace ll::imaging::pixops
