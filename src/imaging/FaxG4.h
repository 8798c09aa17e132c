#pragma once

// Internal to the imaging layer: CCITT Group 4 (T.6) coding of bilevel rows.
// libtiff's coder works a pixel at a time; this one works on the list of
// the places where a row changes colour, found a 64-bit word at a time or
// taken straight from G4 data being decoded, so pages of other programs
// can be recoded without ever becoming pixels.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace ll::imaging::detail {

// A row as the coder and decoder see it: the ascending positions (below
// the width) at which the colour changes, white before the first pixel,
// then kEndMarks copies of the width.
inline constexpr std::size_t kEndMarks = 3;

// Codes rows one after the other; 1 (a change at even index) is coded as
// black.
class G4Encoder {
public:
    explicit G4Encoder(std::uint32_t width);
    void Reserve(std::size_t bytes) { data_.reserve(bytes); }
    void AddRow(const std::vector<std::int32_t>& changes);
    // The data, ended by an end-of-facsimile block and padded to a whole
    // byte: byte for byte what libtiff writes as the single strip of a G4
    // page.
    std::vector<std::uint8_t> Finish();

private:
    std::int32_t width_;
    std::vector<std::int32_t> ref_; // the row above
    std::vector<std::uint8_t> data_;
    std::uint64_t acc_ = 0;
    int held_ = 0;
};

// Codes `height` rows of `width` pixels, each `stride` bytes from the last,
// first pixel in the most significant bit, 1 coded as black. Bits past the
// width are ignored.
std::vector<std::uint8_t> EncodeG4(const std::uint8_t* rows, std::size_t stride,
                                   std::uint32_t width, std::uint32_t height);

// Decodes `rows` rows of plain G4 data (most significant bit first) and
// hands each row's changes to `row`. False when the data is damaged, ends
// early or uses what plain coding does not (uncompressed mode, end-of-line
// codes inside the rows); the rows handed over so far are then of no use.
bool DecodeG4(const std::uint8_t* data, std::size_t size, std::uint32_t width, std::uint32_t rows,
              const std::function<void(const std::vector<std::int32_t>&)>& row);

} // namespace ll::imaging::detail
