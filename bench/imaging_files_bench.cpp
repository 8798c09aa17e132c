// Multi-page TIFF surgery and PDF export on generated 300 dpi A4 pages
// (2480 x 3508): page count, insert / delete / move one page and the whole
// document to PDF, on a 1000-page G4 TIFF. Peak memory of the PDF export is
// measured in a child process and reported as a counter.
#include "BenchPages.h"
#include "imaging/ImageFile.h"
#include "imaging/PdfWriter.h"
#include "imaging/TiffFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <leptonica/allheaders.h>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace ll::imaging;

constexpr int kPages = 1000;

Image TextPage(unsigned seed) {
    return Image(ll::bench::TextPix(seed));
}

struct Fixture {
    QTemporaryDir dir;
    QString big;    // 1000 pages
    QString big2;   // a copy, so that alternate counts find nothing remembered
    QString single; // 1 page
    QString work;

    Fixture() {
        big = dir.path() + "/big.tif";
        single = dir.path() + "/single.tif";
        work = dir.path() + "/work.tif";
        // 125 encoded pages, then doubled three times by copying pages.
        for (unsigned i = 0; i < 125; ++i)
            if (!AppendTiffPage(big, TextPage(i)))
                std::abort(); // the fixture is incomplete
        for (int k = 0; k < 3; ++k)
            if (!InsertTiffPages(big, big, TiffPageCount(big) + 1))
                std::abort(); // the fixture is incomplete
        if (!WriteTiffFile(single, TextPage(999)))
            std::abort(); // the fixture is incomplete
        big2 = dir.path() + "/big2.tif";
        QFile::copy(big, big2);
    }
    void FreshWork() {
        QFile::remove(work);
        QFile::copy(big, work);
    }
};

Fixture& Files() {
    static Fixture fixture;
    return fixture;
}

// Alternating between two files: every count walks the directory chain.
void BM_PageCount1000(benchmark::State& state) {
    Fixture& f = Files();
    bool second = false;
    for (auto _ : state) {
        int n = TiffPageCount(second ? f.big2 : f.big);
        second = !second;
        if (n != kPages)
            state.SkipWithError("wrong page count");
    }
    state.counters["file_MB"] = double(QFile(f.big).size()) / 1e6;
}
BENCHMARK(BM_PageCount1000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

template <class Op> void Surgery(benchmark::State& state, Op op) {
    Fixture& f = Files();
    for (auto _ : state) {
        state.PauseTiming();
        f.FreshWork();
        state.ResumeTiming();
        if (!op(f))
            state.SkipWithError("operation failed");
    }
}

void BM_InsertPage1000(benchmark::State& state) {
    Surgery(state, [](Fixture& f) { return InsertTiffPage(f.single, f.work, 500).ok(); });
}
BENCHMARK(BM_InsertPage1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

void BM_DeletePage1000(benchmark::State& state) {
    Surgery(state, [](Fixture& f) { return DeleteTiffPage(f.work, 500).ok(); });
}
BENCHMARK(BM_DeletePage1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

void BM_MovePage1000(benchmark::State& state) {
    Surgery(state, [](Fixture& f) { return MoveTiffPage(f.work, 10, 990).ok(); });
}
BENCHMARK(BM_MovePage1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

void BM_AppendPage1000(benchmark::State& state) {
    Fixture& f = Files();
    const Image page = LoadPage(f.single, 1);
    for (auto _ : state) {
        state.PauseTiming();
        f.FreshWork();
        state.ResumeTiming();
        if (!AppendTiffPage(f.work, page).ok())
            state.SkipWithError("append failed");
    }
}
BENCHMARK(BM_AppendPage1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

// Alternating files as above: the chain is walked, then the page decoded.
void BM_LoadLastPage1000(benchmark::State& state) {
    Fixture& f = Files();
    bool second = false;
    for (auto _ : state) {
        Image page = LoadPage(second ? f.big2 : f.big, kPages);
        second = !second;
        if (page.IsEmpty())
            state.SkipWithError("load failed");
    }
}
BENCHMARK(BM_LoadLastPage1000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

void BM_TiffToPdf1000(benchmark::State& state) {
    Fixture& f = Files();
    const QString pdf = f.dir.path() + "/big.pdf";
    for (auto _ : state) {
        if (!ConvertToPdf(f.big, pdf, true).ok())
            state.SkipWithError("conversion failed");
    }
    state.counters["pdf_MB"] = double(QFile(pdf).size()) / 1e6;
}
BENCHMARK(BM_TiffToPdf1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

// The same export in a child process, whose peak resident memory the kernel
// reports when it ends.
void BM_TiffToPdf1000PeakMemory(benchmark::State& state) {
    Fixture& f = Files();
    const QString pdf = f.dir.path() + "/child.pdf";
    double peakMb = 0;
    for (auto _ : state) {
        pid_t child = fork();
        if (child == 0)
            _exit(ConvertToPdf(f.big, pdf, true).ok() ? 0 : 1);
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("conversion failed");
        peakMb = double(usage.ru_maxrss) / 1024.0;
    }
    state.counters["peak_RSS_MB"] = peakMb;
}
BENCHMARK(BM_TiffToPdf1000PeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// The export's way: one call per page, each appending to the PDF.
void BM_PdfPageByPage1000(benchmark::State& state) {
    Fixture& f = Files();
    const QString pdf = f.dir.path() + "/pages.pdf";
    for (auto _ : state) {
        for (int p = 1; p <= kPages; ++p)
            if (!WritePdfPageFromFile(pdf, f.big, p, true, kDefaultJpegQuality, p > 1).ok()) {
                state.SkipWithError("page failed");
                break;
            }
    }
    state.counters["pdf_MB"] = double(QFile(pdf).size()) / 1e6;
}
BENCHMARK(BM_PdfPageByPage1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

void BM_PdfAppendOnePage(benchmark::State& state) {
    Fixture& f = Files();
    const QString pdf = f.dir.path() + "/append.pdf";
    if (!ConvertToPdf(f.big, pdf, true))
        std::abort(); // a failed conversion would time nothing
    for (auto _ : state) {
        if (!WritePdfPageFromFile(pdf, f.single, 1, true, kDefaultJpegQuality, true).ok())
            state.SkipWithError("append failed");
    }
}
BENCHMARK(BM_PdfAppendOnePage)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

} // namespace
