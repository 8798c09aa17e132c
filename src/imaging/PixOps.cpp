#include "imaging/PixOps.h"

#include "imaging/PixelKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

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

namespace {

// A 1-bit page of the same size as `gray`, with its resolution; each row
// filled by fill(y, row) from the gray row y.
template <typename RowFill> PixPtr MaskFromGray(Pix* gray, RowFill&& fill) {
    const int w = pixGetWidth(gray), h = pixGetHeight(gray);
    PixPtr mask(pixCreateNoInit(w, h, 1));
    if (!mask)
        return nullptr;
    pixCopyResolution(mask.get(), gray);
    pixCopyInputFormat(mask.get(), gray);
    const l_uint32* src = pixGetData(gray);
    l_uint32* dst = pixGetData(mask.get());
    const int wpls = pixGetWpl(gray), wpld = pixGetWpl(mask.get());
    for (int y = 0; y < h; ++y)
        fill(y, src + std::size_t(y) * wpls, dst + std::size_t(y) * wpld);
    return mask;
}

bool PlainGray(Pix* pix) {
    return pix && pixGetDepth(pix) == 8 && !pixGetColormap(pix);
}

} // namespace

PixPtr HalfSize(Pix* gray) {
    if (!PlainGray(gray))
        return PixPtr(gray ? pixScaleAreaMap2(gray) : nullptr);
    const int wd = pixGetWidth(gray) / 2, hd = pixGetHeight(gray) / 2;
    if (wd < 1 || hd < 1)
        return PixPtr(pixScaleAreaMap2(gray)); // Leptonica's answer for a sliver
    PixPtr half(pixCreateNoInit(wd, hd, 8));
    if (!half)
        return nullptr;
    pixCopyInputFormat(half.get(), gray);
    pixCopyResolution(half.get(), gray);
    pixScaleResolution(half.get(), 0.5f, 0.5f);
    const l_uint32* src = pixGetData(gray);
    l_uint32* dst = pixGetData(half.get());
    const int wpls = pixGetWpl(gray), wpld = pixGetWpl(half.get());
    for (int y = 0; y < hd; ++y) {
        const l_uint32* row0 = src + std::size_t(2 * y) * wpls;
        kernels::HalveGrayRow(row0, row0 + wpls, std::size_t(wpls), dst + std::size_t(y) * wpld,
                              std::size_t(wd));
    }
    return half;
}

PixPtr Threshold(Pix* gray, int threshold) {
    if (!PlainGray(gray))
        return nullptr;
    const int w = pixGetWidth(gray);
    const std::vector<std::uint8_t> limit(std::size_t(pixGetWpl(gray)) * 4,
                                          std::uint8_t(std::clamp(threshold, 1, 256) - 1));
    return MaskFromGray(gray, [&](int, const l_uint32* row, l_uint32* out) {
        kernels::InkRow(row, limit.data(), w, out);
    });
}

namespace {

// The settings of pixBackgroundNormSimple: tiles of 10 x 15 pixels, ink
// below 60 (and 3 pixels around it) left out of the paper tone, at least
// 40 paper pixels for a tile to count, paper brought to 200.
constexpr int kTileW = 10, kTileH = 15, kInkBelow = 60, kMinPaper = 40, kPaper = 200;

} // namespace

