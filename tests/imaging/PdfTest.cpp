/*
 * Writes small generated pages to PDF and lets outside programs judge the outcome, so a mistake in
 * the writer cannot hide behind a reader of our own. The pages go in singly through SavePDF and
 * WritePdfPage, or as a whole TIFF through ConvertToPdf. Each resulting file is then checked for
 * structure with qpdf, for image encodings with pdfimages and, in most cases, for looks by drawing
 * it with poppler and comparing with the source page. Tests that expect a refusal compare the
 * target's bytes before and after instead.
 */
#include "core/TestSupport.h"
#include "imaging/FileFixtures.h"
#include "imaging/ImageFile.h"
#include "imaging/ImageProcess.h"
#include "imaging/PdfWriter.h"
#include "imaging/TiffFile.h"

#include <QFile>
#include <QRegularExpression>
#include <leptonica/allheaders.h>
#include <tiffio.h>

namespace ll::imaging {
namespace {

using test::files::MakePage;
using test::files::MeanDiff;
using test::files::RawPageData;
using test::files::RunTool;
using test::files::WriteDocument;

class PdfTest : public test::AppFolderTest {
protected:
    // qpdf's verdict on the file.
    void ExpectValid(const QString& pdf) {
        QString out;
        // qpdf exits with 3 when it has only warnings, so demanding 0 refuses those as well as
        // errors.
        EXPECT_EQ(RunTool("qpdf", {"--check", pdf}, &out), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("No syntax or stream encoding errors found")) << out.toStdString();
    }
    // The "enc" column of pdfimages -list, one entry per image.
    QStringList Encodings(const QString& pdf) {
        QString out;
        EXPECT_EQ(RunTool("pdfimages", {"-list", pdf}, &out), 0) << out.toStdString();
        QStringList encodings;
        // The listing opens with a title row and a row of dashes, which mid(2) drops.
        for (const QString& line : out.split('\n').mid(2)) {
            const QStringList cols = line.simplified().split(' ');
            // Counting from 0, column 8 is "enc". The size check also skips the empty piece that
            // split leaves after the last newline.
            if (cols.size() > 8)
                encodings << cols[8];
        }
        return encodings;
    }
    QString Info(const QString& pdf) {
        QString out;
        // The page range makes pdfinfo print a size line for each page. Its exit code is not
        // looked at here: a failure shows as text missing in the caller's checks.
        RunTool("pdfinfo", {"-f", "1", "-l", "9", pdf}, &out);
        return out;
    }
    // Page `page` drawn at `dpi` by poppler, as our image.
    Image Render(const QString& pdf, int page, int dpi) {
        // The name depends on the page number alone, so drawing the same page of another PDF
        // overwrites the earlier picture. That is harmless as long as each picture is loaded
        // before the next is drawn.
        const QString base = Path(QString("render%1").arg(page));
        RunTool("pdftoppm", {"-r", QString::number(dpi), "-gray", "-png", "-singlefile", "-f",
                             QString::number(page), "-l", QString::number(page), pdf, base});
        return LoadPage(base + ".png", 1);
    }
};

TEST_F(PdfTest, PagesAppendedOneByOneWithTheirEncodings) {
    const QString doc = Path("doc.tif");
    // 850 x 1100 at 100 dpi is a Letter page (612 x 792 pt).
    std::vector<Image> pages = {MakePage(850, 1100, 1, 100, 1), MakePage(400, 300, 8, 100, 2),
                                MakePage(400, 300, 32, 200, 3)};
    WriteDocument(doc, pages);
    const QString pdf = Path("out/doc.pdf");
    ASSERT_TRUE(SavePDF(doc, 1, pdf, true, 0, false));
    // The last argument appends, so the order of these calls is the order of the pages.
    ASSERT_TRUE(SavePDF(doc, 2, pdf, true, 1, true));
    ASSERT_TRUE(SavePDF(doc, 3, pdf, true, 2, true));
    ExpectValid(pdf);
    EXPECT_EQ(Encodings(pdf), QStringList({"ccitt", "jpeg", "jpeg"}));
    const QString info = Info(pdf);
    EXPECT_TRUE(info.contains(QRegularExpression(R"(Pages:\s+3)"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(R"(Page\s+1 size:\s+612 x 792 pts)")))
        << info.toStdString();
    // 400 x 300 pixels at 200 dpi are 2 x 1.5 inches, hence 144 x 108 points.
    EXPECT_TRUE(info.contains(QRegularExpression(R"(Page\s+3 size:\s+144 x 108 pts)")))
        << info.toStdString();
    // The G4 page is the TIFF's strip as it is.
    EXPECT_TRUE(ReadBytes(pdf).contains(RawPageData(doc, 1)));
    // Rendering smooths edges a little; a page drawn inverted differs by ~200.
    EXPECT_LE(MeanDiff(Render(pdf, 1, 100), pages[0]), 4.0);
    EXPECT_LE(MeanDiff(Render(pdf, 2, 100), pages[1]), 4.0);

    // Starting over without append replaces the file.
    ASSERT_TRUE(SavePDF(doc, 2, pdf, true, 0, false));
    ExpectValid(pdf);
    // A single entry shows that the three earlier pages are gone.
    EXPECT_EQ(Encodings(pdf), QStringList({"jpeg"}));
}

TEST_F(PdfTest, UncompressedPagesAreStoredRaw) {
    std::vector<Image> pages = {MakePage(300, 200, 1, 100, 4), MakePage(300, 200, 8, 100, 5),
                                MakePage(300, 200, 32, 100, 6)};
    const QString pdf = Path("raw.pdf");
    for (size_t i = 0; i < pages.size(); ++i)
        ASSERT_TRUE(WritePdfPage(pdf, pages[i], false, kDefaultJpegQuality, i > 0).ok());
    ExpectValid(pdf);
    EXPECT_EQ(Encodings(pdf), QStringList({"image", "image", "image"}));
    // Page 3 has 32-bit pixels but is drawn in gray, and is allowed the wider difference.
    for (int p = 1; p <= 3; ++p)
        EXPECT_LE(MeanDiff(Render(pdf, p, 100), pages[size_t(p - 1)]), p == 3 ? 10.0 : 4.0) << p;
}

TEST_F(PdfTest, WholeTiffConversionPassesG4PagesThroughWithTheRightPolarity) {
    const QString doc = Path("doc.tif");
    std::vector<Image> pages;
    for (int i = 0; i < 4; ++i)
        pages.push_back(MakePage(320, 240, i == 2 ? 8 : 1, 100, 10 + i));
    WriteDocument(doc, pages);
    // The same pages from another writer: bits in reverse fill order.
    const QString lsb = Path("lsb.tif");
    // tiffcp counts pages from 0, so this takes pages 1, 2 and 4. The gray page stays out because
    // G4 holds only bilevel images.
    ASSERT_EQ(RunTool("tiffcp", {"-f", "lsb2msb", "-c", "g4", doc + ",0,1,3", lsb}), 0);
    // And a G4 page that stores black as 0 (min-is-black).
    const QString inverted = Path("minisblack.tif");
    {
        TIFF* tif = TIFFOpen(QFile::encodeName(inverted).constData(), "w");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 320);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 240);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        // As many rows as the page is high: the whole page is one strip.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 240);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 100.0f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 100.0f);
        std::vector<std::uint8_t> row(40);
        for (int y = 0; y < 240; ++y) {
            for (int b = 0; b < 40; ++b) {
                std::uint8_t v = 0;
                for (int k = 0; k < 8; ++k) {
                    l_uint32 bit = 0;
                    pixGetPixel(pages[0].pix(), b * 8 + k, y, &bit);
                    // The leftmost pixel ends up in the highest bit, and ink, a 1 in Leptonica, is
                    // stored as 0. Ink in the first of eight pixels alone gives 0x7F.
                    v = std::uint8_t(v << 1 | (bit ? 0 : 1));
                }
                row[size_t(b)] = v;
            }
            TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0);
        }
        // Closing writes out the strip and the directory, so it has to come before the conversion
        // below.
        TIFFClose(tif);
    }

