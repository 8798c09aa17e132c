// Undo and redo of the operator's page work: each step taken back leaves
// the stored pages and their records exactly as they were before it, done
// again exactly as after it; the history outlives the program and a crash,
// and refuses (and forgets itself) when the document changed elsewhere.
#include "core/AppGlobals.h"
#include "docstore/DocumentHistory.h"
#include "docstore/DocumentSession.h"
#include "docstore/RecycleArea.h"
#include "docstore/Sidecar.h"
#include "imaging/Geometry.h"
#include "imaging/ImageFile.h"
#include "imaging/Ocr.h"
#include "imaging/TiffFile.h"
#include "model/BatchModel.h"
#include "model/DocumentModel.h"
#include "model/WidthPages.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <thread>
#include <vector>

using namespace ll;

namespace {

// What undo must bring back: each page's stored data (its key) and its
// record's marks and fingerprint, in order.
QStringList State(const QString& file) {
    QStringList state;
    const std::vector<QString> keys = imaging::StoredPageKeys(file);
    const std::optional<docstore::Document> records = docstore::ReadDocumentRecords(file);
    if (!records || records->PageCount() != int(keys.size()))
        return {QStringLiteral("unreadable")};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const docstore::PagePtr page = records->GetPage(std::int16_t(i + 1));
        state << QStringLiteral("%1|%2|%3|%4|%5")
                     .arg(keys[i], docstore::BoolText(page->IsBlankPage), page->RemarkValue,
                          page->BarcodeValue, page->Fingerprint);
    }
    return state;
}

using Command = std::function<void(model::DocumentModel&, const QString& folder)>;

} // namespace

Q_DECLARE_METATYPE(Command)

class HistoryTest : public QObject {
    Q_OBJECT
    QTemporaryDir home_;
    QString batch_;
    QString file_;

    // Pages 101 102 102 104, the two alike told apart by their marks.
    void MakeMarkedDocument() {
        test::MakeWidthDocument(file_, {101, 102, 102, 104});
        auto session = docstore::DocumentSession::Open(file_);
        QVERIFY(session);
        QVERIFY(session->SetMark(2, docstore::PageMark::Delete, true).ok());
        QVERIFY(session->SetMark(3, docstore::PageMark::Barcode, true, "B-3").ok());
        QVERIFY(session->SetMark(4, docstore::PageMark::Blank, true).ok());
    }

    static core::Result Run(model::DocumentModel& doc,
                            const std::function<void(model::DocumentModel::Done)>& edit) {
        core::Result result = core::Result::Fail({}, "never ran");
        edit([&](const core::Result& r) { result = r; });
        doc.WaitIdle();
        if (!result.ok())
            qInfo("refused: %s", qPrintable(result.text()));
        return result;
    }

private slots:
    void init() {
        core::SetAppFolder(home_.path());
        batch_ = core::BatchRoot + "/B1";
        QDir(batch_).removeRecursively();
        QVERIFY(QDir().mkpath(batch_));
        file_ = batch_ + "/D.tif";
    }

