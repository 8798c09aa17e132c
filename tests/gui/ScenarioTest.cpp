// The operator's day with the real main window: open a batch, pick pages
// with the mouse in every layout and act on them, scan pages into a
// document, import, start a new batch and think better of it; after each
// step the files on disk say what happened.
#include "GuiTestSupport.h"
#include "core/FileUtil.h"
#include "core/LockHolder.h"
#include "docstore/BatchRecovery.h"
#include "docstore/CommitDocument.h"
#include "docstore/DocumentSession.h"
#include "docstore/RecycleArea.h"
#include "gui/dialogs/FrmInput.h"
#include "gui/dialogs/FrmNewBatch.h"
#include "gui/dialogs/FrmRecycleBin.h"
#include "gui/dialogs/OpenImageDialog.h"
#include "gui/scanpanel/ScanView.h"
#include "gui/viewer/ImageView.h"
#include "gui/viewer/PageTile.h"
#include "gui/viewer/ViewerPrompts.h"
#include "gui/wizards/FrmCommitDocumentWizard.h"
#include "imaging/Geometry.h"
#include "imaging/ImageFile.h"
#include "imaging/TiffFile.h"
#include "model/BatchModel.h"
#include "model/DocumentModel.h"
#include "model/WidthPages.h"
#include "scanning/SaneTestEnvironment.h"
#include "scanning/ScriptedScanner.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <memory>
#include <vector>

using namespace ll;

namespace {

QString BatchFolder(const QString& name) {
    return core::BatchRoot + "/" + name;
}

// Pages told apart by their width (101, 102, ... for pages 1, 2, ...).
void MakeDocument(const QString& batch, const QString& name, int pages, int firstWidth = 101) {
    QDir().mkpath(BatchFolder(batch));
    std::vector<int> widths;
    for (int p = 0; p < pages; ++p)
        widths.push_back(firstWidth + p);
    test::MakeWidthDocument(BatchFolder(batch) + "/" + name + ".tif", widths);
}

using test::Widths;

std::vector<int> Range(int from, int to) {
    std::vector<int> values;
    for (int v = from; v <= to; ++v)
        values.push_back(v);
    return values;
}

} // namespace

class ScenarioTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> home_;
    test::RecordedMessages messages_;
    std::unique_ptr<gui::FrmMain> window_;
    test::ScriptedScanner* device_ = nullptr;

    gui::FrmMain& OpenWindowOn(const QString& batch) {
        auto scanner = std::make_unique<test::ScriptedScanner>();
        device_ = scanner.get();
        window_ = std::make_unique<gui::FrmMain>(nullptr, std::move(scanner));
        window_->resize(1400, 900);
        window_->show();
        test::OpenBatchThroughDialog(*window_, batch);
        return *window_;
    }
    gui::ImageView* Viewer() const { return window_->ScanView1->ImageView1; }
    // Waits until the document on view is read and every edit asked for ran.
    bool Settled() const {
        if (!QTest::qWaitFor(
                [this] {
                    return Viewer()->DocumentModel() && Viewer()->DocumentModel()->IsLoaded();
                },
                20000))
            return false;
        window_->Batch()->WaitIdle();
        return test::Settle(*Viewer());
    }
    void Click(int tile, Qt::MouseButton button = Qt::LeftButton) {
        gui::PageTile* t = Viewer()->ImgView[tile];
        QTest::mouseClick(t->viewport(), button, {}, t->viewport()->rect().center());
    }

