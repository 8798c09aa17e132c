#include "imaging/Barcode.h"

#include "imaging/PageFixtures.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <string>

namespace ll::imaging {
namespace {

using namespace ll::test::pages;

struct Symbol {
    const char* format; // ZXing's name for the writer
    const char* reported;
    const char* text;
    int module300; // pixels per module at 300 dpi (at least 3 at any resolution)
};

const Symbol kSymbols[] = {
    {"Code128", "Code128", "LL-2024-000117", 3},  {"QRCode", "QRCode", "BATCH 42 / DOC 0007", 5},
    {"DataMatrix", "DataMatrix", "INV-88213", 6}, {"EAN-13", "EAN-13", "5901234123457", 3},
    {"Code39", "Code39", "ABC-123", 3},
};

struct Scan {
    int dpi;
    double degrees;
    bool gray;
};

// A page as a scanner returns it: text, the symbol in the top right
// quarter, turned a little, with dust.
Image ScannedPage(const Symbol& s, const Scan& scan, int w, int h) {
    PixPtr page = TextPage(w, h, scan.dpi, 2);
    // Bars of 0.25 mm come out 2 pixels wide at 200 dpi, and after the blur
    // and turning of a scan the reader no longer resolves them: document
    // barcodes are printed with 0.33 mm bars and more, 3 pixels at 200 dpi.
    const int module = std::max(3, s.module300 * scan.dpi / 300);
    PixPtr symbol = Barcode(s.format, s.text, module);
    const int sw = pixGetWidth(symbol.get()), sh = pixGetHeight(symbol.get());
    EXPECT_LT(sw + 60, w / 2) << s.format << " does not fit the page";
    const int x = w - sw - 40, y = 40;
    BOX* clear = boxCreate(x, y, sw, sh);
    pixClearInRect(page.get(), clear);
    boxDestroy(&clear);
    Paste(page.get(), symbol.get(), x, y);
    if (scan.gray)
        page = ToScannedGray(page.get(), 225, 45, 6.0f);
    if (scan.degrees != 0)
        page = Turned(page.get(), scan.degrees);
    AddSpecks(page.get(), 200, 2, 0, 0, pixGetWidth(page.get()), pixGetHeight(page.get()), 3, 40);
    return MakeImage(std::move(page));
}

class BarcodeReadTest : public ::testing::TestWithParam<Scan> {};

TEST_P(BarcodeReadTest, EverySymbologyIsReadFromAScannedPage) {
    const Scan scan = GetParam();
    // A third of an A4 page (half its width at 600 dpi) keeps the tests quick.
    const int w = A4Width(scan.dpi) / (scan.dpi > 300 ? 2 : 1), h = A4Height(scan.dpi) / 3;
    for (const Symbol& s : kSymbols) {
        Image page = ScannedPage(s, scan, w, h);
        std::vector<BarcodeResult> all = ReadBarcodes(page);
        ASSERT_FALSE(all.empty()) << s.format;
        EXPECT_EQ(all.front().Text.toStdString(), s.text) << s.format;
        EXPECT_EQ(all.front().Format.toStdString(), s.reported);
        EXPECT_GT(all.front().Box.left(), w / 2) << s.format;
        EXPECT_LT(all.front().Box.top(), h / 3) << s.format;
    }
}

INSTANTIATE_TEST_SUITE_P(Scans, BarcodeReadTest,
                         ::testing::Values(Scan{200, 0.0, false}, Scan{300, 3.0, false},
                                           Scan{300, -4.0, true}, Scan{600, 2.0, false},
                                           Scan{200, -3.0, true}),
                         [](const auto& info) {
                             return std::to_string(info.param.dpi) + "dpi_" +
                                    std::to_string(int(info.param.degrees * 10 + 100)) +
                                    (info.param.gray ? "_gray" : "_bilevel");
                         });

TEST(Barcode, SymbolTurnedOnItsSideIsRead) {
    PixPtr page = WhitePage(1200, 1200, 300);
    PixPtr symbol = Barcode("Code128", "SIDEWAYS-9", 3);
    PixPtr turned(pixRotateOrth(symbol.get(), 1));
    Paste(page.get(), turned.get(), 500, 100);
    std::vector<BarcodeResult> all = ReadBarcodes(MakeImage(std::move(page)));
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].Text, "SIDEWAYS-9");
}

// Pages that real stacks contain and clean fixtures miss: a symbol fed
// sideways, a small one on a low-resolution scan, faint bars on gray or
// coloured paper. Each is read both directly and as a page record does
// (which makes the page bilevel afterwards).
struct HardPage {
    const char* name;
    const char* format;
    int module; // pixels per module on the page
    int dpi;
    int quarterTurns; // 1: turned 90 degrees clockwise, 3: 270
    int paper, ink;   // gray levels; 0 keeps the page bilevel
    bool colour;
};

