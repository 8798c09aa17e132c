// Time to the first page: a press of 扫描文档 against scanimage, on SANE's
// test device with the same settings (gray, 300 dpi, flatbed, an A4 area
// clamped to the device's 200 x 200 mm, the grid picture), side by side in
// the same run, taking turns in each round. Uses SANE_CONFIG_DIR when
// set, otherwise a private folder that enables the test backend.
//
// What each side pays:
//  - ours ("second press"): the scan session's ScanNewDocument, as the
//    button calls it, to the session's PageScanned signal, the one the
//    panel draws from; the device is held open by the session (the panel
//    probed it and an earlier press scanned with it). In between: the new
//    document created, the options set again, the page read, cleaned by an
//    empty profile (the stored area is set only with one), stored in the
//    document (a JPEG-compressed TIFF page) with its page record, and its
//    screen picture made.
//  - ours ("first press"): a session just made, from the panel shown
//    (the scanner helper process started, its sane_init, the probe:
//    sane_open and the reading of the device's options) and 扫描文档
//    pressed at once to the first page.
// Both of ours run the driver in the scanner helper process, as the
// programs do: each page crosses to the program over its channel.
//  - scanimage: the whole program: start, sane_init, sane_open, the
//    options, the page read and written to a PNM file, exit.
// The benchmark runs twice: with the test device as fast as it goes (the
// overheads alone), and slowed down like a real sheet scanner by the test
// backend's own option, which both sides get: it hands the page
// over in about a dozen pieces, each 0.1 s late, about 1.1 s for the page
// (a sheet scanner of some 50 pages a minute at 300 dpi).
#include "BenchChild.h"
#include "BenchSane.h"
#include "core/AppGlobals.h"
#include "core/BatchContext.h"
#include "scanning/ScanSession.h"
#include "scanning/ScanSettingHelper.h"
#include "scanning/remote/RemoteScanner.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace ll;
using Clock = std::chrono::steady_clock;

// The one place the benchmark makes its scanner: as the programs do, the
// driver in the scanner helper process.
std::unique_ptr<scanning::Scanner> MakeScanner() {
    return scanning::remote::CreateDeviceScanner();
}

void EnsureApp() {
    static int argc = 1;
    static char name[] = "scan_first_page_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        static QCoreApplication app(argc, argv);
}

// The test device's own options for a slow or a fast device: set as its
// dialog sets them; scanimage gets them on its command line.
struct DeviceSpeed {
    bool slow = false;
    QStringList Arguments() const {
        QStringList args{"--test-picture", "Grid"};
        if (slow)
            args << "--read-delay=yes"
                 << "--read-delay-duration"
                 << "100000";
        else
            args << "--read-delay=no";
        return args;
    }
    std::vector<scanning::DeviceSetting> Settings() const {
        std::vector<scanning::DeviceSetting> settings;
        const QStringList args = Arguments();
        for (int i = 0; i < args.size(); ++i) {
            QString name = args[i].mid(2), value;
            if (const int eq = name.indexOf('='); eq >= 0) {
                value = name.mid(eq + 1) == "yes" ? "1" : "0";
                name.truncate(eq);
            } else {
                value = args[++i];
            }
            settings.push_back({name, value});
        }
        return settings;
    }
    // On a device the session holds open: they stay from scan to scan.
    bool Apply(scanning::Scanner& device) const {
        for (const scanning::DeviceSetting& setting : Settings())
            if (!device.SetOptionText(setting.name, setting.value))
                return false;
        return true;
    }
};

// A session as the panel keeps it: probed, the profile chosen.
struct Panel {
    scanning::ScanSettingHelper settings;
    scanning::ScanSession session{MakeScanner(), settings};
    Panel(const core::BatchContext& batch, const QString& device) {
        session.SetBatch(batch);
        session.SetDeviceName(device);
        scanning::ScanImageProcessSetting profile;
        profile.ScannerName = "bench"; // nothing to do; the stored area applies
        session.SetProfile(profile);
        session.SetPreviewSize(QSize(1000, 1400));
    }

