/*
 * Checks cutting pages into strips and joining pages, first on images in memory and then on whole
 * TIFF files. The strip tests fix the rounding arithmetic that the file-level splits rely on, so
 * the sizes expected further down follow from the same rule. File tests write a small document,
 * run one operation, then read the pages back and list the folder. Failure cases compare the
 * file's bytes before and after, because the duplex joins and the rotation write over their own
 * input. The last test runs the four page loops through one shared check of progress and
 * cancelling.
 */
#include "imaging/PageSplitMerge.h"

#include "core/Log.h"
#include "core/TestSupport.h"
#include "imaging/FileFixtures.h"
#include "imaging/Geometry.h"
#include "imaging/ImageFile.h"
#include "imaging/ImageProcess.h"
#include "imaging/TiffFile.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <functional>
#include <leptonica/allheaders.h>
#include <tiffio.h>

namespace ll::imaging {
namespace {

using test::files::MakePage;
using test::files::RowCodedPage;
using test::files::SamePixels;
using test::files::WriteDocument;

// Returns the raw sample at the image's own depth, so black is 1 on a bilevel page but 0 on a gray
// one, and a 32-bit pixel holds red in its top byte. A read outside the image gives 0.
l_uint32 PixelAt(const Image& image, int x, int y) {
    l_uint32 v = 0;
    pixGetPixel(image.pix(), x, y, &v);
    return v;
}

class PageSplitMergeTest : public test::AppFolderTest {
protected:
    QString LogText() { return QString::fromUtf8(ReadBytes(core::DailyLogPath())); }
    // Hidden files are listed too, so a temporary file left beside the document makes the exact
    // list comparisons fail. Subfolders are not listed.
    QStringList FilesIn(const QString& folder) {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden);
    }
};

TEST(RoundHalfEvenTest, HalvesGoToTheEvenNeighbour) {
    struct Case {
        double value;
        int rounded;
    };
    // Halves are exact in binary, so these are true ties: 498.5 goes down to 498 while 499.5 goes
    // up to 500. The values near 332, 500 and 667 are the ones that cutting 1000 or 1001 rows
    // produces.
    for (Case c : {Case{499.5, 500}, Case{498.5, 498}, Case{500.5, 500}, Case{0.5, 0}, Case{1.5, 2},
                   Case{-0.5, 0}, Case{-1.5, -2}, Case{332.333, 332}, Case{666.667, 667},
                   Case{2.4999, 2}, Case{2.5001, 3}})
        EXPECT_EQ(RoundHalfEven(c.value), c.rounded) << c.value;
}

// Strip j of n: first row (or column) and size.
struct StripCase {
    int extent, n, j, start, size;
};

TEST(CutStripTest, StripsFollowTheRoundingRule) {
    // The numbers fit start = round((j - 1) * extent / n) and size = round(extent / n - 1), with
    // halves to even. For 1001 rows in 2 strips the size is round(499.5) = 500 and strip 2 starts
    // at round(500.5) = 500. Strips may leave rows out between them: 1000 in 3 gives rows 0-331,
    // 333-664 and 667-998.
    for (StripCase c : {StripCase{1000, 2, 1, 0, 499}, StripCase{1000, 2, 2, 500, 499},
                        StripCase{1000, 3, 1, 0, 332}, StripCase{1000, 3, 2, 333, 332},
                        StripCase{1000, 3, 3, 667, 332}, StripCase{1001, 2, 1, 0, 500},
                        StripCase{1001, 2, 2, 500, 500}, StripCase{1000, 1, 1, 0, 999}}) {
        const Image tall = RowCodedPage(7, c.extent);
        Image h = CutStripH(tall, c.j, c.n);
        ASSERT_FALSE(h.IsEmpty()) << c.extent << "/" << c.n << "#" << c.j;
        EXPECT_EQ(h.Height(), c.size);
        EXPECT_EQ(h.Width(), 7);
        // Row codes tell which rows were taken (row 0 carries column codes).
        for (int y : {1, c.size - 1})
            EXPECT_EQ(PixelAt(h, 3, y), l_uint32((c.start + y) % 251));

        // Rotate changes its argument, so it works on a copy. The loop below compares with the
        // rotated page itself, which makes the direction of the codes irrelevant and lets column 0
        // be checked as well.
        Image wide = tall;
        ASSERT_TRUE(Rotate(wide, -90)); // the row codes now run along x, reversed
        Image v = CutStripV(wide, c.j, c.n);
        ASSERT_FALSE(v.IsEmpty());
        EXPECT_EQ(v.Width(), c.size);
        EXPECT_EQ(v.Height(), 7);
        for (int x : {0, c.size - 1})
            EXPECT_EQ(PixelAt(v, x, 3), PixelAt(wide, c.start + x, 3));
    }
    // Strips that round to nothing are refused.
    EXPECT_TRUE(CutStripH(RowCodedPage(5, 3), 1, 5).IsEmpty());
    // Size is not the reason here, as half of 30 rows leaves 14. Strip 3 of 2 would start at row
    // 30, just past the last row.
    EXPECT_TRUE(CutStripH(RowCodedPage(5, 30), 3, 2).IsEmpty());
    EXPECT_TRUE(CutStripH(Image(), 1, 2).IsEmpty());
}

TEST_F(PageSplitMergeTest, SplitWritesThePartFile) {
    const Image page = RowCodedPage(20, 1001);
    ASSERT_TRUE(SplitImageH(page, 2, 2, Path("a.tif2"), true));
    Image part = LoadPage(Path("a.tif2"), 1);
    ASSERT_EQ(part.Height(), 500);
    // A tolerance instead of equal pixels lets a lossy encoding of the gray part pass.
    EXPECT_LE(test::files::MeanDiff(part, CutStripH(page, 2, 2)), 3.0);
    ASSERT_TRUE(SplitImageV(MakePage(100, 40, 1), 1, 4, Path("b.tif1"), false));
    // The arguments are strip, then count: strip 1 of 4 from 100 columns is 100 / 4 - 1 = 24 wide.
    EXPECT_EQ(LoadPage(Path("b.tif1"), 1).Width(), 24);

    EXPECT_FALSE(SplitImageH(Image(), 1, 2, Path("c.tif1"), true));
    EXPECT_FALSE(SplitImageH(RowCodedPage(5, 3), 1, 5, Path("c.tif1"), true));
    EXPECT_TRUE(LogText().contains("mdlImageProcess-SplitImageH Err:"));
    // The log keeps growing during the test, so each function needs a failure of its own to prove
    // its own prefix.
    EXPECT_FALSE(SplitImageV(RowCodedPage(3, 5), 1, 5, Path("c.tif1"), true));
    EXPECT_TRUE(LogText().contains("mdlImageProcess-SplitImageV Err:"));
    EXPECT_FALSE(QFile::exists(Path("c.tif1")));
}

TEST_F(PageSplitMergeTest, SplittingEveryPageKeepsReadingOrder) {
    // Page i is 100 + 10 i wide; its top half carries a black block, so the
    // parts are told apart by width and ink.
    const QString source = Path("scan.tif");
    std::vector<Image> pages;
    for (int i = 0; i < 3; ++i) {
        Image page = BlankCanvas(100 + 10 * i, 200, 1);
        ASSERT_TRUE(Paste(page, BlankCanvas(20, 20, 1, qRgb(0, 0, 0)), 5, 5, 20, 20));
        pages.push_back(page);
    }
    WriteDocument(source, pages);
    const QString target = Path("split.tif");
    // The fourth argument picks the direction: 0 cuts across the height, 1 across the width. The
    // last one is the number of strips.
    ASSERT_TRUE(SplitImageProcess(source, target, 0, 2));
    ASSERT_EQ(TiffPageCount(target), 6);
    for (int p = 1; p <= 6; ++p) {
        Image part = LoadPage(target, p);
        EXPECT_EQ(part.Width(), 100 + 10 * ((p - 1) / 2)) << p;
        // 200 / 2 - 1 = 99 rows; the lower part starts at row 100, so row 99 is in neither.
        EXPECT_EQ(part.Height(), 99) << p;
        // The block covers rows and columns 5 to 24, so (10, 10) is black in the odd, upper parts
        // only. This catches swapped halves, which width alone would miss.
        EXPECT_EQ(PixelAt(part, 10, 10), p % 2 ? 1u : 0u) << p;
    }
    ASSERT_TRUE(SplitImageProcess(source, Path("sides.tif"), 1, 3));
    EXPECT_EQ(TiffPageCount(Path("sides.tif")), 9);
    EXPECT_EQ(LoadPage(Path("sides.tif"), 1).Width(), 32);
    EXPECT_EQ(FilesIn(Path("")), QStringList({"scan.tif", "sides.tif", "split.tif"}));
}

TEST_F(PageSplitMergeTest, AFailedSplitLeavesTheTargetAlone) {
    const QString source = Path("scan.tif");
    // Page 1 can be cut into 5 strips of 9 rows, so the run fails only at page 2, where 3 / 5 - 1
    // rounds to 0. A target written page by page would already have changed by then.
    WriteDocument(source, {MakePage(50, 50, 1), MakePage(50, 3, 1)});
    const QString target = Path("split.tif");
    WriteDocument(target, {MakePage(10, 10, 1)});
    const QByteArray before = ReadBytes(target);
    // Page 2 is too short for 5 strips.
    EXPECT_FALSE(SplitImageProcess(source, target, 0, 5));
    EXPECT_EQ(ReadBytes(target), before);
    EXPECT_TRUE(LogText().contains("mdlImageProcess-SplitImageProcess Err:"));
    EXPECT_FALSE(SplitImageProcess(Path("missing.tif"), target, 0, 2));
    EXPECT_FALSE(SplitImageProcess(source, target, 0, 0));
    EXPECT_EQ(ReadBytes(target), before);
    EXPECT_EQ(FilesIn(Path("")), QStringList({"scan.tif", "split.tif"}));
}

TEST_F(PageSplitMergeTest, JoiningTwoPages) {
    Image a = BlankCanvas(40, 30, 8, qRgb(10, 10, 10));
    a.SetResolution(300, 300);
    const Image b = BlankCanvas(40, 30, 1, qRgb(0, 0, 0));
    // The first image is both input and result: it sets the width, depth and resolution, and the
    // second is converted to fit. Bilevel black therefore reads as gray 0 at row 30.
    ASSERT_TRUE(MergeImageForTowPage_UpDown(a, b));
    EXPECT_EQ(a.Width(), 40);
    EXPECT_EQ(a.Height(), 60);
    EXPECT_EQ(a.BitsPerPixel(), 8);
    EXPECT_EQ(a.XResolution(), 300);
    EXPECT_EQ(PixelAt(a, 0, 29), 10u);
    EXPECT_EQ(PixelAt(a, 0, 30), 0u);

    // A wider second page is cut at the canvas edge; the rest stays white.
    Image first = BlankCanvas(20, 10, 1);
    ASSERT_TRUE(MergeImageForTowPage_UpDown(first, BlankCanvas(50, 5, 1, qRgb(0, 0, 0))));
    EXPECT_EQ(first.Width(), 20);
    EXPECT_EQ(first.Height(), 15);
    EXPECT_EQ(PixelAt(first, 19, 14), 1u);

    Image left = BlankCanvas(30, 20, 24, qRgb(255, 0, 0));
    // Side by side the widths add up and the first page's height holds, so the lower 20 rows of
    // the second are cut off.
    ASSERT_TRUE(MergeImageForTowPage_LeftRigth(left, BlankCanvas(10, 40, 1, qRgb(0, 0, 0))));
    EXPECT_EQ(left.Width(), 40);
    EXPECT_EQ(left.Height(), 20);
    // The shift drops the lowest byte, which is not part of the colour, leaving red, green and
    // blue.
    EXPECT_EQ(PixelAt(left, 29, 0) >> 8, 0xff0000u);
    EXPECT_EQ(PixelAt(left, 30, 19) >> 8, 0u);

    Image untouched = MakePage(10, 10, 1), copy = untouched;
    EXPECT_FALSE(MergeImageForTowPage_LeftRigth(untouched, Image()));
    EXPECT_TRUE(SamePixels(untouched, copy));
    EXPECT_TRUE(LogText().contains("mdlImageProcess-MergeImageForTowPage_LeftRigth Err:"));
}

TEST_F(PageSplitMergeTest, DuplexPairsBecomeOnePageEach) {
    const QString file = Path("duplex.tif");
    std::vector<Image> pages;
    for (int i = 0; i < 4; ++i)
        pages.push_back(MakePage(60, 80, 1, 300, i));
    WriteDocument(file, pages);
    // The file is both source and target. Output page p holds scans 2p - 1 and 2p, which are
    // indexes 2p - 2 and 2p - 1 in the vector.
    ASSERT_TRUE(MergeFaceBackToUpDownPage(file));
    ASSERT_EQ(TiffPageCount(file), 2);
    for (int p = 1; p <= 2; ++p) {
        Image joined = LoadPage(file, p);
        ASSERT_EQ(joined.Width(), 60);
        ASSERT_EQ(joined.Height(), 160);
        Image top = joined, bottom = joined;
        ASSERT_TRUE(Crop(top, 0, 0, 60, 80));
        ASSERT_TRUE(Crop(bottom, 0, 80, 60, 80));
        EXPECT_TRUE(SamePixels(top, pages[size_t(2 * p - 2)])) << p;
        EXPECT_TRUE(SamePixels(bottom, pages[size_t(2 * p - 1)])) << p;
    }

    // Three pages: the last front gets a white back half.
    const QString odd = Path("odd.tif");
    WriteDocument(odd, {pages[0], pages[1], pages[2]});
    ASSERT_TRUE(MergeFaceBackPage(odd));
    ASSERT_EQ(TiffPageCount(odd), 2);
    Image last = LoadPage(odd, 2);
    ASSERT_EQ(last.Width(), 120);
    ASSERT_EQ(last.Height(), 80);
    Image right = last;
    ASSERT_TRUE(Crop(right, 60, 0, 60, 80));
    EXPECT_TRUE(SamePixels(right, BlankCanvas(60, 80, 1)));
    Image leftHalf = LoadPage(odd, 1);
    ASSERT_TRUE(Crop(leftHalf, 60, 0, 60, 80));
    EXPECT_TRUE(SamePixels(leftHalf, pages[1]));
    EXPECT_EQ(FilesIn(Path("")), QStringList({"duplex.tif", "odd.tif"}));
}

TEST_F(PageSplitMergeTest, AFailedDuplexJoinLeavesTheFile) {
    // Page 2 of the scan carries damaged G4 data: the join fails at that page
    // and the file stays exactly as it was.
    const QString file = Path("duplex.tif");
    WriteDocument(file, {MakePage(60, 80, 1, 300, 1)});
    {
        // Append mode adds a second page behind the good one. Its tags describe an ordinary G4
        // page, so only decoding can fail.
        TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "a");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 60);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 80);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 80);
        QByteArray garbage(64, '\0');
        for (int i = 0; i < garbage.size(); ++i)
            garbage[i] = char((i * 73 + 11) & 0xff);
        // The raw call stores the bytes as they are; the normal strip call would encode them into
        // valid G4.
        TIFFWriteRawStrip(tif, 0, garbage.data(), garbage.size());
        TIFFClose(tif);
    }
    ASSERT_EQ(TiffPageCount(file), 2);
    EXPECT_EQ(ReadPage(file, 2).kind(), core::FailKind::Corrupt);
    const QByteArray before = ReadBytes(file);
    EXPECT_FALSE(MergeFaceBackToUpDownPage(file));
    EXPECT_TRUE(LogText().contains("mdlImageProcess-MergeFaceBackToUpDownPage Err:"));
    // This join runs on the same file, so it relies on the failed one before it having changed
    // nothing.
    EXPECT_FALSE(MergeFaceBackPage(file));
    EXPECT_TRUE(LogText().contains("mdlImageProcess-MergeFaceBackPage Err:"));
    EXPECT_FALSE(MergeFaceBackPage(Path("missing.tif")));
    EXPECT_EQ(ReadBytes(file), before);
    EXPECT_EQ(FilesIn(Path("")), QStringList({"duplex.tif"}));
}

