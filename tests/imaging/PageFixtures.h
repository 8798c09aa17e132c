#pragma once

// Generated test pages for the clean-up, blank-test and barcode tests:
// A4-proportioned pages with text drawn in Leptonica's built-in font,
// scanner artefacts (frames, specks, punch holes, staples) and barcodes made
// with ZXing's writer.

#include "imaging/Image.h"

#include <string>

namespace ll::test::pages {

using imaging::Image;
using imaging::PixPtr;

// Size of an A4 page at `dpi` (2480 x 3508 at 300).
int A4Width(int dpi);
int A4Height(int dpi);

// A white bilevel page of the given size carrying `dpi` as resolution.
PixPtr WhitePage(int w, int h, int dpi);

// Draws `text` in black with its top left at (x, y), in a 10 point font
// scaled to the page's resolution. Returns the width drawn.
int DrawText(Pix* page, const std::string& text, int x, int y);

// A bilevel page of w x h full of text lines (pseudo-random words) with
// margins of about 15 mm.
PixPtr TextPage(int w, int h, int dpi, unsigned seed = 1);

// A gray rendering of a bilevel page: paper and ink tones, a slight blur
// and sensor noise.
PixPtr ToScannedGray(Pix* bilevel, int paper = 232, int ink = 40, float noise = 5.0f);

// The page turned by `degrees`, positive counter-clockwise, growing so that
// nothing is cut off; white comes in at the corners.
PixPtr Turned(Pix* page, double degrees);

// Scanner artefacts. Coordinates and sizes in pixels; `value` is the colour
// for gray pages (bilevel pages always get black).
void AddFrame(Pix* page, int left, int top, int right, int bottom, int value = 20);
void AddSpecks(Pix* page, int count, int maxSize, int x0, int y0, int x1, int y1, unsigned seed = 7,
               int value = 30);
void AddBox(Pix* page, int x, int y, int w, int h, int value = 20);
void AddDisc(Pix* page, int cx, int cy, int diameter, int value = 20);
void AddLine(Pix* page, int x1, int y1, int x2, int y2, int width, int value = 30);
// A handwritten-looking squiggle of about w x h with a pen `pen` pixels wide.
void AddSignature(Pix* page, int x, int y, int w, int h, int pen, int value = 30);

// Black pixels of a bilevel page (inside `x, y, w, h` when given).
int Ink(Pix* bilevel);
int InkIn(Pix* bilevel, int x, int y, int w, int h);

// The skew of the text lines, in degrees, as Leptonica measures it (0 when
// it cannot tell); used to check a straightened page.
double MeasuredSkew(Pix* page);

// A barcode symbol rendered with `module` pixels per module (for 1-D
// symbols: per narrow bar) and a quiet zone, as a bilevel image. Formats by
// ZXing name: "Code128", "QRCode", "DataMatrix", "EAN-13", "Code39". 1-D
// symbols get bars `barHeight` pixels long (0: 60 modules, 100 at least).
PixPtr Barcode(const std::string& format, const std::string& text, int module, int barHeight = 0);

// Pastes a bilevel `stamp` into a page (bilevel or gray) at (x, y).
void Paste(Pix* page, Pix* stamp, int x, int y);

Image MakeImage(PixPtr pix);

// Separator sheets carrying a patch code: four bars, wide (0.2 in) or
// narrow (0.08 in) with narrow gaps, 2.5 in long, printed near an edge of
// an A4 sheet and read from that edge inward.
enum PatchEdge : unsigned { kTopEdge = 1, kBottomEdge = 2, kLeftEdge = 4, kRightEdge = 8 };
enum class PatchVariant {
    Clean,
    PhotocopyThick, // every mark thickened by about 0.025 in, with speckle
    PhotocopyThin,  // thinned by as much, with speckle and drop-outs
    TintedGray,     // mid-gray print on tinted paper, noisy (gray or colour pages only)
};
enum class PageDepth { Bilevel, Gray, Colour };

struct PatchSheet {
    char code = '1'; // '1', '2', '3', '4', '6' or 'T'
    int dpi = 300;
    int quarterTurns = 0; // the sheet turned clockwise afterwards
    double skew = 0;      // degrees, counter-clockwise
    PatchVariant variant = PatchVariant::Clean;
    PageDepth depth = PageDepth::Bilevel;
    unsigned edges = kTopEdge; // a copy of the code near each of these
    double height = 11.69;     // inches; A4 unless shortened to save time
};

// The bar widths of a code from its sheet edge inward: "WWNN" for '1'.
std::string PatchPattern(char code);

// Draws bars of `pattern` ('W' wide, 'N' narrow; any number) near `edge`,
// the first `fromEdge` inches from it, each `length` inches long and
// centred along the edge.
void DrawPatchBars(Pix* page, const std::string& pattern, PatchEdge edge, double fromEdge = 0.35,
                   double length = 2.5);

// A whole sheet: the code near the edges asked for and a few lines of text
// in the middle, then copied, skewed, rendered and turned as described.
PixPtr PatchSheetPage(const PatchSheet& sheet);

// The rendering of PatchSheetPage applied to any bilevel page (photocopy
// damage, skew, depth and tint, quarter turns); `seed` varies the damage.
PixPtr AsScanned(PixPtr page, const PatchSheet& how, unsigned seed = 11);

// Pages that must not read as a patch code, each A4 at `dpi` with the
// seed varying its layout: a form ruled with thin and thick lines, double
// and quadruple rules and a heavy frame; a table with a black header band;
// text with tall Code 128 / Code 39 symbols and a QR code.
PixPtr RuledFormPage(int dpi, unsigned seed);
PixPtr TablePage(int dpi, unsigned seed);
PixPtr BarcodeTextPage(int dpi, unsigned seed, const std::string& format);

} // namespace ll::test::pages
