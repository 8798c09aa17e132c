// Documents from other programs against tiff2pdf, through ledgerline-cli as a
// user runs it, in the same run on the same files:
//  - import + export to PDF of a 200-page G4 TIFF as other scanner software
//    writes it (16 rows per strip, min-is-black), against tiff2pdf on that
//    file;
//  - export to PDF of the same 200 pages in our own layout (the imported
//    document), against tiff2pdf on that document;
//  - the fixed cost of starting ledgerline-cli (a command that does nothing);
//  - the peak memory of each program at 200 and at 1,000 pages.
// Times are wall times; the medians and the ratios ours / theirs are printed
// at the end. Run the release build on a quiet machine.
#include "BenchChild.h"
#include "BenchPages.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <tiffio.h>
#include <vector>

namespace {

using namespace ll;
using bench::ChildRun;
using bench::Median;
using bench::RunChild;

// The larger file holds 5 * kPages = 1000 pages. The name foreign1000.tif is spelled out in
// Workspace, so it has to be changed by hand along with this number.
constexpr int kPages = 200;

// The pages as another program writes them.
void WriteForeignG4(const QString& file, int pages) {
    // encodeName turns the QString into the byte form the file system expects, as libtiff takes a
    // plain char path.
    TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "w");
    for (int i = 0; i < pages; ++i) {
        // Only 20 different pages are drawn, so with 200 pages each one occurs ten times, and with
        // 1000 pages fifty times.
        imaging::PixPtr pix = bench::TextPix(unsigned(i % 20));
        const int w = pixGetWidth(pix.get()), h = pixGetHeight(pix.get());
        // The tags belong to one directory only, so all of them are set again for each page before
        // its first scanline is written.
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        // Small strips make the file unlike a one-strip page: at 3508 rows, 16 rows per strip give
        // 220 strips, the last with 4 rows.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, i, pages);
        // Rounded up to whole bytes: a width of 2480 gives 310. Leptonica pads its rows to 32-bit
        // words instead (78 words, 312 bytes), hence the separate wpl step below.
        std::vector<std::uint8_t> row(size_t(w + 7) / 8);
        const int wpl = pixGetWpl(pix.get());
        for (int y = 0; y < h; ++y) {
            const l_uint32* line = pixGetData(pix.get()) + size_t(y) * wpl;
            // Leptonica keeps the leftmost pixel in the top bit of each 32-bit word, so bytes are
            // taken from the high end down whatever the machine's byte order: b = 5 reads word 1
            // shifted by 16. The complement is needed because a set bit is black in Leptonica,
            // while min-is-black wants 0 for black.
            for (size_t b = 0; b < row.size(); ++b)
                row[b] = std::uint8_t(~(line[b >> 2] >> (24 - 8 * (b & 3))));
            TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0);
        }
        // Finishes this page's directory and starts an empty one for the next page.
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
}

// The temporary directory that holds the program's home, the input files and all outputs. It is
// removed with its contents when this object is destroyed. The constructor sets home before its
// first Cli call, because Cli passes it on.
struct Workspace {
    QTemporaryDir dir;
    QString home, foreign, foreign5, ours;
    Workspace() {
        home = dir.path() + "/home";
        QDir().mkpath(home + "/Batchs/Own");
        foreign = dir.path() + "/foreign.tif";
        // Only the path is set here; BM_FiveTimesThePages writes the file when it first needs it.
        foreign5 = dir.path() + "/foreign1000.tif";
        WriteForeignG4(foreign, kPages);
        // Our own layout: the foreign file imported once.
        Cli({"batch", "new", "Conv"});
        Cli({"import", "Conv", foreign});
        // The import chooses the name of the stored document, so it is looked up rather than
        // assumed.
        const QStringList docs = QDir(home + "/Batchs/Conv").entryList({"*.tif"});
        ours = home + "/Batchs/Own/D1.tif";
        if (!docs.isEmpty())
            QFile::copy(home + "/Batchs/Conv/" + docs.front(), ours);
        // Conv served only to produce the document, and is deleted after the copy to Own has been
        // taken.
        Cli({"batch", "delete", "Conv"});
    }
    // Every command runs with --home in front, so {"batch", "list"} becomes "--home <dir>/home
    // batch list" and works on the temporary data.
    ChildRun Cli(const QStringList& args) const {
        return RunChild(LEDGERLINE_CLI, QStringList({"--home", home}) + args);
    }
    // The same name gives the same path on each run, so the export benchmarks clear their
    // directory beforehand.
    QString Out(const QString& name) const { return dir.path() + "/out-" + name; }
};

// Built on the first call, which falls inside whichever benchmark runs first. Its cost stays out
// of the results because the benchmarks report manual times taken from the child processes.
Workspace& Shared() {
    static Workspace ws;
    return ws;
}

