/*
 * Runs the page editor and its dialogs on real page files in a fresh temporary folder. Page widths
 * identify the pages, and since the generated pages are 60 pixels high, a quarter turn shows up as
 * a width of 60, on screen or in a file. Answers to modal dialogs are queued before the command
 * that opens them, while notices and yes/no questions go to hooks that record them. Batch runs and
 * the final save work in the background, so tests wait until BackgroundTask is idle before they
 * read the results.
 */
#include "core/AppGlobals.h"
#include "core/Ini.h"
#include "gui/BackgroundTask.h"
#include "gui/GuiHooks.h"
#include "gui/editor/EditorOperations.h"
#include "gui/editor/FrmBlobRemoval.h"
#include "gui/editor/FrmImageProcess.h"
#include "gui/editor/FrmMergeSetting.h"
#include "gui/editor/FrmPageArea.h"
#include "gui/editor/FrmSplitNum.h"
#include "gui/viewer/ViewerPrompts.h"
#include "imaging/Geometry.h"
#include "imaging/ImageFile.h"
#include "imaging/TiffFile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace ll;
using gui::editor::Operation;

namespace {

// Pages told apart by their width: page i is 100 + i pixels wide.
void MakePageFiles(const QString& folder, int count, int bits = 1) {
    // Files are named 1.tif, 2.tif and so on, so at the start a page's file number equals its
    // position. A failed QVERIFY returns from this helper only; the calling test goes on.
    for (int i = 1; i <= count; ++i) {
        imaging::Image page = imaging::BlankCanvas(100 + i, 60, bits);
        QVERIFY(
            imaging::WriteImageFile(folder + QString::number(i) + ".tif", page, true, 85, false));
    }
}

int WidthOf(const QString& file, int page = 1) {
    // A file or page that cannot be read gives -1, which matches no expected width, so the
    // comparison fails instead of crashing on an empty result.
    auto info = imaging::GetImageInfo(file, page);
    return info ? info->width : -1;
}

// Answers the page-choice dialog with a range once it is up.
void ChooseRange(const QString& start, const QString& end) {
    // The dialog is created inside the command under test, so it can only be looked up when the
    // timer fires in its event loop. The texts are captured by value because this function has
    // returned by then.
    QTimer::singleShot(0, [start, end] {
        auto* area = qobject_cast<gui::FrmPageArea*>(QApplication::activeModalWidget());
        QVERIFY(area);
        area->txtStartIndex->setText(start);
        area->txtEndIndex->setText(end);
        area->btnRange->click();
        area->btnOK->click();
    });
}

// Answers the split dialog once it is up.
void AnswerSplit(const QString& parts, bool upDown) {
    // Must be called before the split command, which blocks until the dialog is closed. Setting
    // the option and the count first matters, as OK reads both.
    QTimer::singleShot(0, [parts, upDown] {
        auto* dialog = qobject_cast<gui::FrmSplitNum*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        (upDown ? dialog->optUpDown : dialog->optLeftRight)->setChecked(true);
        dialog->txtSplitNum->setText(parts);
        dialog->btnOK->click();
    });
}

// Presses a join button once the join dialog is up; records which were enabled.
void AnswerJoin(bool withBefore, QString* enabled) {
    // The pointer is written when the dialog is up, so the caller's string has to live until the
    // join command returns.
    QTimer::singleShot(0, [withBefore, enabled] {
        auto* dialog = qobject_cast<gui::FrmMergeSetting*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        *enabled = QString("%1%2")
                       .arg(dialog->btnOpPre->isEnabled() ? "before" : "")
                       .arg(dialog->btnOpNext->isEnabled() ? "after" : "");
        QPushButton* button = withBefore ? dialog->btnOpPre : dialog->btnOpNext;
        // click() does nothing on a disabled button, which would leave the dialog open and the
        // test stuck; rejecting it ends the command without a join.
        if (button->isEnabled())
            button->click();
        else
            dialog->reject();
    });
}

} // namespace

class EditorTest : public QObject {
    Q_OBJECT

