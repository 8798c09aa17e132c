/*
 * Drives the scan panel, alone and inside the main window, against three kinds of scanner: SANE's
 * test device, a scripted scanner the test steers directly, and a scripted helper process. A test
 * writes a ScannerConfig.xml into its own temporary application folder before it makes a panel,
 * then acts on the panel and compares its state with the stored records and the TIFF files. Scans
 * run while the event loop turns, so tests wait on signals or poll before they look at results,
 * and wait for the batch model to go idle before they count records. Message boxes are recorded in
 * a list that the tests compare, so an unexpected message fails them too.
 */
#include "GuiTestSupport.h"
#include "core/AppGlobals.h"
#include "core/FileUtil.h"
#include "core/Ini.h"
#include "docstore/Sidecar.h"
#include "gui/dialogs/FrmInput.h"
#include "gui/dialogs/FrmOpenBatch.h"
#include "gui/mainwindow/FrmMain.h"
#include "gui/scanpanel/FrmDeviceOptions.h"
#include "gui/scanpanel/FrmSplitDocForScan.h"
#include "gui/scanpanel/ScanImageView.h"
#include "gui/scanpanel/ScanView.h"
#include "gui/viewer/ImageView.h"
#include "gui/viewer/ViewerPrompts.h"
#include "imaging/Geometry.h"
#include "imaging/ImageFile.h"
#include "imaging/ImageProcess.h"
#include "imaging/TiffFile.h"
#include "model/BatchModel.h"
#include "scanning/SaneTestEnvironment.h"
#include "scanning/ScanSettingHelper.h"
#include "scanning/ScriptedScanner.h"
#include "scanning/remote/RemoteScanner.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <functional>
#include <optional>

using namespace ll;

namespace {

// Scanner options for SANE's test device: gray at 75 dpi from the feeder
// (ten pages), and the named profiles, which change nothing on the page and
// split the document every `splitEvery` pages when that is above 0.
QByteArray ScannerConfig(const QStringList& profiles, int splitEvery = 0) {
    // Pixel 1 and Resolution 75 are what the panel later shows as "灰阶" and "75"; the first test
    // relies on both.
    QString xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Setting><Scanners><Scanner>"
                  "<ShowScanner>0</ShowScanner><Pixel>1</Pixel><Resolution>75</Resolution>"
                  "<Duplex>0</Duplex><AutoFeed>1</AutoFeed><PageSize>1</PageSize>"
                  "<LMargin>0</LMargin><TMargin>0</TMargin><WMargin>2</WMargin>"
                  "<HMargin>2</HMargin></Scanner></Scanners>";
    // Each name becomes an element of its own and is not escaped, so it must be a valid XML name.
    // With splitEvery 2 the split block reads Used 1, DocSplitType 1, PageNums 2; with the default
    // 0 it reads Used 0, DocSplitType 2, PageNums 1, since max() keeps the count at 1 or more.
    for (const QString& p : profiles)
        xml += "<" + p +
               "><ImageProcess><AutoRotate>不旋转</AutoRotate><AutoDeskew>0</AutoDeskew>"
               "<AutoClearBlack>0</AutoClearBlack><AutoDespeckle>0</AutoDespeckle>"
               "<AutoCrop><Used>0</Used><Left>0</Left><Up>0</Up><Right>0</Right><Bottom>0</Bottom>"
               "</AutoCrop><AutoRemoveBlankPage>0</AutoRemoveBlankPage><AutoMergePage><Used>0"
               "</Used><MergePage>1</MergePage></AutoMergePage><AutoSplitPage><Used>0</Used>"
               "<SplitNum>2</SplitNum><Direction>0</Direction></AutoSplitPage><AutoSplitDoc>"
               "<Used>" +
               QString(splitEvery > 0 ? "1" : "0") + "</Used><DocSplitType>" +
               QString(splitEvery > 0 ? "1" : "2") + "</DocSplitType><PageNums>" +
               QString::number(std::max(splitEvery, 1)) +
               "</PageNums>"
               "<BarcodeRename>0</BarcodeRename><RemoveBarcodePage>0</RemoveBarcodePage>"
               "</AutoSplitDoc></ImageProcess></" +
               p + ">";
    xml += "</Setting>";
    // UTF-8 as the XML declaration says; the Chinese profile names and option values depend on it.
    return xml.toUtf8();
}

// Sees every event of the application while it lives.
class EventWatch : public QObject {
public:
    // Needs a QApplication. A filter on the application runs before the receiver handles the
    // event, so the callback sees an object as it is just before it reacts.
    explicit EventWatch(std::function<void(QObject*, QEvent*)> seen) : seen_(std::move(seen)) {
        qApp->installEventFilter(this);
    }
    // The filter goes before seen_ is destroyed, so no late event calls a dead function. Callbacks
    // that capture locals by reference need the watch declared after those locals.
    ~EventWatch() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        seen_(watched, event);
        // False passes the event on to its receiver; true would swallow it and freeze the widgets
        // under test.
        return false;
    }

private:
    std::function<void(QObject*, QEvent*)> seen_;
};

} // namespace

