// Scan pre-processing costs on generated 300 dpi A4 pages (2480 x 3508):
// black borders + deskew + blank test + append to the document TIFF, for a
// bilevel and an 8-bit gray page, and a full-page barcode read. Run the
// release build; the medians are what to compare.

#include "imaging/Barcode.h"
#include "imaging/BlankPage.h"
#include "imaging/Cleanup.h"
#include "imaging/TiffFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <leptonica/allheaders.h>

// A macro reaches only headers read after it, so this has to stay above the ZXing includes.
#define ZX_USE_UTF8 1
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <cmath>
#include <random>
#include <string>

namespace {

using ll::imaging::Image;
using ll::imaging::PixPtr;

// A4 is 210 x 297 mm; at 300 dpi that is 210 / 25.4 * 300 = 2480 by 3508 pixels.
constexpr int kW = 2480, kH = 3508, kDpi = 300;

// A letter page: 10 pt text lines of pseudo-random words in 15 mm margins,
// turned by 2 degrees, inside a scanner's black frame.
PixPtr ScannedTextPage() {
    PixPtr page(pixCreate(kW, kH, 1));
    pixSetResolution(page.get(), kDpi, kDpi);
    L_BMF* bmf = bmfCreate(nullptr, 10);
    // The fixed seed gives the same words on every run, so timings from different runs compare.
    std::mt19937 rng(1);
    // Baselines run from 180 to 3280, which makes 63 lines.
    for (int y = 180; y < kH - 220; y += 50) {
        std::string line;
        // The length is tested only after a whole word of 2 to 9 letters and its space, so a line
        // ends up with 90 to 99 characters.
        while (line.size() < 90) {
            const int len = 2 + static_cast<int>(rng() % 8);
            for (int i = 0; i < len; ++i)
                line += static_cast<char>('a' + rng() % 26);
            line += ' ';
        }
        l_int32 width = 0, overflow = 0;
        pixSetTextline(page.get(), bmf, line.c_str(), 1, 180, y, &width, &overflow);
    }
    bmfDestroy(&bmf);
    // The angle is in radians. Width and height of 0 keep the page at its own size instead of
    // growing it to hold the turned corners, which the frame's fixed coordinates below rely on.
    PixPtr turned(pixRotate(page.get(), static_cast<float>(2.0 * M_PI / 180), L_ROTATE_SHEAR,
                            L_BRING_IN_WHITE, 0, 0));
    pixCopyResolution(turned.get(), page.get());
    // The inner area leaves a black frame of 40 pixels on the left, 30 on top, 30 on the right
    // (2480 - 40 - 2410) and 50 at the bottom.
    BOX* inner = boxCreate(40, 30, kW - 70, kH - 80);
    PixPtr framed(pixCreate(kW, kH, 1));
    pixSetAll(framed.get());
    pixClearInRect(framed.get(), inner);
    // The area was cleared to white first, so OR-ing the turned page in amounts to a copy.
    // Whatever lies outside the area is lost under the frame.
    pixRasterop(framed.get(), 40, 30, kW - 70, kH - 80, PIX_SRC | PIX_DST, turned.get(), 40, 30);
    boxDestroy(&inner);
    pixCopyResolution(framed.get(), page.get());
    return framed;
}

PixPtr AsScannedGray(Pix* bilevel) {
    // White bits become 232 and black bits 35, so paper and ink are light and dark gray rather
    // than pure white and black.
    PixPtr gray(pixConvert1To8(nullptr, bilevel, 232, 35));
    // A half-width of 1 means a 3 x 3 average, which softens the hard edges before the noise goes
    // on.
    PixPtr soft(pixBlockconv(gray.get(), 1, 1));
    PixPtr noisy(pixAddGaussianNoise(soft.get(), 5.0f));
    pixCopyResolution(noisy.get(), bilevel);
    return noisy;
}

PixPtr PageWithBarcode() {
    PixPtr page = ScannedTextPage();
    ZXing::BitMatrix m = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::Code128)
                             .setMargin(0)
                             .encode("LL-2024-000117", 0, 0);
    // Encoding at size 0 x 0 yields one matrix column per module, so the scaling happens here: 3
    // pixels per module, about 0.25 mm at 300 dpi.
    const int module = 3, x0 = kW - 900, y0 = 200;
    // Clears the text under the label and 40 pixels around it. At the sides that is 13 modules,
    // above the 10 that Code 128 asks for as its quiet zone.
    BOX* quiet = boxCreate(x0 - 40, y0 - 40, m.width() * module + 80, 260);
    pixClearInRect(page.get(), quiet);
    boxDestroy(&quiet);
    // Every pixel row repeats matrix row 0, and x / module maps pixels 0 to 2 to module 0, 3 to 5
    // to module 1.
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < m.width() * module; ++x)
            if (m.get(x / module, 0))
                pixSetPixel(page.get(), x0 + x, y0 + y, 1);
    return page;
}

