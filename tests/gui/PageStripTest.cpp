// The page strip in the real main window: pages dragged with the mouse (one
// or several, far down a long document), removed with Delete, the selection
// in step with the viewer, the marks shown, pages appearing as they are
// scanned, and the dock staying as the operator left it. After each edit
// the file on disk says where every page went, and every picture the strip
// shows is the picture of the page at its number.
#include "gui/viewer/PageStrip.h"

#include "GuiTestSupport.h"
#include "gui/mainwindow/PageStripDock.h"
#include "gui/viewer/PageStripModel.h"
#include "gui/viewer/PageTile.h"
#include "gui/viewer/ViewerPrompts.h"
#include "model/WidthPages.h"
#include "scanning/SaneTestEnvironment.h"
#include "scanning/ScriptedScanner.h"

#include <QComboBox>
#include <QDir>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <vector>

using namespace ll;

namespace {

QString BatchFolder(const QString& name) {
    return core::BatchRoot + "/" + name;
}

// Pages told apart by their width: 101, 102, ... for pages 1, 2, ...
void MakeDocument(const QString& batch, const QString& name, int pages) {
    QDir().mkpath(BatchFolder(batch));
    std::vector<int> widths;
    for (int p = 0; p < pages; ++p)
        widths.push_back(101 + p);
    test::MakeWidthDocument(BatchFolder(batch) + "/" + name + ".tif", widths);
}

// The widths of a document of `count` pages after `pages` went, in order,
// in front of page `before`.
std::vector<int> Moved(int count, std::vector<int> pages, int before) {
    std::sort(pages.begin(), pages.end());
    std::vector<int> front, back, moved;
    for (int p = 1; p <= count; ++p) {
        if (std::find(pages.begin(), pages.end(), p) != pages.end())
            moved.push_back(100 + p);
        else
            (p < before ? front : back).push_back(100 + p);
    }
    front.insert(front.end(), moved.begin(), moved.end());
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

} // namespace

class PageStripTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> home_;
    test::RecordedMessages messages_;
    std::unique_ptr<gui::FrmMain> window_;
    test::ScriptedScanner* device_ = nullptr;
    bool answer_ = true;

    gui::FrmMain& OpenWindowOn(const QString& batch) {
        auto scanner = std::make_unique<test::ScriptedScanner>();
        device_ = scanner.get();
        window_ = std::make_unique<gui::FrmMain>(nullptr, std::move(scanner));
        window_->resize(1400, 900);
        window_->show();
        if (!batch.isEmpty())
            test::OpenBatchThroughDialog(*window_, batch);
        // Keys go where the operator's would: the window is the active one.
        window_->activateWindow();
        return *window_;
    }
    gui::ImageView* Viewer() const { return window_->ScanView1->ImageView1; }
    gui::PageStrip* Strip() const { return window_->findChild<gui::PageStrip*>(); }
    gui::PageStripModel* Pages() const { return Strip()->Pages(); }
    // The edits asked for ran, the strip took them in and shows the
    // viewer's document with its pictures in sight.
    bool Settled() const {
        test::Settle(*window_);
        return QTest::qWaitFor(
            [this] {
                return Strip()->DocumentModel() == Viewer()->DocumentModel() && Pages()->InStep() &&
                       Strip()->PicturesDrawn();
            },
            20000);
    }
    void ScrollTo(int page) {
        Strip()->scrollTo(Pages()->index(page - 1), QAbstractItemView::PositionAtTop);
        QCoreApplication::processEvents();
    }
    void Click(int page, Qt::KeyboardModifiers modifiers = {}) {
        if (!Strip()->viewport()->rect().contains(Strip()->PageRect(page)))
            ScrollTo(page);
        QTest::mouseClick(Strip()->viewport(), Qt::LeftButton, modifiers,
                          Strip()->PageRect(page).center());
    }
    // A point in the gap in front of page `before` (count + 1: behind the
    // last page).
    QPoint GapPoint(int before) const {
        const int rows = Pages()->rowCount();
        const QRect cell = Strip()->PageRect(std::min(before, rows));
        if (!Strip()->Vertical())
            return before <= rows ? QPoint(cell.left() + 3, cell.center().y())
                                  : QPoint(cell.right() - 3, cell.center().y());
        return before <= rows ? QPoint(cell.center().x(), cell.top() + 3)
                              : QPoint(cell.center().x(), cell.bottom() - 3);
    }
    // Every picture shown is the picture of the page the file holds at its
    // number.
    void CheckPictures(const QString& file) const {
        const std::vector<int> widths = test::Widths(file);
        QCOMPARE(Pages()->rowCount(), int(widths.size()));
        for (int row = 0; row < Pages()->rowCount(); ++row)
            if (Pages()->HasPicture(row))
                QCOMPARE(
                    Pages()->index(row).data(gui::PageStripModel::PageSizeRole).toSize().width(),
                    widths[std::size_t(row)]);
    }

private slots:
    void initTestCase() { test::EnsureSaneTestConfig(); }
    void init() {
        home_ = std::make_unique<QTemporaryDir>();
        core::SetAppFolder(home_->path());
        QVERIFY(test::WriteMinimalScannerConfig());
        messages_.Install();
        answer_ = true;
        gui::SetYesNoQuestion([this](const QString&, const QString&) { return answer_; });
    }
    void cleanup() {
        if (window_)
            window_->Shutdown();
        window_.reset();
        gui::SetYesNoQuestion({});
        gui::SetTextQuestion({});
        messages_.Remove();
        scanning::SharedScanSettingHelper::Release();
    }

