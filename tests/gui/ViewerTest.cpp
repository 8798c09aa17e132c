/*
 * Drives the page viewer through real widgets and real TIFF files, and checks what it shows, what
 * it writes to the image file and what it stores in the page records. Before a test, a fresh
 * temporary folder, batch and viewer are built and the message and question hooks are replaced, so
 * that dialogs are answered from member variables. A test writes a document, shows it, acts
 * through toolbar clicks, mouse events or direct calls, and then compares tiles, page widths and
 * records. Loading and editing run on the document model's queue, so a test has to settle the
 * viewer before it looks at the outcome.
 */
#include "GuiTestSupport.h"
#include "core/AppGlobals.h"
#include "core/FileUtil.h"
#include "docstore/DocumentOps.h"
#include "docstore/Sidecar.h"
#include "gui/GuiHooks.h"
#include "gui/viewer/FrmEyeBall.h"
#include "gui/viewer/ImageEyeball.h"
#include "gui/viewer/ImageView.h"
#include "gui/viewer/PageTile.h"
#include "gui/viewer/ViewerPrompts.h"
#include "imaging/Geometry.h"
#include "imaging/ImageFile.h"
#include "imaging/TiffFile.h"
#include "model/BatchModel.h"
#include "model/DocumentModel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <memory>
#include <optional>

using namespace ll;

namespace {

// Pages are told apart by their width: page i of a fixture is 100 + 10 i
// pixels wide (sources use 500 + 10 i).
int WidthOf(int page) {
    return 100 + 10 * page;
}

// The default first width of 110 equals WidthOf(1), so page 3 comes out as 110 + 2 * 10 = 130,
// which is WidthOf(3). Sources pass 500 and so have pages of 500, 510, 520. A failed QVERIFY in
// here leaves just this helper; the calling test runs on, although it is already marked as failed.
void WriteDocument(const QString& file, int pages, int firstWidth = 110) {
    // Pages are appended below, so a file left from an earlier step has to go first or its pages
    // would stay in front.
    core::FileDelete(file);
    for (int i = 0; i < pages; ++i) {
        imaging::Image page = imaging::BlankCanvas(firstWidth + 10 * i, 160, 1);
        QVERIFY(imaging::AppendTiffPage(file, page).ok());
    }
}

// One bilevel page, 800 x 600, white with a black 40-pixel square whose
// top-left corner is at (300, 200).
constexpr QRect kSquare(300, 200, 40, 40);
void WriteSquarePage(const QString& file) {
    core::FileDelete(file);
    imaging::Image page = imaging::BlankCanvas(800, 600, 1);
    // The canvas is white unless a colour is given; the explicit black makes this one the ink. It
    // is pasted at its own size, so the square keeps sharp edges and its dark pixels can be
    // counted exactly.
    const imaging::Image ink =
        imaging::BlankCanvas(kSquare.width(), kSquare.height(), 1, qRgb(0, 0, 0));
    QVERIFY(imaging::Paste(page, ink, kSquare.x(), kSquare.y(), kSquare.width(), kSquare.height()));
    QVERIFY(imaging::AppendTiffPage(file, page).ok());
}

// Mouse events with the buttons held, as a hand on the mouse sends them.
void SendMouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held,
               QPoint pos) {
    // The event lives on the stack, which is fine because sendEvent delivers it before it returns.
    // When the helper is done, the widget's handlers have run. Button names what changed and held
    // names what is down after the event.
    QMouseEvent event(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}
void Press(QWidget* w, Qt::MouseButton button, QPoint pos) {
    // By Qt's convention a press already counts its own button among those held.
    SendMouse(w, QEvent::MouseButtonPress, button, button, pos);
}
void MoveHeld(QWidget* w, Qt::MouseButton button, QPoint pos) {
    // A move changes no button, so the button is NoButton and the dragged one appears just among
    // those held. Code that looks at button() instead of buttons() would miss the drag.
    SendMouse(w, QEvent::MouseMove, Qt::NoButton, button, pos);
}
void Release(QWidget* w, Qt::MouseButton button, QPoint pos) {
    // After the release nothing is held any more, so the held set is empty while button still
    // names the one let go.
    SendMouse(w, QEvent::MouseButtonRelease, button, Qt::NoButton, pos);
}
// Sends two moves, one at the halfway point and one at the end, so that handlers which work from
// the previous position get more than a single jump. From (500, 350) to (400, 300) the first move
// goes to (450, 325).
void Drag(QWidget* w, Qt::MouseButton button, QPoint from, QPoint to) {
    Press(w, button, from);
    MoveHeld(w, button, (from + to) / 2);
    MoveHeld(w, button, to);
    Release(w, button, to);
}

// Share of dark pixels in a picture.
double DarkShare(const QImage& picture) {
    // A null picture has no pixels; returning early also keeps the division below from dividing by
    // zero.
    if (picture.isNull())
        return 0.0;
    int dark = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            dark += qGray(picture.pixel(x, y)) < 128;
    return double(dark) / (picture.width() * picture.height());
}

// Reads the page widths back from the file on disk, in page order. Since the width identifies a
// fixture page, the list tells which pages the file holds and in what order, whatever the viewer
// believes.
QList<int> Widths(const QString& file) {
    QList<int> widths;
    const int count = imaging::TiffPageCount(file);
    for (int i = 1; i <= count; ++i)
        widths << imaging::GetImageInfo(file, i)->width;
    return widths;
}

// Builds the width list to compare with Widths. A positive number is a page of the document and a
// negative one a page of a source file: {1, -1, -2, 2} becomes 110, 500, 510, 120, because -2
// gives 500 + 10 * (2 - 1).
QList<int> Expected(std::initializer_list<int> pages) {
    QList<int> widths;
    for (int p : pages)
        widths << (p > 0 ? WidthOf(p) : 500 + 10 * (-p - 1));
    return widths;
}

} // namespace