PixPtr PaperMap(Pix* gray) {
    if (!PlainGray(gray))
        return nullptr;
    PixPtr dark = Threshold(gray, kInkBelow);
    PixPtr ink(dark ? pixMorphSequence(dark.get(), "d7.1 + d1.7", 0) : nullptr);
    const int w = pixGetWidth(gray), h = pixGetHeight(gray);
    PixPtr map(ink ? pixCreate((w + kTileW - 1) / kTileW, (h + kTileH - 1) / kTileH, 8) : nullptr);
    if (!map)
        return nullptr;
    // Only whole tiles are measured; the rest is filled in from them.
    const int nx = w / kTileW, ny = h / kTileH, span = nx * kTileW;
    const int wpls = pixGetWpl(gray), wplm = pixGetWpl(ink.get());
    std::vector<std::uint8_t> plain(std::size_t(wpls) * 4);
    std::vector<std::uint32_t> sum(std::size_t(span) + 32), count(std::size_t(span) + 32);
    for (int ty = 0; ty < ny; ++ty) {
        std::fill(sum.begin(), sum.end(), 0);
        std::fill(count.begin(), count.end(), 0);
        for (int k = 0; k < kTileH; ++k) {
            const int y = ty * kTileH + k;
            kernels::BytesFromWords(pixGetData(gray) + std::size_t(y) * wpls, plain.data(),
                                    std::size_t(wpls));
            const l_uint32* inkRow = pixGetData(ink.get()) + std::size_t(y) * wplm;
            for (int x0 = 0; x0 < span; x0 += 32) {
                const int n = std::min(32, span - x0);
                const l_uint32 bits = inkRow[x0 / 32];
                if (bits == 0) { // all paper: the common case, and a vector loop
                    for (int i = 0; i < n; ++i) {
                        sum[std::size_t(x0 + i)] += plain[std::size_t(x0 + i)];
                        count[std::size_t(x0 + i)] += 1;
                    }
                    continue;
                }
                for (int i = 0; i < n; ++i) {
                    const l_uint32 paper = ((bits >> (31 - i)) & 1) ^ 1;
                    sum[std::size_t(x0 + i)] += plain[std::size_t(x0 + i)] * paper;
                    count[std::size_t(x0 + i)] += paper;
                }
            }
        }
        for (int tx = 0; tx < nx; ++tx) {
            std::uint32_t s = 0, c = 0;
            for (int i = tx * kTileW; i < (tx + 1) * kTileW; ++i) {
                s += sum[std::size_t(i)];
                c += count[std::size_t(i)];
            }
            if (c >= std::uint32_t(kMinPaper))
                pixSetPixel(map.get(), tx, ty, s / c);
        }
    }
    if (pixFillMapHoles(map.get(), nx, ny, L_FILL_BLACK) != 0)
        return nullptr;
    pixCopyResolution(map.get(), gray);
    return map;
}

