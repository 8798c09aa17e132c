#pragma once

#include "core/AppGlobals.h"
#include "gui/BackgroundTask.h"
#include "gui/GuiHooks.h"
#include "gui/dialogs/FrmOpenBatch.h"
#include "gui/mainwindow/FrmMain.h"
#include "gui/scanpanel/ScanView.h"
#include "gui/viewer/ImageView.h"
#include "model/BatchModel.h"
#include "model/DocumentModel.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace ll::test {

// Message boxes the GUI shows, recorded instead.
struct RecordedMessages {
    QStringList texts;
    QStringList captions;
    void Install() {
        texts.clear();
        captions.clear();
        gui::SetMessageNotifier(
            [this](const QString& text, const QString& caption, gui::MessageIcon) {
                texts << text;
                captions << caption;
            });
    }
    static void Remove() { gui::SetMessageNotifier({}); }
};

// Lets events run until the work that commands started in the background
// has ended and its results are shown. False when it never ends.
inline bool WaitForBackgroundWork() {
    return QTest::qWaitFor([] { return !gui::BackgroundTask::Running(); }, 60000);
}

// Lets the document model of the viewer run what was asked of it (reading
// the document, the edits queued since) and the viewer show the outcome.
// False when the viewer has no document.
inline bool Settle(gui::ImageView& view) {
    model::DocumentModel* doc = view.DocumentModel();
    if (!doc)
        return false;
    doc->WaitIdle();
    // The tiles beyond the selected page are drawn off the thread.
    return doc->IsLoaded() && QTest::qWaitFor([&view] { return view.TilesDrawn(); }, 20000);
}

// The same for the main window: every open document of its batch, the one
// on view included, carried out what was asked of it, and the window shows
// the outcome.
inline void Settle(gui::FrmMain& window) {
    window.Batch()->WaitIdle();
    if (window.ScanView1->ImageView1->DocumentModel())
        Settle(*window.ScanView1->ImageView1);
}

// Runs `action` once on the first modal window that `match` accepts, as
// soon as it is shown. Nested dialogs work: arm the next one before the
// click that opens it.
inline void OnModal(std::function<bool(QWidget*)> match, std::function<void(QWidget*)> action) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, match, action] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !match(modal))
            return;
        timer->stop();
        timer->deleteLater();
        action(modal);
    });
    timer->start();
}

template <class T> bool IsA(QWidget* w) {
    return qobject_cast<T*>(w) != nullptr;
}

// Opens the batch `name` through the main window's open-batch dialog, as an
// operator picks it from the list and presses OK; returns once the document
// shown is read.
inline void OpenBatchThroughDialog(gui::FrmMain& window, const QString& name) {
    OnModal(IsA<gui::FrmOpenBatch>, [name](QWidget* w) {
        auto* dialog = static_cast<gui::FrmOpenBatch*>(w);
        dialog->ListBatch->setCurrentItem(
            dialog->ListBatch->findItems(name, Qt::MatchExactly).value(0));
        QTest::mouseClick(dialog->OKButton, Qt::LeftButton);
    });
    window.Action("OpenBatch")->trigger();
    Settle(window);
}

// A ScannerConfig.xml with one scanner entry and no profiles in the
// application folder: the main window's scan panel needs one to start.
inline bool WriteMinimalScannerConfig() {
    QFile config(core::AppFolder + "/ScannerConfig.xml");
    return config.open(QIODevice::WriteOnly) &&
           config.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Setting><Scanners><Scanner>"
                        "<ShowScanner>0</ShowScanner><Pixel>0</Pixel><Resolution>75</Resolution>"
                        "</Scanner></Scanners></Setting>") > 0;
}

// A small page with a dark block, saved in the format its suffix names.
inline bool WritePage(const QString& path, int shade = 0) {
    QImage page(240, 320, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.fillRect(40, 60 + shade, 120, 80, QColor(shade, shade, shade));
    painter.end();
    return page.save(path);
}

} // namespace ll::test
