#include "imaging/PatchCode.h"

#include "imaging/PixOps.h"
#include "imaging/PixelKernels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace ll::imaging {

using namespace pixops;

QString PatchCodeName(PatchCode code) {
    switch (code) {
    case PatchCode::Patch1:
        return QStringLiteral("1");
    case PatchCode::Patch2:
        return QStringLiteral("2");
    case PatchCode::Patch3:
        return QStringLiteral("3");
    case PatchCode::Patch4:
        return QStringLiteral("4");
    case PatchCode::Patch6:
        return QStringLiteral("6");
    case PatchCode::PatchT:
        return QStringLiteral("T");
    case PatchCode::None:
        break;
    }
    return QString();
}

namespace {

static_assert(std::endian::native == std::endian::little,
              "the row reductions read Leptonica's words byte by byte");

// The bars are looked for at about 100 dpi: wide enough to measure a narrow
// bar (0.08 in) to a pixel, small enough to cost little.
constexpr double kWorkDpi = 100.0;
// The opening that keeps only long strokes: longer than any text stroke,
// far shorter than a bar (2 in and more), so bars skewed by a few degrees
// still hold it everywhere.
constexpr double kStrokeInches = 0.4;

// The resolution to size things by. A tag that disagrees with the page's
// size (a separator sheet is letter or A4: about 8.5 in across) is not
// believed; the size then gives the scale.
double EstimateDpi(Pix* pix) {
    const int w = pixGetWidth(pix), h = pixGetHeight(pix);
    const double fromSize = std::max(50.0, std::min(w, h) / 8.5);
    const int tag = std::max(pixGetXRes(pix), pixGetYRes(pix));
    if (tag >= 75 && tag <= 2400 && tag >= 0.6 * fromSize && tag <= 1.7 * fromSize)
        return tag;
    return std::clamp(fromSize, 75.0, 2400.0);
}

// The integer reduction that brings `dpi` nearest to kWorkDpi without going
// far below it.
int ReductionFor(double dpi) {
    int best = 1;
    for (int r : {2, 3, 4, 6, 8, 16})
        if (dpi / r >= 0.7 * kWorkDpi &&
            std::abs(dpi / r - kWorkDpi) < std::abs(dpi / best - kWorkDpi))
            best = r;
    return best;
}

// An 8-bit page `r` times smaller, each pixel the mean of an r x r block
// (colour as luminance). Plain 8-bit and 32-bit pages only.
PixPtr BlockMean(Pix* pix, int r) {
    const int depth = pixGetDepth(pix);
    const int w = pixGetWidth(pix), h = pixGetHeight(pix);
    const int sw = w / r, sh = h / r;
    if (sw < 1 || sh < 1 || (depth != 8 && depth != 32))
        return nullptr;
    PixPtr out(pixCreate(sw, sh, 8));
    if (!out)
        return nullptr;
    const int wpl = pixGetWpl(pix), owpl = pixGetWpl(out.get());
    const std::size_t rowBytes = std::size_t(wpl) * 4;
    std::vector<std::uint16_t> sums(rowBytes);
    const l_uint32* data = pixGetData(pix);
    l_uint32* odata = pixGetData(out.get());
    const int area = r * r;
    for (int oy = 0; oy < sh; ++oy) {
        for (int k = 0; k < r; ++k)
            kernels::AddRowBytes(data + std::size_t(oy * r + k) * wpl, sums.data(), wpl, k == 0);
        l_uint32* line = odata + std::size_t(oy) * owpl;
        for (int ox = 0; ox < sw; ++ox) {
            unsigned value = 0;
            if (depth == 8) {
                unsigned s = 0;
                for (int x = ox * r; x < ox * r + r; ++x)
                    s += sums[std::size_t(x ^ 3)];
                value = s / area;
            } else {
                // 0xRRGGBBaa words: red is the last byte in memory.
                unsigned red = 0, green = 0, blue = 0;
                for (int x = ox * r; x < ox * r + r; ++x) {
                    red += sums[4 * std::size_t(x) + 3];
                    green += sums[4 * std::size_t(x) + 2];
                    blue += sums[4 * std::size_t(x) + 1];
                }
                value = (77 * red + 150 * green + 29 * blue) / (256u * area);
            }
            SET_DATA_BYTE(line, ox, std::min(255u, value));
        }
    }
    return out;
}

// The page small and gray (see kWorkDpi), white paper high.
PixPtr WorkingGray(Pix* pix, int r) {
    const int depth = pixGetDepth(pix);
    if (depth == 1 && !pixGetColormap(pix)) {
        switch (r) {
        case 1:
            return PixPtr(pixConvert1To8(nullptr, pix, 255, 0));
        case 2:
            return PixPtr(pixScaleToGray2(pix));
        case 3:
            return PixPtr(pixScaleToGray3(pix));
        case 4:
            return PixPtr(pixScaleToGray4(pix));
        case 6:
            return PixPtr(pixScaleToGray6(pix));
        case 8:
            return PixPtr(pixScaleToGray8(pix));
        default:
            return PixPtr(pixScaleToGray16(pix));
        }
    }
    if ((depth == 8 || depth == 32) && !pixGetColormap(pix))
        return r == 1 && depth == 8 ? PixPtr(pixCopy(nullptr, pix)) : BlockMean(pix, r);
    PixPtr gray = ToGray8(pix);
    return gray ? BlockMean(gray.get(), r) : nullptr;
}

// The ink of the small page: cut halfway between the paper's level (the
// commonest) and the ink's, which Otsu's split of what is darker than the
// paper finds. Lighter than paper (white corners a skewed scan brings in)
// plays no part. Null for a page without contrast (nothing printed on it).
PixPtr InkOf(Pix* gray) {
    const int w = pixGetWidth(gray), h = pixGetHeight(gray), wpl = pixGetWpl(gray);
    const l_uint32* data = pixGetData(gray);
    // Four counts in turn keep the increments independent; a row's whole
    // words are counted as they lie (the order does not matter), the
    // last few pixels one by one.
    std::array<std::array<std::uint32_t, 256>, 4> counts{};
    const int whole = w / 4;
    for (int y = 0; y < h; ++y) {
        const l_uint32* line = data + std::size_t(y) * wpl;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(line);
        for (int i = 0; i < 4 * whole; i += 4) {
            ++counts[0][bytes[i]];
            ++counts[1][bytes[i + 1]];
            ++counts[2][bytes[i + 2]];
            ++counts[3][bytes[i + 3]];
        }
        for (int x = 4 * whole; x < w; ++x)
            ++counts[0][GET_DATA_BYTE(line, x)];
    }
    std::array<double, 256> hist{};
    for (int v = 0; v < 256; ++v)
        hist[v] = double(counts[0][v]) + counts[1][v] + counts[2][v] + counts[3][v];
    int paper = 255;
    double peak = -1;
    for (int v = 0; v < 256; ++v) {
        double around = 0;
        for (int d = std::max(0, v - 2); d <= std::min(255, v + 2); ++d)
            around += hist[d];
        if (around > peak) {
            peak = around;
            paper = v;
        }
    }
    double total = 0, sumAll = 0;
    for (int v = 0; v <= paper; ++v) {
        total += hist[v];
        sumAll += v * hist[v];
    }
    double below = 0, sumBelow = 0, bestScore = -1, ink = -1;
    for (int t = 0; t < paper; ++t) {
        below += hist[t];
        sumBelow += t * hist[t];
        const double above = total - below;
        if (below <= 0 || above <= 0)
            continue;
        const double diff = (sumAll - sumBelow) / above - sumBelow / below;
        const double score = below * above * diff * diff;
        if (score > bestScore) {
            bestScore = score;
            ink = sumBelow / below;
        }
    }
    if (ink < 0 || paper - ink < 40)
        return nullptr;
    return Threshold(gray, static_cast<int>(std::lround((ink + paper) / 2)));
}

// A long stroke left by the opening, in "across" (perpendicular to the
// stroke) and "along" coordinates of the small page.
struct Bar {
    double across0, across1; // extent across
    double along0, along1;   // extent along
    double centre;           // middle across
    double length;
    double thickness; // area over length: the width, whatever the skew
    double area;
};

struct Found {
    PatchCode code;
    QRect box; // small-page pixels
    double edgeDistance;
};

PatchCode CodeOf(const std::array<bool, 4>& wide) {
    struct Pattern {
        std::array<bool, 4> wide;
        PatchCode code;
    };
    static constexpr Pattern kPatterns[] = {
        {{true, true, false, false}, PatchCode::Patch1},
        {{true, false, false, true}, PatchCode::Patch2},
        {{true, false, true, false}, PatchCode::Patch3},
        {{false, true, true, false}, PatchCode::Patch4},
        {{false, true, false, true}, PatchCode::PatchT},
        {{false, false, true, true}, PatchCode::Patch6},
    };
    for (const Pattern& p : kPatterns)
        if (p.wide == wide)
            return p.code;
    return PatchCode::None;
}

class Finder {
public:
    Finder(Pix* ink, double dpi) : ink_(ink), dpi_(dpi) {
        w_ = pixGetWidth(ink);
        h_ = pixGetHeight(ink);
    }

