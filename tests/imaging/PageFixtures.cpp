/*
 * Draws synthetic scans with Leptonica: text, forms, tables, barcodes and patch code sheets, with
 * the dust, skew and noise of a scanner or copier. Pages start bilevel in WhitePage, the drawing
 * helpers change them in place, and ToScannedGray, Turned and AsScanned give back the degraded
 * page. DrawText and DrawPatchBars scale by the resolution stored in the page, so it has to be set
 * before they draw. Layout and dust come from seeded generators, so a page can be repeated. Ink,
 * InkIn and MeasuredSkew measure a page afterwards.
 */
#include "imaging/PageFixtures.h"

#include <leptonica/allheaders.h>

// Has to stand above the ZXing includes, since a header sees just the macros defined before it.
#define ZX_USE_UTF8 1
#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ll::test::pages {

namespace {

// Leptonica's destroy functions take the address of a pointer and set it to null. Each deleter
// here passes the address of its own parameter, so the smart pointer's copy is not touched.
struct BmfDeleter {
    void operator()(L_Bmf* bmf) const noexcept { bmfDestroy(&bmf); }
};
struct PtaDeleter {
    void operator()(Pta* pta) const noexcept { ptaDestroy(&pta); }
};
struct BoxDeleter {
    void operator()(Box* box) const noexcept { boxDestroy(&box); }
};

// A page without a resolution reports 0; the floor of 50 keeps sizes computed from it from
// shrinking to nothing.
int Dpi(Pix* page) {
    return std::max(50, static_cast<int>(pixGetXRes(page)));
}

// An empty or negative size draws nothing, so callers can pass computed sizes unchecked. On a
// bilevel page value is ignored and the pixels become 1, which is black; on a deeper page value is
// written as it stands.
void SetRect(Pix* page, int x, int y, int w, int h, int value) {
    if (w <= 0 || h <= 0)
        return;
    std::unique_ptr<Box, BoxDeleter> box(boxCreate(x, y, w, h));
    if (pixGetDepth(page) == 1)
        pixSetInRectArbitrary(page, box.get(), 1);
    else
        pixSetInRectArbitrary(page, box.get(), static_cast<l_uint32>(value));
}

// On a deeper page the same value goes to red, green and blue, which gives a neutral gray.
void DrawPolyline(Pix* page, Pta* pta, int width, int value) {
    if (pixGetDepth(page) == 1)
        pixRenderPolyline(page, pta, width, L_SET_PIXELS, 0);
    else
        pixRenderPolylineArb(page, pta, width, value, value, value, 0);
}

} // namespace

// 210 mm is 8.267 in, so 300 dpi gives 2480 pixels.
int A4Width(int dpi) {
    return static_cast<int>(std::lround(8.267 * dpi));
}
int A4Height(int dpi) {
    return static_cast<int>(std::lround(11.693 * dpi));
}

// pixCreate clears the pixels to 0, which is white in a bilevel image, so no fill is needed.
PixPtr WhitePage(int w, int h, int dpi) {
    PixPtr page(pixCreate(w, h, 1));
    pixSetResolution(page.get(), dpi, dpi);
    return page;
}

// Draws one line with its top at y and returns its width in pixels. The font size is rounded to an
// even number and held between 4 and 20: 300 dpi gives 10, 200 dpi gives 6, and 50 dpi would give
// 2 but is raised to 4.
int DrawText(Pix* page, const std::string& text, int x, int y) {
    // The built-in fonts are sized for 300 dpi; pick the nearest to 10 pt.
    const int size =
        std::clamp(static_cast<int>(std::lround(10.0 * Dpi(page) / 300.0 / 2)) * 2, 4, 20);
    std::unique_ptr<L_Bmf, BmfDeleter> bmf(bmfCreate(nullptr, size));
    l_int32 width = 0, overflow = 0;
    // pixSetTextline expects the baseline, while callers pass the top of the text.
    const int baseline = y + bmf->baselinetab[93];
    if (pixGetDepth(page) == 1) {
        pixSetTextline(page, bmf.get(), text.c_str(), 1, x, baseline, &width, &overflow);
    } else {
        // On a deeper page the text is drawn into a bilevel mask of the same size, and gray 30 is
        // painted through it, so the background between the letters stays.
        PixPtr mask(pixCreate(pixGetWidth(page), pixGetHeight(page), 1));
        pixSetTextline(mask.get(), bmf.get(), text.c_str(), 1, x, baseline, &width, &overflow);
        pixSetMasked(page, mask.get(), 30);
    }
    return width;
}

