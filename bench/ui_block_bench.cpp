// How long the window's thread goes without running its event loop while
// the operator works on a 500-page 300 dpi A4 document (G4) in the main
// window: deleting, moving and marking the page clicked in each layout, and
// scanning ten 150 dpi gray A4 pages into the document (insert) and as a new
// document. A 2 ms timer on the window's thread notes the longest gap
// between its ticks while each piece of work runs; that gap is the
// benchmark's time (manual time, one piece of work a repetition: the median
// and the longest of the repetitions are reported). Run with QT_QPA_PLATFORM=offscreen.
#include "BenchPages.h"
#include "WindowBlock.h"
#include "core/AppGlobals.h"
#include "gui/GuiHooks.h"
#include "gui/mainwindow/FrmMain.h"
#include "gui/scanpanel/ScanView.h"
#include "gui/viewer/ImageView.h"
#include "gui/viewer/PageTile.h"
#include "gui/viewer/ViewerPrompts.h"
#include "imaging/TiffFile.h"
#include "model/BatchModel.h"
#include "model/DocumentModel.h"
#include "scanning/ScanSettingHelper.h"
#include "scanning/Scanner.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace {

using namespace ll;

constexpr int kPages = 500;

core::Result Answer(bool ok) {
    return ok ? core::Result::Ok() : core::Result::Fail({}, QStringLiteral("not open"));
}

// A feeder of gray pages, 150 dpi A4, with some structure to encode.
class GrayFeeder : public scanning::Scanner {
public:
    int pages = 10;
    core::Expected<std::vector<scanning::DeviceInfo>> ListDevices() override {
        return std::vector<scanning::DeviceInfo>{
            {"bench:0", "Ledgerline", "Bench", "sheetfed scanner", false}};
    }
    core::Result Open(const QString&) override {
        open_ = true;
        produced_ = 0;
        cancel_ = false;
        return core::Result::Ok();
    }
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    QString CurrentName() const override { return open_ ? "bench:0" : QString(); }
    std::vector<scanning::PixelType> PixelTypes() const override {
        return {{"Grayscale", "Gray", 8}};
    }
    int CurrentPixelType() const override { return 0; }
    core::Result SetPixelType(int) override { return Answer(open_); }
    bool SupportsResolution() const override { return open_; }
    std::vector<int> SupportedResolutions() const override { return {150}; }
    int XResolution() const override { return 150; }
    int YResolution() const override { return 150; }
    core::Result SetXResolution(int) override { return Answer(open_); }
    core::Result SetYResolution(int) override { return Answer(open_); }
    bool SupportsFeeder() const override { return open_; }
    bool FeederEnabled() const override { return open_; }
    core::Result SetFeederEnabled(bool) override { return Answer(open_); }
    bool SupportsDuplex() const override { return false; }
    bool DuplexEnabled() const override { return false; }
    core::Result SetDuplexEnabled(bool) override { return Answer(false); }
    core::Result SetFrame(double, double, double, double) override { return Answer(open_); }
    void RequestCancel() override { cancel_ = true; }
    scanning::AcquireResult AcquireNext() override {
        scanning::AcquireResult result;
        if (cancel_ || produced_ >= pages) {
            result.status =
                cancel_ ? scanning::AcquireStatus::Cancelled : scanning::AcquireStatus::End;
            return result;
        }
        ++produced_;
        const int w = 1240, h = 1754;
        result.status = scanning::AcquireStatus::Page;
        result.frame.width = w;
        result.frame.height = h;
        result.frame.bytesPerLine = w;
        result.frame.depth = 8;
        result.frame.bytes.assign(std::size_t(w) * h, 235);
        for (int y = 100; y < h - 100; y += 24) // lines of "text"
            for (int x = 90; x < w - 90; ++x)
                if ((x / 7 + y / 24 + produced_) % 5 != 0)
                    for (int r = 0; r < 9; ++r)
                        result.frame.bytes[std::size_t(y + r) * w + x] = 40;
        return result;
    }

private:
    std::atomic<bool> open_{false};
    std::atomic<bool> cancel_{false};
    std::atomic<int> produced_{0};
};

using bench::TimedApplication;

struct Setup {
    int argc = 1;
    char name[16] = "ui_block_bench";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<TimedApplication> app;
    QTemporaryDir dir;
    QString templates;
    std::unique_ptr<gui::FrmMain> window;
    GrayFeeder* feeder = nullptr;

