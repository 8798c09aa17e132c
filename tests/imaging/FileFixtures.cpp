/*
 * Builds test pages in memory, writes them to TIFF files and reads back what a test checks:
 * pixels, tags or the undecoded strip data. Pages are drawn by formula, with a seed setting the
 * blocks, so that a test can compare a decoded page with the one it made. Pixel comparison goes
 * straight through Leptonica where depths allow, and otherwise through 8-bit gray. The functions
 * that inspect a file open it afresh with libtiff, count pages from 1 and give back an empty or
 * default result if it cannot be opened. The writers report failure through fatal gtest
 * assertions, which leave only the writer itself, so the calling test runs on.
 */
#include "imaging/FileFixtures.h"

#include "imaging/TiffFile.h"

#include <QFile>
#include <QProcess>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <tiffio.h>

namespace ll::test::files {

using imaging::PixPtr;

namespace {

PixPtr Gray8(Pix* pix) {
    // In a 1-bit Pix a set bit is black, so 0 becomes 255 and 1 becomes 0, the same sense as the
    // gray made from the other depths.
    if (pixGetDepth(pix) == 1)
        return PixPtr(pixConvert1To8(nullptr, pix, 255, 0));
    if (pixGetDepth(pix) == 32)
        return PixPtr(pixConvertRGBToLuminance(pix));
    return PixPtr(pixConvertTo8(pix, 0));
}

} // namespace

Image MakePage(int w, int h, int depth, int dpi, int seed) {
    // pixCreate clears the pixels, so a 1-bit page, which neither branch below fills, starts out
    // all white.
    PixPtr pix(pixCreate(w, h, depth));
    if (depth == 8) {
        // A ramp from 255 at the left edge to 55 at the right; the max keeps a page one pixel wide
        // from dividing by zero.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pixSetPixel(pix.get(), x, y, l_uint32(255 - (x * 200 / std::max(1, w - 1))));
    } else if (depth == 32) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Four horizontal bands, red, green, blue and light gray from the top: with h =
                // 10, rows 0-2, 3-4, 5-7 and 8-9.
                int band = (y * 4 / h);
                l_uint32 r = band == 0 ? 220 : 40, g = band == 1 ? 200 : 60,
                         b = band == 2 ? 210 : 90;
                if (band == 3)
                    r = g = b = 235;
                // The colours go in by value, so r can take the packed pixel.
                composeRGBPixel(r, g, b, &r);
                pixSetPixel(pix.get(), x, y, r);
            }
    }
    // Blocks that tell pages apart.
    std::srand(unsigned(seed) * 7919u + 17u);
    const int blocks = 6 + seed % 5;
    for (int i = 0; i < blocks; ++i) {
        int bw = std::max(2, w / 8), bh = std::max(2, h / 10);
        int x = std::rand() % std::max(1, w - bw), y = std::rand() % std::max(1, h - bh);
        // Black for 1 bit, near black otherwise; a 32-bit pixel holds red, green and blue in its
        // top three bytes.
        l_uint32 ink = depth == 1 ? 1 : depth == 8 ? 10 : 0x10101000;
        for (int yy = y; yy < y + bh; ++yy)
            for (int xx = x; xx < x + bw; ++xx)
                pixSetPixel(pix.get(), xx, yy, ink);
    }
    pixSetResolution(pix.get(), dpi, dpi);
    return Image(std::move(pix));
}

// Below the first row, all pixels of a row share one value, the row number modulo 251: row 300 is
// 49 throughout. Row 0 runs through the same range from left to right.
Image RowCodedPage(int w, int h) {
    PixPtr pix(pixCreate(w, h, 8));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixSetPixel(pix.get(), x, y, l_uint32(y == 0 ? x % 251 : y % 251));
    pixSetResolution(pix.get(), 200, 200);
    return Image(std::move(pix));
}

// The mean absolute gray difference per pixel, or -1 when a page is empty or the sizes differ, so
// callers must tell a negative result from a small difference.
double MeanDiff(const Image& a, const Image& b) {
    if (a.IsEmpty() || b.IsEmpty() || a.Width() != b.Width() || a.Height() != b.Height())
        return -1;
    PixPtr ga = Gray8(a.pix()), gb = Gray8(b.pix());
    double sum = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            l_uint32 va = 0, vb = 0;
            pixGetPixel(ga.get(), x, y, &va);
            pixGetPixel(gb.get(), x, y, &vb);
            sum += std::abs(int(va) - int(vb));
        }
    return sum / (double(a.Width()) * a.Height());
}

