/*
 * Checks the TIFF layer by writing documents into a test folder, editing them page by page and
 * reading them back. Small helpers make pages with known content, and results are judged three
 * ways: decoded pixels, the raw stored data of a page, and the libtiff command-line tools as
 * outside readers. The editing tests take each page's raw data before the edit and look for the
 * same bytes at its new position afterwards, so a page that was decoded and encoded again would
 * show. The failure tests compare the whole file before and after, since a refused or broken
 * operation must leave the document's bytes alone.
 */
#include "imaging/TiffFile.h"

#include "core/TestSupport.h"
#include "imaging/FileFixtures.h"
#include "imaging/ImageFile.h"
#include "imaging/ImageProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <leptonica/allheaders.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

namespace ll::imaging {
namespace {

using test::files::MakePage;
using test::files::MeanDiff;
using test::files::RawPageData;
using test::files::ReadTiffFacts;
using test::files::RunTool;
using test::files::SamePixels;
using test::files::WriteDocument;

class TiffFileTest : public test::AppFolderTest {
protected:
    // Pages of different depths and sizes, as scans of one document have.
    std::vector<Image> MixedPages() {
        // The last argument is the seed of the picture, different for each page, so a page that
        // lands in the wrong place can't pass for its neighbour.
        return {MakePage(300, 400, 1, 300, 1), MakePage(200, 260, 8, 200, 2),
                MakePage(240, 180, 32, 150, 3), MakePage(310, 420, 1, 300, 4),
                MakePage(128, 128, 8, 96, 5)};
    }
    // Hidden files are listed too, so a leftover temporary file with a leading dot is also caught.
    // QDir sorts by name, which is why the expected lists are written in alphabetical order.
    QStringList FilesIn(const QString& folder) {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden);
    }
};

// One way of storing a page: the first two fields choose the page and the compress option, the
// others are what the written file must then hold.
struct EncodingCase {
    int depth;
    bool compress;
    int compression;
    int photometric;
    int bitsPerSample;
    int samplesPerPixel;
    double tolerance; // mean gray difference allowed after the round trip
};

class TiffEncodingTest : public test::AppFolderTest,
                         public ::testing::WithParamInterface<EncodingCase> {};

// Writes one page, checks the tags in the file itself, then loads it through our own reader.
// Checking both sides keeps a writer and a reader that share the same mistake from agreeing with
// each other.
TEST_P(TiffEncodingTest, RoundTripKeepsSizeDepthResolutionAndPixels) {
    const EncodingCase c = GetParam();
    Image page = MakePage(333, 217, c.depth, 300, 9);
    // The two resolutions differ on purpose: with 300 for both, swapping x and y on writing or
    // reading would go unnoticed.
    page.SetResolution(300, 150);
    const QString file = Path("doc.tif");
    ASSERT_TRUE(WriteTiffFile(file, page, {c.compress, kDefaultJpegQuality}).ok());

    auto facts = ReadTiffFacts(file, 1);
    ASSERT_TRUE(facts.ok);
    EXPECT_EQ(facts.compression, c.compression);
    EXPECT_EQ(facts.photometric, c.photometric);
    EXPECT_EQ(facts.bitsPerSample, c.bitsPerSample);
    EXPECT_EQ(facts.samplesPerPixel, c.samplesPerPixel);
    EXPECT_FLOAT_EQ(facts.xres, 300);
    EXPECT_FLOAT_EQ(facts.yres, 150);

    Image back = LoadPage(file, 1);
    ASSERT_FALSE(back.IsEmpty());
    EXPECT_EQ(back.Width(), 333);
    EXPECT_EQ(back.Height(), 217);
    EXPECT_EQ(back.BitsPerPixel(), page.BitsPerPixel());
    EXPECT_EQ(back.XResolution(), 300);
    EXPECT_EQ(back.YResolution(), 150);
    // A tolerance of 0 marks a lossless encoding, which must give every pixel back. The JPEG cases
    // can only be held to a mean difference.
    if (c.tolerance == 0)
        EXPECT_TRUE(SamePixels(back, page));
    else
        EXPECT_LE(MeanDiff(back, page), c.tolerance);

    // Other tools read what we write.
    QString out;
    // tiffcp has to decode the page to copy it and prints nothing when all is well, so any output
    // at all fails the test, even with exit code 0.
    EXPECT_EQ(RunTool("tiffcp", {file, Path("copy.tif")}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.trimmed().isEmpty()) << out.toStdString();
    // With -D tiffinfo reads the image data as well as the tags. It prints the tags in any case,
    // so here the output is searched for errors instead of being expected empty.
    EXPECT_EQ(RunTool("tiffinfo", {"-D", file}, &out), 0);
    EXPECT_FALSE(out.contains("Error", Qt::CaseInsensitive)) << out.toStdString();
}

// A 32-bit page is stored as three 8-bit samples, so its fourth byte never reaches the file. Only
// the two JPEG rows have a tolerance above 0.
INSTANTIATE_TEST_SUITE_P(
    Encodings, TiffEncodingTest,
    ::testing::Values(EncodingCase{1, true, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE, 1, 1, 0},
                      EncodingCase{1, false, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE, 1, 1, 0},
                      EncodingCase{8, true, COMPRESSION_JPEG, PHOTOMETRIC_MINISBLACK, 8, 1, 3.0},
                      EncodingCase{8, false, COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK, 8, 1, 0},
                      EncodingCase{32, true, COMPRESSION_JPEG, PHOTOMETRIC_YCBCR, 8, 3, 4.0},
                      EncodingCase{32, false, COMPRESSION_NONE, PHOTOMETRIC_RGB, 8, 3, 0}),
    [](const ::testing::TestParamInfo<EncodingCase>& info) {
        // Test names must be unique and may not hold spaces or punctuation; depth and compression
        // together give names such as Depth8Compressed.
        return "Depth" + std::to_string(info.param.depth) +
               (info.param.compress ? "Compressed" : "Uncompressed");
    });

// Files written by other programs: every compression tiffcp can produce,
// strips and tiles.
TEST_F(TiffFileTest, ReadsFilesOfOtherCompressionsAndLayouts) {
    // A width of 257 is one more than a multiple of 8 and of 16, so a bilevel row ends one bit
    // into its last byte, and tiled copies need an extra column that is mostly padding.
    const QString plain = Path("plain.tif");
    const Image bilevel = MakePage(257, 301, 1, 300, 3);
    const Image gray = MakePage(257, 301, 8, 300, 4);
    const Image colour = MakePage(257, 301, 32, 300, 5);
    WriteDocument(plain, {bilevel, gray, colour});
    ASSERT_EQ(TiffPageCount(plain), 3);
    // Uncompressed copy first so each later conversion starts from raw data.
    const QString raw = Path("raw.tif");
    ASSERT_EQ(RunTool("tiffcp", {"-c", "none", plain, raw}), 0);
    // Variants are compared with the pages as read from raw.tif, not with the pictures made above.
    // The loss of the first JPEG write is then already in the expected pages, and lossless
    // variants can be held to a difference of exactly 0.
    std::vector<Image> expected;
    for (int p = 1; p <= 3; ++p)
        expected.push_back(LoadPage(raw, p));
    EXPECT_TRUE(SamePixels(expected[0], bilevel));
    EXPECT_LE(MeanDiff(expected[1], gray), 3.0);
    EXPECT_LE(MeanDiff(expected[2], colour), 4.0);

    struct Variant {
        QStringList args;
        bool lossy;
        QList<int> pages; // 0-based pages of the raw file the codec takes
    };
    // The fax codecs take only 1-bit data. JPEG here, the horizontal predictor of lzw:2 and
    // separate colour planes are tried on the 8-bit-per-sample pages alone.
    const QList<int> all = {0, 1, 2}, bilevelOnly = {0}, deepOnly = {1, 2};
    const std::vector<Variant> variants = {
        {{"-c", "lzw"}, false, all},
        {{"-c", "zip"}, false, all},
        {{"-c", "packbits"}, false, all},
        {{"-c", "lzw:2"}, false, deepOnly},
        {{"-c", "g3"}, false, bilevelOnly},
        {{"-c", "g3:2d"}, false, bilevelOnly},
        {{"-c", "g4"}, false, bilevelOnly},
        {{"-c", "jpeg", "-r", "16"}, true, deepOnly},
        {{"-t", "-c", "lzw"}, false, all},
        {{"-t", "-c", "g4"}, false, bilevelOnly},
        {{"-s", "-r", "7", "-c", "zip"}, false, all},
        {{"-p", "separate", "-c", "lzw"}, false, deepOnly},
    };
    int n = 0;
    for (const Variant& v : variants) {
        const QString file = Path(QString("v%1.tif").arg(n++));
        const std::string what = v.args.join(' ').toStdString();
        // tiffcp selects pages by a list after the file name: {1, 2} becomes "raw.tif,1,2" and
        // gives a two-page file. Page i + 1 of that file is therefore compared with
        // expected[pages[i]], so its page 1 is checked against the gray page, expected[1].
        QStringList pageList;
        for (int p : v.pages)
            pageList << QString::number(p);
        QString out;
        ASSERT_EQ(
            RunTool("tiffcp", QStringList(v.args) << raw + "," + pageList.join(',') << file, &out),
            0)
            << what << out.toStdString();
        ASSERT_EQ(TiffPageCount(file), int(v.pages.size())) << what;
        for (int i = 0; i < v.pages.size(); ++i) {
            const Image& want = expected[size_t(v.pages[i])];
            Image page = LoadPage(file, i + 1);
            ASSERT_FALSE(page.IsEmpty()) << what << " page " << i + 1;
            EXPECT_EQ(page.BitsPerPixel(), want.BitsPerPixel()) << what << " page " << i + 1;
            const double diff = MeanDiff(page, want);
            if (v.lossy && want.BitsPerPixel() > 1)
                EXPECT_LE(diff, 4.0) << what << " page " << i + 1;
            else
                EXPECT_EQ(diff, 0.0) << what << " page " << i + 1;
            EXPECT_EQ(page.XResolution(), 300);
        }
    }
}

// Gray pages whose zero is white, in strips of a few rows and widths that
// end inside a 4-pixel word: read as the same picture in our black-is-zero
// form, every row in its place.
TEST_F(TiffFileTest, ReadsMinIsWhiteGrayStripsOfAnyWidth) {
    // The widths leave 1, 1, 2, 3, 0 and 1 pixels in the last 4-pixel word, which covers every
    // possible remainder; 1 is also a row shorter than one word.
    for (std::uint32_t w : {1u, 5u, 6u, 7u, 8u, 33u}) {
        SCOPED_TRACE(w);
        // Eleven rows in strips of three make strips of 3, 3, 3 and 2 rows, so the short last
        // strip is tested too.
        const std::uint32_t h = 11, rowsPerStrip = 3;
        const QString file = Path(QString("white%1.tif").arg(w));
        // The sum wraps at 256: x = 7, y = 0 gives 259, stored as 3. Neighbouring rows differ by
        // 11, so a shifted or repeated row changes the picture.
        auto value = [](std::uint32_t x, std::uint32_t y) { return std::uint8_t(x * 37 + y * 11); };
        TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "w");
        ASSERT_TRUE(tif);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
        std::vector<std::uint8_t> row(w);
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x)
                row[x] = value(x, y);
            // Rows go in from top to bottom because libtiff can't write compressed scanlines in
            // random order.
            ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
        }
        // Closing writes out the last strip and the directory; before that the file can't be read
        // as a TIFF.
        TIFFClose(tif);

