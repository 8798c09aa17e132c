// The patch-code reader on generated separator sheets and look-alike pages.
//
// PatchCorpus: every code in every quarter turn at 150, 200, 300 and 600 dpi,
// clean, skewed 3 degrees, photocopied (thickened or thinned, speckled) and
// printed gray on tinted paper, on bilevel, gray and colour pages: all must
// read right. PatchLookAlikes: about a thousand pages of text, tables, forms
// with heavy rules and other barcodes, turned and skewed, bilevel and gray:
// none may read as a patch code. Both print each miss or false hit and the
// median time of a read per page; PatchCorpus also times today's page
// analysis (made bilevel, blank test, ReadPageBarcode) on its 300 dpi pages
// for comparison. The BM_Read* entries time one 300 dpi page each in the
// usual way. Run the release build.

#include "BenchPages.h"
#include "imaging/Barcode.h"
#include "imaging/BlankPage.h"
#include "imaging/Cleanup.h"
#include "imaging/PageFixtures.h"
#include "imaging/PatchCode.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <leptonica/allheaders.h>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace ll::imaging;
using namespace ll::test::pages;
using ll::bench::Median;

double Ms(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from)
        .count();
}

const char kCodes[] = {'1', '2', '3', '4', '6', 'T'};
const char* const kDepthNames[] = {"bilevel", "gray", "colour"};

// The fastest of a few reads: the page's cost without the machine's noise.
template <class Op> double TimeOf(Op op, int runs = 3) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        op();
        best = std::min(best, Ms(start));
    }
    return best;
}

void BM_PatchCorpus(benchmark::State& state) {
    for (auto _ : state) {
        int pages = 0, misses = 0, bilevelMisses = 0;
        std::map<std::string, std::vector<double>> cost; // by "dpi depth"
        std::vector<double> analysis300, patchOnBilevel300;
        const std::vector<BarcodeResult> none;
        const int dpis[] = {150, 200, 300, 600};
        for (int d = 0; d < 4; ++d)
            for (int turn = 0; turn < 4; ++turn)
                for (int c = 0; c < 6; ++c)
                    for (int variant = 0; variant < 4; ++variant) {
                        PatchSheet sheet;
                        sheet.code = kCodes[c];
                        sheet.dpi = dpis[d];
                        sheet.quarterTurns = turn;
                        const int mix = c + turn + d;
                        switch (variant) {
                        case 0: // clean
                            sheet.depth = PageDepth(mix % 3);
                            break;
                        case 1: // skewed
                            sheet.depth = PageDepth(mix % 3);
                            sheet.skew = mix % 2 ? 3.0 : -3.0;
                            break;
                        case 2: // photocopied
                            sheet.variant = mix % 2 ? PatchVariant::PhotocopyThick
                                                    : PatchVariant::PhotocopyThin;
                            sheet.depth = mix % 3 == 2 ? PageDepth::Gray : PageDepth::Bilevel;
                            break;
                        default: // gray on tinted paper
                            sheet.variant = PatchVariant::TintedGray;
                            sheet.depth = mix % 2 ? PageDepth::Colour : PageDepth::Gray;
                            break;
                        }
                        const Image page = MakeImage(PatchSheetPage(sheet));
                        PatchCodeResult r;
                        const double ms = TimeOf([&] { r = ReadPatchCode(page, &none); });
                        ++pages;
                        cost[std::to_string(sheet.dpi) + " dpi " + kDepthNames[int(sheet.depth)]]
                            .push_back(ms);
                        const QString want(QChar::fromLatin1(sheet.code));
                        if (PatchCodeName(r.Code) != want) {
                            ++misses;
                            std::fprintf(stderr,
                                         "MISS: %c read as '%s' (%d dpi, turn %d, variant %d, "
                                         "skew %.0f, %s)\n",
                                         sheet.code, qPrintable(PatchCodeName(r.Code)), sheet.dpi,
                                         turn, variant, sheet.skew, kDepthNames[int(sheet.depth)]);
                        }
                        if (sheet.dpi != 300)
                            continue;
                        // Today's analysis of the same page, and the reader
                        // on the bilevel page that analysis leaves.
                        Image bilevel = page;
                        QString barcode;
                        analysis300.push_back(TimeOf(
                            [&] {
                                bilevel = page;
                                if (bilevel.BitsPerPixel() != 1)
                                    ReduceTo1Bit(bilevel, 1, 1, 0);
                                benchmark::DoNotOptimize(
                                    TestBlankPage(bilevel, 50, 10, 5, false).Blank);
                                barcode = ReadPageBarcode(bilevel);
                            },
                            1));
                        patchOnBilevel300.push_back(
                            TimeOf([&] { r = ReadPatchCode(bilevel, &none); }));
                        if (PatchCodeName(r.Code) != want) {
                            ++bilevelMisses;
                            std::fprintf(stderr,
                                         "not read on the bilevel page: %c (turn %d, variant %d, "
                                         "%s)\n",
                                         sheet.code, turn, variant, kDepthNames[int(sheet.depth)]);
                        }
                    }
        std::fprintf(stderr, "patch sheets: %d pages, %d misses\n", pages, misses);
        for (const auto& [what, ms] : cost)
            std::fprintf(stderr, "  read %-16s median %.2f ms (%zu pages)\n", what.c_str(),
                         Median(ms), ms.size());
        std::fprintf(stderr,
                     "  300 dpi: page analysis (bilevel, blank test, barcode) median %.1f ms; "
                     "patch read on its bilevel page median %.2f ms\n",
                     Median(analysis300), Median(patchOnBilevel300));
        state.counters["pages"] = pages;
        // Not part of the verdict: the page analysis's own reduction to
        // bilevel hollows out wide gray bars on tinted paper (its paper
        // estimate takes them for paper), so such sheets are to be read
        // as scanned.
        std::fprintf(stderr, "  300 dpi sheets not read once made bilevel: %d\n", bilevelMisses);
        state.counters["misses"] = misses;
        state.counters["bilevel300_misses"] = bilevelMisses;
        state.counters["analysis300_ms"] = Median(analysis300);
        state.counters["patch300_bilevel_ms"] = Median(patchOnBilevel300);
    }
}

// A page that is not a separator sheet; `i` picks its kind and rendering.
PixPtr LookAlike(int i, std::string& what) {
    const int dpis[] = {150, 200, 300, 200};
    const int dpi = dpis[i % 4];
    const unsigned seed = 1000u + unsigned(i);
    static const char* const kFormats[] = {"Code128",    "Code39",  "QRCode", "EAN-13",
                                           "DataMatrix", "Code128", "Code39"};
    PixPtr page;
    switch (i % 5) {
    case 0:
        what = "text";
        page = TextPage(A4Width(dpi), A4Height(dpi), dpi, seed);
        break;
    case 1:
        what = "ruled form";
        page = RuledFormPage(dpi, seed);
        break;
    case 2:
        what = "table";
        page = TablePage(dpi, seed);
        break;
    case 3:
        what = std::string("barcode ") + kFormats[(i / 5) % 7];
        page = BarcodeTextPage(dpi, seed, kFormats[(i / 5) % 7]);
        break;
    default: // a form carrying a tall barcode too
        what = "form with barcode";
        page = RuledFormPage(dpi, seed);
        {
            PixPtr symbol = Barcode(i % 2 ? "Code39" : "Code128", "F-" + std::to_string(i),
                                    std::max(2, dpi / 100), dpi * 2);
            Paste(page.get(), symbol.get(), dpi, dpi);
        }
        break;
    }
    PatchSheet how;
    how.dpi = dpi;
    how.quarterTurns = (i / 3) % 4;
    how.skew = (i % 7 == 0) ? 2.0 : (i % 7 == 3 ? -3.0 : 0.0);
    how.depth = i % 4 == 1 ? PageDepth::Gray : PageDepth::Bilevel;
    if (i % 11 == 5)
        how.variant = PatchVariant::PhotocopyThick;
    what += " " + std::to_string(dpi) + " dpi" + (how.depth == PageDepth::Gray ? " gray" : "");
    return AsScanned(std::move(page), how, seed);
}

void BM_PatchLookAlikes(benchmark::State& state) {
    for (auto _ : state) {
        const int count = int(state.range(0));
        int falseHits = 0;
        std::vector<double> cost;
        const std::vector<BarcodeResult> none;
        for (int i = 0; i < count; ++i) {
            std::string what;
            const Image page = MakeImage(LookAlike(i, what));
            PatchCodeResult r;
            cost.push_back(TimeOf([&] { r = ReadPatchCode(page, &none); }, 1));
            if (r.Code != PatchCode::None) {
                ++falseHits;
                std::fprintf(stderr, "FALSE HIT: page %d (%s) read as %s\n", i, what.c_str(),
                             qPrintable(PatchCodeName(r.Code)));
            }
        }
        std::fprintf(stderr, "look-alike pages: %d pages, %d false hits, read median %.2f ms\n",
                     count, falseHits, Median(cost));
        state.counters["pages"] = count;
        state.counters["false_hits"] = falseHits;
        state.counters["read_ms"] = Median(cost);
    }
}

// One 300 dpi sheet, read over and over.
void ReadOne(benchmark::State& state, PageDepth depth, bool sheet) {
    PatchSheet how;
    how.code = '3';
    how.depth = depth;
    how.skew = 2;
    const Image page =
        sheet ? MakeImage(PatchSheetPage(how))
              : MakeImage(AsScanned(TextPage(A4Width(300), A4Height(300), 300, 5), how));
    const std::vector<BarcodeResult> none;
    for (auto _ : state) {
        const PatchCodeResult r = ReadPatchCode(page, &none);
        if ((r.Code == PatchCode::Patch3) != sheet)
            state.SkipWithError("wrong reading");
        benchmark::DoNotOptimize(r);
    }
}

void BM_ReadSheetBilevel300(benchmark::State& s) {
    ReadOne(s, PageDepth::Bilevel, true);
}
void BM_ReadSheetGray300(benchmark::State& s) {
    ReadOne(s, PageDepth::Gray, true);
}
void BM_ReadSheetColour300(benchmark::State& s) {
    ReadOne(s, PageDepth::Colour, true);
}
void BM_ReadTextBilevel300(benchmark::State& s) {
    ReadOne(s, PageDepth::Bilevel, false);
}
void BM_ReadTextGray300(benchmark::State& s) {
    ReadOne(s, PageDepth::Gray, false);
}

void Timed(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
}

} // namespace

BENCHMARK(BM_ReadSheetBilevel300)->Apply(Timed);
BENCHMARK(BM_ReadSheetGray300)->Apply(Timed);
BENCHMARK(BM_ReadSheetColour300)->Apply(Timed);
BENCHMARK(BM_ReadTextBilevel300)->Apply(Timed);
BENCHMARK(BM_ReadTextGray300)->Apply(Timed);
BENCHMARK(BM_PatchCorpus)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_PatchLookAlikes)->Arg(1000)->Unit(benchmark::kSecond)->Iterations(1);
