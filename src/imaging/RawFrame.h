#pragma once

#include "imaging/Image.h"

#include <cstdint>
#include <vector>

namespace ll::imaging {

// One page as a scanner hands it over: rows of packed samples, top row
// first. Kept free of any library type so the scanner layer can fill it.
struct RawFrame {
    enum class Format {
        Gray,    // 8 or 16 bits per sample
        Rgb,     // three interleaved samples per pixel, 8 or 16 bits each
        Bilevel, // 1 bit per pixel, most significant bit first, 1 = black
    };

    std::vector<std::uint8_t> bytes;
    int width = 0;
    int height = 0;
    int bytesPerLine = 0;
    int depth = 0; // bits per sample: 1, 8 or 16
    Format format = Format::Gray;
    int xResolution = 0;
    int yResolution = 0;
};

// Builds a page from a frame: bilevel frames become 1-bit images, gray
// frames 8-bit, colour frames 24-bit (16-bit samples keep their high byte;
// they arrive in the machine's byte order). Returns an empty image when the
// frame's numbers do not describe its bytes.
Image ImageFromRawFrame(const RawFrame& frame);

} // namespace ll::imaging