    void everyCommandIsTakenBackAndDoneAgainExactly_data() {
        QTest::addColumn<Command>("command");
        QTest::newRow("delete") << Command(
            [](model::DocumentModel& d, const QString&) { d.DeletePage(2); });
        QTest::newRow("delete one of two pages alike")
            << Command([](model::DocumentModel& d, const QString&) { d.DeletePage(3); });
        QTest::newRow("delete marked")
            << Command([](model::DocumentModel& d, const QString&) { d.DeleteMarkedPages({}); });
        QTest::newRow("move") << Command(
            [](model::DocumentModel& d, const QString&) { d.MovePage(4, 1); });
        QTest::newRow("insert from file")
            << Command([](model::DocumentModel& d, const QString& folder) {
                   test::MakeWidthDocument(folder + "/in.tif", {301, 302});
                   d.InsertPages(folder + "/in.tif", 2, true);
               });
        QTest::newRow("append from file")
            << Command([](model::DocumentModel& d, const QString& folder) {
                   test::MakeWidthDocument(folder + "/in.tif", {301});
                   d.AppendPages(folder + "/in.tif", false);
               });
        QTest::newRow("rotate all")
            << Command([](model::DocumentModel& d, const QString&) { d.RotateAll(90, {}); });
        QTest::newRow("replace a page") << Command([](model::DocumentModel& d, const QString&) {
            d.ReplacePage(1, imaging::BlankCanvas(77, 40, 8));
        });
        QTest::newRow("set a mark") << Command([](model::DocumentModel& d, const QString&) {
            d.SetMark(1, docstore::PageMark::Delete, true);
        });
        QTest::newRow("clear a mark") << Command([](model::DocumentModel& d, const QString&) {
            d.SetMark(3, docstore::PageMark::Barcode, false);
        });
    }
    void everyCommandIsTakenBackAndDoneAgainExactly() {
        QFETCH(Command, command);
        MakeMarkedDocument();
        model::BatchModel batch;
        QVERIFY(batch.Open(batch_));
        model::DocumentModel* doc = batch.Document("D");
        QVERIFY(doc);
        doc->WaitIdle();
        QVERIFY(!doc->History().canUndo);
        const QStringList before = State(file_);

        command(*doc, home_.path());
        doc->WaitIdle();
        const QStringList after = State(file_);
        QVERIFY(after != before);
        QVERIFY(doc->History().canUndo);
        QVERIFY(!doc->History().canRedo);

        QSignalSpy reset(doc, &model::DocumentModel::Reset);
        QVERIFY(Run(*doc, [&](auto done) { doc->Undo(done); }).ok());
        QCOMPARE(State(file_), before);
        QCOMPARE(reset.size(), 1);
        QCOMPARE(doc->PageCount(), before.size());
        QVERIFY(!doc->History().canUndo);
        QVERIFY(doc->History().canRedo);

        QVERIFY(Run(*doc, [&](auto done) { doc->Redo(done); }).ok());
        QCOMPARE(State(file_), after);
        QVERIFY(Run(*doc, [&](auto done) { doc->Undo(done); }).ok());
        QCOMPARE(State(file_), before);
        // Nothing further back.
        const core::Result none = Run(*doc, [&](auto done) { doc->Undo(done); });
        QCOMPARE(none.message(), docstore::kNothingToUndoText);
        QCOMPARE(State(file_), before);
    }

    // A deleted page is in the recycle area while its delete stands: taken
    // back, it leaves the area; done again, it is there again.
    void aDeletionTakenBackLeavesTheRecycleArea() {
        MakeMarkedDocument();
        model::BatchModel batch;
        QVERIFY(batch.Open(batch_));
        model::DocumentModel* doc = batch.Document("D");
        const docstore::RecycleArea area(batch_);
        doc->DeletePage(1);
        doc->DeleteMarkedPages({}); // the pages marked 删除页 and 空白页
        doc->WaitIdle();
        QCOMPARE(area.List().size(), std::size_t(3));
        QVERIFY(Run(*doc, [&](auto done) { doc->Undo(done); }).ok());
        QCOMPARE(area.List().size(), std::size_t(1));
        QCOMPARE(area.List().front().Page, 1);
        QVERIFY(Run(*doc, [&](auto done) { doc->Undo(done); }).ok());
        QVERIFY(area.List().empty());
        QVERIFY(Run(*doc, [&](auto done) { doc->Redo(done); }).ok());
        QCOMPARE(area.List().size(), std::size_t(1));
        // What the area holds is the page that left, as stored.
        const std::vector<QString> keys = imaging::StoredPageKeys(file_);
        QCOMPARE(area.List().front().Page, 1);
        QVERIFY(std::find(keys.begin(), keys.end(),
                          imaging::StoredPageKey(area.List().front().PicturePath, 1)) ==
                keys.end());
    }

