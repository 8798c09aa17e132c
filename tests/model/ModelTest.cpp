// The batch and document models: edits queued per document run in the order
// asked, the views hear of each change by its signal, failures are
// announced and leave the document as it was, and the batch's list and page
// total follow without reading files again.
#include "core/AppGlobals.h"
#include "docstore/DocumentSession.h"
#include "imaging/DamagedTiff.h"
#include "imaging/Geometry.h"
#include "imaging/ImageFile.h"
#include "imaging/TiffFile.h"
#include "model/BatchModel.h"
#include "model/DocumentModel.h"
#include "model/WidthPages.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <thread>
#include <vector>

using namespace ll;

namespace {

// Pages told apart by their width.
void MakeDocument(const QString& file, const std::vector<int>& widths) {
    test::MakeWidthDocument(file, widths);
}

using test::Widths;

} // namespace

class ModelTest : public QObject {
    Q_OBJECT
    QTemporaryDir home_;
    QString batch_;

private slots:
    void init() {
        core::SetAppFolder(home_.path());
        batch_ = core::BatchRoot + "/B1";
        QDir(batch_).removeRecursively();
        QVERIFY(QDir().mkpath(batch_));
    }

    // Edits asked for one after the other, without waiting, reach the file
    // in that order, with the records and the signals to match.
    void editsRunInTheOrderAsked() {
        model::BatchModel batch;
        MakeDocument(batch_ + "/D.tif", {101, 102, 103, 104, 105});
        QVERIFY(batch.Open(batch_));
        model::DocumentModel* doc = batch.Document("D");
        QVERIFY(doc);
        QSignalSpy moved(doc, &model::DocumentModel::PageMoved);
        QSignalSpy removed(doc, &model::DocumentModel::PagesRemoved);
        QSignalSpy marked(doc, &model::DocumentModel::MarksChanged);
        QVERIFY(!doc->IsLoaded()); // read on its queue, not here

        doc->MovePage(1, 5); // 102 103 104 101 105
        doc->DeletePage(2);  // 102 104 101 105
        doc->SetMark(3, docstore::PageMark::Delete, true);
        doc->WaitIdle();

        QCOMPARE(Widths(batch_ + "/D.tif"), (std::vector<int>{102, 104, 101, 105}));
        QCOMPARE(doc->PageCount(), 4);
        QCOMPARE(doc->Record(3)->RemarkValue, docstore::kRemarkDeletePage);
        QCOMPARE(moved.size(), 1);
        QCOMPARE(moved[0][1].toInt(), 4); // landed on page 4
        QCOMPARE(removed.size(), 1);
        QCOMPARE(marked.size(), 1);
        // The mark is on the page that was page 1 before the move.
        const std::optional<docstore::Document> stored =
            docstore::ReadDocumentRecords(batch_ + "/D.tif");
        QVERIFY(stored);
        QCOMPARE(stored->GetPage(3)->RemarkValue, docstore::kRemarkDeletePage);
        QTRY_COMPARE(batch.TotalPages(), 4); // counted once, then kept from the model
    }

    // A refused edit is announced with the store's reason and changes
    // nothing; the next edit still runs.
    void aFailedEditIsAnnouncedAndChangesNothing() {
        model::BatchModel batch;
        MakeDocument(batch_ + "/D.tif", {101});
        QVERIFY(batch.Open(batch_));
        model::DocumentModel* doc = batch.Document("D");
        QSignalSpy failed(doc, &model::DocumentModel::EditFailed);
        QSignalSpy batchFailed(&batch, &model::BatchModel::EditFailed);
        core::Result outcome = core::Result::Ok();
        doc->DeletePage(1, [&](const core::Result& r) { outcome = r; }); // the only page
        doc->DeletePage(7);                                              // no such page
        doc->SetMark(1, docstore::PageMark::Blank, true);
        doc->WaitIdle();
        QVERIFY(!outcome.ok());
        QCOMPARE(failed.size(), 2);
        QCOMPARE(batchFailed.size(), 2);
        QCOMPARE(batchFailed[0][0].toString(), QStringLiteral("D"));
        QCOMPARE(Widths(batch_ + "/D.tif"), (std::vector<int>{101}));
        QCOMPARE(doc->Record(1)->RemarkValue, docstore::kRemarkBlankPage);
    }

