#include "core/AppGlobals.h"
#include "gui/mainwindow/FrmMain.h"
#include "imaging/PageMemory.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTranslator>

int main(int argc, char** argv) {
    ll::imaging::KeepPageBuffersForReuse();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ledgerline"));

    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/org.ledgerline.Ledgerline-256.png")));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.ledgerline.Ledgerline"));

    // The interface is Chinese whatever the desktop's language: Qt's own
    // dialogs (printer, file choice, standard buttons) speak it too.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    // An installed program seeds from its shared folder, which a package
    // update refreshes; otherwise from the copies built into the program.
    const QString exeDir = QApplication::applicationDirPath();
    QString defaults = ll::core::InstalledDefaultsFolder(exeDir);
    if (defaults.isEmpty())
        defaults = QStringLiteral(":/defaults");
    ll::core::SetAppFolder(ll::core::ResolveAppFolder(exeDir, defaults));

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
    return code;
}