        Image page = LoadPage(file, 1);
        ASSERT_FALSE(page.IsEmpty());
        ASSERT_EQ(page.BitsPerPixel(), 8);
        bool same = true;
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                l_uint32 got = 0;
                pixGetPixel(page.pix(), int(x), int(y), &got);
                // White is 0 in the file and 255 in memory, so the stored 3 of the example must
                // come back as 252.
                same = same && got == 255u - value(x, y);
            }
        EXPECT_TRUE(same);
    }
}

// The two counts differ on purpose for anything that isn't a TIFF: TiffPageCount says 0, while
// TifPagesCount says 1 for text, an empty file, a missing file and a BMP alike. Callers can't use
// the second one to find out whether a file exists or is readable.
TEST_F(TiffFileTest, PageCountWalksTheDirectoryChain) {
    const QString file = Path("doc.tif");
    std::vector<Image> pages(12, MakePage(64, 64, 1));
    WriteDocument(file, pages);
    EXPECT_EQ(TiffPageCount(file), 12);
    EXPECT_EQ(TifPagesCount(file), 12);

    WriteBytes(Path("text.tif"), "not an image at all");
    WriteBytes(Path("empty.tif"), "");
    EXPECT_EQ(TiffPageCount(Path("text.tif")), 0);
    EXPECT_EQ(TifPagesCount(Path("text.tif")), 1);
    EXPECT_EQ(TifPagesCount(Path("empty.tif")), 1);
    EXPECT_EQ(TifPagesCount(Path("missing.tif")), 1);
    ASSERT_TRUE(WriteOtherImageFile(Path("one.bmp"), pages[0], OtherFileType::Bmp).ok());
    EXPECT_EQ(TiffPageCount(Path("one.bmp")), 0);
    EXPECT_EQ(TifPagesCount(Path("one.bmp")), 1);
}