// Qt Test calls the private slots in the order they are declared, with init() before and cleanup()
// after each test. Helpers above the slots are not run as tests. Panels made without a window
// borrow batch_ by raw pointer, while a main window opens its batch itself and leaves batch_
// alone.
class ScanPanelTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir_;
    // Holds texts and captions in the order the messages came. Installing it again starts an empty
    // list, which the tests that loop over cases use.
    test::RecordedMessages messages_;
    // The open batch of the panels made without a window.
    std::unique_ptr<model::BatchModel> batch_;

    // Opens the batch `name` (made when missing) for such a panel.
    model::BatchModel* OpenBatchModel(const QString& name) {
        // The former model may still have work under way, which has to end before the model is
        // replaced.
        if (batch_)
            batch_->WaitIdle();
        // Pointers returned by an earlier call dangle from here on, so a panel that uses one must
        // be gone first.
        batch_ = std::make_unique<model::BatchModel>();
        // When opening fails the caller gets null, though batch_ keeps the unopened model.
        return batch_->Open(core::BatchRoot + "/" + name) ? batch_.get() : nullptr;
    }

    // Call it before making a panel: a new panel lists the profiles at once, so a later change
    // would go unseen.
    void WriteConfig(const QStringList& profiles, int splitEvery = 0) {
        QFile file(core::AppFolder + "/ScannerConfig.xml");
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(ScannerConfig(profiles, splitEvery));
        // Closing flushes the text to disk before the shared helper is dropped, so the next reader
        // finds the whole file.
        file.close();
        // The store reads the file when it is first used.
        scanning::SharedScanSettingHelper::Release();
    }

    // The folder is made first, as the dialog is to open a batch that exists.
    static void OpenBatch(gui::FrmMain& window, const QString& name) {
        core::CreateFolderTree(core::BatchRoot + "/" + name);
        test::OpenBatchThroughDialog(window, name);
    }

    // A panel over the scripted device (kept by `device`) with the batch
    // "B1" open and the scanner panel shown, as the operator sees it.
    std::unique_ptr<gui::ScanView> ScriptedPanel(test::ScriptedScanner** device,
                                                 bool opens = true) {
        // On failure `device` is left as it was, so callers start it at null and check the
        // returned panel before using either.
        model::BatchModel* batch = OpenBatchModel("B1");
        if (!batch)
            return nullptr;
        // The panel takes over the scripted scanner; `device` only borrows it and is valid just as
        // long as the panel lives.
        auto scripted = std::make_unique<test::ScriptedScanner>();
        // Set before the panel is made, because its buttons already depend on whether the device
        // opens by the time the caller gets it.
        scripted->opens = opens;
        *device = scripted.get();
        auto panel = std::make_unique<gui::ScanView>(nullptr, std::move(scripted));
        panel->SetBatchModel(batch);
        panel->resize(1000, 700);
        panel->show();
        panel->SetShowScanProfile(true);
        return panel;
    }
    // Runs `start` and waits for the scan it began to end.
    static bool ScanToEnd(gui::ScanView& panel, const std::function<void()>& start) {
        // The spy must listen before `start` runs, since the first signal comes while that call is
        // still in progress.
        QSignalSpy changed(&panel, &gui::ScanView::ScanningChanged);
        start();
        // A start that emitted nothing, or left the panel idle, counts as failure at once instead
        // of costing the full wait.
        if (changed.isEmpty() || !panel.IsScanning())
            return false;
        // The start has been counted already, so wait() returns on the next change, the end of the
        // scan. It turns the event loop meanwhile, which the scan needs to make progress. The
        // limit is two minutes.
        return changed.wait(120000) && !panel.IsScanning();
    }
    int StoredRecords(const QString& id) const {
        // Counts the pages in the document's records, not in the TIFF, so a test can hold one
        // against the other. It needs batch_ to be set, and gives -1 for a document without
        // records, which matches no expected count.
        const std::optional<docstore::Document> doc =
            docstore::GetDocumentForTifDB(batch_->Batch(), id);
        return doc ? doc->PageCount() : -1;
    }

