#include "imaging/PixOps.h"

#include "imaging/PixelKernels.h"

#include <cmath>
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <random>
#include <vector>

namespace ll::imaging::pixops {
namespace {

// Random ink: strokes and blobs of all sizes, so that components run long
// ways through the mask and past the reach of the seed.
PixPtr RandomInk(int w, int h, unsigned seed, int shapes) {
    PixPtr pix(pixCreate(w, h, 1));
    std::mt19937 rng(seed);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int i = 0; i < shapes; ++i) {
        const int x = pick(-10, w - 1), y = pick(-10, h - 1);
        const bool stroke = pick(0, 1) == 1;
        const int bw = stroke ? pick(1, 3) : pick(1, w / 3);
        const int bh = stroke ? pick(1, h) : pick(1, h / 6);
        pixRasterop(pix.get(), x, y, pick(0, 1) ? bw : bh, pick(0, 1) ? bh : bw, PIX_SET, nullptr,
                    0, 0);
    }
    return pix;
}

TEST(FillNearSeed, MatchesLeptonicasRestrictedFill) {
    struct Case {
        int w, h, reach;
        unsigned seed;
    };
    // Widths off and on the 32-pixel word, reaches from one pixel to beyond
    // a word, seeds at the edges and inside.
    const Case cases[] = {{200, 150, 8, 1},  {97, 61, 1, 2},  {33, 300, 3, 3},  {320, 64, 12, 4},
                          {257, 199, 20, 5}, {64, 64, 40, 6}, {500, 377, 8, 7}, {31, 17, 2, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " reach " << c.reach);
        PixPtr mask = RandomInk(c.w, c.h, c.seed, 40);
        PixPtr seed = RandomInk(c.w, c.h, c.seed + 100, 4);
        // A frame-like seed along two edges as well.
        pixRasterop(seed.get(), 0, 0, c.w, 2, PIX_SET, nullptr, 0, 0);
        pixRasterop(seed.get(), c.w - 3, 0, 3, c.h, PIX_SET, nullptr, 0, 0);
        pixAnd(seed.get(), seed.get(), mask.get());

        PixPtr expected(
            pixSeedfillBinaryRestricted(nullptr, seed.get(), mask.get(), 8, c.reach, c.reach));
        PixPtr got = FillNearSeed(seed.get(), mask.get(), c.reach);
        ASSERT_TRUE(expected && got);
        l_int32 same = 0;
        pixEqual(expected.get(), got.get(), &same);
        EXPECT_TRUE(same);
        // The case must exercise the restriction: more ink connected than allowed.
        PixPtr unrestricted(pixSeedfillBinary(nullptr, seed.get(), mask.get(), 8));
        l_int32 all = 0, near = 0;
        pixCountPixels(unrestricted.get(), &all, nullptr);
        pixCountPixels(got.get(), &near, nullptr);
        EXPECT_GT(near, 0);
        if (c.reach < 20) {
            EXPECT_LT(near, all);
        }
    }
}

// A scanned gray page in miniature: paper shading from one side to the
// other, noise, dark strokes and a black band along one edge.
PixPtr RandomGray(int w, int h, unsigned seed) {
    PixPtr pix(pixCreate(w, h, 8));
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 6.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double paper = 235.0 - 50.0 * x / std::max(1, w - 1);
            pixSetPixel(pix.get(), x, y,
                        l_uint32(std::clamp(std::lround(paper + noise(rng)), 0L, 255L)));
        }
    if (w >= 6 && h >= 6) {
        PixPtr ink = RandomInk(w, h, seed + 7, 30);
        pixPaintThroughMask(pix.get(), ink.get(), 0, 0, 40);
    }
    pixRasterop(pix.get(), 0, 0, std::max(1, w / 12), h, PIX_CLR, nullptr, 0, 0);
    pixSetResolution(pix.get(), 300, 300);
    return pix;
}

