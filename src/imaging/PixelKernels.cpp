#include "imaging/PixelKernels.h"

#include <cstring>

#if defined(__GNUC__) && defined(__x86_64__)
#define LL_AVX2_PATHS 1 // hand-written AVX2 loops, taken when the processor has it
#include <immintrin.h>
#endif

// The loops below are written for the compiler's vectoriser; where the
// processor has AVX2 a second copy built for it is chosen at load time.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
#define LL_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define LL_WIDE_VECTORS
#endif

namespace ll::imaging::kernels {

namespace {

inline std::uint32_t Load32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

bool HasAvx2() {
#ifdef LL_AVX2_PATHS
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

} // namespace

LL_WIDE_VECTORS
void BytesFromWords(const std::uint32_t* src, std::uint8_t* dst, std::size_t words) {
    for (std::size_t i = 0; i < words; ++i) {
        const std::uint32_t v = __builtin_bswap32(src[i]);
        std::memcpy(dst + 4 * i, &v, 4);
    }
}

LL_WIDE_VECTORS
void WordsFromBytes(const std::uint8_t* src, std::uint32_t* dst, std::size_t words, bool invert) {
    const std::uint32_t flip = invert ? 0xffffffffu : 0u;
    for (std::size_t i = 0; i < words; ++i)
        dst[i] = __builtin_bswap32(Load32(src + 4 * i)) ^ flip;
}

namespace {

inline std::uint8_t Bilinear(const std::uint8_t* r0, std::size_t stride, std::int32_t fx,
                             std::int32_t fy) {
    const std::uint8_t* r1 = r0 + stride;
    const std::int32_t top = r0[0] * 256 + (r0[1] - r0[0]) * fx;
    const std::int32_t bottom = r1[0] * 256 + (r1[1] - r1[0]) * fx;
    return static_cast<std::uint8_t>((top * 256 + (bottom - top) * fy + 32768) >> 16);
}

#ifdef LL_AVX2_PATHS
// Eight samples at a time: the four neighbours of each come from two
// gathers of four bytes (the pixel and its right neighbour, in each row).
__attribute__((target("avx2"))) int BilinearRowAvx2(const std::uint8_t* src, std::size_t stride,
                                                    std::uint8_t* out, int n, std::int32_t sx,
                                                    std::int32_t sy, std::int32_t stepX,
                                                    std::int32_t stepY) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i x =
        _mm256_add_epi32(_mm256_set1_epi32(sx), _mm256_mullo_epi32(lane, _mm256_set1_epi32(stepX)));
    __m256i y =
        _mm256_add_epi32(_mm256_set1_epi32(sy), _mm256_mullo_epi32(lane, _mm256_set1_epi32(stepY)));
    const __m256i stepX8 = _mm256_set1_epi32(8 * stepX), stepY8 = _mm256_set1_epi32(8 * stepY);
    const __m256i rowBytes = _mm256_set1_epi32(static_cast<std::int32_t>(stride));
    const __m256i byte = _mm256_set1_epi32(0xff), half = _mm256_set1_epi32(32768);
    const auto* row0 = reinterpret_cast<const int*>(src);
    const auto* row1 = reinterpret_cast<const int*>(src + stride);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i index = _mm256_add_epi32(
            _mm256_mullo_epi32(_mm256_srai_epi32(y, 16), rowBytes), _mm256_srai_epi32(x, 16));
        const __m256i fx = _mm256_and_si256(_mm256_srai_epi32(x, 8), byte);
        const __m256i fy = _mm256_and_si256(_mm256_srai_epi32(y, 8), byte);
        const __m256i p0 = _mm256_i32gather_epi32(row0, index, 1);
        const __m256i p1 = _mm256_i32gather_epi32(row1, index, 1);
        const __m256i a = _mm256_and_si256(p0, byte);
        const __m256i b = _mm256_and_si256(_mm256_srli_epi32(p0, 8), byte);
        const __m256i c = _mm256_and_si256(p1, byte);
        const __m256i d = _mm256_and_si256(_mm256_srli_epi32(p1, 8), byte);
        const __m256i top = _mm256_add_epi32(_mm256_slli_epi32(a, 8),
                                             _mm256_mullo_epi32(_mm256_sub_epi32(b, a), fx));
        const __m256i bottom = _mm256_add_epi32(_mm256_slli_epi32(c, 8),
                                                _mm256_mullo_epi32(_mm256_sub_epi32(d, c), fx));
        const __m256i value = _mm256_srai_epi32(
            _mm256_add_epi32(
                _mm256_add_epi32(_mm256_slli_epi32(top, 8),
                                 _mm256_mullo_epi32(_mm256_sub_epi32(bottom, top), fy)),
                half),
            16);
        // Eight 32-bit values (0..255) to eight bytes.
        const __m128i words =
            _mm_packus_epi32(_mm256_castsi256_si128(value), _mm256_extracti128_si256(value, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words, words));
        x = _mm256_add_epi32(x, stepX8);
        y = _mm256_add_epi32(y, stepY8);
    }
    return i;
}
#endif

} // namespace

void BilinearRow(const std::uint8_t* src, std::size_t stride, std::uint8_t* out, int n,
                 std::int64_t sx, std::int64_t sy, std::int64_t stepX, std::int64_t stepY,
                 bool narrow) {
    int i = 0;
#ifdef LL_AVX2_PATHS
    if (narrow && HasAvx2()) {
        i = BilinearRowAvx2(src, stride, out, n, std::int32_t(sx), std::int32_t(sy),
                            std::int32_t(stepX), std::int32_t(stepY));
        sx += stepX * i;
        sy += stepY * i;
    }
#else
    (void)narrow;
#endif
    for (; i < n; ++i, sx += stepX, sy += stepY)
        out[i] = Bilinear(src + std::size_t(sy >> 16) * stride + std::size_t(sx >> 16), stride,
                          std::int32_t((sx >> 8) & 0xff), std::int32_t((sy >> 8) & 0xff));
}

