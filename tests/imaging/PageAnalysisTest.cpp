/*
 * Tests GetPageInfoFromFile, which tells whether a page is blank and what its barcode says, on a
 * three-page TIFF and on input it cannot read. The third argument asks for the blank check and the
 * fourth for the barcode. WriteDocument builds the TIFF in the test's folder, and Log reads back
 * the day's log, which must stay empty after good calls and grow by one entry after a failed one.
 */
#include "imaging/PageAnalysis.h"

#include "core/Log.h"
#include "core/TestSupport.h"
#include "imaging/PageFixtures.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

namespace ll::imaging {
namespace {

using namespace ll::test::pages;

class PageAnalysisTest : public ll::test::AppFolderTest {
protected:
    // Returns the whole log of the day, including entries from earlier calls, so a test that
    // expects a new entry has to compare counts.
    QString Log() const { return QString::fromUtf8(ReadBytes(core::DailyLogPath())); }

    // A three-page G4 TIFF: an empty sheet with scanner dust, a page of
    // text with a barcode, a gray page with a page number only.
    QString WriteDocument() {
        const QString file = Path("doc.tif");
        const QByteArray name = file.toLocal8Bit();

        PixPtr empty = WhitePage(A4Width(200), A4Height(200), 200);
        // With a largest size of 1 each speck is a single pixel, so at most 80 pixels of the sheet
        // are black.
        AddSpecks(empty.get(), 80, 1, 0, 0, pixGetWidth(empty.get()), pixGetHeight(empty.get()));
        // "w" starts the file and the later "a" writes append, so the order of the writes is the
        // page order.
        pixWriteTiff(name.constData(), empty.get(), IFF_TIFF_G4, "w");

        PixPtr text = TextPage(A4Width(200), A4Height(200), 200);
        // Clears the upper right of the text, from column 900 to past the edge at 1653, because
        // Paste would leave letters standing among the bars.
        BOX* clear = boxCreate(900, 0, 754, 500);
        pixClearInRect(text.get(), clear);
        boxDestroy(&clear);
        PixPtr symbol = Barcode("Code128", " 12+34+ ", 2);
        Paste(text.get(), symbol.get(), 950, 60);
        pixWriteTiff(name.constData(), text.get(), IFF_TIFF_G4, "a");

        PixPtr numbered = WhitePage(A4Width(200), A4Height(200), 200);
        DrawText(numbered.get(), "3", pixGetWidth(numbered.get()) / 2,
                 pixGetHeight(numbered.get()) - 120);
        PixPtr gray = ToScannedGray(numbered.get());
        // G4 holds bilevel images alone, so the gray page uses ZIP.
        pixWriteTiff(name.constData(), gray.get(), IFF_TIFF_ZIP, "a");
        return file;
    }
};

TEST_F(PageAnalysisTest, BlankPagesAreMarkedAndBarcodesRead) {
    const QString file = WriteDocument();

    PageInfo first = GetPageInfoFromFile(file, 1, true, true);
    EXPECT_TRUE(first.IsBlankPage);
    EXPECT_EQ(first.RemarkValue, QStringLiteral("空白页"));
    EXPECT_TRUE(first.BarcodeValue.isEmpty());

    PageInfo second = GetPageInfoFromFile(file, 2, true, true);
    EXPECT_FALSE(second.IsBlankPage);
    EXPECT_TRUE(second.RemarkValue.isEmpty());
    // The symbol encodes blanks and plus signs around the digits, and the result must come without
    // them.
    EXPECT_EQ(second.BarcodeValue, "1234");

    PageInfo third = GetPageInfoFromFile(file, 3, true, false);
    EXPECT_FALSE(third.IsBlankPage);
    EXPECT_TRUE(third.RemarkValue.isEmpty());

    // Only what is asked for is found out.
    PageInfo barcodeOnly = GetPageInfoFromFile(file, 1, false, true);
    // The sheet is blank, but without the blank check the flag stays false, so false can also mean
    // that nobody asked.
    EXPECT_FALSE(barcodeOnly.IsBlankPage);
    EXPECT_TRUE(barcodeOnly.RemarkValue.isEmpty());
    PageInfo blankOnly = GetPageInfoFromFile(file, 2, true, false);
    EXPECT_TRUE(blankOnly.BarcodeValue.isEmpty());
    EXPECT_TRUE(Log().isEmpty());
}

// The file does not exist, which would be logged if it were opened; an empty log shows that it was
// not touched.
TEST_F(PageAnalysisTest, NeitherAnalysisReadsNothing) {
    PageInfo info = GetPageInfoFromFile(Path("missing.tif"), 1, false, false);
    EXPECT_FALSE(info.IsBlankPage);
    EXPECT_TRUE(info.BarcodeValue.isEmpty());
    EXPECT_TRUE(info.RemarkValue.isEmpty());
    EXPECT_TRUE(Log().isEmpty());
}

TEST_F(PageAnalysisTest, UnreadableInputGivesAFreshRecordAndOneLogLine) {
    const QString document = WriteDocument();
    WriteBytes(Path("notes.tif"), "this is not an image\r\n");
    WriteBytes(Path("empty.tif"), QByteArray());
    QByteArray truncated = ReadBytes(document);
    truncated.truncate(300);
    WriteBytes(Path("cut.tif"), truncated);

    struct Case {
        QString file;
        int page;
    };
    // The last two cases use a good file with page numbers outside its pages, 9 and 0; numbering
    // starts at 1.
    for (const Case& c :
         {Case{Path("missing.tif"), 1}, Case{Path("notes.tif"), 1}, Case{Path("empty.tif"), 1},
          Case{Path("cut.tif"), 2}, Case{document, 9}, Case{document, 0}}) {
        const int before = Log().count("mdlImageProcess-GetPageInfoFromFile-");
        PageInfo info = GetPageInfoFromFile(c.file, c.page, true, true);
        EXPECT_FALSE(info.IsBlankPage) << c.file.toStdString();
        EXPECT_TRUE(info.BarcodeValue.isEmpty());
        EXPECT_TRUE(info.RemarkValue.isEmpty());
        const QString log = Log();
        EXPECT_EQ(log.count("mdlImageProcess-GetPageInfoFromFile-"), before + 1)
            << c.file.toStdString() << " page " << c.page;
        EXPECT_TRUE(log.trimmed().endsWith(" Err=1")) << log.toStdString();
    }
}

} // namespace
} // namespace ll::imaging
