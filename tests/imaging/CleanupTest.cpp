/*
 * Runs the page clean-up operations on pages drawn in memory with a known defect, and checks both
 * that the defect is gone and that the rest of the page survived. A test draws a Pix, records
 * reference figures such as the ink count, hands the Pix to an Image, lets an operation change
 * that Image in place, and then measures its pixels. CleanupResult reports success, an error text
 * and, depending on the operation, the angle turned or a count. Reference figures have to be taken
 * before the Pix is moved into the Image, since the pointer is empty afterwards. Depth and
 * resolution are checked along the way, because an operation that builds a new Pix can easily lose
 * them.
 */
#include "imaging/Cleanup.h"

#include "imaging/PageFixtures.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

namespace ll::imaging {
namespace {

using namespace ll::test::pages;

// Half an A4 page at 300 dpi keeps the tests quick and still has enough
// text lines for a reliable skew measurement.
constexpr int kDpi = 300;
constexpr int kW = 1240;
// Half the width and half the height of A4 at 300 dpi, which is 2480 x 3508 pixels.
constexpr int kH = 1754;

// Averages raw pixel values over a rectangle, so the result is a gray level only for 8-bit pages
// without a colour map. The rectangle must lie inside the page, as pixels outside it would count
// as 0 and darken the mean, and it must not be empty, as the sum is divided by its area.
double MeanGray(Pix* gray, int x, int y, int w, int h) {
    double sum = 0;
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) {
            l_uint32 v = 0;
            pixGetPixel(gray, i, j, &v);
            sum += v;
        }
    return sum / (double(w) * h);
}

// The parameter is the skew in degrees given to the page. Both tests below run once for each angle
// in the list that follows them.
class DeskewTest : public ::testing::TestWithParam<double> {};

TEST_P(DeskewTest, BilevelPageIsStraightenedWithinTwoTenthsOfADegree) {
    const double skew = GetParam();
    Image page = MakeImage(Turned(TextPage(kW, kH, kDpi).get(), skew));
    // Checks the fixture before the operation: if the page were not skewed by the intended angle,
    // a good result below would prove nothing.
    ASSERT_NEAR(MeasuredSkew(page.pix()), skew, 0.2) << "fixture is not skewed as intended";

    CleanupResult r = DeskewBilevel(page, 0.2, 50, 0xFFFFFF, false, 80);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    // The reported angle is the correction applied, not the skew found, hence the opposite sign: a
    // page skewed by 3.0 must report about -3.0.
    EXPECT_NEAR(r.Angle, -skew, 0.2);
    EXPECT_NEAR(MeasuredSkew(page.pix()), 0.0, 0.2);
    EXPECT_EQ(page.BitsPerPixel(), 1);
    EXPECT_EQ(page.XResolution(), kDpi);
    EXPECT_EQ(page.YResolution(), kDpi);
}

TEST_P(DeskewTest, GrayPageIsStraightenedWithinTwoTenthsOfADegree) {
    const double skew = GetParam();
    PixPtr gray = ToScannedGray(TextPage(kW, kH, kDpi, 3).get());
    Image page = MakeImage(Turned(gray.get(), skew));

    CleanupResult r = Deskew(page, 0);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_NEAR(r.Angle, -skew, 0.2);
    EXPECT_NEAR(MeasuredSkew(page.pix()), 0.0, 0.2);
    EXPECT_EQ(page.BitsPerPixel(), 8);
    EXPECT_EQ(page.XResolution(), kDpi);
}

INSTANTIATE_TEST_SUITE_P(Angles, DeskewTest, ::testing::Values(0.6, -1.5, 3.0, -4.5));

// Sheets fed crookedly or laid on a flatbed by hand: beyond the few degrees
// of a feeder, up to 15, and straightened as well as slight skew is.
TEST(Deskew, StrongSkewIsStraightened) {
    struct Case {
        double skew;
        bool gray;
    };
    for (Case c : {Case{-8.0, false}, Case{12.0, false}, Case{-14.5, false}, Case{12.0, true},
                   Case{-10.0, true}}) {
        PixPtr text = TextPage(kW, kH, kDpi, 6);
        // Only the chosen branch is evaluated, so the text page is moved from in the bilevel case
        // alone. From here on only source may be used.
        PixPtr source = c.gray ? ToScannedGray(text.get()) : std::move(text);
        Image page = MakeImage(Turned(source.get(), c.skew));
        CleanupResult r =
            c.gray ? Deskew(page, 0) : DeskewBilevel(page, 0.2, 50, 0xFFFFFF, false, 80);
        ASSERT_TRUE(r.Ok) << r.Error.toStdString();
        // The tolerance is half that of the tests for slight skew, although the angles are larger.
        EXPECT_NEAR(r.Angle, -c.skew, 0.1) << c.skew << (c.gray ? " gray" : " bilevel");
        EXPECT_NEAR(MeasuredSkew(page.pix()), 0.0, 0.1)
            << c.skew << (c.gray ? " gray" : " bilevel");
    }
}

TEST(Deskew, ColourPageIsStraightenedWithWhiteCorners) {
    PixPtr gray = ToScannedGray(TextPage(kW, kH, kDpi, 4).get(), 230, 40, 0);
    PixPtr rgb(pixConvertTo32(gray.get()));
    pixCopyResolution(rgb.get(), gray.get());
    Image page = MakeImage(Turned(rgb.get(), -2.5));
    CleanupResult r = Deskew(page, 0);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_NEAR(r.Angle, 2.5, 0.2);
    EXPECT_NEAR(MeasuredSkew(page.pix()), 0.0, 0.2);
    // The Pix is 32 bits deep, but Image reports colour as 24 bits per pixel.
    EXPECT_EQ(page.BitsPerPixel(), 24);
    EXPECT_EQ(page.XResolution(), kDpi);
    l_int32 red = 0, green = 0, blue = 0;
    pixGetRGBPixel(page.pix(), 0, 0, &red, &green, &blue);
    // The paper is gray 230, which would add up to about 690. The sum reaches 765 only if all
    // three channels are 255, so the corner must be white filling and not paper.
    EXPECT_EQ(red + green + blue, 3 * 255);
}

TEST(Deskew, SmallSkewBelowTheMinimumAngleAndBlankPagesAreLeftAlone) {
    PixPtr text = TextPage(kW, kH, kDpi);
    Image slight = MakeImage(Turned(text.get(), 0.1));
    // Reference for the pixel comparison below. It relies on work on one Image leaving its copies
    // untouched.
    Image before = slight;
    CleanupResult r = DeskewBilevel(slight, 0.2, 50, 0xFFFFFF, false, 80);
    ASSERT_TRUE(r.Ok);
    // Exactly zero, not the 0.1 degrees that could be measured: below the minimum of 0.2 nothing
    // is turned, and the result says so.
    EXPECT_EQ(r.Angle, 0.0);
    l_int32 same = 0;
    pixEqual(slight.pix(), before.pix(), &same);
    EXPECT_TRUE(same);

    // A page without text gives no skew to measure. That counts as success with angle 0, not as an
    // error.
    Image blank = MakeImage(WhitePage(kW, kH, kDpi));
    r = DeskewBilevel(blank, 0.2, 50, 0xFFFFFF, false, 80);
    EXPECT_TRUE(r.Ok);
    EXPECT_EQ(r.Angle, 0.0);
    EXPECT_EQ(blank.Width(), kW);
}

TEST(Deskew, MaintainOriginalSizeKeepsTheDimensions) {
    Image page = MakeImage(Turned(TextPage(kW, kH, kDpi).get(), 2.0));
    // Taken from the turned page, because turning may already have changed its size from kW x kH.
    // The skew of 2.0 is well above the 0.2 minimum, so this is not the case where the page is
    // left alone.
    const int w = page.Width(), h = page.Height();
    ASSERT_TRUE(DeskewBilevel(page, 0.2, 50, 0xFFFFFF, true, 80).Ok);
    EXPECT_EQ(page.Width(), w);
    EXPECT_EQ(page.Height(), h);
}

TEST(BlackBorder, BilevelFrameIsWhitenedAndContentNextToItKept) {
    PixPtr pix = TextPage(kW, kH, kDpi);
    const int interiorInk = Ink(pix.get());
    // Content 1 mm inside the frame must survive.
    DrawText(pix.get(), "Edge 3 text", 72, 90);
    // Counted after the edge text is drawn but before the frame, so this is the exact amount of
    // ink a perfect removal leaves behind.
    const int withEdgeText = Ink(pix.get());
    AddFrame(pix.get(), 60, 40, 30, 50);
    // A ragged inner edge, as scanners leave it.
    for (int y = 40; y < kH - 50; y += 3)
        AddBox(pix.get(), 60, y, (y * 7) % 5, 2);
    Image page = MakeImage(std::move(pix));

    CleanupResult r = RemoveBlackBorderBilevel(page);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_GT(r.Count, 0);
    // The bumps on the inner edge are (y * 7) % 5 pixels wide, for example 0 at y = 40, 1 at 43
    // and 4 at 52. Frame and bumps thus reach at most column 60 + 4 = 64, while the edge text
    // starts at 72.
    EXPECT_EQ(InkIn(page.pix(), 0, 0, 64, kH), 0) << "left frame left over";
    EXPECT_EQ(InkIn(page.pix(), 0, 0, kW, 40), 0);
    EXPECT_EQ(InkIn(page.pix(), kW - 30, 0, 30, kH), 0);
    EXPECT_EQ(InkIn(page.pix(), 0, kH - 50, kW, 50), 0);
    // Equality works in both directions: more ink would mean frame left over, less would mean text
    // lost with it.
    EXPECT_EQ(Ink(page.pix()), withEdgeText);
    // Makes sure the edge text really added ink; otherwise the comparison above could not show
    // that it was kept.
    EXPECT_GT(withEdgeText, interiorInk);
    EXPECT_EQ(page.XResolution(), kDpi);
}

TEST(BlackBorder, SolidAreasInsideThePageAreNotAFrame) {
    PixPtr pix = TextPage(kW, kH, kDpi);
    AddFrame(pix.get(), 0, 0, 0, 0); // nothing
    // A filled box in the content area and a thick rule close to the edge
    // but not touching it.
    AddBox(pix.get(), 400, 840, 300, 120);
    // Covers columns 10 to 29, so ten columns stay free between the rule and the edge of the page.
    AddBox(pix.get(), 10, 300, 20, 500);
    const int ink = Ink(pix.get());
    Image page = MakeImage(std::move(pix));
    ASSERT_TRUE(RemoveBlackBorderBilevel(page).Ok);
    EXPECT_EQ(Ink(page.pix()), ink);
}

TEST(BlackBorder, GrayFrameIsWhitenedOrCropped) {
    PixPtr bilevel = TextPage(kW, kH, kDpi, 5);
    PixPtr gray = ToScannedGray(bilevel.get());
    AddFrame(gray.get(), 50, 40, 45, 60, 25);
    // Measured with the frame already drawn, on an area well inside it. The whitened page must
    // match it within 0.01, which over 360,000 pixels allows a total change of only 3,600 gray
    // levels.
    const double interior = MeanGray(gray.get(), 300, 300, 600, 600);

    Image whitened = MakeImage(PixPtr(pixCopy(nullptr, gray.get())));
    // The last argument selects the treatment: 1 paints the frame white and keeps the page size, 0
    // further down cuts it off.
    CleanupResult r = RemoveBlackBorder(whitened, 0.3, 1);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(whitened.Width(), kW);
    EXPECT_GT(MeanGray(whitened.pix(), 0, 0, 50, kH), 245.0);
    EXPECT_GT(MeanGray(whitened.pix(), 0, kH - 60, kW, 60), 245.0);
    EXPECT_NEAR(MeanGray(whitened.pix(), 300, 300, 600, 600), interior, 0.01);
    EXPECT_EQ(whitened.BitsPerPixel(), 8);

    Image cropped = MakeImage(PixPtr(pixCopy(nullptr, gray.get())));
    ASSERT_TRUE(RemoveBlackBorder(cropped, 0.3, 0).Ok);
    // Left and right frame together are 50 + 45 = 95 pixels, top and bottom 40 + 60 = 100. The
    // tolerance of 4 allows the cut to fall slightly beside the frame's edge.
    EXPECT_NEAR(cropped.Width(), kW - 95, 4);
    EXPECT_NEAR(cropped.Height(), kH - 100, 4);
    EXPECT_EQ(cropped.XResolution(), kDpi);
}

// A dark frame a few tiles wide on a page whose width is no multiple of the
// tile makes Leptonica's background map report a harmless slip of its own;
// scanned pages must not fill stderr with it.
TEST(BlackBorder, ScannerFrameLeavesNothingOnStderr) {
    // The width becomes 1222 = 2 x 13 x 47, which no round tile size divides, whereas 1240 is a
    // multiple of 10 and 20. The page is built before capturing starts, so output from the
    // fixtures does not count.
    PixPtr gray = ToScannedGray(TextPage(kW - 18, kH, kDpi, 5).get());
    AddFrame(gray.get(), 50, 0, 0, 0, 0);
    Image page = MakeImage(std::move(gray));
    ::testing::internal::CaptureStderr();
    // EXPECT and not ASSERT: leaving the test here would keep the capture open, and GoogleTest
    // allows only one stderr capture at a time.
    EXPECT_TRUE(Deskew(page, 0).Ok);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(Despeckle, SpecksGoAndTextStays) {
    PixPtr pix = WhitePage(kW, kH, kDpi);
    DrawText(pix.get(), "Total: 1,234.56 i j ; . Invoice no. 42", 100, 100);
    const int text = Ink(pix.get());
    // The specks start at row 400, well below the line of text, so none can merge with a letter
    // and change the ink count compared below.
    AddSpecks(pix.get(), 300, 2, 50, 400, kW - 50, kH - 50, 3);
    Image page = MakeImage(std::move(pix));
    CleanupResult r = DespeckleBilevel(page, 2, 2);
    ASSERT_TRUE(r.Ok);
    EXPECT_GT(r.Count, 300);
    // Exact equality means that even the dots of i and j, the full stops and the commas survive,
    // although they are among the smallest marks in the text.
    EXPECT_EQ(Ink(page.pix()), text);
}

TEST(Despeckle, GrayPageLosesIsolatedSpecks) {
    PixPtr gray = ToScannedGray(WhitePage(400, 400, kDpi).get(), 230, 40, 0);
    AddSpecks(gray.get(), 50, 1, 10, 10, 390, 390, 4, 0);
    Image page = MakeImage(std::move(gray));
    ASSERT_TRUE(Despeckle(page).Ok);
    EXPECT_GT(MeanGray(page.pix(), 10, 10, 380, 380), 229.5);
    EXPECT_EQ(page.BitsPerPixel(), 8);
}

TEST(Holes, PunchHolesAreRemovedWithinTheSearchRectangleOnly) {
    PixPtr pix = TextPage(kW, kH, kDpi);
    const int dia = 71; // 6 mm at 300 dpi
    for (int cy : {300, 800, 1300})
        AddDisc(pix.get(), 80, cy, dia);
    // A clear area with a filled square and round letters: not holes.
    BOX* clear = boxCreate(200, 1400, 900, 250);
    pixClearInRect(pix.get(), clear);
    boxDestroy(&clear);
    AddBox(pix.get(), 900, 1420, 80, 80);
    DrawText(pix.get(), "OOO ooo 0000 @@", 300, 1540);
    Image plain = MakeImage(PixPtr(pixCopy(nullptr, pix.get())));
    // The strip covers columns 40 to 119 and rows 200 to 1399. The discs, centred on column 80 and
    // about 36 pixels in radius, lie wholly inside it, and the square and letters below row 1400
    // stay out.
    const int holeInk = InkIn(pix.get(), 40, 200, 80, 1200);

    Image right = plain;
    // The rectangle starts at column 930 and so cuts through the filled square at 900 to 979. That
    // part must not be taken for a hole either.
    CleanupResult r = RemoveHoles(right, QRect(kW - kW / 4, 0, kW / 4, kH), 200, 1000, 50);
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.Count, 0);

    Image whole = plain;
    // An empty rectangle means the whole page is searched.
    r = RemoveHoles(whole, QRect(0, 0, 0, 0), 200, 1000, 50);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(r.Count, 3);
    EXPECT_EQ(InkIn(whole.pix(), 40, 200, 80, 1200), 0);
    // The loss of ink must equal the three holes exactly, so the square and the round letters are
    // untouched. This needs plain to be unaffected by the work on its copies.
    EXPECT_EQ(Ink(whole.pix()), Ink(plain.pix()) - holeInk);

    Image left = plain;
    r = RemoveHoles(left, QRect(0, 0, kW / 4, kH), 200, 1000, 50);
    EXPECT_EQ(r.Count, 3);
}

TEST(Holes, GrayPageHolesArePaintedWhite) {
    PixPtr gray = ToScannedGray(TextPage(kW, kH, kDpi).get());
    AddDisc(gray.get(), 80, 600, 71, 15);
    Image page = MakeImage(std::move(gray));
    CleanupResult r = RemoveHoles(page, QRect(), 200, 1000, 50);
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.Count, 1);
    // The corners of this square are about 42 pixels from the hole's centre, beyond its radius of
    // 35.5, so the mean takes in part of the rim as well. An unpainted hole at gray 15 would pull
    // it far below the limit.
    EXPECT_GT(MeanGray(page.pix(), 50, 570, 60, 60), 225.0);
}

