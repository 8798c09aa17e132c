#pragma once

#include "core/Result.h"
#include "imaging/Image.h"

#include <QImage>
#include <QRgb>
#include <QSize>

// Turning, cutting, scaling and composing pages.
namespace ll::imaging {

// Turns the page; positive degrees turn counter-clockwise. Multiples of 90
// are exact (pixels moved, none resampled). Other angles keep the depth, grow
// the page so that no corner is lost and fill the new parts with white.
// Failures (BadArgument) leave the page as it was; so for the others here.
core::Result Rotate(Image& image, double degrees);

// Cuts the page to the rectangle, clamped to the page. Fails (page kept)
// when nothing of the rectangle lies on the page.
core::Result Crop(Image& image, int left, int top, int width, int height);

// A new page holding a copy of the rectangle of `image`, clamped to the
// page; the source is left as it is. Empty when nothing of the rectangle
// lies on the page.
Image CopyArea(const Image& image, int left, int top, int width, int height);

// Scales the page to width x height pixels, keeping depth and resolution.
core::Result Resize(Image& image, int width, int height);

// A new page of one colour: 1 bit (black or white, by the colour's
// lightness), 8-bit gray or 24/32-bit colour; 200 dpi. Empty for a size of
// no pixels or of more than we accept.
Image BlankCanvas(int width, int height, int bitsPerPixel, QRgb fill = qRgb(255, 255, 255));

// Draws `source` into the area (left, top, width, height) of `target`,
// converted to the target's depth. What does not fit in the area or on the
// target is cut off (never scaled).
core::Result Paste(Image& target, const Image& source, int left, int top, int width, int height);

// A picture for the screen no larger than maxSize (an empty size keeps the
// page's size). Reduced with Leptonica before the conversion, bilevel pages
// to gray so thin strokes stay visible.
QImage ToQImage(const Image& image, QSize maxSize = {});

} // namespace ll::imaging
