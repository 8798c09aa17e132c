/*
 * Drives the real main window through its actions, keys and dialogs, then checks what an operator
 * would see: enabled commands, list rows, status panels, messages and files on disk. A test
 * typically makes a batch folder under core::BatchRoot, opens it through the open dialog, imports
 * generated pages and waits before it looks at the result. Dialogs are answered by handlers or
 * replaceable question hooks that must be in place before the action that needs them. Import and
 * delete work finishes in the background, so the wait has to come before the checks. The hooks,
 * the application folder and the last image folder are shared by the whole process, so init() sets
 * them anew for each test.
 */
#include "GuiTestSupport.h"
#include "core/AppGlobals.h"
#include "core/FileUtil.h"
#include "docstore/Batch.h"
#include "docstore/DocumentSession.h"
#include "docstore/Sidecar.h"
#include "gui/dialogs/FrmOpenBatch.h"
#include "gui/dialogs/OpenImageDialog.h"
#include "gui/mainwindow/DocumentSearchBox.h"
#include "gui/mainwindow/FrmMain.h"
#include "gui/scanpanel/ScanView.h"
#include "gui/viewer/FrmPrintSetting.h"
#include "gui/viewer/ViewerPrompts.h"
#include "gui/wizards/FrmCommitDocumentWizard.h"
#include "imaging/Geometry.h"
#include "imaging/TiffFile.h"
#include "scanning/SaneTestEnvironment.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMap>
#include <QMenuBar>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

using namespace ll;

namespace {
// Counts its living instances, so a test can tell from `alive` whether a shared helper still holds
// its object: 1 after it is made, 0 once it is released.
struct Tracked {
    static inline int alive = 0;
    Tracked() { ++alive; }
    ~Tracked() { --alive; }
};
} // namespace

// Qt Test runs the private slots as tests, with init() before and cleanup() after each one. The
// temporary folder stays until the next init() replaces it, so files can still be read during
// cleanup.
class MainWindowTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir_;
    // Collects the message texts between Install() and Remove(). Tests compare the whole list, so
    // an unexpected message fails them just as a missing one does.
    test::RecordedMessages messages_;

    // Which of the named commands are enabled, as "key=E" / "key=D".
    static QStringList States(const gui::FrmMain& window, const QStringList& keys) {
        QStringList out;
        for (const QString& key : keys)
            out << key + (window.Action(key)->isEnabled() ? "=E" : "=D");
        return out;
    }
    // Builds the list that States() should return, one letter of `flags` per key at the same
    // position; a letter other than E counts as disabled. Keys {"mnuPrePage", "mnuNextPage"} with
    // "ED" give "mnuPrePage=E", "mnuNextPage=D". `flags` must be at least as long as `keys`.
    // Keeping the key in the text makes a failed comparison name the command.
    static QStringList Expect(const QStringList& keys, const QString& flags) {
        QStringList out;
        for (int i = 0; i < keys.size(); ++i)
            out << keys[i] + (flags[i] == 'E' ? "=E" : "=D");
        return out;
    }

    // Opens the named batch through the toolbar and the open dialog.
    static void OpenBatchThroughDialog(gui::FrmMain& window, const QString& name) {
        // The handler has to be registered before the action is triggered: the dialog is answered
        // while trigger() is still running, and the path check right after it relies on the batch
        // being open by then.
        test::OnModal(test::IsA<gui::FrmOpenBatch>, [name](QWidget* w) {
            auto* dialog = static_cast<gui::FrmOpenBatch*>(w);
            const auto items = dialog->ListBatch->findItems(name, Qt::MatchExactly);
            QVERIFY(!items.isEmpty());
            dialog->ListBatch->setCurrentItem(items.front());
            QTest::mouseClick(dialog->OKButton, Qt::LeftButton);
        });
        window.Action("OpenBatch")->trigger();
        QCOMPARE(window.Batch()->Path(), core::BatchRoot + "/" + name);
        test::Settle(window);
    }

    // Needs an open batch, since the path is worked out from the window's current one.
    static QString ImagePath(const gui::FrmMain& window, const QString& name) {
        return window.Batch()->Batch().DocumentImagePath(name);
    }

    // The working copies the page-from-file commands leave in the
    // application folder.
    static QStringList WorkingCopies() {
        // Looks only at files directly in the application folder, not in subfolders. QDir matches
        // these patterns without regard to case.
        return QDir(core::AppFolder).entryList({"ap*.tif", "Ip*.tif"}, QDir::Files);
    }

    // Writes a one-page image into the "in" folder of the test's temporary directory and returns
    // its path, or an empty string if the page could not be written. The input stays apart from
    // the batch, so a test can tell the source from the stored document.
    QString WriteInputPage(const QString& name, int shade = 0) {
        const QString path = dir_->path() + "/in/" + name;
        QDir().mkpath(dir_->path() + "/in");
        if (!test::WritePage(path, shade))
            return {};
        return path;
    }

    // The next open-image dialog answers with these files.
    static void ChooseFiles(const QStringList& files) {
        // The list is captured by value, so callers may pass a temporary. A dialog with another
        // title gets an empty list, as if nothing had been chosen. The answer stays in force until
        // ChooseFiles() is called again or cleanup() clears it.
        gui::SetOpenImageChooser([files](const QString& title, const QString&, bool) {
            return title == QStringLiteral("打开图像文件") ? files : QStringList();
        });
    }