TEST(Lines, FormRulesAreRemovedAndCrossedTextRepaired) {
    PixPtr pix = WhitePage(kW, kH, kDpi);
    DrawText(pix.get(), "Name TTTT HHHH", 150, 200);
    DrawText(pix.get(), "llll IIII 1111 [[[[ ]]]]", 150, 300);
    // Copied before any line is drawn, as the ideal result to compare the repaired letters with.
    PixPtr textOnly(pixCopy(nullptr, pix.get()));
    AddLine(pix.get(), 100, 322, kW - 100, 322, 3); // struck through the text
    AddLine(pix.get(), 100, 500, kW - 100, 500, 4); // a form rule
    AddLine(pix.get(), 1000, 600, 1000, 1500, 3);   // a vertical rule
    AddBox(pix.get(), 200, 970, 400, 60);           // a thick bar: not a line
    const int bar = InkIn(pix.get(), 150, 950, 500, 100);

    Image both = MakeImage(PixPtr(pixCopy(nullptr, pix.get())));
    CleanupResult r = RemoveLines(both, 50, 20, 1, 20, 10.0);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    // Strike-through, form rule and vertical rule make three; the bar, 60 pixels thick, must not
    // be counted.
    EXPECT_EQ(r.Count, 3);
    EXPECT_EQ(InkIn(both.pix(), 0, 490, kW, 20), 0);
    EXPECT_EQ(InkIn(both.pix(), 990, 600, 20, 900), 0);
    EXPECT_EQ(InkIn(both.pix(), 150, 950, 500, 100), bar);
    // The strike-through is gone beside the text, and the letters it
    // crossed are whole again (within a few pixels).
    EXPECT_EQ(InkIn(both.pix(), kW - 300, 310, 200, 20), 0);
    PixPtr diff(pixXor(nullptr, both.pix(), textOnly.get()));
    // The XOR marks letter pixels that are missing as well as line pixels that remain. The area
    // spans rows 150 to 369, which holds both lines of text, and the errors may amount to 2
    // percent of the text's ink.
    EXPECT_LT(InkIn(diff.get(), 100, 150, kW - 200, 220), Ink(textOnly.get()) / 50);

    Image horizontal = MakeImage(PixPtr(pixCopy(nullptr, pix.get())));
    // With 0 as the fourth argument only horizontal lines are removed. The vertical rule keeps its
    // ink of roughly 3 x 900 = 2700 pixels, hence the limit of 2000.
    r = RemoveLines(horizontal, 50, 20, 0, 20, 10.0);
    EXPECT_EQ(r.Count, 2);
    EXPECT_GT(InkIn(horizontal.pix(), 990, 600, 20, 900), 2000);
}