// Fills the page inside a margin of 0.6 in with random words of two to nine letters, about a
// quarter of them capitals.
PixPtr TextPage(int w, int h, int dpi, unsigned seed) {
    PixPtr page = WhitePage(w, h, dpi);
    std::mt19937 rng(seed);
    const int margin = dpi * 15 / 25;
    const int lineStep = dpi / 6; // about 1.5 line spacing for 10 pt
    for (int y = margin; y + lineStep < h - margin; y += lineStep) {
        std::string line;
        // Converts the usable width to 300 dpi and allows 24 pixels per character. At 200 dpi that
        // is (1653 - 240) * 300 / 200 / 24 = 88 characters; the last word may run past this count.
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

// White pixels become paper and black ones ink. The 3 by 3 mean then softens the edges as a lens
// would, and noise of zero or less is skipped. The noise comes after the blur, which would
// otherwise smooth it away.
PixPtr ToScannedGray(Pix* bilevel, int paper, int ink, float noise) {
    PixPtr gray(
        pixConvert1To8(nullptr, bilevel, static_cast<l_uint8>(paper), static_cast<l_uint8>(ink)));
    PixPtr soft(pixBlockconv(gray.get(), 1, 1));
    PixPtr noisy(noise > 0 ? pixAddGaussianNoise(soft.get(), noise) : pixCopy(nullptr, soft.get()));
    // Later steps read the resolution from the page, so it is carried over to the new image.
    pixCopyResolution(noisy.get(), bilevel);
    return noisy;
}

// Positive degrees turn the page counter-clockwise, hence the minus sign. Bilevel pages are
// sheared, which keeps them at one bit, while deeper pages are interpolated.
PixPtr Turned(Pix* page, double degrees) {
    // Leptonica turns clockwise for positive angles.
    const float radians = static_cast<float>(-degrees * M_PI / 180.0);
    const int type = pixGetDepth(page) == 1 ? L_ROTATE_SHEAR : L_ROTATE_AREA_MAP;
    // Passing the width and height lets pixRotate enlarge the canvas so the corners are kept; the
    // result can be larger than the page given.
    PixPtr out(
        pixRotate(page, radians, type, L_BRING_IN_WHITE, pixGetWidth(page), pixGetHeight(page)));
    pixCopyResolution(out.get(), page);
    return out;
}

// Each side has its own thickness, and a thickness of 0 leaves that side out through the size
// check in SetRect.
void AddFrame(Pix* page, int left, int top, int right, int bottom, int value) {
    const int w = pixGetWidth(page), h = pixGetHeight(page);
    SetRect(page, 0, 0, left, h, value);
    SetRect(page, 0, 0, w, top, value);
    SetRect(page, w - right, 0, right, h, value);
    SetRect(page, 0, h - bottom, w, bottom, value);
}

// Places square specks of 1 to maxSize pixels; x1 and y1 lie outside the area. For x0 = 0, x1 =
// 100 and a speck of 3, x runs from 0 to 96. In an area too small for the speck the inner max
// avoids a remainder by zero and puts it at the corner x0, y0. Specks may overlap, so count does
// not give the ink.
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
        // Half the chord of the circle at this row: for a diameter of 10, r is 5, and at dy = 3
        // half is 4, which gives a row of 9 pixels.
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

// Joins 201 points of a curve that runs from left to right, with a sine that sways it sideways and
// a product of two waves that lifts and drops it. The points stay within 0.45 * h of the middle;
// the pen's width comes on top.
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

// Needs a bilevel image, where each pixel of 1 counts as black.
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

// Returns the angle in degrees that would straighten the page, searched within 7 degrees either
// way. It also returns 0 when the search fails or has no confidence, so 0 alone does not prove
// that a page is straight.
double MeasuredSkew(Pix* page) {
    PixPtr bilevel;
    Pix* src = page;
    // The search needs one bit per pixel. bilevel owns the converted copy while src just points to
    // it, so it must live until the search is done.
    if (pixGetDepth(page) != 1) {
        bilevel.reset(pixConvertTo1(page, 128));
        src = bilevel.get();
    }
    l_float32 angle = 0, conf = 0;
    if (pixFindSkewSweepAndSearch(src, &angle, &conf, 2, 1, 7.0f, 1.0f, 0.01f) != 0 || conf <= 0)
        return 0.0;
    return angle;
}

// ZXing delivers one cell per module without a margin, and the scaling and the quiet zone of ten
// modules on each side are added here. A linear code is one row stretched to barHeight, or to the
// larger of 60 modules and 100 pixels when that is not positive; a module of 2 gives 120. Matrix
// codes ignore barHeight. The result carries no resolution.
PixPtr Barcode(const std::string& format, const std::string& text, int module, int barHeight) {
    const ZXing::BarcodeFormat f = ZXing::BarcodeFormatFromString(format);
    ZXing::BitMatrix m = ZXing::MultiFormatWriter(f).setMargin(0).encode(text, 0, 0);
    const bool linear =
        m.height() <= 1 || ZXing::BarcodeFormats(ZXing::BarcodeFormat::LinearCodes).testFlag(f);
    const int quiet = 10 * module;
    const int w = m.width() * module + 2 * quiet;
    const int symbolH =
        linear ? (barHeight > 0 ? barHeight : std::max(60 * module, 100)) : m.height() * module;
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

// Adds the black pixels of a bilevel stamp and leaves the page as it is under the white ones. A
// caller that needs a clear quiet zone has to clear the area first.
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

// Gives the four bars from the edge inward, W for wide and N for narrow. Each known code has two
// of both, so all codes take up the same depth. An unknown code gives an empty pattern, for which
// DrawPatchBars draws nothing.
std::string PatchPattern(char code) {
    switch (code) {
    case '1':
        return "WWNN";
    case '2':
        return "WNNW";
    case '3':
        return "WNWN";
    case '4':
        return "NWWN";
    case 'T':
        return "NWNW";
    case '6':
        return "NNWW";
    default:
        return "";
    }
}

// Distances and lengths are in inches. The bars are centred along their edge, with gaps as wide as
// a narrow bar. At 200 dpi and 0.5 in from the edge, "WWNN" covers pixels 100 to 140, 156 to 196,
// 212 to 228 and 244 to 260.
void DrawPatchBars(Pix* page, const std::string& pattern, PatchEdge edge, double fromEdge,
                   double length) {
    const double dpi = Dpi(page);
    const int w = pixGetWidth(page), h = pixGetHeight(page);
    const bool across = edge == kTopEdge || edge == kBottomEdge; // bars lie along the width
    const int barLength = static_cast<int>(std::lround(length * dpi));
    const int start = ((across ? w : h) - barLength) / 2;
    double pos = fromEdge * dpi; // from the edge inward
    for (char c : pattern) {
        const double thick = (c == 'W' ? 0.20 : 0.08) * dpi;
        // Both ends are rounded from the exact running position, so rounding errors do not add up
        // from bar to bar.
        const int a = static_cast<int>(std::lround(pos));
        const int b = static_cast<int>(std::lround(pos + thick));
        switch (edge) {
        case kTopEdge:
            SetRect(page, start, a, barLength, b - a, 0);
            break;
        // Counting back from the far side mirrors the bars, so the pattern reads inward from this
        // edge too.
        case kBottomEdge:
            SetRect(page, start, h - b, barLength, b - a, 0);
            break;
        case kLeftEdge:
            SetRect(page, a, start, b - a, barLength, 0);
            break;
        case kRightEdge:
            SetRect(page, w - b, start, b - a, barLength, 0);
            break;
        }
        pos += thick + 0.08 * dpi;
    }
}

// Applies the damage in a fixed order: toner and dust while the page is still bilevel, then gray,
// skew, colour and quarter turns. The brick operations and pixSubtract here work on single-bit
// ink, so they have to come before the gray conversion. The page passed in is consumed.
PixPtr AsScanned(PixPtr page, const PatchSheet& how, unsigned seed) {
    const int dpi = how.dpi;
    const bool thick = how.variant == PatchVariant::PhotocopyThick;
    if (thick || how.variant == PatchVariant::PhotocopyThin) {
        // Toner spread or starved by about 0.025 in, then dust and drop-outs.
        const int spread = static_cast<int>(std::lround(0.025 * dpi)) + 1;
        // A brick of n pixels grows or shrinks a bar by n - 1. At 200 dpi spread is 6, so a narrow
        // bar of 16 pixels becomes 21 or 11.
        page.reset(thick ? pixDilateBrick(nullptr, page.get(), spread, spread)
                         : pixErodeBrick(nullptr, page.get(), spread, spread));
        pixSetResolution(page.get(), dpi, dpi);
        const int w = pixGetWidth(page.get()), h = pixGetHeight(page.get());
        const int speck = std::max(2, dpi / 100);
        AddSpecks(page.get(), w * h / 4000, speck, 0, 0, w, h, seed);
        PixPtr holes = WhitePage(w, h, dpi);
        // The next seed places the drop-outs elsewhere; with the same seed they would fall on the
        // dust just added and wipe it out.
        AddSpecks(holes.get(), w * h / 2000, speck, 0, 0, w, h, seed + 1);
        pixSubtract(page.get(), page.get(), holes.get());
    }
    if (how.depth != PageDepth::Bilevel) {
        page = how.variant == PatchVariant::TintedGray ? ToScannedGray(page.get(), 200, 105, 8.0f)
                                                       : ToScannedGray(page.get());
    }
    if (how.skew != 0)
        page = Turned(page.get(), how.skew);
    if (how.depth == PageDepth::Colour) {
        PixPtr rgb(pixConvertTo32(page.get()));
        // The factors darken green and blue: gray 200 becomes 200, 186, 156, a yellowish paper.
        PixPtr tinted(how.variant == PatchVariant::TintedGray
                          ? pixMultConstantColor(rgb.get(), 1.0f, 0.93f, 0.78f)
                          : pixMultConstantColor(rgb.get(), 1.0f, 0.99f, 0.96f));
        pixCopyResolution(tinted.get(), page.get());
        page = std::move(tinted);
    }
    // Whole turns drop out, so 5 quarter turns act as 1 and 4 leave the page alone.
    if (how.quarterTurns % 4 != 0) {
        PixPtr turned(pixRotateOrth(page.get(), how.quarterTurns % 4));
        pixCopyResolution(turned.get(), page.get());
        page = std::move(turned);
    }
    return page;
}

// Draws the code along each edge whose bit is set in edges, adds a caption and filler text, and
// passes the sheet through AsScanned. The page is A4 wide, but its height comes from the sheet, in
// inches.
PixPtr PatchSheetPage(const PatchSheet& sheet) {
    const int dpi = sheet.dpi;
    const int w = A4Width(dpi), h = static_cast<int>(std::lround(sheet.height * dpi));
    PixPtr page = WhitePage(w, h, dpi);
    const std::string pattern = PatchPattern(sheet.code);
    for (PatchEdge edge : {kTopEdge, kBottomEdge, kLeftEdge, kRightEdge})
        if (sheet.edges & edge)
            DrawPatchBars(page.get(), pattern, edge);
    // The caption and a few lines of text stay well clear of the codes.
    const int x = static_cast<int>(2.2 * dpi);
    int y = static_cast<int>(2.3 * dpi);
    std::string caption = "PATCH ";
    caption += sheet.code;
    caption += "  DOCUMENT SEPARATOR";
    DrawText(page.get(), caption, x, y);
    // The seed mixes code and resolution, so sheets differ from each other but each one can be
    // repeated.
    std::mt19937 rng(static_cast<unsigned>(sheet.code) * 31u + static_cast<unsigned>(dpi));
    for (int line = 0; line < 4; ++line) {
        y += dpi / 5;
        std::string words;
        for (int i = 0; i < 6; ++i) {
            for (int n = 2 + static_cast<int>(rng() % 7); n > 0; --n)
                words += static_cast<char>('a' + rng() % 26);
            words += ' ';
        }
        DrawText(page.get(), words, x, y);
    }
    return AsScanned(std::move(page), sheet, static_cast<unsigned>(sheet.code) + dpi);
}

// Builds a form from rules, bands and boxed fields in random order. The rules of case 1 include
// the 0.08 in of a narrow patch bar and come close to the 0.20 in of a wide one, so such a group
// can look much like a patch code.
PixPtr RuledFormPage(int dpi, unsigned seed) {
    const int w = A4Width(dpi), h = A4Height(dpi);
    PixPtr page = WhitePage(w, h, dpi);
    std::mt19937 rng(seed);
    auto in = [&](double inches) { return static_cast<int>(std::lround(inches * dpi)); };
    // Picks one of 1000 steps from lo to just below hi: between 0.0 and 0.6 a remainder of 500
    // gives 0.3.
    auto pick = [&](double lo, double hi) {
        return lo + (hi - lo) * static_cast<double>(rng() % 1000) / 1000.0;
    };
    // A heavy frame, sometimes right at the paper's edge.
    const int margin = in(pick(0.0, 0.6)), frame = std::max(2, in(pick(0.02, 0.25)));
    AddBox(page.get(), margin, margin, w - 2 * margin, frame);
    AddBox(page.get(), margin, h - margin - frame, w - 2 * margin, frame);
    AddBox(page.get(), margin, margin, frame, h - 2 * margin);
    AddBox(page.get(), w - margin - frame, margin, frame, h - 2 * margin);
    int y = margin + frame + in(0.3);
    const int left = margin + frame + in(0.2), right = w - margin - frame - in(0.2);
    // The limit applies to where a block starts. A block is then drawn whole, so a tall row of
    // fields can reach into the lower frame.
    while (y < h - margin - in(1.0)) {
        // Remainders 3 and 4 both go to the default, so fill-in lines come up twice as often as
        // any other block.
        switch (rng() % 5) {
        case 0: { // a thick separating band across the form
            const int t = std::max(2, in(pick(0.05, 0.3)));
            AddBox(page.get(), left, y, right - left, t);
            y += t + in(0.25);
            break;
        }
        case 1: { // double, triple or quadruple rule of one weight
            const int lines = 2 + static_cast<int>(rng() % 3);
            const int t = std::max(2, in(pick(0.02, 0.2))), gap = std::max(2, in(pick(0.03, 0.1)));
            for (int i = 0; i < lines; ++i)
                AddBox(page.get(), left, y + i * (t + gap), right - left, t);
            y += lines * (t + gap) + in(0.3);
            break;
        }
        case 2: { // a row of boxed fields with tall dividers
            const int rowH = in(pick(0.4, 2.8)), t = std::max(2, in(pick(0.01, 0.12)));
            AddBox(page.get(), left, y, right - left, t);
            AddBox(page.get(), left, y + rowH, right - left, t);
            // A new step is picked for each divider, which makes the fields unequal in width. The
            // extra t in the height carries the divider through the lower rule.
            for (int x = left; x < right; x += in(pick(0.15, 1.8)))
                AddBox(page.get(), x, y, t, rowH + t);
            DrawText(page.get(), "Name / Date / Amount", left + in(0.2), y + in(0.1));
            y += rowH + in(0.3);
            break;
        }
        default: { // labelled fill-in lines
            for (int i = 0; i < 3; ++i) {
                DrawText(page.get(), "Field label:", left, y);
                AddBox(page.get(), left + in(1.3), y + in(0.15), right - left - in(1.3),
                       std::max(1, in(0.01)));
                y += in(0.35);
            }
            break;
        }
        }
    }
    return page;
}

// Draws a table of three to eight columns with a black header, ruled rows and random numbers.
PixPtr TablePage(int dpi, unsigned seed) {
    const int w = A4Width(dpi), h = A4Height(dpi);
    PixPtr page = WhitePage(w, h, dpi);
    std::mt19937 rng(seed);
    const int margin = dpi * 3 / 4, cols = 3 + static_cast<int>(rng() % 6);
    const int rowH = dpi / 4 + static_cast<int>(rng() % (dpi / 4)), rows = (h - 2 * margin) / rowH;
    const int line = std::max(1, dpi / 150 + static_cast<int>(rng() % 3));
    std::vector<int> xs{margin};
    // Stores the right edge of each column after the left margin. Inner edges move left by up to a
    // third of an inch, less than the narrowest column, so they stay in order. The factor (c + 1 <
    // cols) is 0 for the last edge, which keeps it on the right margin.
    for (int c = 0; c < cols; ++c)
        xs.push_back(margin + (w - 2 * margin) * (c + 1) / cols -
                     static_cast<int>(rng() % (dpi / 3)) * (c + 1 < cols));
    // A black header band with the titles cut out of it.
    AddBox(page.get(), margin, margin, w - 2 * margin, rowH);
    for (int c = 0; c < cols; ++c) {
        // DrawText adds black, so a title is drawn on a white page of its own and subtracted,
        // which leaves white letters in the band.
        PixPtr title = WhitePage(w, h, dpi);
        DrawText(title.get(), "Column", xs[c] + dpi / 20, margin + rowH / 4);
        pixSubtract(page.get(), page.get(), title.get());
    }
    for (int r = 0; r <= rows; ++r)
        AddBox(page.get(), margin, margin + r * rowH, w - 2 * margin, line);
    for (int x : xs)
        AddBox(page.get(), x, margin, line, rows * rowH);
    // Row 0 is the header, so the numbers start at row 1.
    for (int r = 1; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            DrawText(page.get(), std::to_string(rng() % 100000), xs[c] + dpi / 20,
                     margin + r * rowH + rowH / 4);
    return page;
}

// Derives everything about the symbol from the seed. At 200 dpi, seed 7 gives a module of 3 pixels
// and linear bars of 200, turned a quarter because 7 is odd, with the top at row 66.
PixPtr BarcodeTextPage(int dpi, unsigned seed, const std::string& format) {
    PixPtr page = TextPage(A4Width(dpi), A4Height(dpi), dpi, seed);
    const bool linear = format != "QRCode" && format != "DataMatrix";
    const int module = std::max(2, dpi / 100 + static_cast<int>(seed % 3));
    // Tall bars, as long as a patch code's, on a good share of the pages.
    const int bars = linear ? static_cast<int>(dpi * (0.5 + (seed % 6) * 0.5)) : 0;
    // The EAN-13 text has twelve digits, and the writer adds the check digit.
    const std::string text = format == "Code39"   ? "DOC-" + std::to_string(seed % 1000)
                             : format == "EAN-13" ? std::to_string(590123410000 + seed % 10000)
                                                  : "LL-" + std::to_string(100000 + seed);
    PixPtr symbol = Barcode(format, text, linear ? module : module + 2, bars);
    if (seed % 2)
        symbol.reset(pixRotateOrth(symbol.get(), 1));
    const int sw = pixGetWidth(symbol.get()), sh = pixGetHeight(symbol.get());
    // Keeps a symbol that is too wide for its place from starting left of the page.
    const int x = std::max(0, A4Width(dpi) - sw - dpi / 3 - static_cast<int>(seed % 5) * dpi / 4);
    const int y = dpi / 3 + static_cast<int>(seed % 7) * dpi / 2;
    std::unique_ptr<Box, BoxDeleter> clear(boxCreate(x, y, sw, sh));
    // Paste only adds ink, so text under the symbol and its quiet zone has to be cleared first.
    pixClearInRect(page.get(), clear.get());
    Paste(page.get(), symbol.get(), x, y);
    return page;
}

Image MakeImage(PixPtr pix) {
    return Image(std::move(pix));
}

} // namespace ll::test::pages