PixPtr PaperRelativeInk(Pix* gray, int threshold) {
    if (!PlainGray(gray))
        return nullptr;
    PixPtr map = PaperMap(gray);
    PixPtr inverse(map ? pixGetInvBackgroundMap(map.get(), kPaper, 2, 1) : nullptr);
    if (!inverse) // no paper to measure: the page as it is
        return Threshold(gray, threshold);
    // A pixel of value v under a tile whose factor is f normalises to
    // min(v * f / 256, 255), which is below the threshold t exactly when
    // v * f < 256 t: when v is at most ceil(256 t / f) - 1.
    const int w = pixGetWidth(gray);
    const int tilesX = pixGetWidth(inverse.get());
    const std::int64_t bound = 256 * std::int64_t(std::clamp(threshold, 1, 255));
    std::vector<std::uint8_t> limit(std::size_t(pixGetWpl(gray)) * 4);
    return MaskFromGray(gray, [&](int y, const l_uint32* row, l_uint32* out) {
        if (y % kTileH == 0) {
            for (int tx = 0; tx < tilesX; ++tx) {
                l_uint32 factor = 0;
                pixGetPixel(inverse.get(), tx, y / kTileH, &factor);
                const std::int64_t cut =
                    factor == 0 ? 256 : std::min<std::int64_t>(256, (bound + factor - 1) / factor);
                const auto lim = std::uint8_t(cut - 1); // cut is at least 1
                for (int x = tx * kTileW; x < std::min(w, (tx + 1) * kTileW); ++x)
                    limit[std::size_t(x ^ 3)] = lim;
            }
        }
        kernels::InkRow(row, limit.data(), w, out);
    });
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
    PixPtr mask = PaperRelativeInk(gray.get(), 150);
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

bool PaintPaperHalf(Pix* pix, Pix* halfMask) {
    if (!pix || !halfMask || pixGetDepth(halfMask) != 1 || pixGetColormap(pix))
        return false;
    const int depth = pixGetDepth(pix);
    if (depth != 8 && depth != 32)
        return false;
    const int w = pixGetWidth(pix), h = pixGetHeight(pix);
    const int mw = pixGetWidth(halfMask), mh = pixGetHeight(halfMask);
    if (mw < 1 || mh < 1 || mw * 2 > w + 1 || mh * 2 > h + 1)
        return false;
    const l_uint32* mask = pixGetData(halfMask);
    const int wplm = pixGetWpl(halfMask), wpl = pixGetWpl(pix);
    l_uint32* data = pixGetData(pix);
    for (int my = 0; my < mh; ++my) {
        const l_uint32* mline = mask + static_cast<std::size_t>(my) * wplm;
        const int y0 = 2 * my;
        const int y1 = (my == mh - 1) ? h - 1 : y0 + 1;
        for (int word = 0; word < wplm; ++word) {
            l_uint32 bits = mline[word];
            while (bits) {
                const int bit = 31 - __builtin_ctz(bits);
                bits &= bits - 1;
                const int mx = word * 32 + bit;
                if (mx >= mw)
                    continue;
                const int x0 = 2 * mx;
                const int x1 = (mx == mw - 1) ? w - 1 : x0 + 1;
                for (int y = y0; y <= y1; ++y) {
                    l_uint32* line = data + static_cast<std::size_t>(y) * wpl;
                    for (int x = x0; x <= x1; ++x) {
                        if (depth == 8)
                            SET_DATA_BYTE(line, x, 255);
                        else
                            line[x] = 0xffffff00;
                    }
                }
            }
        }
    }
    return true;
}

namespace {

// Where Leptonica's composite brick of `size` (its dilation is what the
// restricted fill allows) reaches from a pixel: left, right, up, down. The
// decomposition may round the size, so it is measured on one pixel rather
// than assumed.
struct Reach {
    int left = 0, right = 0, up = 0, down = 0;
};

Reach CompositeBrickReach(int size) {
    Reach r;
    const int centre = size + 32;
    PixPtr dot(pixCreate(2 * centre + 1, 2 * centre + 1, 1));
    if (!dot)
        return r;
    pixSetPixel(dot.get(), centre, centre, 1);
    PixPtr grown(pixDilateCompBrick(nullptr, dot.get(), size, size));
    BoxPtr box;
    if (grown) {
        Box* raw = nullptr;
        if (pixClipToForeground(grown.get(), nullptr, &raw) == 0)
            box.reset(raw);
    }
    if (!box)
        return r;
    l_int32 x = 0, y = 0, w = 0, h = 0;
    boxGetGeometry(box.get(), &x, &y, &w, &h);
    r.left = centre - x;
    r.right = x + w - 1 - centre;
    r.up = centre - y;
    r.down = y + h - 1 - centre;
    return r;
}

// row |= row moved by `shift` pixels (positive: towards larger x), the
// pixels of a row being the bits of its words from the most significant.
void OrShifted(l_uint32* row, const l_uint32* from, int words, int shift) {
    const int whole = std::abs(shift) / 32, bits = std::abs(shift) % 32;
    if (shift > 0) {
        for (int i = words - 1; i >= whole; --i) {
            const l_uint32 hi = from[i - whole];
            const l_uint32 lo = i - whole - 1 >= 0 ? from[i - whole - 1] : 0;
            row[i] |= bits ? (hi >> bits) | (lo << (32 - bits)) : hi;
        }
    } else if (shift < 0) {
        for (int i = 0; i + whole < words; ++i) {
            const l_uint32 lo = from[i + whole];
            const l_uint32 hi = i + whole + 1 < words ? from[i + whole + 1] : 0;
            row[i] |= bits ? (lo << bits) | (hi >> (32 - bits)) : lo;
        }
    }
}

// Every set pixel of the 1-bit `pix` grown into the rectangle reaching
// `r` around it, in place; what falls outside the page is dropped.
bool GrowBy(Pix* pix, const Reach& r) {
    const int h = pixGetHeight(pix), wpl = pixGetWpl(pix);
    l_uint32* data = pixGetData(pix);
    std::vector<l_uint32> step(static_cast<std::size_t>(wpl));
    if (r.left < 32 && r.right < 32) {
        // Along the rows, a word at a time: a word's pixels reach no further
        // than its neighbours, and spans are doubled until they cover the
        // reach. Rows of the page's inner part are mostly empty words.
        auto spread = [](std::uint64_t v, int reach, bool towardsLow) {
            for (int covered = 1; covered <= reach;) {
                const int by = std::min(covered, reach + 1 - covered);
                v |= towardsLow ? v >> by : v << by;
                covered += by;
            }
            return v;
        };
        for (int y = 0; y < h; ++y) {
            l_uint32* row = data + static_cast<std::size_t>(y) * wpl;
            std::copy(row, row + wpl, step.begin());
            for (int i = 0; i < wpl; ++i) {
                const l_uint32 before = i > 0 ? step[std::size_t(i) - 1] : 0;
                const l_uint32 after = i + 1 < wpl ? step[std::size_t(i) + 1] : 0;
                if ((before | step[std::size_t(i)] | after) == 0)
                    continue;
                // Towards larger x (lower bits), pixels come from the word before.
                const std::uint64_t right =
                    spread(std::uint64_t(before) << 32 | step[std::size_t(i)], r.right, true);
                // Towards smaller x, from the word after.
                const std::uint64_t left =
                    spread(std::uint64_t(step[std::size_t(i)]) << 32 | after, r.left, false);
                row[i] = l_uint32(right) | l_uint32(left >> 32);
            }
        }
    } else {
        for (int y = 0; y < h; ++y) {
            l_uint32* row = data + static_cast<std::size_t>(y) * wpl;
            for (const auto& [reach, sign] : {std::pair{r.right, 1}, std::pair{r.left, -1}}) {
                for (int covered = 1; covered <= reach;) {
                    const int by = std::min(covered, reach + 1 - covered);
                    std::copy(row, row + wpl, step.begin());
                    OrShifted(row, step.data(), wpl, sign * by);
                    covered += by;
                }
            }
        }
    }
    // Pixels pushed beyond the right edge must not come back as page pixels.
    pixSetPadBits(pix, 0);
    // Down the columns: the same with whole rows, walked from the far side
    // so that the row read still holds what it had before the step.
    for (const auto& [reach, sign] : {std::pair{r.down, 1}, std::pair{r.up, -1}}) {
        for (int covered = 1; covered <= reach;) {
            const int by = std::min(covered, reach + 1 - covered);
            for (int k = 0; k < h - by; ++k) {
                const int y = sign > 0 ? h - 1 - k : k;
                l_uint32* row = data + static_cast<std::size_t>(y) * wpl;
                const l_uint32* src = row - static_cast<std::ptrdiff_t>(sign) * by * wpl;
                for (int i = 0; i < wpl; ++i)
                    row[i] |= src[i];
            }
            covered += by;
        }
    }
    return true;
}

// The pixels of `allowed` 8-connected to the seed, as pixSeedfillBinary
// finds them, but visiting only the words the fill reaches (a frame is a
// thin ring; Leptonica sweeps the whole page until nothing changes).
PixPtr FillFromSeed(Pix* seed, Pix* allowed) {
    const int h = pixGetHeight(allowed), wpl = pixGetWpl(allowed);
    PixPtr filled(pixCreateTemplate(allowed));
    if (!filled)
        return nullptr;
    const l_uint32* in = pixGetData(allowed);
    const l_uint32* from = pixGetData(seed);
    l_uint32* out = pixGetData(filled.get());
    struct Visit {
        int y, i;
        l_uint32 bits;
    };
    std::vector<Visit> todo;
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < wpl; ++i) {
            const std::size_t at = static_cast<std::size_t>(y) * wpl + i;
            if (from[at] & in[at])
                todo.push_back({y, i, from[at]});
        }
    constexpr l_uint32 kFirst = 0x80000000u, kLast = 1u; // pixels 0 and 31 of a word
    while (!todo.empty()) {
        const Visit v = todo.back();
        todo.pop_back();
        const std::size_t at = static_cast<std::size_t>(v.y) * wpl + v.i;
        const l_uint32 room = in[at];
        l_uint32 bits = v.bits & room & ~out[at];
        if (!bits)
            continue;
        // Along the word's runs of allowed pixels.
        for (l_uint32 grown = bits;; bits = grown) {
            grown = (bits | bits << 1 | bits >> 1) & room;
            if (grown == bits)
                break;
        }
        const l_uint32 fresh = bits & ~out[at];
        out[at] |= bits;
        if (fresh & kFirst && v.i > 0)
            todo.push_back({v.y, v.i - 1, kLast});
        if (fresh & kLast && v.i + 1 < wpl)
            todo.push_back({v.y, v.i + 1, kFirst});
        const l_uint32 below = fresh | fresh << 1 | fresh >> 1;
        for (const int y : {v.y - 1, v.y + 1}) {
            if (y < 0 || y >= h)
                continue;
            todo.push_back({y, v.i, below});
            if (fresh & kFirst && v.i > 0)
                todo.push_back({y, v.i - 1, kLast});
            if (fresh & kLast && v.i + 1 < wpl)
                todo.push_back({y, v.i + 1, kFirst});
        }
    }
    return filled;
}

} // namespace