TEST(TextWeight, DarkerThickensLighterThinsNeutralKeeps) {
    PixPtr pix = TextPage(kW, kH / 4, kDpi);
    const int ink = Ink(pix.get());
    struct Case {
        int lower, upper;
    };
    // Each call starts from a fresh copy, so the settings are compared with the same original and
    // do not add up.
    auto inkAfter = [&](Case c) {
        Image page = MakeImage(PixPtr(pixCopy(nullptr, pix.get())));
        EXPECT_TRUE(AdjustTextWeight(page, c.lower, c.upper).Ok);
        return Ink(page.pix());
    };
    // The pair 170, 175 is neutral and must keep the ink exactly. Higher pairs thicken, more so
    // the further they are from it, and lower pairs thin.
    EXPECT_EQ(inkAfter({170, 175}), ink);
    const int darker = inkAfter({180, 185});
    const int darkest = inkAfter({240, 255});
    const int lighter = inkAfter({160, 165});
    EXPECT_GT(darker, ink);
    EXPECT_GT(darkest, darker);
    EXPECT_LT(lighter, ink);
    // Thinning must not wipe the letters out altogether.
    EXPECT_GT(lighter, 0);

    Image gray = MakeImage(ToScannedGray(pix.get(), 230, 40, 0));
    const double before = MeanGray(gray.pix(), 0, 0, kW, kH / 4);
    ASSERT_TRUE(AdjustTextWeight(gray, 180, 185).Ok);
    // Thicker strokes turn more paper dark, so on a gray page the mean falls.
    EXPECT_LT(MeanGray(gray.pix(), 0, 0, kW, kH / 4), before);
    EXPECT_EQ(gray.BitsPerPixel(), 8);
}