bool SamePixels(const Image& a, const Image& b) {
    if (a.IsEmpty() || b.IsEmpty())
        return false;
    if (a.BitsPerPixel() == b.BitsPerPixel() && a.BitsPerPixel() != 24) {
        l_int32 same = 0;
        pixEqual(a.pix(), b.pix(), &same);
        return same;
    }
    // The differences summed are whole numbers, so equal pages give exactly 0, and the -1 for
    // differing sizes counts as unequal.
    return MeanDiff(a, b) == 0.0;
}

TiffFacts ReadTiffFacts(const QString& file, int page) {
    TiffFacts f;
    TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "r");
    if (!tif)
        return f;
    if (TIFFSetDirectory(tif, tdir_t(page - 1))) {
        std::uint32_t w = 0, h = 0;
        std::uint16_t bps = 1, spp = 1, comp = 1, photo = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &comp);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photo);
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &f.xres);
        TIFFGetField(tif, TIFFTAG_YRESOLUTION, &f.yres);
        // The braces are evaluated before the assignment, so the resolutions just read into f are
        // carried over.
        f = {true, int(w), int(h), bps, spp, comp, photo, f.xres, f.yres};
        f.tiled = TIFFIsTiled(tif);
        f.strips = int(f.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif));
        std::uint16_t predictor = 1;
        // libtiff knows the predictor tag only while one of these codecs is in use; for other
        // compressions the value stays 1, no prediction.
        if (comp == COMPRESSION_LZW || comp == COMPRESSION_ADOBE_DEFLATE ||
            comp == COMPRESSION_DEFLATE)
            TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &predictor);
        f.predictor = predictor;
    }
    TIFFClose(tif);
    return f;
}

QByteArray RawPageData(const QString& file, int page) {
    QByteArray out;
    TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "r");
    if (!tif)
        return out;
    if (TIFFSetDirectory(tif, tdir_t(page - 1))) {
        const bool tiled = TIFFIsTiled(tif);
        const std::uint32_t n = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
        std::uint64_t* sizes = nullptr;
        // The array belongs to libtiff, so it is used only before the file is closed.
        TIFFGetField(tif, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &sizes);
        for (std::uint32_t i = 0; sizes && i < n; ++i) {
            QByteArray piece(qsizetype(sizes[i]), 0);
            tmsize_t got = tiled ? TIFFReadRawTile(tif, i, piece.data(), piece.size())
                                 : TIFFReadRawStrip(tif, i, piece.data(), piece.size());
            // A failed read returns -1, which is clamped to 0 and adds nothing.
            out += piece.left(qsizetype(std::max<tmsize_t>(got, 0)));
        }
    }
    TIFFClose(tif);
    return out;
}

int RunTool(const QString& program, const QStringList& args, QString* output) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForStarted(10000))
        return -1;
    process.waitForFinished(120000);
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    // An exit code means something only after a normal exit, so a crash gives -1, as does a
    // program that does not start.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void WriteDocument(const QString& file, const std::vector<Image>& pages) {
    // Pages are appended one by one, so those of an earlier file would otherwise stay in front.
    QFile::remove(file);
    for (const Image& page : pages)
        ASSERT_TRUE(imaging::AppendTiffPage(file, page).ok()) << file.toStdString();
}

} // namespace ll::test::files

namespace ll::test::files {

// Takes 1-bit pages. With 16 rows per strip, a page of 301 rows becomes 19 strips, the last of 13
// rows.
void WriteMinIsBlackG4(const QString& file, const std::vector<Image>& pages, int rowsPerStrip) {
    TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "w");
    ASSERT_NE(tif, nullptr);
    for (const Image& page : pages) {
        const int w = page.Width(), h = page.Height();
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(page.XResolution()));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(page.YResolution()));
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        std::vector<std::uint8_t> row(size_t(w + 7) / 8);
        for (int y = 0; y < h; ++y) {
            const l_uint32* line = pixGetData(page.pix()) + size_t(y) * pixGetWpl(page.pix());
            // Pix rows are 32-bit words with the leftmost pixel in the top bit, so shifting gives
            // the same bytes on any byte order: byte 5 is word 1 shifted right by 16. The
            // inversion turns Leptonica's black 1 into the 0 that min-is-black calls for.
            for (size_t b = 0; b < row.size(); ++b)
                row[b] = std::uint8_t(~(line[b >> 2] >> (24 - 8 * (b & 3))));
            TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0);
        }
        // Ends the page and starts a fresh directory, which is why the tags are set again for each
        // page.
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
}

} // namespace ll::test::files
