#pragma once

// Internal to the imaging layer: the strips of a JPEG-compressed TIFF page
// joined into one JPEG stream without decoding the pixels (the DCT
// coefficients are moved, not quantised again), so the page needs no second
// lossy pass to become one strip.

#include <cstdint>
#include <vector>

namespace ll::imaging::detail {

struct JpegStrips {
    std::vector<std::uint8_t> tables; // the page's JPEGTables, may be empty
    std::vector<std::vector<std::uint8_t>> strips;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t rowsPerStrip = 0;
};

// The joined stream (a complete JPEG with its tables), or false when the
// strips cannot be joined as they are: strips of different tables or
// sampling, strip heights that are no whole number of block rows, or data
// libjpeg cannot read.
bool JoinJpegStrips(const JpegStrips& in, std::vector<std::uint8_t>& joined);

} // namespace ll::imaging::detail
