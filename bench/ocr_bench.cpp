// Text recognition of A4 pages at 300 dpi printed with Chinese and English
// text, on both cores (one engine per thread, engines loaded beforehand as in
// an export run) and on one. Reports the time per page (median of the
// repetitions), the words read per page and the process's memory peak
// (VmHWM), which the engines' language data dominate. On a busy machine the
// processor time per page (all threads) tells more than the wall time.
#include "BenchChild.h"
#include "core/OrderedWork.h"
#include "imaging/Ocr.h"

#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <sys/resource.h>

namespace {

using namespace ll;

// Processor time of the whole process (every thread), in seconds: a busy
// machine stretches the wall time far more than this.
double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void NeedGui() {
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "ocr_bench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

// A full A4 page of 12 point text, Chinese and English lines in turn,
// thresholded to bilevel as a scanner's text mode gives it.
imaging::Image A4TextPage(int seed) {
    NeedGui();
    static const char* const chinese[] = {
        "档案管理系统将扫描文件按批次保存", "增值税专用发票与报销单据核对无误",
        "会议纪要和年度预算报告已经归档",   "合同双方应当按照约定履行各自义务",
        "本公司对上述文件的真实性负责",     "请于本月底之前提交全部申请材料",
    };
    static const char* const english[] = {
        "The quick brown fox jumps over the lazy dog again",
        "Invoice number 2024 total amount due within thirty days",
        "Ledgerline exports searchable documents for the archive",
        "Please return the signed contract before the end of May",
        "Scanned pages are kept as they were stored by the scanner",
        "Meeting minutes and the annual budget report are filed",
    };
    const int width = 2480, height = 3508;
    QImage canvas(width, height, QImage::Format_Grayscale8);
    canvas.fill(255);
    {
        QPainter painter(&canvas);
        QFont font(QStringLiteral("WenQuanYi Micro Hei"));
        font.setPixelSize(300 * 12 / 72);
        painter.setFont(font);
        painter.setPen(Qt::black);
        const QFontMetrics metrics(font);
        int line = seed;
        for (int y = 250 + metrics.ascent(); y < height - 250; y += metrics.height() * 3 / 2) {
            const char* text = line % 2 ? english[line / 2 % 6] : chinese[line / 2 % 6];
            painter.drawText(250, y, QString::fromUtf8(text));
            ++line;
        }
    }
    Pix* gray = pixCreate(width, height, 8);
    for (int y = 0; y < height; ++y) {
        const uchar* row = canvas.constScanLine(y);
        l_uint32* out = pixGetData(gray) + y * pixGetWpl(gray);
        for (int x = 0; x < width; ++x)
            SET_DATA_BYTE(out, x, row[x]);
    }
    Pix* bilevel = pixThresholdToBinary(gray, 160);
    pixDestroy(&gray);
    pixSetResolution(bilevel, 300, 300);
    return imaging::Image(imaging::PixPtr(bilevel));
}

void BM_RecogniseA4Pages(benchmark::State& state) {
    const int threads = int(state.range(0));
    const int pages = 2;
    static const std::vector<imaging::Image> page = {A4TextPage(0), A4TextPage(1)};
    imaging::OcrEnginePool pool{imaging::OcrSettings()};
    // Load the engines first, one per thread, as an export run does.
    core::RunOrdered(
        threads, threads,
        [&](int) {
            imaging::OcrPage read;
            return pool.Recognise(imaging::Image(imaging::PixPtr(pixCreate(64, 64, 1))), read).ok();
        },
        [](int, bool) { return true; });
    long words = 0;
    double cpu = 0;
    for (auto _ : state) {
        words = 0;
        const double cpuBefore = ProcessCpuSeconds();
        core::RunOrdered(
            pages, threads,
            [&](int i) {
                imaging::OcrPage read;
                if (!pool.Recognise(page[size_t(i)], read))
                    read.text.words.clear();
                return read;
            },
            [&](int, imaging::OcrPage& read) {
                words += long(read.text.words.size());
                return true;
            });
        cpu += ProcessCpuSeconds() - cpuBefore;
    }
    state.counters["s_per_page"] = benchmark::Counter(
        double(pages), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["cpu_s_per_page"] =
        benchmark::Counter(cpu / pages, benchmark::Counter::kAvgIterations);
    state.counters["words_per_page"] = double(words) / pages;
    state.counters["peak_mb"] = bench::OwnPeakMb();
}
BENCHMARK(BM_RecogniseA4Pages)
    ->Arg(2)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
