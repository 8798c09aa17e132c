/*
 * Checks the page geometry calls by value, mainly on small generated pages. Calls such as Rotate,
 * Crop, Resize and Paste change the page they are given and report success, while CopyArea,
 * BlankCanvas and ToQImage hand back a new picture that is empty or null when there is nothing to
 * make. The expected results come from worked pixel positions, from repeated quarter turns or from
 * an untouched copy of the page. Pixels are read raw through Leptonica, so the meaning of a value
 * depends on the depth: black is 1 on a bilevel page but 0 on a gray or colour one.
 */
#include "imaging/Geometry.h"

#include "imaging/FileFixtures.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

namespace ll::imaging {
namespace {

using test::files::MakePage;
using test::files::SamePixels;

// Gives the raw sample, not a colour: 0 or 1 at depth 1, 0 to 255 at depth 8, and red, green and
// blue in the upper three bytes at depth 32. A position outside the page also reads as 0, which
// passes for white on a bilevel page.
l_uint32 PixelAt(const Image& image, int x, int y) {
    l_uint32 v = 0;
    pixGetPixel(image.pix(), x, y, &v);
    return v;
}

// Counts the set pixels, which are the black ones; Leptonica does this for 1-bit pages only.
int Ink(const Image& bilevel) {
    l_int32 count = -1;
    pixCountPixels(bilevel.pix(), &count, nullptr);
    return count;
}

// A bilevel page with one black pixel at (x, y).
Image Dot(int w, int h, int x, int y) {
    PixPtr pix(pixCreate(w, h, 1));
    pixSetPixel(pix.get(), x, y, 1);
    // Unequal resolutions let a test see whether a quarter turn swapped them.
    pixSetResolution(pix.get(), 300, 150);
    return Image(std::move(pix));
}

TEST(GeometryTest, QuarterTurnsAreExactAndCounterClockwiseForPositiveAngles) {
    // Turning left takes (x, y) of a W x H page to (y, W - 1 - x).
    Image page = Dot(40, 30, 5, 2);
    ASSERT_TRUE(Rotate(page, 90));
    EXPECT_EQ(page.Width(), 30);
    EXPECT_EQ(page.Height(), 40);
    // From (5, 2) on a page 40 wide: x = 2, y = 40 - 1 - 5 = 34.
    EXPECT_EQ(PixelAt(page, 2, 34), 1u);
    EXPECT_EQ(Ink(page), 1);
    EXPECT_EQ(page.XResolution(), 150); // the axes swap, so do their resolutions
    EXPECT_EQ(page.YResolution(), 300);

    Image right = Dot(40, 30, 5, 2);
    ASSERT_TRUE(Rotate(right, -90));
    // Turning right takes (x, y) to (H - 1 - y, x), here (27, 5).
    EXPECT_EQ(PixelAt(right, 30 - 1 - 2, 5), 1u);

    for (double angle : {180.0, 360.0, -270.0, 450.0}) {
        Image a = MakePage(61, 47, 8, 300, 2), b = a;
        ASSERT_TRUE(Rotate(a, angle));
        // Adding 720 keeps the dividend positive, since fmod keeps its sign. So 180 gives 2
        // quarter turns, 360 gives 0, and both -270 and 450 give 1.
        for (int i = 0; i < int(std::fmod(angle + 720.0, 360.0) / 90.0); ++i)
            ASSERT_TRUE(Rotate(b, 90));
        EXPECT_TRUE(SamePixels(a, b)) << angle;
    }
    Image colour = MakePage(33, 21, 32, 300, 3), original = colour;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(Rotate(colour, 90));
    EXPECT_TRUE(SamePixels(colour, original));
}

TEST(GeometryTest, OtherAnglesKeepDepthGrowThePageAndBringInWhite) {
    for (int depth : {1, 8, 32}) {
        // The page is then blackened all over, so white can only come from the turn: black is all
        // ones at depth 1 and zero at the other depths.
        Image page = MakePage(200, 100, depth, 300, 1);
        if (depth == 1)
            pixSetAll(page.pix());
        else
            pixSetAllArbitrary(page.pix(), 0);
        ASSERT_TRUE(Rotate(page, 10.0));
        EXPECT_EQ(page.BitsPerPixel(), depth == 32 ? 24 : depth);
        // At 10 degrees the bounding box is about 214 x 133: 200 cos + 100 sin wide, 200 sin + 100
        // cos high.
        EXPECT_GT(page.Width(), 200);
        EXPECT_GT(page.Height(), 100);
        // A corner lies outside the turned page: white.
        const l_uint32 white = depth == 1 ? 0u : depth == 8 ? 255u : 0xffffff00u;
        // The lowest byte of a 32-bit pixel holds no colour, so it is masked off before comparing.
        EXPECT_EQ(PixelAt(page, 0, 0) & (depth == 32 ? 0xffffff00u : 0xffu), white) << depth;
        // The middle is still the page: black.
        EXPECT_NE(PixelAt(page, page.Width() / 2, page.Height() / 2) &
                      (depth == 32 ? 0xffffff00u : 0xffu),
                  white);
    }
}

TEST(GeometryTest, CropClampsAndRefusesEmptyRectangles) {
    Image page = MakePage(100, 80, 8, 300, 4), original = page;
    // Only columns 90 to 99 and rows 70 to 79 exist, so 50 x 50 shrinks to 10 x 10.
    ASSERT_TRUE(Crop(page, 90, 70, 50, 50));
    EXPECT_EQ(page.Width(), 10);
    EXPECT_EQ(page.Height(), 10);
    EXPECT_EQ(PixelAt(page, 0, 0), PixelAt(original, 90, 70));
    EXPECT_EQ(page.XResolution(), 300);

    Image other = original;
    // The part before the origin is lost, not shifted: -5 + 15 = 10 columns and -5 + 20 = 15 rows
    // remain.
    ASSERT_TRUE(Crop(other, -5, -5, 15, 20));
    EXPECT_EQ(other.Width(), 10);
    EXPECT_EQ(other.Height(), 15);
    // In turn: starts just past the last column, has no width, ends where the page begins, has a
    // negative height. A refusal must leave the page as it was.
    for (auto r : {std::array{100, 0, 5, 5}, std::array{0, 0, 0, 5}, std::array{-10, 0, 10, 5},
                   std::array{0, 0, 5, -1}}) {
        Image copy = original;
        EXPECT_EQ(Crop(copy, r[0], r[1], r[2], r[3]).kind(), core::FailKind::BadArgument);
        EXPECT_TRUE(SamePixels(copy, original));
    }
}

TEST(GeometryTest, CopyAreaLeavesTheSourceAndClamps) {
    const Image page = MakePage(100, 80, 8, 300, 4);
    const Image copy = CopyArea(page, 90, 70, 50, 50);
    ASSERT_FALSE(copy.IsEmpty());
    EXPECT_EQ(copy.Width(), 10);
    EXPECT_EQ(copy.Height(), 10);
    EXPECT_EQ(PixelAt(copy, 3, 4), PixelAt(page, 93, 74));
    EXPECT_EQ(copy.XResolution(), 300);
    EXPECT_EQ(page.Width(), 100);
    EXPECT_TRUE(CopyArea(page, 100, 0, 5, 5).IsEmpty());
    EXPECT_TRUE(CopyArea(page, 0, 0, 0, 5).IsEmpty());
    EXPECT_TRUE(CopyArea(Image(), 0, 0, 5, 5).IsEmpty());
}

TEST(GeometryTest, ResizeKeepsDepthAndResolution) {
    for (int depth : {1, 8, 32}) {
        Image page = MakePage(100, 80, depth, 200, 5);
        ASSERT_TRUE(Resize(page, 37, 151));
        EXPECT_EQ(page.Width(), 37);
        EXPECT_EQ(page.Height(), 151);
        EXPECT_EQ(page.BitsPerPixel(), depth == 32 ? 24 : depth);
        EXPECT_EQ(page.XResolution(), 200);
    }
    Image page = MakePage(10, 10, 8);
    EXPECT_FALSE(Resize(page, 0, 10));
    // Assigning to a temporary yields an lvalue that Resize can change, so page itself stays out
    // of it. The size asked for is ten thousand million pixels.
    EXPECT_FALSE(Resize(Image() = page, 100000, 100000));
}

TEST(GeometryTest, BlankCanvasAndPasteWithClippingAndDepthConversion) {
    Image white1 = BlankCanvas(50, 40, 1);
    EXPECT_EQ(white1.BitsPerPixel(), 1);
    EXPECT_EQ(Ink(white1), 0);
    Image black1 = BlankCanvas(50, 40, 1, qRgb(0, 0, 0));
    EXPECT_EQ(PixelAt(black1, 49, 39), 1u);
    Image gray = BlankCanvas(50, 40, 8, qRgb(128, 128, 128));
    EXPECT_EQ(PixelAt(gray, 3, 3), 128u);
    Image colour = BlankCanvas(50, 40, 24, qRgb(10, 20, 30));
    EXPECT_EQ(colour.BitsPerPixel(), 24);
    // The shift drops the unused low byte, leaving 10, 20, 30 as 0x0a, 0x14, 0x1e.
    EXPECT_EQ(PixelAt(colour, 0, 0) >> 8, 0x0a141eu);
    EXPECT_TRUE(BlankCanvas(0, 5, 1).IsEmpty());

    // A black 30 x 30 page into a 20 x 20 area near the edge of a gray canvas:
    // cut to the area and to the canvas, converted to gray.
    Image ink = BlankCanvas(30, 30, 1, qRgb(0, 0, 0));
    ASSERT_TRUE(Paste(gray, ink, 40, 35, 20, 20));
    EXPECT_EQ(gray.BitsPerPixel(), 8);
    EXPECT_EQ(PixelAt(gray, 40, 35), 0u);
    EXPECT_EQ(PixelAt(gray, 49, 39), 0u);
    EXPECT_EQ(PixelAt(gray, 39, 35), 128u);
    EXPECT_EQ(PixelAt(gray, 40, 34), 128u);

    Image area = BlankCanvas(100, 100, 8, qRgb(255, 255, 255));
    // The ink is cut, not scaled: it covers x 10 to 29 and y 10 to 34, though its 30 columns would
    // reach x 39.
    ASSERT_TRUE(Paste(area, ink, 10, 10, 20, 25));
    EXPECT_EQ(PixelAt(area, 29, 34), 0u);
    EXPECT_EQ(PixelAt(area, 30, 20), 255u); // beyond the area's width
    EXPECT_EQ(PixelAt(area, 20, 35), 255u); // beyond the area's height

    Image bilevel = BlankCanvas(20, 20, 1);
    // The canvas decides the depth, so colour black has to arrive as a set bit.
    ASSERT_TRUE(Paste(bilevel, BlankCanvas(5, 5, 24, qRgb(0, 0, 0)), 0, 0, 5, 5));
    EXPECT_EQ(bilevel.BitsPerPixel(), 1);
    EXPECT_EQ(PixelAt(bilevel, 4, 4), 1u);
    EXPECT_EQ(PixelAt(bilevel, 5, 5), 0u);
}

TEST(GeometryTest, ScreenPictureIsReducedBeforeConversion) {
    Image page = MakePage(2480, 3508, 1, 300, 6);
    // The box is exactly a quarter of the page each way. Reducing a bilevel page yields gray
    // levels, hence the 8-bit format.
    QImage view = ToQImage(page, QSize(620, 877));
    EXPECT_LE(view.width(), 620);
    EXPECT_LE(view.height(), 877);
    EXPECT_GE(view.width(), 600);
    EXPECT_EQ(view.format(), QImage::Format_Grayscale8);

    Image colour = MakePage(64, 48, 32, 300, 7);
    QImage full = ToQImage(colour);
    ASSERT_EQ(full.size(), QSize(64, 48));
    l_int32 r = 0, g = 0, b = 0;
    pixGetRGBPixel(colour.pix(), 10, 5, &r, &g, &b);
    EXPECT_EQ(full.pixel(10, 5), qRgb(r, g, b));

    Image small = MakePage(64, 48, 1, 300, 8);
    // A box larger than the page must not enlarge it.
    QImage same = ToQImage(small, QSize(1000, 1000));
    ASSERT_EQ(same.size(), QSize(64, 48));
    for (int y = 0; y < 48; y += 7)
        for (int x = 0; x < 64; x += 5)
            EXPECT_EQ(qGray(same.pixel(x, y)), PixelAt(small, x, y) ? 0 : 255);
    EXPECT_TRUE(ToQImage(Image()).isNull());
}

} // namespace
} // namespace ll::imaging
