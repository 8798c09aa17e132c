#include "imaging/PixOps.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <random>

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

} // namespace
} // namespace ll::imaging::pixops