    Setup() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<TimedApplication>(argc, argv);
        bench::PrepareWindowFolder(dir.path());
        templates = dir.path() + "/templates.tif";
        for (unsigned i = 0; i < 8; ++i) {
            imaging::Image page(bench::TextPix(i + 1));
            if (!imaging::AppendTiffPage(templates, page))
                std::abort(); // the fixture is incomplete
        }
        auto scanner = std::make_unique<GrayFeeder>();
        feeder = scanner.get();
        window = std::make_unique<gui::FrmMain>(nullptr, std::move(scanner));
        window->resize(1400, 900);
        window->show();
    }

    // A fresh batch holding the 500-page document, on view at page 1.
    void FreshDocument() {
        const QString batch = core::BatchRoot + "/bench";
        window->Batch()->Close();
        QDir(batch).removeRecursively();
        QDir().mkpath(batch);
        std::vector<imaging::TiffPageRef> refs;
        for (int i = 0; i < kPages; ++i)
            refs.push_back({templates, i % 8 + 1});
        if (!imaging::ComposeTiffFile(batch + "/D500.tif", refs).ok())
            std::abort();
        window->Batch()->Open(batch);
        window->LoadBatchDocuments(false);
        Settle();
    }

    ~Setup() {
        window->Shutdown();
        window.reset();
        // Past main, Qt's own statics are gone: the application is left to
        // the process's end rather than torn down after them.
        static_cast<void>(app.release());
    }

    gui::ImageView* Viewer() const { return window->ScanView1->ImageView1; }

    // Runs the events until the document is read and its edits done.
    void Settle() {
        for (;;) {
            app->processEvents(QEventLoop::AllEvents, 5);
            model::DocumentModel* doc = Viewer()->DocumentModel();
            if (doc && doc->IsLoaded() && !doc->IsBusy() && !window->ScanView1->IsScanning())
                break;
        }
    }

    // The longest gap between the ticks of a 2 ms timer while `work` runs
    // and its outcome arrives.
    double WorstGap(const std::function<void()>& work) {
        return bench::WorstGap(*app, work, [&] { Settle(); });
    }

    void ClickTile(int tile) {
        gui::PageTile* t = Viewer()->ImgView[tile];
        const QPoint at = t->viewport()->rect().center();
        QMouseEvent press(QEvent::MouseButtonPress, at, t->viewport()->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, t->viewport()->mapToGlobal(at),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(t->viewport(), &press);
        QApplication::sendEvent(t->viewport(), &release);
    }
};

Setup& S() {
    static Setup setup;
    return setup;
}

using bench::Longest;

const char* const kLayouts[] = {"OnePageView", "TwoPageView", "FourPageView", "EightPageView"};
const int kTiles[] = {0, 1, 2, 6};

// Arg 0: the layout (0..3); the page clicked is on its last tile but one.
void BM_PageEditsInLayout(benchmark::State& state, const char* command) {
    Setup& s = S();
    s.FreshDocument();
    const int layout = int(state.range(0));
    s.Viewer()->Button(kLayouts[layout])->trigger();
    s.Settle();
    for (auto _ : state) {
        s.Viewer()->SelectPage(200);
        s.Settle();
        s.ClickTile(kTiles[layout]);
        const double gap = s.WorstGap([&] {
            if (QLatin1String(command) == QLatin1String("delete"))
                s.window->Action("DeletePage")->trigger();
            else if (QLatin1String(command) == QLatin1String("move"))
                s.Viewer()->MovePageTo(kPages - 1);
            else
                s.Viewer()->RemarkSelectedPage(model::PageMark::Delete, true);
        });
        state.SetIterationTime(gap);
    }
    state.SetLabel(kLayouts[layout]);
}
const bool kRegistered = [] {
    for (const char* command : {"delete", "move", "mark"})
        benchmark::RegisterBenchmark(
            (std::string("BM_PageEditsInLayout/") + command).c_str(),
            [command](benchmark::State& state) { BM_PageEditsInLayout(state, command); })
            ->DenseRange(0, 3)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(7)
            ->ComputeStatistics("max", Longest)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
    return true;
}();

// Ten pages scanned into the document before page 2 (each shown where it
// lands) and ten as a new document, which is shown when the scan ends; arg 1
// is the layout the viewer is in (0..3, as above).
void BM_Scan(benchmark::State& state) {
    Setup& s = S();
    s.FreshDocument();
    const bool insert = state.range(0) == 1;
    const int layout = int(state.range(1));
    s.Viewer()->Button(kLayouts[layout])->trigger();
    s.window->Action("ScanDocument")->setChecked(true);
    s.window->ScanView1->SetShowScanProfile(true);
    s.Settle();
    for (auto _ : state) {
        s.Viewer()->SelectPage(2);
        s.Settle();
        const double gap = s.WorstGap([&] {
            if (insert)
                s.window->ScanView1->InsertPageFromScan();
            else
                s.window->ScanView1->ScanNewDocument();
        });
        state.SetIterationTime(gap);
    }
    state.SetLabel(
        std::string(insert ? "insert 10 pages into D500, " : "new document of 10 pages, ") +
        kLayouts[layout]);
}
BENCHMARK(BM_Scan)
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({0, 3})
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(4)
    ->ComputeStatistics("max", Longest)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

} // namespace
