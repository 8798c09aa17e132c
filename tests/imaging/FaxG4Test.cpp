// Our G4 coder and decoder against libtiff's: the same bytes as libtiff
// writes, libtiff decodes them to the very pixels coded, and our decoder
// reads libtiff's data as those pixels.
#include "imaging/FaxG4.h"

#include "core/TestSupport.h"
#include "imaging/FileFixtures.h"
#include "imaging/ImageFile.h"

#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <tiffio.h>

namespace ll::imaging::detail {
namespace {

using Rows = std::vector<std::uint8_t>;

struct Bitmap {
    std::uint32_t width = 0, height = 0;
    std::size_t stride = 0;
    Rows rows;
    Bitmap(std::uint32_t w, std::uint32_t h, std::size_t extraBytes = 0)
        : width(w), height(h), stride((w + 7) / 8 + extraBytes), rows(stride * h, 0) {}
    void Set(std::uint32_t x, std::uint32_t y) {
        rows[y * stride + x / 8] |= std::uint8_t(0x80 >> (x % 8));
    }
    bool Get(std::uint32_t x, std::uint32_t y) const {
        return rows[y * stride + x / 8] & (0x80 >> (x % 8));
    }
};

class FaxG4Test : public test::AppFolderTest {
protected:
    // libtiff's coding of the bitmap (its own copy with the bits past the
    // width cleared, as libtiff's coder reads whole bytes).
    Rows LibtiffG4(const Bitmap& page) {
        const QString file = Path("libtiff.tif");
        TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "w");
        SetFields(tif, page.width, page.height);
        const std::size_t bytes = (page.width + 7) / 8;
        Rows packed(bytes * page.height, 0);
        for (std::uint32_t y = 0; y < page.height; ++y)
            for (std::uint32_t x = 0; x < page.width; ++x)
                if (page.Get(x, y))
                    packed[y * bytes + x / 8] |= std::uint8_t(0x80 >> (x % 8));
        EXPECT_EQ(TIFFWriteEncodedStrip(tif, 0, packed.data(), tmsize_t(packed.size())),
                  tmsize_t(packed.size()));
        TIFFClose(tif);
        return ReadRaw(file);
    }
    // Our coded data decoded by libtiff, as packed rows.
    Rows LibtiffDecodes(const Rows& g4, std::uint32_t width, std::uint32_t height) {
        const QString file = Path("ours.tif");
        TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "w");
        SetFields(tif, width, height);
        TIFFWriteRawStrip(tif, 0, const_cast<std::uint8_t*>(g4.data()), tmsize_t(g4.size()));
        TIFFClose(tif);
        tif = TIFFOpen(QFile::encodeName(file).constData(), "r");
        Rows rows(std::size_t((width + 7) / 8) * height, 0);
        const tmsize_t got = TIFFReadEncodedStrip(tif, 0, rows.data(), tmsize_t(rows.size()));
        TIFFClose(tif);
        EXPECT_EQ(got, tmsize_t(rows.size()));
        return rows;
    }

private:
    static void SetFields(TIFF* tif, std::uint32_t w, std::uint32_t h) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
    }
    static Rows ReadRaw(const QString& file) {
        TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "r");
        std::uint64_t* sizes = nullptr;
        TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &sizes);
        Rows raw(sizes[0]);
        TIFFReadRawStrip(tif, 0, raw.data(), tmsize_t(raw.size()));
        TIFFClose(tif);
        return raw;
    }
};

