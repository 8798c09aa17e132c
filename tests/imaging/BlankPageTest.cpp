#include "imaging/BlankPage.h"

#include "imaging/Cleanup.h"
#include "imaging/PageFixtures.h"

#include <functional>
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <string>

namespace ll::imaging {
namespace {

using namespace ll::test::pages;

// The two calls the application makes: while scanning (a blank page is
// dropped) and when building page records from a file (it is marked).
bool ScanCallBlank(const Image& page) {
    return IsBlankPage(page, 20, 10, 5, false);
}
bool FileCallBlank(Image page) {
    // The file path makes the page black-and-white first.
    if (page.BitsPerPixel() != 1) {
        EXPECT_TRUE(ReduceTo1Bit(page, 1, 1, 0).Ok);
    }
    return IsBlankPage(page, 50, 10, 5, false);
}

int Mm(double mm, int dpi) {
    return static_cast<int>(mm * dpi / 25.4 + 0.5);
}

// Scanner artefacts on an otherwise empty sheet.
void AddScannerNoise(Pix* page, int dpi) {
    const int w = pixGetWidth(page), h = pixGetHeight(page);
    // Dust: 1-pixel specks at 200 dpi, up to 2 at 300 dpi, all over.
    AddSpecks(page, 120, dpi >= 300 ? 2 : 1, 0, 0, w, h, 5, 40);
    // The scanner's frame, wider on two sides, with a wedge where the sheet
    // went in askew.
    AddFrame(page, Mm(3, dpi), Mm(2, dpi), Mm(1.5, dpi), Mm(4, dpi), 20);
    for (int y = 0; y < h; y += 4)
        AddBox(page, 0, y, Mm(5, dpi) * y / h, 4, 20);
    // Two punch holes, 6 mm across, 12 mm from the left edge.
    AddDisc(page, Mm(12, dpi), h / 2 - Mm(40, dpi), Mm(6, dpi), 20);
    AddDisc(page, Mm(12, dpi), h / 2 + Mm(40, dpi), Mm(6, dpi), 20);
    // A staple mark across the top left corner.
    AddLine(page, Mm(8, dpi), Mm(16, dpi), Mm(16, dpi), Mm(8, dpi), Mm(0.6, dpi), 40);
    // The shadow of the sheet's edge along the right side.
    AddLine(page, w - Mm(3, dpi), Mm(10, dpi), w - Mm(3, dpi), h - Mm(10, dpi), 2, 90);
}

struct NearBlank {
    const char* name;
    std::function<void(Pix*, int)> draw;
};

const NearBlank kNearBlank[] = {
    {"signature",
     [](Pix* p, int dpi) {
         AddSignature(p, pixGetWidth(p) - Mm(80, dpi), pixGetHeight(p) - Mm(60, dpi), Mm(45, dpi),
                      Mm(12, dpi), std::max(2, Mm(0.35, dpi)));
     }},
    {"page number",
     [](Pix* p, int dpi) { DrawText(p, "3", pixGetWidth(p) / 2, pixGetHeight(p) - Mm(15, dpi)); }},
    {"page number near the corner",
     [](Pix* p, int dpi) {
         DrawText(p, "7", pixGetWidth(p) - Mm(18, dpi), pixGetHeight(p) - Mm(14, dpi));
     }},
    {"one line of text",
     [](Pix* p, int dpi) { DrawText(p, "Received with thanks", Mm(25, dpi), Mm(30, dpi)); }},
    {"stamp",
     [](Pix* p, int dpi) {
         const int cx = pixGetWidth(p) / 2, cy = pixGetHeight(p) / 3, r = Mm(15, dpi);
         for (int a = 0; a < 360; a += 3) {
             const double t1 = a * M_PI / 180, t2 = (a + 3) * M_PI / 180;
             AddLine(p, cx + int(r * std::cos(t1)), cy + int(r * std::sin(t1)),
                     cx + int(r * std::cos(t2)), cy + int(r * std::sin(t2)), Mm(0.8, dpi), 60);
         }
     }},
    {"a short dash", [](Pix* p, int dpi) {
         AddLine(p, pixGetWidth(p) / 2, pixGetHeight(p) / 2, pixGetWidth(p) / 2 + Mm(3, dpi),
                 pixGetHeight(p) / 2, std::max(2, Mm(0.3, dpi)), 40);
     }}};

struct Setting {
    int dpi;
    int depth; // 1: a bilevel scan, 8: a gray scan
};

class BlankPageTest : public ::testing::TestWithParam<Setting> {
protected:
    // An empty A4 sheet as the scanner delivers it.
    Image Sheet(const std::function<void(Pix*, int)>& draw) {
        const Setting s = GetParam();
        if (!paper_) {
            paper_ = WhitePage(A4Width(s.dpi), A4Height(s.dpi), s.dpi);
            if (s.depth == 8) // the sensor noise is the slow part: make it once
                paper_ = ToScannedGray(paper_.get(), 235, 40, 4.0f);
        }
        PixPtr page(pixCopy(nullptr, paper_.get()));
        draw(page.get(), s.dpi);
        return MakeImage(std::move(page));
    }

private:
    PixPtr paper_;
};

TEST_P(BlankPageTest, EmptyAndNoisyEmptySheetsAreBlankForBothCalls) {
    Image clean = Sheet([](Pix*, int) {});
    EXPECT_TRUE(ScanCallBlank(clean));
    EXPECT_TRUE(FileCallBlank(clean));

    Image noisy = Sheet(AddScannerNoise);
    EXPECT_TRUE(ScanCallBlank(noisy));
    EXPECT_TRUE(FileCallBlank(noisy));
    // Counting the whole page, the same sheet has marks.
    EXPECT_FALSE(IsBlankPage(noisy, 20, 10, 5, true));
}

TEST_P(BlankPageTest, SheetsWithAnyContentAreNeverDroppedOrMarked) {
    for (const NearBlank& c : kNearBlank) {
        Image page = Sheet([&](Pix* p, int dpi) {
            AddScannerNoise(p, dpi);
            c.draw(p, dpi);
        });
        EXPECT_FALSE(ScanCallBlank(page)) << c.name;
        if (std::string(c.name) != "a short dash") { // below the file call's tolerance
            EXPECT_FALSE(FileCallBlank(page)) << c.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scans, BlankPageTest,
                         ::testing::Values(Setting{200, 1}, Setting{300, 1}, Setting{200, 8},
                                           Setting{300, 8}),
                         [](const auto& info) {
                             return std::to_string(info.param.dpi) + "dpi_" +
                                    std::to_string(info.param.depth) + "bit";
                         });

TEST(BlankPage, ScatteredFaintMarksAddUpToContent) {
    // Pencil writing that broke up into dots when thresholded: no single
    // mark is large, together they are far more than dust.
    PixPtr page = WhitePage(A4Width(300), A4Height(300), 300);
    AddSpecks(page.get(), 6000, 2, 600, 600, 1800, 1400, 9);
    EXPECT_FALSE(IsBlankPage(MakeImage(std::move(page)), 20, 10, 5, false));
}

// Gray scans where a fixed threshold fails: ink is judged against the
// page's own paper. Light pencil is content; show-through from the back,
// tinted paper and a black scanner edge are not.
TEST(BlankPage, FaintMarksAreJudgedAgainstThePaper) {
    constexpr int dpi = 300;
    const int w = A4Width(dpi), h = A4Height(dpi);
    struct Case {
        const char* name;
        bool blank;
        std::function<PixPtr()> make;
    };
    // Text lines on an otherwise white bilevel sheet.
    const auto lines = [&](int count, int x, int y) {
        PixPtr page = WhitePage(w, h, dpi);
        for (int i = 0; i < count; ++i)
            DrawText(page.get(), "Called back, will send the forms on Monday", x,
                     y + i * Mm(8, dpi));
        return page;
    };
    const Case kCases[] = {
        {"pencil on gray paper", false,
         [&] { return ToScannedGray(lines(3, Mm(30, dpi), Mm(60, dpi)).get(), 200, 155, 4.0f); }},
        {"pencil on white paper", false,
         [&] { return ToScannedGray(lines(2, Mm(30, dpi), h / 2).get(), 240, 195, 4.0f); }},
        {"show-through from the back", true,
         [&] {
             PixPtr back = lines(20, Mm(25, dpi), Mm(30, dpi));
             PixPtr mirrored(pixFlipLR(nullptr, back.get()));
             PixPtr gray(pixConvert1To8(nullptr, mirrored.get(), 230, 212));
             PixPtr blurred(pixBlockconv(gray.get(), 3, 3));
             PixPtr noisy(pixAddGaussianNoise(blurred.get(), 4.0f));
             pixCopyResolution(noisy.get(), back.get());
             return noisy;
         }},
        {"tinted paper", true,
         [&] {
             PixPtr gray = ToScannedGray(WhitePage(w, h, dpi).get(), 210, 40, 4.0f);
             PixPtr rgb(pixConvertTo32(gray.get()));
             PixPtr tinted(pixMultConstantColor(rgb.get(), 1.0f, 0.9f, 0.7f));
             pixCopyResolution(tinted.get(), gray.get());
             return tinted;
         }},
        {"black scanner edge", true,
         [&] {
             PixPtr gray = ToScannedGray(WhitePage(w, h, dpi).get(), 215, 40, 4.0f);
             AddFrame(gray.get(), Mm(4, dpi), Mm(2, dpi), 0, Mm(6, dpi), 12);
             return gray;
         }},
    };
    for (const Case& c : kCases) {
        Image page = MakeImage(c.make());
        EXPECT_EQ(ScanCallBlank(page), c.blank) << c.name;
    }
}

TEST(BlankPage, ColourPageAndBadInput) {
    PixPtr colour(pixCreate(A4Width(200), A4Height(200), 32));
    pixSetAllArbitrary(colour.get(), 0xf0e8d000); // cream paper
    pixSetResolution(colour.get(), 200, 200);
    Image cream = MakeImage(PixPtr(pixCopy(nullptr, colour.get())));
    EXPECT_TRUE(ScanCallBlank(cream));

    BOX* box = boxCreate(600, 800, 400, 60);
    pixSetInRectArbitrary(colour.get(), box, 0x20208000); // a blue ink bar
    boxDestroy(&box);
    EXPECT_FALSE(ScanCallBlank(MakeImage(std::move(colour))));

    BlankTestResult r = TestBlankPage(Image(), 20, 10, 5, false);
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(r.Blank);
    EXPECT_FALSE(IsBlankPage(Image(), 20, 10, 5, false));
    EXPECT_TRUE(IsBlankPage(MakeImage(PixPtr(pixCreate(5, 3, 1))), 20, 10, 5, false));
}

} // namespace
} // namespace ll::imaging
