#include "core/AppGlobals.h"
#include "gui/GuiHooks.h"
#include "gui/mainwindow/FrmMain.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ledgerline"));

    ll::core::SetAppFolder(
        ll::core::ResolveAppFolder(QApplication::applicationDirPath(), QStringLiteral(":/defaults")));
    ll::gui::InstallGuiHooks();

    ll::gui::FrmMain window;
    window.showMaximized();
    return app.exec();
}
