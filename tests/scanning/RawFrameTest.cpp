/*
 * Builds raw scanner frames by hand, turns them into images with ImageFromRawFrame and reads the
 * pixels back through Leptonica. The frames carry spare bytes at the row ends, 16-bit samples or
 * contradictory sizes, so the tests fix how rows are copied, how samples are reduced and which
 * frames give an empty image. The last test is separate and works on text only: it checks when
 * DemonstrationDllConf adds the test backend to a list of backends.
 */
#include "imaging/RawFrame.h"

#include "scanning/sane/SaneRuntime.h"

#include <cstring>
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

namespace ll::imaging {
namespace {

// A failed read also gives 0, so callers first assert that the image exists or has the expected
// depth.
l_uint32 Pixel(const Image& image, int x, int y) {
    l_uint32 value = 0;
    pixGetPixel(image.pix(), x, y, &value);
    return value;
}

TEST(RawFrameTest, BilevelKeepsBlackBitsAndClearsPadding) {
    RawFrame frame;
    frame.format = RawFrame::Format::Bilevel;
    frame.depth = 1;
    frame.width = 10;
    frame.height = 2;
    frame.bytesPerLine = 3; // one spare byte per row
    // Row 0 is 80 7F with AA spare: pixel 0 is set, pixel 8 is clear, pixel 9 is set, and the
    // other six bits of 7F lie past the width. Row 1 is 01 C0 with 00 spare: pixels 7, 8 and 9 are
    // set.
    frame.bytes = {0x80, 0x7F, 0xAA, 0x01, 0xC0, 0x00};
    // The two resolutions differ so that swapping them would show.
    frame.xResolution = 300;
    frame.yResolution = 200;
    const Image image = ImageFromRawFrame(frame);
    ASSERT_FALSE(image.IsEmpty());
    EXPECT_EQ(image.BitsPerPixel(), 1);
    EXPECT_EQ(image.XResolution(), 300);
    EXPECT_EQ(image.YResolution(), 200);
    EXPECT_EQ(Pixel(image, 0, 0), 1u); // set bit = black
    EXPECT_EQ(Pixel(image, 1, 0), 0u);
    EXPECT_EQ(Pixel(image, 9, 0), 1u);
    EXPECT_EQ(Pixel(image, 7, 1), 1u);
    EXPECT_EQ(Pixel(image, 8, 1), 1u);
    EXPECT_EQ(Pixel(image, 9, 1), 1u);
    l_int32 count = 0;
    pixCountPixels(image.pix(), &count, nullptr);
    EXPECT_EQ(count, 2 + 3); // none of the bits past the width count
}

// Rows of any width, with spare bytes at their end: each pixel its byte,
// the rest of the last word of a row clear.
TEST(RawFrameTest, EightBitRowsKeepEveryPixelInPlace) {
    // Widths 1 to 9 leave every possible remainder in a four-byte word and need one, two or three
    // words per row.
    for (int width = 1; width <= 9; ++width) {
        SCOPED_TRACE(width);
        RawFrame frame;
        frame.format = RawFrame::Format::Gray;
        frame.depth = 8;
        frame.width = width;
        frame.height = 3;
        frame.bytesPerLine = width + 3;
        // A pixel holds its position in the buffer plus one, and a spare byte holds 0xEE. The
        // largest pixel value is 33 (width 9, byte 32), so a spare byte read as a pixel cannot
        // pass for one.
        for (int i = 0; i < frame.bytesPerLine * frame.height; ++i)
            frame.bytes.push_back(std::uint8_t(i % frame.bytesPerLine < width ? 1 + i : 0xEE));
        const Image image = ImageFromRawFrame(frame);
        ASSERT_EQ(image.BitsPerPixel(), 8);
        ASSERT_EQ(image.Width(), width);
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(Pixel(image, x, y), l_uint32(1 + y * frame.bytesPerLine + x)) << x;
        for (int y = 0; y < frame.height; ++y) {
            const l_uint32* line = pixGetData(image.pix()) + y * pixGetWpl(image.pix());
            // Runs from the first byte past the width to the end of its word: bytes 5, 6 and 7 for
            // width 5, none for width 4 or 8.
            for (int x = width; x % 4; ++x)
                EXPECT_EQ(GET_DATA_BYTE(line, x), 0) << x;
        }
    }
}

TEST(RawFrameTest, SixteenBitSamplesKeepTheirHighByte) {
    RawFrame gray;
    gray.format = RawFrame::Format::Gray;
    gray.depth = 16;
    gray.width = 2;
    gray.height = 1;
    gray.bytesPerLine = 4;
    // The samples are copied in the machine's own byte order. 0xFF01 must give 0xFF: the low byte
    // is dropped, whereas scaling by 257 would give 0xFE.
    const std::uint16_t samples[] = {0x1234, 0xFF01};
    gray.bytes.resize(4);
    std::memcpy(gray.bytes.data(), samples, 4);
    const Image g = ImageFromRawFrame(gray);
    ASSERT_EQ(g.BitsPerPixel(), 8);
    EXPECT_EQ(Pixel(g, 0, 0), 0x12u);
    EXPECT_EQ(Pixel(g, 1, 0), 0xFFu);

    RawFrame rgb;
    rgb.format = RawFrame::Format::Rgb;
    // Depth counts the bits of one sample, so 8 here becomes 24 bits per pixel in the image.
    rgb.depth = 8;
    rgb.width = 1;
    rgb.height = 1;
    rgb.bytesPerLine = 3;
    rgb.bytes = {10, 20, 30};
    const Image c = ImageFromRawFrame(rgb);
    ASSERT_EQ(c.BitsPerPixel(), 24);
    l_int32 r = 0, gr = 0, b = 0;
    extractRGBValues(Pixel(c, 0, 0), &r, &gr, &b);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(gr, 20);
    EXPECT_EQ(b, 30);
}

TEST(RawFrameTest, InconsistentFramesGiveNoImage) {
    RawFrame good;
    good.format = RawFrame::Format::Gray;
    good.depth = 8;
    good.width = 4;
    good.height = 2;
    good.bytesPerLine = 4;
    good.bytes.assign(8, 0);
    // The unchanged frame must work first; otherwise the refusals below would prove nothing.
    ASSERT_FALSE(ImageFromRawFrame(good).IsEmpty());

    // Each change is made to a fresh copy of the good frame, so it alone causes the refusal.
    auto broken = [&](auto change) {
        RawFrame f = good;
        change(f);
        return ImageFromRawFrame(f).IsEmpty();
    };
    EXPECT_TRUE(broken([](RawFrame& f) { f.bytes.resize(7); }));
    EXPECT_TRUE(broken([](RawFrame& f) { f.bytesPerLine = 3; }));
    EXPECT_TRUE(broken([](RawFrame& f) { f.depth = 12; }));
    EXPECT_TRUE(broken([](RawFrame& f) { f.width = 0; }));
    EXPECT_TRUE(broken([](RawFrame& f) { f.height = -1; }));
    // 2^20 by 2^20 is 2^40 pixels, more than 32 bits can count, while the buffer still holds 8
    // bytes.
    EXPECT_TRUE(broken([](RawFrame& f) { f.width = f.height = 1 << 20; }));
    EXPECT_TRUE(broken([](RawFrame& f) { f.format = RawFrame::Format::Bilevel; }));
}

TEST(DemonstrationConfigTest, AddsTestOnlyWhenTheSystemLacksIt) {
    using scanning::sane::DemonstrationDllConf;
    // The text lacks a final line break, so one is added before the new entry can run into
    // "epson2". The commented-out "#test" does not count as present.
    const QByteArray conf = DemonstrationDllConf("net\n#test\nepson2");
    EXPECT_TRUE(conf.startsWith("net\n#test\nepson2\n"));
    EXPECT_TRUE(conf.endsWith("\ntest\n"));
    // An empty answer means nothing needs adding: the entry is recognised despite the spaces and
    // the remark after it.
    EXPECT_TRUE(DemonstrationDllConf("net\n  test  # on\n").isEmpty());
    EXPECT_EQ(DemonstrationDllConf("").right(5), QByteArray("test\n"));
}

} // namespace
} // namespace ll::imaging
