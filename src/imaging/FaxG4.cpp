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

// Appends codes to `out`; the bits short of a whole 32-bit word wait in
// the caller's `acc` and `held`, so coding can go on row after row.
class BitWriter {
public:
    BitWriter(std::vector<std::uint8_t>& out, std::uint64_t& acc, int& held)
        : out_(out), acc_(acc), held_(held) {}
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
    std::uint64_t& acc_; // the low `held_` bits are pending
    int& held_;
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
    out.insert(out.end(), kEndMarks, std::int32_t(width));
}

// ---------------------------------------------------------------- decoding

// A code's value: a run length (or a mode), and how many bits it takes
// (0: no such code).
struct Decoded {
    std::int16_t value = 0;
    std::uint8_t length = 0;
};

enum Mode : std::int16_t { kModePass = 100, kModeHorizontal = 101 };

constexpr int kWhiteBits = 12, kBlackBits = 13, kModeBits = 7;

struct DecodeTables {
    Decoded white[1 << kWhiteBits];
    Decoded black[1 << kBlackBits];
    Decoded mode[1 << kModeBits];
};

// Every index whose first bits are the code gets the code's entry.
void Enter(Decoded* table, int bits, Code c, int value) {
    const int free = bits - c.length;
    for (int i = 0; i < (1 << free); ++i)
        table[(c.bits << free) | i] = {std::int16_t(value), c.length};
}

DecodeTables MakeDecodeTables() {
    DecodeTables t;
    for (int i = 0; i < 64; ++i) {
        Enter(t.white, kWhiteBits, kWhiteTerm[i], i);
        Enter(t.black, kBlackBits, kBlackTerm[i], i);
    }
    for (int i = 0; i < 27; ++i) {
        Enter(t.white, kWhiteBits, kWhiteMakeUp[i], 64 * (i + 1));
        Enter(t.black, kBlackBits, kBlackMakeUp[i], 64 * (i + 1));
    }
    for (int i = 0; i < 13; ++i) {
        Enter(t.white, kWhiteBits, kSharedMakeUp[i], 1792 + 64 * i);
        Enter(t.black, kBlackBits, kSharedMakeUp[i], 1792 + 64 * i);
    }
    Enter(t.mode, kModeBits, kPass, kModePass);
    Enter(t.mode, kModeBits, kHorizontal, kModeHorizontal);
    for (int d = -3; d <= 3; ++d)
        Enter(t.mode, kModeBits, kVertical[d + 3], d);
    return t;
}

const DecodeTables& Tables() {
    static const DecodeTables tables = MakeDecodeTables();
    return tables;
}

// Reads bits first to last, most significant bit of each byte first. Past
// the end it reads zeros, which no code of a row begins with for long.
class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size) : at_(data), end_(data + size) {}
    std::uint32_t Peek(int n) {
        while (held_ <= 56) {
            std::uint64_t byte = 0;
            if (at_ < end_)
                byte = *at_++;
            else
                past_ += 8;
            acc_ |= byte << (56 - held_);
            held_ += 8;
        }
        return std::uint32_t(acc_ >> (64 - n));
    }
    void Skip(int n) {
        acc_ <<= n;
        held_ -= n;
    }
    // Bits were taken from past the end.
    bool Overrun() const { return past_ > std::size_t(held_); }

private:
    const std::uint8_t* at_;
    const std::uint8_t* end_;
    std::uint64_t acc_ = 0; // the top `held_` bits are the next ones
    int held_ = 0;
    std::size_t past_ = 0; // zero bits supplied past the end
};

// One run: make-up codes, then a terminating code. -1 for no valid code.
std::int32_t ReadRun(BitReader& in, const Decoded* table, int bits, std::int32_t limit) {
    std::int32_t run = 0;
    while (true) {
        const Decoded d = table[in.Peek(bits)];
        if (d.length == 0)
            return -1;
        in.Skip(d.length);
        run += d.value;
        if (run > limit)
            return -1;
        if (d.value < 64)
            return run;
    }
}