// Pages that reach every mode and run length: noise of several densities,
// text-like blocks, runs longer than the longest make-up code, edges one to
// four pixels apart, and widths that end inside a byte or a 64-bit word.
// Rows carry junk in the bits past the width and in padding bytes.
TEST_F(FaxG4Test, CodesAsLibtiffDoesAndDecodesToTheSamePixels) {
    using Draw = std::function<void(Bitmap&, std::mt19937&)>;
    const Draw noise = [](Bitmap& b, std::mt19937& rng) {
        const unsigned density = rng() % 60 + 1;
        for (std::uint32_t y = 0; y < b.height; ++y)
            for (std::uint32_t x = 0; x < b.width; ++x)
                if (rng() % 100 < density)
                    b.Set(x, y);
    };
    const Draw text = [](Bitmap& b, std::mt19937& rng) {
        for (std::uint32_t y = 4; y + 40 < b.height; y += 44)
            for (std::uint32_t x = 3; x + 30 < b.width;) {
                const std::uint32_t w = 6 + rng() % 20, h = 12 + rng() % 26;
                for (std::uint32_t yy = 0; yy < h; ++yy)
                    for (std::uint32_t xx = 0; xx < w; ++xx)
                        if (yy < 3 || yy + 3 >= h || xx < 3 || xx + 3 >= w)
                            b.Set(x + xx, y + yy);
                x += w + 1 + rng() % 9;
            }
    };
    const Draw lines = [](Bitmap& b, std::mt19937& rng) {
        // Lone pixels far along the row, full black rows, and steps of edges
        // drifting by 1 to 4 pixels from row to row.
        for (std::uint32_t y = 0; y < b.height; ++y) {
            if (y % 7 == 3)
                for (std::uint32_t x = 0; x < b.width; ++x)
                    b.Set(x, y);
            else if (y % 5 == 1)
                b.Set(std::uint32_t(rng() % b.width), y);
            else
                for (std::uint32_t x = (y * (1 + y % 4)) % 9; x < b.width; x += 9 + y % 4)
                    b.Set(x, y);
        }
    };
    const Draw blank = [](Bitmap&, std::mt19937&) {};
    // Every other row blank, so that the rows between are coded as pairs of
    // runs: length(y, i) is the i-th run of row y, white and black by turns.
    const auto runs = [](std::function<std::uint32_t(std::uint32_t, std::uint32_t)> length) {
        return Draw([length](Bitmap& b, std::mt19937&) {
            for (std::uint32_t y = 1; y < b.height; y += 2)
                for (std::uint32_t x = 0, i = 0; x < b.width; ++i) {
                    const std::uint32_t end = std::min(b.width, x + length(y, i));
                    for (; x < end; ++x)
                        if (i % 2)
                            b.Set(x, y);
                }
        });
    };
    const Draw shortRuns =
        runs([](std::uint32_t y, std::uint32_t i) { return (y * 7 + i * 3) % 63 + 1; });
    const Draw longRuns = runs([](std::uint32_t y, std::uint32_t i) {
        return 64 * ((y * 3 + i) % 47 + 1) + (y + i) % 64;
    });
    struct Case {
        std::uint32_t width, height;
        Draw draw;
        const char* what;
    };
    const std::vector<Case> cases = {
        {1, 5, noise, "one column"},
        {7, 9, noise, "inside a byte"},
        {63, 20, noise, "one short of a word"},
        {64, 20, noise, "a word"},
        {65, 20, lines, "a word and a pixel"},
        {333, 120, noise, "noise"},
        {1001, 300, text, "text"},
        {2481, 60, lines, "lines"},
        {6001, 40, lines, "lines past 2560"},
        {2000, 101, shortRuns, "every terminating code"},
        {6001, 201, longRuns, "every make-up code"},
        {5000, 3, blank, "blank"},
    };
    std::mt19937 rng(14);
    for (const Case& c : cases) {
        for (std::size_t extra : {std::size_t(0), std::size_t(5)}) {
            const std::string what = std::string(c.what) + " (" + std::to_string(c.width) +
                                     " wide, " + std::to_string(extra) + " padding bytes)";
            Bitmap page(c.width, c.height, extra);
            c.draw(page, rng);
            // Junk where no pixel is.
            Bitmap junk = page;
            for (std::uint32_t y = 0; y < c.height; ++y)
                for (std::size_t b = (c.width + 7) / 8 * 8; b < junk.stride * 8; ++b)
                    junk.rows[y * junk.stride + b / 8] |= std::uint8_t(0x80 >> (b % 8));
            for (std::uint32_t y = 0; y < c.height; ++y)
                for (std::uint32_t x = c.width; x % 8 != 0; ++x)
                    junk.Set(x, y);

            const Rows theirs = LibtiffG4(page);
            const Rows ours = EncodeG4(junk.rows.data(), junk.stride, c.width, c.height);
            EXPECT_EQ(ours, theirs) << what;
            const Rows decoded = LibtiffDecodes(ours, c.width, c.height);
            const std::size_t bytes = (c.width + 7) / 8;
            std::size_t wrong = 0;
            for (std::uint32_t y = 0; y < c.height; ++y)
                for (std::uint32_t x = 0; x < c.width; ++x)
                    wrong += page.Get(x, y) != bool(decoded[y * bytes + x / 8] & (0x80 >> (x % 8)));
            EXPECT_EQ(wrong, 0u) << what;

            // Our decoder reads libtiff's data as the same rows, which coded
            // again give the same bytes.
            G4Encoder again(c.width);
            std::uint32_t y = 0;
            wrong = 0;
            EXPECT_TRUE(DecodeG4(theirs.data(), theirs.size(), c.width, c.height,
                                 [&](const std::vector<std::int32_t>& changes) {
                                     again.AddRow(changes);
                                     bool black = false;
                                     std::size_t k = 0;
                                     for (std::uint32_t x = 0; x < c.width; ++x) {
                                         for (; changes[k] == std::int32_t(x); ++k)
                                             black = !black;
                                         wrong += page.Get(x, y) != black;
                                     }
                                     ++y;
                                 }))
                << what;
            EXPECT_EQ(y, c.height) << what;
            EXPECT_EQ(wrong, 0u) << what;
            EXPECT_EQ(again.Finish(), theirs) << what;
        }
    }
}