TEST_F(TiffFileTest, InsertPutsTheFirstSourcePageAtNAndCopiesOtherPagesUntouched) {
    const QString doc = Path("doc.tif"), other = Path("other.tif");
    std::vector<Image> pages = MixedPages();
    WriteDocument(doc, pages);
    WriteDocument(other, {MakePage(100, 90, 8, 300, 20), MakePage(50, 50, 1, 300, 21)});
    std::vector<QByteArray> before;
    for (int p = 1; p <= 5; ++p)
        before.push_back(RawPageData(doc, p));

    ASSERT_TRUE(InsertTiffPage(other, doc, 3).ok());
    ASSERT_EQ(TiffPageCount(doc), 6);
    EXPECT_EQ(RawPageData(doc, 3), RawPageData(other, 1));
    // For each new position, the page number it had before, with 0 for the inserted page. New page
    // 4 has oldIndex[3] = 3, so its data must equal before[2].
    const int oldIndex[] = {1, 2, 0, 3, 4, 5};
    for (int p = 1; p <= 6; ++p) {
        if (p == 3)
            continue;
        EXPECT_EQ(RawPageData(doc, p), before[size_t(oldIndex[p - 1] - 1)]) << "page " << p;
        auto facts = ReadTiffFacts(doc, p);
        const Image& original = pages[size_t(oldIndex[p - 1] - 1)];
        EXPECT_EQ(facts.width, original.Width());
        EXPECT_FLOAT_EQ(facts.xres, float(original.XResolution()));
    }
    // Old page 3, the colour one, has moved to position 4. It may have lost a little to JPEG when
    // the document was first written, so a small difference from the original picture is accepted.
    EXPECT_TRUE(SamePixels(LoadPage(doc, 4), pages[2]) || MeanDiff(LoadPage(doc, 4), pages[2]) < 4);

    // All pages of the source, and at the end (N = count + 1).
    ASSERT_TRUE(InsertTiffPages(other, doc, 7).ok());
    // Six pages and the two of the source: position 7 was one past the end, and both source pages
    // follow there in their own order.
    ASSERT_EQ(TiffPageCount(doc), 8);
    EXPECT_EQ(RawPageData(doc, 7), RawPageData(other, 1));
    EXPECT_EQ(RawPageData(doc, 8), RawPageData(other, 2));
    // No temporary file is left beside the document.
    EXPECT_EQ(FilesIn(Path("")), QStringList({"doc.tif", "other.tif"}));
}