    // Groups of bars running along the page's height (`vertical`) or width.
    void Scan(bool vertical, std::vector<Found>& found) {
        const int stroke = std::max(5, int(std::lround(kStrokeInches * dpi_)));
        PixPtr opened(vertical ? pixOpenCompBrickDwa(nullptr, ink_, 1, std::min(stroke, 63))
                               : pixOpenCompBrickDwa(nullptr, ink_, std::min(stroke, 63), 1));
        if (!opened)
            return;
        Pixa* pixaRaw = nullptr;
        BoxaPtr boxes(pixConnComp(opened.get(), &pixaRaw, 8));
        PixaPtr pixa(pixaRaw);
        if (!boxes || !pixa)
            return;
        std::vector<Bar> bars;
        const int n = boxaGetCount(boxes.get());
        for (int i = 0; i < n; ++i) {
            l_int32 x = 0, y = 0, bw = 0, bh = 0;
            boxaGetBoxGeometry(boxes.get(), i, &x, &y, &bw, &bh);
            const double length = vertical ? bh : bw, across = vertical ? bw : bh;
            // Bars are 2 in long or more, 0.08 to 0.2 in thick; anything
            // far from that (with room for a wrong scale) is not one.
            if (length < 1.2 * dpi_ || across > 0.4 * dpi_ + length * 0.11)
                continue;
            PixPtr one(pixaGetPix(pixa.get(), i, L_CLONE));
            l_int32 area = 0;
            pixCountPixels(one.get(), &area, nullptr);
            Bar b;
            b.across0 = vertical ? x : y;
            b.across1 = b.across0 + across;
            b.along0 = vertical ? y : x;
            b.along1 = b.along0 + length;
            b.centre = (b.across0 + b.across1) / 2;
            b.length = length;
            b.area = area;
            b.thickness = area / length;
            // Straight: its extent across is its thickness plus what a
            // skew of up to about 6 degrees adds.
            if (b.thickness < 0.02 * dpi_ || b.thickness > 0.4 * dpi_ ||
                across > b.thickness + 0.105 * length + 3)
                continue;
            bars.push_back(b);
        }
        std::sort(bars.begin(), bars.end(),
                  [](const Bar& a, const Bar& b) { return a.centre < b.centre; });
        for (std::size_t i = 0; i < bars.size(); ++i) {
            std::array<const Bar*, 4> group{&bars[i]};
            std::size_t count = 1, last = i;
            for (std::size_t j = i + 1; j < bars.size() && count < 4; ++j) {
                if (bars[j].centre - bars[i].centre > 1.6 * dpi_)
                    break;
                if (Overlap(bars[i], bars[j]) >= 0.7 * std::min(bars[i].length, bars[j].length)) {
                    group[count++] = &bars[j];
                    last = j;
                }
            }
            if (count < 4)
                continue;
            if (std::optional<Found> f = Read(group, vertical)) {
                found.push_back(*f);
                i = last;
            }
        }
    }

private:
    static double Overlap(const Bar& a, const Bar& b) {
        return std::min(a.along1, b.along1) - std::max(a.along0, b.along0);
    }

