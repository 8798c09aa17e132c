// How long the window's thread goes without running its event loop while
// the operator works in the page strip beside the viewer, on a 2,000-page
// 300 dpi A4 document (G4): opening the document (the strip lays out every
// page at once and draws those in sight), scrolling the strip with the
// wheel or by dragging its scroll bar's thumb far, and dragging one or five
// pages with the mouse, held at the strip's end for a second while it
// scrolls some 150 pages, to a gap there, until the moves are on disk and
// every page in sight is drawn. A 2 ms timer on the window's thread notes the longest
// gap between its ticks while each piece of work runs; that gap is the
// benchmark's time (manual time, one piece of work a repetition: the median
// and the longest of the repetitions are reported). Run the release build
// with QT_QPA_PLATFORM=offscreen.
#include "BenchPages.h"
#include "WindowBlock.h"
#include "core/AppGlobals.h"
#include "gui/GuiHooks.h"
#include "gui/mainwindow/FrmMain.h"
#include "gui/scanpanel/ScanView.h"
#include "gui/viewer/ImageView.h"
#include "gui/viewer/PageStrip.h"
#include "gui/viewer/PageStripModel.h"
#include "gui/viewer/ViewerPrompts.h"
#include "imaging/TiffFile.h"
#include "model/BatchModel.h"
#include "model/DocumentModel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <functional>
#include <memory>
#include <random>
#include <string>

namespace {

using namespace ll;

constexpr int kPages = 2000;

using bench::TimedApplication;

struct Setup {
    int argc = 1;
    char name[20] = "strip_block_bench";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<TimedApplication> app;
    QTemporaryDir dir;
    QString batch;
    std::unique_ptr<gui::FrmMain> window;
    gui::PageStrip* strip = nullptr;

    Setup() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<TimedApplication>(argc, argv);
        bench::PrepareWindowFolder(dir.path());
        // Eight pages of text, repeated.
        const QString templates = dir.path() + "/templates.tif";
        for (unsigned i = 0; i < 8; ++i) {
            imaging::Image page(bench::TextPix(i + 1));
            if (!imaging::AppendTiffPage(templates, page).ok())
                std::abort();
        }
        batch = core::BatchRoot + "/bench";
        QDir().mkpath(batch);
        std::vector<imaging::TiffPageRef> refs;
        for (int i = 0; i < kPages; ++i)
            refs.push_back({templates, i % 8 + 1});
        if (!imaging::ComposeTiffFile(batch + "/D2000.tif", refs).ok())
            std::abort();
        window = std::make_unique<gui::FrmMain>(nullptr);
        window->resize(1400, 900);
        window->show();
        strip = window->findChild<gui::PageStrip*>();
        Open();
    }

    ~Setup() {
        window->Shutdown();
        window.reset();
        // Past main, Qt's own statics are gone: the application is left to
        // the process's end rather than torn down after them.
        static_cast<void>(app.release());
    }

    gui::ImageView* Viewer() const { return window->ScanView1->ImageView1; }
    gui::PageStrip* Strip() const { return strip; }
    QScrollBar* Bar() const { return Strip()->verticalScrollBar(); }

    void Open() {
        window->Batch()->Open(batch);
        window->LoadBatchDocuments(false);
    }

    // The document is read, its edits are done, the strip shows it and
    // every page in sight is drawn.
    bool Settled() const {
        model::DocumentModel* doc = Viewer()->DocumentModel();
        return doc && doc->IsLoaded() && !doc->IsBusy() && strip->DocumentModel() == doc &&
               strip->Pages()->rowCount() == doc->PageCount() && !strip->Dragging() &&
               strip->PicturesDrawn() && Viewer()->TilesDrawn();
    }

    void Settle(const std::function<bool()>& alsoDone = {}) {
        for (;;) {
            app->processEvents(QEventLoop::AllEvents, 5);
            if (Settled() && (!alsoDone || alsoDone()))
                break;
        }
    }

    // The longest gap between the ticks of a 2 ms timer while `work` runs
    // (it may go on in timers of its own until `done` says so) and its
    // outcome arrives.
    double WorstGap(const std::function<void()>& work, const std::function<bool()>& done = {}) {
        return bench::WorstGap(*app, work, [&] { Settle(done); });
    }

    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButtons held,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* area = Strip()->viewport();
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, area->mapToGlobal(at), button, held, modifiers);
        QApplication::sendEvent(area, &event);
    }
    void Click(int page, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QPoint at = Strip()->PageRect(page).center();
        Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, modifiers);
        Mouse(QEvent::MouseButtonRelease, at, Qt::NoButton, modifiers);
    }
    // Runs `step(i)` every `ms` milliseconds, `count` times; true in *finished
    // after the last.
    static void Steps(int count, int ms, std::function<void(int)> step, bool* finished) {
        *finished = false;
        auto* timer = new QTimer;
        auto i = std::make_shared<int>(0);
        timer->setInterval(ms);
        QObject::connect(timer, &QTimer::timeout, [timer, i, count, step, finished] {
            step((*i)++);
            if (*i >= count) {
                timer->stop();
                timer->deleteLater();
                *finished = true;
            }
        });
        timer->start();
    }
};

