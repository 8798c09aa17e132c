#include "imaging/PageFixtures.h"

#include <leptonica/allheaders.h>

#define ZX_USE_UTF8 1
#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

namespace ll::test::pages {

namespace {

struct BmfDeleter {
    void operator()(L_Bmf* bmf) const noexcept { bmfDestroy(&bmf); }
};
struct PtaDeleter {
    void operator()(Pta* pta) const noexcept { ptaDestroy(&pta); }
};
struct BoxDeleter {
    void operator()(Box* box) const noexcept { boxDestroy(&box); }
};

int Dpi(Pix* page) {
    return std::max(50, static_cast<int>(pixGetXRes(page)));
}

void SetRect(Pix* page, int x, int y, int w, int h, int value) {
    if (w <= 0 || h <= 0)
        return;
    std::unique_ptr<Box, BoxDeleter> box(boxCreate(x, y, w, h));
    if (pixGetDepth(page) == 1)
        pixSetInRectArbitrary(page, box.get(), 1);
    else
        pixSetInRectArbitrary(page, box.get(), static_cast<l_uint32>(value));
}

void DrawPolyline(Pix* page, Pta* pta, int width, int value) {
    if (pixGetDepth(page) == 1)
        pixRenderPolyline(page, pta, width, L_SET_PIXELS, 0);
    else
        pixRenderPolylineArb(page, pta, width, value, value, value, 0);
}

} // namespace

int A4Width(int dpi) {
    return static_cast<int>(std::lround(8.267 * dpi));
}
int A4Height(int dpi) {
    return static_cast<int>(std::lround(11.693 * dpi));
}

PixPtr WhitePage(int w, int h, int dpi) {
    PixPtr page(pixCreate(w, h, 1));
    pixSetResolution(page.get(), dpi, dpi);
    return page;
}

int DrawText(Pix* page, const std::string& text, int x, int y) {
    // The built-in fonts are sized for 300 dpi; pick the nearest to 10 pt.
    const int size =
        std::clamp(static_cast<int>(std::lround(10.0 * Dpi(page) / 300.0 / 2)) * 2, 4, 20);
    std::unique_ptr<L_Bmf, BmfDeleter> bmf(bmfCreate(nullptr, size));
    l_int32 width = 0, overflow = 0;
    const int baseline = y + bmf->baselinetab[93];
    if (pixGetDepth(page) == 1) {
        pixSetTextline(page, bmf.get(), text.c_str(), 1, x, baseline, &width, &overflow);
    } else {
        PixPtr mask(pixCreate(pixGetWidth(page), pixGetHeight(page), 1));
        pixSetTextline(mask.get(), bmf.get(), text.c_str(), 1, x, baseline, &width, &overflow);
        pixSetMasked(page, mask.get(), 30);
    }
    return width;
}

PixPtr TextPage(int w, int h, int dpi, unsigned seed) {
    PixPtr page = WhitePage(w, h, dpi);
    std::mt19937 rng(seed);
    const int margin = dpi * 15 / 25;
    const int lineStep = dpi / 6; // about 1.5 line spacing for 10 pt
    for (int y = margin; y + lineStep < h - margin; y += lineStep) {
        std::string line;
        while (static_cast<int>(line.size()) < (w - 2 * margin) * 300 / dpi / 24) {
            const int len = 2 + static_cast<int>(rng() % 8);
            for (int i = 0; i < len; ++i)
                line += static_cast<char>((rng() % 4 == 0 ? 'A' : 'a') + rng() % 26);
            line += ' ';
        }
        DrawText(page.get(), line, margin, y);
    }
    return page;
}

PixPtr ToScannedGray(Pix* bilevel, int paper, int ink, float noise) {
    PixPtr gray(
        pixConvert1To8(nullptr, bilevel, static_cast<l_uint8>(paper), static_cast<l_uint8>(ink)));
    PixPtr soft(pixBlockconv(gray.get(), 1, 1));
    PixPtr noisy(noise > 0 ? pixAddGaussianNoise(soft.get(), noise) : pixCopy(nullptr, soft.get()));
    pixCopyResolution(noisy.get(), bilevel);
    return noisy;
}

PixPtr Turned(Pix* page, double degrees) {
    // Leptonica turns clockwise for positive angles.
    const float radians = static_cast<float>(-degrees * M_PI / 180.0);
    const int type = pixGetDepth(page) == 1 ? L_ROTATE_SHEAR : L_ROTATE_AREA_MAP;
    PixPtr out(
        pixRotate(page, radians, type, L_BRING_IN_WHITE, pixGetWidth(page), pixGetHeight(page)));
    pixCopyResolution(out.get(), page);
    return out;
}

void AddFrame(Pix* page, int left, int top, int right, int bottom, int value) {
    const int w = pixGetWidth(page), h = pixGetHeight(page);
    SetRect(page, 0, 0, left, h, value);
    SetRect(page, 0, 0, w, top, value);
    SetRect(page, w - right, 0, right, h, value);
    SetRect(page, 0, h - bottom, w, bottom, value);
}

void AddSpecks(Pix* page, int count, int maxSize, int x0, int y0, int x1, int y1, unsigned seed,
               int value) {
    std::mt19937 rng(seed);
    for (int i = 0; i < count; ++i) {
        const int s = 1 + static_cast<int>(rng() % std::max(1, maxSize));
        const int x = x0 + static_cast<int>(rng() % std::max(1, x1 - x0 - s));
        const int y = y0 + static_cast<int>(rng() % std::max(1, y1 - y0 - s));
        SetRect(page, x, y, s, s, value);
    }
}

void AddBox(Pix* page, int x, int y, int w, int h, int value) {
    SetRect(page, x, y, w, h, value);
}

void AddDisc(Pix* page, int cx, int cy, int diameter, int value) {
    const int r = diameter / 2;
    for (int dy = -r; dy <= r; ++dy) {
        const int half = static_cast<int>(std::sqrt(double(r) * r - double(dy) * dy));
        SetRect(page, cx - half, cy + dy, 2 * half + 1, 1, value);
    }
}

void AddLine(Pix* page, int x1, int y1, int x2, int y2, int width, int value) {
    if (pixGetDepth(page) == 1)
        pixRenderLine(page, x1, y1, x2, y2, width, L_SET_PIXELS);
    else
        pixRenderLineArb(page, x1, y1, x2, y2, width, value, value, value);
}

void AddSignature(Pix* page, int x, int y, int w, int h, int pen, int value) {
    std::unique_ptr<Pta, PtaDeleter> pta(ptaCreate(0));
    for (int i = 0; i <= 200; ++i) {
        const double t = i / 200.0;
        const double px = x + t * w + 0.08 * w * std::sin(t * 31.0);
        const double py = y + h / 2.0 + 0.45 * h * std::sin(t * 17.0) * std::cos(t * 5.0);
        ptaAddPt(pta.get(), static_cast<float>(px), static_cast<float>(py));
    }
    DrawPolyline(page, pta.get(), pen, value);
}

int Ink(Pix* bilevel) {
    l_int32 n = 0;
    pixCountPixels(bilevel, &n, nullptr);
    return n;
}

int InkIn(Pix* bilevel, int x, int y, int w, int h) {
    std::unique_ptr<Box, BoxDeleter> box(boxCreate(x, y, w, h));
    l_int32 n = 0;
    pixCountPixelsInRect(bilevel, box.get(), &n, nullptr);
    return n;
}

double MeasuredSkew(Pix* page) {
    PixPtr bilevel;
    Pix* src = page;
    if (pixGetDepth(page) != 1) {
        bilevel.reset(pixConvertTo1(page, 128));
        src = bilevel.get();
    }
    l_float32 angle = 0, conf = 0;
    if (pixFindSkewSweepAndSearch(src, &angle, &conf, 2, 1, 7.0f, 1.0f, 0.01f) != 0 || conf <= 0)
        return 0.0;
    return angle;
}

PixPtr Barcode(const std::string& format, const std::string& text, int module) {
    const ZXing::BarcodeFormat f = ZXing::BarcodeFormatFromString(format);
    ZXing::BitMatrix m = ZXing::MultiFormatWriter(f).setMargin(0).encode(text, 0, 0);
    const bool linear =
        m.height() <= 1 || ZXing::BarcodeFormats(ZXing::BarcodeFormat::LinearCodes).testFlag(f);
    const int quiet = 10 * module;
    const int w = m.width() * module + 2 * quiet;
    const int symbolH = linear ? std::max(60 * module, 100) : m.height() * module;
    const int h = symbolH + 2 * quiet;
    PixPtr pix(pixCreate(w, h, 1));
    for (int y = 0; y < symbolH; ++y) {
        const int my = linear ? 0 : y / module;
        for (int x = 0; x < m.width() * module; ++x)
            if (m.get(x / module, linear ? std::min(my, m.height() - 1) : my))
                pixSetPixel(pix.get(), quiet + x, quiet + y, 1);
    }
    return pix;
}

void Paste(Pix* page, Pix* stamp, int x, int y) {
    if (pixGetDepth(page) == 1) {
        pixRasterop(page, x, y, pixGetWidth(stamp), pixGetHeight(stamp), PIX_SRC | PIX_DST, stamp,
                    0, 0);
        return;
    }
    PixPtr mask(pixCreate(pixGetWidth(page), pixGetHeight(page), 1));
    pixRasterop(mask.get(), x, y, pixGetWidth(stamp), pixGetHeight(stamp), PIX_SRC, stamp, 0, 0);
    pixSetMasked(page, mask.get(), 25);
}

Image MakeImage(PixPtr pix) {
    return Image(std::move(pix));
}

} // namespace ll::test::pages
