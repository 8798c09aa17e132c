// Listing a large batch and rewriting a long document's sidecar: the two
// document-store steps the main window runs on every batch open and every
// document switch.
#include "core/AppGlobals.h"
#include "core/BatchContext.h"
#include "docstore/Batch.h"
#include "docstore/Sidecar.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace ll;

// Truncates or creates a one-byte file. A failed open passes silently here; in the listing
// benchmark a missing image would then show as a wrong document count.
void Touch(const QString& path) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("x");
}

void BM_ListBatchOf5000Documents(benchmark::State& state) {
    QTemporaryDir dir;
    core::SetAppFolder(dir.path());
    const QString batch = core::BatchRoot + "/Big";
    QDir().mkpath(batch);
    for (int i = 0; i < 5000; ++i) {
        // The number is zero-padded to eight digits, so i = 42 gives D031600000042.
        const QString name = batch + QStringLiteral("/D0316%1").arg(i, 8, 10, QChar('0'));
        Touch(name + ".tif");
        // With a sidecar beside each image the folder holds 10,000 files, yet the listing must
        // return 5,000: a .tif.db must not count as a document.
        Touch(name + ".tif.db");
    }
    for (auto _ : state) {
        QStringList docs = docstore::ListBatchDocuments(batch);
        if (docs.size() != 5000)
            state.SkipWithError("wrong document count");
        benchmark::DoNotOptimize(docs);
    }
}
BENCHMARK(BM_ListBatchOf5000Documents)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

void BM_SidecarWriteRead500Pages(benchmark::State& state) {
    QTemporaryDir dir;
    core::SetAppFolder(dir.path());
    const core::BatchContext batch(core::BatchRoot + "/B");
    QDir().mkpath(batch.Path());
    docstore::Document doc;
    doc.DocumentID = "D1";
    // Pages count from 1. Multiples of 7 are blank (71 pages) and multiples of 20 carry a barcode
    // (25 pages); 140, 280 and 420 are both.
    for (int i = 1; i <= 500; ++i) {
        auto page = std::make_shared<docstore::Page>();
        page->PageNo = QString::number(i);
        page->IsBlankPage = i % 7 == 0;
        page->BarcodeValue = i % 20 == 0 ? QStringLiteral("CONTRACT-%1").arg(i) : QString();
        page->RemarkValue = i % 7 == 0 ? docstore::kRemarkBlankPage : QString();
        doc.AddPage(page);
    }
    // One byte is no readable TIFF, so the loop's time holds no decoding of page images.
    Touch(batch.DocumentImagePath("D1"));
    for (auto _ : state) {
        if (!docstore::SaveDocumentToTifDB(batch, doc))
            state.SkipWithError("write failed");
        // Each iteration reads back what it has just written, so the reported time is one write
        // plus one read.
        auto read = docstore::GetDocumentForTifDB(batch, "D1");
        if (!read || read->PageCount() != 500)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(BM_SidecarWriteRead500Pages)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

} // namespace