Setup& S() {
    static Setup setup;
    return setup;
}

using bench::Longest;

// The batch opened again: the document shown, its strip laid out and the
// pages in sight drawn.
void BM_OpenDocument(benchmark::State& state) {
    Setup& s = S();
    for (auto _ : state) {
        s.window->Batch()->Close();
        s.window->LoadBatchDocuments(false);
        s.app->processEvents();
        state.SetIterationTime(s.WorstGap([&] { s.Open(); }));
    }
    state.SetLabel("2000 pages");
}
BENCHMARK(BM_OpenDocument)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("max", Longest)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// Arg 0: sixty turns of the wheel, one every 15 ms; arg 1: the scroll bar's
// thumb dragged to ten places far apart, one every 150 ms.
void BM_ScrollStrip(benchmark::State& state) {
    Setup& s = S();
    const bool wheel = state.range(0) == 0;
    std::mt19937 random(7);
    for (auto _ : state) {
        s.Bar()->setValue(0);
        s.Settle();
        bool finished = false;
        const double gap = s.WorstGap(
            [&] {
                if (wheel) {
                    Setup::Steps(
                        60, 15,
                        [&s](int) {
                            QWidget* area = s.Strip()->viewport();
                            const QPoint at = area->rect().center();
                            QWheelEvent turn(at, area->mapToGlobal(at), QPoint(), QPoint(0, -120),
                                             Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                                             false);
                            QApplication::sendEvent(area, &turn);
                        },
                        &finished);
                } else {
                    Setup::Steps(
                        10, 150,
                        [&s, &random](int) {
                            s.Bar()->setValue(int(random() % unsigned(s.Bar()->maximum() + 1)));
                        },
                        &finished);
                }
            },
            [&finished] { return finished; });
        state.SetIterationTime(gap);
    }
    state.SetLabel(wheel ? "wheel, 60 turns" : "thumb dragged to 10 places");
}
BENCHMARK(BM_ScrollStrip)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("max", Longest)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// Arg 0: pages dragged (page 2, or pages 2 to 6 picked with Ctrl). The drag
// starts on page 2, goes down to the strip's end in small steps, is held
// there for a second while the strip scrolls, then drops into the gap in
// the middle of the strip's window.
void BM_DragPages(benchmark::State& state) {
    Setup& s = S();
    const int count = int(state.range(0));
    for (auto _ : state) {
        s.Bar()->setValue(0);
        s.Settle();
        s.Click(2);
        for (int p = 3; p < 2 + count; ++p)
            s.Click(p, Qt::ControlModifier);
        s.Settle();
        const QPoint from = s.Strip()->PageRect(2).center();
        const int bottom = s.Strip()->viewport()->height() - 2;
        bool finished = false;
        const int version = s.Viewer()->DocumentModel()->Version();
        const double gap = s.WorstGap(
            [&] {
                s.Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
                // 10 pixels every 10 ms to the end, 100 ticks there, then back
                // into the strip and dropped.
                const int down = (bottom - from.y()) / 10;
                Setup::Steps(
                    down + 101, 10,
                    [&s, from, down, bottom](int i) {
                        if (i < down) {
                            s.Mouse(QEvent::MouseMove, from + QPoint(0, 10 * (i + 1)),
                                    Qt::LeftButton);
                        } else if (i < down + 100) {
                            s.Mouse(QEvent::MouseMove, QPoint(from.x(), bottom), Qt::LeftButton);
                        } else {
                            const QPoint at(from.x(), bottom / 2);
                            s.Mouse(QEvent::MouseMove, at, Qt::LeftButton);
                            s.Mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
                        }
                    },
                    &finished);
            },
            [&finished] { return finished; });
        // One move per page dragged reached the strip.
        if (s.Viewer()->DocumentModel()->Version() - version != count) {
            state.SkipWithError("the drag did not move the pages");
            break;
        }
        state.SetIterationTime(gap);
    }
    state.SetLabel(std::to_string(count) + (count == 1 ? " page" : " pages"));
}
BENCHMARK(BM_DragPages)
    ->Arg(1)
    ->Arg(5)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("max", Longest)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

} // namespace