namespace {

#ifdef LL_AVX2_PATHS
// Whole output words of HalveGrayRow, four at a time: pair sums of each
// row, added, quartered, and the two halves of each source word's result
// put in output order.
__attribute__((target("avx2"))) std::size_t HalveWordsAvx2(const std::uint32_t* row0,
                                                           const std::uint32_t* row1,
                                                           std::size_t outWords,
                                                           std::uint32_t* out) {
    const __m256i ones = _mm256_set1_epi8(1);
    std::size_t m = 0;
    for (; m + 4 <= outWords; m += 4) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0 + 2 * m));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1 + 2 * m));
        __m256i sums =
            _mm256_add_epi16(_mm256_maddubs_epi16(a, ones), _mm256_maddubs_epi16(b, ones));
        sums = _mm256_srli_epi16(sums, 2);
        // Each 32-bit lane holds one source word's two means in memory
        // order; an output word takes the next source word's pair first.
        sums = _mm256_shuffle_epi32(sums, _MM_SHUFFLE(2, 3, 0, 1));
        const __m256i bytes = _mm256_packus_epi16(sums, sums);
        const __m256i joined = _mm256_permute4x64_epi64(bytes, _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + m), _mm256_castsi256_si128(joined));
    }
    return m;
}
#endif

} // namespace

void HalveGrayRow(const std::uint32_t* row0, const std::uint32_t* row1, std::size_t srcWords,
                  std::uint32_t* out, std::size_t outPixels) {
    // Two source words (8 pixels) make one output word (4 pixels). Pairs
    // of neighbours are summed in 16-bit lanes: no carry crosses a lane.
    auto means = [](std::uint32_t a, std::uint32_t b) {
        std::uint32_t s = ((a >> 8) & 0x00ff00ffu) + (a & 0x00ff00ffu) + ((b >> 8) & 0x00ff00ffu) +
                          (b & 0x00ff00ffu);
        s = (s >> 2) & 0x00ff00ffu;      // the two means, in bits 23..16 and 7..0
        return ((s >> 8) | s) & 0xffffu; // side by side in the low half
    };
    const std::size_t outWords = (outPixels + 3) / 4;
    const std::size_t whole = srcWords / 2 < outWords ? srcWords / 2 : outWords;
    std::size_t m = 0;
#ifdef LL_AVX2_PATHS
    if (HasAvx2())
        m = HalveWordsAvx2(row0, row1, whole, out);
#endif
    for (; m < whole; ++m)
        out[m] = means(row0[2 * m], row1[2 * m]) << 16 | means(row0[2 * m + 1], row1[2 * m + 1]);
    for (std::size_t m = whole; m < outWords; ++m)
        out[m] = 2 * m < srcWords ? means(row0[2 * m], row1[2 * m]) << 16 : 0;
    if (outPixels % 4)
        out[outWords - 1] &= ~(0xffffffffu >> (8 * (outPixels % 4)));
}

namespace {

#ifdef LL_AVX2_PATHS
// Whole output words of InkRow, 32 pixels at a time. The comparison mask
// comes out in memory order, where each group of four bits is one source
// word with its first pixel last; reversing the order of the groups puts
// the first pixel in the top bit.
__attribute__((target("avx2"))) int
InkWordsAvx2(const std::uint32_t* gray, const std::uint8_t* limit, int words, std::uint32_t* out) {
    for (int w = 0; w < words; ++w) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(gray + 8 * w));
        const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(limit + 32 * w));
        const __m256i ink = _mm256_cmpeq_epi8(_mm256_max_epu8(v, l), l); // v <= l
        const std::uint32_t m = __builtin_bswap32(std::uint32_t(_mm256_movemask_epi8(ink)));
        out[w] = ((m & 0x0f0f0f0fu) << 4) | ((m >> 4) & 0x0f0f0f0fu);
    }
    return words;
}

#endif

} // namespace

void InkRow(const std::uint32_t* gray, const std::uint8_t* limit, int width, std::uint32_t* out) {
    const int words = (width + 31) / 32;
    int w = 0;
#ifdef LL_AVX2_PATHS
    if (HasAvx2())
        w = InkWordsAvx2(gray, limit, width / 32, out);
#endif
    for (; w < words; ++w) {
        const int x0 = 32 * w;
        const int count = width - x0 < 32 ? width - x0 : 32;
        std::uint32_t bits = 0;
        for (int k = 0; k < count; ++k) {
            const int x = x0 + k;
            const std::uint32_t v = (gray[x >> 2] >> (24 - 8 * (x & 3))) & 0xff;
            bits |= std::uint32_t(v <= limit[x ^ 3]) << (31 - k);
        }
        out[w] = bits;
    }
}

LL_WIDE_VECTORS
void AddRowBytes(const std::uint32_t* row, std::uint16_t* sums, std::size_t words, bool first) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(row);
    if (first) {
        for (std::size_t i = 0; i < 4 * words; ++i)
            sums[i] = bytes[i];
        return;
    }
    for (std::size_t i = 0; i < 4 * words; ++i)
        sums[i] = static_cast<std::uint16_t>(sums[i] + bytes[i]);
}

} // namespace ll::imaging::kernels