    // Pages picked with clicks (Ctrl adds one, Shift a run) and dragged to a
    // gap with the mouse land there in their order; the pages that only made
    // room keep theirs. A drag held at the strip's end scrolls it, so a page
    // goes to the end of 500. With the dock above the viewer the pages stand
    // in a row.
    void dragMovesThePagesPicked_data() {
        QTest::addColumn<QList<int>>("clicks"); // the first plain, the rest with Ctrl
        QTest::addColumn<int>("shiftClick");    // then with Shift; 0 none
        QTest::addColumn<int>("pressed");       // the page the drag starts on
        QTest::addColumn<int>("before");
        QTest::addColumn<bool>("inRow");
        QTest::newRow("one page down") << QList<int>{3} << 0 << 3 << 6 << false;
        QTest::newRow("one page up") << QList<int>{8} << 0 << 8 << 6 << false;
        QTest::newRow("pages from both sides of the gap")
            << QList<int>{7, 2, 4} << 0 << 4 << 6 << false;
        QTest::newRow("a run to the front") << QList<int>{4} << 6 << 5 << 1 << false;
        QTest::newRow("pages already in place") << QList<int>{3, 4} << 0 << 4 << 5 << false;
        QTest::newRow("to the end, scrolling there") << QList<int>{2} << 0 << 2 << 501 << false;
        QTest::newRow("in a row above the viewer") << QList<int>{7, 3} << 0 << 7 << 2 << true;
    }
    void dragMovesThePagesPicked() {
        QFETCH(QList<int>, clicks);
        QFETCH(int, shiftClick);
        QFETCH(int, pressed);
        QFETCH(int, before);
        QFETCH(bool, inRow);
        MakeDocument("job", "D", 500);
        OpenWindowOn("job");
        QVERIFY(Settled());
        const QString file = BatchFolder("job") + "/D.tif";
        gui::PageStrip* strip = Strip();
        QCOMPARE(Pages()->rowCount(), 500);
        if (inRow) {
            window_->addDockWidget(Qt::TopDockWidgetArea,
                                   window_->findChild<gui::PageStripDock*>());
            QTRY_VERIFY(!strip->Vertical());
            QVERIFY(Settled());
        }

        for (int i = 0; i < clicks.size(); ++i)
            Click(clicks[i], i == 0 ? Qt::NoModifier : Qt::ControlModifier);
        if (shiftClick)
            Click(shiftClick, Qt::ShiftModifier);
        std::vector<int> picked(clicks.begin(), clicks.end());
        for (int p = clicks.front() + 1; p <= shiftClick; ++p)
            picked.push_back(p);
        std::sort(picked.begin(), picked.end());
        QCOMPARE(strip->SelectedPages(), picked);

        ScrollTo(std::max(1, std::min(pressed, before) - 1));
        QVERIFY(Settled());
        QVERIFY(Pages()->HasPicture(pressed - 1));
        QWidget* area = strip->viewport();
        const QPoint from = strip->PageRect(pressed).center();
        QTest::mousePress(area, Qt::LeftButton, {}, from);
        QTest::mouseMove(area, from + (inRow ? QPoint(12, 0) : QPoint(0, 12)));
        QVERIFY(strip->Dragging());
        if (before > 10) {
            // Held past the strip's end until it has scrolled there.
            QTest::mouseMove(area, QPoint(from.x(), area->height() + 20));
            QScrollBar* bar = strip->verticalScrollBar();
            QTRY_VERIFY_WITH_TIMEOUT(bar->value() == bar->maximum(), 60000);
        }
        const QPoint to = GapPoint(before);
        QTest::mouseMove(area, to);
        QCOMPARE(strip->DropBefore(to), before);
        QTest::mouseRelease(area, Qt::LeftButton, {}, to);
        QVERIFY(!strip->Dragging());

        // The moves reach the strip before any page is drawn again: the
        // page dragged keeps its picture under its new number.
        Viewer()->DocumentModel()->WaitIdle();
        const std::vector<int> expected = Moved(500, picked, before);
        QCOMPARE(test::Widths(file), expected);
        const int landed =
            int(std::find(expected.begin(), expected.end(), 100 + pressed) - expected.begin());
        QVERIFY(Pages()->HasPicture(landed));
        CheckPictures(file);

        QVERIFY(Settled());
        CheckPictures(file);
        // The pages stay picked where they landed, the viewer on one of them.
        std::vector<int> landedPages;
        for (int p : picked)
            landedPages.push_back(
                int(std::find(expected.begin(), expected.end(), 100 + p) - expected.begin()) + 1);
        std::sort(landedPages.begin(), landedPages.end());
        QCOMPARE(strip->SelectedPages(), landedPages);
        QVERIFY(std::find(landedPages.begin(), landedPages.end(), Viewer()->SelectedPageNum()) !=
                landedPages.end());
        QVERIFY2(messages_.texts.isEmpty(), qPrintable(messages_.texts.join('|')));
    }