TEST(Tone, BrightnessAndContrastMoveGrayAndColourLeaveBilevel) {
    PixPtr flat(pixCreate(100, 100, 8));
    pixSetAllArbitrary(flat.get(), 100);
    pixSetResolution(flat.get(), 200, 200);
    Image brighter = MakeImage(PixPtr(pixCopy(nullptr, flat.get())));
    ASSERT_TRUE(AdjustBrightness(brighter, 2).Ok);
    // A setting of 2 raises gray by 5 levels, not by 2. The page is flat, so with a tolerance of
    // 0.01 practically every pixel has to hold the expected value.
    EXPECT_NEAR(MeanGray(brighter.pix(), 0, 0, 100, 100), 105, 0.01);
    Image darker = MakeImage(PixPtr(pixCopy(nullptr, flat.get())));
    ASSERT_TRUE(AdjustBrightness(darker, -2).Ok);
    EXPECT_NEAR(MeanGray(darker.pix(), 0, 0, 100, 100), 95, 0.01);
    EXPECT_EQ(darker.XResolution(), 200);

    Image contrast = MakeImage(PixPtr(pixCopy(nullptr, flat.get())));
    ASSERT_TRUE(AdjustContrast(contrast, 10).Ok);
    EXPECT_NEAR(MeanGray(contrast.pix(), 0, 0, 100, 100), 97, 0.01); // 127.5 - 27.5 * 1.1
    Image flatter = MakeImage(PixPtr(pixCopy(nullptr, flat.get())));
    ASSERT_TRUE(AdjustContrast(flatter, -10).Ok);
    // The setting scales the distance from mid-gray: 127.5 - 27.5 * 0.9 = 102.75, rounded to 103.
    EXPECT_NEAR(MeanGray(flatter.pix(), 0, 0, 100, 100), 103, 0.01);

    PixPtr colour(pixCreate(10, 10, 32));
    pixSetAllArbitrary(colour.get(), 0x64508c00); // r 100, g 80, b 140
    Image c = MakeImage(std::move(colour));
    ASSERT_TRUE(AdjustBrightness(c, 2).Ok);
    l_int32 r = 0, g = 0, b = 0;
    pixGetRGBPixel(c.pix(), 5, 5, &r, &g, &b);
    EXPECT_EQ(r, 105);
    EXPECT_EQ(g, 85);
    EXPECT_EQ(b, 145);

    Image bilevel = MakeImage(TextPage(200, 200, 300));
    Image same = bilevel;
    // A bilevel page has no tones to shift, so the call succeeds and leaves the pixels as they
    // were.
    EXPECT_TRUE(AdjustBrightness(bilevel, 2).Ok);
    EXPECT_TRUE(AdjustContrast(bilevel, -2).Ok);
    l_int32 equal = 0;
    pixEqual(bilevel.pix(), same.pix(), &equal);
    EXPECT_TRUE(equal);
}

