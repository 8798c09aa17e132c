/*
 * Drives the split, merge and export wizards through their own widgets, on real TIFF files in a
 * temporary batch folder. The tests recognise pages by their pixel width, so a result is checked
 * by reading widths or files back from disk instead of comparing images. Some tests build a wizard
 * directly, while others open it from the main window and steer the modal dialog from a callback.
 * The work runs in the background, so a test waits for it before it looks at results. Settings
 * reach a wizard through the settings file and have to be written before the wizard is created.
 */
#include "GuiTestSupport.h"
#include "core/AppGlobals.h"
#include "core/Ini.h"
#include "docstore/CommitDocument.h"
#include "docstore/DocumentExport.h"
#include "docstore/DocumentNames.h"
#include "docstore/DocumentSession.h"
#include "docstore/DocumentSplitMerge.h"
#include "docstore/NamingRules.h"
#include "gui/scanpanel/ScanView.h"
#include "gui/viewer/ImageView.h"
#include "gui/viewer/ViewerPrompts.h"
#include "gui/wizards/FrmCommitDocumentWizard.h"
#include "gui/wizards/FrmMergeDocumentWizard.h"
#include "gui/wizards/FrmSplitDocumentWizard.h"
#include "imaging/DamagedTiff.h"
#include "imaging/Geometry.h"
#include "imaging/ImageFile.h"
#include "imaging/TiffFile.h"
#include "scanning/ScanSettingHelper.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace ll;

using Widths = QList<int>;
using DocWidths = QList<Widths>;

// Qt Test runs init and cleanup around each test function, and once more for each row of a
// function with a _data companion. The same object serves the whole run, so whatever a test leaves
// in a member is still there for the next one unless init or cleanup replaces it. QVERIFY and
// QCOMPARE only return from the function they stand in: a failure inside a helper or a lambda
// marks the test as failed, but the calling test goes on.
class WizardsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // Tests compare the whole lists of texts and captions, not just the last entry, so the lists
    // have to be empty when a test starts, and one unexpected message is enough to fail a
    // comparison.
    test::RecordedMessages messages_;
    // The batch the wizards work in, as the main window hands it to them.
    core::BatchContext batch_;

    // A document of the open batch: a positive width makes a page with a
    // black block, a negative one an empty (blank) page of that width.
    void MakeDocument(const QString& name, const Widths& widths) const {
        // Pages are appended one by one, so their order in the file is the order of the list. A
        // width of 600 gives a 600 by 800 page with a black block 300 wide and 200 high, whose
        // left edge is at 150 and top edge at 300. A width of -610 gives a 610 wide page without
        // the block, and it reads back as 610, not -610.
        const QString file = batch_.DocumentImagePath(name);
        for (int w : widths) {
            imaging::Image page = imaging::BlankCanvas(std::abs(w), 800, 1);
            if (w > 0) {
                imaging::Image ink = imaging::BlankCanvas(w / 2, 200, 1, qRgb(0, 0, 0));
                QVERIFY(imaging::Paste(page, ink, w / 4, 300, w / 2, 200));
            }
            QVERIFY(imaging::AppendTiffPage(file, page).ok());
        }
    }

    // Pages are counted from 1. A page whose information cannot be read gives -1 instead of being
    // left out, so the following widths keep their places and the comparison shows which page
    // failed. A page count of 0 gives an empty list.
    Widths WidthsOf(const QString& name) const {
        const QString file = batch_.DocumentImagePath(name);
        Widths widths;
        for (int p = 1, n = imaging::TiffPageCount(file); p <= n; ++p) {
            auto info = imaging::GetImageInfo(file, p);
            widths << (info ? info->width : -1);
        }
        return widths;
    }

    // Reads the folder itself, not what a window believes is in it. QDir sorts by name unless told
    // otherwise, so the expected lists in the tests are in name order whatever order the documents
    // were created in. Dropping four characters removes ".tif".
    QStringList BatchDocuments() const {
        QStringList names = QDir(batch_.Path()).entryList({"*.tif"}, QDir::Files);
        for (QString& n : names)
            n.chop(4);
        return names;
    }

    static QStringList Entries(const QListWidget* list) {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
        return texts;
    }

    // Chooses the entry `name` of page 1's documents and presses "添加>>".
    static void Choose(gui::UcMergeDocumentWizard1* page, const QString& name) {
        // An exact match keeps "D1" from finding a longer name such as "D10". If nothing matches,
        // value(0) gives a null item instead of reading past the end of the list.
        page->lstDocs->setCurrentItem(page->lstDocs->findItems(name, Qt::MatchExactly).value(0));
        page->cmdAdd->click();
    }

    // An export wizard over the batch's documents, shown.
    std::unique_ptr<gui::FrmCommitDocumentWizard> CommitWizard() const {
        // Documents are listed at the moment of the call, so they have to be in the batch folder
        // before it. The same goes for stored export options: the tests that want them call
        // WriteCommitOptions first.
        auto wizard = std::make_unique<gui::FrmCommitDocumentWizard>();
        wizard->SetBatch(batch_);
        wizard->SetDocuments(BatchDocuments());
        wizard->show();
        return wizard;
    }

    // A key that is absent reads as an empty string, so comparing with "False" or "0" also proves
    // that the key was written. The text is compared as stored, including its case.
    static QString Setting(const QString& section, const QString& key) {
        QSettings ini(core::IniFilePath(), QSettings::IniFormat);
        return ini.value(section + "/" + key).toString();
    }

    // A key as the operator presses it: to the widget with the focus, which
    // is never "取消". False (with the widget named) when the wizard has no
    // focus or it rests on "取消".
    static bool Press(QWidget* wizard, Qt::Key key) {
        // The focus widget is that of the whole application, so the wizard has to be the active
        // window first; the keyboard tests wait for that with qWaitForWindowActive. Checking the
        // widget's window keeps a key from going to some other window that happens to hold the
        // focus.
        QWidget* focus = QApplication::focusWidget();
        if (!focus || focus->window() != wizard || focus->objectName() == "cmdCancle") {
            qWarning("focus on %s", focus ? qPrintable(focus->objectName()) : "nothing");
            return false;
        }
        QTest::keyClick(focus, key);
        return true;
    }

    // Tab until `target` has the focus, then type `text` there.
    static bool TypeInto(QWidget* wizard, QWidget* target, const QString& text) {
        // No Tab is sent if the target already has the focus. The limit of 20 ends the search when
        // the target cannot be reached, for example because it is disabled; the check after the
        // loop then reports the failure instead of typing into the wrong widget.
        for (int i = 0; i < 20 && QApplication::focusWidget() != target; ++i)
            if (!Press(wizard, Qt::Key_Tab))
                return false;
        if (QApplication::focusWidget() != target)
            return false;
        QTest::keyClicks(target, text);
        return true;
    }

    // A split wizard on the document SRC, shown as the main window would.
    std::unique_ptr<gui::FrmSplitDocumentWizard> SplitWizard() const {
        auto wizard = std::make_unique<gui::FrmSplitDocumentWizard>();
        wizard->SetBatch(batch_);
        // Reading the records may give nothing, and the wizard is then handed a null document. The
        // image path is set separately, so the wizard still knows which file to split.
        const auto record = docstore::ReadDocumentRecords(batch_.DocumentImagePath("SRC"));
        wizard->SetDocument(record ? &*record : nullptr);
        wizard->SetImageFullPath(batch_.DocumentImagePath("SRC"));
        wizard->show();
        return wizard;
    }