private slots:
    void initTestCase() { test::EnsureSaneTestConfig(); }
    void init() {
        home_ = std::make_unique<QTemporaryDir>();
        core::SetAppFolder(home_->path());
        QVERIFY(test::WriteMinimalScannerConfig());
        messages_.Install();
        gui::SetYesNoQuestion([](const QString&, const QString&) { return true; });
    }
    void cleanup() {
        if (window_)
            window_->Shutdown();
        window_.reset();
        gui::SetYesNoQuestion({});
        gui::SetTextQuestion({});
        gui::SetOpenImageChooser({});
        messages_.Remove();
        scanning::SharedScanSettingHelper::Release();
    }

    // In every layout the page clicked is the page the commands act on.
    void pagesPickedWithTheMouse_data() {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("tile");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("page"); // the page the tile shows
        const struct {
            const char* key;
            int tile;
            int page;
        } layouts[] = {{"OnePageView", 0, 1},
                       {"TwoPageView", 1, 2},
                       {"FourPageView", 2, 3},
                       {"EightPageView", 6, 7}};
        for (const auto& l : layouts)
            for (const char* command : {"delete", "move", "mark"})
                QTest::addRow("%s %s", l.key, command)
                    << QString(l.key) << l.tile << QString(command) << l.page;
    }
    void pagesPickedWithTheMouse() {
        QFETCH(QString, layout);
        QFETCH(int, tile);
        QFETCH(QString, command);
        QFETCH(int, page);
        MakeDocument("job", "D", 9);
        gui::FrmMain& window = OpenWindowOn("job");
        QVERIFY(Settled());
        const QString file = BatchFolder("job") + "/D.tif";
        // The first page's layout, then a click on the tile.
        Viewer()->Button(layout)->trigger();
        QVERIFY(Viewer()->ImgView[tile]->HasPage());
        Click(tile, command == "mark" ? Qt::RightButton : Qt::LeftButton);
        QCOMPARE(Viewer()->SelectedPageNum(), std::int16_t(page));
        QCOMPARE(window.StatusPanel(10)->text(), QString("%1/9").arg(page));

        std::vector<int> expected = Range(101, 109);
        if (command == "delete") {
            window.Action("DeletePage")->trigger();
            expected.erase(expected.begin() + (page - 1));
        } else if (command == "move") {
            test::OnModal(test::IsA<gui::FrmInput>, [](QWidget* w) {
                auto* input = static_cast<gui::FrmInput*>(w);
                input->txtInput->setText("9");
                QTest::mouseClick(input->cmdOK, Qt::LeftButton);
            });
            window.Action("MovePage")->trigger();
            const int moved = expected[std::size_t(page - 1)];
            expected.erase(expected.begin() + (page - 1));
            expected.push_back(moved);
        } else {
            Viewer()->mnuPageAction->close();
            Viewer()->mnuRemarkerDelete->setChecked(true);
            Viewer()->mnuRemarkerDelete->triggered(true);
        }
        QVERIFY(Settled());
        QCOMPARE(Widths(file), expected);
        const std::optional<docstore::Document> records = docstore::ReadDocumentRecords(file);
        QVERIFY(records);
        for (int p = 1; p <= records->PageCount(); ++p)
            QCOMPARE(records->GetPage(std::int16_t(p))->RemarkValue,
                     command == "mark" && p == page ? docstore::kRemarkDeletePage : QString());
        QVERIFY2(messages_.texts.isEmpty(), qPrintable(messages_.texts.join('|')));
        // The viewer and the status bar show the outcome, from the model.
        QCOMPARE(Viewer()->PageCount(), std::int16_t(expected.size()));
        QTRY_COMPARE(window.StatusPanel(6)->text(), QString::number(expected.size()));
    }

    // Pages drawn ahead or kept from before an edit are shown under their
    // new numbers: after each edit, in every layout, each tile shows the
    // page the file holds at the tile's number.
    void tilesShowThePagesTheFileHolds_data() {
        QTest::addColumn<QString>("layout");
        for (const char* key : {"OnePageView", "TwoPageView", "FourPageView", "EightPageView"})
            QTest::newRow(key) << QString(key);
    }
    void tilesShowThePagesTheFileHolds() {
        QFETCH(QString, layout);
        MakeDocument("job", "D", 12);
        gui::FrmMain& window = OpenWindowOn("job");
        QVERIFY(Settled());
        const QString file = BatchFolder("job") + "/D.tif";
        Viewer()->Button(layout)->trigger();
        const auto check = [&] {
            const std::vector<int> widths = Widths(file);
            for (gui::PageTile* tile : Viewer()->ImgView)
                if (tile->isVisible() && tile->HasPage())
                    QCOMPARE(tile->PageSize().width(), widths[std::size_t(tile->TagPage() - 1)]);
        };
        Viewer()->SelectPage(3);
        QTest::qWait(200); // the pages beyond are drawn meanwhile
        window.Action("DeletePage")->trigger();
        QVERIFY(Settled());
        check();
        QVERIFY(Viewer()->MovePageTo(1)); // the page now at 3 goes to the front
        // Until the move has reached the viewer, page 2 on screen is not
        // page 2 of the file: the page commands rest.
        Viewer()->SelectPage(2);
        QVERIFY(!window.Action("DeletePage")->isEnabled());
        QVERIFY(!Viewer()->DeletePage());
        QVERIFY(Settled());
        check();
        QCOMPARE(Widths(file),
                 (std::vector<int>{104, 101, 102, 105, 106, 107, 108, 109, 110, 111, 112}));
        Viewer()->SelectPage(2);
        QVERIFY(window.Action("DeletePage")->isEnabled());
        window.Action("DeletePage")->trigger();
        QVERIFY(Settled());
        check();
        QCOMPARE(Widths(file),
                 (std::vector<int>{104, 102, 105, 106, 107, 108, 109, 110, 111, 112}));
    }

    // An edit another program keeps from running is shown with the store's
    // reason and leaves the document whole.
    void aRefusedEditIsShown() {
        MakeDocument("job", "D", 3);
        gui::FrmMain& window = OpenWindowOn("job");
        QVERIFY(Settled());
        test::LockHolder other([] { return docstore::LockBatchFolder(BatchFolder("job")); });
        QVERIFY(other.held());
        window.Action("DeletePage")->trigger();
        QVERIFY(Settled());
        QCOMPARE(messages_.texts, QStringList{docstore::kBatchBusyText});
        QCOMPARE(Widths(BatchFolder("job") + "/D.tif"), Range(101, 103));
        QCOMPARE(Viewer()->PageCount(), std::int16_t(3));
    }

    // Pages scanned into the document on view go in where the operator
    // chose, each shown as it lands, and the operator's edits wait their
    // turn behind them.
    void scannedPagesGoInAtTheSelectedPage() {
        MakeDocument("job", "D", 4);
        gui::FrmMain& window = OpenWindowOn("job");
        QVERIFY(Settled());
        device_->pages = 3;
        Viewer()->SelectPage(2);
        window.Action("ScanDocument")->trigger();
        gui::ScanView* panel = window.ScanView1;
        QSignalSpy inserted(Viewer()->DocumentModel(), &model::DocumentModel::PagesInserted);
        QSignalSpy scanning(panel, &gui::ScanView::ScanningChanged);
        QTest::keyClick(window.lstView, Qt::Key_I, Qt::ControlModifier);
        QVERIFY(panel->IsScanning());
        QVERIFY(scanning.wait(60000) || !panel->IsScanning());
        QTRY_VERIFY(!panel->IsScanning());
        QVERIFY(Settled());
        // Scanned pages are 8 pixels wide: 101, then the three, then the rest.
        QCOMPARE(Widths(BatchFolder("job") + "/D.tif"),
                 (std::vector<int>{101, 8, 8, 8, 102, 103, 104}));
        QCOMPARE(inserted.size(), 3);
        QCOMPARE(Viewer()->PageCount(), std::int16_t(7));
        QCOMPARE(Viewer()->SelectedPageNum(), std::int16_t(5)); // behind the inserted pages
        QTRY_COMPARE(window.StatusPanel(6)->text(), QString("7"));
        QVERIFY2(messages_.texts.isEmpty(), qPrintable(messages_.texts.join('|')));
    }

    // 撤消 and 重做 by their keys and from the page menu: a delete and a
    // scan are taken back and done again, in the file and on screen.
    void pageWorkIsTakenBack() {
        MakeDocument("job", "D", 4);
        gui::FrmMain& window = OpenWindowOn("job");
        QVERIFY(Settled());
        const QString file = BatchFolder("job") + "/D.tif";
        QVERIFY(!window.Action("mnuUndo")->isEnabled());
        Viewer()->SelectPage(2);
        window.Action("DeletePage")->trigger();
        QVERIFY(Settled());
        QCOMPARE(Widths(file), (std::vector<int>{101, 103, 104}));
        QVERIFY(window.Action("mnuUndo")->isEnabled());
        QVERIFY(!window.Action("mnuRedo")->isEnabled());

        // The keys are the window's shortcuts: they reach an active window.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(window.lstView, Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(Settled());
        QCOMPARE(Widths(file), Range(101, 104));
        QCOMPARE(Viewer()->PageCount(), std::int16_t(4));
        QTRY_COMPARE(window.StatusPanel(6)->text(), QString("4"));
        QVERIFY(window.Action("mnuRedo")->isEnabled());
        QTest::keyClick(window.lstView, Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(Settled());
        QCOMPARE(Widths(file), (std::vector<int>{101, 103, 104}));

        // Three scanned pages, taken back in one step from the page menu.
        device_->pages = 3;
        window.Action("ScanDocument")->trigger();
        gui::ScanView* panel = window.ScanView1;
        QTest::keyClick(window.lstView, Qt::Key_Z, Qt::ControlModifier); // append from the scanner
        QTRY_VERIFY_WITH_TIMEOUT(!panel->IsScanning(), 60000);
        QVERIFY(Settled());
        QCOMPARE(Widths(file), (std::vector<int>{101, 103, 104, 8, 8, 8}));
        window.Action("ScanDocument")->trigger(); // the panel closes
        QTRY_VERIFY(Viewer()->CanUndo());
        Viewer()->mnuPageUndo->trigger();
        QVERIFY(Settled());
        QCOMPARE(Widths(file), (std::vector<int>{101, 103, 104}));
        QCOMPARE(Viewer()->PageCount(), std::int16_t(3));
        QVERIFY2(messages_.texts.isEmpty(), qPrintable(messages_.texts.join('|')));
    }

    // An imported document takes its place in the list's order at once.
    void anImportedDocumentTakesItsPlace() {
        MakeDocument("job", "A", 1);
        MakeDocument("job", "Z", 1);
        gui::FrmMain& window = OpenWindowOn("job");
        QVERIFY(Settled());
        const QString input = home_->path() + "/in.png";
        QVERIFY(test::WritePage(input));
        gui::SetOpenImageChooser(
            [input](const QString&, const QString&, bool) { return QStringList{input}; });
        window.Action("ImportDocument")->trigger();
        QVERIFY(test::WaitForBackgroundWork());
        QCOMPARE(window.lstView->count(), 3);
        QCOMPARE(window.lstView->item(0)->text(), QString("A"));
        QVERIFY(window.lstView->item(1)->text().startsWith("D"));
        QCOMPARE(window.lstView->item(2)->text(), QString("Z"));
        QCOMPARE(window.lstView->currentRow(), 1);
        QCOMPARE(window.ScanView1->DocumentID(), window.lstView->item(1)->text());
        QCOMPARE(window.Batch()->Documents(), docstore::ListBatchDocuments(BatchFolder("job")));
        QTRY_COMPARE(window.StatusPanel(6)->text(), QString("3"));
    }

    // 直接导出 with an unreadable second document of three: the operator is
    // told which document failed and which were left out, and the batch,
    // which was to be deleted, stays whole and open.
    void anExportThatFailsIsShownAndKeepsTheBatch() {
        MakeDocument("job", "D1", 1);
        MakeDocument("job", "D3", 1, 301);
        QFile unreadable(BatchFolder("job") + "/D2.tif");
        QVERIFY(unreadable.open(QIODevice::WriteOnly) && unreadable.write("garbage") > 0);
        unreadable.close();
        docstore::CommitOptions stored;
        stored.SaveType = 1;
        stored.SavePath = home_->path() + "/out/";
        stored.IsDeleteBatch = true;
        QVERIFY(docstore::WriteCommitOptions(stored));
        gui::FrmMain& window = OpenWindowOn("job");
        QVERIFY(Settled());
        test::OnModal(test::IsA<gui::FrmCommitDocumentWizard>, [](QWidget* w) {
            static_cast<gui::FrmCommitDocumentWizard*>(w)->cmdFinish->click();
        });
        window.Action("CommitBatch")->trigger();
        QVERIFY(test::WaitForBackgroundWork());
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(messages_.texts.size(), 1);
        QVERIFY(messages_.texts[0].contains("D2"));
        QVERIFY(messages_.texts[0].contains("D3"));
        QVERIFY(QFile::exists(stored.SavePath + "D1.tif"));
        QVERIFY(!QFile::exists(stored.SavePath + "D3.tif"));
        QVERIFY(window.Batch()->IsOpen());
        QCOMPARE(window.lstView->count(), 3);
        QCOMPARE(Widths(BatchFolder("job") + "/D3.tif"), Range(301, 301));
    }

    // 回收站: a deleted page goes back into the document on view, before the
    // page chosen (the viewer follows), and a deleted document goes back
    // under a new name, asked for, when another document took its own.
    void theRecycleBinRestoresAPageAndADocument() {
        MakeDocument("job", "D", 4);
        MakeDocument("job", "X", 2, 201);
        gui::FrmMain& window = OpenWindowOn("job");
        QVERIFY(Settled());
        const QString file = BatchFolder("job") + "/D.tif";
        Viewer()->SelectPage(2);
        window.Action("DeletePage")->trigger();
        QVERIFY(Settled());
        QCOMPARE(Widths(file), (std::vector<int>{101, 103, 104}));
        window.lstView->setCurrentItem(window.lstView->findItems("X", Qt::MatchExactly).value(0));
        window.Action("DeleteDocument")->trigger();
        QVERIFY(test::WaitForBackgroundWork());
        QCOMPARE(window.Batch()->Documents(), QStringList{"D"});
        MakeDocument("job", "X", 1, 301); // another program takes the name
        QVERIFY(Settled());
        QCOMPARE(window.ScanView1->DocumentID(), QString("D"));

        QStringList faults; // checked once the window is closed again
        const auto check = [&faults](bool ok, const char* what) {
            if (!ok)
                faults << what;
        };
        test::OnModal(test::IsA<gui::FrmRecycleBin>, [&](QWidget* w) {
            auto* bin = static_cast<gui::FrmRecycleBin*>(w);
            QSignalSpy restored(bin, &gui::FrmRecycleBin::RestoreDone);
            check(QTest::qWaitFor([bin] { return bin->Entries().size() == 2; }, 20000), "listed");
            check(bin->lstEntries->topLevelItem(0)->text(0) == "D" &&
                      bin->lstEntries->topLevelItem(0)->text(1) == "2" &&
                      bin->lstEntries->topLevelItem(0)->text(3) == "删除页",
                  "the page's row");
            check(bin->lstEntries->topLevelItem(1)->text(0) == "X" &&
                      bin->lstEntries->topLevelItem(1)->text(3) == "删除文档",
                  "the document's row");
            check(QTest::qWaitFor(
                      [bin] {
                          return !bin->lstEntries->topLevelItem(0)->icon(0).isNull() &&
                                 !bin->lstEntries->topLevelItem(1)->icon(0).isNull();
                      },
                      20000),
                  "pictures");
            // The page, before page 1 of its own document.
            bin->lstEntries->setCurrentItem(bin->lstEntries->topLevelItem(0));
            check(bin->cboDocument->currentText() == "D" && bin->spnPage->value() == 2 &&
                      bin->spnPage->maximum() == 4,
                  "the page's own place offered");
            bin->spnPage->setValue(1);
            QTest::mouseClick(bin->cmdRestore, Qt::LeftButton);
            check(restored.wait(20000) && restored.last().at(0).toBool(), "page restored");
            check(QTest::qWaitFor([bin] { return bin->Entries().size() == 1; }, 20000),
                  "listed again");
            // The document, whose name is in use: the operator names it X2.
            test::OnModal(test::IsA<gui::FrmInput>, [](QWidget* q) {
                auto* input = static_cast<gui::FrmInput*>(q);
                input->txtInput->setText("X2");
                QTest::mouseClick(input->cmdOK, Qt::LeftButton);
            });
            bin->lstEntries->setCurrentItem(bin->lstEntries->topLevelItem(0));
            check(!bin->spnPage->isEnabled(), "no page place for a document");
            QTest::mouseClick(bin->cmdRestore, Qt::LeftButton);
            check(QTest::qWaitFor([&restored] { return restored.size() == 2; }, 20000) &&
                      restored.last().at(0).toBool(),
                  "document restored");
            check(QTest::qWaitFor([bin] { return bin->Entries().empty(); }, 20000), "emptied");
            QTest::mouseClick(bin->cmdClose, Qt::LeftButton);
        });
        QVERIFY(window.Action("mnuRecycleBin")->isEnabled());
        window.Action("mnuRecycleBin")->trigger();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(", ")));
        QVERIFY(Settled());
        QCOMPARE(Widths(file), (std::vector<int>{102, 101, 103, 104}));
        QCOMPARE(Viewer()->PageCount(), std::int16_t(4));
        QCOMPARE(Widths(BatchFolder("job") + "/X2.tif"), Range(201, 202));
        QCOMPARE(Widths(BatchFolder("job") + "/X.tif"), Range(301, 301));
        QCOMPARE(window.Batch()->Documents(), (QStringList{"D", "X2"}));
        QCOMPARE(window.lstView->count(), 2);
        QVERIFY(docstore::RecycleArea(BatchFolder("job")).List().empty());
        QVERIFY2(messages_.texts.isEmpty(), qPrintable(messages_.texts.join('|')));
    }

    // A scan whose profile drops blank pages keeps them in the recycle area
    // and the status bar says how many it dropped.
    void aScanThatDropsBlankPagesSaysHowMany() {
        QFile config(core::AppFolder + "/ScannerConfig.xml");
        QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Setting><Scanners><Scanner>"
            "<ShowScanner>0</ShowScanner><Pixel>1</Pixel><Resolution>75</Resolution>"
            "<Duplex>0</Duplex><AutoFeed>1</AutoFeed><PageSize>1</PageSize><LMargin>0</LMargin>"
            "<TMargin>0</TMargin><WMargin>2</WMargin><HMargin>2</HMargin>"
            "</Scanner></Scanners><空白><ImageProcess><AutoRotate>不旋转</AutoRotate>"
            "<AutoDeskew>0</AutoDeskew><AutoClearBlack>0</AutoClearBlack>"
            "<AutoDespeckle>0</AutoDespeckle><AutoCrop><Used>0</Used><Left>0</Left><Up>0</Up>"
            "<Right>0</Right><Bottom>0</Bottom></AutoCrop>"
            "<AutoRemoveBlankPage>1</AutoRemoveBlankPage><AutoMergePage><Used>0</Used>"
            "<MergePage>1</MergePage></AutoMergePage><AutoSplitPage><Used>0</Used>"
            "<SplitNum>2</SplitNum><Direction>0</Direction></AutoSplitPage><AutoSplitDoc>"
            "<Used>0</Used><DocSplitType>2</DocSplitType><PageNums>1</PageNums>"
            "<BarcodeRename>0</BarcodeRename><RemoveBarcodePage>0</RemoveBarcodePage>"
            "</AutoSplitDoc></ImageProcess></空白></Setting>");
        config.close();
        MakeDocument("job", "D", 2);
        gui::FrmMain& window = OpenWindowOn("job");
        QVERIFY(Settled());
        QLabel* dropped = window.findChild<QLabel*>("sBarDroppedBlank");
        QVERIFY(dropped && !dropped->isVisible());
        device_->pages = 3; // evenly gray sheets: nothing on them
        window.Action("ScanDocument")->trigger();
        gui::ScanView* panel = window.ScanView1;
        QCOMPARE(panel->lstScanProFile->count(), 1);
        panel->lstScanProFile->setCurrentRow(0);
        QSignalSpy scanning(panel, &gui::ScanView::ScanningChanged);
        QTest::keyClick(window.lstView, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(panel->IsScanning());
        QTRY_VERIFY_WITH_TIMEOUT(!panel->IsScanning(), 60000);
        QVERIFY(Settled());
        QCOMPARE(Widths(BatchFolder("job") + "/D.tif"), Range(101, 102));
        QCOMPARE(docstore::RecycleArea(BatchFolder("job")).List().size(), std::size_t(3));
        QVERIFY(dropped->isVisible());
        QCOMPARE(dropped->text(), QString("上次扫描丢弃空白页 3 页"));
    }

    // 新增 with the name of an existing batch, then Cancel to the question
    // and 取消: no batch stays open, and nothing of the old one is shown.
    void aCancelledNewBatchShowsNothing() {
        MakeDocument("job", "D", 2);
        MakeDocument("old", "X", 1);
        gui::FrmMain& window = OpenWindowOn("job");
        QVERIFY(Settled());
        QCOMPARE(window.lstView->count(), 1);
        test::OnModal(test::IsA<gui::FrmNewBatch>, [](QWidget* w) {
            auto* dialog = static_cast<gui::FrmNewBatch*>(w);
            dialog->txtNewBatchName->setText("old");
            test::OnModal([](QWidget* q) { return q->objectName() == "BatchExistsQuestion"; },
                          [dialog](QWidget* q) {
                              static_cast<QDialog*>(q)->reject(); // Cancel
                              QTimer::singleShot(0, dialog, [dialog] {
                                  QTest::mouseClick(dialog->cmdCancel, Qt::LeftButton);
                              });
                          });
            QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        });
        window.Action("NewBatch")->trigger();
        QVERIFY(!window.Batch()->IsOpen());
        QCOMPARE(window.lstView->count(), 0);
        QVERIFY(window.ScanView1->DocumentID().isEmpty());
        QCOMPARE(Viewer()->PageCount(), std::int16_t(0));
        QVERIFY(!window.Action("DeleteDocument")->isEnabled());
        // Both batches are as they were.
        QCOMPARE(Widths(BatchFolder("job") + "/D.tif"), Range(101, 102));
        QCOMPARE(Widths(BatchFolder("old") + "/X.tif"), Range(101, 101));
    }
};

QTEST_MAIN(ScenarioTest)
#include "ScenarioTest.moc"
