#include "imaging/RawFrame.h"

#include "imaging/PixelKernels.h"

#include <cstring>
#include <leptonica/allheaders.h>

namespace ll::imaging {

namespace {

// Larger than any page a scanner produces (a 1200 dpi A3 colour page has
// about 2.8e8 pixels); guards the allocation against nonsense numbers.
constexpr std::int64_t kMaxPixels = std::int64_t(1) << 30;

std::int64_t NeededBytesPerLine(const RawFrame& frame) {
    const std::int64_t width = frame.width;
    switch (frame.format) {
    case RawFrame::Format::Bilevel:
        return (width + 7) / 8;
    case RawFrame::Format::Gray:
        return width * (frame.depth / 8);
    case RawFrame::Format::Rgb:
        return width * 3 * (frame.depth / 8);
    }
    return 0;
}

bool IsConsistent(const RawFrame& frame) {
    if (frame.width <= 0 || frame.height <= 0 || frame.bytesPerLine <= 0)
        return false;
    if (std::int64_t(frame.width) * frame.height > kMaxPixels)
        return false;
    const bool depthOk = frame.format == RawFrame::Format::Bilevel
                             ? frame.depth == 1
                             : (frame.depth == 8 || frame.depth == 16);
    if (!depthOk || frame.bytesPerLine < NeededBytesPerLine(frame))
        return false;
    return std::int64_t(frame.bytes.size()) >= std::int64_t(frame.bytesPerLine) * frame.height;
}

// A 16-bit sample in the machine's byte order, reduced to its high byte.
std::uint8_t HighByte(const std::uint8_t* sample) {
    std::uint16_t value;
    std::memcpy(&value, sample, sizeof value);
    return std::uint8_t(value >> 8);
}

} // namespace

Image ImageFromRawFrame(const RawFrame& frame) {
    if (!IsConsistent(frame))
        return {};

    const bool bilevel = frame.format == RawFrame::Format::Bilevel;
    const bool rgb = frame.format == RawFrame::Format::Rgb;
    PixPtr pix(pixCreate(frame.width, frame.height, bilevel ? 1 : rgb ? 32 : 8));
    if (!pix)
        return {};

    l_uint32* data = pixGetData(pix.get());
    const int wpl = pixGetWpl(pix.get());
    for (int y = 0; y < frame.height; ++y) {
        const std::uint8_t* src = frame.bytes.data() + std::size_t(y) * frame.bytesPerLine;
        l_uint32* line = data + std::size_t(y) * wpl;
        if (bilevel) {
            // Scanners and Leptonica agree that a set bit is black and the
            // first pixel is the high bit; the pad bits are cleared.
            const int bytes = (frame.width + 7) / 8;
            for (int j = 0; j < bytes; ++j)
                SET_DATA_BYTE(line, j, src[j]);
            if (const int rest = frame.width & 7)
                SET_DATA_BYTE(line, bytes - 1, src[bytes - 1] & (0xFF00 >> rest));
        } else if (!rgb && frame.depth == 8) {
            // Whole words at once; the pixels of a last, partial word one by one.
            const int words = frame.width / 4;
            kernels::WordsFromBytes(src, line, std::size_t(words), false);
            for (int x = words * 4; x < frame.width; ++x)
                SET_DATA_BYTE(line, x, src[x]);
        } else if (!rgb) {
            for (int x = 0; x < frame.width; ++x)
                SET_DATA_BYTE(line, x, HighByte(src + 2 * x));
        } else {
            const int step = frame.depth / 8;
            for (int x = 0; x < frame.width; ++x) {
                const std::uint8_t* p = src + std::size_t(x) * 3 * step;
                const int r = step == 1 ? p[0] : HighByte(p);
                const int g = step == 1 ? p[1] : HighByte(p + 2);
                const int b = step == 1 ? p[2] : HighByte(p + 4);
                composeRGBPixel(r, g, b, line + x);
            }
        }
    }
    pixSetResolution(pix.get(), frame.xResolution, frame.yResolution);
    return Image(std::move(pix));
}

} // namespace ll::imaging
