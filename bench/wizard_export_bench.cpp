// Exporting a batch of 100 ten-page documents (300 dpi A4 bilevel pages) to
// PDF through the export wizard's run ("直接导出" with stored settings,
// offscreen) and through ledgerline-cli, alternately in the same run. A timer
// on the UI thread measures the longest gap between its ticks while the
// wizard runs: the longest time the window could not react. At the end the
// medians of both and their ratio are printed.
#include "BenchPages.h"
#include "core/AppGlobals.h"
#include "core/BatchContext.h"
#include "docstore/CommitDocument.h"
#include "docstore/DocumentExport.h"
#include "gui/BackgroundTask.h"
#include "gui/wizards/FrmCommitDocumentWizard.h"
#include "imaging/Image.h"
#include "imaging/TiffFile.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace ll;

constexpr int kDocuments = 100;
constexpr int kPages = 10;

std::vector<double> cliSeconds, wizardSeconds, worstBlocksMs;

// An application folder whose batch B1 holds the documents.
struct Workspace {
    QTemporaryDir dir;
    core::BatchContext batch;
    QStringList docs;
    Workspace() {
        core::SetAppFolder(dir.path() + "/home");
        batch = core::BatchContext(core::BatchRoot + "/B1");
        QDir().mkpath(batch.Path());
        const QString stock = dir.path() + "/stock.tif";
        for (unsigned i = 0; i < kPages; ++i)
            if (!imaging::AppendTiffPage(stock, imaging::Image(bench::TextPix(i))))
                std::abort(); // the fixture is incomplete
        for (int d = 0; d < kDocuments; ++d) {
            docs << QString("D%1").arg(d, 3, 10, QLatin1Char('0'));
            QFile::copy(stock, batch.DocumentImagePath(docs.back()));
        }
    }
    QString Out() const { return dir.path() + "/out/"; }
};

using bench::Median;

Workspace& Shared() {
    static Workspace ws;
    return ws;
}

void BM_ExportThroughCli(benchmark::State& state) {
    Workspace& ws = Shared();
    for (auto _ : state) {
        QDir(ws.Out()).removeRecursively();
        QElapsedTimer clock;
        clock.start();
        QProcess cli;
        cli.start(LEDGERLINE_CLI,
                  {"--home", core::AppFolder, "export", "B1", "--to", ws.Out(), "--type", "pdf"});
        if (!cli.waitForFinished(-1) || cli.exitCode() != 0) {
            state.SkipWithError("ledgerline-cli export failed");
            return;
        }
        const double seconds = clock.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        cliSeconds.push_back(seconds);
    }
}

void BM_ExportThroughWizard(benchmark::State& state) {
    Workspace& ws = Shared();
    docstore::CommitOptions options;
    options.SaveFileType = docstore::kExportPdf;
    options.SaveType = 1;
    options.SavePath = ws.Out();
    docstore::WriteCommitOptions(options);
    for (auto _ : state) {
        QDir(ws.Out()).removeRecursively();
        gui::FrmCommitDocumentWizard wizard;
        wizard.SetBatch(ws.batch);
        wizard.SetDocuments(ws.docs);
        wizard.show();
        QApplication::processEvents();

        // The gaps between the ticks of a 5 ms timer: how long the UI thread
        // was busy at a stretch.
        QElapsedTimer sinceTick;
        qint64 worst = 0;
        QTimer ticker;
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout,
                         [&] { worst = std::max(worst, sinceTick.restart()); });
        QElapsedTimer clock;
        clock.start();
        sinceTick.start();
        ticker.start();
        wizard.cmdFinish->click();
        while (gui::BackgroundTask::Running())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ticker.stop();
        worst = std::max(worst, sinceTick.elapsed());
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (!wizard.IsCommitSuccess()) {
            state.SkipWithError("the wizard's export failed");
            return;
        }
        state.SetIterationTime(seconds);
        wizardSeconds.push_back(seconds);
        worstBlocksMs.push_back(double(worst));
        state.counters["ui_worst_block_ms"] = double(worst);
    }
}

// Alternate the two so that both see the same machine load.
BENCHMARK(BM_ExportThroughCli)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ExportThroughWizard)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ExportThroughCli)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ExportThroughWizard)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ExportThroughCli)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ExportThroughWizard)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double cli = Median(cliSeconds), wizard = Median(wizardSeconds);
    std::printf("\nexport of %d x %d pages to PDF, medians of %zu runs each:\n", kDocuments, kPages,
                wizardSeconds.size());
    std::printf("  ledgerline-cli   %.2f s\n  export wizard    %.2f s\n  ratio wizard/cli %.3f\n",
                cli, wizard, cli > 0 ? wizard / cli : 0.0);
    std::printf("  UI thread's worst block during the wizard's run: %.0f ms (median), %.0f ms "
                "(max)\n",
                Median(worstBlocksMs),
                worstBlocksMs.empty()
                    ? 0.0
                    : *std::max_element(worstBlocksMs.begin(), worstBlocksMs.end()));
    return 0;
}
