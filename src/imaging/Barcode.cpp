#include "imaging/Barcode.h"

#include "imaging/Cleanup.h"
#include "imaging/PixOps.h"

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>

namespace ll::imaging {

using namespace pixops;

namespace {

// The page as one byte per pixel, as the reader wants it. Leptonica packs
// pixels into 32-bit words (bits or bytes in big-endian order within each
// word), so the rows are unpacked here rather than handed over as they are.
bool ToLuminance(Pix* pix, std::vector<std::uint8_t>& out, int& w, int& h) {
    PixPtr gray;
    Pix* src = pix;
    const bool bilevel = pixGetDepth(pix) == 1 && !pixGetColormap(pix);
    if (!bilevel) {
        gray = ToGray8(pix);
        if (!gray)
            return false;
        src = gray.get();
    }
    w = pixGetWidth(src);
    h = pixGetHeight(src);
    out.resize(static_cast<std::size_t>(w) * h);
    const int wpl = pixGetWpl(src);
    const l_uint32* data = pixGetData(src);
    for (int y = 0; y < h; ++y) {
        const l_uint32* line = data + static_cast<std::size_t>(y) * wpl;
        std::uint8_t* row = out.data() + static_cast<std::size_t>(y) * w;
        if (bilevel) {
            // Eight pixels per table look-up; the pad bits beyond the width
            // only ever fill the last, partial group.
            static const auto kExpand = [] {
                std::array<std::array<std::uint8_t, 8>, 256> table{};
                for (int b = 0; b < 256; ++b)
                    for (int i = 0; i < 8; ++i)
                        table[b][i] = (b >> (7 - i)) & 1 ? 0 : 255;
                return table;
            }();
            const int whole = w / 8;
            for (int g = 0; g < whole; ++g) {
                const unsigned byte = (line[g >> 2] >> (8 * (3 - (g & 3)))) & 0xffu;
                std::memcpy(row + 8 * g, kExpand[byte].data(), 8);
            }
            for (int x = whole * 8; x < w; ++x)
                row[x] = ((line[x >> 5] >> (31 - (x & 31))) & 1u) ? 0 : 255;
        } else {
            for (int x = 0; x < w; ++x)
                row[x] = static_cast<std::uint8_t>((line[x >> 2] >> (8 * (3 - (x & 3)))) & 0xffu);
        }
    }
    return true;
}

struct Luminance {
    std::vector<std::uint8_t> data;
    int w = 0, h = 0;
    bool bilevel = false;
};

ZXing::DecodeHints Hints(bool bilevel, ZXing::BarcodeFormats formats) {
    ZXing::DecodeHints hints;
    hints.setFormats(formats);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    // The reader's own image pyramid is off: merging its layers' results
    // trips an assertion in the packaged 1.4 library and aborts the
    // process. Large pages are halved here instead (ReadBarcodes).
    hints.setTryDownscale(false);
    // A bilevel page is already thresholded; the local-average binarizer
    // would only cost time on it.
    if (bilevel)
        hints.setBinarizer(ZXing::Binarizer::FixedThreshold);
    return hints;
}

// Reads `region` of the luminance image; positions come back in page pixels
// (times `scale`). Symbols already found (same text, overlapping) are not
// added twice.
void Read(const Luminance& lum, QRect region, const ZXing::DecodeHints& hints, int scale,
          std::vector<BarcodeResult>& found) {
    region = region.intersected(QRect(0, 0, lum.w, lum.h));
    if (region.isEmpty())
        return;
    const std::uint8_t* start =
        lum.data.data() + static_cast<std::size_t>(region.y()) * lum.w + region.x();
    ZXing::ImageView view(start, region.width(), region.height(), ZXing::ImageFormat::Lum, lum.w);
    for (const ZXing::Result& r : ZXing::ReadBarcodes(view, hints)) {
        if (!r.isValid())
            continue;
        const auto& pos = r.position();
        int left = pos[0].x, right = pos[0].x, top = pos[0].y, bottom = pos[0].y;
        for (const auto& p : pos) {
            left = std::min(left, p.x);
            right = std::max(right, p.x);
            top = std::min(top, p.y);
            bottom = std::max(bottom, p.y);
        }
        const QRect box(QPoint((region.x() + left) * scale, (region.y() + top) * scale),
                        QPoint((region.x() + right) * scale + scale - 1,
                               (region.y() + bottom) * scale + scale - 1));
        const QString text = QString::fromStdString(r.text());
        const bool known = std::any_of(found.begin(), found.end(), [&](const BarcodeResult& f) {
            return f.Text == text && f.Box.adjusted(-8, -8, 8, 8).intersects(box);
        });
        if (!known)
            found.push_back({text, QString::fromLatin1(ZXing::ToString(r.format())), box});
    }
}

// The packaged reader looks for Data Matrix and Aztec symbols only along the
// image's middle row and column. So square, densely inked blobs of symbol
// size are found on the page first and each is read on its own, cropped so
// that it sits in the middle.
void ReadSquareSymbols(Pix* pix, const Luminance& lum, int scale,
                       std::vector<BarcodeResult>& found) {
    // The search runs at half size: symbols are far larger than a pixel.
    PixPtr ink;
    if (pixGetDepth(pix) == 1 && !pixGetColormap(pix)) {
        ink.reset(pixReduceRankBinary2(pix, 1, nullptr));
    } else {
        PixPtr gray = ToGray8(pix);
        PixPtr half = HalfSize(gray.get());
        ink = half ? InkMask(half.get()) : nullptr;
    }
    if (!ink)
        return;
    const int dpi = DpiOf(pix) / scale / 2;
    // Closing over a module joins a symbol's modules into one blob.
    const int join = std::max(3, MmToPixels(0.7, dpi) | 1);
    PixPtr blobs(pixCloseSafeBrick(nullptr, ink.get(), join, join));
    BoxaPtr boxes(blobs ? pixConnCompBB(blobs.get(), 8) : nullptr);
    if (!boxes)
        return;
    const int minSide = MmToPixels(3.0, dpi), maxSide = MmToPixels(60.0, dpi);
    const ZXing::DecodeHints hints =
        Hints(lum.bilevel, ZXing::BarcodeFormat::DataMatrix | ZXing::BarcodeFormat::Aztec);
    int tried = 0;
    for (int i = 0; i < boxaGetCount(boxes.get()) && tried < 32; ++i) {
        l_int32 x = 0, y = 0, w = 0, h = 0;
        boxaGetBoxGeometry(boxes.get(), i, &x, &y, &w, &h);
        if (w < minSide || h < minSide || w > maxSide || h > maxSide || w * 4 > h * 5 ||
            h * 4 > w * 5)
            continue;
        BoxPtr box(boxCreate(x, y, w, h));
        l_int32 inked = 0;
        pixCountPixelsInRect(ink.get(), box.get(), &inked, nullptr);
        if (inked * 10 < w * h * 3) // symbols are about half black; text is sparser
            continue;
        ++tried;
        const int margin = std::max(w, h) / 2 + 2;
        Read(lum,
             QRect(2 * (x - margin), 2 * (y - margin), 2 * (w + 2 * margin), 2 * (h + 2 * margin)),
             hints, scale, found);
    }
}

// Every symbol on `pix`, positions times `scale`.
void ReadPass(Pix* pix, int scale, std::vector<BarcodeResult>& found) {
    Luminance lum;
    lum.bilevel = pixGetDepth(pix) == 1 && !pixGetColormap(pix);
    if (!ToLuminance(pix, lum.data, lum.w, lum.h) || lum.w <= 0 || lum.h <= 0)
        return;
    Read(lum, QRect(0, 0, lum.w, lum.h), Hints(lum.bilevel, ZXing::BarcodeFormat::Any), scale,
         found);
    ReadSquareSymbols(pix, lum, scale, found);
}

} // namespace

namespace {

// Every symbol on `pix`; a large page is read at half size first.
void ReadPage(Pix* pix, std::vector<BarcodeResult>& found) {
    // Above 400 dpi even the narrowest bars are several pixels wide: read a
    // half-size copy first (a quarter of the work) and the full page only
    // when that finds nothing.
    if (DpiOf(pix) >= 400 && pixGetWidth(pix) >= 400 && pixGetHeight(pix) >= 400) {
        PixPtr gray = ToGray8(pix);
        PixPtr half = HalfSize(gray.get());
        if (half) {
            pixCopyResolution(half.get(), pix);
            ReadPass(half.get(), 2, found);
        }
    }
    if (found.empty())
        ReadPass(pix, 1, found);
}

// Faint bars on gray or tinted paper: the page's own paper level is
// evened out and the bars separated from it locally, where one global
// threshold loses either the bars or the paper.
PixPtr LocallyBinarized(Pix* pix) {
    PixPtr gray = ToGray8(pix);
    // Paper comes out at 200. The cut lies nearer the paper than the bars:
    // blur thins faint bars, and a symbol's own dark area lowers the paper
    // estimate around it.
    PixPtr mask = gray ? PaperRelativeInk(gray.get(), 178) : nullptr;
    if (mask)
        pixCopyResolution(mask.get(), pix);
    return mask;
}

// Reads only the densely inked regions of symbol size on a 1-bit page:
// bars and modules are about half black, text far sparser, so a page
// without a symbol costs little more than finding its blobs.
void ReadDenseRegions(Pix* bin, std::vector<BarcodeResult>& found) {
    Luminance lum;
    lum.bilevel = true;
    if (!ToLuminance(bin, lum.data, lum.w, lum.h) || lum.w <= 0 || lum.h <= 0)
        return;
    const int dpi = DpiOf(bin);
    // Closing over a wide bar or module joins a symbol into one blob.
    const int join = std::max(3, MmToPixels(1.0, dpi) | 1);
    PixPtr blobs(pixCloseSafeBrick(nullptr, bin, join, join));
    BoxaPtr boxes(blobs ? pixConnCompBB(blobs.get(), 8) : nullptr);
    if (!boxes)
        return;
    const int minSide = MmToPixels(4.0, dpi), margin = MmToPixels(5.0, dpi);
    const ZXing::DecodeHints hints = Hints(true, ZXing::BarcodeFormat::Any);
    int tried = 0;
    for (int i = 0; i < boxaGetCount(boxes.get()) && tried < 32; ++i) {
        l_int32 x = 0, y = 0, w = 0, h = 0;
        boxaGetBoxGeometry(boxes.get(), i, &x, &y, &w, &h);
        if (w < minSide || h < minSide)
            continue;
        BoxPtr box(boxCreate(x, y, w, h));
        l_int32 inked = 0;
        pixCountPixelsInRect(bin, box.get(), &inked, nullptr);
        if (inked * 10 < w * h * 3)
            continue;
        ++tried;
        Read(lum, QRect(x - margin, y - margin, w + 2 * margin, h + 2 * margin), hints, 1, found);
    }
}

// The harder attempts, made only when a plain read finds nothing, so that
// what a page gives today does not change: for gray and colour pages a
// local binarization, then, for low-resolution pages, the page at twice the
// size. (Symbols turned a quarter need no attempt of their own: the reader
// tries the turned page itself.)
void ReadHarder(Pix* pix, std::vector<BarcodeResult>& found) {
    if (pixGetDepth(pix) != 1 || pixGetColormap(pix)) {
        PixPtr binarized = LocallyBinarized(pix);
        if (binarized)
            ReadDenseRegions(binarized.get(), found);
        if (!found.empty())
            return;
    }
    // Small symbols on low-resolution pages: bars two pixels wide, blurred
    // and turned a little, merge for the reader. Read twice the size,
    // smoothly enlarged, the bars come apart again.
    const int dpi = DpiOf(pix);
    if (dpi < 300) {
        PixPtr gray = ToGray8(pix);
        PixPtr large(gray ? pixScaleGrayLI(gray.get(), 2.0f, 2.0f) : nullptr);
        if (!large)
            return;
        pixSetResolution(large.get(), 2 * dpi, 2 * dpi);
        std::vector<BarcodeResult> enlarged;
        ReadPass(large.get(), 1, enlarged);
        for (BarcodeResult& r : enlarged) {
            const QRect b = r.Box;
            r.Box = QRect(QPoint(b.left() / 2, b.top() / 2), QPoint(b.right() / 2, b.bottom() / 2));
            found.push_back(std::move(r));
        }
    }
}

} // namespace

std::vector<BarcodeResult> ReadBarcodes(const Image& page) {
    std::vector<BarcodeResult> found;
    if (page.IsEmpty())
        return found;
    // ZXing reports what it cannot decode by throwing (std::bad_alloc, and
    // its own std::exception for damaged symbol data): a page whose barcode
    // cannot be read keeps what was found so far.
    try {
        ReadPage(page.pix(), found);
        if (found.empty())
            ReadHarder(page.pix(), found);
    } catch (const std::exception&) {
        return found;
    }
    // Symbols whose tops fall in the same 16-pixel band stand on one line.
    std::stable_sort(found.begin(), found.end(),
                     [](const BarcodeResult& a, const BarcodeResult& b) {
                         const int bandA = a.Box.top() / 16, bandB = b.Box.top() / 16;
                         return bandA != bandB ? bandA < bandB : a.Box.left() < b.Box.left();
                     });
    return found;
}

QString ReadPageBarcode(Image& page) {
    QString value;
    if (page.IsEmpty())
        return value;
    // The page as scanned is kept for a second look: faint bars that the
    // page's black-and-white version lost may still be read from it.
    const Image scanned = page.BitsPerPixel() != 1 ? page : Image();
    if (page.BitsPerPixel() != 1 && !ReduceTo1Bit(page, 1, 0, 0))
        return value;
    std::vector<BarcodeResult> all = ReadBarcodes(page);
    if (all.empty() && !scanned.IsEmpty())
        all = ReadBarcodes(scanned);
    if (!all.empty())
        value = all.front().Text.trimmed().remove(QLatin1Char('+'));
    return value;
}

} // namespace ll::imaging