    QTemporaryDir appDir_;
    // Replaced before every test, which deletes the previous folder with its pages. The
    // application folder above is shared by all tests, so settings written there persist for the
    // whole run.
    std::unique_ptr<QTemporaryDir> work_;
    QString folder_;
    QStringList shown_;
    int yesNoAsked_ = 0;
    // Read at the moment a question is asked, so a test can change the answer between two commands
    // on the same editor.
    bool answer_ = true;

    // The page files have to exist before InitForm, which gets just their folder and number. The
    // result file goes into the same folder under a name that no numbered page uses.
    std::unique_ptr<gui::FrmImageProcess> Open(int pages, int bits = 1) {
        MakePageFiles(folder_, pages, bits);
        auto editor = std::make_unique<gui::FrmImageProcess>();
        editor->InitForm(folder_, folder_ + "result.tif", pages);
        return editor;
    }

    // Widths of the pages in list order, from their files.
    QList<int> ListWidths(const gui::FrmImageProcess& editor) {
        QList<int> widths;
        // PageList() gives file numbers in display order, and PageFile() turns each into a path.
        // Going through both keeps the check right after cuts and joins, when numbers and
        // positions differ.
        for (int file : editor.PageList())
            widths << WidthOf(editor.PageFile(file));
        return widths;
    }

private slots:
    void init() {
        core::SetAppFolder(appDir_.path());
        work_ = std::make_unique<QTemporaryDir>();
        folder_ = work_->path() + "/";
        shown_.clear();
        yesNoAsked_ = 0;
        answer_ = true;
        gui::SetMessageNotifier(
            [this](const QString& text, const QString&, gui::MessageIcon) { shown_ << text; });
        gui::SetYesNoQuestion([this](const QString&, const QString&) {
            ++yesNoAsked_;
            return answer_;
        });
    }
    // The hooks capture this test object, so they are removed after each test; QTest also runs
    // this when the test has failed.
    void cleanup() {
        gui::SetMessageNotifier({});
        gui::SetYesNoQuestion({});
    }

    void navigationFollowsThePageBoxWithoutEnter() {
        auto editor = Open(5);
        QCOMPARE(editor->lblDocName->text(), QString("文档名：result"));
        QCOMPARE(editor->lblPageCount->text(), QString("总页数：5"));
        QVERIFY(!editor->btnPrePage->isEnabled());
        QVERIFY(editor->btnNextPage->isEnabled());
        QCOMPARE(editor->ShownImage().Width(), 101);

        // Page 1 is on screen while the box says 3. Next takes the box as the starting point and
        // lands on 4; counting from the shown page would give 2.
        editor->txtCurPage->setText("3"); // typed, no Enter
        editor->btnNextPage->click();
        QCOMPARE(editor->CurrentPosition(), 4);
        QCOMPARE(editor->ShownImage().Width(), 104);

        editor->txtCurPage->setText("5");
        editor->NextPage();
        QCOMPARE(shown_, QStringList{"当前页已经是最后一页！"});

        // Enter in the page box: a page, a page outside (logged only), text.
        const struct {
            const char* typed;
            int position;
            const char* message;
        } cases[] = {{"2", 2, nullptr},
                     {"9", 2, nullptr},
                     {"2.5", 2, nullptr},
                     {"abc", 2, "输入的不是有效页数!"},
                     {" 1 ", 1, nullptr}};
        // Each case starts where the one before it ended. The first moves from 5 to 2, the next
        // three must leave 2 in place, and the last goes to 1 despite the blanks around the
        // number.
        for (const auto& c : cases) {
            shown_.clear();
            editor->txtCurPage->setFocus();
            editor->txtCurPage->setText(c.typed);
            QTest::keyClick(editor->txtCurPage, Qt::Key_Return);
            QCOMPARE(editor->CurrentPosition(), c.position);
            QCOMPARE(shown_, c.message ? QStringList{c.message} : QStringList{});
        }
        QCOMPARE(editor->ShownImage().Width(), 101);
        QVERIFY(!editor->btnPrePage->isEnabled());
        // Called directly because the button is disabled on page 1 and a click on it would not
        // reach the notice.
        editor->PrePage();
        QCOMPARE(shown_, QStringList{"当前页已经是第一页！"});
    }