    ASSERT_TRUE(ConvertToPdf(doc, Path("doc.pdf"), true).ok());
    ExpectValid(Path("doc.pdf"));
    EXPECT_EQ(Encodings(Path("doc.pdf")), QStringList({"ccitt", "ccitt", "jpeg", "ccitt"}));
    // Page 3 is left out: it is gray and gets encoded anew as JPEG.
    for (int p : {1, 2, 4})
        EXPECT_TRUE(ReadBytes(Path("doc.pdf")).contains(RawPageData(doc, p))) << p;
    for (int p = 1; p <= 4; ++p)
        EXPECT_LE(MeanDiff(Render(Path("doc.pdf"), p, 100), pages[size_t(p - 1)]), 4.0) << p;

    ASSERT_TRUE(ConvertToPdf(lsb, Path("lsb.pdf"), true).ok());
    ExpectValid(Path("lsb.pdf"));
    EXPECT_EQ(Encodings(Path("lsb.pdf")), QStringList({"ccitt", "ccitt", "ccitt"}));
    // Page 3 here is the document's page 4. Only the drawing is compared, since PDF's fax filter
    // reads the high bit first and these strips cannot go in byte for byte.
    EXPECT_LE(MeanDiff(Render(Path("lsb.pdf"), 3, 100), pages[3]), 4.0);

    ASSERT_TRUE(ConvertToPdf(inverted, Path("inv.pdf"), true).ok());
    ExpectValid(Path("inv.pdf"));
    EXPECT_EQ(Encodings(Path("inv.pdf")), QStringList({"ccitt"}));
    // The TIFF shows the same picture as pages[0] with its stored bits flipped, so ignoring the
    // photometric tag would draw a negative.
    EXPECT_LE(MeanDiff(Render(Path("inv.pdf"), 1, 100), pages[0]), 4.0);
}

TEST_F(PdfTest, AppendingToAFileWeDidNotWriteFailsAndLeavesIt) {
    const Image page = MakePage(100, 100, 1, 100, 1);
    WriteBytes(Path("notes.pdf"), "%PDF-1.4\nthis is not really a PDF\n");
    const QByteArray before = ReadBytes(Path("notes.pdf"));
    // The header alone looks like a PDF, but there is no cross-reference table to extend.
    EXPECT_EQ(WritePdfPage(Path("notes.pdf"), page, true, 85, true).kind(),
              core::FailKind::Unsupported);
    EXPECT_EQ(ReadBytes(Path("notes.pdf")), before);

    // A valid PDF of another layout (cross-reference stream).
    ASSERT_TRUE(WritePdfPage(Path("ours.pdf"), page, true, 85, false).ok());
    ASSERT_EQ(RunTool("qpdf", {"--object-streams=generate", Path("ours.pdf"), Path("theirs.pdf")}),
              0);
    const QByteArray theirs = ReadBytes(Path("theirs.pdf"));
    EXPECT_FALSE(WritePdfPage(Path("theirs.pdf"), page, true, 85, true).ok());
    EXPECT_EQ(ReadBytes(Path("theirs.pdf")), theirs);

    EXPECT_FALSE(SavePDF(Path("missing.tif"), 1, Path("x.pdf"), true, 0, false));
    // A source that cannot be read must not leave an empty or partial PDF behind.
    EXPECT_FALSE(QFile::exists(Path("x.pdf")));
}

} // namespace
} // namespace ll::imaging