// The page loops: progress rises to 1 over a run; a cancel after the first
// step fails and leaves the files as they were, with nothing beside them and
// nothing in the log.
TEST_F(PageSplitMergeTest, PageLoopsReportProgressAndStopCleanlyWhenCancelled) {
    const struct {
        const char* name;
        std::function<core::Result(const QString& file, const core::Progress&)> run;
    } loops[] = {
        {"split",
         [this](const QString& file, const core::Progress& p) {
             return SplitImageProcess(file, Path("split.tif"), 0, 2, p);
         }},
        {"duplex up-down",
         [](const QString& file, const core::Progress& p) {
             return MergeFaceBackToUpDownPage(file, p);
         }},
        {"duplex side by side",
         [](const QString& file, const core::Progress& p) { return MergeFaceBackPage(file, p); }},
        {"rotate all", [](const QString& file,
                          const core::Progress& p) { return RotateAllPageAndSave(90, file, p); }},
    };
    const QString file = Path("scan.tif");
    for (const auto& loop : loops) {
        SCOPED_TRACE(loop.name);
        std::vector<Image> pages;
        for (int i = 0; i < 6; ++i)
            pages.push_back(MakePage(60, 80, 1, 300, i));
        // Written afresh for each loop, since the joins and the rotation replace the six pages.
        WriteDocument(file, pages);
        const QByteArray before = ReadBytes(file);

        std::atomic<bool> cancel{false};
        core::Progress progress;
        progress.cancel = &cancel;
        // The first report raises the flag, so the cancel lands after some work is done and with
        // more pages still to come.
        progress.report = [&cancel](double, const QString&) { cancel = true; };
        EXPECT_FALSE(loop.run(file, progress));
        EXPECT_EQ(ReadBytes(file), before);
        EXPECT_EQ(FilesIn(Path("")), QStringList({"scan.tif"}));

        std::vector<double> fractions;
        // The flag is still set from the cancelled run, so it must be detached or this run would
        // stop too.
        progress.cancel = nullptr;
        progress.report = [&fractions](double f, const QString&) { fractions.push_back(f); };
        EXPECT_TRUE(loop.run(file, progress));
        // Six pages make three duplex pairs, the smallest number of steps among the loops.
        ASSERT_GE(fractions.size(), 3u);
        EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
        EXPECT_GT(fractions.front(), 0.0);
        EXPECT_EQ(fractions.back(), 1.0);
        // Otherwise the next loop's folder check would find the split result beside the scan.
        QFile::remove(Path("split.tif"));
    }
    // Checked once after all loops: neither a cancelled nor a completed run may create the log,
    // unlike the failures in the tests above.
    EXPECT_FALSE(QFile::exists(core::DailyLogPath()));
}

} // namespace
} // namespace ll::imaging
