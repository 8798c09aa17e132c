#include "imaging/FaxG4.h"

#include <cstdlib>
#include <cstring>

namespace ll::imaging::detail {
namespace {

struct Code {
    std::uint16_t bits = 0;
    std::uint8_t length = 0;
};

// Codes are written as they appear in the coding tables, most significant
// bit first.
constexpr Code C(const char* s) {
    Code c;
    for (; *s; ++s) {
        c.bits = std::uint16_t((c.bits << 1) | (*s == '1' ? 1 : 0));
        ++c.length;
    }
    return c;
}

// Terminating codes for runs of 0 .. 63.
constexpr Code kWhiteTerm[64] = {
    C("00110101"), C("000111"),   C("0111"),     C("1000"),     C("1011"),     C("1100"),
    C("1110"),     C("1111"),     C("10011"),    C("10100"),    C("00111"),    C("01000"),
    C("001000"),   C("000011"),   C("110100"),   C("110101"),   C("101010"),   C("101011"),
    C("0100111"),  C("0001100"),  C("0001000"),  C("0010111"),  C("0000011"),  C("0000100"),
    C("0101000"),  C("0101011"),  C("0010011"),  C("0100100"),  C("0011000"),  C("00000010"),
    C("00000011"), C("00011010"), C("00011011"), C("00010010"), C("00010011"), C("00010100"),
    C("00010101"), C("00010110"), C("00010111"), C("00101000"), C("00101001"), C("00101010"),
    C("00101011"), C("00101100"), C("00101101"), C("00000100"), C("00000101"), C("00001010"),
    C("00001011"), C("01010010"), C("01010011"), C("01010100"), C("01010101"), C("00100100"),
    C("00100101"), C("01011000"), C("01011001"), C("01011010"), C("01011011"), C("01001010"),
    C("01001011"), C("00110010"), C("00110011"), C("00110100"),
};
constexpr Code kBlackTerm[64] = {
    C("0000110111"),   C("010"),          C("11"),           C("10"),           C("011"),
    C("0011"),         C("0010"),         C("00011"),        C("000101"),       C("000100"),
    C("0000100"),      C("0000101"),      C("0000111"),      C("00000100"),     C("00000111"),
    C("000011000"),    C("0000010111"),   C("0000011000"),   C("0000001000"),   C("00001100111"),
    C("00001101000"),  C("00001101100"),  C("00000110111"),  C("00000101000"),  C("00000010111"),
    C("00000011000"),  C("000011001010"), C("000011001011"), C("000011001100"), C("000011001101"),
    C("000001101000"), C("000001101001"), C("000001101010"), C("000001101011"), C("000011010010"),
    C("000011010011"), C("000011010100"), C("000011010101"), C("000011010110"), C("000011010111"),
    C("000001101100"), C("000001101101"), C("000011011010"), C("000011011011"), C("000001010100"),
    C("000001010101"), C("000001010110"), C("000001010111"), C("000001100100"), C("000001100101"),
    C("000001010010"), C("000001010011"), C("000000100100"), C("000000110111"), C("000000111000"),
    C("000000100111"), C("000000101000"), C("000001011000"), C("000001011001"), C("000000101011"),
    C("000000101100"), C("000001011010"), C("000001100110"), C("000001100111"),
};
// Make-up codes for 64, 128, .. 1728, then the ones both colours share for
// 1792 .. 2560.
constexpr Code kWhiteMakeUp[27] = {
    C("11011"),     C("10010"),     C("010111"),    C("0110111"),   C("00110110"),  C("00110111"),
    C("01100100"),  C("01100101"),  C("01101000"),  C("01100111"),  C("011001100"), C("011001101"),
    C("011010010"), C("011010011"), C("011010100"), C("011010101"), C("011010110"), C("011010111"),
    C("011011000"), C("011011001"), C("011011010"), C("011011011"), C("010011000"), C("010011001"),
    C("010011010"), C("011000"),    C("010011011"),
};
constexpr Code kBlackMakeUp[27] = {
    C("0000001111"),    C("000011001000"),  C("000011001001"),  C("000001011011"),
    C("000000110011"),  C("000000110100"),  C("000000110101"),  C("0000001101100"),
    C("0000001101101"), C("0000001001010"), C("0000001001011"), C("0000001001100"),
    C("0000001001101"), C("0000001110010"), C("0000001110011"), C("0000001110100"),
    C("0000001110101"), C("0000001110110"), C("0000001110111"), C("0000001010010"),
    C("0000001010011"), C("0000001010100"), C("0000001010101"), C("0000001011010"),
    C("0000001011011"), C("0000001100100"), C("0000001100101"),
};
constexpr Code kSharedMakeUp[13] = {
    C("00000001000"),  C("00000001100"),  C("00000001101"),  C("000000010010"), C("000000010011"),
    C("000000010100"), C("000000010101"), C("000000010110"), C("000000010111"), C("000000011100"),
    C("000000011101"), C("000000011110"), C("000000011111"),
};
constexpr Code kPass = C("0001");
constexpr Code kHorizontal = C("001");
// Vertical modes by a1 - b1, from -3 to 3.
constexpr Code kVertical[7] = {C("0000010"), C("000010"), C("010"),    C("1"),
                               C("011"),     C("000011"), C("0000011")};
constexpr Code kEol = C("000000000001");

class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
    void Put(Code c) {
        acc_ = (acc_ << c.length) | c.bits;
        held_ += c.length;
        if (held_ >= 32) {
            held_ -= 32;
            const auto word = std::uint32_t(acc_ >> held_);
            const std::uint8_t bytes[4] = {std::uint8_t(word >> 24), std::uint8_t(word >> 16),
                                           std::uint8_t(word >> 8), std::uint8_t(word)};
            out_.insert(out_.end(), bytes, bytes + 4);
        }
    }
    // The last byte is padded with zero bits.
    void Flush() {
        while (held_ >= 8) {
            held_ -= 8;
            out_.push_back(std::uint8_t(acc_ >> held_));
        }
        if (held_ > 0)
            out_.push_back(std::uint8_t(acc_ << (8 - held_)));
        held_ = 0;
    }

private:
    std::vector<std::uint8_t>& out_;
    std::uint64_t acc_ = 0; // the low `held_` bits are pending
    int held_ = 0;
};

void PutRun(BitWriter& out, std::int32_t run, const Code* term, const Code* makeUp) {
    while (run >= 2624) {
        out.Put(kSharedMakeUp[12]);
        run -= 2560;
    }
    if (run >= 64) {
        const int m = run >> 6;
        out.Put(m <= 27 ? makeUp[m - 1] : kSharedMakeUp[m - 28]);
        run -= m << 6;
    }
    out.Put(term[run]);
}

// The positions at which a row changes colour (white before the first
// pixel), then three end marks at `width`.
void FindChanges(const std::uint8_t* row, std::uint32_t width, std::vector<std::int32_t>& out) {
    out.clear();
    const std::size_t bytes = (std::size_t(width) + 7) / 8;
    const std::size_t words = (std::size_t(width) + 63) / 64;
    std::uint64_t previous = 0; // the last pixel of the word before
    for (std::size_t i = 0; i < words; ++i) {
        std::uint64_t w = 0;
        const std::size_t at = i * 8;
        if (at + 8 <= bytes) {
            std::memcpy(&w, row + at, 8);
            w = __builtin_bswap64(w);
        } else {
            for (std::size_t b = at; b < bytes; ++b)
                w |= std::uint64_t(row[b]) << (56 - 8 * (b - at));
        }
        std::uint64_t changes = w ^ ((w >> 1) | (previous << 63));
        previous = w & 1;
        if (i + 1 == words && width % 64 != 0)
            changes &= ~0ull << (64 - width % 64);
        while (changes) {
            const int z = __builtin_clzll(changes);
            out.push_back(std::int32_t(i * 64 + std::size_t(z)));
            changes ^= (1ull << 63) >> z;
        }
    }
    out.insert(out.end(), 3, std::int32_t(width));
}

} // namespace