    // Seconds from the panel shown (with `probe`), or from the press, to the
    // first page at the window; the scan is then run to its end. Nothing
    // when no page came.
    std::optional<double> Press(bool probe = false) {
        QEventLoop loop;
        std::optional<Clock::time_point> firstPage;
        bool finished = false;
        const QMetaObject::Connection page =
            QObject::connect(&session, &scanning::ScanSession::PageScanned,
                             [&](const imaging::Image&, int, const QImage&) {
                                 if (!firstPage)
                                     firstPage = Clock::now();
                             });
        const QMetaObject::Connection done = QObject::connect(
            &session, &scanning::ScanSession::ScanFinished, [&](const scanning::ScanOutcome&) {
                finished = true;
                loop.quit();
            });
        const Clock::time_point pressed = Clock::now();
        if (probe)
            session.ProbeScanner();
        if (session.ScanNewDocument().ok()) {
            QTimer::singleShot(120000, &loop, &QEventLoop::quit);
            if (!finished)
                loop.exec();
        }
        QObject::disconnect(page);
        QObject::disconnect(done);
        if (!firstPage)
            return std::nullopt;
        return std::chrono::duration<double>(*firstPage - pressed).count();
    }
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_FirstPageAgainstScanimage(benchmark::State& state) {
    bench::EnsureTestBackend();
    EnsureApp();
    const QString scanimage = QStandardPaths::findExecutable("scanimage");
    if (scanimage.isEmpty()) {
        state.SkipWithError("scanimage is not installed");
        return;
    }
    // A device takes one session at a time: the session kept open scans
    // from test:0 (as scanimage does), the sessions just made from test:1,
    // set up alike.
    const DeviceSpeed speed{state.range(0) != 0};
    bench::ScanWorkspace workspace(false);
    const QString pnm = workspace.dir.path() + "/scanimage.pnm";
    const QStringList scanimageArgs =
        QStringList{"-d",       "test:0",  "--mode", "Gray", "--resolution", "300",
                    "--source", "Flatbed", "-l",     "0",    "-t",           "0",
                    "-x",       "210",     "-y",     "297",  "--format=pnm", "-o",
                    pnm} +
        speed.Arguments();

    Panel held(workspace.batch, "test:0");
    // The press before: the device is open from here on, with the options.
    if (!held.Press(true) || !speed.Apply(held.session.Device())) {
        state.SkipWithError("no page was scanned");
        return;
    }
    std::vector<double> ours, fresh, theirs;
    // The three take turns at going first, so none is always the one that
    // finds the caches warm or the disk busy with the pages before.
    int round = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < 3; ++turn) {
            switch ((round + turn) % 3) {
            case 0: {
                const bench::ChildRun run = bench::RunChild(scanimage, scanimageArgs);
                if (run.exitCode != 0 || !QFile::exists(pnm)) {
                    state.SkipWithError("scanimage failed");
                    return;
                }
                QFile::remove(pnm);
                theirs.push_back(run.seconds);
                break;
            }
            case 1: {
                const std::optional<double> second = held.Press();
                if (!second) {
                    state.SkipWithError("no page was scanned");
                    return;
                }
                ours.push_back(*second);
                state.SetIterationTime(*second);
                break;
            }
            default: {
                // Its options as the dialog sets them: applied when the
                // scan opens the device.
                Panel panel(workspace.batch, "test:1");
                panel.session.SetDeviceSettings(speed.Settings());
                const std::optional<double> first = panel.Press(true);
                if (!first) {
                    state.SkipWithError("no page was scanned");
                    return;
                }
                fresh.push_back(*first);
            }
            }
        }
        ++round;
    }
    const double oursMs = Median(ours) * 1000, theirsMs = Median(theirs) * 1000;
    state.counters["ours_second_press_ms"] = oursMs;
    state.counters["ours_first_press_ms"] = Median(fresh) * 1000;
    state.counters["scanimage_ms"] = theirsMs;
    state.counters["ratio_ours_to_scanimage"] = theirsMs > 0 ? oursMs / theirsMs : 0;
    state.counters["ratio_first_press"] = theirsMs > 0 ? Median(fresh) * 1000 / theirsMs : 0;
}
BENCHMARK(BM_FirstPageAgainstScanimage)
    ->ArgName("slow_device")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
