#include "core/AppGlobals.h"
#include "gui/mainwindow/FrmMain.h"
#include "scanning/sane/SaneScanner.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ledgerline"));

    ll::core::SetAppFolder(ll::core::ResolveAppFolder(QApplication::applicationDirPath(),
                                                      QStringLiteral(":/defaults")));

    int code = 0;
    {
        ll::gui::FrmMain window;
        // Without a window manager (a bare X server) "maximised" means
        // nothing; start at the screen's size so the window is usable there
        // too.
        window.setGeometry(QApplication::primaryScreen()->availableGeometry());
        window.showMaximized();
        code = app.exec();
    }
    ll::scanning::sane::ShutdownSane();
    return code;
}
