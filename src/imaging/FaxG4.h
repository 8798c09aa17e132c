#pragma once

// Internal to the imaging layer: CCITT Group 4 (T.6) coding of packed
// bilevel rows, for pages that are taken in from other programs. libtiff's
// encoder works a pixel at a time; this one finds the colour changes of a
// row a 64-bit word at a time and codes from the lists of changes.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ll::imaging::detail {

// Codes `height` rows of `width` pixels, each `stride` bytes from the last,
// first pixel in the most significant bit, 1 coded as black. Bits past the
// width are ignored. The data ends with an end-of-facsimile block and is
// padded to a whole byte: byte for byte what libtiff writes as the single
// strip of a G4 page.
std::vector<std::uint8_t> EncodeG4(const std::uint8_t* rows, std::size_t stride,
                                   std::uint32_t width, std::uint32_t height);

} // namespace ll::imaging::detail