// Data that is not plain G4 is refused, never read past its end.
TEST_F(FaxG4Test, DamagedDataIsRefused) {
    Bitmap page(700, 60);
    std::mt19937 rng(3);
    for (std::uint32_t y = 0; y < page.height; ++y)
        for (std::uint32_t x = (y * 13) % 17; x < page.width; x += 1 + rng() % 40)
            page.Set(x, y);
    const Rows good = LibtiffG4(page);
    const auto decodes = [&](const Rows& data, std::uint32_t rows) {
        // Exactly the bytes given, on the heap, so that a read past them shows.
        auto copy = std::make_unique<std::uint8_t[]>(data.size());
        std::copy(data.begin(), data.end(), copy.get());
        return DecodeG4(copy.get(), data.size(), page.width, rows,
                        [](const std::vector<std::int32_t>&) {});
    };
    ASSERT_TRUE(decodes(good, page.height));
    Rows eol = {0x00, 0x10, 0x01};
    eol.insert(eol.end(), good.begin(), good.end());
    Rows random(good.size());
    for (auto& b : random)
        b = std::uint8_t(rng());
    const struct {
        Rows data;
        std::uint32_t rows;
        const char* what;
    } cases[] = {
        {Rows(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2)), page.height,
         "cut in half"},
        {good, page.height + 1, "a row more than coded"},
        {Rows(good.size(), 0), page.height, "zeros"},
        {eol, page.height, "end-of-line codes before the rows"},
        {random, page.height, "noise"},
        {{}, 1, "nothing"},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(decodes(c.data, c.rows)) << c.what;
}

// G4 pages read back with every pixel as written, whoever wrote them: by
// libtiff in strips with black stored as 0, or by us in one strip; and in
// either fill order (libtiff reads the other one).
TEST_F(FaxG4Test, G4PagesReadBackAsWritten) {
    using test::files::MakePage;
    const std::vector<Image> pages = {MakePage(257, 301, 1, 300, 1), MakePage(1001, 90, 1, 200, 2),
                                      MakePage(64, 33, 1, 300, 3)};
    const QString theirs = Path("theirs.tif"), ours = Path("ours.tif"), lsb = Path("lsb.tif");
    test::files::WriteMinIsBlackG4(theirs, pages, 16);
    test::files::WriteDocument(ours, pages);
    ASSERT_EQ(test::files::RunTool("tiffcp", {"-c", "g4", "-f", "lsb2msb", ours, lsb}), 0);
    for (const QString& file : {theirs, ours, lsb})
        for (std::size_t p = 0; p < pages.size(); ++p)
            EXPECT_TRUE(test::files::SamePixels(LoadPage(file, int(p) + 1), pages[p]))
                << file.toStdString() << " page " << p + 1;
}

} // namespace
} // namespace ll::imaging::detail
