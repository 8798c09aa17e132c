// The scan path end to end and the per-page work. Uses SANE_CONFIG_DIR
// when set, otherwise a private folder that enables the test backend.
//  - ten gray pages at 300 dpi from the test device's feeder (A4 frame,
//    clamped to the device's 200 mm), cleaned by a profile with black
//    borders, deskew and blank removal, stored as a new document, through
//    the scan session; with the driver in this process (argument 0) and in
//    the scanner helper process the programs use (argument 1). A timer on the main thread ticks
//    every millisecond meanwhile, and each page's screen picture is taken there as the panel does;
//    the counter ui_worst_gap_ms is the longest time between two ticks over all runs, i.e. the
//    longest the window would not react;
//  - the per-page work alone (clean-up, blank test, append to the document
//    with its page records) on a generated A4 page at 300 dpi, bilevel and
//    gray.
#include "BenchSane.h"
#include "core/AppGlobals.h"
#include "core/BatchContext.h"
#include "docstore/DocumentSession.h"
#include "imaging/Image.h"
#include "imaging/TiffFile.h"
#include "scanning/ScanPreprocess.h"
#include "scanning/ScanSession.h"
#include "scanning/ScanSettingHelper.h"
#include "scanning/remote/RemoteScanner.h"
#include "scanning/sane/SaneScanner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <leptonica/allheaders.h>
#include <optional>
#include <vector>

namespace {

using namespace ll;

using bench::EnsureTestBackend;

void EnsureApp() {
    static int argc = 1;
    static char name[] = "scan_pipeline_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        static QCoreApplication app(argc, argv);
}

scanning::ScanImageProcessSetting CleanProfile() {
    scanning::ScanImageProcessSetting profile;
    profile.ScannerName = "bench";
    profile.ImageProcess_AutoClearBlack = true;
    profile.ImageProcess_AutoDeskew = true;
    profile.ImageProcess_AutoRemoveBlankPage = true;
    return profile;
}

void BM_ScanTenGrayPagesAsDocument(benchmark::State& state) {
    EnsureTestBackend();
    EnsureApp();
    bench::ScanWorkspace workspace(true);
    scanning::ScanSettingHelper settings;
    scanning::ScanSession session(state.range(0) ? scanning::remote::CreateDeviceScanner()
                                                 : scanning::sane::CreateSaneScanner(),
                                  settings);
    session.SetBatch(workspace.batch);
    session.SetDeviceName("test:0");
    session.ProbeScanner();
    session.SetProfile(CleanProfile());
    // The main thread's worst pause: the timer should tick every millisecond.
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 worstGap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        worstGap = std::max(worstGap, now - lastTick);
        lastTick = now;
    });
    // The panel's share of each stored page on the main thread: taking the
    // picture made beside the storing (the panel asks for twice its size).
    session.SetPreviewSize(QSize(1000, 1400));
    QImage shown;
    QObject::connect(
        &session, &scanning::ScanSession::PageScanned,
        [&shown](const imaging::Image&, int, const QImage& preview) { shown = preview; });
    int pages = 0;
    for (auto _ : state) {
        QEventLoop loop;
        std::optional<scanning::ScanOutcome> outcome;
        const QMetaObject::Connection done =
            QObject::connect(&session, &scanning::ScanSession::ScanFinished,
                             [&](const scanning::ScanOutcome& result) {
                                 outcome = result;
                                 loop.quit();
                             });
        // A picture with content, so the pages are kept; set as the
        // device's own dialog sets it, for each scan.
        session.SetDeviceSettings(
            {{QStringLiteral("test-picture"), QStringLiteral("Color pattern")}});
        if (!session.ScanNewDocument().ok()) {
            state.SkipWithError("the scan did not start");
            return;
        }
        clock.start();
        lastTick = 0;
        ticker.start(1);
        loop.exec();
        ticker.stop();
        QObject::disconnect(done);
        if (!outcome || !outcome->Created()) {
            state.SkipWithError("no document was scanned");
            return;
        }
        pages = imaging::TiffPageCount(session.ImageFullPath());
    }
    state.counters["pages_kept"] = pages;
    state.counters["ui_worst_gap_ms"] = double(worstGap);
}
BENCHMARK(BM_ScanTenGrayPagesAsDocument)
    ->ArgName("helper")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    // The worst gap of all runs is the one that counts.
    ->ComputeStatistics("max",
                        [](const std::vector<double>& v) {
                            return *std::max_element(v.begin(), v.end());
                        })
    ->ReportAggregatesOnly(true);

// An A4 page at 300 dpi: a dark scanner frame, forty text lines with a
// slight tilt, specks of paper dust.
imaging::Image ScannedLikePage(int depth) {
    const int w = 2480, h = 3508;
    Pix* pix = pixCreate(w, h, depth);
    auto ink = [&](int x, int y, int bw, int bh) {
        Box* box = boxCreate(x, y, bw, bh);
        if (depth == 1)
            pixSetInRect(pix, box);
        else
            pixClearInRect(pix, box);
        boxDestroy(&box);
    };
    if (depth == 1)
        pixClearAll(pix);
    else
        pixSetAll(pix);
    for (int line = 0; line < 40; ++line)
        for (int word = 0; word < 25; ++word)
            ink(300 + word * 75, 400 + line * 70 + word, 55, 22);
    ink(0, 0, w, 60);
    ink(0, 0, 50, h);
    ink(0, h - 40, w, 40);
    pixSetResolution(pix, 300, 300);
    return imaging::Image(imaging::PixPtr(pix));
}

void HandlerBench(benchmark::State& state, int depth) {
    EnsureApp();
    bench::ScanWorkspace workspace(true);
    const scanning::ScanImageProcessSetting profile = CleanProfile();
    const QString doc = workspace.batch.DocumentImagePath("Handler");
    const imaging::Image page = ScannedLikePage(depth);
    std::optional<docstore::DocumentSession> session;
    int stored = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!session || session->PageCount() >= 20) {
            // Keep the document at a usual size.
            session.reset();
            QFile::remove(doc);
            QFile::remove(doc + ".db");
            if (auto made = docstore::DocumentSession::CreateNew(doc))
                session = std::move(*made);
        }
        imaging::Image scanned = page;
        state.ResumeTiming();
        if (scanning::ScanImageProcessEx(scanned, &profile) && session->AppendImage(scanned).ok())
            ++stored;
    }
    if (stored == 0)
        state.SkipWithError("the page was not stored");
}

void BM_HandlerBilevelPage(benchmark::State& state) {
    HandlerBench(state, 1);
}
void BM_HandlerGrayPage(benchmark::State& state) {
    HandlerBench(state, 8);
}
BENCHMARK(BM_HandlerBilevelPage)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_HandlerGrayPage)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
