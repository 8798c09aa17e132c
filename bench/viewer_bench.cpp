// The page viewer on a 500-page 300 dpi A4 bilevel document (2480 x 3508,
// text-like marks, G4) in a 1280 x 800 viewer: opening it with its sidecar
// read or rebuilt (first page shown), NextPage in the one-page layout, and
// switching to the eight-page layout on pages not seen before. Run with
// QT_QPA_PLATFORM=offscreen.
#include "BenchPages.h"
#include "core/AppGlobals.h"
#include "core/BatchContext.h"
#include "core/FileUtil.h"
#include "gui/GuiHooks.h"
#include "gui/viewer/ImageView.h"
#include "imaging/Image.h"
#include "imaging/TiffFile.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <leptonica/allheaders.h>
#include <memory>
#include <random>

namespace {

using namespace ll;
using imaging::Image;
using imaging::PixPtr;

// The loops below take this as the last page number, so the document must hold exactly this many
// pages. Setup checks that once after writing it, and Open checks it again on the loaded view.
constexpr int kPages = 500;

using bench::TextPix;

// One application, batch and document for the whole run.
struct Setup {
    // QApplication keeps references to argc and argv and may change them, so they are members that
    // live as long as app does.
    int argc = 1;
    char name[16] = "viewer_bench";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
    QTemporaryDir dir;
    core::BatchContext batch;
    QString document;
    // Declared after app, so it is destroyed before it: a widget must not outlive its
    // QApplication.
    std::unique_ptr<gui::ImageView> view;

    Setup() {
        // The platform plugin is chosen while QApplication is constructed, so the variable has to
        // be set before that. A platform the caller has named is kept.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
        gui::SetMessageNotifier([](const QString&, const QString&, gui::MessageIcon) {});
        core::SetAppFolder(dir.path());
        batch = core::BatchContext(core::BatchRoot + "/bench");
        QDir().mkpath(batch.Path());

        const QString templates = dir.path() + "/templates.tif";
        for (unsigned i = 0; i < 8; ++i) {
            Image page(TextPix(i + 1));
            if (!imaging::AppendTiffPage(templates, page))
                std::abort(); // the fixture is incomplete
        }
        // Eight stored pages stand for all 500: index 0 gives page 1, index 7 page 8, index 8 page
        // 1 again and index 499 page 4. Eight pages in a row are therefore eight different images.
        std::vector<imaging::TiffPageRef> refs;
        for (int i = 0; i < kPages; ++i)
            refs.push_back({templates, i % 8 + 1});
        document = batch.DocumentImagePath("D500");
        if (!imaging::ComposeTiffFile(document, refs).ok() ||
            imaging::TiffPageCount(document) != kPages)
            qFatal("could not write the benchmark document");

        view = std::make_unique<gui::ImageView>();
        view->resize(1280, 800);
        view->show();
        QCoreApplication::processEvents();
        // Leave a sidecar behind for the "read" case.
        view->LoadImage(document, 1);
        view->ClearAll();
    }
};

// The first benchmark to call this pays for the whole fixture, before its timed loop starts. Later
// benchmarks and repetitions share the same view, so each of them leaves it cleared.
Setup& Get() {
    static Setup setup;
    return setup;
}

// Clearing the view and deleting the sidecar happen while the clock is paused; the timed part is
// the load and the first paint. repaint() paints at once, where update() would only queue the work
// outside the measured time.
void Open(benchmark::State& state, bool withSidecar) {
    Setup& s = Get();
    s.view->SetViewMode(1);
    const QString sidecar = s.batch.SidecarPath("D500");
    for (auto _ : state) {
        state.PauseTiming();
        s.view->ClearAll();
        if (!withSidecar)
            core::FileDelete(sidecar);
        state.ResumeTiming();
        s.view->LoadImage(s.document, 1);
        s.view->repaint();
    }
    if (s.view->PageCount() != kPages)
        state.SkipWithError("page count wrong");
    s.view->ClearAll();
}

void BM_OpenWithSidecar(benchmark::State& state) {
    Open(state, true);
}
void BM_OpenRebuildingRecords(benchmark::State& state) {
    Open(state, false);
}

void BM_NextPageOnePageLayout(benchmark::State& state) {
    Setup& s = Get();
    s.view->SetViewMode(1);
    s.view->LoadImage(s.document, 1);
    for (auto _ : state) {
        // On the last page NextPage would have nowhere to go, so the view starts again at page 1,
        // untimed. From page 1 that takes 499 steps.
        if (s.view->SelectedPageNum() >= kPages) {
            state.PauseTiming();
            s.view->LoadImage(s.document, 1); // also drops what was cached
            state.ResumeTiming();
        }
        s.view->NextPage();
        s.view->repaint();
    }
    s.view->ClearAll();
}

void BM_SwitchToEightPageLayout(benchmark::State& state) {
    Setup& s = Get();
    s.view->SetViewMode(1);
    s.view->LoadImage(s.document, 1);
    int start = 1;
    for (auto _ : state) {
        state.PauseTiming();
        s.view->SetViewMode(1);
        // Steps by a full layout of eight: 1, 9, 17 and so on up to 489. The next step would be
        // 497, past 492, so it wraps to 9.
        start = start + 8 > kPages - 8 ? 9 : start + 8; // pages not decoded lately
        s.view->SelectPage(std::int16_t(start));
        QCoreApplication::processEvents();
        state.ResumeTiming();
        s.view->SetViewMode(8);
        s.view->repaint();
    }
    s.view->ClearAll();
}

} // namespace

// Fixed iteration counts keep the library from choosing its own, and each of the five repetitions
// runs the function anew, with its untimed preparation.
BENCHMARK(BM_OpenWithSidecar)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5);
BENCHMARK(BM_OpenRebuildingRecords)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5);
BENCHMARK(BM_NextPageOnePageLayout)->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(5);
BENCHMARK(BM_SwitchToEightPageLayout)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(12)
    ->Repetitions(5);
