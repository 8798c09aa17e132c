#include "imaging/PatchCode.h"

#include "imaging/PageFixtures.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <string>

namespace ll::imaging {
namespace {

using namespace ll::test::pages;

std::string Name(const PatchCodeResult& r) {
    return r.Code == PatchCode::None ? "none" : PatchCodeName(r.Code).toStdString();
}

// The edge of the page a sheet's edge ends up at after `turns` clockwise
// quarter turns.
PatchEdge TurnedEdge(PatchEdge edge, int turns) {
    static constexpr PatchEdge kClockwise[] = {kTopEdge, kRightEdge, kBottomEdge, kLeftEdge};
    int i = 0;
    while (kClockwise[i] != edge)
        ++i;
    return kClockwise[(i + turns) % 4];
}

// Distance in pixels from the result's box to a page edge.
int DistanceTo(PatchEdge edge, const QRect& box, const Image& page) {
    switch (edge) {
    case kTopEdge:
        return box.top();
    case kBottomEdge:
        return page.Height() - 1 - box.bottom();
    case kLeftEdge:
        return box.left();
    case kRightEdge:
        return page.Width() - 1 - box.right();
    }
    return -1;
}

struct SheetCase {
    char code;
    int turns;
    int dpi;
    PatchVariant variant;
    PageDepth depth;
    double skew;
};

// Every code once in every quarter turn; resolutions, print variants and
// page depths spread over them. The sheets are cut short (6 in) to keep
// the test quick.
TEST(PatchCode, EveryCodeIsReadInEveryTurn) {
    using V = PatchVariant;
    using D = PageDepth;
    const SheetCase kCases[] = {
        {'1', 0, 150, V::Clean, D::Bilevel, 0},
        {'2', 0, 200, V::PhotocopyThick, D::Bilevel, 0},
        {'3', 0, 300, V::TintedGray, D::Gray, 0},
        {'4', 0, 150, V::Clean, D::Colour, -3},
        {'6', 0, 200, V::PhotocopyThin, D::Gray, 2},
        {'T', 0, 150, V::TintedGray, D::Colour, 4.5},
        {'1', 1, 200, V::TintedGray, D::Gray, -4.5},
        {'2', 1, 150, V::PhotocopyThin, D::Bilevel, 0},
        {'3', 1, 150, V::Clean, D::Gray, 3},
        {'4', 1, 200, V::PhotocopyThick, D::Colour, -2},
        {'6', 1, 300, V::Clean, D::Bilevel, 5},
        {'T', 1, 150, V::PhotocopyThick, D::Bilevel, -3},
        {'1', 2, 600, V::Clean, D::Bilevel, 0},
        {'2', 2, 150, V::TintedGray, D::Colour, 3},
        {'3', 2, 200, V::PhotocopyThin, D::Bilevel, -5},
        {'4', 2, 150, V::TintedGray, D::Gray, 0},
        {'6', 2, 150, V::PhotocopyThick, D::Gray, -3},
        {'T', 2, 200, V::Clean, D::Colour, 1},
        {'1', 3, 150, V::PhotocopyThick, D::Colour, 3},
        {'2', 3, 200, V::Clean, D::Gray, -3},
        {'3', 3, 150, V::TintedGray, D::Gray, 5},
        {'4', 3, 200, V::Clean, D::Bilevel, -1},
        {'6', 3, 150, V::TintedGray, D::Colour, -4},
        {'T', 3, 300, V::PhotocopyThin, D::Bilevel, 3},
    };
    for (const SheetCase& c : kCases) {
        PatchSheet sheet;
        sheet.code = c.code;
        sheet.dpi = c.dpi;
        sheet.quarterTurns = c.turns;
        sheet.variant = c.variant;
        sheet.depth = c.depth;
        sheet.skew = c.skew;
        sheet.height = 6.0;
        const Image page = MakeImage(PatchSheetPage(sheet));
        const std::vector<BarcodeResult> none;
        const PatchCodeResult r = ReadPatchCode(page, &none);
        const std::string what = std::string(1, c.code) + " turned " + std::to_string(c.turns) +
                                 " at " + std::to_string(c.dpi) + " dpi, variant " +
                                 std::to_string(int(c.variant)) + ", depth " +
                                 std::to_string(int(c.depth)) + ", skew " + std::to_string(c.skew);
        EXPECT_EQ(Name(r), std::string(1, c.code)) << what;
        EXPECT_FALSE(r.FromBarcode) << what;
        // Found where it was printed: within an inch and a half of the
        // edge the sheet's top came to.
        const int edgeDistance = DistanceTo(TurnedEdge(kTopEdge, c.turns), r.Box, page);
        EXPECT_GE(edgeDistance, 0) << what;
        EXPECT_LT(edgeDistance, 3 * c.dpi / 2) << what;
    }
}

// Each code is read from the edge it stands near: drawn the same way down
// the page, WWNN near the bottom edge reads 1 and near the top edge 6 (and
// WNWN / NWNW on the left and right likewise). Codes near two or four
// edges read once.
TEST(PatchCode, CodesReadFromTheirNearestEdge) {
    struct Case {
        char code;
        unsigned edges;
        int turns;
    };
    const Case kCases[] = {
        {'1', kBottomEdge, 0},
        {'6', kTopEdge, 0},
        {'1', kTopEdge, 2},
        {'6', kBottomEdge, 2},
        {'3', kLeftEdge, 0},
        {'T', kRightEdge, 0},
        {'3', kRightEdge, 1},
        {'T', kLeftEdge, 3},
        {'3', kTopEdge | kBottomEdge, 0},
        {'1', kLeftEdge | kRightEdge, 1},
        {'T', kTopEdge | kBottomEdge | kLeftEdge | kRightEdge, 1},
    };
    for (const Case& c : kCases) {
        PatchSheet sheet;
        sheet.code = c.code;
        sheet.dpi = 150;
        sheet.edges = c.edges;
        sheet.quarterTurns = c.turns;
        sheet.height = 6.0;
        const std::vector<BarcodeResult> none;
        const PatchCodeResult r = ReadPatchCode(MakeImage(PatchSheetPage(sheet)), &none);
        EXPECT_EQ(Name(r), std::string(1, c.code))
            << c.code << " near edges " << c.edges << " turned " << c.turns;
    }
}

// The resolution tag may be missing or wrong: the page's size sets the
// scale, and widths are judged against each other.
TEST(PatchCode, WrongResolutionTagDoesNotMatter) {
    for (int tag : {0, 72, 600, 1200}) {
        PatchSheet sheet;
        sheet.code = '4';
        sheet.dpi = 200;
        PixPtr pix = PatchSheetPage(sheet);
        pixSetResolution(pix.get(), tag, tag);
        const std::vector<BarcodeResult> none;
        EXPECT_EQ(Name(ReadPatchCode(MakeImage(std::move(pix)), &none)), "4") << "tag " << tag;
    }
}

// A scanner's dark frame around the sheet, between the code and the edge,
// is no mark in the code's quiet zone.
TEST(PatchCode, ScannerFrameIsNoMarkBesideTheCode) {
    struct Case {
        PageDepth depth;
        int turns;
        double skew;
    };
    for (const Case& c : {Case{PageDepth::Bilevel, 1, 0}, Case{PageDepth::Gray, 2, 2}}) {
        PatchSheet sheet;
        sheet.code = '6';
        sheet.dpi = 150;
        sheet.depth = c.depth;
        sheet.quarterTurns = c.turns;
        sheet.skew = c.skew;
        sheet.height = 6.0;
        PixPtr pix = PatchSheetPage(sheet);
        const int frame = 150 * 15 / 100; // 0.15 in; the code stands 0.35 in in
        AddFrame(pix.get(), frame, frame, frame, frame);
        const std::vector<BarcodeResult> none;
        EXPECT_EQ(Name(ReadPatchCode(MakeImage(std::move(pix)), &none)), "6")
            << "turned " << c.turns;
    }
}

// Bars that are nearly, but not, a patch code.
TEST(PatchCode, NearMissesAreRefused) {
    struct Case {
        const char* name;
        const char* pattern;
        double length;   // inches
        bool textBeside; // text lines just inside the bars
        bool crossed;    // a rule drawn across the bars
    };
    const Case kCases[] = {
        {"three bars", "WNW", 2.5, false, false},
        {"five bars", "WNWNW", 2.5, false, false},
        {"four narrow bars", "NNNN", 2.5, false, false},
        {"four wide bars", "WWWW", 2.5, false, false},
        {"bars too short", "WNWN", 1.3, false, false},
        {"text in the quiet zone", "WNWN", 2.5, true, false},
        {"a rule across the bars", "WNWN", 2.5, false, true},
    };
    // The same bars with nothing wrong read: the refusals are the faults'.
    for (const Case& c : kCases) {
        PixPtr page = WhitePage(A4Width(150), A4Height(150), 150);
        DrawPatchBars(page.get(), c.pattern, kTopEdge, 0.35, c.length);
        if (c.textBeside)
            for (int i = 0; i < 3; ++i)
                DrawText(page.get(), "Lorem ipsum dolor sit amet, consectetur", 300, 200 + 25 * i);
        if (c.crossed)
            AddLine(page.get(), A4Width(150) / 2, 20, A4Width(150) / 2, 220, 3);
        const std::vector<BarcodeResult> none;
        EXPECT_EQ(Name(ReadPatchCode(MakeImage(std::move(page)), &none)), "none") << c.name;
    }
    PixPtr control = WhitePage(A4Width(150), A4Height(150), 150);
    DrawPatchBars(control.get(), "WNWN", kTopEdge);
    EXPECT_EQ(Name(ReadPatchCode(MakeImage(std::move(control)))), "3");
}

// Pages full of lines, bars and text: forms with heavy rules, tables,
// other symbologies with bars as long as a patch code's.
TEST(PatchCode, OtherPagesHaveNone) {
    struct Case {
        const char* name;
        PixPtr pix;
    };
    Case cases[] = {
        {"text", TextPage(A4Width(200), A4Height(200), 200, 3)},
        {"ruled form 1", RuledFormPage(150, 1)},
        {"ruled form 2", RuledFormPage(150, 2)},
        {"ruled form 3", RuledFormPage(200, 3)},
        {"table", TablePage(150, 4)},
        {"Code 128", BarcodeTextPage(200, 4, "Code128")},
        {"Code 39", BarcodeTextPage(150, 5, "Code39")},
        {"QR code", BarcodeTextPage(200, 6, "QRCode")},
    };
    cases[3].pix = ToScannedGray(cases[3].pix.get());
    // The symbols are read here on one page, as a caller that has not read
    // them yet leaves it to the reader; the others are given none.
    const std::vector<BarcodeResult> none;
    for (Case& c : cases) {
        const bool readSymbols = std::string(c.name) == "Code 39";
        const PatchCodeResult r =
            ReadPatchCode(MakeImage(std::move(c.pix)), readSymbols ? nullptr : &none);
        EXPECT_EQ(Name(r), "none") << c.name;
    }
}

// Sheets that carry the code as a Code 39 symbol instead of bars.
TEST(PatchCode, Code39SymbolStandsInForTheBars) {
    PixPtr pix = TextPage(A4Width(200), A4Height(200), 200, 8);
    PixPtr symbol = Barcode("Code39", "PATCHT", 3);
    Paste(pix.get(), symbol.get(), 200, 200);
    const Image page = MakeImage(std::move(pix));
    const PatchCodeResult read = ReadPatchCode(page);
    EXPECT_EQ(Name(read), "T");
    EXPECT_TRUE(read.FromBarcode);
    EXPECT_TRUE(read.Box.intersects(QRect(200, 200, 200, 100)));

    // Symbols the caller already read are taken as given.
    struct Case {
        const char* text;
        const char* format;
        const char* expected;
    };
    const Case kCases[] = {
        {"PATCH2", "Code39", "2"},     {" PATCH6 ", "Code39", "6"},   {"PATCH5", "Code39", "none"},
        {"PATCH1", "Code128", "none"}, {"PATCH12", "Code39", "none"},
    };
    const Image blank = MakeImage(WhitePage(A4Width(150), A4Height(150), 150));
    for (const Case& c : kCases) {
        const std::vector<BarcodeResult> given{
            {QStringLiteral("DOC-1"), QStringLiteral("Code39"), QRect(0, 0, 10, 10)},
            {QString::fromLatin1(c.text), QString::fromLatin1(c.format), QRect(40, 50, 300, 80)}};
        const PatchCodeResult r = ReadPatchCode(blank, &given);
        EXPECT_EQ(Name(r), c.expected) << c.text << " " << c.format;
        if (r.Code != PatchCode::None) {
            EXPECT_EQ(r.Box, QRect(40, 50, 300, 80));
        }
    }
    EXPECT_EQ(Name(ReadPatchCode(Image())), "none");
}

TEST(PatchCode, DisplayNames) {
    const std::pair<PatchCode, const char*> kNames[] = {
        {PatchCode::None, ""},    {PatchCode::Patch1, "1"}, {PatchCode::Patch2, "2"},
        {PatchCode::Patch3, "3"}, {PatchCode::Patch4, "4"}, {PatchCode::Patch6, "6"},
        {PatchCode::PatchT, "T"},
    };
    for (const auto& [code, name] : kNames)
        EXPECT_EQ(PatchCodeName(code).toStdString(), name);
}

} // namespace
} // namespace ll::imaging
