/*
 * Drives the modal dialogs from inside their own event loops and checks the value, the cancel flag
 * and the messages they leave. A test queues its steps on a zero timer before the call that shows
 * the dialog, because that call returns only after the dialog has closed. init() installs a
 * notifier that records messages in shown_, lastCaption_ and lastIcon_, so a refusal can be
 * compared as data instead of opening a box that would block the run.
 */
#include "core/AppGlobals.h"
#include "gui/GuiHooks.h"
#include "gui/dialogs/FrmGotoPage.h"
#include "gui/dialogs/FrmInput.h"
#include "gui/dialogs/NameFieldFilter.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace ll;

class DialogsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QStringList shown_;
    // Unlike shown_, the caption and icon are not reset between tests, so they mean something only
    // after shown_ proves that a message arrived.
    QString lastCaption_;
    gui::MessageIcon lastIcon_ = gui::MessageIcon::None;

    // Runs `steps` against the dialog once it is up and modal.
    static void WhenShown(gui::FrmInput& dialog, std::function<void()> steps) {
        // The zero timer fires in the event loop that the dialog starts. The dialog is captured by
        // reference and must outlive the call; as the timer's context it also cancels the steps if
        // it is destroyed first. A failed QVERIFY leaves only this lambda.
        QTimer::singleShot(0, &dialog, [&dialog, steps] {
            QVERIFY(dialog.isVisible());
            steps();
            if (dialog.isVisible())
                dialog.reject(); // never leave a test hanging in exec()
        });
    }