    // Delete removes the pages selected in the strip, after the viewer's
    // question, and nothing else (the window's 删除页 key does not act as
    // well); a document keeps at least one page.
    void deleteRemovesTheSelectedPages_data() {
        QTest::addColumn<QList<int>>("clicks"); // the first plain, the rest with Ctrl
        QTest::addColumn<bool>("answer");
        QTest::addColumn<std::vector<int>>("expected");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("one page") << QList<int>{3} << true
                                  << std::vector<int>{101, 102, 104, 105, 106} << QStringList{};
        QTest::newRow("several pages")
            << QList<int>{5, 2, 4} << true << std::vector<int>{101, 103, 106} << QStringList{};
        QTest::newRow("answered no")
            << QList<int>{2} << false << std::vector<int>{101, 102, 103, 104, 105, 106}
            << QStringList{};
        QTest::newRow("every page") << QList<int>{1, 2, 3, 4, 5, 6} << true
                                    << std::vector<int>{101, 102, 103, 104, 105, 106}
                                    << QStringList{"文档至少要保留一页，因此不能删除所有页!"};
    }
    void deleteRemovesTheSelectedPages() {
        QFETCH(QList<int>, clicks);
        QFETCH(bool, answer);
        QFETCH(std::vector<int>, expected);
        QFETCH(QStringList, messages);
        MakeDocument("job", "D", 6);
        OpenWindowOn("job");
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        QVERIFY(Settled());
        for (int i = 0; i < clicks.size(); ++i)
            Click(clicks[i], i == 0 ? Qt::NoModifier : Qt::ControlModifier);
        QVERIFY(Strip()->hasFocus());
        answer_ = answer;
        QTest::keyClick(Strip(), Qt::Key_Delete);
        QVERIFY(Settled());
        const QString file = BatchFolder("job") + "/D.tif";
        QCOMPARE(test::Widths(file), expected);
        QCOMPARE(messages_.texts, messages);
        CheckPictures(file);
        QCOMPARE(Viewer()->PageCount(), std::int16_t(expected.size()));
        // After a removal the strip selects the page the viewer shows.
        if (expected.size() < 6)
            QTRY_COMPARE(Strip()->SelectedPages(), std::vector<int>{Viewer()->SelectedPageNum()});
    }

