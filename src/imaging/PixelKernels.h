#pragma once

// Private to the imaging layer: the inner loops of the clean-up steps that
// run on every pixel of a page, kept apart so that they are built with the
// compiler's full optimisation, and for wider vector units where the
// processor has them.

#include <cstddef>
#include <cstdint>

namespace ll::imaging::kernels {

// Leptonica keeps 1- and 8-bit rows in 32-bit words, first pixel in the
// most significant byte; plain rows have the first pixel first in memory.
// Each turns into the other by swapping the bytes of every word.
void BytesFromWords(const std::uint32_t* src, std::uint8_t* dst, std::size_t words);

// The other way; with `invert` every byte is complemented on the way.
// `src` may be the memory of `dst`.
void WordsFromBytes(const std::uint8_t* src, std::uint32_t* dst, std::size_t words, bool invert);

// One row of bilinear samples from a plain 8-bit page of rows `stride`
// bytes apart: out[i] is the sample at (sx + i stepX, sy + i stepY) in
// 16.16 fixed point, whose four neighbours must lie in the page. With
// `narrow` (every coordinate fits 15.16 bits and every offset 31 bits) it
// may read up to 2 bytes past the last neighbour, and runs eight samples
// at a time where the processor can.
void BilinearRow(const std::uint8_t* src, std::size_t stride, std::uint8_t* out, int n,
                 std::int64_t sx, std::int64_t sy, std::int64_t stepX, std::int64_t stepY,
                 bool narrow);

// One row of a half-size 8-bit page in Leptonica words: each pixel the
// mean (rounded down) of a 2x2 block of rows `row0` and `row1`, which hold
// `srcWords` words. Writes the words of `outPixels` pixels; the rest of
// the last word is 0.
void HalveGrayRow(const std::uint32_t* row0, const std::uint32_t* row1, std::size_t srcWords,
                  std::uint32_t* out, std::size_t outPixels);

// One row of a 1-bit ink mask from an 8-bit row in Leptonica words: a pixel
// x is ink (1) when its value is at most its limit, limit[x ^ 3] (the limits
// are laid out as the row's own bytes, 4 * ceil(width / 4) of them). Writes
// (width + 31) / 32 words, 0 past `width`.
void InkRow(const std::uint32_t* gray, const std::uint8_t* limit, int width, std::uint32_t* out);

// Adds the bytes of a row in Leptonica words, as they lie in memory (4 per
// word), to `sums`: sums[i] += byte i, for 4 * `words` bytes; with `first`
// they are set instead (sums[i] = byte i).
void AddRowBytes(const std::uint32_t* row, std::uint16_t* sums, std::size_t words, bool first);

} // namespace ll::imaging::kernels
