#pragma once

// What the window benchmarks share: an application that times every event
// its thread handles, and the longest gap between the ticks of a 2 ms timer
// while a piece of work runs and its outcome arrives.
#include "core/AppGlobals.h"
#include "gui/GuiHooks.h"
#include "gui/viewer/ViewerPrompts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace ll::bench {

// Times every event the window's thread handles, so the benchmark can say
// what held it up longest (receiver class and event type).
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        // Named before: the event may delete its receiver (deleteLater).
        const char* name = receiver->metaObject()->className();
        const int type = int(event->type());
        const int depth = depth_++;
        QElapsedTimer clock;
        clock.start();
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        const qint64 took = clock.nsecsElapsed();
        if (depth == 0 && took > slowest) {
            slowest = took;
            slowestWhat = QString("%1/%2").arg(name).arg(type);
        }
        return handled;
    }
    qint64 slowest = 0;
    QString slowestWhat;

private:
    int depth_ = 0;
};

// The longest gap, in seconds, between the ticks of a 2 ms timer while
// `work` runs, started from the event loop as a click would be, and `settle`
// runs the events until its outcome has arrived. With
// LEDGERLINE_BENCH_SLOWEST set, the slowest single event is printed too.
inline double WorstGap(TimedApplication& app, const std::function<void()>& work,
                       const std::function<void()>& settle) {
    QElapsedTimer clock;
    qint64 last = 0, worst = 0;
    QTimer tick;
    tick.setInterval(2);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    clock.start();
    tick.start();
    app.slowest = 0;
    QTimer::singleShot(0, [&] { work(); });
    app.processEvents(QEventLoop::AllEvents, 5);
    settle();
    const qint64 now = clock.nsecsElapsed();
    worst = std::max(worst, now - last);
    tick.stop();
    if (qEnvironmentVariableIsSet("LEDGERLINE_BENCH_SLOWEST"))
        fprintf(stderr, "slowest event %.1f ms: %s\n", double(app.slowest) / 1e6,
                qPrintable(app.slowestWhat));
    return double(worst) / 1e9;
}

// An application folder for a benchmark's window: its scanner settings
// (150 dpi, no scanner dialog), and no message box or question that waits
// for an answer.
inline void PrepareWindowFolder(const QString& folder) {
    gui::SetMessageNotifier([](const QString&, const QString&, gui::MessageIcon) {});
    gui::SetYesNoQuestion([](const QString&, const QString&) { return true; });
    core::SetAppFolder(folder);
    QFile config(folder + "/ScannerConfig.xml");
    if (config.open(QIODevice::WriteOnly))
        config.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Setting><Scanners><Scanner>"
                     "<ShowScanner>0</ShowScanner><Pixel>0</Pixel><Resolution>150</Resolution>"
                     "</Scanner></Scanners></Setting>");
}

// The longest of the repetitions' gaps, beside their median.
inline double Longest(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

} // namespace ll::bench
