/*
 * Drives the batch commands of the main window as a user would: creating, opening and deleting
 * batches and editing a document's images. Each test works in a fresh temporary application folder
 * and checks the window, the recorded messages and the files on disk together. Modal dialogs block
 * the action that opens them, so a handler is registered first and presses the buttons from
 * inside. Deleting, importing and saving go on in the background, so the tests wait before they
 * look at the results.
 */
#include "GuiTestSupport.h"
#include "core/AppGlobals.h"
#include "core/FileUtil.h"
#include "docstore/Batch.h"
#include "docstore/DocumentSession.h"
#include "gui/dialogs/FrmNewBatch.h"
#include "gui/dialogs/FrmOpenBatch.h"
#include "gui/dialogs/OpenImageDialog.h"
#include "gui/editor/FrmImageProcess.h"
#include "gui/mainwindow/FrmMain.h"
#include "gui/scanpanel/ScanView.h"
#include "gui/viewer/ImageView.h"
#include "gui/viewer/ViewerPrompts.h"
#include "imaging/Geometry.h"
#include "imaging/ImageFile.h"
#include "imaging/TiffFile.h"
#include "model/BatchModel.h"
#include "model/EditQueue.h"
#include "scanning/SaneTestEnvironment.h"
#include "scanning/ScanSettingHelper.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace ll;

class BatchCommandsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir_;
    // Collects the texts and captions of messages; init() installs it and cleanup() removes it.
    // The lists grow until they are cleared, which matters where a test counts them.
    test::RecordedMessages messages_;

    QString Batch(const QString& name) const { return core::BatchRoot + "/" + name; }

    // Makes a batch folder holding one imported one-page document; returns
    // the document's name.
    QString MakeBatchWithDocument(gui::FrmMain& window, const QString& batch) {
        // The folder has to exist first, as the open dialog offers the batches it finds on disk.
        core::CreateFolderTree(Batch(batch));
        test::OpenBatchThroughDialog(window, batch);
        const QString page = dir_->path() + "/page.png";
        test::WritePage(page);
        // Stands in for the file chooser and hands over the page just written.
        gui::SetOpenImageChooser(
            [page](const QString&, const QString&, bool) { return QStringList{page}; });
        window.Action("ImportDocument")->trigger();
        // The outcome is kept rather than returned at once, so that the chooser is put back on
        // failure too.
        const bool imported = test::WaitForBackgroundWork();
        gui::SetOpenImageChooser({});
        if (!imported)
            return QString();
        test::Settle(window);
        // An empty name tells the caller that the list does not hold exactly one document.
        return window.lstView->count() == 1 ? window.lstView->item(0)->text() : QString();
    }

    // Types `name` into the new-batch dialog and presses "确定"; when the
    // exists question comes, answers it with `answer`; then, when the dialog
    // is still open, presses "取消". Returns whether it was still open.
    bool RunNewBatch(gui::FrmMain& window, const QString& name,
                     QMessageBox::StandardButton answer = QMessageBox::NoButton,
                     QString* question = nullptr) {
        bool stayedOpen = false;
        // Registered before the action is triggered, because the trigger does not return while the
        // dialog is open.
        test::OnModal(test::IsA<gui::FrmNewBatch>, [&](QWidget* w) {
            auto* dialog = static_cast<gui::FrmNewBatch*>(w);
            // The question comes up inside the click on OK, so its handler must be in place before
            // that click.
            if (answer != QMessageBox::NoButton)
                test::OnModal(test::IsA<QMessageBox>, [&](QWidget* box) {
                    auto* mb = static_cast<QMessageBox*>(box);
                    // Title and text are joined by "|" so that one comparison covers both.
                    if (question)
                        *question = mb->windowTitle() + "|" + mb->text();
                    QTest::mouseClick(mb->button(answer), Qt::LeftButton);
                });
            dialog->txtNewBatchName->setText(name);
            QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
            // Work started by OK must end before the dialog's visibility tells whether the name
            // was accepted.
            QVERIFY(test::WaitForBackgroundWork());
            stayedOpen = dialog->isVisible();
            if (stayedOpen)
                QTest::mouseClick(dialog->cmdCancel, Qt::LeftButton);
        });
        // Returns once the dialog is closed, so the handler has set `stayedOpen` and the locals it
        // refers to are still alive.
        window.Action("NewBatch")->trigger();
        return stayedOpen;
    }

