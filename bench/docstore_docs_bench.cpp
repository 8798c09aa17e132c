// Whole-document work of the document store on generated 300 dpi A4 bilevel
// pages (2480 x 3508, text-like marks, G4): barcode split of a 200-page
// document, export of 100 ten-page documents to PDF, odd-even merge of two
// 250-page documents, and the document session's edits (the viewer's page
// commands) and opening on a 500-page document. Peak memory (ru_maxrss) is
// reported as a counter.
// Listing a 5,000-document batch is in docstore_list_bench.
#include "BenchPages.h"
#include "core/AppGlobals.h"
#include "core/BatchContext.h"
#include "docstore/Batch.h"
#include "docstore/CommitDocument.h"
#include "docstore/DocumentExport.h"
#include "docstore/DocumentOps.h"
#include "docstore/DocumentSession.h"
#include "docstore/DocumentSplitMerge.h"
#include "imaging/Image.h"
#include "imaging/TiffFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <leptonica/allheaders.h>
#include <random>
#include <sys/resource.h>

namespace {

using namespace ll;
using imaging::Image;
using imaging::PixPtr;

using bench::TextPix;

// A text page with a Code 128 label in its top right corner.
PixPtr BarcodePix(unsigned seed, const std::string& text) {
    PixPtr pix = TextPix(seed);
    const ZXing::BitMatrix m =
        ZXing::MultiFormatWriter(ZXing::BarcodeFormat::Code128).setMargin(0).encode(text, 0, 0);
    const int module = 4, x0 = 1500, y0 = 60;
    pixRasterop(pix.get(), x0 - 40, y0 - 20, m.width() * module + 80, 150, PIX_CLR, nullptr, 0, 0);
    for (int x = 0; x < m.width() * module; ++x)
        if (m.get(x / module, 0))
            pixRasterop(pix.get(), x0 + x, y0, 1, 110, PIX_SET, nullptr, 0, 0);
    return pix;
}

void ReportMemory(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MiB"] = double(usage.ru_maxrss) / 1024.0;
}

// An application folder with a batch to work in; page stock files outside it.
struct Workspace {
    QTemporaryDir dir;
    core::BatchContext batch;
    QString stock; // ten plain pages
    Workspace() {
        core::SetAppFolder(dir.path());
        batch = core::BatchContext(core::BatchRoot + "/B");
        QDir().mkpath(batch.Path());
        stock = dir.path() + "/stock.tif";
        for (unsigned i = 0; i < 10; ++i)
            if (!imaging::AppendTiffPage(stock, Image(TextPix(i))))
                std::abort(); // the fixture is incomplete
    }
    // A document of `pages` pages copied from the stock.
    void MakeDocument(const QString& name, int pages) const {
        std::vector<imaging::TiffPageRef> refs;
        for (int p = 0; p < pages; ++p)
            refs.push_back({stock, 1 + p % 10});
        if (!imaging::ComposeTiffFile(batch.DocumentImagePath(name), refs))
            std::abort(); // the fixture is incomplete
    }
};

void BM_BarcodeSplit200Pages(benchmark::State& state) {
    Workspace ws;
    const QString labels = ws.dir.path() + "/labels.tif";
    for (int i = 0; i < 20; ++i)
        if (!imaging::AppendTiffPage(labels,
                                     Image(BarcodePix(100 + i, "SHEET" + std::to_string(i)))))
            std::abort(); // the fixture is incomplete
    std::vector<imaging::TiffPageRef> refs;
    for (int p = 0; p < 200; ++p)
        refs.push_back(p % 10 == 0 ? imaging::TiffPageRef{labels, 1 + p / 10}
                                   : imaging::TiffPageRef{ws.stock, 1 + p % 10});
    const QString source = ws.batch.DocumentImagePath("SRC");
    if (!imaging::ComposeTiffFile(source, refs))
        std::abort(); // the fixture is incomplete

    for (auto _ : state) {
        auto doc = docstore::CreateDocumentForImage(ws.batch, source, false, false, true);
        auto docs = doc ? docstore::SplitDocumentForBarcodePage(ws.batch, &*doc, false, true)
                        : std::nullopt;
        if (!docs || docs->size() != 20 ||
            !docstore::WriteSplitDocuments(ws.batch, source, *docs)) {
            state.SkipWithError("barcode split did not give 20 documents");
            break;
        }
        state.PauseTiming();
        for (const auto& d : *docs)
            docstore::DeleteDocumentEx(ws.batch, d.DocumentID);
        state.ResumeTiming();
    }
    ReportMemory(state);
}
BENCHMARK(BM_BarcodeSplit200Pages)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

void BM_ExportPdf100x10(benchmark::State& state) {
    Workspace ws;
    QStringList docs;
    for (int i = 0; i < 100; ++i) {
        docs << QStringLiteral("D%1").arg(i, 3, 10, QChar('0'));
        ws.MakeDocument(docs.back(), 10);
    }
    const QString out = ws.dir.path() + "/out/";
    for (auto _ : state) {
        docstore::CommitOptions pdf;
        pdf.SaveFileType = docstore::kExportPdf;
        pdf.SaveType = 1;
        if (!docstore::CommitDocument(ws.batch, docs, pdf, out, docs)) {
            state.SkipWithError("export failed");
            break;
        }
    }
    ReportMemory(state);
}
BENCHMARK(BM_ExportPdf100x10)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(5);

void BM_OddEvenMerge2x250(benchmark::State& state) {
    Workspace ws;
    ws.MakeDocument("ODD", 250);
    ws.MakeDocument("EVEN", 250);
    for (auto _ : state) {
        if (!docstore::MergeDocumentFor奇偶排序(ws.batch, "M", {"ODD", "EVEN"}, true)) {
            state.SkipWithError("merge failed");
            break;
        }
        state.PauseTiming();
        docstore::DeleteDocumentEx(ws.batch, "M");
        state.ResumeTiming();
    }
    ReportMemory(state);
}
BENCHMARK(BM_OddEvenMerge2x250)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

// One edit of a 500-page document through the session, as the viewer's page
// commands make it: the file rewrite (where there is one), the journal and
// the sidecar.
void BM_SessionEdit500Pages(benchmark::State& state) {
    Workspace ws;
    ws.MakeDocument("BIG", 500);
    const QString page = ws.dir.path() + "/one.tif";
    if (!imaging::AppendTiffPage(page, Image(TextPix(99))))
        std::abort(); // the fixture is incomplete
    auto session = docstore::DocumentSession::Open(ws.batch.DocumentImagePath("BIG"));
    if (!session) {
        state.SkipWithError("cannot open the document");
        return;
    }
    const int op = int(state.range(0));
    bool on = true;
    for (auto _ : state) {
        core::Result done;
        switch (op) {
        case 0:
            done = session->SetMark(250, docstore::PageMark::Delete, on = !on);
            break;
        case 1:
            done = session->MovePage(400, 2);
            break;
        default:
            done = session->InsertPages(page, 100, false);
            if (done)
                done = session->DeletePage(100);
            break;
        }
        if (!done) {
            state.SkipWithError("edit failed");
            break;
        }
    }
}
BENCHMARK(BM_SessionEdit500Pages)
    ->ArgName("mark0_move1_insertdelete2")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Opening a 500-page document with marks: as our last write left it (the
// records are taken as they are), or after another program touched the
// image (every page's fingerprint is read to place the records).
void BM_SessionOpen500Pages(benchmark::State& state) {
    Workspace ws;
    ws.MakeDocument("BIG", 500);
    const QString image = ws.batch.DocumentImagePath("BIG");
    {
        auto session = docstore::DocumentSession::Open(image);
        if (!session || !session->SetMark(250, docstore::PageMark::Delete, true)) {
            state.SkipWithError("cannot mark the document");
            return;
        }
    }
    const bool touched = state.range(0) == 1;
    qint64 second = 0;
    for (auto _ : state) {
        if (touched) {
            state.PauseTiming();
            QFile file(image);
            file.open(QIODevice::ReadWrite);
            file.setFileTime(QDateTime::fromSecsSinceEpoch(1700000000 + ++second),
                             QFileDevice::FileModificationTime);
            state.ResumeTiming();
        }
        if (!docstore::DocumentSession::Open(image)) {
            state.SkipWithError("cannot open the document");
            break;
        }
    }
}
BENCHMARK(BM_SessionOpen500Pages)
    ->ArgName("unchanged0_touched1")
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
