// Raw acquisition speed: ten pages from SANE's test device through its
// feeder at 300 dpi gray, A4 frame (clamped to the device's 200 mm), no
// processing; with the driver in this process, and through the scanner
// helper process the programs use (the pages cross a socket). Uses
// SANE_CONFIG_DIR when set, otherwise a private folder that enables the test
// backend.
#include "BenchSane.h"
#include "scanning/remote/RemoteScanner.h"
#include "scanning/sane/SaneScanner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {

using ll::bench::EnsureTestBackend;

void AcquireTenGrayPages300Dpi(benchmark::State& state, ll::scanning::Scanner& scanner) {
    for (const ll::core::Result& set :
         {scanner.Open("test:0"), scanner.SetPixelType(1), scanner.SetXResolution(300),
          scanner.SetYResolution(300), scanner.SetFrame(0, 0, 8.27, 11.69)}) {
        if (!set) {
            state.SkipWithError(set.text().toStdString().c_str());
            return;
        }
    }
    std::int64_t bytes = 0;
    for (auto _ : state) {
        static_cast<void>(scanner.SetFeederEnabled(true)); // reloads the test device's feeder
        int pages = 0;
        ll::scanning::AcquireResult result;
        while ((result = scanner.AcquireNext()).status == ll::scanning::AcquireStatus::Page) {
            bytes += std::int64_t(result.frame.bytes.size());
            ++pages;
        }
        if (pages != 10 || result.status != ll::scanning::AcquireStatus::End) {
            state.SkipWithError("the feeder did not give ten pages");
            return;
        }
    }
    state.SetBytesProcessed(bytes);
}

void BM_AcquireTenGrayPages300Dpi(benchmark::State& state) {
    EnsureTestBackend();
    ll::scanning::sane::SaneScanner scanner;
    AcquireTenGrayPages300Dpi(state, scanner);
}
BENCHMARK(BM_AcquireTenGrayPages300Dpi)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

void BM_AcquireTenGrayPages300DpiThroughHelper(benchmark::State& state) {
    EnsureTestBackend();
    const QString here = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    const QString host = ll::scanning::remote::FindScannerHost(QFileInfo(here).path());
    if (host.isEmpty()) {
        state.SkipWithError("ledgerline-scanner-host is not beside the benchmark");
        return;
    }
    ll::scanning::remote::RemoteScanner scanner(host, {});
    AcquireTenGrayPages300Dpi(state, scanner);
}
BENCHMARK(BM_AcquireTenGrayPages300DpiThroughHelper)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

} // namespace
