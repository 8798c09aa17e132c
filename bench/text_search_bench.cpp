// Recognised text in the sidecars: the size a dense page adds, reading a
// document whose pages all carry text (every open of a document in the
// window does that), and finding documents by a word over a batch.
#include "core/AppGlobals.h"
#include "docstore/Sidecar.h"
#include "docstore/TextSearch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

using namespace ll;

// A dense A4 page: `words` words of two to four characters in lines of 30.
std::shared_ptr<const imaging::OcrPageText> DensePage(int words, int seed) {
    static const QString chars = QStringLiteral(
        "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下"
        "过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都"
        "两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重"
        "新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想"
        "已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知"
        "较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处理府研质");
    auto text = std::make_shared<imaging::OcrPageText>();
    text->languages = QStringLiteral("chi_sim+eng");
    text->imageKey = QStringLiteral("3f786850e387550fdab836ed7e6dc881de23001b");
    text->width = 2480;
    text->height = 3508;
    unsigned state = unsigned(seed) * 2654435761u + 1;
    for (int i = 0; i < words; ++i) {
        QString word;
        const int length = 2 + i % 3;
        for (int c = 0; c < length; ++c) {
            state = state * 1103515245u + 12345u;
            word += chars[int((state >> 8) % unsigned(chars.size()))];
        }
        text->words.push_back(
            {word, QRect(100 + (i % 30) * 75, 100 + (i / 30) * 33, 70, 30), i / 30, 60 + i % 40});
    }
    return text;
}

docstore::Document TextDocument(const QString& id, int pages, int words) {
    docstore::Document doc;
    doc.DocumentID = id;
    for (int i = 1; i <= pages; ++i) {
        auto page = std::make_shared<docstore::Page>();
        page->PageNo = QString::number(i);
        page->Text = DensePage(words, i);
        doc.AddPage(page);
    }
    return doc;
}

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// 3000 words a page: the bytes each page adds, and the read of the file.
void BM_ReadSidecarWithDenseText(benchmark::State& state) {
    const int pages = int(state.range(0));
    const docstore::Document doc = TextDocument("D", pages, 3000);
    const QByteArray bytes = docstore::SerializeSidecar(doc);
    for (auto _ : state) {
        docstore::Document read = docstore::ParseSidecar(bytes, "D");
        if (read.PageCount() != pages || !read.GetPage(1)->Text)
            state.SkipWithError("text not read back");
        benchmark::DoNotOptimize(read);
    }
    state.counters["bytes_per_page"] = double(bytes.size()) / pages;
    state.counters["peak_MB"] = double(PeakKilobytes()) / 1024;
}
BENCHMARK(BM_ReadSidecarWithDenseText)
    ->Arg(1)
    ->Arg(20)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// 1000 documents of two pages of 1000 words; the word is on the last one.
void BM_FindInBatchOf1000Documents(benchmark::State& state) {
    QTemporaryDir dir;
    core::SetAppFolder(dir.path());
    const QString batch = core::BatchRoot + "/Big";
    QDir().mkpath(batch);
    for (int i = 0; i < 1000; ++i) {
        const QString id = QStringLiteral("D%1").arg(i, 6, 10, QChar('0'));
        QFile image(batch + "/" + id + ".tif");
        if (image.open(QIODevice::WriteOnly))
            image.write("x");
        docstore::Document doc = TextDocument(id, 2, 1000);
        if (i == 999) {
            auto text = std::make_shared<imaging::OcrPageText>(*doc.GetPage(2)->Text);
            text->words.push_back({QStringLiteral("Zebra"), QRect(0, 0, 1, 1), 99, 90});
            doc.GetPage(2)->Text = text;
        }
        if (!docstore::WriteSidecarFile(batch + "/" + id + ".tif.db", doc))
            state.SkipWithError("write failed");
    }
    for (auto _ : state) {
        const auto found = docstore::FindDocumentsByText({QStringLiteral("zebra")}, batch);
        if (found.size() != 1)
            state.SkipWithError("wrong matches");
        benchmark::DoNotOptimize(found);
    }
    state.counters["peak_MB"] = double(PeakKilobytes()) / 1024;
}
BENCHMARK(BM_FindInBatchOf1000Documents)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace
