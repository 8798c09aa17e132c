// `ledgerline-cli process` with black borders + deskew + blank test on 200
// scanned A4 pages at 300 dpi (text turned by 2 degrees inside a scanner's
// black frame), bilevel and 8-bit gray, as wall time per page with every
// core at work; the same with one thread for comparison; unpaper (the peer)
// on a few of the same pages in the same run; the peak memory of process at
// 200 and at 1,000 pages. Medians and ratios are printed at the end. Run the
// release build on a quiet machine.
#include "BenchChild.h"
#include "BenchPages.h"
#include "imaging/TiffFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

using namespace ll;
using bench::ChildRun;
using bench::Median;
using bench::RunChild;

constexpr int kPages = 200;
// Page i is drawn from seed i, so both kinds hold the same ten texts.
constexpr int kDistinct = 10; // distinct pages, repeated to make up the file
constexpr int kPeerPages = 3;

// A text page turned by 2 degrees inside a black frame, as scanned.
imaging::PixPtr ScannedPix(unsigned seed) {
    imaging::PixPtr text = bench::TextPix(seed);
    // The angle goes in as radians. The two zeros for width and height keep the picture at its old
    // size, and the corners that the turn uncovers come in white.
    imaging::PixPtr turned(
        pixRotate(text.get(), float(2.0 * M_PI / 180), L_ROTATE_SHEAR, L_BRING_IN_WHITE, 0, 0));
    const int w = pixGetWidth(text.get()), h = pixGetHeight(text.get());
    imaging::PixPtr framed(pixCreate(w, h, 1));
    pixSetAll(framed.get());
    // Source and target offsets are equal, so the text stays in place and the page is cut, not
    // shifted. What stays black is 40 pixels on the left, 30 on top, 30 on the right (70 - 40) and
    // 50 at the bottom (80 - 30).
    pixRasterop(framed.get(), 40, 30, w - 70, h - 80, PIX_SRC, turned.get(), 40, 30);
    pixSetResolution(framed.get(), 300, 300);
    return framed;
}

imaging::PixPtr AsGray(Pix* bilevel) {
    // White paper becomes gray 232 and ink 35; the noise added next spreads both around those
    // levels.
    imaging::PixPtr gray(pixConvert1To8(nullptr, bilevel, 232, 35));
    imaging::PixPtr noisy(pixAddGaussianNoise(gray.get(), 5.0f));
    pixCopyResolution(noisy.get(), bilevel);
    return noisy;
}

// The input files of all benchmarks, made once in the constructor and deleted with the temporary
// folder. Each kind first gets a stock file of ten pages, from which the long files are then
// composed.
struct Workspace {
    QTemporaryDir dir;
    QString home;
    std::map<std::string, QString> files; // "bilevel", "gray", with "-x5"
    std::vector<QString> peerPages;
    Workspace() {
        home = dir.path() + "/home";
        QDir().mkpath(home);
        // The shipped black-and-white profile (borders, deskew) with the
        // blank test on.
        QFile shipped(QStringLiteral(LEDGERLINE_RESOURCES_DIR) + "/ScannerConfig.xml");
        shipped.open(QIODevice::ReadOnly);
        QString xml = QString::fromUtf8(shipped.readAll());
        // 22 is the length of the text searched for, so the two must change together. Only the
        // first match is switched.
        xml.replace(xml.indexOf("<AutoRemoveBlankPage>0"), 22, "<AutoRemoveBlankPage>1");
        QFile config(home + "/ScannerConfig.xml");
        config.open(QIODevice::WriteOnly);
        config.write(xml.toUtf8());
        config.close();

        for (const char* kind : {"bilevel", "gray"}) {
            const bool gray = std::string(kind) == "gray";
            const QString stock = dir.path() + "/stock-" + kind + ".tif";
            for (unsigned i = 0; i < kDistinct; ++i) {
                imaging::PixPtr page = ScannedPix(i);
                if (gray)
                    page = AsGray(page.get());
                if (!imaging::AppendTiffPage(stock, imaging::Image(std::move(page))))
                    std::abort(); // the fixture is incomplete
                // Only the bilevel pass writes these, so each of pages 0 to 2 is listed once.
                if (!gray && i < kPeerPages) {
                    // unpaper reads PBM.
                    peerPages.push_back(dir.path() + QString("/peer%1.pbm").arg(i));
                    // The first picture was moved into the stock file's Image above, so the page
                    // is made again from its seed.
                    imaging::PixPtr again = ScannedPix(i);
                    pixWrite(QFile::encodeName(peerPages.back()).constData(), again.get(), IFF_PNM);
                }
            }
            for (int times : {1, 5}) {
                std::vector<imaging::TiffPageRef> refs;
                // Page numbers in a reference count from 1: p = 0 gives page 1, p = 9 page 10, and
                // p = 10 page 1 again.
                for (int p = 0; p < kPages * times; ++p)
                    refs.push_back({stock, p % kDistinct + 1});
                const std::string key = std::string(kind) + (times == 5 ? "-x5" : "");
                files[key] = dir.path() + "/" + QString::fromStdString(key) + ".tif";
                if (!imaging::ComposeTiffFile(files[key], refs))
                    std::abort(); // the fixture is incomplete
            }
        }
    }
};

// Built on the first call, by whichever benchmark runs first. The building does not count in the
// results, as the benchmarks report only the time of their child processes.
Workspace& Shared() {
    static Workspace ws;
    return ws;
}

// Samples by file kind, shared by all benchmarks: a benchmark registered several times adds to the
// same list, and main reads the lists after the last run.
std::map<std::string, std::vector<double>> msPerPage, peakMb, cpuMsPerPage;

// Runs the program once per iteration and records its figures under the kind. `pages` must be the
// page count of files[kind], since it is the divisor: 3.2 s over 200 pages is 16 ms per page. A
// failed run records nothing and ends the benchmark.
void Process(benchmark::State& state, const std::string& kind, int threads, int pages) {
    Workspace& ws = Shared();
    const QString out = ws.dir.path() + "/out.tif";
    QStringList args = {"--home",    ws.home,    "process", ws.files[kind],
                        "--profile", "黑白文档", "--out",   out};
    // With 0 the option is left out and the program chooses its own number of threads.
    if (threads > 0)
        args << "--threads" << QString::number(threads);
    for (auto _ : state) {
        QFile::remove(out);
        const ChildRun run = RunChild(LEDGERLINE_CLI, args);
        if (run.exitCode != 0) {
            state.SkipWithError("ledgerline-cli process failed");
            return;
        }
        // One-thread runs get a key of their own, so they don't mix into the medians of the runs
        // on every core.
        const std::string what = kind + (threads == 1 ? " one thread" : "");
        msPerPage[what].push_back(run.seconds * 1000 / pages);
        peakMb[what].push_back(run.peakMb);
        cpuMsPerPage[what].push_back(run.cpuSeconds * 1000 / pages);
        // The benchmark's own time is that of the whole file, not of a page.
        state.SetIterationTime(run.seconds);
        state.counters["ms_per_page"] = run.seconds * 1000 / pages;
        state.counters["peak_mb"] = run.peakMb;
    }
}

void BM_ProcessBilevel(benchmark::State& s) {
    Process(s, "bilevel", 0, kPages);
}
void BM_ProcessGray(benchmark::State& s) {
    Process(s, "gray", 0, kPages);
}
void BM_ProcessBilevelOneThread(benchmark::State& s) {
    Process(s, "bilevel", 1, kPages);
}
void BM_ProcessBilevelFiveTimes(benchmark::State& s) {
    Process(s, "bilevel-x5", 0, 5 * kPages);
}
void BM_ProcessGrayFiveTimes(benchmark::State& s) {
    Process(s, "gray-x5", 0, 5 * kPages);
}

// Starts one process per page, so each sample includes the start of the program. All pages go to
// the same output file, hence --overwrite.
void BM_Unpaper(benchmark::State& state) {
    Workspace& ws = Shared();
    for (auto _ : state) {
        double total = 0;
        for (const QString& page : ws.peerPages) {
            const ChildRun run =
                RunChild("unpaper", {"--overwrite", page, ws.dir.path() + "/unpapered.pbm"});
            if (run.exitCode != 0) {
                state.SkipWithError("unpaper failed (is it installed?)");
                return;
            }
            total += run.seconds;
            msPerPage["unpaper"].push_back(run.seconds * 1000);
        }
        state.SetIterationTime(total);
    }
}

// One iteration is one run of the child. The repeated registrations below give bilevel and gray
// three samples each, with other benchmarks in between.
#define ONCE(b) BENCHMARK(b)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1)
ONCE(BM_ProcessBilevel);
ONCE(BM_ProcessGray);
ONCE(BM_Unpaper);
ONCE(BM_ProcessBilevel);
ONCE(BM_ProcessGray);
ONCE(BM_ProcessBilevelOneThread);
ONCE(BM_ProcessBilevel);
ONCE(BM_ProcessGray);
ONCE(BM_ProcessBilevelOneThread);
ONCE(BM_ProcessBilevelFiveTimes);
ONCE(BM_ProcessGrayFiveTimes);

double Max(const std::vector<double>& v) {
    // An empty list, as when a filter on the command line left the benchmark out, gives 0 instead
    // of reading past the end.
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Looking up a key without samples adds an empty list, so the ratios below test their divisor
    // for 0 first.
    auto med = [](const std::string& what) { return Median(msPerPage[what]); };
    std::printf("\nprocess (borders + deskew + blank test), %d A4 pages at 300 dpi, wall time "
                "per page, medians:\n",
                kPages);
    std::printf("  bilevel, every core  %7.1f ms/page  (target <= 16)  peak %6.1f MB\n",
                med("bilevel"), Max(peakMb["bilevel"]));
    std::printf("  bilevel, one thread  %7.1f ms/page  (speed-up %.2f)\n",
                med("bilevel one thread"),
                med("bilevel") > 0 ? med("bilevel one thread") / med("bilevel") : 0.0);
    std::printf("  gray, every core     %7.1f ms/page  (target <= 60)  peak %6.1f MB\n",
                med("gray"), Max(peakMb["gray"]));
    std::printf("  processor time per page (user + system): bilevel %.1f ms, gray %.1f ms\n",
                Median(cpuMsPerPage["bilevel"]), Median(cpuMsPerPage["gray"]));
    // A ratio below 1 means less time per page than unpaper: 16 ms against 400 ms prints 0.0400.
    // Our side works on every core, while unpaper gets its pages one after another.
    std::printf("  unpaper (peer), bilevel, %d pages one by one: %7.1f ms/page; ratio ours / "
                "unpaper %.4f\n",
                kPeerPages, med("unpaper"),
                med("unpaper") > 0 ? med("bilevel") / med("unpaper") : 0.0);
    std::printf("  at %d pages: bilevel %.1f ms/page peak %.1f MB; gray %.1f ms/page peak "
                "%.1f MB\n",
                5 * kPages, med("bilevel-x5"), Max(peakMb["bilevel-x5"]), med("gray-x5"),
                Max(peakMb["gray-x5"]));
    return 0;
}