    // A page that cannot be taken in is announced with the cause found in
    // the imaging layer, its kind and the file; no operator's message comes
    // with it, so the window shows its own text and the log the cause.
    void aFailedInsertNamesItsCause() {
        model::BatchModel batch;
        MakeDocument(batch_ + "/D.tif", {101, 102});
        const QString source = home_.path() + "/damaged.tif";
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(test::TiffWithUndecodablePage(1, 1));
        file.close();
        QVERIFY(batch.Open(batch_));
        model::DocumentModel* doc = batch.Document("D");
        QSignalSpy failed(doc, &model::DocumentModel::EditFailed);
        core::Result outcome = core::Result::Ok();
        doc->AppendPages(source, false, [&](const core::Result& r) { outcome = r; });
        doc->WaitIdle();
        QVERIFY(!outcome.ok());
        QCOMPARE(outcome.kind(), core::FailKind::Corrupt);
        QVERIFY(outcome.message().isEmpty());
        QVERIFY2(outcome.text().contains(source), qPrintable(outcome.text()));
        QVERIFY2(outcome.text().contains("InsertPages"), qPrintable(outcome.text()));
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed[0][0].value<core::Result>().text(), outcome.text());
        QCOMPARE(Widths(batch_ + "/D.tif"), (std::vector<int>{101, 102}));
    }

    // A scan stores its pages through the document's queue from its own
    // thread, in turn with the operator's edits, and the model hears of
    // every page.
    void scanPagesGoThroughTheQueue() {
        model::BatchModel batch;
        QVERIFY(batch.Open(batch_));
        QSignalSpy added(&batch, &model::BatchModel::DocumentAdded);
        model::DocumentModel* doc = batch.NewDocument("S");
        QVERIFY(doc);
        QSignalSpy inserted(doc, &model::DocumentModel::PagesInserted);
        std::shared_ptr<scanning::ScanTarget> target = doc->ScanTarget();
        std::thread scan([target, file = batch_ + "/S.tif"] {
            QVERIFY(target->Open(file, true).ok());
            for (int width : {201, 202, 203}) {
                imaging::Image page = imaging::BlankCanvas(width, 40, 1);
                QVERIFY(target->AppendImage(page).ok());
            }
            imaging::Image first = imaging::BlankCanvas(200, 40, 1);
            QVERIFY(target->InsertImage(first, 1).ok());
        });
        scan.join();
        doc->SetMark(2, docstore::PageMark::Delete, true);
        doc->WaitIdle();
        QTRY_COMPARE(inserted.size(), 4);
        QCOMPARE(Widths(batch_ + "/S.tif"), (std::vector<int>{200, 201, 202, 203}));
        QCOMPARE(doc->PageCount(), 4);
        // Listed when its first page arrived, in its place.
        QCOMPARE(added.size(), 1);
        QCOMPARE(batch.Documents(), QStringList{"S"});
        QCOMPARE(doc->Record(2)->RemarkValue, docstore::kRemarkDeletePage);
    }

    // New documents take their place in the natural order of the list.
    void documentsArriveInTheirPlace_data() {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("added");
        QTest::addColumn<int>("row");
        QTest::newRow("between") << QStringList{"D1", "D3"} << "D2" << 1;
        QTest::newRow("numbers by value") << QStringList{"D2", "D10"} << "D9" << 1;
        QTest::newRow("first") << QStringList{"B", "C"} << "a" << 0;
        QTest::newRow("last") << QStringList{"D1", "D2"} << "D10" << 2;
    }
    void documentsArriveInTheirPlace() {
        QFETCH(QStringList, existing);
        QFETCH(QString, added);
        QFETCH(int, row);
        for (const QString& name : existing)
            MakeDocument(batch_ + "/" + name + ".tif", {100, 100});
        model::BatchModel batch;
        QVERIFY(batch.Open(batch_));
        QTRY_COMPARE(batch.TotalPages(), 2 * int(existing.size()));
        QSignalSpy spy(&batch, &model::BatchModel::DocumentAdded);
        MakeDocument(batch_ + "/" + added + ".tif", {100, 100, 100});
        batch.AddDocument(added);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy[0][1].toInt(), row);
        QCOMPARE(batch.IndexOf(added), row);
        QTRY_COMPARE(batch.TotalPages(), 2 * int(existing.size()) + 3);
        batch.RemoveDocument(added);
        QCOMPARE(batch.Documents(), existing);
        QCOMPARE(batch.TotalPages(), 2 * int(existing.size()));
    }

    // Closing (or opening another batch) lets every document model go, and
    // a document of another batch is never handed out.
    void closingLeavesNothingOpen() {
        MakeDocument(batch_ + "/D.tif", {100});
        model::BatchModel batch;
        QVERIFY(batch.Open(batch_));
        QVERIFY(batch.Document("D"));
        QVERIFY(!batch.Document("missing"));
        batch.Close();
        QVERIFY(!batch.IsOpen());
        QVERIFY(batch.Documents().isEmpty());
        QVERIFY(!batch.Document("D"));
        QVERIFY(!batch.Open(home_.path())); // not a batch folder
        QVERIFY(!batch.IsOpen());
    }
};

QTEST_GUILESS_MAIN(ModelTest)
#include "ModelTest.moc"