TEST(ReduceTo1Bit, AdaptiveThresholdIgnoresShadingAndKeepsText) {
    PixPtr text = TextPage(kW, kH / 2, kDpi);
    PixPtr gray = ToScannedGray(text.get(), 235, 50, 3);
    // A shadow across the right half, darker than mid-gray at the edge, as
    // a book's gutter leaves it.
    for (int y = 0; y < kH / 2; ++y)
        for (int x = kW / 2; x < kW; ++x) {
            l_uint32 v = 0;
            pixGetPixel(gray.get(), x, y, &v);
            // Falls from 1.0 at the middle to about 0.45 at the right edge, where paper of 235
            // drops to about 106 and ink of 50 to about 23.
            const double shade = 1.0 - 0.55 * (x - kW / 2) / double(kW / 2);
            pixSetPixel(gray.get(), x, y, static_cast<l_uint32>(v * shade));
        }
    // Where a fixed mid-gray threshold would turn the shadow black:
    PixPtr fixed(pixThresholdToBinary(gray.get(), 128));
    // Proves the shadow is hard enough. At column 1140 the factor is about 0.54, which puts paper
    // near 127, so practically all of the last 100 columns are below 128.
    ASSERT_GT(InkIn(fixed.get(), kW - 100, 0, 100, kH / 2), 10000);

    Image page = MakeImage(std::move(gray));
    CleanupResult r = ReduceTo1Bit(page, 1, 1, 0);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(page.BitsPerPixel(), 1);
    EXPECT_EQ(page.XResolution(), kDpi);
    // No black away from the text (a pixel of blur either side is fine) ...
    PixPtr nearText(pixDilateBrick(nullptr, text.get(), 5, 5));
    // Keeps what is black in the result but not in the thickened text, which reaches two pixels
    // beyond the strokes on each side.
    PixPtr stray(pixSubtract(nullptr, page.pix(), nearText.get()));
    EXPECT_LT(Ink(stray.get()), 50);
    // ... and the text itself is black, in the shadow as well.
    PixPtr strokes(pixErodeBrick(nullptr, text.get(), 2, 2));
    // The operands are the other way round here: stroke pixels that are missing from the result.
    // The strokes were thinned first so that uncertain edge pixels do not count as lost.
    PixPtr lost(pixSubtract(nullptr, strokes.get(), page.pix()));
    EXPECT_LT(Ink(lost.get()), Ink(strokes.get()) / 50);
    // The shadow is checked separately, since text lost there could disappear in the total for the
    // page. The extra 5 pixels keep the limit usable if the strip holds little ink.
    EXPECT_LT(InkIn(lost.get(), kW - 200, 0, 200, kH / 2),
              InkIn(strokes.get(), kW - 200, 0, 200, kH / 2) / 50 + 5);

    for (int method : {0, 1})
        for (int dither : {0, 1}) {
            // A new gray page for each combination, because the previous one is already bilevel
            // after the call.
            Image other = MakeImage(ToScannedGray(text.get()));
            EXPECT_TRUE(ReduceTo1Bit(other, method, 0, dither).Ok);
            EXPECT_EQ(other.BitsPerPixel(), 1);
        }
}