    // A page put back from the recycle area is a step too: taken back, the
    // page returns to the area, and the steps before it stay.
    void aRestoreFromTheRecycleAreaIsAStep() {
        MakeMarkedDocument();
        model::BatchModel batch;
        QVERIFY(batch.Open(batch_));
        model::DocumentModel* doc = batch.Document("D");
        const docstore::RecycleArea area(batch_);
        doc->DeletePage(1);
        doc->WaitIdle();
        const QStringList deleted = State(file_);
        QCOMPARE(area.List().size(), std::size_t(1));
        QVERIFY(Run(*doc, [&](auto done) {
                    doc->RestoreRecycledPage(area, area.List().front().Id, 2, done);
                }).ok());
        QVERIFY(area.List().empty());
        QCOMPARE(test::Widths(file_), (std::vector<int>{102, 101, 102, 104}));
        QCOMPARE(doc->History().undoLabel, docstore::kRestorePageStep);
        QVERIFY(Run(*doc, [&](auto done) { doc->Undo(done); }).ok());
        QCOMPARE(State(file_), deleted);
        QCOMPARE(area.List().size(), std::size_t(1));
        QVERIFY(Run(*doc, [&](auto done) { doc->Redo(done); }).ok());
        QVERIFY(area.List().empty());
        QVERIFY(Run(*doc, [&](auto done) { doc->Undo(done); }).ok());
        QVERIFY(Run(*doc, [&](auto done) { doc->Undo(done); }).ok()); // the delete
        QCOMPARE(test::Widths(file_), (std::vector<int>{101, 102, 102, 104}));
        QVERIFY(area.List().empty());
    }

    // Edits asked for as one run (a drag or a delete of several pages in
    // the page strip) are taken back and done again at once.
    void aRunOfEditsIsOneStep() {
        test::MakeWidthDocument(file_, {101, 102, 103, 104, 105});
        model::BatchModel batch;
        QVERIFY(batch.Open(batch_));
        model::DocumentModel* doc = batch.Document("D");
        doc->SetMark(1, docstore::PageMark::Blank, true);
        doc->WaitIdle();
        const QStringList before = State(file_);
        const std::uint64_t drag = model::DocumentModel::NewStep();
        doc->MovePage(5, 1, {}, drag); // 105 101 102 103 104
        doc->MovePage(5, 2, {}, drag); // 105 104 101 102 103
        const std::uint64_t removal = model::DocumentModel::NewStep();
        doc->DeletePage(5, {}, removal);
        doc->DeletePage(3, {}, removal); // 105 104 102
        doc->WaitIdle();
        QCOMPARE(test::Widths(file_), (std::vector<int>{105, 104, 102}));
        const QStringList after = State(file_);
        QCOMPARE(docstore::RecycleArea(batch_).List().size(), std::size_t(2));
        QVERIFY(Run(*doc, [&](auto done) { doc->Undo(done); }).ok());
        QCOMPARE(test::Widths(file_), (std::vector<int>{105, 104, 101, 102, 103}));
        QVERIFY(docstore::RecycleArea(batch_).List().empty());
        QVERIFY(Run(*doc, [&](auto done) { doc->Undo(done); }).ok());
        QCOMPARE(State(file_), before);
        QCOMPARE(doc->History().undoLabel, QStringLiteral("标记"));
        QVERIFY(Run(*doc, [&](auto done) { doc->Redo(done); }).ok());
        QVERIFY(Run(*doc, [&](auto done) { doc->Redo(done); }).ok());
        QCOMPARE(State(file_), after);
    }

    // The pages of one scan are one step; the steps before it stay.
    void aScanIsOneStep() {
        test::MakeWidthDocument(file_, {101, 102});
        model::BatchModel batch;
        QVERIFY(batch.Open(batch_));
        model::DocumentModel* doc = batch.Document("D");
        doc->DeletePage(1);
        doc->WaitIdle();
        const QStringList beforeScan = State(file_);
        std::shared_ptr<scanning::ScanTarget> target = doc->ScanTarget();
        std::thread scan([target, file = file_] {
            QVERIFY(target->Open(file, false).ok());
            for (int width : {201, 202, 203}) {
                imaging::Image page = imaging::BlankCanvas(width, 40, 1);
                QVERIFY(target->AppendImage(page).ok());
            }
        });
        scan.join();
        doc->WaitIdle();
        QCOMPARE(test::Widths(file_), (std::vector<int>{102, 201, 202, 203}));
        // The scan's pages reach the model as events of their own.
        QTRY_COMPARE(doc->History().undoLabel, QStringLiteral("扫描"));
        QVERIFY(Run(*doc, [&](auto done) { doc->Undo(done); }).ok());
        QCOMPARE(State(file_), beforeScan);
        QVERIFY(Run(*doc, [&](auto done) { doc->Undo(done); }).ok());
        QCOMPARE(test::Widths(file_), (std::vector<int>{101, 102}));
        QVERIFY(Run(*doc, [&](auto done) { doc->Redo(done); }).ok());
        QVERIFY(Run(*doc, [&](auto done) { doc->Redo(done); }).ok());
        QCOMPARE(test::Widths(file_), (std::vector<int>{102, 201, 202, 203}));
    }

