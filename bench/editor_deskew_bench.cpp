// A batch deskew in the image editor over 100 one-page files of a 300 dpi
// A4 bilevel document, each turned 2 degrees: the editor's batch run
// (offscreen, all pages chosen) as the operator starts it. A timer on the UI
// thread measures the longest gap between its ticks during the run: the
// longest time the window could not react. Prints the medians of the time
// per page and of that worst block.
#include "BenchPages.h"
#include "core/AppGlobals.h"
#include "gui/BackgroundTask.h"
#include "gui/editor/FrmImageProcess.h"
#include "gui/editor/FrmPageArea.h"
#include "imaging/Geometry.h"
#include "imaging/ImageFile.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace ll;

constexpr int kPages = 100;

std::vector<double> msPerPage, worstBlocksMs;

struct Workspace {
    QTemporaryDir dir;
    QString stock;
    Workspace() {
        core::SetAppFolder(dir.path() + "/home");
        stock = dir.path() + "/stock.tif";
        imaging::Image page{bench::TextPix(7)};
        if (!imaging::Rotate(page, 2.0))
            std::abort(); // the fixture is incomplete
        if (!imaging::WriteImageFile(stock, page, true, 85, false))
            std::abort(); // the fixture is incomplete
    }
    QString Pages() const { return dir.path() + "/pages/"; }
    void Reset() const {
        QDir(Pages()).removeRecursively();
        QDir().mkpath(Pages());
        for (int i = 1; i <= kPages; ++i)
            QFile::copy(stock, Pages() + QString::number(i) + ".tif");
    }
};

using bench::Median;

Workspace& Shared() {
    static Workspace ws;
    return ws;
}

void BM_EditorBatchDeskew(benchmark::State& state) {
    Workspace& ws = Shared();
    for (auto _ : state) {
        state.PauseTiming();
        ws.Reset();
        gui::FrmImageProcess editor;
        editor.InitForm(ws.Pages(), ws.dir.path() + "/result/D.tif", kPages);
        editor.show();
        editor.opBatch->click();
        QApplication::processEvents();
        state.ResumeTiming();

        QElapsedTimer sinceTick;
        qint64 worst = 0;
        QTimer ticker;
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout,
                         [&] { worst = std::max(worst, sinceTick.restart()); });
        // All pages are chosen: the page-choice dialog is confirmed as it is.
        QTimer::singleShot(0, [] {
            if (auto* area = qobject_cast<gui::FrmPageArea*>(QApplication::activeModalWidget()))
                area->btnOK->click();
        });
        QElapsedTimer clock;
        clock.start();
        sinceTick.start();
        ticker.start();
        editor.RunOperation(gui::editor::Operation::Deskew);
        while (gui::BackgroundTask::Running())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ticker.stop();
        worst = std::max(worst, sinceTick.elapsed());
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (editor.CurrentPosition() != kPages) {
            state.SkipWithError("the batch run did not reach the last page");
            return;
        }
        state.SetIterationTime(seconds);
        msPerPage.push_back(seconds * 1000.0 / kPages);
        worstBlocksMs.push_back(double(worst));
        state.counters["ms_per_page"] = seconds * 1000.0 / kPages;
        state.counters["ui_worst_block_ms"] = double(worst);
    }
}

BENCHMARK(BM_EditorBatchDeskew)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(3);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nbatch deskew of %d pages in the editor, medians of %zu runs:\n", kPages,
                msPerPage.size());
    std::printf("  %.1f ms per page\n  UI thread's worst block %.0f ms\n", Median(msPerPage),
                Median(worstBlocksMs));
    return 0;
}