TEST(Cleanup, EveryOperationRefusesAnEmptyPage) {
    Image empty;
    EXPECT_FALSE(DeskewBilevel(empty, 0.2, 50, 0xFFFFFF, false, 80).Ok);
    EXPECT_FALSE(Deskew(empty, 0).Ok);
    EXPECT_FALSE(DespeckleBilevel(empty, 2, 2).Ok);
    EXPECT_FALSE(Despeckle(empty).Ok);
    EXPECT_FALSE(RemoveBlackBorderBilevel(empty).Ok);
    EXPECT_FALSE(RemoveBlackBorder(empty, 0.3, 1).Ok);
    EXPECT_FALSE(RemoveHoles(empty, QRect(), 200, 1000, 50).Ok);
    EXPECT_FALSE(RemoveLines(empty, 50, 20, 1, 20, 10.0).Ok);
    EXPECT_FALSE(AdjustTextWeight(empty, 180, 185).Ok);
    EXPECT_FALSE(AdjustBrightness(empty, 2).Ok);
    EXPECT_FALSE(AdjustContrast(empty, 2).Ok);
    // The last operation is also checked for an error text, so that a refusal comes with a reason.
    CleanupResult r = ReduceTo1Bit(empty, 1, 1, 0);
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(r.Error.isEmpty());
}