// Members are built in the order declared, and gray is made from bilevel's pixels, so bilevel has
// to stay above it.
struct Fixture {
    QTemporaryDir dir;
    Image bilevel{ScannedTextPage()};
    Image gray{AsScannedGray(bilevel.pix())};
    Image barcode{PageWithBarcode()};
};

// Built on the first call and shared by all benchmarks here. Callers reach it before their timing
// loop, which keeps the page generation out of the results.
Fixture& Pages() {
    static Fixture f;
    return f;
}

// One scanned page through border removal, deskew and the blank test, then
// appended to a document (restarted every 50 pages, as documents are).
void ScanPage(benchmark::State& state, const Image& source, bool bilevel) {
    const QString doc = Pages().dir.path() + (bilevel ? "/bilevel.tif" : "/gray.tif");
    // The library may call a benchmark function several times, so a document left by an earlier
    // call is dropped first.
    QFile::remove(doc);
    int pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The steps change the page in place; each iteration therefore starts from the source
        // again, with the copy made off the clock.
        Image page = source;
        // The count goes up before the append, so the first document ends at 49 pages and later
        // ones at 50.
        if (++pages % 50 == 0)
            QFile::remove(doc);
        state.ResumeTiming();
        // BM_BorderBilevel, BM_DeskewBilevel and their gray counterparts time these calls singly
        // with the same arguments; change both places together. There each step gets the raw page,
        // here the result of the step before.
        if (bilevel) {
            ll::imaging::RemoveBlackBorderBilevel(page);
            ll::imaging::DeskewBilevel(page, 0.2, 50, 0xFFFFFF, false, 80);
        } else {
            ll::imaging::RemoveBlackBorder(page, 0.3, 1);
            ll::imaging::Deskew(page, 0);
        }
        // The verdict does not steer the run: a page found blank would be appended all the same.
        const bool blank = ll::imaging::IsBlankPage(page, 20, 10, 5, false);
        benchmark::DoNotOptimize(blank);
        if (!ll::imaging::AppendTiffPage(doc, page))
            state.SkipWithError("append failed");
    }
}

void BM_ScanBilevelPage(benchmark::State& state) {
    ScanPage(state, Pages().bilevel, true);
}
void BM_ScanGrayPage(benchmark::State& state) {
    ScanPage(state, Pages().gray, false);
}

// Times a single operation on a fresh copy of the source; only op itself runs while the clock
// does.
template <class Op> void Step(benchmark::State& state, const Image& source, Op op) {
    for (auto _ : state) {
        state.PauseTiming();
        Image page = source;
        state.ResumeTiming();
        op(page);
    }
}