// Samples under the label of the measured step, filled while the benchmarks run and read by main
// afterwards. A label has to be spelled alike in both places: operator[] quietly creates an empty
// entry for an unknown one.
std::map<std::string, std::vector<double>> seconds, peakMb, cpu;

// Adds one run to all three maps, so their samples stay in step for each label recorded here.
void Record(const std::string& what, const ChildRun& run) {
    seconds[what].push_back(run.seconds);
    peakMb[what].push_back(run.peakMb);
    cpu[what].push_back(run.cpuSeconds);
}

// Import then export of the foreign file, as two commands.
bool ImportAndExport(benchmark::State& state, const QString& file, const std::string& tag) {
    Workspace& ws = Shared();
    // Clears what an earlier run left. The exit code is not looked at, since on the first run
    // there is no B1 to delete.
    ws.Cli({"batch", "delete", "B1"});
    QDir(ws.Out("import")).removeRecursively();
    const ChildRun made = ws.Cli({"batch", "new", "B1"});
    const ChildRun imported = ws.Cli({"import", "B1", file});
    const ChildRun exported = ws.Cli({"export", "B1", "--to", ws.Out("import"), "--type", "pdf"});
    // Checked before anything is recorded, so a failed round leaves no partial samples in the
    // medians.
    if (made.exitCode != 0 || imported.exitCode != 0 || exported.exitCode != 0) {
        state.SkipWithError("ledgerline-cli import or export failed");
        return false;
    }
    // The tag keeps page counts apart: "-x5" gives "import-x5", while an empty tag gives "import".
    // Creating the batch is checked but not recorded.
    Record("import" + tag, imported);
    Record("export-foreign" + tag, exported);
    // Summed per round, because the median of sums is not the sum of medians: imports of 1, 2, 3 s
    // with exports of 4, 1, 2 s give 5 s, not 4 s. No peak is stored under this label, as the two
    // processes do not run together.
    seconds["import+export" + tag].push_back(imported.seconds + exported.seconds);
    cpu["import+export" + tag].push_back(imported.cpuSeconds + exported.cpuSeconds);
    state.SetIterationTime(imported.seconds + exported.seconds);
    return true;
}

// `what` is both the label of the samples and the stem of the output file, so repeated runs write
// to the same PDF.
bool Tiff2pdf(benchmark::State& state, const QString& file, const std::string& what) {
    const ChildRun run =
        RunChild("tiff2pdf", {"-o", Shared().Out(QString::fromStdString(what) + ".pdf"), file});
    if (run.exitCode != 0) {
        state.SkipWithError("tiff2pdf failed (libtiff-tools installed?)");
        return false;
    }
    Record(what, run);
    state.SetIterationTime(run.seconds);
    return true;
}

// The helper has already called SkipWithError when it returns false; leaving the loop is still up
// to the caller.
void BM_ForeignImportExport(benchmark::State& state) {
    for (auto _ : state)
        if (!ImportAndExport(state, Shared().foreign, ""))
            return;
}

void BM_ForeignTiff2pdf(benchmark::State& state) {
    for (auto _ : state)
        if (!Tiff2pdf(state, Shared().foreign, "tiff2pdf-foreign"))
            return;
}

void BM_OwnExport(benchmark::State& state) {
    Workspace& ws = Shared();
    for (auto _ : state) {
        // Not part of the reported time, which is that of the child process alone.
        QDir(ws.Out("own")).removeRecursively();
        const ChildRun run = ws.Cli({"export", "Own", "--to", ws.Out("own"), "--type", "pdf"});
        if (run.exitCode != 0) {
            state.SkipWithError("ledgerline-cli export failed");
            return;
        }
        Record("export-own", run);
        state.SetIterationTime(run.seconds);
    }
}

void BM_OwnTiff2pdf(benchmark::State& state) {
    // Reads the very document that BM_OwnExport exports from the Own batch, so both sides work on
    // the same bytes.
    for (auto _ : state)
        if (!Tiff2pdf(state, Shared().ours, "tiff2pdf-own"))
            return;
}

void BM_CliStartUp(benchmark::State& state) {
    for (auto _ : state) {
        const ChildRun run = Shared().Cli({"batch", "list"});
        Record("start-up", run);
        state.SetIterationTime(run.seconds);
    }
}

// Five times the pages: the peak memory must not grow with them.
void BM_FiveTimesThePages(benchmark::State& state) {
    Workspace& ws = Shared();
    // Written once and kept, outside the measured children.
    if (!QFile::exists(ws.foreign5))
        WriteForeignG4(ws.foreign5, 5 * kPages);
    for (auto _ : state) {
        if (!ImportAndExport(state, ws.foreign5, "-x5"))
            return;
        Tiff2pdf(state, ws.foreign5, "tiff2pdf-foreign-x5");
    }
}

