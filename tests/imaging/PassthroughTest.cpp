// Pages of other programs brought to our own layout when they come in, and
// PDFs that take such pages as they are stored.
#include "core/TestSupport.h"
#include "imaging/FileFixtures.h"
#include "imaging/ImageFile.h"
#include "imaging/PdfWriter.h"
#include "imaging/TiffFile.h"

#include <QFile>
#include <tiffio.h>

namespace ll::imaging {
namespace {

using test::files::MakePage;
using test::files::MeanDiff;
using test::files::RawPageData;
using test::files::ReadTiffFacts;
using test::files::RunTool;
using test::files::SamePixels;
using test::files::WriteDocument;
using test::files::WriteMinIsBlackG4;

class PassthroughTest : public test::AppFolderTest {
protected:
    std::vector<TiffPageRef> AllPages(const QString& file) {
        std::vector<TiffPageRef> refs;
        for (int p = 1; p <= TiffPageCount(file); ++p)
            refs.push_back({file, p});
        return refs;
    }
    TiffComposeOptions Converting(int threads = 0) {
        TiffComposeOptions options;
        options.passthroughReady = true;
        options.threads = threads;
        return options;
    }
    void ExpectValidPdf(const QString& pdf) {
        QString out;
        EXPECT_EQ(RunTool("qpdf", {"--check", pdf}, &out), 0) << out.toStdString();
    }
    Image Render(const QString& pdf, int page, int dpi) {
        const QString base = Path(QString("render%1").arg(page));
        RunTool("pdftoppm", {"-r", QString::number(dpi), "-gray", "-png", "-singlefile", "-f",
                             QString::number(page), "-l", QString::number(page), pdf, base});
        return LoadPage(base + ".png", 1);
    }
};

// Every layout another program may hand us ends as one strip of G4
// (min-is-white), JPEG or Deflate without predictor; bilevel and lossless
// pages keep every pixel, JPEG pages whose strips can be joined keep their
// coefficients (a gray page decodes to the very same pixels), and the PDF
// then takes each G4 and JPEG page's data as it is stored; lossless pages
// are made JPEG for it.
TEST_F(PassthroughTest, ForeignPagesBecomeOurOneStripLayoutWithTheirPixels) {
    const QString ours = Path("ours.tif"), raw = Path("raw.tif");
    // 301 rows: strips of 16 or 8 rows leave a short last strip.
    WriteDocument(ours, {MakePage(257, 301, 1, 300, 3), MakePage(257, 301, 8, 200, 4),
                         MakePage(257, 301, 32, 150, 5)});
    ASSERT_EQ(RunTool("tiffcp", {"-c", "none", ours, raw}), 0);

    enum Kind { Bilevel, Lossless, JpegJoined, JpegAgain };
    struct Variant {
        QStringList args;
        QString pages; // pages of the raw file the codec takes
        Kind deep;     // what becomes of the gray and colour pages
    };
    const std::vector<Variant> variants = {
        {{"-c", "lzw"}, "0,1,2", Lossless},
        {{"-c", "zip:p2", "-r", "16"}, "1,2", Lossless},
        {{"-t", "-c", "packbits"}, "0,1,2", Lossless},
        {{"-c", "none", "-r", "7"}, "0,1,2", Lossless},
        {{"-c", "g3"}, "0", Bilevel},
        {{"-c", "g4", "-r", "16"}, "0", Bilevel},
        {{"-c", "g4", "-f", "lsb2msb", "-r", "16"}, "0", Bilevel},
        {{"-c", "jpeg", "-r", "16"}, "1,2", JpegJoined},
        {{"-c", "jpeg:r", "-r", "32"}, "1,2", JpegJoined},
        // Tiles are not joined: the pages are encoded again.
        {{"-t", "-c", "jpeg"}, "1,2", JpegAgain},
    };
    int n = 0;
    auto check = [&](const QString& source, const std::string& what, Kind deep) {
        const QString target = Path(QString("t%1.tif").arg(n++));
        ASSERT_TRUE(ComposeTiffFile(target, AllPages(source), Converting()).ok()) << what;
        const int pages = TiffPageCount(source);
        ASSERT_EQ(TiffPageCount(target), pages) << what;
        for (int p = 1; p <= pages; ++p) {
            const std::string at = what + " page " + std::to_string(p);
            const Image before = LoadPage(source, p), after = LoadPage(target, p);
            ASSERT_FALSE(after.IsEmpty()) << at;
            const auto facts = ReadTiffFacts(target, p);
            EXPECT_EQ(facts.strips, 1) << at;
            EXPECT_FALSE(facts.tiled) << at;
            EXPECT_EQ(facts.predictor, 1) << at;
            EXPECT_EQ(after.XResolution(), before.XResolution()) << at;
            if (before.BitsPerPixel() == 1) {
                EXPECT_EQ(facts.compression, COMPRESSION_CCITTFAX4) << at;
                EXPECT_EQ(facts.photometric, PHOTOMETRIC_MINISWHITE) << at;
                EXPECT_TRUE(SamePixels(after, before)) << at;
            } else if (deep == Lossless) {
                EXPECT_EQ(facts.compression, COMPRESSION_ADOBE_DEFLATE) << at;
                EXPECT_TRUE(SamePixels(after, before)) << at;
            } else {
                EXPECT_EQ(facts.compression, COMPRESSION_JPEG) << at;
                if (deep == JpegJoined && before.BitsPerPixel() == 8)
                    EXPECT_TRUE(SamePixels(after, before)) << at;
                else
                    EXPECT_LE(MeanDiff(after, before), 2.0) << at;
            }
        }
        // The PDF holds each G4 and JPEG page's stored data, and a JPEG made
        // from each lossless page, and shows the same page.
        const QString pdf = target + ".pdf";
        ASSERT_TRUE(ConvertToPdf(target, pdf, true).ok()) << what;
        ExpectValidPdf(pdf);
        const QByteArray bytes = ReadBytes(pdf);
        for (int p = 1; p <= pages; ++p) {
            const QByteArray stored = RawPageData(target, p);
            const int compression = ReadTiffFacts(target, p).compression;
            if (compression == COMPRESSION_JPEG)
                EXPECT_TRUE(bytes.contains(stored.mid(2))) << what << " page " << p;
            else if (compression == COMPRESSION_CCITTFAX4)
                EXPECT_TRUE(bytes.contains(stored)) << what << " page " << p;
            else
                EXPECT_FALSE(bytes.contains(stored)) << what << " page " << p;
            const Image shown = Render(pdf, p, LoadPage(target, p).XResolution());
            EXPECT_LE(MeanDiff(shown, LoadPage(source, p)), 6.0) << what << " page " << p;
        }
    };
    for (const Variant& v : variants) {
        const QString source = Path(QString("v%1.tif").arg(n));
        ASSERT_EQ(RunTool("tiffcp", QStringList(v.args) << raw + "," + v.pages << source), 0)
            << v.args.join(' ').toStdString();
        check(source, v.args.join(' ').toStdString(), v.deep);
    }
    const QString minIsBlack = Path("minisblack.tif");
    WriteMinIsBlackG4(minIsBlack, {MakePage(257, 301, 1, 300, 6), MakePage(200, 90, 1, 200, 7)},
                      16);
    check(minIsBlack, "min-is-black G4 in strips", Bilevel);
}

// Pages already in our layout are carried as they are; other formats are
// taken in lossless unless they were JPEG.
TEST_F(PassthroughTest, OurPagesStayAsTheyAreAndOtherFormatsKeepTheirKind) {
    const QString ours = Path("ours.tif");
    WriteDocument(ours, {MakePage(120, 90, 1, 300, 1), MakePage(120, 90, 8, 300, 2),
                         MakePage(120, 90, 32, 300, 3)});
    const QString target = Path("copy.tif");
    ASSERT_TRUE(ComposeTiffFile(target, AllPages(ours), Converting()).ok());
    for (int p = 1; p <= 3; ++p)
        EXPECT_EQ(RawPageData(target, p), RawPageData(ours, p)) << p;

    const Image colour = MakePage(120, 90, 32, 300, 4);
    struct Case {
        QString name;
        OtherFileType type;
        int compression;
    };
    for (const Case& c : {Case{"p.bmp", OtherFileType::Bmp, COMPRESSION_ADOBE_DEFLATE},
                          Case{"p.gif", OtherFileType::Gif, COMPRESSION_ADOBE_DEFLATE},
                          Case{"p.jpg", OtherFileType::Jpeg, COMPRESSION_JPEG}}) {
        ASSERT_TRUE(WriteOtherImageFile(Path(c.name), colour, c.type).ok());
        const QString doc = Path(c.name + ".tif");
        ASSERT_TRUE(ComposeTiffFile(doc, {{Path(c.name), 1}}, Converting()).ok());
        EXPECT_EQ(ReadTiffFacts(doc, 1).compression, c.compression) << c.name.toStdString();
        if (c.compression != COMPRESSION_JPEG) {
            EXPECT_TRUE(SamePixels(LoadPage(doc, 1), LoadPage(Path(c.name), 1)))
                << c.name.toStdString();
        }
    }
}

// A TIFF export copies the pages our layout already holds in the asked
// encoding and encodes only the others; one thread or several, the same file.
TEST_F(PassthroughTest, TiffExportCopiesPagesThatNeedNoWork) {
    const QString ours = Path("ours.tif"), doc = Path("doc.tif");
    WriteDocument(ours, {MakePage(160, 120, 1, 300, 1), MakePage(160, 120, 8, 300, 2),
                         MakePage(160, 120, 32, 300, 3)});
    // A lossless gray page, as imported from another program (Deflate).
    ASSERT_EQ(RunTool("tiffcp", {"-c", "lzw", ours + ",1", Path("lzw.tif")}), 0);
    ASSERT_TRUE(
        ComposeTiffFile(doc, {{ours, 1}, {ours, 2}, {ours, 3}, {Path("lzw.tif"), 1}}, Converting())
            .ok());
    ASSERT_EQ(ReadTiffFacts(doc, 4).compression, COMPRESSION_ADOBE_DEFLATE);

    struct Case {
        TiffWriteOptions options;
        std::vector<bool> copied; // per page: stored data taken as it is
        std::vector<int> compression;
    };
    const std::vector<Case> cases = {
        // The lossless page leaves as JPEG like any page of 2 or more bits.
        {{true, kDefaultJpegQuality},
         {true, true, true, false},
         {COMPRESSION_CCITTFAX4, COMPRESSION_JPEG, COMPRESSION_JPEG, COMPRESSION_JPEG}},
        {{true, 60},
         {true, false, false, false},
         {COMPRESSION_CCITTFAX4, COMPRESSION_JPEG, COMPRESSION_JPEG, COMPRESSION_JPEG}},
        {{false, kDefaultJpegQuality},
         {false, false, false, false},
         {COMPRESSION_NONE, COMPRESSION_NONE, COMPRESSION_NONE, COMPRESSION_NONE}},
    };
    for (const Case& c : cases) {
        const std::string what = (c.options.compress ? "compressed at " : "uncompressed at ") +
                                 std::to_string(c.options.jpegQuality);
        for (int threads : {1, 3}) {
            TiffComposeOptions work;
            work.threads = threads;
            int failed = -1;
            ASSERT_TRUE(ExportTiffPages(Path(QString("x%1.tif").arg(threads)), doc, 1, 4, c.options,
                                        work, &failed)
                            .ok())
                << what;
            EXPECT_EQ(failed, 0);
        }
        const QString out = Path("x1.tif");
        EXPECT_EQ(ReadBytes(out), ReadBytes(Path("x3.tif"))) << what;
        for (int p = 1; p <= 4; ++p) {
            EXPECT_EQ(RawPageData(out, p) == RawPageData(doc, p), c.copied[size_t(p - 1)])
                << what << " page " << p;
            EXPECT_EQ(ReadTiffFacts(out, p).compression, c.compression[size_t(p - 1)])
                << what << " page " << p;
            EXPECT_LE(MeanDiff(LoadPage(out, p), LoadPage(doc, p)), 3.0) << what << " page " << p;
        }
    }
    // Pages 2 to 3 only; a missing page names itself.
    ASSERT_TRUE(ExportTiffPages(Path("part.tif"), doc, 2, 3, {}).ok());
    EXPECT_EQ(TiffPageCount(Path("part.tif")), 2);
    EXPECT_EQ(RawPageData(Path("part.tif"), 1), RawPageData(doc, 2));
    int failed = 0;
    EXPECT_FALSE(ExportTiffPages(Path("none.tif"), doc, 3, 5, {}, {}, &failed).ok());
    EXPECT_EQ(failed, 3);
    EXPECT_FALSE(QFile::exists(Path("none.tif")));
}

// The work is shared among threads, yet the file is the same byte for byte
// as one thread writes it; a cancel leaves the target as it was.
TEST_F(PassthroughTest, WorkOnSeveralThreadsWritesTheSameBytesAsOneThread) {
    const QString ours = Path("ours.tif"), foreign = Path("foreign.tif");
    std::vector<Image> pages;
    for (int i = 0; i < 9; ++i)
        pages.push_back(MakePage(180, 140, i % 3 == 0 ? 1 : i % 3 == 1 ? 8 : 32, 200, i));
    WriteDocument(ours, pages);
    ASSERT_EQ(RunTool("tiffcp", {"-c", "lzw", "-r", "16", ours, foreign}), 0);

    for (int threads : {1, 4})
        ASSERT_TRUE(ComposeTiffFile(Path(QString("c%1.tif").arg(threads)), AllPages(foreign),
                                    Converting(threads))
                        .ok());
    EXPECT_EQ(ReadBytes(Path("c1.tif")), ReadBytes(Path("c4.tif")));

    // PDF pages that must be encoded (the foreign ones) and passed-through
    // ones (ours), at a quality that makes even our JPEG pages encode.
    for (const QString& source : {foreign, ours})
        for (int quality : {kDefaultJpegQuality, 40})
            for (int threads : {1, 3}) {
                PdfPagesOptions options;
                options.threads = threads;
                ASSERT_TRUE(WritePdfPagesFromFile(Path(QString("p%1.pdf").arg(threads)), source, 2,
                                                  9, true, quality, options)
                                .ok());
                if (threads == 3) {
                    EXPECT_EQ(ReadBytes(Path("p1.pdf")), ReadBytes(Path("p3.pdf")))
                        << source.toStdString() << " quality " << quality;
                }
            }

    std::atomic<bool> cancel{true};
    TiffComposeOptions cancelled = Converting(2);
    cancelled.progress.cancel = &cancel;
    const QByteArray before = ReadBytes(Path("c1.tif"));
    EXPECT_FALSE(ComposeTiffFile(Path("c1.tif"), AllPages(ours), cancelled).ok());
    EXPECT_EQ(ReadBytes(Path("c1.tif")), before);
}

} // namespace
} // namespace ll::imaging