private slots:
    // Runs once, before init() of the first test.
    void initTestCase() { test::EnsureSaneTestConfig(); }
    // Replacing dir_ deletes the folder of the round before, so no configuration file leaks from
    // one test into the next. The jam test also calls this by hand between its rounds.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        core::SetAppFolder(dir_->path());
        messages_.Install();
    }
    // Must cope with tests that never set batch_, and leave a state from which init() can start
    // again.
    void cleanup() {
        scanning::SharedScanSettingHelper::Release();
        messages_.Remove();
        if (batch_)
            batch_->WaitIdle();
        // The locals of a test are destroyed before cleanup() runs, so no panel still points at
        // the model here.
        batch_.reset();
    }

    void scanOfTheTestDeviceBecomesTheSelectedDocument() {
        WriteConfig({});
        gui::FrmMain window;
        window.resize(1280, 800);
        window.show();
        OpenBatch(window, "scan");
        gui::ScanView* panel = window.ScanView1;
        window.Action("ScanDocument")->trigger();
        QVERIFY(panel->ScannerPanel->isVisible());
        // The image stands to the right of the scanner panel instead of beneath it; once the panel
        // is closed, the last check of this test finds it back at x 0.
        QVERIFY(panel->ImageView1->x() > panel->ScannerPanel->width());
        QVERIFY2(panel->lblCurrentScannerName->text().startsWith("test"),
                 qPrintable(panel->lblCurrentScannerName->text()));
        QCOMPARE(panel->cboResolution->currentText(), QString("75"));
        QCOMPARE(panel->cboPixel->currentText(), QString("灰阶"));
        // No profiles: nothing to delete or edit, scans use none.
        QCOMPARE(panel->lstScanProFile->count(), 0);
        QVERIFY(!panel->btnDeleteProfile->isEnabled());
        QVERIFY(!panel->btnSettingProfile->isEnabled());
        QVERIFY(panel->btnScanNewDoc->isEnabled());
        QVERIFY(!panel->btnScanAppendPage->isEnabled());

        // The spies start after the batch is open, so their counts cover this one scan only.
        QSignalSpy created(panel, &gui::ScanView::ScanedNewDocumentEvent);
        QSignalSpy scanning(panel, &gui::ScanView::ScanningChanged);
        int pagesSeen = 0;
        bool toolbarRested = false;
        // Qt calls slots in the order they were connected. The toolbar must therefore be disabled
        // by a slot connected earlier, or before the signal is sent, for this check to see it.
        connect(panel, &gui::ScanView::ScanningChanged, this, [&](bool on) {
            // While pages arrive the window's own commands rest.
            if (on)
                toolbarRested = !window.findChild<QToolBar*>("tlMain")->isEnabled();
        });
        // The live view shows only while pages arrive, so it has to be sampled during the scan.
        // The largest count is kept, because the view is hidden again by the time the checks run.
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (panel->scanImgView->isVisible())
                pagesSeen = std::max(pagesSeen, panel->scanImgView->StoredCount());
        });
        watch.start(1);
        QTest::mouseClick(panel->btnScanNewDoc, Qt::LeftButton);
        // The click returns at once; the pages arrive while the window runs.
        QVERIFY(panel->IsScanning());
        QVERIFY(!panel->btnScanNewDoc->isEnabled());
        QVERIFY(panel->btnStopScan->isEnabled());
        // Runs the event loop until the new document is announced, so pages, timer and toolbar
        // changes are all handled in here.
        QVERIFY(created.wait(120000));
        watch.stop();
        test::Settle(window);

        QCOMPARE(created.count(), 1);
        // One change for the start and one for the end.
        QCOMPARE(scanning.count(), 2);
        QVERIFY(toolbarRested);
        QVERIFY(window.findChild<QToolBar*>("tlMain")->isEnabled());
        QVERIFY(messages_.texts.isEmpty());
        const QString id = panel->DocumentID();
        QVERIFY(!id.isEmpty());
        QCOMPARE(window.lstView->count(), 1);
        QCOMPARE(window.lstView->currentItem()->text(), id);
        // The panel, the window's list and the batch must agree on the same document and file.
        QCOMPARE(panel->ImageFullPath(), window.Batch()->Batch().DocumentImagePath(id));
        QCOMPARE(panel->PageCount(), std::int16_t(10));
        QCOMPARE(imaging::TifPagesCount(panel->ImageFullPath()), std::int16_t(10));
        // Not ten: the timer samples, and pages that follow each other quickly may fall between
        // two ticks.
        QVERIFY(pagesSeen >= 1);
        QVERIFY(!panel->scanImgView->isVisible());
        QVERIFY(panel->ImageView1->isVisible());
        QVERIFY(window.Action("DeleteDocument")->isEnabled());
        QVERIFY(panel->btnScanAppendPage->isEnabled());

        // The panel's "关闭" hides it and releases the toolbar key.
        QTest::mouseClick(panel->btnClose, Qt::LeftButton);
        QVERIFY(!panel->ScannerPanel->isVisible());
        QVERIFY(!window.Action("ScanDocument")->isChecked());
        QCOMPARE(panel->ImageView1->x(), 0);
    }

    // With "显示扫描仪对话框" the device's own options come up before the
    // scan; what the operator sets there is what the page is scanned with,
    // and 取消 scans nothing.
    void theDeviceDialogDecidesTheScan() {
        WriteConfig({});
        gui::FrmMain window;
        window.resize(1280, 800);
        window.show();
        OpenBatch(window, "dialog");
        gui::ScanView* panel = window.ScanView1;
        window.Action("ScanDocument")->trigger();
        panel->chkShowScanDlg->setChecked(true);

        // 取消: no scan, no document.
        bool seen = false;
        // Set up before the click, because the click opens a modal dialog and returns only when
        // that has closed. `seen` is therefore settled on the line after it.
        test::OnModal(test::IsA<gui::FrmDeviceOptions>, [&](QWidget* w) {
            seen = true;
            static_cast<gui::FrmDeviceOptions*>(w)->btnCancel->click();
        });
        QTest::mouseClick(panel->btnScanNewDoc, Qt::LeftButton);
        QVERIFY(seen);
        QVERIFY(!panel->IsScanning());
        QCOMPARE(window.lstView->count(), 0);
        QVERIFY(panel->btnScanNewDoc->isEnabled());

        // Made after the cancelled attempt, so what it catches can only come from the second one.
        QSignalSpy created(panel, &gui::ScanView::ScanedNewDocumentEvent);
        test::OnModal(test::IsA<gui::FrmDeviceOptions>, [&](QWidget* w) {
            auto* dialog = static_cast<gui::FrmDeviceOptions*>(w);
            // The device's groups are tabs; inactive options are greyed.
            QVERIFY(dialog->tabs->count() >= 2);
            // The dialog's controls are looked up by object name, which is the name of the device
            // option; the number box of the resolution adds "-value".
            auto* mode = dialog->findChild<QComboBox*>("mode");
            QVERIFY(mode);
            // Three-pass scanning exists only in colour: greyed until the
            // mode is set, as the device's list read again says.
            auto* threePass = dialog->findChild<QCheckBox*>("three-pass");
            QVERIFY(threePass);
            QVERIFY(!threePass->isEnabled());
            mode->setCurrentIndex(mode->findText("Color"));
            // Setting the index from code does not emit activated(), which Qt keeps for a choice
            // by the user. It is sent by hand so that the dialog reacts as it does to the
            // operator.
            emit mode->activated(mode->currentIndex());
            QVERIFY(threePass->isEnabled());
            auto* resolution = dialog->findChild<QDoubleSpinBox*>("resolution-value");
            QVERIFY(resolution);
            // Differs from the 75 in the configuration, so the finished page tells which of the
            // two values was used.
            resolution->setValue(100);
            // The source and the picture: one flatbed page, colour bars.
            auto* source = dialog->findChild<QComboBox*>("source");
            QVERIFY(source);
            source->setCurrentIndex(source->findText("Flatbed"));
            emit source->activated(source->currentIndex());
            dialog->btnScan->click();
        });
        QTest::mouseClick(panel->btnScanNewDoc, Qt::LeftButton);
        QVERIFY(created.wait(120000));
        test::Settle(window);
        QVERIFY2(messages_.texts.isEmpty(), qPrintable(messages_.texts.join('|')));
        const QString file = panel->ImageFullPath();
        // One page instead of the feeder's ten shows that the flatbed was used. Likewise 100 dpi
        // replaces 75, and 24 bits are three colour channels of 8, where gray would have 8 in all.
        QCOMPARE(imaging::TifPagesCount(file), std::int16_t(1));
        const auto info = imaging::GetImageInfo(file, 1);
        QVERIFY(info);
        QCOMPARE(info->xDpi, 100);
        QCOMPARE(info->bitsPerPixel, 24);
    }

    // After a scan the panel offers what the device offers: the scanner is
    // closed by then and cannot be asked. A device that does not open, or
    // has no paper, says so.
    void afterAScanThePanelOffersWhatTheDeviceOffers() {
        // The three outcomes: pages arrive, the device does not open, the device opens with an
        // empty feeder. In the second case the page count plays no part.
        const struct {
            bool opens;
            int pages;
            const char* message;
        } cases[] = {
            {true, 3, ""},
            {false, 10, "扫描仪打开失败"},
            {true, 0, "进纸器中没有纸张"},
        };
        for (const auto& c : cases) {
            const QString message = QString::fromUtf8(c.message);
            WriteConfig({});
            // init() runs once for the whole test, so each case empties the recorded messages
            // itself.
            messages_.Install();
            test::ScriptedScanner* device = nullptr;
            std::unique_ptr<gui::ScanView> panel = ScriptedPanel(&device, c.opens);
            QVERIFY(panel);
            // Can be set after the panel is made, as the count matters only once a scan starts.
            device->pages = c.pages;
            QCOMPARE(panel->btnScanNewDoc->isEnabled(), c.opens);
            QCOMPARE(panel->chkDuplex->isEnabled(), c.opens);
            // Even a device that does not open takes the panel into the scanning state and out
            // again; the failure is reported on the way, not by the starting call.
            QVERIFY(ScanToEnd(*panel, [&] { panel->ScanNewDocument(); }));
            QCOMPARE(panel->chkDuplex->isEnabled(), c.opens);
            QCOMPARE(panel->btnScanNewDoc->isEnabled(), c.opens);
            QCOMPARE(panel->btnScannerSetting->isEnabled(), c.opens);
            QCOMPARE(messages_.texts, message.isEmpty() ? QStringList() : QStringList{message});
            // A scan that brought no page must not leave an empty document file behind.
            QCOMPARE(QDir(batch_->Path()).entryList({"*.tif"}, QDir::Files).size(),
                     message.isEmpty() ? 1 : 0);
            QVERIFY(panel->ImageView1->isVisible());
            QVERIFY(!panel->scanImgView->isVisible());
            // The order matters: the model finishes its work, the panel lets go of it, and only
            // then do the files go. With the folder removed, the next case counts its documents
            // from zero.
            batch_->WaitIdle();
            panel.reset();
            QDir(core::BatchRoot).removeRecursively();
        }
    }

    void aJamKeepsThePagesAndContinuingScansOnIntoTheSameDocument() {
        // Both answers to the question, each in a fresh folder with its own batch.
        for (const bool goOn : {true, false}) {
            WriteConfig({});
            test::ScriptedScanner* device = nullptr;
            std::unique_ptr<gui::ScanView> panel = ScriptedPanel(&device);
            QVERIFY(panel);
            device->pages = 10;
            device->failAt = 4; // pages 1 to 3 come through, the fourth sheet jams
            QStringList asked;
            // Answers in place of the question dialog. It writes through `device`, so the panel
            // that owns the scanner must still be alive when it is asked.
            gui::SetYesNoQuestion([&](const QString& text, const QString&) {
                asked << text;
                // The operator clears the feeder: the seven sheets left go in.
                device->failAt = -1;
                device->pages = 7;
                return goOn;
            });
            // The answer function refers to locals of this round, so it is taken out again even
            // when a check returns early.
            auto restore = qScopeGuard([] { gui::SetYesNoQuestion({}); });
            // Continuing starts the next scan as the question is answered:
            // the panel is idle only once both have ended.
            QVERIFY(panel->ScanNewDocument());
            // Neither condition is enough alone. The panel may be idle before the question has
            // come, and the question may be answered while the second scan still runs.
            QVERIFY(
                QTest::qWaitFor([&] { return asked.size() == 1 && !panel->IsScanning(); }, 120000));
            batch_->WaitIdle();

            QCOMPARE(asked.size(), 1);
            // value(0) gives an empty name when there is no document, so the checks below fail
            // instead of the list access.
            const QString id = batch_->Documents().value(0);
            QCOMPARE(asked.front(), gui::ScanView::ContinueScanQuestion(
                                        QStringLiteral("扫描仪卡纸，扫描已停止"), 3, id));
            // The jam itself is not shown a second time.
            QVERIFY2(messages_.texts.isEmpty(), qPrintable(messages_.texts.join('|')));
            QCOMPARE(batch_->Documents().size(), 1);
            // Continuing adds the seven remaining sheets to the three kept, 3 + 7 = 10; declining
            // leaves the three.
            const int expected = goOn ? 10 : 3;
            QCOMPARE(StoredRecords(id), expected);
            QCOMPARE(imaging::TiffPageCount(batch_->Batch().DocumentImagePath(id)), expected);
            panel.reset();
            // Qt calls these only around the whole test, so the second round gets its clean start
            // by hand. The panel is reset first, because cleanup() destroys the model it points
            // at.
            cleanup();
            init();
        }
    }

    // The driver kills its process at the fourth sheet: the window stays, the
    // pages before it are kept, the operator is told, and the next scan
    // works with a new helper.
    void aDriverCrashKeepsThePagesAndTheNextScanWorks() {
        WriteConfig({});
        model::BatchModel* batch = OpenBatchModel("B1");
        QVERIFY(batch);
        // Made before the panel, so the folder outlives both scans. The marker path goes with
        // --once: the first scan ends at sheet 4, the second runs through.
        QTemporaryDir marker;
        gui::ScanView panel(
            nullptr, std::make_unique<scanning::remote::RemoteScanner>(
                         QStringLiteral(LEDGERLINE_SCRIPTED_HOST),
                         QStringList{"--crash-at", "4", "--once", marker.filePath("crashed")}));
        panel.SetBatchModel(batch);
        panel.resize(1000, 700);
        panel.show();

        QVERIFY(ScanToEnd(panel, [&] { QVERIFY(panel.ScanNewDocument()); }));
        batch_->WaitIdle();
        // Exactly one message, so the loss of the helper is not also reported as a second error.
        QCOMPARE(messages_.texts, QStringList{scanning::remote::kScannerNotRespondingText});
        QCOMPARE(batch_->Documents().size(), 1);
        const QString first = batch_->Documents().value(0);
        QCOMPARE(StoredRecords(first), 3);
        QCOMPARE(imaging::TiffPageCount(batch_->Batch().DocumentImagePath(first)), 3);

        // The same panel scans again without being rebuilt.
        QVERIFY(ScanToEnd(panel, [&] { QVERIFY(panel.ScanNewDocument()); }));
        batch_->WaitIdle();
        // The second scan makes a document of its own instead of adding to the broken-off one.
        QCOMPARE(batch_->Documents().size(), 2);
        QCOMPARE(StoredRecords(batch_->Documents().value(1)), 10);
    }

    void insertScanKeepsTheDocumentInSightAndShowsEachPageWhereItLands() {
        WriteConfig({});
        test::ScriptedScanner* device = nullptr;
        std::unique_ptr<gui::ScanView> panel = ScriptedPanel(&device);
        QVERIFY(panel);
        device->pages = 5;
        QVERIFY(ScanToEnd(*panel, [&] { panel->ScanNewDocument(); }));
        const QString id = panel->DocumentID();
        panel->LoadImage(batch_->Batch().DocumentImagePath(id));
        QVERIFY(test::Settle(*panel->ImageView1));
        // Page 2 is the insertion point; the numbers checked below follow from it.
        panel->GotoPage(2);
        QCOMPARE(panel->PageCount(), std::int16_t(5));

        device->pages = 3;
        struct Seen {
            bool visible;
            int selected, count;
        };
        std::vector<Seen> seen;
        // The signal comes as each page lands. The test on IsScanning leaves out selection changes
        // outside the scan, so exactly one entry per new page is expected.
        connect(panel.get(), &gui::ScanView::SelectedPageNumEvent, this, [&] {
            if (panel->IsScanning())
                seen.push_back(
                    {panel->ImageView1->isVisible(), panel->SelectedPageNum(), panel->PageCount()});
        });
        QVERIFY(ScanToEnd(*panel, [&] {
            // The checks below run straight after the click, before the event loop has delivered a
            // page, hence still five pages.
            QTest::mouseClick(panel->btnScanInsertPage, Qt::LeftButton);
            // The document stays on view; nothing covers it.
            QVERIFY(panel->ImageView1->isVisible());
            QVERIFY(!panel->scanImgView->isVisible());
            QCOMPARE(panel->PageCount(), std::int16_t(5));
        }));
        QCOMPARE(int(seen.size()), 3);
        // Pages go in at the selected place and push the rest back. The entries are page 2 of 6,
        // page 3 of 7 and page 4 of 8; each new page is the selected one when it is recorded.
        for (int i = 0; i < 3; ++i) {
            QVERIFY(seen[std::size_t(i)].visible);
            QCOMPARE(seen[std::size_t(i)].selected, 2 + i);
            QCOMPARE(seen[std::size_t(i)].count, 6 + i);
        }
        // As the page-by-page insert leaves it: behind the inserted pages.
        QCOMPARE(panel->PageCount(), std::int16_t(8));
        // Two plus three inserted pages: the selection rests on what was page 2 before the scan.
        QCOMPARE(panel->SelectedPageNum(), std::int16_t(5));
        QCOMPARE(StoredRecords(id), 8);
        QVERIFY(messages_.texts.isEmpty());
    }

    void documentSplitAfterAScanShowsItsProgress() {
        // The only profile in the list, splitting after every second page. The scan names no
        // profile itself, so this relies on the first one being selected in a new panel.
        WriteConfig({"分割"}, 2);
        test::ScriptedScanner* device = nullptr;
        std::unique_ptr<gui::ScanView> panel = ScriptedPanel(&device);
        QVERIFY(panel);
        device->pages = 5;
        // The split window, as it is shown and as it is last seen.
        QString caption, lastStatus;
        int lastValue = -1;
        bool shown = false;
        // The split form is made and closed within the scan, where the test holds no pointer to
        // it, so it is caught by its events. The cast gives null for other objects, which are
        // passed over.
        EventWatch watch([&](QObject* object, QEvent* event) {
            auto* form = qobject_cast<gui::FrmSplitDocForScan*>(object);
            if (!form)
                return;
            if (event->type() == QEvent::Show) {
                shown = true;
                caption = form->windowTitle();
            } else if (event->type() == QEvent::Hide) {
                // Read as the form hides, since it may be destroyed soon after.
                lastStatus = form->lblDescription->text();
                lastValue = form->ProgressBar1->value();
            }
        });
        QSignalSpy created(panel.get(), &gui::ScanView::ScanedNewDocumentEvent);
        QVERIFY(ScanToEnd(*panel, [&] { panel->ScanNewDocument(); }));
        // Three documents come out of the split, but the scan is still announced as one.
        QCOMPARE(created.count(), 1);
        QVERIFY(shown);
        QCOMPARE(caption, QString("扫描预处理-文档分割"));
        QCOMPARE(lastStatus, QString("分割文档成功!"));
        QCOMPARE(lastValue, 100);
        // Either is fine: the form already destroyed, or still there but hidden.
        QVERIFY(panel->window()->findChildren<gui::FrmSplitDocForScan*>().isEmpty() ||
                !panel->window()->findChild<gui::FrmSplitDocForScan*>()->isVisible());
        // Pages 1-2, 3-4 and 5; the scanned document is gone.
        const QStringList docs = QDir(batch_->Path()).entryList({"*.tif"}, QDir::Files);
        // Five pages in groups of two give 2 + 2 + 1. Had the scanned document stayed, there would
        // be four files.
        QCOMPARE(docs.size(), 3);
        QVERIFY(docs.contains(panel->DocumentID() + ".tif"));
        // The panel ends on one of the two-page documents, not on the last one, which holds a
        // single page.
        QCOMPARE(StoredRecords(panel->DocumentID()), 2);
        QVERIFY(messages_.texts.isEmpty());
    }

    // Closing the window mid-scan stops the scan, waits for it, and leaves a
    // whole document with matching records.
    void closingTheWindowMidScanEndsTheScanFirst() {
        WriteConfig({});
        gui::FrmMain window;
        window.resize(1280, 800);
        window.show();
        OpenBatch(window, "closing");
        gui::ScanView* panel = window.ScanView1;
        window.Action("ScanDocument")->trigger();
        QTest::mouseClick(panel->btnScanNewDoc, Qt::LeftButton);
        QVERIFY(panel->IsScanning());
        // The window refuses to close at once and goes by itself when the scan is over.
        window.close();
        QVERIFY(window.isVisible()); // not before the scan has ended
        // Keeps the event loop running while it polls, without which the scan could not end.
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 120000);
        QVERIFY(messages_.texts.isEmpty());
        const QDir batch(core::BatchRoot + "/closing");
        // How many pages got through depends on timing, so no number is demanded. Whatever file
        // exists must have as many pages as its records say.
        for (const QString& file : batch.entryList({"*.tif"}, QDir::Files)) {
            const QString id = QFileInfo(file).completeBaseName();
            // For "X.tif" the id is "X" and the records lie beside it in "X.tif.db". They are read
            // straight from disk, as batch_ is not set in this test.
            const std::optional<docstore::Document> records =
                docstore::ReadSidecarFile(batch.filePath(file + ".db"), id);
            QVERIFY(records);
            QCOMPARE(imaging::TifPagesCount(batch.filePath(file)), records->PageCount());
        }
    }

    void deletingAProfileRemovesItFromTheFile() {
        WriteConfig({"甲", "乙", "丙"});
        // Profiles need neither a batch nor a visible panel.
        gui::ScanView panel;
        QCOMPARE(panel.lstScanProFile->count(), 3);
        QCOMPARE(panel.lstScanProFile->currentRow(), 0);
        QCOMPARE(panel.SelectedProfile()->ScannerName, QString("甲"));
        panel.lstScanProFile->setCurrentRow(1);
        QCOMPARE(panel.SelectedProfile()->ScannerName, QString("乙"));
        QTest::mouseClick(panel.btnDeleteProfile, Qt::LeftButton);
        QCOMPARE(panel.lstScanProFile->count(), 2);
        QCOMPARE(panel.lstScanProFile->item(1)->text(), QString("丙"));
        // The deleted profile was the selected one, so the selection falls back to the first.
        QCOMPARE(panel.SelectedProfile()->ScannerName, QString("甲"));
        // Read from disk, because the list alone would not show whether the deletion was saved.
        QFile file(core::AppFolder + "/ScannerConfig.xml");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString xml = QString::fromUtf8(file.readAll());
        QVERIFY(!xml.contains("<乙>"));
        QVERIFY(xml.contains("<丙>"));
        // The empty entry of the drop-down list means no profile.
        panel.cboScanImageProcessSetting->activated(0);
        // No profile is a null pointer, so code that reads settings from it has to check first.
        QVERIFY(!panel.SelectedProfile());
    }

    void pageCommandsNeedADocumentAndTheNameOptionIsKept() {
        WriteConfig({});
        {
            gui::ScanView panel;
            // The key is passed on as the failure text, which names the button that broke the
            // loop.
            for (const char* key :
                 {"AppendPageFromScan", "InsertPageFromScan", "AppendPageFromFile",
                  "InsertPageFromFile", "DeletePage", "Print"})
                QVERIFY2(!panel.Button(key)->isEnabled(), key);
            QVERIFY(panel.Button("SelectScanner")->isEnabled());
            QVERIFY(!panel.btnScanAppendPage->isEnabled());
            QVERIFY(!panel.btnScanInsertPage->isEnabled());
            // The panel is never shown, so isVisible() would be false in any case. isVisibleTo()
            // tells whether the toolbar would show together with its panel.
            QVERIFY(!panel.tlDoc->isVisibleTo(&panel));
            // Missing from data.ini: clear, and written back as "0".
            QVERIFY(!panel.chkInputDocName->isChecked());
            // The fallback "x" would come back if the entry were missing, so "0" proves that it
            // was written.
            QCOMPARE(core::ReadIni(core::IniFilePath(), "ScanView", "InputDocName", "x"),
                     QString("0"));
            panel.chkInputDocName->setChecked(true);
            // The first panel is ended and destroyed before the entry is read again and a second
            // panel starts from it.
            panel.Terminate();
        }
        QCOMPARE(core::ReadIni(core::IniFilePath(), "ScanView", "InputDocName", "x"), QString("1"));
        gui::ScanView again;
        QVERIFY(again.chkInputDocName->isChecked());
    }

    void importWithoutAnOpenBatchSaysSo() {
        WriteConfig({});
        const QString page = dir_->path() + "/page.png";
        // A real image, so that the refusal below can only be due to the batch.
        QVERIFY(test::WritePage(page));
        // A panel without a batch, and one whose batch has none open.
        model::BatchModel closed;
        for (model::BatchModel* batch : {static_cast<model::BatchModel*>(nullptr), &closed}) {
            messages_.Install();
            gui::ScanView panel;
            panel.SetBatchModel(batch);
            QVERIFY(!panel.ImportDocumentEx(QString())); // nothing chosen: nothing to say
            QVERIFY(messages_.texts.isEmpty());
            QVERIFY(!panel.ImportDocumentEx(page));
            QCOMPARE(messages_.texts, QStringList{"请先打开文档包！"});
            QCOMPARE(messages_.captions, QStringList{core::AppTitle});
            // A refused import must not leave the panel pointing at a document.
            QVERIFY(panel.DocumentID().isEmpty());
        }
    }

    void movePageAsksWithTheInputDialog() {
        WriteConfig({});
        // Used only for its paths: folder and file are in place before the model opens the batch.
        const core::BatchContext move(core::BatchRoot + "/move");
        QVERIFY(core::CreateFolderTree(move.Path()));
        const QString file = move.DocumentImagePath("D");
        // Each page has its own width, which serves as its name when the order is checked.
        for (int width : {100, 120, 140})
            QVERIFY(imaging::AppendTiffPage(file, imaging::BlankCanvas(width, 40, 1)).ok());
        // Reads the file afresh on each call; pages count from 1, not 0.
        auto widths = [&file] {
            QList<int> out;
            for (int p = 1; p <= imaging::TiffPageCount(file); ++p)
                out << imaging::GetImageInfo(file, p)->width;
            return out;
        };
        gui::ScanView panel;
        panel.SetBatchModel(OpenBatchModel("move"));
        QVERIFY(panel.BatchModel());
        panel.LoadImage(file);
        QVERIFY(test::Settle(*panel.ImageView1));
        QCOMPARE(panel.SelectedPageNum(), std::int16_t(1));

        // An empty answer keeps the dialog open; one without a number is no page.
        bool openAfterEmpty = false;
        QString asked;
        // MovePage() runs the dialog and returns when it closes, so the answers are prepared
        // beforehand. One dialog serves both, as the blank answer does not close it.
        test::OnModal(test::IsA<gui::FrmInput>, [&](QWidget* w) {
            auto* dialog = static_cast<gui::FrmInput*>(w);
            asked = dialog->windowTitle() + "|" + dialog->Label1->text();
            // Spaces alone count as empty.
            dialog->txtInput->setText("  ");
            QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
            openAfterEmpty = dialog->isVisible();
            dialog->txtInput->setText("x");
            QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        });
        panel.MovePage();
        QCOMPARE(asked, QString("移动页|把第【1】页移动到指定的页码："));
        QVERIFY(openAfterEmpty);
        // The first message comes from the open dialog, the second after it has closed with "x".
        QCOMPARE(messages_.texts, QStringList({"输入的值不能为空!", "页码不存在！"}));
        QCOMPARE(widths(), QList<int>({100, 120, 140}));

        // The leading number of the answer is the page's new place.
        messages_.texts.clear();
        test::OnModal(test::IsA<gui::FrmInput>, [](QWidget* w) {
            auto* dialog = static_cast<gui::FrmInput*>(w);
            dialog->txtInput->setText("3页");
            QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        });
        panel.MovePage();
        QVERIFY(test::Settle(*panel.ImageView1));
        QVERIFY(messages_.texts.isEmpty());
        // Page 1, 100 wide, goes to place 3 and the other two move up: 100, 120, 140 becomes 120,
        // 140, 100.
        QCOMPARE(widths(), QList<int>({120, 140, 100}));
        panel.Terminate();
    }
};

// Supplies main() with an application object. The moc file is included below the class because a
// Q_OBJECT class defined in a .cpp file has no header for moc to work from.
QTEST_MAIN(ScanPanelTest)
#include "ScanPanelTest.moc"