    // The history is on disk with the batch: the next run of the program
    // takes the steps back; a new step forgets what was taken back, and the
    // pages kept only for it.
    void theHistoryOutlivesTheProgram() {
        MakeMarkedDocument();
        const QStringList original = State(file_);
        {
            model::BatchModel batch;
            QVERIFY(batch.Open(batch_));
            model::DocumentModel* doc = batch.Document("D");
            doc->DeletePage(1);
            doc->MovePage(1, 4);
            doc->WaitIdle();
        }
        model::BatchModel batch;
        QVERIFY(batch.Open(batch_));
        model::DocumentModel* doc = batch.Document("D");
        doc->WaitIdle();
        QCOMPARE(doc->History().undoLabel, QStringLiteral("移动页"));
        QVERIFY(Run(*doc, [&](auto done) { doc->Undo(done); }).ok());
        QVERIFY(Run(*doc, [&](auto done) { doc->Undo(done); }).ok());
        QCOMPARE(State(file_), original);

        const QDir stored(docstore::DocumentHistory::FolderFor(file_) + "/pages");
        QVERIFY(Run(*doc, [&](auto done) { doc->Redo(done); }).ok()); // page 101 leaves again
        QCOMPARE(stored.entryList(QDir::Files).size(), 1);
        doc->SetMark(1, docstore::PageMark::Blank, true);
        doc->WaitIdle();
        QVERIFY(!doc->History().canRedo);
        QCOMPARE(doc->History().undoLabel, QStringLiteral("标记"));
        QVERIFY(Run(*doc, [&](auto done) { doc->Undo(done); }).ok());
        QVERIFY(Run(*doc, [&](auto done) { doc->Undo(done); }).ok());
        QCOMPARE(State(file_), original);
    }

    // A crash between a step's start and its end: an edit that never
    // reached the document leaves no step; one that did is taken back.
    void aStepCutShortByACrash_data() {
        QTest::addColumn<bool>("edited");
        QTest::newRow("before the edit") << false;
        QTest::newRow("after the edit") << true;
    }
    void aStepCutShortByACrash() {
        QFETCH(bool, edited);
        MakeMarkedDocument();
        const QStringList original = State(file_);
        {
            auto session = docstore::DocumentSession::Open(file_);
            docstore::DocumentHistory history(file_);
            history.Load(*session);
            history.Begin(*session, QStringLiteral("删除页"));
            if (edited)
                QVERIFY(session->DeletePage(2).ok());
            // No End: the program is gone.
        }
        auto session = docstore::DocumentSession::Open(file_);
        docstore::DocumentHistory history(file_);
        history.Load(*session);
        QCOMPARE(history.State().canUndo, edited);
        if (edited) {
            QVERIFY(history.Undo(*session).ok());
            QCOMPARE(State(file_), original);
        }
    }

    // Another program rewrote the document: the history no longer fits it,
    // refuses, and is forgotten; the document is left as the other program
    // made it.
    void aDocumentChangedElsewhereForgetsTheHistory() {
        MakeMarkedDocument();
        model::BatchModel batch;
        QVERIFY(batch.Open(batch_));
        model::DocumentModel* doc = batch.Document("D");
        doc->DeletePage(1);
        doc->WaitIdle();
        QVERIFY(imaging::DeleteTiffPage(file_, 1).ok());
        const std::vector<int> elsewhere = test::Widths(file_);
        const core::Result refused = Run(*doc, [&](auto done) { doc->Undo(done); });
        QVERIFY(!refused.ok());
        // The document was read again first; then the history was found
        // not to fit it.
        if (refused.message() != docstore::kDocumentChangedText) {
            QCOMPARE(refused.message(), docstore::kHistoryLostText);
        } else {
            const core::Result again = Run(*doc, [&](auto done) { doc->Undo(done); });
            QCOMPARE(again.message(), docstore::kHistoryLostText);
        }
        QVERIFY(!doc->History().canUndo);
        QCOMPARE(test::Widths(file_), elsewhere);
        QVERIFY(!QFileInfo::exists(docstore::DocumentHistory::FolderFor(file_)));
    }
};

QTEST_GUILESS_MAIN(HistoryTest)
#include "HistoryTest.moc"