private slots:
    void init() {
        // A new temporary folder replaces the previous one, which is deleted as its QTemporaryDir
        // goes. Tests that expect default settings or an empty batch depend on this. The
        // application folder is set before the batch path is built and before the scanner
        // configuration is written, because both belong to the new folder.
        dir_ = std::make_unique<QTemporaryDir>();
        core::SetAppFolder(dir_->path());
        batch_ = core::BatchContext(core::BatchRoot + "/B1");
        QVERIFY(QDir().mkpath(batch_.Path()));
        messages_.Install();
        QVERIFY(test::WriteMinimalScannerConfig());
    }
    void cleanup() {
        // Runs after a failed test as well. The shared scan helper is released and the message
        // recorder taken out so that neither is carried over into the next test, which gets
        // another folder and another configuration.
        scanning::SharedScanSettingHelper::Release();
        test::RecordedMessages::Remove();
        batch_ = core::BatchContext();
    }

    void splitFromTheMainWindowReplacesTheSource() {
        // Three pages split by a count of 2 must give two documents. The refusal without a
        // selection is tried through one action and the real run through the other, so both
        // entries to the command are covered.
        MakeDocument("SRC", {600, 610, 620});
        gui::FrmMain window;
        window.show();
        test::OpenBatchThroughDialog(window, "B1");
        QCOMPARE(window.lstView->count(), 1);
        window.lstView->clearSelection();
        window.Action("SplitDocument")->trigger();
        QCOMPARE(messages_.texts, QStringList{"请选择要分割的文档!"});
        QCOMPARE(messages_.captions, QStringList{"分割文档"});

        window.lstView->setCurrentRow(0);
        window.lstView->item(0)->setSelected(true);
        // Carries the result out of the callback. It stays false if the wizard never opens or if a
        // check in the callback returns early, so the test cannot pass without having walked
        // through the dialog.
        bool walked = false;
        // The callback has to be registered before the action is triggered, because the trigger
        // only returns once the modal wizard is closed. The last click on cmdNext inside it closes
        // the wizard and so lets the test go on.
        test::OnModal(test::IsA<gui::FrmSplitDocumentWizard>, [&](QWidget* w) {
            auto* wizard = static_cast<gui::FrmSplitDocumentWizard*>(w);
            wizard->ucSplitDocumentWizard1->optSplitType[1]->click();
            wizard->ucSplitDocumentWizard1->txtNum->setText("2");
            wizard->cmdNext->click();
            QVERIFY(test::WaitForBackgroundWork());
            walked = wizard->SplitSucess();
            wizard->cmdNext->click();
        });
        window.Action("mnuSplitDocument")->trigger();
        QVERIFY(walked);
        QCOMPARE(BatchDocuments().size(), 2);
        QVERIFY(!BatchDocuments().contains("SRC"));
        QCOMPARE(window.lstView->count(), 2);
        QCOMPARE(window.StatusPanel(13)->text(), QString());
    }

    // The index in "type" selects the radio button in optSplitType. "items" holds the entries of a
    // manual split as name|pages, and "storedType" is what the settings file must contain after
    // the run.
    void splitRunsAndKeepsTheRecords_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<Widths>("source");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<DocWidths>("expected");
        QTest::addColumn<QString>("storedType");
        // The blank page of width 610 separates the documents and is dropped: 600 | 610 | 620, 630
        // becomes {600} and {620, 630}. With a count of 2, the pages 100, 110, 120 become {100,
        // 110} and a last document holding only the remaining page 120.
        QTest::newRow("blank pages") << 0 << Widths{600, -610, 620, 630} << "" << QStringList()
                                     << DocWidths{{600}, {620, 630}} << "0";
        QTest::newRow("page count") << 1 << Widths{100, 110, 120} << "2" << QStringList()
                                    << DocWidths{{100, 110}, {120}} << "1";
        QTest::newRow("manual") << 3 << Widths{100, 110, 120} << "" << QStringList{"A1|1,2", "A2|3"}
                                << DocWidths{{100, 110}, {120}}
                                << "2"; // a manual split keeps the stored choice
    }
    void splitRunsAndKeepsTheRecords() {
        QFETCH(int, type);
        QFETCH(Widths, source);
        QFETCH(QString, count);
        QFETCH(QStringList, items);
        QFETCH(DocWidths, expected);
        QFETCH(QString, storedType);
        MakeDocument("SRC", source);
        {
            // A remark set on the first page travels with it.
            auto session = docstore::DocumentSession::Open(batch_.DocumentImagePath("SRC"));
            // The enclosing block ends the session before the wizard opens the same document, so
            // the mark is on disk by then and nothing else holds the file. The mark is looked for
            // again on page 1 of the first new document.
            QVERIFY(session && session->SetMark(1, docstore::PageMark::Delete, true).ok());
        }
        auto wizard = SplitWizard();
        auto* page1 = wizard->ucSplitDocumentWizard1;
        page1->optSplitType[type]->click();
        page1->txtNum->setText(count);
        wizard->cmdNext->click();

        // Only the manual split passes through state 2, the page with the item list; the other
        // types go from state 1 straight to the run page, state 3. Going back and forward once
        // shows that the way to the item page can be repeated before anything is entered.
        if (type == 3) {
            QCOMPARE(wizard->State(), std::int16_t(2));
            wizard->cmdPre->click();
            QCOMPARE(wizard->State(), std::int16_t(1));
            wizard->cmdNext->click();
            auto* page2 = wizard->ucSplitDocumentWizard2;
            for (const QString& item : items) {
                // section('|', 0, 0) takes the part before the bar and section('|', 1) the rest,
                // so "A1|1,2" gives the name A1 and the pages 1,2. The comma belongs to the page
                // list and must not be used as the separator here.
                page2->txtNewDocName->setText(item.section('|', 0, 0));
                page2->txtPage->setText(item.section('|', 1));
                page2->cmdAdd->click();
            }
            QCOMPARE(page2->lstNewDocuments->item(0)->text(), QString("A1(1,2)"));
            wizard->cmdNext->click();
        }
        // The run page: nothing else can be started or closed while it goes.
        QCOMPARE(wizard->State(), std::int16_t(3));
        QVERIFY(wizard->Running());
        QCOMPARE(wizard->cmdNext->text(), QString("完 成"));
        QVERIFY(!wizard->cmdPre->isEnabled());
        QVERIFY(!wizard->cmdCancle->isEnabled());
        QVERIFY(!wizard->cmdNext->isEnabled());
        // A close request is refused during the run. These checks have to stand before
        // WaitForBackgroundWork, since afterwards the run is over and the buttons have changed.
        wizard->close();
        QVERIFY(wizard->isVisible());

        QVERIFY(test::WaitForBackgroundWork());
        QVERIFY(!wizard->Running());
        QVERIFY(wizard->cmdNext->isEnabled());
        QVERIFY(!wizard->cmdPre->isEnabled());
        QCOMPARE(wizard->ucSplitDocumentWizard3->lblDesc->text(), QString("分割文档成功!"));
        QVERIFY(wizard->SplitSucess());
        const QStringList made = wizard->NewDocumentIDs();
        // The sizes are compared first, so the loop cannot index past the end of the expected
        // list. The new names are taken from the wizard because two of the split types make up the
        // names themselves.
        QCOMPARE(made.size(), expected.size());
        for (int i = 0; i < made.size(); ++i)
            QCOMPARE(WidthsOf(made[i]), expected[i]);
        const auto first = docstore::ReadDocumentRecords(batch_.DocumentImagePath(made[0]));
        QVERIFY(first && QFile::exists(batch_.SidecarPath(made[0])));
        QCOMPARE(first->GetPage(1)->RemarkValue, docstore::kRemarkDeletePage);
        // The source left with the split, its records with it.
        QVERIFY(!BatchDocuments().contains("SRC"));
        QVERIFY(!QFile::exists(batch_.SidecarPath("SRC")));
        QCOMPARE(Setting("SplitDocumentWizard", "SplitType"), storedType);

        // After the run cmdNext carries the finish caption, and pressing it closes the wizard
        // instead of moving to a further page.
        wizard->cmdNext->click();
        QVERIFY(!wizard->isVisible());
    }

    // The run page names the pages the blank analysis could not read.
    void splitNamesPagesThatCouldNotBeRead() {
        QFile file(batch_.DocumentImagePath("SRC"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Writes a file of three pages whose second page cannot be decoded. It is closed before
        // the wizard is made, so that the bytes have reached the disk when the wizard reads it.
        file.write(test::TiffWithUndecodablePage(3, 2));
        file.close();
        auto wizard = SplitWizard();
        wizard->ucSplitDocumentWizard1->optSplitType[0]->click();
        wizard->cmdNext->click();
        QVERIFY(test::WaitForBackgroundWork());
        const QString shown = wizard->ucSplitDocumentWizard3->lblDesc->text();
        // Only the end of the text is compared, because the part before it depends on how the
        // split itself came out. The 2 at the end is the number of the undecodable page, counted
        // from 1.
        QVERIFY2(shown.endsWith(QStringLiteral("\n以下页无法读取，未作分析：2")),
                 qPrintable(shown));
        wizard->cmdNext->click();
    }

    // "state" is the page the wizard must still be on after the refusal, and it also decides which
    // label carries the message: lblError on page 1, lblHelp on the item page.
    void splitChecksKeepThePage_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("message");
        QTest::newRow("count empty")
            << 1 << "" << QStringList() << 1 << "选用页数分割时，页数不能为空或少于1!";
        QTest::newRow("count 0") << 1 << "0" << QStringList() << 1
                                 << "选用页数分割时，页数不能为空或少于1!";
        QTest::newRow("no items") << 3 << "" << QStringList() << 2 << "请创建要分割的文档项!";
        // The first arg call fills in the item name and the offending page together, and the
        // second fills in the page count of the source. The 3 therefore has to match the three
        // pages that the test gives SRC: item A1 asks for page 4, which is beyond them.
        QTest::newRow("page beyond the source")
            << 3 << "" << QStringList{"A1|1,4"} << 2
            << docstore::kManualPageNotInSourceText.arg("A1", "4").arg(3);
        QTest::newRow("page not a whole number")
            << 3 << "" << QStringList{"A1|2.5"} << 2
            << docstore::kManualPageNotInSourceText.arg("A1", "2.5").arg(3);
        QTest::newRow("the source's own name")
            << 3 << "" << QStringList{"SRC|1"} << 2 << docstore::kNewNameTakenText.arg("SRC");
        // The pages differ but the names do not, so the refusal rests on the name alone. Both
        // items are accepted into the list, and the check comes only when the wizard is asked to
        // go on.
        QTest::newRow("two items alike") << 3 << "" << QStringList{"A1|1", "A1|2"} << 2
                                         << docstore::kNewNameRepeatedText.arg("A1");
    }
    void splitChecksKeepThePage() {
        QFETCH(int, type);
        QFETCH(QString, count);
        QFETCH(QStringList, items);
        QFETCH(int, state);
        QFETCH(QString, message);
        MakeDocument("SRC", {100, 110, 120});
        auto wizard = SplitWizard();
        wizard->ucSplitDocumentWizard1->optSplitType[type]->click();
        wizard->ucSplitDocumentWizard1->txtNum->setText(count);
        wizard->cmdNext->click();
        QLabel* label = wizard->ucSplitDocumentWizard1->lblError;
        // For state 2 the first cmdNext has only led to the item page, so the items are entered
        // there and cmdNext is pressed again to cause the refusal. For state 1 the first press was
        // already refused.
        if (state == 2) {
            auto* page2 = wizard->ucSplitDocumentWizard2;
            for (const QString& item : items) {
                page2->txtNewDocName->setText(item.section('|', 0, 0));
                page2->txtPage->setText(item.section('|', 1));
                page2->cmdAdd->click();
            }
            wizard->cmdNext->click();
            label = page2->lblHelp;
        }
        QCOMPARE(wizard->State(), std::int16_t(state));
        QCOMPARE(label->text(), message);
        QVERIFY(label->styleSheet().contains("red"));
        QVERIFY(!wizard->Running());
        // A refused split must leave the batch as it was: the source is still there and no new
        // document has been started.
        QCOMPARE(BatchDocuments(), QStringList{"SRC"});
    }

    void splitManualItemsAndTheirMessages() {
        MakeDocument("SRC", {100});
        auto wizard = SplitWizard();
        wizard->ucSplitDocumentWizard1->optSplitType[3]->click();
        wizard->cmdNext->click();
        auto* page2 = wizard->ucSplitDocumentWizard2;
        // With both boxes empty only the missing name is reported, so a click gives one message at
        // a time. The second click has a name but no pages and gets the message about pages.
        page2->cmdAdd->click();
        page2->txtNewDocName->setText(" N ");
        page2->cmdAdd->click();
        QCOMPARE(messages_.texts, (QStringList{"文档名不能为空!", "文档所包含的页码不能为空!"}));
        QCOMPARE(messages_.captions, (QStringList{"分割文档", "分割文档"}));
        page2->cmdAutoName->click();
        const QString generated = page2->txtNewDocName->text();
        // The generated name has to be free in the batch at the moment it is offered; otherwise
        // the later check on taken names would refuse it.
        QVERIFY(generated.startsWith('D') && !docstore::DocumentNameTaken(batch_, generated));
        // Blanks around the page list are removed before the item is shown, so " 1 " appears as
        // "(1)". An accepted item empties both boxes, ready for the next one.
        page2->txtPage->setText(" 1 ");
        page2->cmdAdd->click();
        QCOMPARE(page2->lstNewDocuments->count(), 1);
        QCOMPARE(page2->lstNewDocuments->item(0)->text(), generated + "(1)");
        QVERIFY(page2->txtNewDocName->text().isEmpty() && page2->txtPage->text().isEmpty());
        page2->lstNewDocuments->setCurrentRow(0);
        page2->cmdDelete->click();
        QCOMPARE(page2->lstNewDocuments->count(), 0);
    }

    void splitAsksBeforeLosingUnlistedPages() {
        MakeDocument("SRC", {100, 110, 120, 130, 140});
        QStringList asked;
        bool answer = false;
        // Answers the question from the test, so no dialog has to be operated. The function refers
        // to the local variables asked and answer, which lets the test change its reply between
        // the two attempts and means it has to be removed before they go out of scope.
        gui::SetYesNoQuestion([&](const QString& text, const QString& caption) {
            asked << caption + "|" + text;
            return answer;
        });
        auto wizard = SplitWizard();
        wizard->ucSplitDocumentWizard1->optSplitType[3]->click();
        wizard->cmdNext->click();
        auto* page2 = wizard->ucSplitDocumentWizard2;
        for (const auto& [name, pages] : {std::pair{"P1", "1"}, std::pair{"P2", "3"}}) {
            page2->txtNewDocName->setText(name);
            page2->txtPage->setText(pages);
            page2->cmdAdd->click();
        }
        wizard->cmdNext->click(); // No (the default): the items stay for another look
        // P1 takes page 1 and P2 takes page 3 of five pages. Pages 2, 4 and 5 are in no item, and
        // neighbouring pages are joined into a range, which gives "2,4-5".
        const QString question = "分割文档|" + docstore::kManualUnlistedQuestionText.arg("2,4-5");
        QCOMPARE(asked, QStringList{question});
        QCOMPARE(wizard->State(), std::int16_t(2));
        QVERIFY(!wizard->Running());
        QCOMPARE(BatchDocuments(), QStringList{"SRC"});

        answer = true;
        // The question is asked again on the second attempt, as the earlier No is not remembered.
        // With Yes the split runs on the same items, and the unlisted pages are in neither new
        // document.
        wizard->cmdNext->click();
        gui::SetYesNoQuestion({});
        QCOMPARE(asked.size(), 2);
        QVERIFY(test::WaitForBackgroundWork());
        QVERIFY(wizard->SplitSucess());
        QCOMPARE(WidthsOf("P1"), Widths{100});
        QCOMPARE(WidthsOf("P2"), Widths{120});
    }

    void mergeWalksChecksAndRuns() {
        MakeDocument("D1", {101, 102});
        MakeDocument("D2", {201});
        MakeDocument("D3", {301, 302, 303});
        gui::FrmMergeDocumentWizard wizard;
        wizard.SetBatch(batch_);
        wizard.show();
        auto* page1 = wizard.ucMergeDocumentWizard1;
        auto* page2 = wizard.ucMergeDocumentWizard2;
        QCOMPARE(Entries(page1->lstDocs), (QStringList{"D1", "D2", "D3"}));
        Choose(page1, "D3");
        // After an entry has moved to the other list, an entry that is left becomes current. The
        // keyboard test depends on this when it adds two documents by pressing Enter twice.
        QCOMPARE(page1->lstDocs->currentItem()->text(), QString("D1"));
        Choose(page1, "D1");
        page1->lstMergeDoc->setCurrentRow(0);
        page1->cmdDelete->click(); // D3 goes to the end, not back to its place
        QCOMPARE(Entries(page1->lstDocs), (QStringList{"D2", "D3"}));
        QCOMPARE(Entries(page1->lstMergeDoc), QStringList{"D1"});

        // The merge list holds only D1 here. A name of blanks is refused as empty before the
        // documents are counted; with the usable name M the single document is what is refused.
        const struct {
            QString name;
            QString message;
        } refused[] = {
            {" ", "合并后的文档名不能为空!"},
            {"M", "选定合并的文档数不能少于1!"},
        };
        for (const auto& r : refused) {
            page1->txtNewDocName->setText(r.name);
            wizard.cmdNext->click();
            QCOMPARE(wizard.State(), std::int16_t(1));
            QCOMPARE(page1->lblError->text(), r.message);
        }
        Choose(page1, "D3");
        // Three different reasons to refuse a name: D1 is one of the sources, D2 is in the batch
        // but not chosen, and a/b contains a path separator and cannot be a file name. The message
        // has to quote the name in question.
        for (const char* name : {"D1", "D2", "a/b"}) {
            // A chosen document's name would be deleted with its source.
            page1->txtNewDocName->setText(name);
            wizard.cmdNext->click();
            QCOMPARE(wizard.State(), std::int16_t(1));
            QVERIFY(page1->lblError->text().contains(name));
        }
        // The blanks are trimmed, so the document is later found as "M". With two documents
        // chosen, odd-even sorting can be selected; it is selected here so that the next step can
        // show it being taken back.
        page1->txtNewDocName->setText(" M ");
        wizard.cmdNext->click();
        QCOMPARE(wizard.State(), std::int16_t(2));
        QVERIFY(page2->optSortType[1]->isEnabled());
        page2->optSortType[1]->click();

        // Three documents: odd-even is no longer available, nor chosen.
        wizard.cmdPre->click();
        QCOMPARE(wizard.State(), std::int16_t(1));
        Choose(page1, "D2");
        wizard.cmdNext->click();
        QVERIFY(!page2->optSortType[1]->isEnabled());
        QCOMPARE(page2->SortType(), std::int16_t(0));

        wizard.cmdNext->click();
        QCOMPARE(wizard.State(), std::int16_t(3));
        QVERIFY(!wizard.cmdPre->isEnabled() && !wizard.cmdCancle->isEnabled());
        QVERIFY(test::WaitForBackgroundWork());
        QCOMPARE(wizard.ucMergeDocumentWizard3->lblDesc->text(), QString("合并文档成功!"));
        QVERIFY(wizard.cmdNext->isEnabled());
        QCOMPARE(BatchDocuments(), QStringList{"M"});
        // The pages follow the order of the merge list, not that of the names. D3 was added after
        // D1, and D2 only after going back, so the order is D1, D3, D2.
        QCOMPARE(WidthsOf("M"), (Widths{101, 102, 301, 302, 303, 201}));
        QVERIFY(QFile::exists(batch_.SidecarPath("M")));
        wizard.cmdNext->click();
        QVERIFY(!wizard.isVisible());
    }

    void mergeOddEven_data() {
        QTest::addColumn<bool>("backReversed");
        QTest::addColumn<Widths>("expected");
        // O supplies 101, 102, 103 and E supplies 201, 202, 203, taken in turn. Without reversal
        // 101 is followed by 201; with reversal E is read from its last page, so 101 is followed
        // by 203 and 103 by 201.
        QTest::newRow("fronts then backs") << false << Widths{101, 201, 102, 202, 103, 203};
        QTest::newRow("backs from the last") << true << Widths{101, 203, 102, 202, 103, 201};
    }
    void mergeOddEven() {
        QFETCH(bool, backReversed);
        QFETCH(Widths, expected);
        MakeDocument("O", {101, 102, 103});
        MakeDocument("E", {201, 202, 203});
        gui::FrmMergeDocumentWizard wizard;
        wizard.SetBatch(batch_);
        wizard.show();
        // The first document in the merge list supplies the odd pages and the second the even
        // ones, so the order of these two calls matters for the expected widths.
        Choose(wizard.ucMergeDocumentWizard1, "O");
        Choose(wizard.ucMergeDocumentWizard1, "E");
        wizard.ucMergeDocumentWizard1->cmdAutoName->click();
        const QString name = wizard.ucMergeDocumentWizard1->txtNewDocName->text();
        wizard.cmdNext->click();
        wizard.ucMergeDocumentWizard2->optSortType[1]->click();
        wizard.ucMergeDocumentWizard2->chkMergeDirectionForBack->setChecked(backReversed);
        wizard.cmdNext->click();
        QVERIFY(test::WaitForBackgroundWork());
        QVERIFY(wizard.MergeSuccess());
        QCOMPARE(WidthsOf(name), expected);
        QCOMPARE(BatchDocuments(), QStringList{name});
    }

    void mergeFromTheMainWindow() {
        MakeDocument("D1", {101});
        gui::FrmMain window;
        window.show();
        test::OpenBatchThroughDialog(window, "B1");
        window.Action("MergeDocument")->trigger();
        QCOMPARE(messages_.texts, QStringList{"当前只有一个文档，不需要合并！"});
        QCOMPARE(messages_.captions, QStringList{"合并文档"});

        // A document another program put into the batch: the batch is taken
        // anew.
        MakeDocument("D2", {201});
        // The window does not notice the new file by itself. Refresh renews the batch's own list,
        // and only then can LoadBatchDocuments show it; without both, the merge would still be
        // refused for having a single document.
        window.Batch()->Refresh();
        window.LoadBatchDocuments(false);
        test::OnModal(test::IsA<gui::FrmMergeDocumentWizard>, [&](QWidget* w) {
            auto* wizard = static_cast<gui::FrmMergeDocumentWizard*>(w);
            // D2 is chosen before D1 so that the result 201, 101 cannot come about by sorting
            // names. The presses of cmdNext lead to the sort page, start the run and, once it has
            // ended, close the wizard.
            Choose(wizard->ucMergeDocumentWizard1, "D2");
            Choose(wizard->ucMergeDocumentWizard1, "D1");
            wizard->ucMergeDocumentWizard1->txtNewDocName->setText("M");
            wizard->cmdNext->click();
            wizard->cmdNext->click();
            QVERIFY(test::WaitForBackgroundWork());
            wizard->cmdNext->click();
        });
        window.Action("mnuMergeDocument")->trigger();
        QCOMPARE(Entries(window.lstView), QStringList{"M"});
        QCOMPARE(WidthsOf("M"), (Widths{201, 101}));
        QVERIFY(!QFile::exists(batch_.SidecarPath("D1")));
    }

    void exportWalksPageByPageAndChecks() {
        MakeDocument("D1", {101, 102});
        MakeDocument("D2", {201});
        MakeDocument("D3", {301});
        auto wizard = CommitWizard();
        QCOMPARE(wizard->ucCommitDocumentWizard4->txtSavePath->text(),
                 core::AppFolder + "/Commit/");
        QVERIFY(wizard->cmdFinish->isEnabled());
        // JPG cannot put several pages into one file, so choosing it disables the second save type
        // and selects the first. Changing to PDF enables it again.
        wizard->ucCommitDocumentWizard1->optFileType[1]->click(); // JPG
        wizard->cmdNext->click();
        auto* page2 = wizard->ucCommitDocumentWizard2;
        QVERIFY(!page2->optSaveType[1]->isEnabled() && page2->optSaveType[0]->isChecked());
        wizard->cmdPre->click();
        wizard->ucCommitDocumentWizard1->optFileType[2]->click(); // PDF
        wizard->cmdNext->click();
        QVERIFY(page2->optSaveType[1]->isEnabled());
        page2->optSaveType[1]->click();
        page2->optCompressionType[1]->click();
        QVERIFY(!page2->fraRatios->isEnabled());
        wizard->cmdNext->click();

        auto* page3 = wizard->ucCommitDocumentWizard3;
        page3->optReNameType[1]->click();
        QVERIFY(page3->txtReNameFormat->isEnabled());
        // Three documents are being exported, so a format without a counter would give them the
        // same name. Both formats are refused on page 3, before a folder is even asked for.
        const struct {
            QString format;
            QString message;
        } refused[] = {
            {"", docstore::kFormatEmptyText},
            {"[合同]", docstore::kFormatNeedsCounterText},
        };
        for (const auto& r : refused) {
            page3->txtReNameFormat->setText(r.format);
            wizard->cmdNext->click();
            QCOMPARE(wizard->State(), std::int16_t(3));
            QCOMPARE(page3->lblError->text(), r.message);
        }
        // Refused characters are dropped as they are typed.
        page3->txtReNameFormat->clear();
        page3->txtReNameFormat->setFocus();
        // The colon and the question mark are dropped one at a time with a message for each, which
        // makes two messages, and "[A:][#?]" ends up as "[A][#]". Typing is needed here because
        // setText does not send key events.
        QTest::keyClicks(page3->txtReNameFormat, "[A:][#?]");
        QCOMPARE(page3->txtReNameFormat->text(), QString("[A][#]"));
        QCOMPARE(messages_.texts.size(), 2);
        QVERIFY(messages_.texts.front().startsWith("以下符号不能作为命名格式!"));
        QVERIFY(page3->lblError->text().isEmpty());
        wizard->cmdNext->click();
        QCOMPARE(wizard->State(), std::int16_t(4));

        auto* page4 = wizard->ucCommitDocumentWizard4;
        // No folder has been chosen yet, although the box shows a default path. A folder inside
        // the batches is refused next, since the export must not write among the documents it
        // reads.
        wizard->cmdNext->click();
        QCOMPARE(page4->lblError->text(), docstore::kCommitNoFolderText);
        page4->ChooseFolder(batch_.Path());
        wizard->cmdNext->click();
        QCOMPARE(page4->lblError->text(), docstore::kCommitFolderInBatchesText);
        QCOMPARE(wizard->State(), std::int16_t(4));

        // Three presses lead back to pages 3, 2 and 1.
        for (std::int16_t state : {3, 2, 1}) {
            wizard->cmdPre->click();
            QCOMPARE(wizard->State(), state);
        }
        QVERIFY(!wizard->cmdPre->isEnabled());
        // Per page without sub-folders exports first pages only: the batch
        // may not be deleted with it.
        wizard->cmdNext->click();
        page2->optSaveType[0]->click();
        wizard->cmdNext->click();
        wizard->cmdNext->click();
        page4->ChooseFolder(dir_->path() + "/out");
        page4->chkDeleteBatch->setChecked(true);
        wizard->cmdNext->click();
        QCOMPARE(page4->lblError->text(), docstore::kCommitDeleteRefusedText);
        page4->optSubFolderType[1]->click();
        wizard->cmdNext->click();
        QCOMPARE(wizard->State(), std::int16_t(5));
        QVERIFY(!wizard->cmdPre->isEnabled() && !wizard->cmdCancle->isEnabled());
        QVERIFY(!wizard->cmdFinish->isEnabled());
        QVERIFY(test::WaitForBackgroundWork());
        QVERIFY(wizard->IsCommitSuccess() && wizard->IsDeleteBatch());
        QVERIFY(!wizard->isVisible());
        // The three documents are named A1, A2 and A3. With one sub-folder for each document and
        // one file for each page, the second page of D1 becomes A1/002.pdf and the only page of D3
        // becomes A3/001.pdf.
        QVERIFY(QFile::exists(dir_->path() + "/out/A1/002.pdf"));
        QVERIFY(QFile::exists(dir_->path() + "/out/A3/001.pdf"));
        QVERIFY(QDir(batch_.Path()).exists()); // the caller deletes it
    }

    // Type 1 builds names from a format in square brackets and type 0 derives them from the
    // existing document names. An empty "message" means that the names are accepted and the wizard
    // moves on.
    void exportNaming_data() {
        QTest::addColumn<int>("docs");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("message");
        const QString today = QDate::currentDate().toString("yyyyMMdd");
        QTest::newRow("counter") << 3 << 1 << "[合同][####]"
                                 << QStringList{"合同0001", "合同0002", "合同0003"} << "";
        QTest::newRow("date run") << 1 << 1 << "[合同][YYYYMMDD][####]"
                                  << QStringList{"合同" + today + "0001"} << "";
        QTest::newRow("date") << 1 << 1 << "[合同][YYYY][MM][DD][####]"
                              << QStringList{"合同" + today + "0001"} << "";
        // Only what stands in brackets enters the name, so ABC is dropped and the counter alone
        // remains.
        QTest::newRow("text before a bracket")
            << 2 << 1 << "ABC[####]" << QStringList{"0001", "0002"} << "";
        // A counter is required only where there is more than one document: two documents with
        // "[合同]" are refused, while the next row accepts the same format for a single one.
        QTest::newRow("no counter, two")
            << 2 << 1 << "[合同]" << QStringList() << docstore::kFormatNeedsCounterText;
        QTest::newRow("no counter, one") << 1 << 1 << "[合同]" << QStringList{"合同"} << "";
        // The number of # signs is the smallest width, not a limit. A single # counts on from 9 to
        // 10 and beyond without starting again or cutting digits.
        QTest::newRow("short counter")
            << 12 << 1 << "[#]"
            << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"} << "";
        QTest::newRow("batch prefix")
            << 1 << 0 << "文档包名_原文档名" << QStringList{"B1_D1"} << "";
        QTest::newRow("own names") << 2 << 0 << "原文档名" << QStringList{"D1", "D2"} << "";
        // The brackets contain ".." only, which is not a usable file name because it stands for
        // the parent folder.
        QTest::newRow("unusable") << 1 << 1 << "[..]" << QStringList()
                                  << docstore::kUnusableNameText;
    }
    void exportNaming() {
        QFETCH(int, docs);
        QFETCH(int, type);
        QFETCH(QString, format);
        QFETCH(QStringList, names);
        QFETCH(QString, message);
        QStringList documents;
        for (int i = 1; i <= docs; ++i)
            documents << QString("D%1").arg(i);
        gui::FrmCommitDocumentWizard wizard;
        // The documents exist only as names here, as no files are needed to work out and check the
        // new names. The wizard stops at page 4 at the latest, before anything would be read.
        wizard.SetBatch(batch_);
        wizard.SetDocuments(documents);
        wizard.ucCommitDocumentWizard3->SettingVariable(std::int16_t(type), format);
        wizard.cmdNext->click();
        wizard.cmdNext->click();
        wizard.cmdNext->click();
        QCOMPARE(wizard.ucCommitDocumentWizard3->lblError->text(), message);
        // The third press tries to leave page 3. It reaches page 4 if the names are accepted and
        // stays on page 3 if there is a message.
        QCOMPARE(wizard.State(), std::int16_t(message.isEmpty() ? 4 : 3));
        if (message.isEmpty() && !names.isEmpty())
            QCOMPARE(wizard.ucCommitDocumentWizard3->NewDocumentNames(), names);
    }

    void exportDirectlyWithTheStoredSettings() {
        MakeDocument("D1", {101, 102});
        MakeDocument("D2", {201});
        // No folder ever chosen: nothing is exported.
        {
            auto wizard = CommitWizard();
            // cmdFinish skips the option pages and uses the stored settings. Without a stored
            // folder the wizard goes to the run page, reports the wrong setting and stays open
            // without starting a run.
            wizard->cmdFinish->click();
            QCOMPARE(messages_.texts.size(), 1);
            QVERIFY(messages_.texts.front().startsWith(
                "‘导出文档包的目录保存方式’的参数设置有误，因此不能导出！"));
            QCOMPARE(messages_.captions, QStringList{"提醒"});
            QCOMPARE(wizard->State(), std::int16_t(5));
            QVERIFY(wizard->isVisible() && !wizard->Running());
        }
        docstore::CommitOptions stored;
        stored.SaveFileType = docstore::kExportPdf;
        stored.SaveType = 1;
        stored.ReNameType = 1;
        stored.ReNameFormat = "[合同][####]";
        stored.SavePath = dir_->path() + "/out/";
        // Puts the files into a sub-folder named after the batch. Together with the format and one
        // file for each document this gives B1/合同0001.pdf and B1/合同0002.pdf below the save path.
        stored.IsCreateBatchName = true;
        QVERIFY(docstore::WriteCommitOptions(stored));
        auto wizard = CommitWizard();
        wizard->cmdFinish->click();
        QVERIFY(test::WaitForBackgroundWork());
        QVERIFY(wizard->IsCommitSuccess());
        QVERIFY(!wizard->isVisible());
        QVERIFY(QFile::exists(stored.SavePath + "B1/合同0001.pdf"));
        QVERIFY(QFile::exists(stored.SavePath + "B1/合同0002.pdf"));

        // Files of that export are replaced only after a Yes.
        QStringList asked;
        gui::SetYesNoQuestion([&](const QString& text, const QString&) {
            asked << text;
            return false;
        });
        const QDateTime before = QFileInfo(stored.SavePath + "B1/合同0001.pdf").lastModified();
        auto again = CommitWizard();
        again->cmdFinish->click();
        gui::SetYesNoQuestion({});
        // Two files are in the way, but the question is put once for the whole export. After No
        // nothing is started, and the unchanged modification time shows that the existing file was
        // not rewritten.
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked.front().contains("合同0001.pdf"));
        QVERIFY(!again->Running() && !again->IsCommitSuccess());
        QCOMPARE(QFileInfo(stored.SavePath + "B1/合同0001.pdf").lastModified(), before);
    }

    void exportRecognitionOptionAndCancel() {
        MakeDocument("D1", {1601, 1602});
        MakeDocument("D2", {1603});
        {
            auto wizard = CommitWizard();
            auto* page1 = wizard->ucCommitDocumentWizard1;
            QCOMPARE(page1->chkOcrPdf->text(), QStringLiteral("生成可搜索的PDF（文字识别）"));
            QVERIFY(!page1->chkOcrPdf->isEnabled() && !page1->chkOcrPdf->isChecked());
            // The export constants serve as indexes of the file type buttons. Text recognition
            // applies to PDF only, so the box can be used with PDF and is disabled again when TIF
            // is chosen.
            page1->optFileType[docstore::kExportPdf]->click();
            QVERIFY(page1->chkOcrPdf->isEnabled());
            page1->chkOcrPdf->click();
            QVERIFY(wizard->Options().OcrPdf);
            page1->optFileType[docstore::kExportTif]->click();
            QVERIFY(!page1->chkOcrPdf->isEnabled());
        }
        // The box was ticked above but no export was started, and the stored value is still
        // "False".
        QCOMPARE(Setting("Commit", "OcrPdf"), QStringLiteral("False"));

        docstore::CommitOptions stored;
        stored.SaveFileType = docstore::kExportPdf;
        stored.SaveType = 1;
        stored.SavePath = dir_->path() + "/out/";
        stored.OcrPdf = true;
        QVERIFY(docstore::WriteCommitOptions(stored));
        QCOMPARE(Setting("Commit", "OcrPdf"), QStringLiteral("True"));
        auto wizard = CommitWizard();
        QVERIFY(wizard->ucCommitDocumentWizard1->chkOcrPdf->isChecked());
        QVERIFY(wizard->Options().OcrPdf);
        // "取消" stays usable while the pages are read, and stops the run:
        // the dialog closes and no file, finished or not, is left.
        wizard->cmdFinish->click();
        QVERIFY(wizard->Running());
        QVERIFY(wizard->cmdCancle->isEnabled());
        QTest::mouseClick(wizard->cmdCancle, Qt::LeftButton);
        QVERIFY(test::WaitForBackgroundWork());
        QVERIFY(!wizard->IsCommitSuccess());
        QVERIFY(!wizard->isVisible());
        QVERIFY(messages_.texts.isEmpty());
        // Hidden files are listed too, so that a partly written file with a hidden name would also
        // be found. The list is empty as well if the folder was never created.
        QCOMPARE(QDir(stored.SavePath).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void exportFromTheMainWindowDeletesTheBatchWhenAsked() {
        MakeDocument("D1", {101});
        docstore::CommitOptions stored;
        stored.SaveType = 1;
        stored.SavePath = dir_->path() + "/out/";
        stored.IsDeleteBatch = true;
        // Deleting the batch is allowed here without sub-folders because each document goes
        // complete into one file, unlike the page by page export that is refused elsewhere.
        QVERIFY(docstore::WriteCommitOptions(stored));
        gui::FrmMain window;
        window.show();
        test::OpenBatchThroughDialog(window, "B1");
        // The path is kept before the export, because the window closes the batch afterwards and
        // could no longer be asked for it. The wizard only reports that the deletion is wanted;
        // the main window carries it out.
        const QString batch = window.Batch()->Path();
        test::OnModal(test::IsA<gui::FrmCommitDocumentWizard>, [](QWidget* w) {
            static_cast<gui::FrmCommitDocumentWizard*>(w)->cmdFinish->click();
        });
        QTest::keyClick(window.lstView, Qt::Key_F5);
        QVERIFY(test::WaitForBackgroundWork());
        QVERIFY(QFile::exists(stored.SavePath + "D1.tif"));
        QVERIFY(!QDir(batch).exists());
        QVERIFY(!window.Batch()->IsOpen());
        QCOMPARE(window.lstView->count(), 0);
    }

    void recognisingExportFromTheMainWindowRereadsTheDocumentOnView() {
        MakeDocument("D1", {101, 102});
        docstore::CommitOptions stored;
        stored.SaveFileType = docstore::kExportPdf;
        stored.SaveType = 1;
        stored.SavePath = dir_->path() + "/out/";
        stored.OcrPdf = true;
        QVERIFY(docstore::WriteCommitOptions(stored));
        gui::FrmMain window;
        window.show();
        test::OpenBatchThroughDialog(window, "B1");
        window.lstView->setCurrentRow(0);
        // Moves away from the first page, so that keeping the page can be told apart from starting
        // again at page 1 after the records are reread.
        window.ScanView1->GotoPage(2);
        test::OnModal(test::IsA<gui::FrmCommitDocumentWizard>, [](QWidget* w) {
            static_cast<gui::FrmCommitDocumentWizard*>(w)->cmdFinish->click();
        });
        QTest::keyClick(window.lstView, Qt::Key_F5);
        QVERIFY(test::WaitForBackgroundWork());
        test::Settle(window);
        QVERIFY(QFile::exists(stored.SavePath + "D1.pdf"));
        // The records on view are those the export stored, at the same page.
        const docstore::Document* held = window.ScanView1->ImageView1->HeldDocument();
        QVERIFY(held && held->PageCount() == 2);
        for (const docstore::PagePtr& page : held->Pages())
            QVERIFY(page->Text != nullptr);
        QCOMPARE(window.ScanView1->SelectedPageNum(), std::int16_t(2));
    }

    // Enter goes on through every page and Escape leaves with nothing done,
    // the keyboard alone. The manual split visits both option pages; Enter
    // in its item boxes adds the item typed there.
    void splitWithTheKeyboardAlone() {
        MakeDocument("SRC", {100, 110, 120});
        {
            auto wizard = SplitWizard();
            QVERIFY(QTest::qWaitForWindowActive(wizard.get()));
            // Escape has to close the wizard without a split; the unchanged batch is checked right
            // after the block.
            QVERIFY(Press(wizard.get(), Qt::Key_Escape));
            QVERIFY(!wizard->isVisible() && !wizard->SplitSucess());
        }
        QCOMPARE(BatchDocuments(), QStringList{"SRC"});

        auto wizard = SplitWizard();
        QVERIFY(QTest::qWaitForWindowActive(wizard.get()));
        // From the stored barcode type to the manual one beside it.
        QVERIFY(Press(wizard.get(), Qt::Key_Right));
        QCOMPARE(wizard->ucSplitDocumentWizard1->SplitType(), std::int16_t(3));
        QVERIFY(Press(wizard.get(), Qt::Key_Return));
        QCOMPARE(wizard->State(), std::int16_t(2));
        auto* page2 = wizard->ucSplitDocumentWizard2;
        for (const auto& [name, pages] : {std::pair{"A1", "1,2"}, {"A2", "3"}}) {
            QVERIFY(TypeInto(wizard.get(), page2->txtNewDocName, name));
            QVERIFY(TypeInto(wizard.get(), page2->txtPage, pages));
            // With text in the boxes Enter adds the item and the wizard stays in state 2. Only
            // when both boxes are empty does the same key go on to the run, as the press after the
            // loop shows.
            QVERIFY(Press(wizard.get(), Qt::Key_Return));
            QCOMPARE(wizard->State(), std::int16_t(2));
        }
        QCOMPARE(Entries(page2->lstNewDocuments), (QStringList{"A1(1,2)", "A2(3)"}));
        QVERIFY(Press(wizard.get(), Qt::Key_Return)); // both boxes empty: on
        QCOMPARE(wizard->State(), std::int16_t(3));
        QVERIFY(test::WaitForBackgroundWork());
        QVERIFY(wizard->SplitSucess());
        QVERIFY(Press(wizard.get(), Qt::Key_Return)); // "完 成"
        QVERIFY(!wizard->isVisible());
        QCOMPARE(BatchDocuments(), (QStringList{"A1", "A2"}));
        QCOMPARE(WidthsOf("A1"), (Widths{100, 110}));
    }

    // Enter on a chosen entry of a list moves it to the other list.
    void mergeWithTheKeyboardAlone() {
        MakeDocument("D1", {101});
        MakeDocument("D2", {201});
        {
            gui::FrmMergeDocumentWizard wizard;
            wizard.SetBatch(batch_);
            wizard.show();
            QVERIFY(QTest::qWaitForWindowActive(&wizard));
            QVERIFY(Press(&wizard, Qt::Key_Escape));
            QVERIFY(!wizard.isVisible() && !wizard.MergeSuccess());
        }
        gui::FrmMergeDocumentWizard wizard;
        wizard.SetBatch(batch_);
        wizard.show();
        QVERIFY(QTest::qWaitForWindowActive(&wizard));
        auto* page1 = wizard.ucMergeDocumentWizard1;
        // The list of documents has the focus from the start, so the first Enter already adds D1.
        // D2 then becomes current and the second Enter adds it, while the wizard stays on page 1.
        QCOMPARE(QApplication::focusWidget(), page1->lstDocs);
        QVERIFY(Press(&wizard, Qt::Key_Return));
        QVERIFY(Press(&wizard, Qt::Key_Return));
        QCOMPARE(Entries(page1->lstMergeDoc), (QStringList{"D1", "D2"}));
        QCOMPARE(wizard.State(), std::int16_t(1));
        QVERIFY(TypeInto(&wizard, page1->txtNewDocName, "M"));
        // Once a name has been typed, Enter means going on: first to the sort page, then to the
        // run. The sort type is left as it opens, so D1 comes before D2 in the result.
        for (std::int16_t state : {2, 3}) {
            QVERIFY(Press(&wizard, Qt::Key_Return));
            QCOMPARE(wizard.State(), state);
        }
        QVERIFY(test::WaitForBackgroundWork());
        QVERIFY(wizard.MergeSuccess());
        QVERIFY(Press(&wizard, Qt::Key_Return)); // "完 成"
        QVERIFY(!wizard.isVisible());
        QCOMPARE(BatchDocuments(), QStringList{"M"});
        QCOMPARE(WidthsOf("M"), (Widths{101, 201}));
    }

    void exportWithTheKeyboardAlone() {
        MakeDocument("D1", {101, 102});
        MakeDocument("D2", {201});
        docstore::CommitOptions stored;
        stored.SaveType = 1;
        stored.SavePath = dir_->path() + "/out/";
        QVERIFY(docstore::WriteCommitOptions(stored));
        {
            auto wizard = CommitWizard();
            QVERIFY(QTest::qWaitForWindowActive(wizard.get()));
            QVERIFY(Press(wizard.get(), Qt::Key_Return));
            QCOMPARE(wizard->State(), std::int16_t(2));
            QVERIFY(Press(wizard.get(), Qt::Key_Escape));
            QVERIFY(!wizard->isVisible() && !wizard->IsCommitSuccess());
        }
        // Leaving with Escape must not even create the target folder. The following run creates it
        // itself, as the files found below the same path show.
        QVERIFY(!QDir(stored.SavePath).exists());

        auto wizard = CommitWizard();
        QVERIFY(QTest::qWaitForWindowActive(wizard.get()));
        // Enter alone is enough on each page because the stored options already give a valid
        // folder and save type. State 5 is the run page, and after a successful export the wizard
        // closes without another key.
        for (std::int16_t state : {2, 3, 4, 5}) {
            QVERIFY(Press(wizard.get(), Qt::Key_Return));
            QCOMPARE(wizard->State(), state);
        }
        QVERIFY(test::WaitForBackgroundWork());
        QVERIFY(wizard->IsCommitSuccess());
        QVERIFY(!wizard->isVisible());
        QCOMPARE(imaging::TiffPageCount(stored.SavePath + "D1.tif"), 2);
        QCOMPARE(imaging::TiffPageCount(stored.SavePath + "D2.tif"), 1);
    }

    // The second of three documents cannot be read: the run stops there and
    // says so, naming the document, the cause and what was left out; the
    // batch is kept although its deletion was asked for.
    void exportFailureIsShown_data() {
        QTest::addColumn<bool>("direct");
        QTest::newRow("from page 4") << false;
        QTest::newRow("直接导出") << true;
    }
    void exportFailureIsShown() {
        QFETCH(bool, direct);
        MakeDocument("D1", {101});
        // The file has the right name but no TIFF content, so it is listed as a document and fails
        // only when the export tries to read it. D1 comes before it in name order and D3 after it,
        // which gives one document already exported and one left out.
        QFile unreadable(batch_.DocumentImagePath("D2"));
        QVERIFY(unreadable.open(QIODevice::WriteOnly) && unreadable.write("garbage") > 0);
        unreadable.close();
        MakeDocument("D3", {301});
        docstore::CommitOptions stored;
        stored.SaveType = 1;
        stored.SavePath = dir_->path() + "/out/";
        stored.IsDeleteBatch = true;
        QVERIFY(docstore::WriteCommitOptions(stored));
        auto wizard = CommitWizard();
        if (direct) {
            wizard->cmdFinish->click();
        } else {
            // Four presses lead from page 1 through pages 2, 3 and 4 and start the run; the stored
            // options are accepted unchanged on the way.
            for (int i = 0; i < 4; ++i)
                wizard->cmdNext->click();
        }
        QVERIFY(test::WaitForBackgroundWork());

        const QString shown = QStringLiteral("导出文档包出错! Error-文档 D2 不能导出："
                                             "按文档保存时出错。页码：1\n"
                                             "导出已停止，以下文档未导出：D3");
        QCOMPARE(messages_.texts, QStringList{shown});
        QCOMPARE(messages_.captions, QStringList{"导出文档包"});
        QVERIFY(QFile::exists(stored.SavePath + "D1.tif"));
        QVERIFY(!QFile::exists(stored.SavePath + "D2.tif"));
        QVERIFY(!QFile::exists(stored.SavePath + "D3.tif"));
        // IsDeleteBatch still tells what was asked for, even after a failure. A caller therefore
        // has to look at IsCommitSuccess as well before it deletes anything.
        QVERIFY(!wizard->IsCommitSuccess() && wizard->IsDeleteBatch());
        QVERIFY(QDir(batch_.Path()).exists());
        // Started directly, the wizard closes after the failure, and the recorded message is the
        // only report. Started from page 4 it stays open and repeats the text on the run page.
        if (direct) {
            QVERIFY(!wizard->isVisible());
            return;
        }
        // The run page shows the end: the failure, no bar, "完 成" usable.
        QVERIFY(wizard->isVisible());
        QCOMPARE(wizard->State(), std::int16_t(5));
        auto* run = wizard->ucCommitDocumentWizard5;
        QCOMPARE(run->lblDesc->text(), shown);
        QVERIFY(!run->pBar->isVisible());
        QVERIFY(wizard->cmdNext->isEnabled() && wizard->cmdFinish->isEnabled());
        QVERIFY(!wizard->cmdPre->isEnabled() && !wizard->cmdCancle->isEnabled());
        wizard->cmdNext->click();
        QVERIFY(!wizard->isVisible());
    }

    void splitSettingsOpenAsStored() {
        {
            gui::FrmSplitDocumentWizard fresh;
            auto* page = fresh.ucSplitDocumentWizard1;
            QVERIFY(page->optSplitType[2]->isChecked());
            QVERIFY(page->chkBarcodeName->isChecked() && page->chkDelBarcodePage->isChecked());
            QCOMPARE(page->txtNum->text(), QString("0"));
            QCOMPARE(page->lblSplitName->text(), QString("条形码分割描述："));
            QVERIFY(page->lblHelp->text().startsWith("按顺序遍历影像文档的所有页，当遇到有条形码"));
            // The count box takes digits only.
            page->txtNum->setFocus();
            // The keys are added to the "0" already in the box. The letter and the minus sign are
            // dropped, which leaves "012", read as 12.
            QTest::keyClicks(page->txtNum, "a1-2");
            QCOMPARE(page->txtNum->text(), QString("012"));
            QCOMPARE(page->PageSplitNum(), std::int16_t(12));
            // setText gets round the filter on typed keys, so the box can still hold something
            // that is not a number. PageSplitNum then keeps returning 12 instead of falling back
            // to 0.
            page->txtNum->setText("x");
            QCOMPARE(page->PageSplitNum(), std::int16_t(12)); // the last good value
        }
        QCOMPARE(Setting("SplitDocumentWizard", "IsBarcodeReName"), QString("true"));
        // Changes two keys while no wizard is open; the next wizard has to pick them up when it is
        // created. IsBarcodeReName is not touched by these writes, yet its box opens unticked
        // under the page count type.
        for (const auto& [key, value] : {std::pair{"SplitType", "1"}, {"PageSplitNum", "3"}})
            QVERIFY(core::WriteIni(core::IniFilePath(), "SplitDocumentWizard", key, value));
        gui::FrmSplitDocumentWizard stored;
        QVERIFY(stored.ucSplitDocumentWizard1->optSplitType[1]->isChecked());
        QCOMPARE(stored.ucSplitDocumentWizard1->txtNum->text(), QString("3"));
        QVERIFY(!stored.ucSplitDocumentWizard1->chkBarcodeName->isChecked());
    }
};

// Supplies the main function, with a QApplication because the tests show widgets. The class with
// Q_OBJECT is declared in a source file, so the generated moc code has to be included after it for
// the test functions to be found.
QTEST_MAIN(WizardsTest)
#include "WizardsTest.moc"