private slots:
    void initTestCase() { test::EnsureSaneTestConfig(); }
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        // The folder is switched before the scanner configuration is written and before a test
        // builds its window.
        core::SetAppFolder(dir_->path());
        messages_.Install();
        QVERIFY(test::WriteMinimalScannerConfig());
    }
    // The shared scan settings, the message recorder and the yes/no answer outlive a single test,
    // so they are reset here lest the next one inherits them.
    void cleanup() {
        scanning::SharedScanSettingHelper::Release();
        messages_.Remove();
        gui::SetYesNoQuestion({});
    }

    void newBatchCreatesOpensAndShowsTheProfiles() {
        gui::FrmMain window;
        window.show();
        // A dot inside a name is fine.
        QVERIFY(!RunNewBatch(window, "2024.01"));
        QVERIFY(QDir(Batch("2024.01")).exists());
        // Spaces around the name are dropped, so the folder is "job1".
        QVERIFY(!RunNewBatch(window, "  job1  "));
        QVERIFY(QDir(Batch("job1")).exists());
        QCOMPARE(window.Batch()->Path(), Batch("job1"));
        QCOMPARE(window.lstView->count(), 0);
        QVERIFY(window.ScanView1->ShowScanProfile());
        QCOMPARE(window.StatusPanel(2)->text(), QString("job1"));
        // An empty batch can take an import but has no document to delete.
        QVERIFY(window.Action("ImportDocument")->isEnabled());
        QVERIFY(!window.Action("DeleteDocument")->isEnabled());
        // Joins the texts so that a failure shows which messages came.
        QVERIFY2(messages_.texts.isEmpty(), qPrintable(messages_.texts.join('|')));
    }

    void refusedNamesKeepTheDialogOpen() {
        // A dot is refused in front but accepted inside, as in "2024.01". The ideographic space
        // and the zero-width space count as blank, so a name made of them gets the message for an
        // empty one, while the direction override U+202E inside a name makes it invalid.
        const struct {
            const char* name;
            const char* message;
            bool ownCaption; // "创建文档包", otherwise the application folder
        } cases[] = {
            {"   ", "文档包名称不能为空，请重新录入！", true},
            {".b", "不能根据用户录入的值创建文档包，请重新输入!", false},
            {"x\u202Ey", "不能根据用户录入的值创建文档包，请重新输入!", false},
            {"\u3000\u200B", "文档包名称不能为空，请重新录入！", true},
            {"..", "不能根据用户录入的值创建文档包，请重新输入!", false},
            {"x/y", "不能根据用户录入的值创建文档包，请重新输入!", false},
            {"a:b", "不能根据用户录入的值创建文档包，请重新输入!", false},
        };
        for (const auto& c : cases) {
            // A new window for each name, so that no batch is open from the case before.
            gui::FrmMain window;
            messages_.texts.clear();
            messages_.captions.clear();
            core::CreateFolderTree(Batch("keep"));
            // True means the dialog was still open after OK, which is how a refusal shows.
            QVERIFY2(RunNewBatch(window, c.name), c.name);
            // Compares the whole list, so a second message would fail the test as well.
            QCOMPARE(messages_.texts, QStringList{QString::fromUtf8(c.message)});
            QCOMPARE(messages_.captions.front(),
                     c.ownCaption ? QString("创建文档包") : core::AppFolder);
            QVERIFY(!window.Batch()->IsOpen());
            // Nothing was made and nothing removed: the root and its batch stay.
            QVERIFY(QDir(Batch("keep")).exists());
            QVERIFY(!QDir(Batch(".b")).exists());
        }
    }

    void existingBatchYesNoCancel() {
        gui::FrmMain window;
        window.show();
        const QString doc = MakeBatchWithDocument(window, "job");
        QVERIFY(!doc.isEmpty());

        // No: kept with its documents, still counts as created.
        window.ScanView1->SetShowScanProfile(false);
        QString question;
        QVERIFY(!RunNewBatch(window, "job", QMessageBox::No, &question));
        QCOMPARE(question, "创建文档包|文档包已存在，是否删除已有的文档包？如果不删除，则保留原来"
                           "文档包中的内容！");
        QCOMPARE(window.Batch()->Path(), Batch("job"));
        QCOMPARE(window.lstView->count(), 1);
        QCOMPARE(window.lstView->item(0)->text(), doc);
        QVERIFY(window.ScanView1->ShowScanProfile());

        // Cancel, then "取消": no batch is open afterwards, and the list and
        // the viewer show none of its documents.
        QVERIFY(RunNewBatch(window, "job", QMessageBox::Cancel));
        QVERIFY(!window.Batch()->IsOpen());
        QCOMPARE(window.lstView->count(), 0);
        // The cast gives both sides the same type, which QCOMPARE asks for.
        QCOMPARE(window.ScanView1->PageCount(), std::int16_t(0));
        // Cancelling closes the batch in the window but leaves its files on disk.
        QVERIFY(core::FileExist(core::BatchRoot + "/job/" + doc + ".tif"));

        // Yes: the batch is emptied and opened.
        QVERIFY(!RunNewBatch(window, "job", QMessageBox::Yes));
        QCOMPARE(window.Batch()->Path(), Batch("job"));
        QCOMPARE(window.lstView->count(), 0);
        // The folder is still the open batch, but the old document is gone from disk as well as
        // from the list.
        QVERIFY(!core::FileExist(core::BatchRoot + "/job/" + doc + ".tif"));
    }

    // A batch kept by the new-batch dialog and one the window's batch turns
    // to are opened as the open dialog opens them: a killed program's
    // leftovers go first.
    void everyWayOfOpeningABatchTidiesIt() {
        gui::FrmMain window;
        window.show();
        const QString doc = MakeBatchWithDocument(window, "job");
        QVERIFY(!doc.isEmpty());
        // Leftovers are hidden files: a dot, the name of the target file and a random-looking
        // ending. One imitates an image, the other a record file.
        const QString kept = Batch("job") + "/." + doc + ".tif.Ab12Cd";
        const QString turnedTo = Batch("other") + "/." + doc + ".tif.db.Ab12Cd";
        // Creating the path also makes the "other" batch, which does not exist until now.
        for (const QString& leftover : {kept, turnedTo})
            QVERIFY(core::CreateFolderTree(QFileInfo(leftover).path()) &&
                    QFile(leftover).open(QIODevice::WriteOnly));

        // Answering No keeps the documents, so the leftover can only have gone by tidying; the
        // count below shows that the real document stayed.
        QVERIFY(!RunNewBatch(window, "job", QMessageBox::No));
        QCOMPARE(window.Batch()->Path(), Batch("job"));
        QVERIFY(!QFile::exists(kept));
        QCOMPARE(window.lstView->count(), 1);

        // Opens the batch directly, without any dialog, and must tidy it all the same.
        QVERIFY(window.Batch()->Open(Batch("other")));
        QCOMPARE(window.Batch()->Path(), Batch("other"));
        QVERIFY(!QFile::exists(turnedTo));
        // A folder that is no batch is not opened.
        QVERIFY(!window.Batch()->Open(dir_->path()));
        // A refused open leaves the current batch in place.
        QCOMPARE(window.Batch()->Path(), Batch("other"));
    }

    void theViewersRecordGoesBackToItsOwnBatch() {
        gui::FrmMain window;
        window.show();
        const QString doc = MakeBatchWithDocument(window, "first");
        // The viewer already shows the imported document, so the mark below belongs to "first".
        QCOMPARE(window.ScanView1->ImageFullPath(), Batch("first") + "/" + doc + ".tif");
        // A mark is saved beside its own document, also when another batch
        // is opened before its edit ran.
        QVERIFY(window.ScanView1->ImageView1->RemarkSelectedPage(model::PageMark::Delete, true));
        QVERIFY(!RunNewBatch(window, "second"));
        QCOMPARE(window.Batch()->Path(), Batch("second"));
        // The edit runs on a queue, so the record file can be looked for only after the queues are
        // empty.
        model::EditQueue::WaitForAll();
        QVERIFY(core::FileExist(Batch("first") + "/" + doc + ".tif.db"));
        // A record written to whichever batch is open at that moment would turn up here.
        QVERIFY(QDir(Batch("second")).entryList(QDir::Files).isEmpty());
    }

    void openDialogListsBatchesAndOpensTheChosenOne() {
        {
            // With no batches there is nothing to choose, so OK stays disabled; building the
            // dialog leaves the batch root in place.
            gui::FrmOpenBatch none;
            QCOMPARE(none.ListBatch->count(), 0);
            QVERIFY(!none.OKButton->isEnabled());
            QVERIFY(QDir(core::BatchRoot).exists());
        }
        for (const char* name : {"b1", "b2", "b3"})
            core::CreateFolderTree(Batch(name));
        // Only "a.tif" counts as a document. The upper-case ending and the text file are passed
        // over, so the list of b2 shows one entry, "a".
        QFile(core::BatchRoot + "/b2/a.tif").open(QIODevice::WriteOnly);
        QFile(core::BatchRoot + "/b2/b.TIF").open(QIODevice::WriteOnly);
        QFile(core::BatchRoot + "/b2/notes.txt").open(QIODevice::WriteOnly);
        // A new dialog is built because the list is filled on construction. The first batch is
        // preselected, which enables OK at once.
        gui::FrmOpenBatch three;
        QCOMPARE(three.ListBatch->count(), 3);
        QCOMPARE(three.ListBatch->currentItem()->text(), QString("b1"));
        QVERIFY(three.OKButton->isEnabled());

        gui::FrmMain window;
        window.show();
        test::OpenBatchThroughDialog(window, "b2");
        QCOMPARE(window.Batch()->Path(), Batch("b2"));
        QCOMPARE(window.lstView->count(), 1);
        QCOMPARE(window.lstView->item(0)->text(), QString("a"));

        // "退出" keeps the batch and reloads it.
        test::OnModal(test::IsA<gui::FrmOpenBatch>, [](QWidget* w) {
            QTest::mouseClick(static_cast<gui::FrmOpenBatch*>(w)->CancelButton, Qt::LeftButton);
        });
        // The handler above must be registered by now, as this call blocks until the dialog is
        // closed.
        window.Action("OpenBatch")->trigger();
        QCOMPARE(window.Batch()->Path(), Batch("b2"));
        QCOMPARE(window.lstView->count(), 1);
        QCOMPARE(window.StatusPanel(13)->text(), QString());
    }

    void deleteBatchAsksFirstOnlyWhenTold() {
        gui::FrmMain window;
        window.show();
        const QString doc = MakeBatchWithDocument(window, "gone");
        QString asked;
        // Notes the question and answers no, so the batch must stay as it is.
        gui::SetYesNoQuestion([&](const QString& text, const QString&) {
            asked = text;
            return false;
        });
        window.Action("DeleteBatch")->trigger();
        QCOMPARE(asked, QString("确认删除文档包[gone]?"));
        QVERIFY(QDir(Batch("gone")).exists());
        QCOMPARE(window.lstView->count(), 1);
        QCOMPARE(window.StatusPanel(13)->text(), QString());

        gui::SetYesNoQuestion([&](const QString&, const QString&) { return true; });
        // A second action leads to the same command, this time with the answer yes.
        window.Action("mnuDeleteBatch")->trigger();
        // The folder is removed in the background, so the checks below have to wait for it.
        QVERIFY(test::WaitForBackgroundWork());
        QVERIFY(!QDir(Batch("gone")).exists());
        QVERIFY(!window.Batch()->IsOpen());
        QCOMPARE(window.lstView->count(), 0);
        // With no batch open there is nowhere to scan to.
        QVERIFY(!window.Action("ScanDocument")->isEnabled());

        // Without the question (after an export that asks for it).
        MakeBatchWithDocument(window, "quiet");
        // Aborts the whole run if a question is asked, so one cannot pass unnoticed.
        gui::SetYesNoQuestion([&](const QString&, const QString&) {
            qFatal("no question expected");
            return false;
        });
        window.DeleteBatch(false);
        QVERIFY(test::WaitForBackgroundWork());
        QVERIFY(!QDir(Batch("quiet")).exists());
        QVERIFY(!window.Batch()->IsOpen());
        QCOMPARE(window.lstView->count(), 0);
    }

    void aFailedBatchDeletionShowsWhyAndKeepsTheBatchOpen() {
        gui::FrmMain window;
        window.show();
        // A batch folder that is a link cannot be deleted: links are never
        // followed.
        QVERIFY(QDir().mkpath(dir_->path() + "/elsewhere"));
        QVERIFY(QDir().mkpath(core::BatchRoot));
        // The link looks like a batch in the list and can be opened, but its deletion fails.
        QVERIFY(QFile::link(dir_->path() + "/elsewhere", Batch("linked")));
        test::OpenBatchThroughDialog(window, "linked");
        QCOMPARE(window.Batch()->Path(), Batch("linked"));
        window.DeleteBatch(false);
        QVERIFY(test::WaitForBackgroundWork());
        QCOMPARE(messages_.texts.size(), 1);
        // The message ends with a carriage return and the path of the folder that could not be
        // deleted.
        QVERIFY2(messages_.texts.front().endsWith("\r" + Batch("linked")),
                 qPrintable(messages_.texts.front()));
        QCOMPARE(messages_.captions.front(), QString("FolderDelete"));
        // The batch is closed only when its deletion succeeds, so here its commands stay enabled.
        QCOMPARE(window.Batch()->Path(), Batch("linked"));
        QVERIFY(window.Action("DeleteBatch")->isEnabled());
        QCOMPARE(window.StatusPanel(13)->text(), QString());
    }

    void imageProcessReplacesTheDocumentWithRecordsFollowingTheirPages() {
        gui::FrmMain window;
        window.show();
        core::CreateFolderTree(Batch("edit"));
        const QString file = Batch("edit") + "/D.tif";
        // Each page has its own width, so the pages can be told apart after one is deleted.
        for (int width : {101, 102, 103})
            QVERIFY(imaging::AppendTiffPage(file, imaging::BlankCanvas(width, 40, 1)).ok());
        {
            // The inner scope ends the session before the window opens the same document.
            auto session = docstore::DocumentSession::Open(file);
            QVERIFY(session);
            QVERIFY(session->SetMark(3, docstore::PageMark::Barcode, true, "C"));
        }
        test::OpenBatchThroughDialog(window, "edit");
        window.LoadBatchDocuments(false, "D");
        test::Settle(window);

        // No document chosen: nothing is touched, the batch folder least of all.
        window.lstView->clearSelection();
        // The complaint is counted at once, and the file must still have its three pages.
        window.Action("ImageProcess")->trigger();
        QCOMPARE(messages_.texts.size(), 1);
        QVERIFY(messages_.texts.front().startsWith("文档图像批量处理操作失败 [错误-"));
        QCOMPARE(imaging::TiffPageCount(file), 3);

        window.lstView->setCurrentItem(window.lstView->item(0));
        window.lstView->item(0)->setSelected(true);

        // In the editor: delete page 1, then save and exit.
        gui::SetYesNoQuestion([](const QString&, const QString&) { return true; });
        // Runs inside the editor's modal loop, which the action below starts.
        test::OnModal(test::IsA<gui::FrmImageProcess>, [](QWidget* w) {
            auto* editor = static_cast<gui::FrmImageProcess*>(w);
            QCOMPARE(editor->lblDocName->text(), QString("文档名：D"));
            editor->DeleteCurrentPage();
            editor->SaveAll();
        });
        // Drops the error from the first attempt, so that the list can be compared as a whole
        // later.
        messages_.texts.clear();
        window.Action("ImageProcess")->trigger();
        // Saving may go on after the action has returned. The wait is over when no modal window is
        // left, no task is running and the file has two pages.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return !QApplication::activeModalWidget() && !gui::BackgroundTask::Running() &&
                       imaging::TiffPageCount(file) == 2;
            },
            60000));
        // The pages are in place; the records follow them on the document's
        // own queue.
        window.Batch()->WaitIdle();
        QCOMPARE(messages_.texts, QStringList{"确认保存所有图像修改结果？"});
        // Read from disk, so this checks what was saved and not what the window holds.
        const auto records = docstore::ReadDocumentRecords(file);
        QVERIFY(records);
        QCOMPARE(records->PageCount(), 2);
        // Old page 2 had no barcode and is now page 1. Old page 3 is now page 2 and has brought
        // its value "C" along.
        QCOMPARE(records->GetPage(1)->BarcodeValue, QString());
        QCOMPARE(records->GetPage(2)->BarcodeValue, QString("C"));
        // Width 102 proves that the first of the three images was the one removed.
        QCOMPARE(imaging::GetImageInfo(file, 1)->width, 102);
        // Nothing left behind in the batch folder.
        QCOMPARE(QDir(Batch("edit")).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"D.tif", "D.tif.db"}));
    }
};

QTEST_MAIN(BatchCommandsTest)
#include "BatchCommandsTest.moc"