// Alternated, so that both see the same load of the machine.
#define SIDE_BY_SIDE(a, b)                                                                         \
    BENCHMARK(a)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);                   \
    BENCHMARK(b)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)
// The own-layout export takes some 25 ms, the same order as the jitter of
// starting a process: it is run three times as often as the rest, so that
// its median is as steady.
#define OWN_THREE_TIMES                                                                            \
    SIDE_BY_SIDE(BM_OwnExport, BM_OwnTiff2pdf);                                                    \
    SIDE_BY_SIDE(BM_OwnExport, BM_OwnTiff2pdf);                                                    \
    SIDE_BY_SIDE(BM_OwnExport, BM_OwnTiff2pdf)
// Each line registers one more single run of both sides, and benchmarks run in the order of
// registration. Five foreign pairs, each followed by three own-layout pairs, give 5 and 15 samples
// per side; main takes the medians from the maps across these registrations.
SIDE_BY_SIDE(BM_ForeignImportExport, BM_ForeignTiff2pdf);
OWN_THREE_TIMES;
SIDE_BY_SIDE(BM_ForeignImportExport, BM_ForeignTiff2pdf);
OWN_THREE_TIMES;
SIDE_BY_SIDE(BM_ForeignImportExport, BM_ForeignTiff2pdf);
OWN_THREE_TIMES;
SIDE_BY_SIDE(BM_ForeignImportExport, BM_ForeignTiff2pdf);
OWN_THREE_TIMES;
SIDE_BY_SIDE(BM_ForeignImportExport, BM_ForeignTiff2pdf);
OWN_THREE_TIMES;
// Each of the 15 iterations records its own sample, as many as the own-layout export gets.
BENCHMARK(BM_CliStartUp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_FiveTimesThePages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The highest peak of all runs, not the median, and 0 when nothing was recorded under the label.
double Peak(const std::string& what) {
    const auto& v = peakMb[what];
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

} // namespace

// Written out instead of BENCHMARK_MAIN because the summary has to follow the last benchmark, when
// the maps are full.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto med = [](const std::string& what) { return Median(seconds[what]); };
    // Ours over theirs, so below 1 means ours is faster: 1.2 s against 3.0 s gives 0.4. Without a
    // time for tiff2pdf the result is 0 instead of a division by zero.
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("\n%d pages, medians of %zu runs (wall time):\n", kPages,
                seconds["import+export"].size());
    std::printf("  foreign G4 (16 rows/strip, min-is-black):\n");
    std::printf("    ledgerline-cli import  %8.3f s   peak %6.1f MB\n", med("import"),
                Peak("import"));
    std::printf("    ledgerline-cli export  %8.3f s   peak %6.1f MB\n", med("export-foreign"),
                Peak("export-foreign"));
    std::printf("    import + export        %8.3f s\n", med("import+export"));
    std::printf("    tiff2pdf               %8.3f s   peak %6.1f MB\n", med("tiff2pdf-foreign"),
                Peak("tiff2pdf-foreign"));
    std::printf("    ratio ours / tiff2pdf  %8.3f   (target <= 0.5)\n",
                ratio(med("import+export"), med("tiff2pdf-foreign")));
    std::printf("  our own layout (medians of %zu runs):\n", seconds["export-own"].size());
    std::printf("    ledgerline-cli export  %8.3f s   peak %6.1f MB\n", med("export-own"),
                Peak("export-own"));
    std::printf("    tiff2pdf               %8.3f s   peak %6.1f MB\n", med("tiff2pdf-own"),
                Peak("tiff2pdf-own"));
    std::printf("    ratio ours / tiff2pdf  %8.3f   (target <= 1.0, start-up included)\n",
                ratio(med("export-own"), med("tiff2pdf-own")));
    std::printf("  ledgerline-cli start-up (batch list): %.3f s\n", med("start-up"));
    auto cpuMed = [](const std::string& what) { return Median(cpu[what]); };
    std::printf("  processor time (user + system), medians: import + export %.3f s, tiff2pdf "
                "%.3f s (foreign); export %.3f s, tiff2pdf %.3f s (own layout)\n",
                cpuMed("import+export"), cpuMed("tiff2pdf-foreign"), cpuMed("export-own"),
                cpuMed("tiff2pdf-own"));
    // To be read against the peaks at 200 pages printed above: roughly equal figures mean that
    // memory does not follow the page count.
    std::printf("  peak memory at %d pages: import %.1f MB, export %.1f MB, tiff2pdf %.1f MB\n",
                5 * kPages, Peak("import-x5"), Peak("export-foreign-x5"),
                Peak("tiff2pdf-foreign-x5"));
    std::printf("  import + export at %d pages: %.3f s (tiff2pdf %.3f s)\n", 5 * kPages,
                med("import+export-x5"), med("tiff2pdf-foreign-x5"));
    // The targets are only printed for the reader; the exit code does not depend on them.
    return 0;
}