// Inserts files of other byte orders, layouts and codecs into one of our documents. Pixels are
// compared with what our reader makes of the source itself, so a difference can only come from the
// copying.
TEST_F(TiffFileTest, SurgeryCarriesPagesOfOtherWritersAsTheyAre) {
    const QString doc = Path("doc.tif"), raw = Path("raw.tif");
    WriteDocument(doc, {MakePage(90, 70, 1, 300, 1), MakePage(90, 70, 8, 300, 2)});
    WriteDocument(Path("src.tif"), {MakePage(133, 77, 1, 300, 3), MakePage(133, 77, 8, 150, 4),
                                    MakePage(133, 77, 32, 200, 5)});
    ASSERT_EQ(RunTool("tiffcp", {"-c", "none", Path("src.tif"), raw}), 0);
    const QList<QStringList> variants = {
        {"-B", "-c", "lzw"},          // big-endian
        {"-8", "-c", "zip"},          // BigTIFF
        {"-t", "-c", "packbits"},     // tiles
        {"-c", "jpeg", "-r", "16"},   // JPEG in many strips (bilevel page stays raw)
        {"-B", "-t", "-c", "zip:p2"}, // big-endian tiles with a predictor
    };
    int n = 0;
    for (const QStringList& args : variants) {
        const std::string what = args.join(' ').toStdString();
        const QString source = Path(QString("v%1.tif").arg(n++));
        QStringList call = args;
        // The JPEG call picks only the gray and colour pages (1 and 2, counted from 0), so that
        // source has two pages while the others have three. This is why the page count is read
        // from the file below and only required to be at least 2.
        if (args.contains("jpeg"))
            call = {"-c", "jpeg", "-r", "16", raw + ",1,2", source};
        else
            call << raw << source;
        ASSERT_EQ(RunTool("tiffcp", call), 0) << what;
        const int pages = TiffPageCount(source);
        ASSERT_GE(pages, 2) << what;
        std::vector<Image> expected;
        for (int p = 1; p <= pages; ++p)
            expected.push_back(LoadPage(source, p));

        // Each variant gets its own fresh copy of the two-page document. The counter has already
        // moved on, so v0.tif goes into t1.tif.
        const QString target = Path(QString("t%1.tif").arg(n));
        ASSERT_TRUE(QFile::copy(doc, target));
        ASSERT_TRUE(InsertTiffPages(source, target, 2).ok()) << what;
        ASSERT_EQ(TiffPageCount(target), pages + 2) << what;
        // Inserted at position 2, source page p ends up at p + 1, behind the document's own first
        // page.
        for (int p = 1; p <= pages; ++p) {
            Image copied = LoadPage(target, p + 1);
            ASSERT_FALSE(copied.IsEmpty()) << what << " page " << p;
            EXPECT_TRUE(SamePixels(copied, expected[size_t(p - 1)])) << what << " page " << p;
            EXPECT_EQ(copied.XResolution(), expected[size_t(p - 1)].XResolution());
            // Raw data must match byte for byte only when the source isn't big-endian; for the -B
            // variants the pixel comparison above is the whole check.
            if (!args.contains("-B")) {
                EXPECT_EQ(RawPageData(target, p + 1), RawPageData(source, p)) << what;
            }
        }
        QString out;
        EXPECT_EQ(RunTool("tiffcp", {target, Path("check.tif")}, &out), 0) << out.toStdString();
        EXPECT_TRUE(out.trimmed().isEmpty()) << what << out.toStdString();
    }
}

