/*
 * Turns, cuts, scales, pastes and displays pages through Leptonica. Rotate, Crop and Resize build
 * a second Pix beside the page's own and pass it to Done, which swaps it in or, given null,
 * reports a failure with the page untouched. Paste differs: it draws straight into the target's
 * pixels. Crop and CopyArea share ClipArea, so both clamp a rectangle alike. Sizes and positions
 * are widened to 64 bits before they are added or multiplied.
 */
#include "imaging/Geometry.h"

#include <algorithm>
#include <cmath>
#include <leptonica/allheaders.h>

namespace ll::imaging {

namespace {

// boxDestroy wants the address of a pointer and sets it to null; here that is the parameter, a
// local copy.
struct BoxDeleter {
    void operator()(Box* b) const noexcept { boxDestroy(&b); }
};
using BoxPtr = std::unique_ptr<Box, BoxDeleter>;

constexpr int kCanvasDpi = 200;

core::Result BadArgument(const QString& what) {
    return core::Fail(core::FailKind::BadArgument, what);
}

// Leptonica returns no pixels for a bad argument or when memory runs out.
core::Result Done(Image& image, PixPtr pix, const char* operation) {
    if (!pix)
        return BadArgument(QString("the page cannot be %1").arg(operation));
    image.ResetPixels(std::move(pix));
    return {};
}

// The pixels converted to `depth` (1, 8 or 32).
PixPtr ToDepth(Pix* pix, int depth) {
    // A clone shares its pixels with the page, so callers may read the result but must not write
    // to it. With a colormap the stored values are indices, not shades, so such a page is
    // converted even when the depth already matches.
    if (pixGetDepth(pix) == depth && !pixGetColormap(pix))
        return PixPtr(pixClone(pix));
    switch (depth) {
    case 1:
        // Gray values below 128 become 1, which is black.
        return PixPtr(pixConvertTo1(pix, 128));
    case 8:
        return PixPtr(pixConvertTo8(pix, 0));
    default:
        return PixPtr(pixConvertTo32(pix));
    }
}

} // namespace

core::Result Rotate(Image& image, double degrees) {
    if (image.IsEmpty())
        return BadArgument("no page to turn");
    if (!std::isfinite(degrees))
        return BadArgument("no angle to turn by");
    // For -90 degrees whole is -1 and ccw becomes 3, so Leptonica is asked for 4 - 3 = 1 clockwise
    // quarter. The second fmod turns the 4 that a whole of 0 would give back into 0.
    const double quarters = degrees / 90.0;
    const double whole = std::round(quarters);
    if (std::abs(quarters - whole) < 1e-9) {
        // Leptonica turns clockwise in quarter turns; ours are counter-clockwise.
        const int ccw = int(std::fmod(std::fmod(whole, 4.0) + 4.0, 4.0));
        if (ccw == 0)
            return {};
        const int xres = image.XResolution(), yres = image.YResolution();
        // An odd number of quarters swaps the axes, so a 204 x 98 dpi page must become 98 x 204;
        // otherwise it would be shown or printed out of proportion.
        PixPtr turned(pixRotateOrth(image.pix(), 4 - ccw));
        if (turned && ccw % 2)
            pixSetResolution(turned.get(), yres, xres);
        return Done(image, std::move(turned), "turned");
    }
    Pix* pix = image.pix();
    // Sampling copies existing pixels, so a bilevel page stays bilevel; area mapping blends
    // neighbours, which suits gray and colour.
    const int type = pixGetDepth(pix) == 1 ? L_ROTATE_SAMPLING : L_ROTATE_AREA_MAP;
    // Leptonica's angles are clockwise; giving the size embeds the page in
    // one large enough for the turned page.
    PixPtr turned(pixRotate(pix, float(-degrees * M_PI / 180.0), type, L_BRING_IN_WHITE,
                            pixGetWidth(pix), pixGetHeight(pix)));
    if (turned)
        pixCopyResolution(turned.get(), pix);
    return Done(image, std::move(turned), "turned");
}

namespace {

// A copy of the part of (left, top, width, height) that lies on the page;
// null when none does.
PixPtr ClipArea(const Image& image, int left, int top, int width, int height) {
    if (image.IsEmpty() || width <= 0 || height <= 0)
        return {};
    // On a page 100 wide, left -10 and width 50 give x0 = 0 and x1 = 40, so 40 columns remain. The
    // far edges are summed as long long because left + width can exceed an int.
    const int x0 = std::max(left, 0), y0 = std::max(top, 0);
    const int x1 = int(std::min<long long>(image.Width(), (long long)left + width));
    const int y1 = int(std::min<long long>(image.Height(), (long long)top + height));
    if (x1 <= x0 || y1 <= y0)
        return {};
    BoxPtr box(boxCreate(x0, y0, x1 - x0, y1 - y0));
    PixPtr cut(pixClipRectangle(image.pix(), box.get(), nullptr));
    if (cut)
        pixCopyResolution(cut.get(), image.pix());
    return cut;
}

} // namespace

core::Result Crop(Image& image, int left, int top, int width, int height) {
    if (image.IsEmpty())
        return BadArgument("no page to cut");
    PixPtr cut = ClipArea(image, left, top, width, height);
    if (!cut)
        return BadArgument(QString("the area %1,%2 %3 x %4 is not on the page")
                               .arg(left)
                               .arg(top)
                               .arg(width)
                               .arg(height));
    return Done(image, std::move(cut), "cut");
}

Image CopyArea(const Image& image, int left, int top, int width, int height) {
    // The copy keeps the resolution but carries no source file or page number.
    PixPtr cut = ClipArea(image, left, top, width, height);
    return cut ? Image(std::move(cut)) : Image();
}

core::Result Resize(Image& image, int width, int height) {
    if (image.IsEmpty())
        return BadArgument("no page to scale");
    // The limit itself passes: 20000 x 12500 is exactly 250,000,000 pixels.
    if (width <= 0 || height <= 0 || (long long)width * height > 250'000'000LL)
        return BadArgument(QString("no page of %1 x %2 pixels can be made").arg(width).arg(height));
    if (width == image.Width() && height == image.Height())
        return {};
    PixPtr scaled(pixScaleToSize(image.pix(), width, height));
    if (scaled)
        pixCopyResolution(scaled.get(), image.pix());
    return Done(image, std::move(scaled), "scaled");
}

Image BlankCanvas(int width, int height, int bitsPerPixel, QRgb fill) {
    if (width <= 0 || height <= 0 || (long long)width * height > 250'000'000LL)
        return {};
    const int depth = bitsPerPixel <= 1 ? 1 : bitsPerPixel <= 8 ? 8 : 32;
    PixPtr pix(pixCreate(width, height, depth));
    if (!pix)
        return {};
    // A new Pix is all zeros, which is white at depth 1 but black at the other depths. So a
    // bilevel canvas needs filling just for a dark colour (gray 127 or less), the others in each
    // case.
    if (depth == 1) {
        if (qGray(fill) < 128)
            pixSetAll(pix.get());
    } else if (depth == 8) {
        pixSetAllArbitrary(pix.get(), l_uint32(qGray(fill)));
    } else {
        // Leptonica keeps red in the top byte of the word, then green, then blue; the lowest byte
        // is left zero and the three samples set below say it is not alpha.
        pixSetAllArbitrary(pix.get(), (l_uint32(qRed(fill)) << 24) |
                                          (l_uint32(qGreen(fill)) << 16) |
                                          (l_uint32(qBlue(fill)) << 8));
        pixSetSpp(pix.get(), 3);
    }
    pixSetResolution(pix.get(), kCanvasDpi, kCanvasDpi);
    return Image(std::move(pix));
}

core::Result Paste(Image& target, const Image& source, int left, int top, int width, int height) {
    if (target.IsEmpty() || source.IsEmpty())
        return BadArgument("no page to draw on or to draw");
    if (width <= 0 || height <= 0)
        return BadArgument("no area to draw into");
    PixPtr src = ToDepth(source.pix(), pixGetDepth(target.pix()));
    if (!src)
        return BadArgument("the page cannot be converted to the target's depth");
    // An area of 300 x 300 and a source of 200 x 100 copy 200 x 100 pixels; the rest of the area
    // keeps what the target had.
    const int w = std::min(width, source.Width()), h = std::min(height, source.Height());
    // Rasterop clips at the target's edges.
    if (pixRasterop(target.pix(), left, top, w, h, PIX_SRC, src.get(), 0, 0))
        return BadArgument("the page cannot be drawn");
    return {};
}

QImage ToQImage(const Image& image, QSize maxSize) {
    if (image.IsEmpty())
        return {};
    Pix* pix = image.pix();
    const int w = pixGetWidth(pix), h = pixGetHeight(pix);
    // Starting the minimum at 1.0 keeps small pages from being enlarged. A page of 1700 x 2200
    // with a limit of 850 x 550 gives min(1, 0.5, 0.25) = 0.25.
    double scale = 1.0;
    if (maxSize.isValid() && !maxSize.isEmpty())
        scale = std::min({1.0, double(maxSize.width()) / w, double(maxSize.height()) / h});
    PixPtr view;
    const int depth = pixGetDepth(pix);
    if (pixGetColormap(pix))
        view.reset(pixConvertTo32(pix));
    else if (depth == 1)
        view.reset(scale < 1.0 ? pixScaleToGray(pix, float(scale)) : pixConvertTo8(pix, 0));
    else if (depth == 8 || depth == 32)
        view.reset(scale < 1.0 ? pixScaleAreaMap(pix, float(scale), float(scale)) : pixClone(pix));
    else
        view.reset(pixConvertTo8(pix, 0));
    // The copy loops below know two layouts, gray bytes and 32-bit colour words without a
    // colormap, so whatever else came out is converted first.
    if (view && pixGetDepth(view.get()) != 8 && pixGetDepth(view.get()) != 32)
        view.reset(pixConvertTo32(view.get()));
    if (!view)
        return {};
    if (pixGetColormap(view.get()))
        view.reset(pixConvertTo32(view.get()));
    if (!view)
        return {};
    const int vw = pixGetWidth(view.get()), vh = pixGetHeight(view.get());
    const int wpl = pixGetWpl(view.get());
    const l_uint32* data = pixGetData(view.get());
    const bool gray = pixGetDepth(view.get()) == 8;
    QImage out(vw, vh, gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (out.isNull())
        return {};
    for (int y = 0; y < vh; ++y) {
        // Rows are copied one at a time because Leptonica and Qt each have their own row stride;
        // wpl counts 32-bit words, not bytes.
        const l_uint32* line = data + size_t(y) * wpl;
        uchar* dst = out.scanLine(y);
        if (gray) {
            // Leptonica packs pixels from the top of each 32-bit word, so on a little-endian
            // machine the bytes are not in pixel order in memory; the macro finds the right one.
            for (int x = 0; x < vw; ++x)
                dst[x] = uchar(GET_DATA_BYTE(line, x));
        } else {
            auto* rgb = reinterpret_cast<QRgb*>(dst);
            // The word 0x11223300 becomes 0xff112233: red, green and blue move down one byte and
            // the top byte is made opaque.
            for (int x = 0; x < vw; ++x)
                rgb[x] = 0xff000000u | (line[x] >> 8);
        }
    }
    return out;
}

} // namespace ll::imaging