    void lettersActEvenWhenTheirButtonIsDisabled() {
        // With a single page both buttons are disabled, so the two notices can only come from keys
        // that bypass the buttons.
        auto editor = Open(1);
        QVERIFY(!editor->btnPrePage->isEnabled() && !editor->btnNextPage->isEnabled());
        QTest::keyClick(editor.get(), Qt::Key_A);
        QTest::keyClick(editor.get(), Qt::Key_D);
        QCOMPARE(shown_, (QStringList{"当前页已经是第一页！", "当前页已经是最后一页！"}));

        // Q turns the shown page (lower case too); H brings back the saved one.
        QTest::keyClick(editor.get(), 'q');
        // The page is 101 x 60, so one quarter turn makes it 60 wide; H restores 101 because
        // nothing was saved in between.
        QCOMPARE(editor->ShownImage().Width(), 60);
        QTest::keyClick(editor.get(), Qt::Key_H);
        QCOMPARE(editor->ShownImage().Width(), 101);

        // Delete runs "删除页", which refuses the only page.
        shown_.clear();
        QTest::keyClick(editor.get(), Qt::Key_Delete);
        QCOMPARE(shown_, QStringList{"只有一页，不能删除！"});
    }

    void singlePageChangesStayOnScreenUntilSaved() {
        auto editor = Open(3);
        editor->RunOperation(Operation::Left90);
        // Plain navigation drops the unsaved turn, which is why page 1 is still 101 wide on disk.
        // SaveGotoNextPage() below writes page 2 before it moves on.
        editor->NextPage(); // leaves the change behind
        QCOMPARE(WidthOf(folder_ + "1.tif"), 101);
        editor->RunOperation(Operation::Left90);
        editor->SaveGotoNextPage();
        QCOMPARE(WidthOf(folder_ + "2.tif"), 60);
        QCOMPARE(editor->CurrentPosition(), 3);
        editor->RunOperation(Operation::Left90); // unsaved at exit: written all the same
        editor->SaveAll();
        QVERIFY(QTest::qWaitFor([] { return !gui::BackgroundTask::Running(); }, 60000));
        QVERIFY(editor->IsProcessSuccess());
        const QString result = folder_ + "result.tif";
        QCOMPARE(imaging::TiffPageCount(result), 3);
        // Page 1 keeps 101 because its turn was dropped; page 2 is 60 from the explicit save and
        // page 3 is 60 from the save at exit.
        QCOMPARE(QList<int>({WidthOf(result, 1), WidthOf(result, 2), WidthOf(result, 3)}),
                 QList<int>({101, 60, 60}));
    }

