// Soak: a batch of 5,000 documents and a document of 32,767 pages (the most a
// document holds), taken through what an operator does with them: open the
// batch, list it, page through, export. Each step reports the process's
// resident memory after it and the peak so far; the memory should stay flat
// from one repetition to the next.
#include "BenchChild.h"
#include "core/AppGlobals.h"
#include "core/BatchContext.h"
#include "docstore/Batch.h"
#include "docstore/CommitDocument.h"
#include "docstore/Document.h"
#include "docstore/DocumentExport.h"
#include "docstore/DocumentSession.h"
#include "imaging/Geometry.h"
#include "imaging/ImageFile.h"
#include "imaging/TiffFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace ll;

double ResidentMb() {
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1048576.0
                             : -1;
}

void ReportMemory(benchmark::State& state) {
    state.counters["rss_mb"] = ResidentMb();
    state.counters["peak_rss_mb"] = bench::OwnPeakMb();
}

// One application folder for the whole run: the big batches are made once.
struct SoakFolder {
    QTemporaryDir dir;
    QString many;      // batch of 5,000 one-page documents
    QString long_;     // batch holding the 32,767-page document
    QString longImage; // that document's image

    SoakFolder() {
        core::SetAppFolder(dir.path());
        const QString page = dir.path() + "/page.tif";
        if (!imaging::WriteTiffFile(page, imaging::BlankCanvas(64, 48, 1)))
            std::abort(); // the fixture is incomplete
        many = core::BatchRoot + "/Many";
        QDir().mkpath(many);
        for (int i = 1; i <= 5000; ++i)
            QFile::copy(page, many + QStringLiteral("/D%1.tif").arg(i, 5, 10, QChar('0')));
        long_ = core::BatchRoot + "/Long";
        QDir().mkpath(long_);
        longImage = long_ + "/L.tif";
        const std::vector<imaging::TiffPageRef> pages(docstore::Document::kMaxPages, {page, 1});
        if (!imaging::ComposeTiffFile(longImage, pages))
            std::abort(); // the fixture is incomplete
    }
};

SoakFolder& Folder() {
    static SoakFolder folder;
    return folder;
}

void BM_OpenAndListBatchOf5000(benchmark::State& state) {
    SoakFolder& f = Folder();
    for (auto _ : state) {
        const core::BatchContext batch(docstore::OpenBatch("Many"));
        if (!batch.IsOpen())
            state.SkipWithError("cannot open");
        const QStringList docs = docstore::ListBatchDocuments(batch.Path());
        if (docs.size() != 5000)
            state.SkipWithError("wrong document count");
        // Each document's records, as the list shows them.
        int pages = 0;
        for (const QString& id : docs) {
            auto session = docstore::DocumentSession::Open(batch.DocumentImagePath(id));
            pages += session ? session->PageCount() : 0;
        }
        if (pages != 5000)
            state.SkipWithError("wrong page count");
    }
    static_cast<void>(f);
    ReportMemory(state);
}
BENCHMARK(BM_OpenAndListBatchOf5000)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

void BM_OpenLongDocument(benchmark::State& state) {
    SoakFolder& f = Folder();
    docstore::OpenBatch("Long");
    for (auto _ : state) {
        auto session = docstore::DocumentSession::Open(f.longImage);
        if (!session || session->PageCount() != docstore::Document::kMaxPages)
            state.SkipWithError("cannot open the long document");
    }
    ReportMemory(state);
}
BENCHMARK(BM_OpenLongDocument)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

// Paging through the long document as the viewer does, one page at a time:
// the first and the last 200 pages (the far end is where finding a page
// costs most).
void BM_PageThroughLongDocument(benchmark::State& state) {
    SoakFolder& f = Folder();
    const int last = docstore::Document::kMaxPages;
    for (auto _ : state) {
        for (int start : {1, last - 199}) {
            for (int page = start; page < start + 200; ++page) {
                if (!imaging::ReadPage(f.longImage, page))
                    state.SkipWithError("page not read");
            }
        }
    }
    state.counters["pages_per_s"] =
        benchmark::Counter(400, benchmark::Counter::kIsIterationInvariantRate);
    ReportMemory(state);
}
BENCHMARK(BM_PageThroughLongDocument)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

// The facts the window shows for the page on view (size, depth,
// resolution), over the same pages.
void BM_PageFactsOfLongDocument(benchmark::State& state) {
    SoakFolder& f = Folder();
    const int last = docstore::Document::kMaxPages;
    for (auto _ : state) {
        for (int start : {1, last - 199}) {
            for (int page = start; page < start + 200; ++page) {
                const auto info = imaging::GetImageInfo(f.longImage, page);
                if (!info || info->pageCount != last)
                    state.SkipWithError("page facts not read");
            }
        }
    }
    state.counters["pages_per_s"] =
        benchmark::Counter(400, benchmark::Counter::kIsIterationInvariantRate);
    ReportMemory(state);
}
BENCHMARK(BM_PageFactsOfLongDocument)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

void BM_ExportBatchOf5000AndLongDocument(benchmark::State& state) {
    SoakFolder& f = Folder();
    for (auto _ : state) {
        for (const QString& name : {QStringLiteral("Many"), QStringLiteral("Long")}) {
            const core::BatchContext batch(docstore::OpenBatch(name));
            const QStringList docs = docstore::ListBatchDocuments(batch.Path());
            docstore::CommitOptions options;
            options.SaveFileType = docstore::kExportTif;
            options.SaveType = 1;
            options.SavePath = f.dir.path() + "/out-" + name + "/";
            QDir(options.SavePath).removeRecursively();
            const auto result =
                docstore::ExportOpenBatch(batch, options, docs, docs, {}, /*saveSettings=*/false);
            if (!result.IsCommitSuccess)
                state.SkipWithError("export failed");
        }
    }
    ReportMemory(state);
}
BENCHMARK(BM_ExportBatchOf5000AndLongDocument)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(3);

} // namespace