    // Ink pixels of the small page in an across/along rectangle (clipped).
    int InkIn(bool vertical, double a0, double a1, double l0, double l1) const {
        int x0 = int(std::floor(vertical ? a0 : l0)), x1 = int(std::ceil(vertical ? a1 : l1));
        int y0 = int(std::floor(vertical ? l0 : a0)), y1 = int(std::ceil(vertical ? l1 : a1));
        x0 = std::max(0, x0);
        y0 = std::max(0, y0);
        x1 = std::min(w_, x1);
        y1 = std::min(h_, y1);
        if (x1 <= x0 || y1 <= y0)
            return 0;
        BoxPtr box(boxCreate(x0, y0, x1 - x0, y1 - y0));
        l_int32 count = 0;
        pixCountPixelsInRect(ink_, box.get(), &count, nullptr);
        return count;
    }

    // Whether the `width` lines next to `from` in direction `step` (across,
    // each from l0 to l1 along) are paper, speckle aside. Beyond the page
    // edge counts as paper, and so does a scanner's dark frame: a run of
    // dark lines reaching from there to the page edge.
    bool QuietZone(bool vertical, double from, int step, double width, double l0, double l1) const {
        const int extent = vertical ? w_ : h_;
        const int first = step > 0 ? int(std::ceil(from)) : int(std::floor(from)) - 1;
        const int lines = int(std::ceil(width));
        const double length = l1 - l0;
        auto dark = [&](int line) {
            return InkIn(vertical, line, line + 1, l0, l1) > 0.6 * length;
        };
        double ink = 0;
        for (int k = 0; k < lines; ++k) {
            const int line = first + step * k;
            if (line < 0 || line >= extent)
                break;
            const int here = InkIn(vertical, line, line + 1, l0, l1);
            if (here > 0.6 * length) {
                int edge = line;
                while (edge >= 0 && edge < extent && dark(edge))
                    edge += step;
                if (edge < 0 || edge >= extent)
                    break; // the frame
            }
            ink += here;
        }
        return ink <= 0.02 * width * length;
    }

