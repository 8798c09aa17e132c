/*
 * Checks that work handed to a background task runs off the UI thread, that its result comes back
 * on the UI thread, and that progress, cancelling and the loss of the owner window are handled.
 * The work in these tests spins until it is released or cancelled, so the test can look at the
 * window while the task is surely still running. Results are read after the wait for background
 * work has returned.
 */
#include "gui/BackgroundTask.h"

#include "GuiTestSupport.h"
#include "core/Result.h"

#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

using namespace ll;

class BackgroundTaskTest : public QObject {
    Q_OBJECT

    // Work that holds on until `release` is set (or the task is cancelled).
    static void Hold(const std::atomic<bool>& release, const core::Progress& progress) {
        // Without a release or a cancel this never returns, so each test must bring about one of
        // them.
        while (!release && !progress.Cancelled())
            std::this_thread::yield();
    }

private slots:
    void resultArrivesOnTheUiThreadAndTheWindowIsStillMeanwhile() {
        QWidget window;
        auto* button = new QPushButton("x", &window);
        int clicks = 0;
        connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Atomic because this thread sets it while the work thread polls it.
        std::atomic<bool> release{false};
        QThread* workThread = nullptr;
        std::optional<core::Result> result;
        QThread* doneThread = nullptr;
        gui::RunInBackground<core::Result>(
            &window, "工作中",
            [&](const core::Progress& progress) {
                // A plain pointer is enough, since it is read only after the work has been waited
                // for.
                workThread = QThread::currentThread();
                Hold(release, progress);
                return core::Result::Fail("失败", {}, "标题");
            },
            [&](const core::Result& r) {
                result = r;
                doneThread = QThread::currentThread();
            });
        QVERIFY(gui::BackgroundTask::Running());
        // The work is still held here, so the click, the key and the close must all be without
        // effect.
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClick(button, Qt::Key_Space);
        window.close();
        QCOMPARE(clicks, 0);
        QVERIFY(window.isVisible());
        QVERIFY(!result);

        release = true;
        QVERIFY(test::WaitForBackgroundWork());
        QVERIFY(result);
        QCOMPARE(result->message(), QString("失败"));
        QCOMPARE(result->caption(), QString("标题"));
        QCOMPARE(doneThread, QThread::currentThread());
        QVERIFY(workThread != QThread::currentThread());
        // The window takes input again: this click is the first one counted.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicks, 1);
    }

    void progressReachesTheDialogAndItsCancelStopsTheWork() {
        QWidget window;
        window.show();
        std::optional<bool> stoppedByCancel;
        gui::RunInBackground<bool>(
            &window, "开始",
            [](const core::Progress& progress) {
                progress.Report(0.5, "一半");
                // Nothing sets this flag, so only the dialog's cancel button can end the work.
                const std::atomic<bool> never{false};
                Hold(never, progress);
                return progress.Cancelled();
            },
            [&](const bool& cancelled) { stoppedByCancel = cancelled; },
            /*cancellable=*/true);
        auto* dialog = window.findChild<QProgressDialog*>("BackgroundTaskProgress");
        QVERIFY(dialog);
        // Read before the test lets events run again, the label still has its starting text.
        QCOMPARE(dialog->labelText(), QString("开始"));
        // The reported fraction appears in thousandths: 0.5 becomes 500.
        QVERIFY(QTest::qWaitFor(
            [dialog] { return dialog->value() == 500 && dialog->labelText() == "一半"; }));
        auto* cancel = dialog->findChild<QPushButton*>();
        QVERIFY(cancel);
        cancel->click();
        QVERIFY(test::WaitForBackgroundWork());
        // An empty optional would mean that the result callback never ran.
        QCOMPARE(stoppedByCancel, std::optional<bool>(true));
        QVERIFY(!window.findChild<QProgressDialog*>());
    }

    void anOwnerThatGoesFirstCancelsAndWaitsForTheWork() {
        auto window = std::make_unique<QWidget>();
        std::atomic<bool> ended{false};
        bool finished = false;
        gui::BackgroundTask::Start(
            window.get(), "x", false,
            [&ended](const core::Progress& progress) {
                const std::atomic<bool> never{false};
                Hold(never, progress);
                ended = true;
            },
            [&finished] { finished = true; });
        // `ended` is set after the loop, so finding it true right after the reset shows that the
        // destruction waited for the work.
        window.reset();
        QVERIFY(ended);
        QVERIFY(!gui::BackgroundTask::Running());
        // Gives a finish call still in the event queue its chance to run; it must not come once
        // the owner is gone.
        QCoreApplication::processEvents();
        QVERIFY(!finished);
    }
};

// The class is declared in a .cpp file, so its moc output has to be included below.
QTEST_MAIN(BackgroundTaskTest)
#include "BackgroundTaskTest.moc"