Image MakeHardPage(const HardPage& c, const char* text) {
    const int w = A4Width(c.dpi), h = A4Height(c.dpi) / 3;
    PixPtr page = TextPage(w, h, c.dpi, 5);
    PixPtr symbol = Barcode(c.format, text, c.module);
    if (c.quarterTurns != 0)
        symbol.reset(pixRotateOrth(symbol.get(), c.quarterTurns));
    const int sw = pixGetWidth(symbol.get()), sh = pixGetHeight(symbol.get());
    const int x = w - sw - 30, y = std::max(10, (h - sh) / 2);
    BOX* clear = boxCreate(x, y, sw, sh);
    pixClearInRect(page.get(), clear);
    boxDestroy(&clear);
    Paste(page.get(), symbol.get(), x, y);
    if (c.paper != 0)
        page = ToScannedGray(page.get(), c.paper, c.ink, 6.0f);
    page = Turned(page.get(), 1.5);
    if (c.colour) {
        // Tinted paper: the gray scan spread over three unequal channels.
        PixPtr rgb(pixConvertTo32(page.get()));
        PixPtr colour(pixMultConstantColor(rgb.get(), 1.0f, 0.92f, 0.75f));
        pixCopyResolution(colour.get(), page.get());
        page = std::move(colour);
    }
    return MakeImage(std::move(page));
}

TEST(Barcode, HardPagesAreRead) {
    const HardPage kCases[] = {
        {"Code 128 turned 90 degrees", "Code128", 3, 300, 1, 0, 0, false},
        {"Code 39 turned 270 degrees, gray", "Code39", 3, 300, 3, 225, 45, false},
        {"QR code turned 90 degrees", "QRCode", 5, 300, 1, 0, 0, false},
        {"small Code 128 at 150 dpi", "Code128", 3, 150, 0, 0, 0, false},
        {"small Code 128 at 150 dpi, gray", "Code128", 3, 150, 0, 220, 50, false},
        {"Code 128 with 2-pixel bars at 150 dpi, gray", "Code128", 2, 150, 0, 225, 45, false},
        {"faint Code 128 on gray paper", "Code128", 3, 300, 0, 170, 110, false},
        {"faint Code 39 on coloured paper", "Code39", 3, 300, 0, 200, 140, true},
        {"faint QR code on gray paper", "QRCode", 5, 300, 0, 170, 110, false},
        {"faint Code 128 turned 270, gray", "Code128", 4, 300, 3, 170, 110, false},
    };
    for (const HardPage& c : kCases) {
        const char* text = std::string(c.format) == "Code39" ? "HARD-39" : "HARD-PAGE-17";
        Image page = MakeHardPage(c, text);
        std::vector<BarcodeResult> all = ReadBarcodes(page);
        ASSERT_FALSE(all.empty()) << c.name;
        EXPECT_EQ(all.front().Text.toStdString(), text) << c.name;
        EXPECT_GT(all.front().Box.left(), page.Width() / 2) << c.name;
        EXPECT_EQ(ReadPageBarcode(page).toStdString(), text) << c.name;
        EXPECT_EQ(page.BitsPerPixel(), 1) << c.name;
    }
}

TEST(Barcode, ResultsComeInReadingOrder) {
    PixPtr page = WhitePage(1400, 1600, 300);
    PixPtr low = Barcode("Code128", "SECOND", 3);
    PixPtr high = Barcode("QRCode", "FIRST", 5);
    PixPtr right = Barcode("Code39", "THIRD", 3);
    Paste(page.get(), low.get(), 100, 900);
    Paste(page.get(), right.get(), 700, 1300);
    Paste(page.get(), high.get(), 800, 100);
    std::vector<BarcodeResult> all = ReadBarcodes(MakeImage(std::move(page)));
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].Text, "FIRST");
    EXPECT_EQ(all[1].Text, "SECOND");
    EXPECT_EQ(all[2].Text, "THIRD");
}

TEST(ReadPageBarcode, FirstResultIsTrimmedWithoutPlusSigns) {
    struct Case {
        const char* encoded;
        const char* stored;
    };
    for (Case c : {Case{"12+34+", "1234"}, Case{"  A+B C ", "AB C"}, Case{"+++", ""},
                   Case{"PLAIN-7", "PLAIN-7"}}) {
        PixPtr page = WhitePage(1000, 600, 300);
        PixPtr symbol = Barcode("Code128", c.encoded, 3);
        Paste(page.get(), symbol.get(), 50, 50);
        Image image = MakeImage(std::move(page));
        EXPECT_EQ(ReadPageBarcode(image).toStdString(), c.stored) << c.encoded;
    }
}

TEST(ReadPageBarcode, GrayPageIsMadeBilevelFirst) {
    PixPtr page = WhitePage(1000, 600, 300);
    PixPtr symbol = Barcode("QRCode", "GRAY+PAGE", 5);
    Paste(page.get(), symbol.get(), 50, 50);
    Image gray = MakeImage(ToScannedGray(page.get()));
    ASSERT_EQ(gray.BitsPerPixel(), 8);
    EXPECT_EQ(ReadPageBarcode(gray), "GRAYPAGE");
    EXPECT_EQ(gray.BitsPerPixel(), 1);
    EXPECT_EQ(gray.XResolution(), 300);
}

TEST(ReadPageBarcode, NothingFoundGivesEmptyText) {
    Image empty;
    EXPECT_TRUE(ReadPageBarcode(empty).isEmpty());
    EXPECT_TRUE(ReadBarcodes(empty).empty());
    Image text = MakeImage(TextPage(1240, 900, 300));
    EXPECT_TRUE(ReadPageBarcode(text).isEmpty());
    Image tiny = MakeImage(PixPtr(pixCreate(1, 1, 1)));
    EXPECT_TRUE(ReadPageBarcode(tiny).isEmpty());
}

} // namespace
} // namespace ll::imaging