    // The marks of the page in and around a group that the opening found:
    // exactly four large ones, the bars themselves, each whole (drop-outs
    // and ragged edges that the opening eats into still count) and
    // nothing joined to them (a rule crossing them, a frame they belong
    // to). Null otherwise.
    std::optional<std::array<Bar, 4>> WholeBars(bool vertical, const std::array<const Bar*, 4>& g,
                                                double unit) const {
        double along0 = g[0]->along0, along1 = g[0]->along1, smallest = g[0]->area;
        for (const Bar* b : g) {
            along0 = std::min(along0, b->along0);
            along1 = std::max(along1, b->along1);
            smallest = std::min(smallest, b->area);
        }
        // Each mark must end within this; the clip reaches further, so
        // that what runs on out of it shows.
        const double margin = 0.05 * (along1 - along0);
        const double a0 = g[0]->across0 - unit, a1 = g[3]->across1 + unit;
        const double l0 = along0 - margin, l1 = along1 + margin;
        const double reach = 2 * unit;
        const int x0 = std::max(0, int(std::floor((vertical ? a0 : l0) - reach)));
        const int y0 = std::max(0, int(std::floor((vertical ? l0 : a0) - reach)));
        const int x1 = std::min(w_, int(std::ceil((vertical ? a1 : l1) + reach)));
        const int y1 = std::min(h_, int(std::ceil((vertical ? l1 : a1) + reach)));
        if (x1 <= x0 || y1 <= y0)
            return std::nullopt;
        BoxPtr clip(boxCreate(x0, y0, x1 - x0, y1 - y0));
        PixPtr region(pixClipRectangle(ink_, clip.get(), nullptr));
        if (!region)
            return std::nullopt;
        Pixa* pixaRaw = nullptr;
        BoxaPtr boxes(pixConnComp(region.get(), &pixaRaw, 8));
        PixaPtr pixa(pixaRaw);
        if (!boxes || !pixa)
            return std::nullopt;
        std::array<Bar, 4> bars{};
        int large = 0;
        for (int i = 0; i < boxaGetCount(boxes.get()); ++i) {
            l_int32 x = 0, y = 0, bw = 0, bh = 0;
            boxaGetBoxGeometry(boxes.get(), i, &x, &y, &bw, &bh);
            if (double(bw) * bh < 0.3 * smallest)
                continue;
            PixPtr one(pixaGetPix(pixa.get(), i, L_CLONE));
            l_int32 area = 0;
            pixCountPixels(one.get(), &area, nullptr);
            if (area < 0.3 * smallest)
                continue;
            Bar b;
            b.across0 = vertical ? x0 + x : y0 + y;
            b.across1 = b.across0 + (vertical ? bw : bh);
            b.along0 = vertical ? y0 + y : x0 + x;
            b.along1 = b.along0 + (vertical ? bh : bw);
            // Marks wholly beside the group are the quiet zone's to judge.
            if (b.across1 <= g[0]->across0 || b.across0 >= g[3]->across1)
                continue;
            if (large == 4 || b.across0 < a0 || b.across1 > a1 || b.along0 < l0 || b.along1 > l1)
                return std::nullopt;
            b.centre = (b.across0 + b.across1) / 2;
            b.length = b.along1 - b.along0;
            b.area = area;
            b.thickness = area / b.length;
            bars[large++] = b;
        }
        if (large != 4)
            return std::nullopt;
        std::sort(bars.begin(), bars.end(),
                  [](const Bar& a, const Bar& b) { return a.centre < b.centre; });
        return bars;
    }