void BM_BorderBilevel(benchmark::State& s) {
    Step(s, Pages().bilevel, [](Image& p) { ll::imaging::RemoveBlackBorderBilevel(p); });
}
void BM_DeskewBilevel(benchmark::State& s) {
    Step(s, Pages().bilevel,
         [](Image& p) { ll::imaging::DeskewBilevel(p, 0.2, 50, 0xFFFFFF, false, 80); });
}
void BM_BlankTestBilevel(benchmark::State& s) {
    Step(s, Pages().bilevel, [](Image& p) { ll::imaging::IsBlankPage(p, 20, 10, 5, false); });
}
void BM_AppendG4(benchmark::State& s) {
    const QString doc = Pages().dir.path() + "/g4.tif";
    int pages = 0;
    Step(s, Pages().bilevel, [&](Image& p) {
        // This runs inside the timed operation, unlike in ScanPage, so one append in fifty also
        // carries the deletion.
        if (++pages % 50 == 0)
            QFile::remove(doc);
        if (!ll::imaging::AppendTiffPage(doc, p))
            std::abort(); // a failed append would time nothing
    });
}
void BM_BorderGray(benchmark::State& s) {
    Step(s, Pages().gray, [](Image& p) { ll::imaging::RemoveBlackBorder(p, 0.3, 1); });
}
void BM_DeskewGray(benchmark::State& s) {
    Step(s, Pages().gray, [](Image& p) { ll::imaging::Deskew(p, 0); });
}
void BM_BlankTestGray(benchmark::State& s) {
    Step(s, Pages().gray, [](Image& p) { ll::imaging::IsBlankPage(p, 20, 10, 5, false); });
}
void BM_DespeckleBilevel(benchmark::State& s) {
    Step(s, Pages().bilevel, [](Image& p) { ll::imaging::DespeckleBilevel(p, 2, 2); });
}
void BM_ReduceTo1Bit(benchmark::State& s) {
    Step(s, Pages().gray, [](Image& p) { ll::imaging::ReduceTo1Bit(p, 1, 1, 0); });
}

void BM_BarcodeFullPage(benchmark::State& state) {
    const Image& page = Pages().barcode;
    for (auto _ : state) {
        auto found = ll::imaging::ReadBarcodes(page);
        // A miss is reported as an error, since it would otherwise pass for the time of a
        // successful read.
        if (found.empty())
            state.SkipWithError("barcode not found");
        benchmark::DoNotOptimize(found);
    }
}

// A page without a symbol pays for the harder attempts too (the page turned
// a quarter; gray pages also binarized locally), which a page with one never
// reaches.
void BM_BarcodeNoneOnBilevelPage(benchmark::State& state) {
    const Image& page = Pages().bilevel;
    for (auto _ : state) {
        auto found = ll::imaging::ReadBarcodes(page);
        benchmark::DoNotOptimize(found);
    }
}
void BM_BarcodeNoneOnGrayPage(benchmark::State& state) {
    const Image& page = Pages().gray;
    for (auto _ : state) {
        auto found = ll::imaging::ReadBarcodes(page);
        benchmark::DoNotOptimize(found);
    }
}

// Wall time is used so that waiting on the file system counts in the benchmarks that append. Only
// the aggregates over the seven repetitions are printed, the median among them.
void Timed(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly(true);
}

} // namespace

BENCHMARK(BM_ScanBilevelPage)->Apply(Timed);
BENCHMARK(BM_ScanGrayPage)->Apply(Timed);
BENCHMARK(BM_BarcodeFullPage)->Apply(Timed);
BENCHMARK(BM_BarcodeNoneOnBilevelPage)->Apply(Timed);
BENCHMARK(BM_BarcodeNoneOnGrayPage)->Apply(Timed);
BENCHMARK(BM_BorderBilevel)->Apply(Timed);
BENCHMARK(BM_DeskewBilevel)->Apply(Timed);
BENCHMARK(BM_BlankTestBilevel)->Apply(Timed);
BENCHMARK(BM_AppendG4)->Apply(Timed);
BENCHMARK(BM_BorderGray)->Apply(Timed);
BENCHMARK(BM_DeskewGray)->Apply(Timed);
BENCHMARK(BM_BlankTestGray)->Apply(Timed);
BENCHMARK(BM_DespeckleBilevel)->Apply(Timed);
BENCHMARK(BM_ReduceTo1Bit)->Apply(Timed);