std::vector<std::uint8_t> EncodeG4(const std::uint8_t* rows, std::size_t stride,
                                   std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> data;
    data.reserve(std::size_t(height) * 16 + 64);
    BitWriter out(data);
    // The reference line above the first row is white.
    std::vector<std::int32_t> ref(3, std::int32_t(width)), cur;
    ref.reserve(64);
    cur.reserve(64);
    const std::int32_t end = std::int32_t(width);
    for (std::uint32_t y = 0; y < height; ++y) {
        FindChanges(rows + std::size_t(y) * stride, width, cur);
        // a0 starts just before the row, white. The colour at a0 is the
        // parity of the changes up to it: cur[ia] is the first change after
        // a0, ref[ib] the first change of the line above after a0.
        std::int32_t a0 = -1;
        std::size_t ia = 0, ib = 0;
        while (true) {
            // b1 turns to the colour opposite a0's: changes at even indices
            // turn black.
            const std::size_t k = ib + ((ib ^ ia) & 1);
            const std::int32_t b1 = ref[k], b2 = ref[k + 1], a1 = cur[ia];
            if (b2 < a1) {
                out.Put(kPass);
                a0 = b2;
            } else if (std::abs(a1 - b1) <= 3) {
                out.Put(kVertical[a1 - b1 + 3]);
                a0 = a1;
                ++ia;
            } else {
                const std::int32_t a2 = cur[ia + 1], from = a0 < 0 ? 0 : a0;
                out.Put(kHorizontal);
                if (ia & 1) {
                    PutRun(out, a1 - from, kBlackTerm, kBlackMakeUp);
                    PutRun(out, a2 - a1, kWhiteTerm, kWhiteMakeUp);
                } else {
                    PutRun(out, a1 - from, kWhiteTerm, kWhiteMakeUp);
                    PutRun(out, a2 - a1, kBlackTerm, kBlackMakeUp);
                }
                a0 = a2;
                ia += 2;
            }
            if (a0 >= end)
                break;
            while (ref[ib] <= a0)
                ++ib;
        }
        ref.swap(cur);
    }
    // End of facsimile block: two end-of-line codes.
    out.Put(kEol);
    out.Put(kEol);
    out.Flush();
    return data;
}

} // namespace ll::imaging::detail