private slots:
    // QTest calls this before each test function and each data row, so messages from one row
    // cannot leak into the next.
    void init() {
        core::SetAppFolder(dir_.path());
        shown_.clear();
        gui::SetMessageNotifier(
            [this](const QString& text, const QString& caption, gui::MessageIcon icon) {
                shown_ << text;
                lastCaption_ = caption;
                lastIcon_ = icon;
            });
    }

    void gotoPageRoundsHalvesToEvenAndRefusesPagesOutside_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("message");
        QTest::newRow("a page") << " 2 " << 2 << "";
        // Both halves go to the even neighbour: 2.5 falls to 2 while 3.5 rises to 4. Plain
        // rounding up would give 3 for the first.
        QTest::newRow("2.5 is 2") << "2.5" << 2 << "";
        QTest::newRow("3.5 is 4") << "3.5" << 4 << "";
        QTest::newRow("letters") << "abc" << 0 << "";
        // An empty message means the dialog closes on OK. The refused rows expect -1, the result
        // after the dialog is cancelled.
        QTest::newRow("0") << "0" << -1 << "跳转页数不能少于1!";
        QTest::newRow("0.4") << "0.4" << -1 << "跳转页数不能少于1!";
        QTest::newRow("beyond") << "5" << -1 << "跳转页数不能大于总页数!";
    }
    void gotoPageRoundsHalvesToEvenAndRefusesPagesOutside() {
        QFETCH(QString, typed);
        QFETCH(int, page);
        QFETCH(QString, message);
        gui::FrmGotoPage dialog(4, 3);
        QCOMPARE(dialog.txtPage->text(), QString("3"));
        QCOMPARE(dialog.lblPageCount->text(), QString("4"));
        bool stayedOpen = false;
        QTimer::singleShot(0, &dialog, [&] {
            dialog.txtPage->setText(typed);
            dialog.cmdOK->click();
            // Read straight after the click: a refused page leaves the dialog up, and it must then
            // be cancelled or exec() would not return.
            stayedOpen = dialog.isVisible();
            if (stayedOpen)
                dialog.cmdCancel->click();
        });
        dialog.exec();
        QCOMPARE(stayedOpen, !message.isEmpty());
        QCOMPARE(shown_, message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(int(dialog.GotoPage()), page);
    }

    void emptyInputIsRefusedWhenAsked() {
        gui::FrmInput dialog;
        bool stayedOpen = false;
        WhenShown(dialog, [&] {
            // Three blanks count as empty, so the first OK is refused; the second text is accepted
            // and comes back without its outer blanks but with the inner one.
            dialog.txtInput->setText("   ");
            dialog.cmdOK->click();
            stayedOpen = dialog.isVisible();
            dialog.txtInput->setText("  合同 01 ");
            dialog.cmdOK->click();
        });
        dialog.InitForm("新建", "请输入名称", false, true, true);
        QVERIFY(stayedOpen);
        QCOMPARE(shown_, QStringList{"输入的值不能为空!"});
        QCOMPARE(dialog.windowTitle(), QString("新建"));
        QCOMPARE(dialog.Label1->text(), QString("请输入名称"));
        QCOMPARE(dialog.sName(), QString("合同 01"));
        QVERIFY(!dialog.IsCancel());
    }

    void emptyInputIsAcceptedOtherwise() {
        gui::FrmInput dialog;
        WhenShown(dialog, [&] { dialog.cmdOK->click(); });
        dialog.InitForm("c", "d", false, false, false);
        QVERIFY(shown_.isEmpty());
        QCOMPARE(dialog.sName(), QString());
        QVERIFY(!dialog.IsCancel());
    }

    void invalidNamesAreRefusedAndCleared_data() {
        QTest::addColumn<bool>("validName");
        QTest::addColumn<bool>("fileName");
        QTest::addColumn<QString>("text");
        QTest::newRow("file name with ?") << false << true << "a?b";
        QTest::newRow("file name ..") << false << true << "..";
        QTest::newRow("xml name with digit first") << true << false << "1abc";
        QTest::newRow("xml name with blank") << true << false << "a b";
    }
    void invalidNamesAreRefusedAndCleared() {
        QFETCH(bool, validName);
        QFETCH(bool, fileName);
        QFETCH(QString, text);
        gui::FrmInput dialog;
        // Differs from the empty text expected below, so the test also fails if the steps never
        // ran.
        QString afterRefusal = "not run";
        WhenShown(dialog, [&] {
            dialog.txtInput->setText(text);
            dialog.cmdOK->click();
            afterRefusal = dialog.txtInput->text();
            dialog.cmdCancel->click();
        });
        dialog.InitForm("c", "d", validName, fileName, true);
        QCOMPARE(shown_, QStringList{"用户输入的字符串不合法!"});
        QCOMPARE(afterRefusal, QString());
        QVERIFY(dialog.IsCancel());
        QCOMPARE(dialog.sName(), QString());
    }

    void prefilledValueAndLengthLimit() {
        gui::FrmInput dialog;
        QString prefilled;
        WhenShown(dialog, [&] {
            prefilled = dialog.txtInput->text();
            // Emptied first so that the prefilled five characters do not use up part of the limit;
            // of the 70 keys typed, 60 remain.
            dialog.txtInput->clear();
            QTest::keyClicks(dialog.txtInput, QString(70, u'x'));
            dialog.cmdOK->click();
        });
        dialog.InitFormForValue("c", "d", "D0316", false, true, true);
        QCOMPARE(prefilled, QString("D0316"));
        QCOMPARE(dialog.sName(), QString(60, u'x'));
    }

    void nameFieldDropsRefusedKeys() {
        QLineEdit field;
        gui::NameFieldFilter::Install(&field, "以下符号不能作为命名格式!");
        QTest::keyClicks(&field, "a#?b");
        // The # passes and only the ? is dropped, with one message; typing then goes on with b.
        QCOMPARE(field.text(), QString("a#b"));
        QCOMPARE(shown_.size(), 1);
        QCOMPARE(shown_[0], QString("以下符号不能作为命名格式!\r\n"
                                    "~ ` ! @  $ % ^ & * : { } \\ / : * ? \" < > | "));
        QCOMPARE(lastCaption_, QString("Ledgerline"));
        QCOMPARE(lastIcon_, gui::MessageIcon::Information);
    }
};

QTEST_MAIN(DialogsTest)
#include "DialogsTest.moc"