// Decodes one row against the row above it (both as FindChanges gives
// them). False when the data is not a valid row.
bool DecodeRow(BitReader& in, const std::vector<std::int32_t>& ref, std::vector<std::int32_t>& cur,
               std::int32_t width) {
    const DecodeTables& t = Tables();
    cur.clear();
    // A change where the last one is undoes it (a run of no length).
    const auto change = [&](std::int32_t x) {
        if (x >= width)
            return;
        if (!cur.empty() && cur.back() == x)
            cur.pop_back();
        else
            cur.push_back(x);
    };
    std::int32_t a0 = -1;
    std::size_t ib = 0;
    while (a0 < width) {
        while (ref[ib] <= a0)
            ++ib;
        const std::size_t colour = cur.size() & 1; // 1: black
        const std::size_t k = ib + ((ib ^ colour) & 1);
        const std::int32_t b1 = ref[k], b2 = ref[k + 1];
        const Decoded mode = t.mode[in.Peek(kModeBits)];
        if (mode.length == 0)
            return false;
        in.Skip(mode.length);
        if (mode.value == kModePass) {
            if (b2 >= width)
                return false;
            a0 = b2;
        } else if (mode.value == kModeHorizontal) {
            const std::int32_t from = a0 < 0 ? 0 : a0;
            const std::int32_t r1 = colour ? ReadRun(in, t.black, kBlackBits, width)
                                           : ReadRun(in, t.white, kWhiteBits, width);
            const std::int32_t r2 = colour ? ReadRun(in, t.white, kWhiteBits, width)
                                           : ReadRun(in, t.black, kBlackBits, width);
            if (r1 < 0 || r2 < 0 || from + r1 + r2 > width)
                return false;
            change(from + r1);
            change(from + r1 + r2);
            a0 = from + r1 + r2;
        } else {
            const std::int32_t a1 = b1 + mode.value;
            if (a1 <= a0 || a1 < 0 || a1 > width)
                return false;
            change(a1);
            a0 = a1;
        }
    }
    cur.insert(cur.end(), kEndMarks, width);
    return !in.Overrun();
}

} // namespace

// ---------------------------------------------------------------- coder

G4Encoder::G4Encoder(std::uint32_t width)
    : width_(std::int32_t(width)), ref_(kEndMarks, std::int32_t(width)) {}

void G4Encoder::AddRow(const std::vector<std::int32_t>& cur) {
    BitWriter out(data_, acc_, held_);
    const std::vector<std::int32_t>& ref = ref_;
    // a0 starts just before the row, white. The colour at a0 is the parity
    // of the changes up to it: cur[ia] is the first change after a0,
    // ref[ib] the first change of the line above after a0.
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
        if (a0 >= width_)
            break;
        while (ref[ib] <= a0)
            ++ib;
    }
    ref_ = cur;
}

std::vector<std::uint8_t> G4Encoder::Finish() {
    BitWriter out(data_, acc_, held_);
    // End of facsimile block: two end-of-line codes.
    out.Put(kEol);
    out.Put(kEol);
    out.Flush();
    return std::move(data_);
}

std::vector<std::uint8_t> EncodeG4(const std::uint8_t* rows, std::size_t stride,
                                   std::uint32_t width, std::uint32_t height) {
    G4Encoder coder(width);
    coder.Reserve(std::size_t(height) * 16 + 64);
    std::vector<std::int32_t> changes;
    for (std::uint32_t y = 0; y < height; ++y) {
        FindChanges(rows + std::size_t(y) * stride, width, changes);
        coder.AddRow(changes);
    }
    return coder.Finish();
}

bool DecodeG4(const std::uint8_t* data, std::size_t size, std::uint32_t width, std::uint32_t rows,
              const std::function<void(const std::vector<std::int32_t>&)>& row) {
    if (width == 0 || width > 0x7fffffffu)
        return false;
    BitReader in(data, size);
    std::vector<std::int32_t> ref(kEndMarks, std::int32_t(width)), cur;
    for (std::uint32_t y = 0; y < rows; ++y) {
        if (!DecodeRow(in, ref, cur, std::int32_t(width)))
            return false;
        row(cur);
        ref.swap(cur);
    }
    return true;
}

} // namespace ll::imaging::detail