PixPtr FillNearSeed(Pix* seed, Pix* mask, int reach) {
    if (!seed || !mask || pixGetDepth(seed) != 1 || pixGetDepth(mask) != 1 || reach < 1 ||
        pixGetWidth(seed) != pixGetWidth(mask) || pixGetHeight(seed) != pixGetHeight(mask))
        return nullptr;
    // A path within reach of the seed runs inside mask AND (seed grown by
    // the reach); filling that from the seed is all Leptonica's two fills
    // amount to.
    const Reach near = CompositeBrickReach(2 * reach + 1);
    PixPtr allowed(pixCopy(nullptr, seed));
    if (!allowed)
        return nullptr;
    pixSetPadBits(allowed.get(), 0);
    if (!GrowBy(allowed.get(), near))
        return nullptr;
    pixAnd(allowed.get(), allowed.get(), mask);
    PixPtr filled = FillFromSeed(seed, allowed.get());
    if (filled)
        pixCopyResolution(filled.get(), seed);
    return filled;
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
    PixPtr frame = FillNearSeed(seed.get(), ink, reach);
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
    // Every pixel is written below, so the image need not be cleared first.
    PixPtr out(pixCreateNoInit(wd, hd, depth));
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
    // Points strictly inside the last column and row keep both neighbours
    // in the page; a point exactly on them is taken as outside.
    const std::int64_t maxX = (static_cast<std::int64_t>(ws - 1) << 16) - 1;
    const std::int64_t maxY = (static_cast<std::int64_t>(hs - 1) << 16) - 1;
    // Gray pages are sampled from a plain byte copy (first pixel first in
    // memory) into a plain row, which the vector loop can read and write.
    std::vector<std::uint8_t> plainSrc, plainRow;
    const std::size_t plainStride = std::size_t(wpls) * 4;
    if (depth == 8) {
        plainSrc.resize(plainStride * hs + 4); // a gather of four bytes may reach past the end
        kernels::BytesFromWords(src, plainSrc.data(), std::size_t(wpls) * hs);
        plainRow.resize(std::size_t(wpld) * 4);
    }
    const bool narrow = ws < 32768 && hs < 32768 && plainSrc.size() < (std::size_t(1) << 31);
    for (int yd = 0; yd < hd; ++yd) {
        const std::int64_t sx0 = std::llround((c * (0 - cxd) + s * (yd - cyd) + cxs) * kOne);
        const std::int64_t sy0 = std::llround((-s * (0 - cxd) + c * (yd - cyd) + cys) * kOne);
        l_uint32* line = dst + static_cast<std::size_t>(yd) * wpld;
        // The destination pixels whose source lies inside form one run
        // [first, last]; everything else is fill.
        auto inside = [&](int xd) {
            const std::int64_t sx = sx0 + stepX * xd, sy = sy0 + stepY * xd;
            return sx >= 0 && sy >= 0 && sx <= maxX && sy <= maxY;
        };
        double lo = 0, hi = wd - 1;
        auto clip = [&](std::int64_t start, std::int64_t step, std::int64_t max) {
            if (step == 0) {
                if (start < 0 || start > max)
                    hi = -1;
                return;
            }
            double a = -double(start) / step, b = double(max - start) / step;
            if (a > b)
                std::swap(a, b);
            lo = std::max(lo, a);
            hi = std::min(hi, b);
        };
        clip(sx0, stepX, maxX);
        clip(sy0, stepY, maxY);
        int first = static_cast<int>(std::ceil(lo)), last = static_cast<int>(std::floor(hi));
        if (first <= last) {
            first = std::max(first - 1, 0);
            last = std::min(last + 1, wd - 1);
            while (first <= last && !inside(first))
                ++first;
            while (last >= first && !inside(last))
                --last;
        }
        if (first > last) {
            first = wd;
            last = wd - 1;
        }
        if (depth == 32) {
            std::fill(line, line + first, fill);
            std::fill(line + last + 1, line + wd, fill);
        }
        std::int64_t sx = sx0 + stepX * first, sy = sy0 + stepY * first;
        if (depth == 8) {
            std::uint8_t* row = plainRow.data();
            std::memset(row, int(fill & 0xff), plainRow.size());
            if (first <= last)
                kernels::BilinearRow(plainSrc.data(), plainStride, row + first, last - first + 1,
                                     sx, sy, stepX, stepY, narrow);
            kernels::WordsFromBytes(row, line, std::size_t(wpld), false);
        } else {
            for (int xd = first; xd <= last; ++xd, sx += stepX, sy += stepY) {
                const int x0 = static_cast<int>(sx >> 16), y0 = static_cast<int>(sy >> 16);
                const int fx = static_cast<int>((sx >> 8) & 0xff);
                const int fy = static_cast<int>((sy >> 8) & 0xff);
                const std::size_t r0 = static_cast<std::size_t>(y0) * wpls;
                const std::size_t r1 = r0 + wpls;
                const l_uint32 p00 = src[r0 + x0], p01 = src[r0 + x0 + 1];
                const l_uint32 p10 = src[r1 + x0], p11 = src[r1 + x0 + 1];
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