    std::optional<Found> Read(const std::array<const Bar*, 4>& group, bool vertical) const {
        // A first look at what the opening left, with room to spare.
        const double roughWidth = group[3]->centre - group[0]->centre;
        if (roughWidth < 0.3 * dpi_ || roughWidth > 1.4 * dpi_)
            return std::nullopt;
        const std::optional<std::array<Bar, 4>> whole = WholeBars(vertical, group, roughWidth / 8);
        if (!whole)
            return std::nullopt;
        const std::array<Bar, 4>& g = *whole;
        // Widths and gaps in units of a tenth of the group's width: wide
        // bars 2.5, narrow bars and gaps 1. Copies thicken or thin every
        // bar alike, by up to about 0.4. The width is measured between the
        // middles: a skewed group's extent across also holds the drift
        // along its length.
        const double groupWidth =
            g[3].centre + g[3].thickness / 2 - (g[0].centre - g[0].thickness / 2);
        if (groupWidth < 0.45 * dpi_ || groupWidth > 1.4 * dpi_)
            return std::nullopt;
        const double unit = groupWidth / 10;
        std::array<double, 4> t{};
        double shortest = g[0].length, longest = g[0].length;
        double along0 = g[0].along0, along1 = g[0].along1;
        double overlap0 = along0, overlap1 = along1;
        for (int k = 0; k < 4; ++k) {
            t[k] = g[k].thickness / unit;
            shortest = std::min(shortest, g[k].length);
            longest = std::max(longest, g[k].length);
            along0 = std::min(along0, g[k].along0);
            along1 = std::max(along1, g[k].along1);
            overlap0 = std::max(overlap0, g[k].along0);
            overlap1 = std::min(overlap1, g[k].along1);
        }
        // Long bars of about one length, side by side.
        if (shortest < 2.1 * groupWidth || shortest < 0.75 * longest ||
            overlap1 - overlap0 < 0.7 * shortest)
            return std::nullopt;
        std::array<double, 4> sorted = t;
        std::sort(sorted.begin(), sorted.end());
        if (sorted[0] < 0.45 || sorted[1] > 1.6 || sorted[2] < 1.8 || sorted[3] > 3.3 ||
            sorted[2] < 1.45 * sorted[1] || sorted[1] > 1.5 * sorted[0] ||
            sorted[3] > 1.35 * sorted[2])
            return std::nullopt;
        // Gaps from the middles, which skew and ragged edges move least.
        for (int k = 0; k < 3; ++k) {
            const double gap = (g[k + 1].centre - g[k].centre) / unit - t[k] / 2 - t[k + 1] / 2;
            if (gap < 0.4 || gap > 1.7)
                return std::nullopt;
        }
        // Paper across the bars on both sides, 8 narrow widths at least.
        const double a0 = g[0].across0, a1 = g[3].across1;
        const double inner = (along1 - along0) * 0.05;
        if (!QuietZone(vertical, a0, -1, 8 * unit, along0 + inner, along1 - inner) ||
            !QuietZone(vertical, a1, +1, 8 * unit, along0 + inner, along1 - inner))
            return std::nullopt;
        // Read from the nearer page edge parallel to the bars, inward.
        const double extent = vertical ? w_ : h_;
        const bool fromFar = (a0 + a1) / 2 > extent / 2;
        std::array<bool, 4> wide{};
        for (int k = 0; k < 4; ++k)
            wide[fromFar ? 3 - k : k] = t[k] >= (sorted[1] + sorted[2]) / 2;
        const PatchCode code = CodeOf(wide);
        if (code == PatchCode::None)
            return std::nullopt;
        const int ia0 = int(std::floor(a0)), ia1 = int(std::ceil(a1));
        const int il0 = int(std::floor(along0)), il1 = int(std::ceil(along1));
        const QRect box = vertical ? QRect(QPoint(ia0, il0), QPoint(ia1 - 1, il1 - 1))
                                   : QRect(QPoint(il0, ia0), QPoint(il1 - 1, ia1 - 1));
        return Found{code, box, std::min(a0, extent - a1)};
    }

