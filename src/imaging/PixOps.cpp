#include "imaging/PixOps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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
        return PixPtr(pixClone(pix)); // a full copy costs more than the work on it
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

PixPtr RotateSmooth(Pix* pix, double radians, bool grow, l_uint32 fill) {
    const int depth = pix ? pixGetDepth(pix) : 0;
    if ((depth != 8 && depth != 32) || pixGetColormap(pix))
        return nullptr;
    const int ws = pixGetWidth(pix), hs = pixGetHeight(pix);
    const double c = std::cos(radians), s = std::sin(radians);
    int wd = ws, hd = hs;
    if (grow) {
        wd = static_cast<int>(std::ceil(std::fabs(ws * c) + std::fabs(hs * s) - 1e-6));
        hd = static_cast<int>(std::ceil(std::fabs(ws * s) + std::fabs(hs * c) - 1e-6));
    }
    PixPtr out(pixCreate(wd, hd, depth));
    if (!out)
        return nullptr;
    pixCopyResolution(out.get(), pix);
    pixCopyInputFormat(out.get(), pix);
    const l_uint32* src = pixGetData(pix);
    l_uint32* dst = pixGetData(out.get());
    const int wpls = pixGetWpl(pix), wpld = pixGetWpl(out.get());
    // For a destination pixel d the source point is R(-angle) (d - cd) + cs,
    // walked along each row in 16.16 fixed point.
    const double cxs = (ws - 1) / 2.0, cys = (hs - 1) / 2.0;
    const double cxd = (wd - 1) / 2.0, cyd = (hd - 1) / 2.0;
    constexpr double kOne = 65536.0;
    const std::int64_t stepX = std::llround(c * kOne), stepY = std::llround(-s * kOne);
    const std::int64_t maxX = static_cast<std::int64_t>(ws - 1) << 16;
    const std::int64_t maxY = static_cast<std::int64_t>(hs - 1) << 16;
    for (int yd = 0; yd < hd; ++yd) {
        std::int64_t sx = std::llround((c * (0 - cxd) + s * (yd - cyd) + cxs) * kOne);
        std::int64_t sy = std::llround((-s * (0 - cxd) + c * (yd - cyd) + cys) * kOne);
        l_uint32* line = dst + static_cast<std::size_t>(yd) * wpld;
        for (int xd = 0; xd < wd; ++xd, sx += stepX, sy += stepY) {
            if (sx < 0 || sy < 0 || sx > maxX || sy > maxY) {
                if (depth == 8)
                    SET_DATA_BYTE(line, xd, fill & 0xff);
                else
                    line[xd] = fill;
                continue;
            }
            const int x0 = static_cast<int>(sx >> 16), y0 = static_cast<int>(sy >> 16);
            const int x1 = std::min(x0 + 1, ws - 1), y1 = std::min(y0 + 1, hs - 1);
            const int fx = static_cast<int>((sx >> 8) & 0xff),
                      fy = static_cast<int>((sy >> 8) & 0xff);
            const std::size_t r0 = static_cast<std::size_t>(y0) * wpls;
            const std::size_t r1 = static_cast<std::size_t>(y1) * wpls;
            if (depth == 8) {
                // Leptonica keeps the bytes of a 32-bit word in big-endian order.
                auto at = [&](std::size_t row, int x) {
                    return static_cast<int>(GET_DATA_BYTE(src + row, x));
                };
                const int top = at(r0, x0) * (256 - fx) + at(r0, x1) * fx;
                const int bottom = at(r1, x0) * (256 - fx) + at(r1, x1) * fx;
                SET_DATA_BYTE(line, xd, (top * (256 - fy) + bottom * fy + 32768) >> 16);
            } else {
                const l_uint32 p00 = src[r0 + x0], p01 = src[r0 + x1];
                const l_uint32 p10 = src[r1 + x0], p11 = src[r1 + x1];
                l_uint32 value = 0;
                for (int shift = 8; shift <= 24; shift += 8) {
                    const int top = static_cast<int>((p00 >> shift) & 0xff) * (256 - fx) +
                                    static_cast<int>((p01 >> shift) & 0xff) * fx;
                    const int bottom = static_cast<int>((p10 >> shift) & 0xff) * (256 - fx) +
                                       static_cast<int>((p11 >> shift) & 0xff) * fx;
                    value |= static_cast<l_uint32>((top * (256 - fy) + bottom * fy + 32768) >> 16)
                             << shift;
                }
                line[xd] = value;
            }
        }
    }
    return out;
}

} // namespace ll::imaging::pixops