    // The page selected in the strip is the viewer's, and the other way
    // round; a double click shows a page in the viewer.
    void selectionInStepWithTheViewer() {
        MakeDocument("job", "D", 30);
        OpenWindowOn("job");
        QVERIFY(Settled());
        gui::PageStrip* strip = Strip();
        QCOMPARE(strip->SelectedPages(), std::vector<int>{1});

        Click(4);
        QCOMPARE(Viewer()->SelectedPageNum(), std::int16_t(4));
        QCOMPARE(Viewer()->cboPage->currentText(), QString("4"));

        // Chosen in the page box: the strip follows and shows it.
        Viewer()->cboPage->setCurrentIndex(24);
        QTRY_COMPARE(strip->SelectedPages(), std::vector<int>{25});
        QCOMPARE(strip->currentIndex().row(), 24);
        QVERIFY(strip->viewport()->rect().intersects(strip->PageRect(25)));
        Viewer()->NextPage();
        QTRY_COMPARE(strip->SelectedPages(), std::vector<int>{26});

        // Picking more pages keeps them picked; the viewer shows the last.
        Click(24, Qt::ControlModifier);
        QCOMPARE(strip->SelectedPages(), (std::vector<int>{24, 26}));
        QCOMPARE(Viewer()->SelectedPageNum(), std::int16_t(24));
        QTest::qWait(50);
        QCOMPARE(strip->SelectedPages(), (std::vector<int>{24, 26}));

        // Keys move the selection, the viewer with it.
        strip->setFocus();
        QTest::keyClick(strip, Qt::Key_Up);
        QCOMPARE(Viewer()->SelectedPageNum(), std::int16_t(23));

        ScrollTo(27);
        const QPoint at = strip->PageRect(28).center();
        QTest::mouseDClick(strip->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(Viewer()->SelectedPageNum(), std::int16_t(28));
        QCOMPARE(Viewer()->ImgView[0]->TagPage(), 28);
        QCOMPARE(strip->SelectedPages(), std::vector<int>{28});
    }

    // Each page shows its marks as the viewer does, and follows them.
    void marksShowOnThePages_data() {
        QTest::addColumn<int>("mark"); // the viewer's mark codes
        QTest::addColumn<QString>("remark");
        QTest::addColumn<QString>("barcode");
        QTest::newRow("blank page") << 1 << QString("空白页") << QString();
        QTest::newRow("page to delete") << 2 << QString("删除页") << QString();
        QTest::newRow("barcode") << 3 << QString() << QString("A-17");
    }
    void marksShowOnThePages() {
        QFETCH(int, mark);
        QFETCH(QString, remark);
        QFETCH(QString, barcode);
        MakeDocument("job", "D", 4);
        OpenWindowOn("job");
        QVERIFY(Settled());
        gui::SetTextQuestion(
            [](const QString&, const QString&, const QString&) { return QString("A-17"); });
        Click(3);
        QVERIFY(Viewer()->RemarkSelectedPage(model::PageMark(mark), true));
        QVERIFY(Settled());
        for (int row = 0; row < 4; ++row) {
            const QModelIndex index = Pages()->index(row);
            QCOMPARE(index.data(gui::PageStripModel::RemarkRole).toString(),
                     row == 2 ? remark : QString());
            QCOMPARE(index.data(gui::PageStripModel::BarcodeRole).toString(),
                     row == 2 ? barcode : QString());
        }
        QVERIFY(Viewer()->RemarkSelectedPage(model::PageMark(mark), false));
        QVERIFY(Settled());
        QVERIFY(Pages()->index(2).data(gui::PageStripModel::RemarkRole).toString().isEmpty());
        QVERIFY(Pages()->index(2).data(gui::PageStripModel::BarcodeRole).toString().isEmpty());
    }

    // Scanned pages appear in the strip one by one as they are stored: in
    // the document on view where they go in, and in a new document, which
    // the strip shows while the viewer waits for the scan to end.
    void scannedPagesAppear_data() {
        QTest::addColumn<bool>("newDocument");
        QTest::addColumn<QList<int>>("counts"); // the strip's rows after each change
        QTest::newRow("into the document on view") << false << QList<int>{5, 6, 7};
        QTest::newRow("a new document") << true << QList<int>{1, 2, 3};
    }
    void scannedPagesAppear() {
        QFETCH(bool, newDocument);
        QFETCH(QList<int>, counts);
        MakeDocument("job", "D", 4);
        gui::FrmMain& window = OpenWindowOn("job");
        QVERIFY(Settled());
        device_->pages = 3;
        Click(2);
        window.Action("ScanDocument")->trigger();
        QList<int> seen;
        gui::PageStripModel* pages = Pages();
        const auto note = [&seen, pages] {
            if (pages->rowCount() > 0)
                seen << pages->rowCount();
        };
        QObject listening;
        connect(pages, &QAbstractItemModel::rowsInserted, &listening, note);
        connect(pages, &QAbstractItemModel::modelReset, &listening, note);
        gui::ScanView* panel = window.ScanView1;
        QTest::keyClick(window.lstView, newDocument ? Qt::Key_A : Qt::Key_I, Qt::ControlModifier);
        QVERIFY(panel->IsScanning());
        QTRY_VERIFY_WITH_TIMEOUT(!panel->IsScanning(), 60000);
        QVERIFY(Settled());
        // Each page as it was stored, one at a time.
        QVERIFY2(seen.size() >= counts.size() && seen.mid(seen.size() - counts.size()) == counts,
                 qPrintable(QString("rows seen: %1").arg([&seen] {
                     QStringList s;
                     for (int n : seen)
                         s << QString::number(n);
                     return s.join(',');
                 }())));
        QCOMPARE(Strip()->DocumentModel(), Viewer()->DocumentModel());
        const QString file = Viewer()->ImageFullPath();
        QCOMPARE(test::Widths(file), newDocument ? (std::vector<int>{8, 8, 8})
                                                 : (std::vector<int>{101, 8, 8, 8, 102, 103, 104}));
        CheckPictures(file);
        QVERIFY2(messages_.texts.isEmpty(), qPrintable(messages_.texts.join('|')));
    }

    // The dock stays as the operator left it, hidden by the window's
    // command or its own close button, from one run to the next.
    void dockStaysAsLeft_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("shown");
        QTest::newRow("hidden by the command") << "command" << false;
        QTest::newRow("hidden by its close button") << "close" << false;
        QTest::newRow("hidden and shown again") << "command twice" << true;
        QTest::newRow("left as it was") << "" << true;
    }
    void dockStaysAsLeft() {
        QFETCH(QString, how);
        QFETCH(bool, shown);
        OpenWindowOn({});
        auto* dock = window_->findChild<gui::PageStripDock*>();
        QAction* command = window_->Action("mnuPageStrip");
        QVERIFY(dock && command);
        QVERIFY(dock->isVisible());
        QVERIFY(command->isChecked());
        if (how.startsWith("command"))
            command->trigger();
        if (how == "command twice")
            command->trigger();
        if (how == "close")
            dock->close();
        QCOMPARE(dock->isVisible(), shown);
        QCOMPARE(command->isChecked(), shown);
        window_->Shutdown();
        window_.reset();

        OpenWindowOn({});
        dock = window_->findChild<gui::PageStripDock*>();
        QCOMPARE(dock->isVisible(), shown);
        QCOMPARE(window_->Action("mnuPageStrip")->isChecked(), shown);
    }
};

QTEST_MAIN(PageStripTest)
#include "PageStripTest.moc"