// QtTest calls init before and cleanup after each test function, and again for each row of a
// data-driven one, so the members below start afresh every time. The order of the members matters
// too: they are destroyed in reverse, the viewer before the batch it points to and the folder
// last.
class ViewerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // Must outlive view_, which is handed a raw pointer to it in init.
    std::unique_ptr<model::BatchModel> batch_;
    std::unique_ptr<gui::ImageView> view_;
    // Texts of the messages the viewer raised since init, in order. Tests compare the whole list,
    // so an unexpected extra message fails them as well.
    QStringList shown_;
    // The reply to the next yes/no question. The hook reads it when asked, so a test can switch it
    // between two steps.
    bool answer_ = true;
    // The reply to the next text question; left unset it stands for a cancelled prompt.
    std::optional<QString> typed_;
    // Stays unset until the callback runs, and an unset optional equals neither true nor false. A
    // check for false therefore also proves that the callback was called.
    std::optional<bool> finished_; // what the last insert or append heard

    QString DocPath(const QString& name = "D1") const {
        return batch_->Batch().DocumentImagePath(name);
    }

    // Shows a document the test wrote into the batch: the batch lists it,
    // as after an import, and the viewer shows it once its model read it.
    void Show(int page, const QString& name = "D1") {
        // The batch has to know the document before the viewer loads it, since the viewer takes
        // its model from the batch: loadingSelectsAValidPage checks that both hand out the same
        // one.
        batch_->AddDocument(name);
        view_->LoadImage(DocPath(name), std::int16_t(page));
        QVERIFY(test::Settle(*view_));
    }

    // Waits until the model carried out the edits asked for and the viewer
    // shows their outcome.
    void Settle() { QVERIFY(test::Settle(*view_)); }

    // Hears whether an insert or append succeeded.
    gui::ImageView::Finished Hear() {
        // Drops the outcome of an earlier edit, so that a callback which is not called cannot pass
        // for a repeated success.
        finished_.reset();
        return [this](bool ok) { finished_ = ok; };
    }

    // Asks the document store instead of the viewer, so a comparison with it covers what was saved
    // and not just what the viewer holds in memory.
    std::optional<docstore::Document> Stored(const QString& name = "D1") const {
        return docstore::GetDocumentForTifDB(batch_->Batch(), name);
    }

    // A document of `pages` pages whose records carry the given marks
    // (remark, barcode) per page, stored in its sidecar.
    void MakeMarkedDocument(int pages, const QList<std::pair<QString, QString>>& marks) {
        WriteDocument(DocPath(), pages);
        // The records are created from the image file, which is why the file has to be written
        // first.
        auto doc =
            docstore::CreateDocumentForImage(batch_->Batch(), DocPath(), false, false, false);
        QVERIFY(doc);
        // The list counts from 0 and the pages from 1. A list shorter than the document leaves the
        // remaining pages unmarked, and surplus entries are ignored.
        for (int i = 0; i < marks.size() && i < pages; ++i) {
            doc->GetPage(i + 1)->RemarkValue = marks[i].first;
            doc->GetPage(i + 1)->BarcodeValue = marks[i].second;
        }
        QVERIFY(docstore::SaveDocumentToTifDB(batch_->Batch(), *doc));
    }

    // Sends a real mouse click to the toolbar button instead of triggering the action. A disabled
    // key therefore ignores it, as it would for an operator, and tests that need a step while the
    // key is off call the viewer's method directly.
    void Click(const QString& key) {
        QAction* action = view_->Button(key);
        QVERIFY(action);
        auto* button = qobject_cast<QToolButton*>(view_->tlPage->widgetForAction(action));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Goes through the page box, whose entries count from 0, so page 4 is entry 3. Choosing the
    // entry that is already current changes nothing and makes the box send no signal.
    void ChoosePage(int page) { view_->cboPage->setCurrentIndex(page - 1); }

    // The page numbers of the first count tiles as text, with an empty string for a tile that
    // shows no page. Four tiles starting at page 5 of 6 give "5", "6", "", "".
    QStringList Tags(int count) const {
        QStringList tags;
        for (int i = 0; i < count; ++i)
            tags << view_->ImgView[i]->Tag;
        return tags;
    }

    // Reads the records the viewer holds, in page order, so after an edit the values show whether
    // each record moved along with its page. Stored looks at the saved side.
    QStringList Barcodes() const {
        QStringList values;
        for (const auto& page : view_->HeldDocument()->Pages())
            values << page->BarcodeValue;
        return values;
    }

    QStringList Remarks() const {
        QStringList values;
        for (const auto& page : view_->HeldDocument()->Pages())
            values << page->RemarkValue;
        return values;
    }

    // Returns an empty string when the flag is hidden, even if its label still carries an old
    // text, so tests see what the operator sees.
    QString Overlay(int tile) const {
        const gui::PageTile* t = view_->ImgView[tile];
        return t->RemarkFlag->isHidden() ? QString() : t->lblRemarkValue->text();
    }

private slots:
    // Gives each test its own folder and sets it as the application folder before the batch is
    // opened. Without this order one test's documents could reach the next. If a check fails here,
    // the test function itself is skipped.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        core::SetAppFolder(dir_->path());
        batch_ = std::make_unique<model::BatchModel>();
        QVERIFY(batch_->Open(core::BatchRoot + "/B1"));
        QVERIFY(core::FolderExist(batch_->Path()));
        shown_.clear();
        // The hooks are global and capture this, which is why cleanup takes them out again. Title
        // and icon are dropped, as the tests compare texts alone.
        gui::SetMessageNotifier(
            [this](const QString& text, const QString&, gui::MessageIcon) { shown_ << text; });
        answer_ = true;
        gui::SetYesNoQuestion([this](const QString&, const QString&) { return answer_; });
        typed_.reset();
        gui::SetTextQuestion(
            [this](const QString&, const QString&, const QString&) { return typed_; });
        view_ = std::make_unique<gui::ImageView>();
        view_->SetBatchModel(batch_.get());
        // A fixed size gives the tiles room for the positions used by the mouse tests, which go up
        // to (600, 400).
        view_->resize(1000, 700);
        view_->show();
        // Until the window is exposed its layout need not be final, and viewport sizes and page
        // positions measured earlier could shift.
        QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
    }

    void cleanup() {
        // Work still queued has to finish while the viewer and the batch exist. After that the
        // viewer goes first, because it holds a pointer to the batch. The temporary folder stays
        // until the next init replaces it or the test object is destroyed.
        batch_->WaitIdle();
        view_.reset();
        batch_.reset();
        gui::SetYesNoQuestion({});
        gui::SetTextQuestion({});
        gui::SetMessageNotifier({});
    }

    void loadingSelectsAValidPage_data() {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("selected");
        QTest::newRow("zero") << 0 << 1;
        QTest::newRow("negative") << -3 << 1;
        // Asking for page 9 of 4 on loading falls back to the first page. SelectPage behaves
        // differently and stops at the last page, as the end of the test below shows.
        QTest::newRow("beyond") << 9 << 1;
        QTest::newRow("in range") << 3 << 3;
    }
    void loadingSelectsAValidPage() {
        QFETCH(int, asked);
        QFETCH(int, selected);
        WriteDocument(DocPath(), 4);
        // The spy is set up before the load, so the count of 1 further down proves that loading
        // announces the selection exactly once, also when the page asked for had to be corrected.
        QSignalSpy selections(view_.get(), &gui::ImageView::SelectedPageNumEvent);
        QVERIFY(!view_->tlPage->isEnabled());
        batch_->AddDocument("D1");
        view_->LoadImage(DocPath(), std::int16_t(asked));
        // The document is read on its model's queue: nothing shows before.
        QCOMPARE(view_->PageCount(), 0);
        QCOMPARE(selections.count(), 0);
        QVERIFY(view_->DocumentModel());
        QCOMPARE(view_->DocumentModel(), batch_->OpenedDocument("D1"));
        Settle();
        QCOMPARE(view_->SelectedPageNum(), selected);
        QCOMPARE(view_->PageCount(), 4);
        QCOMPARE(view_->cboPage->count(), 4);
        QCOMPARE(view_->cboPage->currentText(), QString::number(selected));
        QCOMPARE(view_->ImgView[0]->PageSize().width(), WidthOf(selected));
        QCOMPARE(view_->ImageWidth().toInt(), WidthOf(selected));
        QVERIFY(view_->tlPage->isEnabled());
        QCOMPARE(selections.count(), 1);

        // Once a document is shown, a number out of range goes to the nearest end: 0 becomes 1 and
        // 40 becomes 4.
        view_->SelectPage(0);
        QCOMPARE(view_->SelectedPageNum(), 1);
        view_->SelectPage(40);
        QCOMPARE(view_->SelectedPageNum(), 4);
        QCOMPARE(view_->cboZoom->currentText().right(1), QString("%"));
    }

    void twoPageLayoutWithFivePages() {
        WriteDocument(DocPath(), 5);
        Show(1);
        Click("TwoPageView");
        QCOMPARE(view_->ViewMode(), 2);
        QVERIFY(!view_->Button("OnePageView")->isChecked());
        // Pairs begin at odd pages. Page 4 is shown with page 3 on its left and makes the second
        // tile the active one, which the bluish background marks.
        ChoosePage(4);
        QCOMPARE(view_->SelectedPageNum(), 4);
        QCOMPARE(Tags(2), (QStringList{"3", "4"}));
        QCOMPARE(view_->ActiveTile(), 1);
        QCOMPARE(view_->ImgView[1]->Background(), QColor(192, 192, 255));
        QCOMPARE(view_->ImgView[0]->Background(), QColor(192, 192, 192));
        QCOMPARE(view_->ImgView[1]->PageSize().width(), WidthOf(4));

        // Page 5 begins a new pair and has no partner, so the second tile stays empty. That empty
        // last tile also turns NextPage off, while PrePage remains usable.
        ChoosePage(5);
        QCOMPARE(Tags(2), (QStringList{"5", ""}));
        QVERIFY(!view_->ImgView[1]->HasPage());
        QCOMPARE(view_->ActiveTile(), 0);
        QVERIFY(!view_->Button("NextPage")->isEnabled());
        QVERIFY(view_->Button("PrePage")->isEnabled());

        // Toggling the key off returns to one page; OnePageView stays released.
        Click("TwoPageView");
        QCOMPARE(view_->ViewMode(), 1);
        QVERIFY(!view_->Button("OnePageView")->isChecked());
        QVERIFY(view_->ImgView[1]->isHidden());
        QCOMPARE(view_->ImgView[0]->Tag, QString("5"));
    }

    void twoPageNavigationWithSixPages() {
        WriteDocument(DocPath(), 6);
        Show(3);
        Click("TwoPageView");
        QCOMPARE(Tags(2), (QStringList{"3", "4"}));
        QCOMPARE(view_->ActiveTile(), 0);
        // Going back from page 3 selects page 2, the page just before the shown pair, and not page
        // 1. Page 2 then sits on the right of the pair 1 and 2.
        Click("PrePage");
        QCOMPARE(view_->SelectedPageNum(), 2);
        QCOMPARE(Tags(2), (QStringList{"1", "2"}));
        QCOMPARE(view_->ActiveTile(), 1);
        QVERIFY(!view_->Button("PrePage")->isEnabled());

        ChoosePage(3);
        // Forward, the step is two pages, from 3 to 5, which lands on the left page of the next
        // pair.
        Click("NextPage");
        QCOMPARE(view_->SelectedPageNum(), 5);
        QCOMPARE(Tags(2), (QStringList{"5", "6"}));
        QCOMPARE(view_->ActiveTile(), 0);
        QVERIFY(!view_->Button("NextPage")->isEnabled());
    }

    void fourPageNavigationWithSixPages() {
        WriteDocument(DocPath(), 6);
        Show(5);
        // Unlike the two-page layout, this one is not bound to fixed groups: it starts at the
        // selected page 5 and leaves the tiles past page 6 empty.
        Click("FourPageView");
        QCOMPARE(view_->ViewMode(), 4);
        QCOMPARE(Tags(4), (QStringList{"5", "6", "", ""}));
        // The page beside the selected one arrives from a drawing thread.
        Settle();
        QCOMPARE(view_->ImgView[1]->PageSize().width(), WidthOf(6));
        QVERIFY(!view_->ImgView[2]->HasPage());
        // The key is off once the last tile is empty; the member still steps.
        QVERIFY(!view_->Button("NextPage")->isEnabled());
        // A step is four pages and stops at the end: 5 + 4 = 9 becomes 6. The layout then begins
        // at page 6.
        view_->NextPage();
        QCOMPARE(view_->SelectedPageNum(), 6);
        QCOMPARE(Tags(4), (QStringList{"6", "", "", ""}));
        // Four pages back from 6 is 2, so pages 2 to 5 are shown, and the same step from page 5
        // below reaches page 1.
        Click("PrePage");
        QCOMPARE(view_->SelectedPageNum(), 2);
        QCOMPARE(Tags(4), (QStringList{"2", "3", "4", "5"}));
        ChoosePage(5);
        Click("PrePage");
        QCOMPARE(view_->SelectedPageNum(), 1);

        // Clicking a tile makes it active and selects its page, in the page
        // box too; the tiles show the same pages.
        QSignalSpy selections(view_.get(), &gui::ImageView::SelectedPageNumEvent);
        QTest::mouseClick(view_->ImgView[2]->viewport(), Qt::LeftButton);
        QCOMPARE(view_->ActiveTile(), 2);
        QCOMPARE(view_->cboPage->currentText(), QString("3"));
        QCOMPARE(view_->SelectedPageNum(), 3);
        QCOMPARE(selections.count(), 1);
        QCOMPARE(Tags(4), (QStringList{"1", "2", "3", "4"}));

        // The eight-page layout starts at the selected page.
        Click("EightPageView");
        // The click moved the selection to page 3, so the new layout starts there; pages 3 to 6
        // fill four tiles and the other four are empty.
        QCOMPARE(Tags(8), (QStringList{"3", "4", "5", "6", "", "", "", ""}));
        QVERIFY(!view_->Button("FourPageView")->isChecked());
    }

    void onePageDocument() {
        WriteDocument(DocPath(), 1);
        Show(1);
        QVERIFY(!view_->Button("PrePage")->isEnabled());
        // In the one-page layout NextPage stays enabled on the last page. Clicking it keeps page 1
        // and still announces a selection, so listeners must cope with the same page being
        // reported again.
        QVERIFY(view_->Button("NextPage")->isEnabled());
        QSignalSpy selections(view_.get(), &gui::ImageView::SelectedPageNumEvent);
        Click("NextPage");
        QCOMPARE(view_->SelectedPageNum(), 1);
        QCOMPARE(selections.count(), 1);
        QCOMPARE(view_->ImgView[0]->Tag, QString("1"));
    }

    void toolbarKeysAndTooltips() {
        // Every key in toolbar order, as the operator sees its tooltip.
        const struct {
            const char* key;
            const char* tip;
            bool toggle;
        } table[] = {{"PrePage", "前一页", false},
                     {"NextPage", "下一页", false},
                     {"ZoomIn", "放大", false},
                     {"ZoomOut", "缩小", false},
                     {"FitToWidth", "最佳宽度显示", false},
                     {"FitToALL", "最佳显示", false},
                     {"Left90", "向左旋转90度", false},
                     {"Right90", "向右旋转90度", false},
                     {"opNone", "鼠标操作", true},
                     {"opHand", "手动移动影像", true},
                     {"opSelectEyeBall", "鼠标按下时，放大区域", true},
                     {"opZoomIn", "缩少操作", true},
                     {"opZoomOut", "放大操作", true},
                     {"opZoomRect", "选择区域放大", true},
                     {"OnePageView", "单页显示文档", true},
                     {"TwoPageView", "双页显示文档", true},
                     {"FourPageView", "", true},
                     {"EightPageView", "", true}};
        QStringList keys;
        // Separators and actions without an object name are passed over; what remains must match
        // the table in content and in order. A new named key needs a row at its position in the
        // table.
        for (QAction* action : view_->tlPage->actions())
            if (!action->objectName().isEmpty() && !action->isSeparator())
                keys << action->objectName();
        QStringList expected;
        for (const auto& row : table)
            expected << row.key;
        QCOMPARE(keys, expected);
        for (const auto& row : table) {
            QAction* action = view_->Button(row.key);
            // The tooltip is read from the button, which is what the operator points at, and not
            // from the action behind it.
            auto* button = qobject_cast<QToolButton*>(view_->tlPage->widgetForAction(action));
            QVERIFY2(button, row.key);
            QCOMPARE(button->toolTip(), QString::fromUtf8(row.tip));
            QCOMPARE(action->isCheckable(), row.toggle);
        }
    }

    // The numbers are the values of the tile's Tool() and do not follow the toolbar order: opHand
    // comes second on the bar but has the value 4.
    void toolKeysChangeTheActiveTileOnly_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("tool");
        QTest::newRow("opNone") << "opNone" << 0;
        QTest::newRow("opZoomIn") << "opZoomIn" << 1;
        QTest::newRow("opZoomOut") << "opZoomOut" << 2;
        QTest::newRow("opZoomRect") << "opZoomRect" << 3;
        QTest::newRow("opHand") << "opHand" << 4;
        QTest::newRow("opSelectEyeBall") << "opSelectEyeBall" << 5;
    }
    void toolKeysChangeTheActiveTileOnly() {
        QFETCH(QString, key);
        QFETCH(int, tool);
        const QStringList toolKeys{"opNone",   "opHand",    "opSelectEyeBall",
                                   "opZoomIn", "opZoomOut", "opZoomRect"};
        // Collects the tool of each of the four tiles on every call, so the comparisons can show
        // that the other tiles kept theirs.
        const auto tools = [this] {
            QList<int> codes;
            for (int i = 0; i < 4; ++i)
                codes << int(view_->ImgView[i]->Tool());
            return codes;
        };
        WriteDocument(DocPath(), 6);
        Show(1);
        view_->SetViewMode(4);
        QTest::mouseClick(view_->ImgView[2]->viewport(), Qt::LeftButton);
        QCOMPARE(view_->ActiveTile(), 2);
        // Another tool first, so that every key visibly changes the tile.
        const QString prior = key == "opHand" ? "opZoomRect" : "opHand";
        Click(prior);
        Click(key);
        QCOMPARE(tools(), (QList<int>{0, 0, tool, 0}));
        for (const QString& other : toolKeys)
            QCOMPARE(view_->Button(other)->isChecked(), other == key);

        // Another tile keeps its own tool, and the keys show it.
        QTest::mouseClick(view_->ImgView[1]->viewport(), Qt::LeftButton);
        QCOMPARE(view_->ActiveTile(), 1);
        Click("opZoomOut");
        QCOMPARE(tools(), (QList<int>{0, 2, tool, 0}));
        QTest::mouseClick(view_->ImgView[2]->viewport(), Qt::LeftButton);
        for (const QString& other : toolKeys)
            QCOMPARE(view_->Button(other)->isChecked(), other == key);

        // A release over an empty tile makes that tile the active one.
        ChoosePage(5);
        QCOMPARE(Tags(4), (QStringList{"5", "6", "", ""}));
        QTest::mouseClick(view_->ImgView[3]->viewport(), Qt::LeftButton);
        QCOMPARE(view_->ActiveTile(), 3);
        QCOMPARE(view_->ImgView[3]->Background(), QColor(192, 192, 255));
        Click(key);
        QCOMPARE(int(view_->ImgView[3]->Tool()), tool);
    }

    void mouseZoomByClickHoldsThePointAndTheLimits() {
        WriteSquarePage(DocPath());
        Show(1);
        gui::PageTile* tile = view_->ImgView[0];
        QWidget* port = tile->viewport();
        const QPoint at(300, 250);
        Click("opZoomIn");
        // Read before the click, as the page point under the pointer is what the zoom has to keep
        // in place. Afterwards the same tile position may differ by less than one page pixel.
        const QPointF held = tile->PagePointAt(at);
        const double before = tile->ZoomFactor();
        QTest::mouseClick(port, Qt::LeftButton, {}, at);
        QApplication::processEvents();
        // One click of the zoom-in tool multiplies the zoom by 4/3.
        QVERIFY(qAbs(tile->ZoomFactor() - before * 4 / 3) < 1e-9);
        // The zoom box shows the zoom the click reached.
        QCOMPARE(view_->cboZoom->currentText(),
                 QString::number(tile->ZoomFactor() * 100, 'f', 2) + "%");
        const QPointF after = tile->PagePointAt(at);
        QVERIFY2(qAbs(after.x() - held.x()) < 1.0 && qAbs(after.y() - held.y()) < 1.0,
                 qPrintable(QString("%1,%2 -> %3,%4")
                                .arg(held.x())
                                .arg(held.y())
                                .arg(after.x())
                                .arg(after.y())));

        // Clicks never leave 1 % .. 1600 %.
        const struct {
            const char* key;
            double from;
            double to;
        } limits[] = {{"opZoomIn", 16.0, 16.0},
                      {"opZoomIn", 15.0, 16.0},
                      {"opZoomOut", 0.01, 0.01},
                      {"opZoomOut", 0.012, 0.01},
                      {"opZoomOut", 16.0, 12.0}};
        for (const auto& row : limits) {
            Click(row.key);
            view_->SetZoomFactor(float(row.from));
            QTest::mouseClick(port, Qt::LeftButton, {}, at);
            // The starting zoom passes through a float, so the results are compared with a small
            // tolerance instead of exactly.
            QVERIFY2(
                qAbs(tile->ZoomFactor() - row.to) < 1e-6,
                qPrintable(
                    QString("%1 from %2: %3").arg(row.key).arg(row.from).arg(tile->ZoomFactor())));
        }
        // The right button is not the zoom tool's.
        const double zoom = tile->ZoomFactor();
        QTest::mouseClick(port, Qt::RightButton, {}, at);
        // A right click brings up the page menu; it is closed so that it does not stay open over
        // the tile during later steps.
        view_->mnuPageAction->hide();
        QCOMPARE(tile->ZoomFactor(), zoom);
    }

    void zoomToADraggedRectangle() {
        WriteSquarePage(DocPath());
        Show(1);
        gui::PageTile* tile = view_->ImgView[0];
        QWidget* port = tile->viewport();
        Click("opZoomRect");
        const QRect drag(QPoint(200, 150), QSize(200, 100));
        // The page point, the zoom and the viewport size are all taken before the drag, because
        // the zoom changes each of the values the expectation is worked out from.
        const QPointF corner = tile->PagePointAt(drag.topLeft());
        const double z0 = tile->ZoomFactor();
        const QSize view = port->size();
        // The dragged area should fill the tile as far as its tighter side allows. With a viewport
        // of 900 x 600 at zoom 0.5, for example, the 200 x 100 drag gives 900 * 0.5 / 200 = 2.25
        // and 600 * 0.5 / 100 = 3, so the zoom becomes 2.25.
        const double expected =
            std::min(view.width() * z0 / drag.width(), view.height() * z0 / drag.height());
        // Drawn from the bottom-right corner to the top-left one.
        Drag(port, Qt::LeftButton, drag.bottomRight() + QPoint(1, 1), drag.topLeft());
        QApplication::processEvents();
        QVERIFY(qAbs(tile->ZoomFactor() - expected) < 1e-6);
        // The rectangle's middle is in the middle of the tile.
        const QPointF middle = corner + QPointF(drag.width() / z0 / 2, drag.height() / z0 / 2);
        const QPointF shown = tile->PagePointAt(QPoint(port->width() / 2, port->height() / 2));
        // Given in page pixels: 20 pixels on screen at zoom 2 are 10 on the page.
        const double slack = 20.0 / tile->ZoomFactor(); // room a scroll bar takes
        QVERIFY2(qAbs(shown.x() - middle.x()) < slack && qAbs(shown.y() - middle.y()) < slack,
                 qPrintable(QString("%1,%2 vs %3,%4")
                                .arg(shown.x())
                                .arg(shown.y())
                                .arg(middle.x())
                                .arg(middle.y())));

        // A click is no rectangle; a small one cannot pass 1600 %.
        const double zoom = tile->ZoomFactor();
        // Two pixels by one is taken as a shaky click and leaves the zoom alone, while the drag of
        // six by six counts as a rectangle and runs into the upper limit of 16.
        Drag(port, Qt::LeftButton, QPoint(300, 300), QPoint(302, 301));
        QCOMPARE(tile->ZoomFactor(), zoom);
        Drag(port, Qt::LeftButton, QPoint(300, 300), QPoint(306, 306));
        QCOMPARE(tile->ZoomFactor(), 16.0);
    }

    void handDragScrollsThePage() {
        WriteSquarePage(DocPath());
        Show(1);
        gui::PageTile* tile = view_->ImgView[0];
        QWidget* port = tile->viewport();
        // At four times its size the 800 x 600 page measures 3200 x 2400, far more than the
        // window, so both scroll bars have room in either direction.
        view_->SetZoomFactor(4.0f);
        // Pending events are handled before the bars are set, since setValue cuts a value to the
        // current range and a range not yet updated would swallow the 500 and 400.
        QApplication::processEvents();
        QScrollBar* h = tile->horizontalScrollBar();
        QScrollBar* v = tile->verticalScrollBar();
        h->setValue(500);
        v->setValue(400);
        Click("opHand");
        Drag(port, Qt::LeftButton, QPoint(500, 350), QPoint(400, 300));
        // The page follows the hand, so the bars move against the pointer: 100 to the left and 50
        // up turn 500 and 400 into 600 and 450. The second drag goes 200 right and 100 down and
        // ends at 400 and 350.
        QCOMPARE(h->value(), 600);
        QCOMPARE(v->value(), 450);
        Drag(port, Qt::LeftButton, QPoint(400, 300), QPoint(600, 400));
        QCOMPARE(h->value(), 400);
        QCOMPARE(v->value(), 350);
        // Only the left button drags the page.
        Drag(port, Qt::RightButton, QPoint(500, 350), QPoint(300, 250));
        view_->mnuPageAction->hide();
        QCOMPARE(h->value(), 400);
        QCOMPARE(v->value(), 350);
        // Other tiles keep no hand: the tool sits on the active tile only.
        QCOMPARE(int(view_->ImgView[1]->Tool()), 0);
    }

    void magnifierLensWhileTheButtonIsHeld() {
        WriteSquarePage(DocPath());
        Show(1);
        gui::PageTile* tile = view_->ImgView[0];
        QWidget* port = tile->viewport();
        const double zoom = tile->ZoomFactor();
        const QPoint origin = tile->PictureOrigin();
        // Turns a page position into a position in the tile: scaled by the zoom, then shifted by
        // where the picture begins. Zoom and origin are taken once, which holds because the lens
        // leaves the zoom unchanged, as is checked after the release.
        const auto viewPoint = [&](QPointF page) {
            return origin + QPoint(int(page.x() * zoom), int(page.y() * zoom));
        };
        // The conversion to QRectF matters: its centre is exactly (320, 220), whereas the centre
        // of the integer rectangle would be (319, 219).
        const QPoint square = viewPoint(QRectF(kSquare).center());
        Click("opSelectEyeBall");
        Press(port, Qt::LeftButton, square);
        QVERIFY(tile->LensShown());
        const QPoint half(gui::PageTile::kLensSize / 2, gui::PageTile::kLensSize / 2);
        // The lens is centred on the pointer, so its corner plus half its size must be the pressed
        // point.
        QCOMPARE(tile->LensRect().topLeft() + half, square);
        const QImage lens = tile->LensPicture();
        QCOMPARE(lens.size(), QSize(gui::PageTile::kLensSize, gui::PageTile::kLensSize));
        QVERIFY(qGray(lens.pixel(lens.width() / 2, lens.height() / 2)) < 128);
        // The square appears enlarged: its side measured across the lens.
        int run = 0;
        // Counts the dark pixels along the middle row, which passes through the square. The count
        // should be the square's side on screen times the lens factor: at zoom 0.5 that is 20
        // times kLensMagnification, with 3 pixels allowed for rounding.
        for (int x = 0; x < lens.width(); ++x)
            run += qGray(lens.pixel(x, lens.height() / 2)) < 128;
        const double side = kSquare.width() * zoom * gui::PageTile::kLensMagnification;
        QVERIFY2(qAbs(run - side) <= 3, qPrintable(QString("%1 vs %2").arg(run).arg(side)));

        // It follows the pointer over white page, then goes with the button.
        const QPoint white = viewPoint(QPointF(600, 450));
        MoveHeld(port, Qt::LeftButton, white);
        QCOMPARE(tile->LensRect().topLeft() + half, white);
        QCOMPARE(DarkShare(tile->LensPicture()), 0.0);
        Release(port, Qt::LeftButton, white);
        QVERIFY(!tile->LensShown());
        QCOMPARE(tile->ZoomFactor(), zoom);

        // The right button shows no lens.
        Press(port, Qt::RightButton, square);
        QVERIFY(!tile->LensShown());
        Release(port, Qt::RightButton, square);
        view_->mnuPageAction->hide();
    }

    void rubberBandAndTheMagnifierWindow() {
        WriteSquarePage(DocPath());
        Show(1);
        view_->SetViewMode(2);
        // The document has one page, so the second tile is empty. Bands and the change of the
        // active tile have to work there as well.
        gui::PageTile* tile = view_->ImgView[1];
        QWidget* port = tile->viewport();
        QVERIFY(!view_->AllowDrawing());
        QVERIFY(!view_->AllowShowEyeBall());

        // Drawing not allowed: the left button draws no band, the right does.
        Drag(port, Qt::LeftButton, QPoint(20, 30), QPoint(120, 90));
        QVERIFY(!tile->RubberBandShown());
        QCOMPARE(view_->ActiveTile(), 1);
        Drag(port, Qt::RightButton, QPoint(20, 30), QPoint(120, 90));
        view_->mnuPageAction->hide();
        QVERIFY(tile->RubberBandShown());
        // The band is kept in tile coordinates and stays after the release: from (20, 30) to (120,
        // 90) makes 100 x 60.
        QCOMPARE(tile->RubberBand(), QRect(20, 30, 100, 60));
        QCOMPARE(view_->LastRubberBand(), QRect(20, 30, 100, 60));
        QVERIFY(!view_->EyeBall());

        // A band of 200 page pixels with the square in its middle, drawn
        // with the left button.
        gui::PageTile* first = view_->ImgView[0];
        const double zoom = first->ZoomFactor();
        const QPoint origin = first->PictureOrigin();
        // Starts 80 page pixels before the square and is 200 long, so it covers 220 to 420 across
        // and 120 to 320 down. The square, 300 to 340 and 200 to 240, lies exactly in the middle.
        const QRect band(origin +
                             QPoint(int((kSquare.x() - 80) * zoom), int((kSquare.y() - 80) * zoom)),
                         QSize(int(200 * zoom), int(200 * zoom)));
        view_->SetAllowDrawing(true);
        Drag(first->viewport(), Qt::LeftButton, band.topLeft(), band.bottomRight() + QPoint(1, 1));
        QCOMPARE(view_->ActiveTile(), 0);
        QVERIFY(first->RubberBandShown());
        QVERIFY(!view_->EyeBall()); // not allowed to show
        const imaging::Image area = view_->CopyRubberbandDib();
        // The copy is measured in page pixels, not screen pixels. Cutting the band's position and
        // size to whole screen pixels accounts for the tolerance of 2.
        QVERIFY(qAbs(area.Width() - 200) <= 2 && qAbs(area.Height() - 200) <= 2);

        view_->SetAllowShowEyeBall(true);
        // Repeats the same drag with the window now allowed, so the new permission is the one
        // difference that can make it appear.
        Drag(first->viewport(), Qt::LeftButton, band.topLeft(), band.bottomRight() + QPoint(1, 1));
        gui::FrmEyeBall* eyeBall = view_->EyeBall();
        QVERIFY(eyeBall);
        QVERIFY(eyeBall->isVisible());
        QCOMPARE(eyeBall->windowTitle(), QString("区域放大"));
        QVERIFY(QTest::qWaitForWindowExposed(eyeBall));
        gui::ImageEyeball* shown = eyeBall->ImageEyeball1;
        QVERIFY(qAbs(shown->Picture().width() - 200) <= 2);
        // The square is 1/25 of the area, shown twice as large as the band.
        QVERIFY(qAbs(DarkShare(shown->Picture()) - 0.04) < 0.01);
        QVERIFY(qAbs(shown->PictureRect().width() - 2 * band.width()) <= 2);
        const QImage onScreen = shown->grab().toImage().copy(shown->PictureRect());
        QVERIFY(qAbs(DarkShare(onScreen) - 0.04) < 0.015);

        // The window is made once and kept.
        eyeBall->hide();
        // A smaller band after hiding must bring back the same window object. Code that keeps the
        // pointer from the first call may go on using it.
        Drag(first->viewport(), Qt::LeftButton, band.topLeft(), band.center());
        QCOMPARE(view_->EyeBall(), eyeBall);
        QVERIFY(eyeBall->isVisible());

        // A file's first page, whole; a file that cannot be read leaves the
        // picture as it was.
        QVERIFY(eyeBall->ShowEyeBallFromImage(DocPath()));
        QCOMPARE(shown->Picture().size(), QSize(800, 600));
        // The result tells of the failure, while the picture of the last good file stays, as the
        // size below confirms.
        QVERIFY(!eyeBall->ShowEyeBallFromImage(dir_->path() + "/missing.tif"));
        QCOMPARE(shown->Picture().size(), QSize(800, 600));
    }

    void typedZoom_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("factor");
        QTest::addColumn<bool>("refused");
        QTest::newRow("percent") << "150%" << 1.5 << false;
        QTest::newRow("number") << "150" << 1.5 << false;
        QTest::newRow("largest") << "1600%" << 16.0 << false;
        QTest::newRow("smallest") << "1%" << 0.01 << false;
        // Refused rows carry -1 as a filler that is not compared. The fractions check that the
        // typed value is not cut to a whole number before the limits are tested: 1600.5 cut to
        // 1600 would pass.
        QTest::newRow("below 1%") << "0.9%" << -1.0 << true;
        QTest::newRow("just above 1600%") << "1600.5%" << -1.0 << true;
        // 16-bit narrowing would turn these into 100 %.
        QTest::newRow("65636%") << "65636%" << -1.0 << true;
        // In 16 bits -65436 + 65536 = 100 and 65636 - 65536 = 100, so both would look like a valid
        // zoom. The next row, 32768, is one past the largest signed 16-bit value and would wrap to
        // -32768.
        QTest::newRow("-65436") << "-65436" << -1.0 << true;
        QTest::newRow("32768") << "32768" << -1.0 << true;
        QTest::newRow("letters") << "abc" << -1.0 << true;
        QTest::newRow("too large") << "5000%" << -1.0 << true;
        QTest::newRow("zero") << "0" << -1.0 << true;
        QTest::newRow("negative") << "-50" << -1.0 << true;
    }
    void typedZoom() {
        QFETCH(QString, typed);
        QFETCH(double, factor);
        QFETCH(bool, refused);
        WriteDocument(DocPath(), 2);
        Show(1);
        const float before = view_->ZoomFactor();
        const QString shownBefore = view_->cboZoom->currentText();
        QLineEdit* edit = view_->cboZoom->lineEdit();
        // Typing replaces the selected text; without the selection the digits would be added to
        // the zoom already shown.
        edit->selectAll();
        QTest::keyClicks(edit, typed);
        QTest::keyClick(edit, Qt::Key_Return);
        if (refused) {
            // Exactly one message is expected, so a second check of the same input that reported
            // again would fail here.
            QCOMPARE(shown_, QStringList{"输入的不是有效的数字值!"});
            QCOMPARE(view_->ZoomFactor(), before);
            // The box shows the zoom in force, not the refused text.
            QCOMPARE(view_->cboZoom->currentText(), shownBefore);
        } else {
            QVERIFY(shown_.isEmpty());
            QVERIFY(qAbs(view_->ZoomFactor() - factor) < 1e-6);
        }
        // Choosing from the list and the zoom keys.
        view_->cboZoom->setCurrentIndex(1);
        // Setting the index from code does not send activated, which Qt keeps for choices made by
        // the user, so the test sends it itself. Entry 1 stands for 50 %.
        emit view_->cboZoom->activated(1);
        QVERIFY(qAbs(view_->ZoomFactor() - 0.5) < 1e-6);
        Click("ZoomIn");
        QVERIFY(qAbs(view_->ZoomFactor() - 0.5 * 4 / 3) < 1e-6);
        // 0.5 * 4 / 3 is 0.6667, shown with two decimals as 66.67%.
        QCOMPARE(view_->cboZoom->currentText(), QString("66.67%"));
    }

    void remarkOverlaysInTheTwoPageLayout() {
        MakeMarkedDocument(4, {{"", ""}, {"删除页", ""}, {"", "A01"}, {"空白页", ""}});
        Show(2);
        // Page 2 carries the delete mark, yet the one-page layout shows no overlay. The same mark
        // appears on the second tile as soon as two pages are shown.
        QCOMPARE(Overlay(0), QString());
        view_->SetViewMode(2);
        QCOMPARE(Overlay(0), QString());
        QCOMPARE(Overlay(1), QString("删除页"));
        ChoosePage(3);
        // The barcode overlay puts a prefix before the stored value, while the delete and blank
        // marks show the remark text as it is.
        QCOMPARE(Overlay(0), QString("条码页:A01"));
        QCOMPARE(Overlay(1), QString("空白页"));
        QCOMPARE(view_->SelectedRemarkPage(), 3);
        QVERIFY(view_->IsHasRemarkPage("删除页", 2));
        QVERIFY(!view_->IsHasRemarkPage("删除页", 1));
        // With 0 the blank mark of page 4 is found although page 3 is selected, so 0 does not
        // stand for the selected page. With a page number just that page counts, as the two lines
        // above show for pages 2 and 1.
        QVERIFY(view_->IsHasRemarkPage("空白页", 0));
        view_->SetViewMode(4);
        QCOMPARE(Overlay(0), QString());
    }

    void sidecarKeptOrRebuilt() {
        // Matching count: the stored marks are kept.
        MakeMarkedDocument(3, {{"删除页", ""}, {"", "X"}});
        Show(1);
        QCOMPARE(Remarks(), (QStringList{"删除页", "", ""}));
        view_->ClearAll();
        QCOMPARE(view_->PageCount(), 0);
        // Off view, the batch lets the document's model go (as the window
        // does when another document is chosen): the next look reads it.
        batch_->ReleaseIdle(QString());
        QVERIFY(!batch_->OpenedDocument("D1"));

        // The file gained a page: the stored records are kept by position,
        // the new page gets a fresh one, and the sidecar matches at once.
        imaging::Image extra = imaging::BlankCanvas(300, 160, 1);
        QVERIFY(imaging::AppendTiffPage(DocPath(), extra).ok());
        // Set up before the next load, so it hears one signal from the load and one from ClearAll,
        // the latter with the value 0.
        QSignalSpy viewType(view_.get(), &gui::ImageView::PageViewType);
        Show(1);
        QCOMPARE(view_->PageCount(), 4);
        QCOMPARE(Remarks(), (QStringList{"删除页", "", "", ""}));
        QCOMPARE(Barcodes(), (QStringList{"", "X", "", ""}));
        QCOMPARE(Stored()->PageCount(), 4);
        view_->ClearAll();
        QCOMPARE(viewType.count(), 2);
        QCOMPARE(viewType.last().at(0).toInt(), 0);

        // No sidecar at all: fresh records; looking writes nothing, a mark
        // is saved at once.
        WriteDocument(DocPath("D2"), 2);
        Show(2, "D2");
        // Showing a document without a sidecar must not create one. The mark set in the next step
        // is what makes the records appear in the store.
        QVERIFY(!core::FileExist(batch_->Batch().SidecarPath("D2")));
        QVERIFY(view_->RemarkSelectedPage(model::PageMark::Delete, true));
        Settle();
        QCOMPARE(Stored("D2")->GetPage(2)->RemarkValue, QString("删除页"));
    }

    void insertAllPagesInFrontOfTheSelectedPage() {
        MakeMarkedDocument(4, {{"", "B1"}, {"", "B2"}, {"", "B3"}, {"", "B4"}});
        const QString source = dir_->path() + "/source.tif";
        WriteDocument(source, 3, 500);
        Show(2);
        view_->IsInsertAllPage = true;
        // The return value says just that the request was accepted. Whether it worked arrives
        // through the callback, which is why the outcome is checked after settling.
        QVERIFY(view_->InsertIntoPage(source, Hear()));
        Settle();
        QVERIFY(finished_ == true);
        QCOMPARE(Widths(DocPath()), Expected({1, -1, -2, -3, 2, 3, 4}));
        // The selection stays at position 2, which now holds the first inserted page. The former
        // page 2 has moved to position 5 and taken its barcode B2 along; the inserted pages begin
        // with empty barcodes.
        QCOMPARE(view_->SelectedPageNum(), 2);
        QCOMPARE(view_->PageCount(), 7);
        QCOMPARE(Barcodes(), (QStringList{"B1", "", "", "", "B2", "B3", "B4"}));

        // Only the first page without the flag; appending selects the new page.
        view_->IsInsertAllPage = false;
        view_->IsAppendAllPage = false;
        QVERIFY(view_->AppendPage(source, Hear()));
        Settle();
        QVERIFY(finished_ == true);
        // Appending, in contrast, moves the selection to the new page: seven pages plus one make
        // it page 8.
        QCOMPARE(view_->SelectedPageNum(), 8);
        QCOMPARE(Widths(DocPath()), Expected({1, -1, -2, -3, 2, 3, 4, -1}));
        view_->ClearAll();
        const auto stored = Stored();
        QCOMPARE(stored->PageCount(), 8);
        QCOMPARE(stored->GetPage(5)->BarcodeValue, QString("B2"));

        // A source that is not an image: the file and records stay.
        Show(1);
        core::CreateFolderTree(dir_->path() + "/");
        const QString junk = dir_->path() + "/junk.tif";
        QFile file(junk);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a tiff");
        // Closed before the viewer reads it, so the text is on disk and not still in the buffer.
        file.close();
        QVERIFY(view_->AppendPage(junk, Hear()));
        Settle();
        // The request itself was accepted above, so a source that cannot be read shows up in two
        // places: the callback hears false and the operator gets a message.
        QVERIFY(finished_ == false);
        QCOMPARE(shown_, QStringList{"追加页失败!"});
        QCOMPARE(view_->PageCount(), 8);
    }

    void appendToATwoPageDocumentKeepsRecords() {
        MakeMarkedDocument(3, {{"删除页", ""}, {"", ""}, {"", ""}});
        const QString source = dir_->path() + "/source.tif";
        WriteDocument(source, 2, 500);
        Show(2);
        // A deletion first leaves the record keys behind the positions.
        QVERIFY(view_->DeletePage());
        Settle();
        view_->IsAppendAllPage = true;
        QVERIFY(view_->AppendPage(source, Hear()));
        Settle();
        QVERIFY(finished_ == true);
        // One of the three pages was deleted, so two remain and the first appended page becomes
        // page 3. With several pages appended, the first of them is selected and not the last.
        QCOMPARE(view_->SelectedPageNum(), 3);
        QCOMPARE(Widths(DocPath()), Expected({1, 3, -1, -2}));
        QCOMPARE(Remarks(), (QStringList{"删除页", "", "", ""}));
    }

    void deleteTheSelectedPage() {
        WriteDocument(DocPath(), 4);
        Show(4);
        answer_ = false;
        // Answering no makes DeletePage return false and queues nothing, so the page count can be
        // checked without settling.
        QVERIFY(!view_->DeletePage());
        QCOMPARE(view_->PageCount(), 4);
        answer_ = true;
        QVERIFY(view_->DeletePage());
        Settle();
        // The last page was deleted and the selection moves back to 3. When a page in the middle
        // goes, the number stays and the following page moves up: at position 2 the former page 3,
        // 130 wide, is then shown.
        QCOMPARE(view_->SelectedPageNum(), 3);
        QCOMPARE(view_->cboPage->count(), 3);
        ChoosePage(2);
        QVERIFY(view_->DeletePage());
        Settle();
        QCOMPARE(view_->SelectedPageNum(), 2);
        QCOMPARE(view_->ImgView[0]->PageSize().width(), WidthOf(3));
        QCOMPARE(Widths(DocPath()), Expected({1, 3}));
        QCOMPARE(view_->HeldDocument()->PageCount(), 2);
        QVERIFY(view_->DeletePage());
        Settle();
        // The last remaining page is refused with a message. The message list holds this text
        // alone, so the earlier no was not reported.
        QVERIFY(!view_->DeletePage());
        QCOMPARE(shown_, QStringList{"文档只有一页，因此不能删除!"});
        QCOMPARE(Widths(DocPath()), Expected({1}));
    }

    void deleteAllMarkedPages() {
        MakeMarkedDocument(6, {{"", "K"},
                               {"删除页", ""},
                               {"空白页", ""},
                               {"空白页", "A7"},
                               {"删除页", ""},
                               {"", ""}});
        Show(1);
        // An earlier deletion shifts positions away from the record keys.
        QVERIFY(view_->DeletePage());
        Settle();
        answer_ = false;
        // Returns true although the question is answered with no and nothing is deleted, unlike
        // DeletePage. The page count is what tells the two cases apart.
        QVERIFY(view_->DeleteAllRemarkPages());
        Settle();
        QCOMPARE(view_->PageCount(), 5);
        answer_ = true;
        QVERIFY(view_->DeleteAllRemarkPages());
        Settle();
        // Of the former pages 2 to 6, pages 2 and 5 go for their delete mark and page 3 as blank.
        // Page 4 is marked blank too but carries the barcode A7, which keeps it, and page 6 has no
        // mark.
        QCOMPARE(Widths(DocPath()), Expected({4, 6}));
        QCOMPARE(Barcodes(), (QStringList{"A7", ""}));
        QCOMPARE(view_->SelectedPageNum(), 1);
        QCOMPARE(view_->cboPage->count(), 2);
        view_->ClearAll();
        QCOMPARE(Stored()->PageCount(), 2);
    }

    void deletingEveryMarkedPageKeepsOne() {
        MakeMarkedDocument(3, {{"删除页", ""}, {"删除页", ""}, {"空白页", ""}});
        Show(2);
        QVERIFY(view_->DeleteAllRemarkPages());
        Settle();
        // With every page marked, the first one is kept, not the selected page 2, and a single
        // message tells the operator.
        QCOMPARE(Widths(DocPath()), Expected({1}));
        QCOMPARE(view_->PageCount(), 1);
        QCOMPARE(shown_.size(), 1);
        QVERIFY(shown_.first().contains("至少要保留一页"));
    }

    void moveTheSelectedPage() {
        MakeMarkedDocument(5, {{"", ""}, {"删除页", ""}});
        Show(2);
        // MovePage puts the page in front of the page with the given number. Page 2 goes before
        // page 5 and, as its old place closes up, ends at position 4.
        view_->MovePage(5);
        Settle();
        QCOMPARE(Widths(DocPath()), Expected({1, 3, 4, 2, 5}));
        QCOMPARE(view_->SelectedPageNum(), 4);
        QCOMPARE(Remarks(), (QStringList{"", "", "", "删除页", ""}));

        // To a typed position: towards the front and towards the back.
        QVERIFY(view_->MovePageTo(1));
        Settle();
        QCOMPARE(Widths(DocPath()), Expected({2, 1, 3, 4, 5}));
        QCOMPARE(view_->SelectedPageNum(), 1);
        QVERIFY(view_->MovePageTo(5));
        Settle();
        QCOMPARE(Widths(DocPath()), Expected({1, 3, 4, 5, 2}));
        QCOMPARE(view_->SelectedPageNum(), 5);
        // The delete mark has to travel with its page through all three moves, and the stored
        // record is checked for the same further down.
        QCOMPARE(Remarks(), (QStringList{"", "", "", "", "删除页"}));
        QVERIFY(!view_->MovePageTo(6));
        QCOMPARE(shown_, QStringList{"页码不存在！"});
        view_->ClearAll();
        QCOMPARE(Stored()->GetPage(5)->RemarkValue, QString("删除页"));
    }

    void markingThroughThePopup() {
        WriteDocument(DocPath(), 4);
        Show(1);
        view_->SetViewMode(2);
        // A right click on the second page selects it for marking.
        QTest::mouseClick(view_->ImgView[1]->viewport(), Qt::RightButton);
        QCOMPARE(view_->SelectedPageNum(), 2);
        QVERIFY(view_->mnuRemarkerBarcode->isEnabled());
        view_->mnuPageAction->hide();
        typed_ = QString(" Z-88 ");
        // Triggering the action works with the menu closed. The typed text comes back from the
        // hook with blanks around it, and the overlay below shows it without them.
        view_->mnuRemarkerBarcode->trigger();
        Settle();
        QCOMPARE(view_->SelectedRemarkPage(), 3);
        QCOMPARE(Overlay(1), QString("条码页:Z-88"));
        view_->mnuRemarkerDelete->trigger();
        Settle();
        // The delete mark hides the barcode without erasing it: SelectedRemarkPage goes from 3 to
        // 2, and taking the delete mark off again below brings the barcode overlay back.
        QCOMPARE(view_->SelectedRemarkPage(), 2);
        QCOMPARE(Overlay(1), QString("删除页"));
        typed_.reset();
        QVERIFY(!view_->RemarkSelectedPage(model::PageMark::Barcode, true)); // cancelled: unchanged
        QVERIFY(view_->RemarkSelectedPage(model::PageMark::Delete, false));
        Settle();
        QCOMPARE(Overlay(1), QString("条码页:Z-88"));
        view_->ClearAll();
        QCOMPARE(Stored()->GetPage(2)->BarcodeValue, QString("Z-88"));
    }

    void cleanUpWritesTheActiveTilesPage() {
        // Every page carries the same specks; only the clicked tile's page
        // is cleaned in the file.
        core::FileDelete(DocPath());
        for (int i = 0; i < 4; ++i) {
            imaging::Image page = imaging::BlankCanvas(WidthOf(i + 1), 160, 1);
            const imaging::Image dot = imaging::BlankCanvas(1, 1, 1, qRgb(0, 0, 0));
            // Ten single pixels along a slanted line, the last at (91, 83), so they fit even on
            // the narrowest page of 110 pixels. None touches another, so each is a speck of its
            // own.
            for (int k = 0; k < 10; ++k)
                QVERIFY(imaging::Paste(page, dot, 10 + 9 * k, 20 + 7 * k, 1, 1));
            QVERIFY(imaging::AppendTiffPage(DocPath(), page).ok());
        }
        // Loads the page from the file on every call, so it counts what was written and not what a
        // tile displays.
        const auto dark = [this](int page) {
            const QImage picture = imaging::ToQImage(imaging::LoadPage(DocPath(), page));
            int count = 0;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    count += qGray(picture.pixel(x, y)) < 128;
            return count;
        };
        QCOMPARE(dark(3), 10);
        Show(1);
        view_->SetViewMode(4);
        QTest::mouseClick(view_->ImgView[2]->viewport(), Qt::LeftButton);
        view_->Despeckle(true);
        Settle();
        QCOMPARE(dark(3), 0);
        // Page 1 keeps its ten specks, which shows that the page of the clicked tile was cleaned
        // and not the one first loaded.
        QCOMPARE(dark(1), 10);
        QCOMPARE(Widths(DocPath()), Expected({1, 2, 3, 4}));
    }

    void quarterTurnWrittenBackWhenAsked() {
        WriteDocument(DocPath(), 3);
        Show(2);
        Click("Left90");
        // The pages are 160 high, so a page shown 160 wide has been turned on its side. The file
        // still holds the old width of 120.
        QCOMPARE(view_->ImageWidth().toInt(), 160);
        QVERIFY(!view_->DocumentModel()->IsBusy()); // screen only: nothing to write
        QCOMPARE(imaging::GetImageInfo(DocPath(), 2)->width, WidthOf(2));
        view_->chkRotateSave->setChecked(true);
        Click("Right90");
        // The page was already turned left on screen, so the first right turn sets it upright and
        // the second lays it on its side, 160 x 120. Had the file received just the two right
        // turns, it would be upside down and still 120 wide, so what is saved follows the screen.
        Click("Right90");
        Settle();
        QCOMPARE(imaging::GetImageInfo(DocPath(), 2)->width, 160);
        QCOMPARE(imaging::GetImageInfo(DocPath(), 2)->height, WidthOf(2));

        // Rotating every page runs on the document's queue; afterwards the
        // viewer shows the document on the same page.
        QSignalSpy changed(view_.get(), &gui::ImageView::PagesChanged);
        view_->RotateLeftAllPage();
        // Nothing may be announced before the queue has done the work; after settling, one signal
        // stands for the whole document and not one per page.
        QCOMPARE(changed.count(), 0);
        Settle();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(view_->SelectedPageNum(), 2);
        QCOMPARE(imaging::GetImageInfo(DocPath(), 1)->width, 160);
        // Page 2 was lying on its side in the file, so another quarter turn brings its width back
        // to 120, while page 1 goes from 110 to 160.
        QCOMPARE(imaging::GetImageInfo(DocPath(), 2)->width, WidthOf(2));
    }
};

// Supplies main with a QApplication, which the widgets need. The class with Q_OBJECT is defined in
// a .cpp file, so the moc output has to be included after it, as the next line does; without it
// the test would not link.
QTEST_MAIN(ViewerTest)
#include "ViewerTest.moc"