    Pix* ink_;
    double dpi_;
    int w_ = 0, h_ = 0;
};

PatchCodeResult FromBars(Pix* pix) {
    const double dpi = EstimateDpi(pix);
    const int r = ReductionFor(dpi);
    PixPtr gray = WorkingGray(pix, r);
    PixPtr ink = gray ? InkOf(gray.get()) : nullptr;
    if (!ink)
        return {};
    Finder finder(ink.get(), dpi / r);
    std::vector<Found> found;
    finder.Scan(true, found);
    finder.Scan(false, found);
    if (found.empty())
        return {};
    // Several copies (a code near each edge) read alike; should they not,
    // the code read most often wins, then the one nearest an edge.
    auto votes = [&](PatchCode c) {
        return std::count_if(found.begin(), found.end(),
                             [c](const Found& f) { return f.code == c; });
    };
    const Found& best =
        *std::min_element(found.begin(), found.end(), [&](const Found& a, const Found& b) {
            const auto va = votes(a.code), vb = votes(b.code);
            return va != vb ? va > vb : a.edgeDistance < b.edgeDistance;
        });
    PatchCodeResult result;
    result.Code = best.code;
    result.Box =
        QRect(best.box.x() * r, best.box.y() * r, best.box.width() * r, best.box.height() * r);
    return result;
}

PatchCode FromBarcodeText(const QString& text) {
    const QString t = text.trimmed().toUpper();
    if (!t.startsWith(QLatin1String("PATCH")) || t.size() != 6)
        return PatchCode::None;
    switch (t.at(5).toLatin1()) {
    case '1':
        return PatchCode::Patch1;
    case '2':
        return PatchCode::Patch2;
    case '3':
        return PatchCode::Patch3;
    case '4':
        return PatchCode::Patch4;
    case '6':
        return PatchCode::Patch6;
    case 'T':
        return PatchCode::PatchT;
    default:
        return PatchCode::None;
    }
}

} // namespace

PatchCodeResult ReadPatchCode(const Image& page, const std::vector<BarcodeResult>* barcodes) {
    if (page.IsEmpty())
        return {};
    QuietLeptonica();
    PatchCodeResult result = FromBars(page.pix());
    if (result.Code != PatchCode::None)
        return result;
    std::vector<BarcodeResult> read;
    if (!barcodes) {
        read = ReadBarcodes(page);
        barcodes = &read;
    }
    for (const BarcodeResult& b : *barcodes) {
        if (b.Format != QLatin1String("Code39"))
            continue;
        const PatchCode code = FromBarcodeText(b.Text);
        if (code != PatchCode::None) {
            result.Code = code;
            result.Box = b.Box;
            result.FromBarcode = true;
            return result;
        }
    }
    return result;
}

} // namespace ll::imaging