TEST(Cleanup, PalettedAndTinyPagesAreHandled) {
    PixPtr pal(pixCreate(300, 300, 8));
    PixColormap* cmap = pixcmapCreateLinear(8, 256);
    // The Pix takes ownership of the colour map, so it is not destroyed here. From now on pixel
    // values are indexes, and 200 selects entry 200 of a linear ramp with 256 grays.
    pixSetColormap(pal.get(), cmap);
    pixSetAllArbitrary(pal.get(), 200);
    Image page = MakeImage(std::move(pal));
    // The three operations run one after the other on the same page, each on the result of the one
    // before.
    EXPECT_TRUE(Deskew(page, 0).Ok);
    EXPECT_TRUE(RemoveBlackBorder(page, 0.3, 1).Ok);
    EXPECT_TRUE(ReduceTo1Bit(page, 1, 0, 0).Ok);
    EXPECT_EQ(page.BitsPerPixel(), 1);

    // Far too small to hold text, a frame, a hole or a line. Finding nothing must count as
    // success, unlike the empty Image above, which is refused.
    Image tiny = MakeImage(PixPtr(pixCreate(3, 2, 1)));
    EXPECT_TRUE(DeskewBilevel(tiny, 0.2, 50, 0xFFFFFF, false, 80).Ok);
    EXPECT_TRUE(RemoveBlackBorderBilevel(tiny).Ok);
    EXPECT_TRUE(RemoveHoles(tiny, QRect(), 200, 1000, 50).Ok);
    EXPECT_TRUE(RemoveLines(tiny, 50, 20, 1, 20, 10.0).Ok);
    EXPECT_TRUE(AdjustTextWeight(tiny, 240, 255).Ok);
    EXPECT_TRUE(DespeckleBilevel(tiny, 2, 2).Ok);
}

} // namespace
} // namespace ll::imaging