TEST_F(TiffFileTest, DeleteMoveReplaceAndAppend) {
    const QString doc = Path("doc.tif");
    std::vector<Image> pages = MixedPages();
    WriteDocument(doc, pages);
    std::vector<QByteArray> raw;
    for (int p = 1; p <= 5; ++p)
        raw.push_back(RawPageData(doc, p));

    // Leaves old pages 1 3 4 5. As raw counts from 0, the page now at position 4 is raw[4], the
    // old page 5.
    ASSERT_TRUE(DeleteTiffPage(doc, 2).ok());
    ASSERT_EQ(TiffPageCount(doc), 4);
    EXPECT_EQ(RawPageData(doc, 1), raw[0]);
    EXPECT_EQ(RawPageData(doc, 2), raw[2]);
    EXPECT_EQ(RawPageData(doc, 4), raw[4]);

    ASSERT_TRUE(MoveTiffPage(doc, 4, 1).ok()); // order now 5 1 3 4
    EXPECT_EQ(RawPageData(doc, 1), raw[4]);
    EXPECT_EQ(RawPageData(doc, 2), raw[0]);
    ASSERT_TRUE(MoveTiffPage(doc, 1, 4).ok()); // back to 1 3 4 5
    EXPECT_EQ(RawPageData(doc, 4), raw[4]);
    EXPECT_EQ(RawPageData(doc, 3), raw[3]);

    // A bilevel page is stored without loss, so the replacement can be compared pixel for pixel.
    // The document now holds old page 1, the new page, and old pages 4 and 5.
    Image replacement = MakePage(80, 60, 1, 300, 30);
    ASSERT_TRUE(ReplaceTiffPage(doc, 2, replacement).ok());
    ASSERT_EQ(TiffPageCount(doc), 4);
    EXPECT_TRUE(SamePixels(LoadPage(doc, 2), replacement));
    EXPECT_EQ(RawPageData(doc, 1), raw[0]);
    EXPECT_EQ(RawPageData(doc, 3), raw[3]);

    // A colour page appended with no options given is stored as JPEG, hence the tolerance here and
    // the compression check below.
    Image extra = MakePage(90, 70, 32, 200, 31);
    ASSERT_TRUE(AppendTiffPage(doc, extra).ok());
    ASSERT_EQ(TiffPageCount(doc), 5);
    EXPECT_EQ(RawPageData(doc, 4), raw[4]);
    EXPECT_LE(MeanDiff(LoadPage(doc, 5), extra), 4.0);
    EXPECT_EQ(ReadTiffFacts(doc, 5).compression, COMPRESSION_JPEG);

    QString out;
    EXPECT_EQ(RunTool("tiffcp", {doc, Path("check.tif")}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.trimmed().isEmpty()) << out.toStdString();
}

// Appends the page in a child process whose files cannot grow past `limit`
// bytes, so the append's writes fail there. The child's exit code: 0 when the
// append said it succeeded, 1 when it said it failed.
int AppendWithFileSizeLimit(const QString& file, const Image& page, off_t limit) {
    // The limit belongs to a process and its hard part can't be raised again without privileges,
    // so it is set in a child that is then thrown away. The child leaves through _exit, which
    // skips exit handlers and so keeps it from running the test program's own shutdown.
    const pid_t child = ::fork();
    if (child == 0) {
        // By default this signal ends the process, and the append would never get to handle the
        // failed write and report it.
        std::signal(SIGXFSZ, SIG_IGN); // the write then fails with EFBIG
        const rlimit cap{rlim_t(limit), rlim_t(limit)};
        ::setrlimit(RLIMIT_FSIZE, &cap);
        ::_exit(AppendTiffPage(file, page).ok() ? 0 : 1);
    }
    int status = 0;
    // -1 stands for a child that couldn't be started or waited for, or that was ended by a signal.
    // It matches neither exit code, so a crash isn't taken for a reported failure.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST_F(TiffFileTest, AnAppendThatCannotBeWrittenLeavesTheDocumentWholeAndEditable) {
    const QString doc = Path("doc.tif");
    WriteDocument(doc, MixedPages());
    const QByteArray before = ReadBytes(doc);
    const Image extra = MakePage(320, 400, 8, 300, 40);
    // What a whole append adds, measured on a copy.
    ASSERT_TRUE(QFile::copy(doc, Path("probe.tif")));
    ASSERT_TRUE(AppendTiffPage(Path("probe.tif"), extra).ok());
    const off_t added = off_t(QFileInfo(Path("probe.tif")).size()) - off_t(before.size());
    ASSERT_TRUE(QFile::remove(Path("probe.tif")));
    // Above 100 bytes the four limits below are all different and in rising order: for 10000 added
    // bytes they leave room for 0, 5000, 9960 and 9999.
    ASSERT_GT(added, 100);

    // The writes stop at once, inside the page's data, and inside its
    // directory (the directory is written last, a few bytes short of the end).
    for (off_t room : {off_t(0), added / 2, added - 40, added - 1}) {
        SCOPED_TRACE(room);
        // Only 1 will do: 0 would mean the append claimed success for a page that didn't fit. The
        // bytes are compared after each round because the next limit counts from the original
        // size, so remains of one failure would spoil the next.
        EXPECT_EQ(AppendWithFileSizeLimit(doc, extra, off_t(before.size()) + room), 1);
        EXPECT_EQ(ReadBytes(doc), before);
    }

    // The document still takes appends and rewrites.
    ASSERT_TRUE(AppendTiffPage(doc, extra).ok());
    ASSERT_EQ(TiffPageCount(doc), 6);
    EXPECT_LE(MeanDiff(LoadPage(doc, 6), extra), 3.0);
    ASSERT_TRUE(DeleteTiffPage(doc, 1).ok());
    EXPECT_EQ(TiffPageCount(doc), 5);
    QString out;
    EXPECT_EQ(RunTool("tiffcp", {doc, Path("check.tif")}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.trimmed().isEmpty()) << out.toStdString();
}

TEST_F(TiffFileTest, FailedOperationsLeaveTheDocumentAsItWas) {
    const QString doc = Path("doc.tif");
    WriteDocument(doc, MixedPages());
    const QByteArray before = ReadBytes(doc);
    WriteBytes(Path("junk.tif"), "II*\0garbage that is not a directory");

    // Pages run from 1 to 5 here. Inserting alone may also name 6, the place after the last page,
    // so its first refused position is 7.
    EXPECT_EQ(DeleteTiffPage(doc, 0).kind(), core::FailKind::OutOfRange);
    EXPECT_EQ(DeleteTiffPage(doc, 6).kind(), core::FailKind::OutOfRange);
    EXPECT_EQ(MoveTiffPage(doc, 1, 9).kind(), core::FailKind::OutOfRange);
    EXPECT_EQ(InsertTiffPage(doc, doc, 7).kind(), core::FailKind::OutOfRange);
    EXPECT_EQ(ReplaceTiffPage(doc, 6, MakePage(10, 10, 1)).kind(), core::FailKind::OutOfRange);
    EXPECT_FALSE(InsertTiffPage(Path("junk.tif"), doc, 1).ok());
    EXPECT_FALSE(InsertTiffPage(Path("missing.tif"), doc, 1).ok());
    EXPECT_FALSE(AppendTiffPage(Path("junk.tif"), MakePage(10, 10, 1)).ok());
    // One comparison after all the calls is enough, as a change made by an earlier one would still
    // be there.
    EXPECT_EQ(ReadBytes(doc), before);
    EXPECT_EQ(FilesIn(Path("")), QStringList({"doc.tif", "junk.tif"}));

    // A directory chain that loops back on itself is counted without hanging
    // and never rewritten.
    WriteDocument(Path("loop.tif"), {MakePage(20, 20, 1), MakePage(20, 20, 1)});
    QByteArray loop = ReadBytes(Path("loop.tif"));
    // Reads four bytes, lowest first, as a little-endian TIFF stores them. Each goes through
    // quint8 because a plain char above 0x7f could be negative and set the upper bits of the
    // result.
    auto u32At = [&loop](qsizetype at) {
        return quint32(quint8(loop[at])) | quint32(quint8(loop[at + 1])) << 8 |
               quint32(quint8(loop[at + 2])) << 16 | quint32(quint8(loop[at + 3])) << 24;
    };
    // The header holds the offset of the first directory at byte 4. A directory is a 2-byte entry
    // count, 12 bytes for each entry and the 4-byte offset of the next directory; with 10 entries
    // that offset stands 2 + 120 = 122 bytes after the directory's start.
    const quint32 first = u32At(4);
    const quint32 entries = quint8(loop[first]) | quint8(loop[first + 1]) << 8;
    const quint32 second = u32At(first + 2 + 12 * entries);
    const quint32 secondEntries = quint8(loop[second]) | quint8(loop[second + 1]) << 8;
    // The second directory is the last, so its link was 0. Writing the first directory's offset
    // there, lowest byte first, closes the loop.
    const qsizetype link = qsizetype(second + 2 + 12 * secondEntries);
    for (int k = 0; k < 4; ++k)
        loop[link + k] = char((first >> (8 * k)) & 0xff);
    WriteBytes(Path("loop.tif"), loop);
    EXPECT_EQ(TiffPageCount(Path("loop.tif")), 2);
    EXPECT_TRUE(ReadPage(Path("loop.tif"), 2));
    // Past the loop the failure is Corrupt, not OutOfRange: the chain has no proper end, so the
    // number of pages can't be relied on. Deleting is refused with the same kind, though page 1
    // itself can be reached.
    EXPECT_EQ(ReadPage(Path("loop.tif"), 3).kind(), core::FailKind::Corrupt);
    EXPECT_EQ(DeleteTiffPage(Path("loop.tif"), 1).kind(), core::FailKind::Corrupt);
    EXPECT_EQ(ReadBytes(Path("loop.tif")), loop);
    QFile::remove(Path("loop.tif"));

    // A single-page document keeps its page.
    WriteDocument(Path("one.tif"), {MakePage(10, 10, 1)});
    EXPECT_FALSE(DeleteTiffPage(Path("one.tif"), 1).ok());
    EXPECT_EQ(TiffPageCount(Path("one.tif")), 1);
}

TEST_F(TiffFileTest, ADirectoryEntryWithoutAValueIsCopiedSafely) {
    // One 8 x 1 bilevel page whose directory also holds a Software entry of
    // count 0, as damaged files have.
    const struct {
        // Laid out as a classic TIFF directory entry: tag, type, count and value, 2 + 2 + 4 + 4 =
        // 12 bytes. The fields are written one by one below, so padding in this struct doesn't
        // matter.
        quint16 tag, type;
        quint32 count, value;
    } entries[] = {{256, 3, 1, 8}, {257, 3, 1, 1},   {258, 3, 1, 1}, {259, 3, 1, 1},
                   {262, 3, 1, 0}, {273, 4, 1, 134}, {277, 3, 1, 1}, {278, 3, 1, 1},
                   {279, 4, 1, 1}, {305, 2, 0, 0}};
    // The length is given because the header holds zero bytes, where a plain C string would end.
    // Its last four bytes place the directory at offset 8, right behind the header.
    QByteArray file("II*\0\x08\0\0\0", 8);
    const auto put = [&file](quint32 value, int bytes) {
        for (int k = 0; k < bytes; ++k)
            file += char((value >> (8 * k)) & 0xff);
    };
    put(std::size(entries), 2);
    for (const auto& e : entries) {
        put(e.tag, 2);
        put(e.type, 2);
        put(e.count, 4);
        put(e.value, 4);
    }
    // A next offset of 0 ends the chain after this one page.
    put(0, 4);
    // 8 for the header, 2 for the count, 10 x 12 for the entries and 4 for the link make 134. That
    // is the strip offset written in the table, so the single pixel byte must come exactly here;
    // adding an entry means changing both numbers.
    ASSERT_EQ(file.size(), 134);
    file += char(0x0f);
    WriteBytes(Path("empty-entry.tif"), file);

    const QString doc = Path("doc.tif");
    WriteDocument(doc, {MakePage(20, 20, 1)});
    ASSERT_TRUE(InsertTiffPage(Path("empty-entry.tif"), doc, 1).ok());
    EXPECT_EQ(TiffPageCount(doc), 2);
    // The inserted page is 8 wide and the document's own is 20, so this shows which of them is now
    // first.
    EXPECT_EQ(LoadPage(doc, 1).Width(), 8);
}

TEST_F(TiffFileTest, InsertIntoAMissingTargetCreatesItAndConvertsOtherFormats) {
    Image colour = MakePage(120, 80, 32, 300, 2);
    ASSERT_TRUE(WriteOtherImageFile(Path("photo.bmp"), colour, OtherFileType::Bmp).ok());
    ASSERT_TRUE(InsertTiffPage(Path("photo.bmp"), Path("new.tif"), 1).ok());
    EXPECT_EQ(TiffPageCount(Path("new.tif")), 1);
    EXPECT_EQ(ReadTiffFacts(Path("new.tif"), 1).compression, COMPRESSION_JPEG);
    // A missing target counts as having no pages, so 1 is the only position it takes. The refusal
    // must come before anything is created, or an empty document would be left behind.
    EXPECT_EQ(InsertTiffPage(Path("photo.bmp"), Path("other.tif"), 2).kind(),
              core::FailKind::OutOfRange);
    EXPECT_FALSE(QFile::exists(Path("other.tif")));
}

} // namespace
} // namespace ll::imaging