private slots:
    // Runs once, ahead of the first init(), so the scanner test configuration is there before a
    // window is created.
    void initTestCase() { test::EnsureSaneTestConfig(); }
    // The application folder is moved to the new directory before a test creates its window. Hooks
    // and the last image folder are emptied too, because a value left by an earlier test would
    // otherwise answer questions in this one.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        core::SetAppFolder(dir_->path());
        messages_.Install();
        gui::SetYesNoQuestion({});
        gui::SetOpenImageChooser({});
        gui::LastImageFolder().clear();
    }
    // Qt Test calls this after a failed test as well. Some hooks capture locals of the test by
    // reference, so they must be dropped before anything can call them again.
    void cleanup() {
        messages_.Remove();
        gui::SetYesNoQuestion({});
        gui::SetOpenImageChooser({});
    }

    // A command offered in a menu and on the toolbar is one action, so both
    // follow the same enable rule and the same key; and no two actions of
    // the window share a key, which would make Qt fire neither.
    void commandsAreOneActionAndKeysAreUnambiguous() {
        // The window is not shown here: its actions can be looked up as soon as it is constructed.
        gui::FrmMain window;
        const std::pair<const char*, const char*> shared[] = {
            {"mnuNewBatch", "NewBatch"},
            {"mnuOpenBatch", "OpenBatch"},
            {"mnuDeleteBatch", "DeleteBatch"},
            {"mnuCommitWizard", "CommitBatch"},
            {"mnuImportDocument", "ImportDocument"},
            {"mnuDeleteDocument", "DeleteDocument"},
            {"mnuSplitDocument", "SplitDocument"},
            {"mnuMergeDocument", "MergeDocument"},
            {"mnuImageProcess", "ImageProcess"},
            {"mnuInsertPageFromFile", "InsertPageFromFile"},
            {"mnuAppendPageFromFile", "AppendPageFromFile"},
            {"mnuDeletePage", "DeletePage"},
            {"mnuHelpMe", "HelpMe"}};
        // The null check comes first because two missing actions would compare equal. After it,
        // equal pointers prove that the menu entry and the toolbar key are the same object.
        for (const auto& [menu, key] : shared)
            QVERIFY2(window.Action(menu) && window.Action(menu) == window.Action(key), menu);

        // Maps the text of a key to the name of the action that holds it. A second action with
        // another name and the same key fails the test, and the message gives the key and both
        // names.
        QMap<QString, QString> owner;
        // findChildren() searches recursively, so actions owned by nested widgets turn up as well
        // and have to be sorted out by their shortcut context.
        for (QAction* action : window.findChildren<QAction*>()) {
            // Keys of a child widget's own context (the viewer's, the
            // strip's) act only where that widget has the focus.
            if (action->shortcutContext() == Qt::WidgetShortcut ||
                action->shortcutContext() == Qt::WidgetWithChildrenShortcut)
                continue;
            // shortcuts() also returns the alternative keys of an action, which can clash just as
            // the primary one can.
            for (const QKeySequence& key : action->shortcuts()) {
                const QString text = key.toString();
                const QString name = action->objectName();
                QVERIFY2(!owner.contains(text) || owner[text] == name,
                         qPrintable(text + ": " + owner.value(text) + " and " + name));
                owner[text] = name;
            }
        }
    }

    void aboutBox() {
        gui::FrmMain window;
        window.show();
        QString caption, okText;
        QStringList labels;
        // Queued before the action is triggered, because the box is modal: the timer fires inside
        // the box's own event loop, and the click on the button ends that loop and lets trigger()
        // return. The texts are copied out while the box exists and compared afterwards.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(box);
            caption = box->windowTitle();
            for (QLabel* l : box->findChildren<QLabel*>())
                labels << l->text();
            auto* ok = box->findChild<QPushButton*>();
            okText = ok->text();
            ok->click();
        });
        window.Action("mnuAbout")->trigger();
        QCOMPARE(caption, QString("关于 Ledgerline"));
        QVERIFY(labels.contains("版本：Ver3.0"));
        QCOMPARE(okText, QString("确定"));
    }

    void exitAndCloseBoxBothReleaseTheSharedHelpers() {
        for (const bool viaMenu : {true, false}) {
            // Makes the shared object if there is none. The first pass ends with a count of 0, so
            // the 1 checked in the second pass shows that a released helper can be created again.
            core::SharedHelper<Tracked, 5>::Get();
            QCOMPARE(Tracked::alive, 1);
            gui::FrmMain window;
            window.show();
            // Creating and showing the window must neither release the helper nor add a second
            // one.
            QCOMPARE(Tracked::alive, 1);
            if (viaMenu)
                window.Action("mnuExit")->trigger();
            else
                window.close();
            // Checked while `window` is still in scope, so the release has to come from exiting or
            // closing and not from the window's destructor.
            QCOMPARE(Tracked::alive, 0);
            QVERIFY(!window.isVisible());
        }
    }

    void commandStateFollowsBatchListAndPage() {
        // The keys are ordered by what they need, so each expected string is a run of E followed
        // by a run of D. The first 4 need no batch, the next 7 (SaveBatch to mnuImportDocument) an
        // open batch, the next 12 (DeleteDocument to RightAll90) a document, the next 10 (Print to
        // mnuDeletePage) a selected page; the last 4 depend on the page's position. That makes 37,
        // and a key added here needs a letter at the same position in every full string below.
        const QStringList keys{"NewBatch",
                               "OpenBatch",
                               "mnuNewBatch",
                               "mnuOpenBatch",
                               "SaveBatch",
                               "DeleteBatch",
                               "mnuDeleteBatch",
                               "ScanDocument",
                               "mnuScan",
                               "ImportDocument",
                               "mnuImportDocument",
                               "DeleteDocument",
                               "SplitDocument",
                               "MergeDocument",
                               "ImageProcess",
                               "CommitBatch",
                               "mnuDeleteDocument",
                               "mnuSplitDocument",
                               "mnuMergeDocument",
                               "mnuImageProcess",
                               "mnuCommitWizard",
                               "LeftAll90",
                               "RightAll90",
                               "Print",
                               "AppendPageFromFile",
                               "InsertPageFromFile",
                               "MovePage",
                               "DeletePage",
                               "mnuGoto",
                               "mnuRotate",
                               "mnuInsertPageFromFile",
                               "mnuAppendPageFromFile",
                               "mnuDeletePage",
                               "mnuPrePage",
                               "mnuFirstPage",
                               "mnuNextPage",
                               "mnuLastPage"};
        gui::FrmMain window;
        window.show();
        // No batch open: only creating and opening; the rotate-all keys keep
        // their initial state.
        QCOMPARE(States(window, keys), Expect(keys, "EEEEDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD"));

        // A batch without documents: scanning and importing, no document
        // commands.
        QVERIFY(core::CreateFolderTree(core::BatchRoot + "/empty"));
        OpenBatchThroughDialog(window, "empty");
        // 4 + 7 = 11 commands are on: those that need no batch and those that need only an open
        // one.
        QCOMPARE(States(window, keys), Expect(keys, "EEEEEEEEEEEDDDDDDDDDDDDDDDDDDDDDDDDDD"));

        // Pressing ScanDocument keeps the batch from being deleted until it
        // is released; "扫描..." while pressed changes nothing.
        window.Action("ScanDocument")->trigger();
        QVERIFY(window.Action("ScanDocument")->isChecked());
        QVERIFY(window.ScanView1->ShowScanProfile());
        QVERIFY(!window.Action("DeleteBatch")->isEnabled());
        QVERIFY(!window.Action("mnuDeleteBatch")->isEnabled());
        window.Action("mnuScan")->trigger();
        QVERIFY(window.Action("ScanDocument")->isChecked());
        QVERIFY(!window.Action("DeleteBatch")->isEnabled());
        // ScanDocument is a toggle, so triggering it a second time releases it and hides the scan
        // profile again.
        window.Action("ScanDocument")->trigger();
        QVERIFY(!window.ScanView1->ShowScanProfile());
        QVERIFY(window.Action("DeleteBatch")->isEnabled());

        // One imported one-page document: a page is selected, and none of
        // the four paging entries applies.
        ChooseFiles({WriteInputPage("one.png")});
        window.Action("ImportDocument")->trigger();
        // The import runs off the UI thread. Without this wait and the settling after it, the row
        // count and the selected page would be read too early.
        QVERIFY(test::WaitForBackgroundWork());
        test::Settle(window);
        QCOMPARE(window.lstView->count(), 1);
        // The cast gives both sides of QCOMPARE the same type.
        QCOMPARE(window.ScanView1->SelectedPageNum(), std::int16_t(1));
        // With a page selected 33 commands are on. The last four stay off because page 1 of 1 is
        // both the first and the last.
        QCOMPARE(States(window, keys), Expect(keys, "EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEDDDD"));

        // A second page appended from a file is selected; Page Up goes back
        // to page 1 and the paging entries follow.
        ChooseFiles({WriteInputPage("two.png", 90)});
        window.Action("AppendPageFromFile")->trigger();
        test::Settle(window);
        QCOMPARE(window.ScanView1->PageCount(), std::int16_t(2));
        QCOMPARE(window.ScanView1->SelectedPageNum(), std::int16_t(2));
        QCOMPARE(WorkingCopies(), QStringList()); // the working copy is gone
        // On page 2 of 2 there is a way back but none forward: previous and first are on, next and
        // last off. Page 1 below gives the reverse.
        QCOMPARE(States(window, {"mnuPrePage", "mnuFirstPage", "mnuNextPage", "mnuLastPage"}),
                 Expect({"mnuPrePage", "mnuFirstPage", "mnuNextPage", "mnuLastPage"}, "EEDD"));
        // The key is sent to the document list, not the viewer, so this also checks that paging
        // works while the list receives the keys.
        QTest::keyClick(window.lstView, Qt::Key_PageUp);
        QCOMPARE(window.ScanView1->SelectedPageNum(), std::int16_t(1));
        QCOMPARE(States(window, {"mnuPrePage", "mnuFirstPage", "mnuNextPage", "mnuLastPage"}),
                 Expect({"mnuPrePage", "mnuFirstPage", "mnuNextPage", "mnuLastPage"}, "DDEE"));
        QTest::keyClick(window.lstView, Qt::Key_PageDown);
        QCOMPARE(window.ScanView1->SelectedPageNum(), std::int16_t(2));

        // Documents listed, no page selected: document commands on, page
        // commands off (one action each for the menu entry and the toolbar
        // key).
        window.ScanView1->ClearAll();
        window.RefreshCommandState();
        // The list still holds its document, so the first 4 + 7 + 12 = 23 commands stay on and the
        // other 14, from Print onwards, go off.
        QCOMPARE(States(window, keys), Expect(keys, "EEEEEEEEEEEEEEEEEEEEEEEDDDDDDDDDDDDDD"));
    }

    void previewKeysNeedTheirConditions() {
        gui::FrmMain window;
        window.show();
        // F5 acts only while the export key is enabled, which it is not yet.
        QTest::keyClick(window.lstView, Qt::Key_F5);
        QVERIFY(messages_.texts.isEmpty());
        // Ctrl+A with no batch open scans nothing.
        QTest::keyClick(window.lstView, Qt::Key_A, Qt::ControlModifier);
        QVERIFY(messages_.texts.isEmpty());
        // Scanning would have started a document, so an empty ID shows that the key was ignored
        // and did not merely fail without a message.
        QVERIFY(window.ScanView1->DocumentID().isEmpty());

        QVERIFY(core::CreateFolderTree(core::BatchRoot + "/keys"));
        OpenBatchThroughDialog(window, "keys");
        ChooseFiles({WriteInputPage("k.png")});
        window.Action("ImportDocument")->trigger();
        QVERIFY(test::WaitForBackgroundWork());
        test::Settle(window);
        // F5 depends on this command being enabled; checking it first separates a wrong command
        // state from a key that does not work.
        QVERIFY(window.Action("CommitBatch")->isEnabled());
        bool exportOpened = false;
        // The wizard is modal, so the handler is registered before the key is sent and closes the
        // wizard itself. The flag proves that it opened, which an empty message list alone would
        // not.
        test::OnModal(test::IsA<gui::FrmCommitDocumentWizard>, [&](QWidget* w) {
            exportOpened = true;
            static_cast<gui::FrmCommitDocumentWizard*>(w)->cmdCancle->click();
        });
        QTest::keyClick(window.lstView, Qt::Key_F5);
        QVERIFY(exportOpened);
        QVERIFY(messages_.texts.isEmpty());
        // Ctrl+Shift+A is not Ctrl+A: nothing is scanned.
        window.ScanView1->SetShowScanProfile(true);
        // The document ID is kept from before the key press. An unchanged ID and a list still one
        // row long together show that no scan added a document.
        const QString before = window.ScanView1->DocumentID();
        QTest::keyClick(window.lstView, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(window.ScanView1->DocumentID(), before);
        QCOMPARE(window.lstView->count(), 1);
    }

    void importOfThreeFilesAddsThemInOrderAndSelectsTheLast() {
        gui::FrmMain window;
        window.show();
        QVERIFY(core::CreateFolderTree(core::BatchRoot + "/imp"));
        OpenBatchThroughDialog(window, "imp");
        const QString png = WriteInputPage("a.png");
        const QString jpg = WriteInputPage("b.jpg", 60);
        // Has an image's extension but plain text as content, so it gets past a check of the name
        // and fails only when it is read.
        const QString broken = dir_->path() + "/in/notes.png";
        QFile notes(broken);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("not an image");
        notes.close();
        const QString bmp = WriteInputPage("c.bmp", 120);
        ChooseFiles({png, jpg, broken, bmp});
        // Nothing may process events between this call and the check for a running task, or the
        // import could be over before it is looked at.
        window.Action("ImportDocument")->trigger();
        // The files are taken in off the UI thread; the window waits for them.
        QVERIFY(gui::BackgroundTask::Running());
        QVERIFY(test::WaitForBackgroundWork());
        test::Settle(window);

        // The unreadable file is reported and skipped; the rest arrive in
        // the dialog's order as TIFF documents.
        QCOMPARE(messages_.texts, QStringList{"导入文档时，复制文件失败!"});
        QCOMPARE(window.lstView->count(), 3);
        QStringList names;
        for (int i = 0; i < 3; ++i) {
            names << window.lstView->item(i)->text();
            QVERIFY(core::FileExist(ImagePath(window, names.back())));
        }
        // A set drops duplicates, so a size of 3 means that no two imported documents were given
        // the same name.
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 3);
        // Row 2 is the third document stored, c.bmp: the skipped file takes up no row.
        QCOMPARE(window.lstView->currentRow(), 2);
        QCOMPARE(window.ScanView1->ImageFullPath(), ImagePath(window, names[2]));
        QCOMPARE(window.ScanView1->PageCount(), std::int16_t(1));
        // Panel 4 holds the number of documents, panel 8 the name of the one on view and panel 10
        // its page and page count.
        QCOMPARE(window.StatusPanel(4)->text(), QString("3"));
        QCOMPARE(window.StatusPanel(8)->text(), names[2]);
        QCOMPARE(window.StatusPanel(10)->text(), QString("1/1"));
        QCOMPARE(gui::LastImageFolder(), dir_->path() + "/in/");
        // The list as read from the batch holds the same documents.
        QStringList listed = docstore::ListBatchDocuments(window.Batch()->Path());
        // Both lists are sorted because only their content is compared here. `names` is sorted
        // last, since the checks above use its index as the list row.
        listed.sort();
        names.sort();
        QCOMPARE(listed, names);
    }

    void statusBarCountsThePagesOfTheBatch() {
        const core::BatchContext batch(core::BatchRoot + "/pages");
        QVERIFY(core::CreateFolderTree(batch.Path()));
        // Adds one page per round to the document's image, creating the file on first use. A later
        // call for the same ID therefore lengthens the document.
        auto appendPages = [&batch](const QString& id, int pages) {
            for (int i = 0; i < pages; ++i)
                QVERIFY(imaging::AppendTiffPage(batch.DocumentImagePath(id),
                                                imaging::BlankCanvas(60, 40, 1))
                            .ok());
        };
        // Saves a sidecar with pages numbered from 1, whatever the image holds, so the two counts
        // can be made to differ.
        auto writeSidecar = [&batch](const QString& id, int pages) {
            docstore::Document doc;
            doc.DocumentID = id;
            for (int i = 1; i <= pages; ++i) {
                auto page = std::make_shared<docstore::Page>();
                page->PageNo = QString::number(i);
                doc.AddPage(page);
            }
            QVERIFY(docstore::SaveDocumentToTifDB(batch, doc));
        };
        // a: two pages and its sidecar. b: a sidecar of three pages beside an
        // image that cannot be read, so only the sidecar can give its count.
        // c: four pages without a sidecar: its image's pages are counted.
        appendPages("a", 2);
        writeSidecar("a", 2);
        QFile b(batch.DocumentImagePath("b"));
        QVERIFY(b.open(QIODevice::WriteOnly));
        b.write("not an image");
        b.close();
        writeSidecar("b", 3);
        appendPages("c", 4);

        gui::FrmMain window;
        OpenBatchThroughDialog(window, "pages");
        QCOMPARE(window.StatusPanel(5)->text(), QString("总页数"));
        // The document count is compared at once, while the page total below is waited for,
        // because it is worked out on another thread.
        QCOMPARE(window.StatusPanel(4)->text(), QString("3"));
        // Counted off the window's thread.
        QTRY_COMPARE(window.StatusPanel(6)->text(), QString("9"));

        // Documents that changed are counted again when the batch is taken
        // anew.
        appendPages("c", 1);
        // The new total is 2 (a) + 1 (b, by its rewritten sidecar) + 5 (c, with the page just
        // added) = 8. A count kept from the first pass would leave it at 9, the former 2 + 3 + 4.
        writeSidecar("b", 1);
        window.Batch()->Refresh();
        QTRY_COMPARE(window.StatusPanel(6)->text(), QString("8"));
    }

    void deletingDocumentsKeepsAnEntrySelected() {
        gui::FrmMain window;
        window.show();
        QVERIFY(core::CreateFolderTree(core::BatchRoot + "/del"));
        OpenBatchThroughDialog(window, "del");
        ChooseFiles({WriteInputPage("a.png"), WriteInputPage("b.png", 50)});
        window.Action("ImportDocument")->trigger();
        QVERIFY(test::WaitForBackgroundWork());
        test::Settle(window);
        QCOMPARE(window.lstView->count(), 2);
        // The names are read before anything is deleted, as the rows go away with their documents.
        const QString first = window.lstView->item(0)->text();
        const QString last = window.lstView->item(1)->text();

        QString asked;
        // Answers no and records the question. The text must name the last document, which is the
        // one the import left selected, and both the row and the file must survive.
        gui::SetYesNoQuestion([&](const QString& text, const QString& caption) {
            asked = caption + "|" + text;
            return false;
        });
        window.Action("DeleteDocument")->trigger();
        QCOMPARE(asked, "删除文档|确认删除文档[" + last + "]?");
        QCOMPARE(window.lstView->count(), 2);
        QVERIFY(core::FileExist(ImagePath(window, last)));

        gui::SetYesNoQuestion([](const QString&, const QString&) { return true; });
        window.Action("DeleteDocument")->trigger();
        QVERIFY(test::WaitForBackgroundWork());
        test::Settle(window);
        QCOMPARE(window.lstView->count(), 1);
        QVERIFY(!core::FileExist(ImagePath(window, last)));
        // With the selected last row gone, the selection and the viewer both move to the remaining
        // document, so the next delete has something to act on.
        QCOMPARE(window.lstView->currentItem()->text(), first);
        QCOMPARE(window.ScanView1->ImageFullPath(), ImagePath(window, first));

        window.Action("DeleteDocument")->trigger();
        QVERIFY(test::WaitForBackgroundWork());
        test::Settle(window);
        QCOMPARE(window.lstView->count(), 0);
        // Deleting the last document must also empty the viewer and switch off the commands that
        // need a document.
        QCOMPARE(window.ScanView1->PageCount(), std::int16_t(0));
        QVERIFY(!window.Action("DeleteDocument")->isEnabled());
        QVERIFY(!window.Action("CommitBatch")->isEnabled());
    }

    void searchBoxFiltersTheListByRecognisedText() {
        const core::BatchContext batch(core::BatchRoot + "/words");
        QVERIFY(core::CreateFolderTree(batch.Path()));
        QVERIFY(core::CreateFolderTree(core::BatchRoot + "/other"));
        // Stores recognised words for page 1 and makes the image only if it is not there yet, so a
        // second call for an ID replaces its words without adding a page. An empty word list
        // stores a null text, which stands for a page without recognised text.
        const auto store = [&batch](const QString& id, const QStringList& words) {
            if (!core::FileExist(batch.DocumentImagePath(id)))
                QVERIFY(imaging::AppendTiffPage(batch.DocumentImagePath(id),
                                                imaging::BlankCanvas(60, 40, 1))
                            .ok());
            auto session = docstore::DocumentSession::Open(batch.DocumentImagePath(id));
            QVERIFY(session);
            auto text = std::make_shared<imaging::OcrPageText>();
            text->width = 60;
            text->height = 40;
            for (const QString& word : words)
                text->words.push_back({word, QRect(0, 0, 6, 6), 0, 90});
            QVERIFY(session->SetPageTexts({{1, words.isEmpty() ? nullptr : text}}));
        };
        // The two characters of 发票 are stored as separate words, so the search below finds this
        // document only if a phrase may run across words.
        store("a", {"增值税", "发", "票"});
        store("b", {"Invoice", "收据"});
        store("c", {});
        // Filtered documents stay in the list as hidden rows; count() still includes them, so the
        // shown names have to be picked out by isHidden().
        const auto visible = [&](const gui::FrmMain& window) {
            QStringList names;
            for (int row = 0; row < window.lstView->count(); ++row)
                if (!window.lstView->item(row)->isHidden())
                    names << window.lstView->item(row)->text();
            return names;
        };

        gui::FrmMain window;
        window.show();
        OpenBatchThroughDialog(window, "words");
        QCOMPARE(window.txtSearch->placeholderText(), QString("按文字查找文档"));
        QVERIFY(window.txtSearch->isClearButtonEnabled());
        QCOMPARE(window.lstView->currentItem()->text(), QString("a"));

        // A Chinese phrase as an input method commits it, an English word
        // typed key by key.
        window.txtSearch->setText("发票");
        QTRY_COMPARE(visible(window), QStringList({"a"}));
        QCOMPARE(window.lstView->currentItem()->text(), QString("a"));
        window.txtSearch->clear();
        // Compared without waiting: clearing the box must bring back every row at once, whereas a
        // search delivers its result later.
        QCOMPARE(visible(window), QStringList({"a", "b", "c"}));
        // Typed in capitals while the stored word is "Invoice", so the match must ignore case.
        QTest::keyClicks(window.txtSearch, "INVOICE");
        QTRY_COMPARE(visible(window), QStringList({"b"}));
        // The search must be over before the selection is checked, since its result decides which
        // rows stay visible.
        QTRY_VERIFY(!window.txtSearch->Searching());

        // The document on view is hidden: nothing stays selected, so a list
        // command cannot act on it unseen.
        QCOMPARE(window.lstView->currentItem(), nullptr);
        QCOMPARE(window.StatusPanel(8)->text(), QString());
        QString asked;
        gui::SetYesNoQuestion([&](const QString& text, const QString&) {
            asked = text;
            return false;
        });
        window.Action("DeleteDocument")->trigger();
        // Still empty: with no current document the delete command did not even ask. Panel 4 goes
        // on counting all three documents, hidden ones included.
        QCOMPARE(asked, QString());
        QCOMPARE(window.StatusPanel(4)->text(), QString("3"));

        // Edits while the filter is on: a document that gains the words
        // shows, an imported one (no text yet) does not.
        window.txtSearch->setText("票 增值");
        QTRY_COMPARE(visible(window), QStringList({"a"}));
        // Written to disk behind the window's back. The single word contains both terms, so c has
        // to appear once the filter looks at the documents again.
        store("c", {"增值税发票"});
        ChooseFiles({WriteInputPage("d.png")});
        window.Action("ImportDocument")->trigger();
        QVERIFY(test::WaitForBackgroundWork());
        test::Settle(window);
        QCOMPARE(window.lstView->count(), 4);
        QTRY_COMPARE(visible(window), QStringList({"a", "c"}));
        // Reloading the list must keep the filter. The wait comes before the comparison so that
        // the result of the new search is judged, not the rows left from the old one.
        window.LoadBatchDocuments(false);
        QTRY_VERIFY(!window.txtSearch->Searching());
        QCOMPARE(visible(window), QStringList({"a", "c"}));

        // An empty box shows every document and selects the one on view.
        window.txtSearch->clear();
        QCOMPARE(visible(window).size(), 4);
        QVERIFY(window.lstView->currentItem());
        // Clearing the filter must select the row of the document the viewer shows, so list
        // commands and viewer refer to the same one again.
        QCOMPARE(ImagePath(window, window.lstView->currentItem()->text()),
                 window.ScanView1->ImageFullPath());

        // Another batch starts without words.
        window.txtSearch->setText("收据");
        QTRY_COMPARE(visible(window), QStringList({"b"}));
        // Opening another batch empties the search box; a filter carried over would hide documents
        // of the new batch without the operator having asked for it.
        OpenBatchThroughDialog(window, "other");
        QCOMPARE(window.txtSearch->text(), QString());
        QCOMPARE(window.lstView->count(), 0);
    }

    void printAsksWhichPagesOfTheShownDocument() {
        gui::FrmMain window;
        QVERIFY(core::CreateFolderTree(core::BatchRoot + "/later"));
        OpenBatchThroughDialog(window, "later");
        ChooseFiles({WriteInputPage("a.png")});
        window.Action("ImportDocument")->trigger();
        QVERIFY(test::WaitForBackgroundWork());
        test::Settle(window);
        // Drops what the import may have reported, so the check at the end covers only printing.
        messages_.texts.clear();
        QVERIFY(window.Action("Print")->isEnabled());
        QString frame;
        // The title is read while the dialog is open, then the dialog is cancelled so that nothing
        // is printed. One imported page gives a total of 1 in the title.
        test::OnModal(test::IsA<gui::FrmPrintSetting>, [&frame](QWidget* w) {
            auto* dialog = static_cast<gui::FrmPrintSetting*>(w);
            frame = dialog->Frame1->title();
            QTest::mouseClick(dialog->cmdCancle, Qt::LeftButton);
        });
        window.Action("Print")->trigger();
        QCOMPARE(frame, QString("打印图像(总页数:1)"));
        QVERIFY(messages_.texts.isEmpty());
    }

    void chineseGlyphsAreAvailable() {
        // Without a font for simplified Chinese the captions would be drawn as empty boxes, yet
        // the text comparisons in the other tests would still pass.
        QVERIFY(!QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty());
    }
};

// Supplies main() with the application object and runs the test slots. The .moc file is included
// because a Q_OBJECT class defined in a .cpp needs its generated code in the same translation
// unit.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