bool SamePix(Pix* a, Pix* b) {
    l_int32 same = 0;
    return a && b && pixEqual(a, b, &same) == 0 && same && pixGetXRes(a) == pixGetXRes(b) &&
           pixGetYRes(a) == pixGetYRes(b);
}

// The one-pass versions of the Leptonica steps the clean-up uses on every
// gray page give exactly Leptonica's pixels, on widths off and on the
// 4-pixel word and the 10 x 15 tiles of the paper estimate.
TEST(GrayKernels, HalfSizeThresholdPaperMapAndPaperRelativeInkMatchLeptonica) {
    const int sizes[][2] = {{2, 2},   {3, 5},     {9, 31},   {10, 15},
                            {33, 47}, {161, 122}, {257, 99}, {400, 301}};
    unsigned seed = 1;
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
        PixPtr gray = RandomGray(size[0], size[1], seed++);
        EXPECT_TRUE(
            SamePix(HalfSize(gray.get()).get(), PixPtr(pixScaleAreaMap2(gray.get())).get()));
        Pix* map = nullptr;
        pixGetBackgroundGrayMap(gray.get(), nullptr, 10, 15, 60, 40, &map);
        PixPtr expectedMap(map);
        PixPtr ownMap = PaperMap(gray.get());
        EXPECT_EQ(bool(ownMap), bool(expectedMap));
        if (ownMap && expectedMap) {
            EXPECT_TRUE(SamePix(ownMap.get(), expectedMap.get()));
        }
        PixPtr norm(pixBackgroundNormSimple(gray.get(), nullptr, nullptr));
        for (int threshold : {1, 150, 172, 255}) {
            SCOPED_TRACE(threshold);
            PixPtr expected(pixThresholdToBinary(norm.get(), threshold));
            EXPECT_TRUE(SamePix(PaperRelativeInk(gray.get(), threshold).get(), expected.get()));
            PixPtr plain(pixThresholdToBinary(gray.get(), threshold));
            EXPECT_TRUE(SamePix(Threshold(gray.get(), threshold).get(), plain.get()));
        }
    }
}

// Turning a gray page: the eight-at-a-time samples equal the one-at-a-time
// ones, at the angles of a crooked feed, steep ones and none.
TEST(GrayKernels, VectorRowsOfBilinearTurningMatchSingleSamples) {
    PixPtr gray = RandomGray(203, 157, 11);
    const int w = pixGetWidth(gray.get()), h = pixGetHeight(gray.get());
    std::vector<std::uint8_t> plain(std::size_t(pixGetWpl(gray.get())) * 4 * h + 4);
    kernels::BytesFromWords(pixGetData(gray.get()), plain.data(),
                            std::size_t(pixGetWpl(gray.get())) * h);
    const std::size_t stride = std::size_t(pixGetWpl(gray.get())) * 4;
    for (double degrees : {0.0, 0.3, -2.0, 7.5, -15.0, 45.0}) {
        SCOPED_TRACE(degrees);
        const double a = degrees * M_PI / 180;
        const std::int64_t stepX = std::llround(std::cos(a) * 65536);
        const std::int64_t stepY = std::llround(-std::sin(a) * 65536);
        // A row of samples across the middle that stays inside the page.
        const int n = 60;
        const std::int64_t sx = std::int64_t(w / 2 - 30) << 16 | 0x3a7c;
        const std::int64_t sy = std::int64_t(h / 2 + 30 * std::sin(a)) << 16 | 0x81f1;
        std::vector<std::uint8_t> vector(n), single(n);
        kernels::BilinearRow(plain.data(), stride, vector.data(), n, sx, sy, stepX, stepY, true);
        kernels::BilinearRow(plain.data(), stride, single.data(), n, sx, sy, stepX, stepY, false);
        EXPECT_EQ(vector, single);
    }
}

} // namespace
} // namespace ll::imaging::pixops