    // The change on screen lands on its own page, also where page-file
    // numbers no longer follow the positions.
    void saveAndExitWritesTheUnsavedChangeOnScreen_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<bool>("cutFirst");
        QTest::addColumn<QList<int>>("widths");
        QTest::newRow("first page turned") << 1 << false << QList<int>{60, 102, 103};
        // The cut replaces the 102 wide page by two strips. The first is turned, so its height of
        // 60 becomes its width, while the second stays 50 wide; page 3 moves to position 4
        // unchanged.
        QTest::newRow("part of a cut page turned") << 2 << true << QList<int>{101, 60, 50, 103};
    }
    void saveAndExitWritesTheUnsavedChangeOnScreen() {
        QFETCH(int, position);
        QFETCH(bool, cutFirst);
        QFETCH(QList<int>, widths);
        auto editor = Open(3);
        editor->txtCurPage->setText(QString::number(position));
        editor->PageBoxEnter();
        if (cutFirst) {
            AnswerSplit("2", false); // side by side: two parts narrower than 60
            editor->SplitPage();
        }
        // After a cut the first strip is on screen at the same position, so the turn applies to
        // that strip and not to the original page file.
        editor->RunOperation(Operation::Left90);
        editor->SaveAll();
        QVERIFY(QTest::qWaitFor([] { return !gui::BackgroundTask::Running(); }, 60000));
        QVERIFY(editor->IsProcessSuccess());
        const QString result = folder_ + "result.tif";
        QList<int> written;
        for (int page = 1; page <= imaging::TiffPageCount(result); ++page)
            written << WidthOf(result, page);
        QCOMPARE(written, widths);
    }

    void deletingMovesToThePreviousPageAndTheListKeepsOrigins_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("shownAfter");
        QTest::addColumn<QList<int>>("origins");
        QTest::newRow("last of five") << 5 << 4 << QList<int>{1, 2, 3, 4};
        // Deleting page 1 has no previous page to go to, so position 1 stays and now shows the
        // former page 2, which is 102 wide.
        QTest::newRow("first") << 1 << 1 << QList<int>{2, 3, 4, 5};
        QTest::newRow("middle") << 3 << 2 << QList<int>{1, 2, 4, 5};
    }
    void deletingMovesToThePreviousPageAndTheListKeepsOrigins() {
        QFETCH(int, position);
        QFETCH(int, shownAfter);
        QFETCH(QList<int>, origins);
        auto editor = Open(5);
        editor->txtCurPage->setText(QString::number(position));
        editor->PageBoxEnter();
        // Answering no must leave all five pages; only the second try, answered yes, deletes one.
        answer_ = false;
        editor->DeleteCurrentPage();
        QCOMPARE(editor->PageCount(), 5);
        answer_ = true;
        editor->btnDeletePage->click();
        QCOMPARE(editor->PageCount(), 4);
        QCOMPARE(editor->lblPageCount->text(), QString("总页数：4"));
        QCOMPARE(editor->CurrentPosition(), shownAfter);
        // Origins hold the original page numbers, so they also predict the width. For the middle
        // row, position 2 has origin 2 and must show 102.
        QCOMPARE(editor->ShownImage().Width(), 100 + origins[shownAfter - 1]);
        const std::vector<int> got = editor->Origins();
        QCOMPARE(QList<int>(got.begin(), got.end()), origins);
    }

    void batchRunWritesTheChosenPagesAndShowsTheLast() {
        auto editor = Open(5);
        editor->opBatch->click();
        // Batch mode switches off saving page by page and the selection frame, which act on the
        // single page on screen.
        QVERIFY(!editor->btnSaveGotoNextPage->isEnabled());
        QVERIFY(!editor->FrameDrop->isEnabled());
        // Armed before RunOperation(), which in batch mode opens the page choice and blocks until
        // it is answered.
        ChooseRange("2", "4");
        editor->RunOperation(Operation::Left90);
        QVERIFY(QTest::qWaitFor([] { return !gui::BackgroundTask::Running(); }, 60000));
        QCOMPARE(ListWidths(*editor), (QList<int>{101, 60, 60, 60, 105}));
        // The current position is the page on screen, the last one processed.
        QCOMPARE(editor->CurrentPosition(), 4);
        QCOMPARE(editor->txtCurPage->text(), QString("4"));
        // The three turned pages are all 60 wide, so the height identifies the one shown: page 4
        // was 104 wide and is now 104 high.
        QCOMPARE(editor->ShownImage().Height(), 104);
    }

    void batchAsksTheBilevelQuestionOnceForEveryChosenPage() {
        auto editor = Open(3);
        // Page 3 is gray; the page on screen (1) is black-and-white.
        imaging::Image gray = imaging::BlankCanvas(103, 60, 8);
        QVERIFY(imaging::WriteImageFile(folder_ + "3.tif", gray, true, 85, false));
        editor->opBatch->click();
        answer_ = false;
        ChooseRange("1", "3");
        editor->RunOperation(Operation::LineRemoval);
        // One question covers the whole choice although only page 3 needs converting. The no stops
        // the run before any background work starts, so page 3 keeps its 8 bits.
        QCOMPARE(yesNoAsked_, 1);
        QVERIFY(!gui::BackgroundTask::Running());
        QCOMPARE(imaging::GetImageInfo(folder_ + "3.tif", 1)->bitsPerPixel, 8);

        answer_ = true;
        ChooseRange("1", "3");
        editor->RunOperation(Operation::LineRemoval);
        QVERIFY(QTest::qWaitFor([] { return !gui::BackgroundTask::Running(); }, 60000));
        // The counter runs on from the refused attempt, so 2 means one more question for the
        // second run. After the yes, page 3 is stored with 1 bit.
        QCOMPARE(yesNoAsked_, 2);
        QCOMPARE(imaging::GetImageInfo(folder_ + "3.tif", 1)->bitsPerPixel, 1);
    }

    void pageChoiceClampsItsRange() {
        gui::FrmPageArea area;
        area.InitFrom(7);
        area.txtStartIndex->setText("0");
        area.txtEndIndex->setText("99");
        area.SetRange();
        QCOMPARE(area.txtStartIndex->text(), QString("1"));
        QCOMPARE(area.txtEndIndex->text(), QString("7"));
        int checked = 0;
        for (int i = 0; i < 7; ++i)
            checked += area.lstPageCount->item(i)->checkState() == Qt::Checked;
        QCOMPARE(checked, 7);
        // A reversed range is not swapped: 5 to 3 clears the seven checks set before. OK still
        // counts as a choice, but with no pages in it, so callers have to cope with an empty list.
        area.txtStartIndex->setText("5");
        area.txtEndIndex->setText("3");
        area.SetRange();
        area.btnOK->click();
        QVERIFY(area.IsSelectted());
        QVERIFY(area.SelectPages().empty());
    }

    void toneLevelsFollowThePressesFromTheSnapshot() {
        // Nine darker presses, then lighter ones from 170 down.
        int level = 170;
        QList<QList<int>> darker;
        for (int i = 0; i < 9; ++i) {
            const auto v = gui::editor::NextTone(level, true);
            level = v.level;
            darker << QList<int>{v.level, v.lower, v.upper};
        }
        // Each darker press adds 10, with the range running from the level to 5 above it. Nine
        // presses lead from 170 to 260, where the range is held at 240 to 255.
        QCOMPARE(darker.first(), (QList<int>{180, 180, 185}));
        QCOMPARE(darker.last(), (QList<int>{260, 240, 255}));
        // The level itself is not capped along with the range: one lighter press from 260 goes to
        // 250, and the lower bound follows it there.
        const auto back = gui::editor::NextTone(260, false);
        QCOMPARE((QList<int>{back.level, back.lower, back.upper}), (QList<int>{250, 250, 255}));
        // Lighter presses take off 10. Down to 70 the range is the level plus 5; at 60 the upper
        // bound jumps to 120, and at 50 and 10 the range is 100 to 120 whatever the level.
        const struct {
            int from, level, lower, upper;
        } lighter[] = {{170, 160, 160, 165},
                       {80, 70, 70, 75},
                       {70, 60, 60, 120},
                       {60, 50, 100, 120},
                       {20, 10, 100, 120}};
        for (const auto& c : lighter) {
            const auto v = gui::editor::NextTone(c.from, false);
            QCOMPARE((QList<int>{v.level, v.lower, v.upper}),
                     (QList<int>{c.level, c.lower, c.upper}));
        }

        // In the window the level restarts at 170 after a page change.
        auto editor = Open(2);
        for (int i = 0; i < 3; ++i)
            editor->RunOperation(Operation::AddBlack);
        // Three darker presses from 170 give 200. After the page change one lighter press gives
        // 160; a level carried over would give 190.
        QCOMPARE(editor->ToneLevel(), 200);
        editor->NextPage();
        editor->RunOperation(Operation::SubBlack);
        QCOMPARE(editor->ToneLevel(), 160);
    }

    void holeRectanglesRoundHalvesToEven_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QRect>("rect");
        // Index 0 yields an empty rectangle that stands for the whole page, not the page's own
        // size.
        QTest::newRow("whole") << 0 << 1000 << 1400 << QRect(0, 0, 0, 0);
        QTest::newRow("left") << 1 << 1000 << 1400 << QRect(0, 0, 250, 1400);
        QTest::newRow("right") << 2 << 1000 << 1400 << QRect(750, 0, 250, 1400);
        // A quarter of 1002 is 250.5 and goes down to the even 250; a quarter of 1006, in the last
        // row, is 251.5 and goes up to 252. Both strips still end at the page edge: 752 + 250 =
        // 1002 and 754 + 252 = 1006.
        QTest::newRow("right 1002") << 2 << 1002 << 1400 << QRect(752, 0, 250, 1400);
        QTest::newRow("top") << 3 << 1000 << 1400 << QRect(0, 0, 1000, 350);
        QTest::newRow("bottom") << 4 << 1000 << 1400 << QRect(0, 1050, 1000, 350);
        QTest::newRow("bottom 1006") << 4 << 1000 << 1006 << QRect(0, 754, 1000, 252);
    }
    void holeRectanglesRoundHalvesToEven() {
        QFETCH(int, index);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QRect, rect);
        QCOMPARE(gui::editor::HoleSearchRect(index, width, height), rect);
    }

    void cuttingNumbersItsPartsAndPlacesThemAfterThePage_data() {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("parts");
        QTest::addColumn<QList<int>>("files");
        QTest::addColumn<QList<int>>("origins");
        // The new file numbers fit three times the current page count plus the part number: 16 = 3
        // x 5 + 1, 17 = 3 x 5 + 2, and 21 = 3 x 6 + 3, as the list has six pages by then. The
        // first part keeps the origin 2; further parts have 0 because no original page matches
        // them.
        QTest::newRow("page 2 of 5 in 3") << 5 << 2 << "3" << QList<int>{1, 16, 17, 21, 3, 4, 5}
                                          << QList<int>{1, 2, 0, 0, 3, 4, 5};
        QTest::newRow("one page in 2") << 1 << 1 << "2" << QList<int>{4, 5} << QList<int>{1, 0};
        QTest::newRow("last of 2 in 2")
            << 2 << 2 << "2" << QList<int>{1, 7, 8} << QList<int>{1, 2, 0};
        // A count of 0, typed or resulting from text, cuts nothing and leaves list and origins
        // alone.
        QTest::newRow("0 parts") << 3 << 2 << "0" << QList<int>{1, 2, 3} << QList<int>{1, 2, 3};
        QTest::newRow("not a number")
            << 3 << 2 << "x" << QList<int>{1, 2, 3} << QList<int>{1, 2, 3};
    }
    void cuttingNumbersItsPartsAndPlacesThemAfterThePage() {
        QFETCH(int, pages);
        QFETCH(int, position);
        QFETCH(QString, parts);
        QFETCH(QList<int>, files);
        QFETCH(QList<int>, origins);
        auto editor = Open(pages);
        editor->txtCurPage->setText(QString::number(position));
        editor->PageBoxEnter();
        AnswerSplit(parts, false);
        editor->btnSplitPage->click();
        const std::vector<int> list = editor->PageList();
        const std::vector<int> from = editor->Origins();
        QCOMPARE(QList<int>(list.begin(), list.end()), files);
        QCOMPARE(QList<int>(from.begin(), from.end()), origins);
        // The first part takes the place of the page that was cut, so the position does not move.
        QCOMPARE(editor->CurrentPosition(), position);
        QCOMPARE(editor->lblPageCount->text(), QString("总页数：%1").arg(files.size()));
        if (files.size() > pages) // part 1 on screen: a strip of the page
            QVERIFY(editor->ShownImage().Width() < 100);
    }

    void joiningTakesTheNeighbourFromItsFile() {
        auto editor = Open(5);
        editor->txtCurPage->setText("3");
        editor->PageBoxEnter();
        editor->RunOperation(Operation::Rotate180); // unsaved, still joined
        QString enabled;
        AnswerJoin(true, &enabled);
        editor->btnMergePage->click();
        QCOMPARE(enabled, QString("beforeafter"));
        std::vector<int> from = editor->Origins();
        QCOMPARE(QList<int>(from.begin(), from.end()), (QList<int>{1, 2, 4, 5}));
        // The joined page takes the place of page 2 and origin 3 disappears. Two pages 60 high
        // make 120, and the neighbour's own file keeps its width of 102.
        QCOMPARE(editor->CurrentPosition(), 2);
        QCOMPARE(editor->ShownImage().Height(), 120); // one above the other
        QCOMPARE(WidthOf(folder_ + "2.tif"), 102);

        // The last page has no page after it.
        editor->txtCurPage->setText("4");
        editor->PageBoxEnter();
        // Asks for the page after the last one. That button is disabled, so the helper rejects the
        // dialog and the four pages remain.
        AnswerJoin(false, &enabled);
        editor->MergePage();
        QCOMPARE(enabled, QString("before"));
        QCOMPARE(editor->PageCount(), 4);

        // Joining page 1 with the page after keeps page 1's place.
        editor->txtCurPage->setText("1");
        editor->PageBoxEnter();
        AnswerJoin(false, &enabled);
        editor->MergePage();
        QCOMPARE(enabled, QString("after"));
        from = editor->Origins();
        QCOMPARE(QList<int>(from.begin(), from.end()), (QList<int>{1, 4, 5}));
        QCOMPARE(editor->CurrentPosition(), 1);
        // The neighbour is now the page joined above, 120 high, so adding page 1 gives 180. A
        // height of 120 would mean the old page 2 had been used.
        QCOMPARE(editor->ShownImage().Height(), 60 + 120);
    }

    void aSelectionCropsOrErasesInSinglePageModeOnly_data() {
        QTest::addColumn<bool>("erase");
        QTest::addColumn<bool>("batch");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("blackCornerKept");
        QTest::newRow("crop") << false << false << QRect(10, 10, 30, 20) << QSize(30, 20) << false;
        QTest::newRow("erase") << true << false << QRect(0, 0, 30, 20) << QSize(101, 60) << false;
        // A selection just 2 pixels high is ignored, so the page keeps its full size.
        QTest::newRow("2 pixels high")
            << false << false << QRect(0, 0, 50, 2) << QSize(101, 60) << true;
        QTest::newRow("batch mode")
            << true << true << QRect(0, 0, 30, 20) << QSize(101, 60) << true;
    }
    void aSelectionCropsOrErasesInSinglePageModeOnly() {
        QFETCH(bool, erase);
        QFETCH(bool, batch);
        QFETCH(QRect, area);
        QFETCH(QSize, size);
        QFETCH(bool, blackCornerKept);
        // A black page shows whether the erase painted white.
        imaging::Image black = imaging::BlankCanvas(101, 60, 1, qRgb(0, 0, 0));
        QVERIFY(imaging::WriteImageFile(folder_ + "1.tif", black, true, 85, false));
        // Built by hand because Open() would replace the black page with a blank one.
        auto editor = std::make_unique<gui::FrmImageProcess>();
        editor->InitForm(folder_, folder_ + "result.tif", 1);
        (erase ? editor->optDelete : editor->optCur)->setChecked(true);
        if (batch)
            editor->opBatch->click();
        editor->SelectionMade(area);
        QCOMPARE(QSize(editor->ShownImage().Width(), editor->ShownImage().Height()), size);
        const QImage shown = imaging::ToQImage(editor->ShownImage());
        // A crop of an all-black page is black as well, so only the erase that was carried out
        // expects a light corner; in batch mode the same erase is ignored and the corner stays
        // black.
        QCOMPARE(qGray(shown.pixel(0, 0)) < 128, blackCornerKept || !erase);
    }

    void undoDiscardsOnlyWhatIsUnsaved() {
        auto editor = Open(2);
        const auto shownWidth = [&] { return editor->ShownImage().Width(); };
        const auto fileWidth = [&] { return WidthOf(folder_ + "1.tif"); };
        editor->RunOperation(Operation::Left90);
        editor->SaveGotoNextPage();
        editor->PrePage();
        QCOMPARE(shownWidth(), 60);
        // The saved page is 60 x 101, so another turn brings the width back to 101. Undo must
        // return to the saved 60 and not to the page as first loaded.
        editor->RunOperation(Operation::Left90); // unsaved: turned twice on screen
        QCOMPARE(shownWidth(), 101);
        // The first H brings back the page as saved; further presses change
        // nothing, on screen or in the file.
        for (int press = 1; press <= 2; ++press) {
            QTest::keyClick(editor.get(), Qt::Key_H);
            QCOMPARE(shownWidth(), 60);
            QCOMPARE(fileWidth(), 60);
        }

        // A batch run writes at once; H does not take it back either.
        editor->opBatch->click();
        ChooseRange("1", "1");
        editor->RunOperation(Operation::Left90);
        QVERIFY(QTest::qWaitFor([] { return !gui::BackgroundTask::Running(); }, 60000));
        editor->opSingle->click();
        editor->Undo();
        // The batch run turned the saved page from 60 to 101 wide, on disk too. A width of 60 here
        // would mean that undo had gone back past that run.
        QCOMPARE(shownWidth(), 101);
        QCOMPARE(fileWidth(), 101);
    }

    void aCutThatFailsHalfWayLeavesNoPartsAndTheListAsItWas() {
        auto editor = Open(5);
        editor->txtCurPage->setText("2");
        editor->PageBoxEnter();
        // Part 2 would be file 17: a folder of that name makes its write fail.
        QVERIFY(QDir().mkpath(folder_ + "17.tif"));
        AnswerSplit("3", true);
        editor->SplitPage();
        QCOMPARE(shown_.size(), 1);
        QVERIFY(shown_.front().startsWith("分割页时出错,错误："));
        const std::vector<int> list = editor->PageList();
        QCOMPARE(QList<int>(list.begin(), list.end()), (QList<int>{1, 2, 3, 4, 5}));
        // The part written before the failure has to be removed again, or a file would remain that
        // no list entry refers to.
        QVERIFY(!QFile::exists(folder_ + "16.tif"));
    }

    void holePositionIsRememberedInTheSettings() {
        {
            gui::FrmBlobRemoval dialog;
            // Relies on no earlier test having stored a hole position, since the application
            // folder is shared by the whole run.
            QVERIFY(dialog.optLocation[0]->isChecked()); // nothing stored yet
            dialog.optLocation[2]->setChecked(true);
            QTimer::singleShot(0, [&dialog] {
                dialog.findChildren<QPushButton*>().front()->click(); // 确定
            });
            dialog.exec();
            QVERIFY(dialog.IsSuccess());
            QCOMPARE(dialog.iSelectIndex(), 2);
        }
        QCOMPARE(core::ReadIni(core::IniFilePath(), "BlobRemoval", "Local", "0"), QString("2"));
        // A second dialog, built after the first is gone, can know the choice only from the
        // settings file, and it has to apply it while being constructed.
        gui::FrmBlobRemoval again;
        QVERIFY(again.optLocation[2]->isChecked());
    }

    void splitDialogReadsItsCount_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("parts");
        QTest::newRow("3") << "3" << 3;
        QTest::newRow("2.5 is 2") << "2.5" << 2;
        QTest::newRow("text is 0") << "abc" << 0;
        // A count that is too large is not clamped; the 2 the dialog starts with stands. Text, by
        // contrast, becomes 0, so callers must handle a count that cuts nothing.
        QTest::newRow("too large keeps 2") << "70000" << 2;
    }
    void splitDialogReadsItsCount() {
        QFETCH(QString, typed);
        QFETCH(int, parts);
        gui::FrmSplitNum dialog;
        dialog.InitFrom();
        QVERIFY(dialog.optLeftRight->isChecked());
        QCOMPARE(dialog.txtSplitNum->text(), QString("2"));
        dialog.txtSplitNum->setText(typed);
        // The click works without exec(), so the accepted values can be read at once from a dialog
        // that was never shown.
        dialog.btnOK->click();
        QVERIFY(dialog.IsSuccess());
        QCOMPARE(dialog.SplitPageNum(), parts);
        QCOMPARE(dialog.iSplitType(), 1);
    }
};

QTEST_MAIN(EditorTest)
#include "EditorTest.moc"
