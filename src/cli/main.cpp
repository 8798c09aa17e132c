#include "cli/CliCommands.h"
#include "cli/ScanCommands.h"
#include "core/AppGlobals.h"
#include "imaging/PageMemory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// The application folder when --home is not given: the executable's folder
// when it is a portable install, else the per-user folder, seeded from the
// installed defaults or, in a build tree, with the shipped files found beside
// the executable (and nothing else from there).
QString DefaultHome() {
    const QString exeDir = QCoreApplication::applicationDirPath();
    const QString installed = ll::core::InstalledDefaultsFolder(exeDir);
    if (!installed.isEmpty())
        return ll::core::ResolveAppFolder(exeDir, installed);
    QTemporaryDir seed;
    if (seed.isValid()) {
        for (const QString& name : {ll::core::kScannerConfigName, ll::core::kUserGuideName}) {
            const QString shipped = exeDir + "/" + name;
            if (QFileInfo(shipped).isFile())
                QFile::copy(shipped, seed.path() + "/" + name);
        }
    }
    return ll::core::ResolveAppFolder(exeDir, seed.isValid() ? seed.path() : exeDir + "/.none");
}

} // namespace

int main(int argc, char** argv) {
    ll::imaging::KeepPageBuffersForReuse();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Ledgerline"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    ll::cli::Output io{out, err};

    QStringList args = QCoreApplication::arguments().mid(1);
    QString home;
    try {
        // Global options come before the command.
        while (!args.isEmpty() && args.front().startsWith(u'-')) {
            const QString option = args.takeFirst();
            if (option == u"-h" || option == u"--help") {
                out << ll::cli::HelpText() << ll::cli::ScanHelpText();
                return ll::cli::kExitOk;
            }
            if (option == u"--home") {
                if (args.isEmpty() || args.front().isEmpty())
                    throw ll::cli::UsageError("--home needs a folder");
                home = args.takeFirst();
            } else {
                throw ll::cli::UsageError("unknown option " + option);
            }
        }
        if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
            out << ll::cli::HelpText() << ll::cli::ScanHelpText();
            return ll::cli::kExitOk;
        }
        if (args.isEmpty())
            throw ll::cli::UsageError("no command given (try --help)");

        if (home.isEmpty()) {
            home = DefaultHome();
        } else {
            home = QDir::cleanPath(QFileInfo(home).absoluteFilePath());
            if (!QDir().mkpath(home))
                return io.Fail("cannot create the application folder " + home);
        }
        ll::core::SetAppFolder(home);
        if (ll::cli::IsScanCommand(args.front()))
            return ll::cli::RunScanCommand(args.front(), args.mid(1), io);
        return ll::cli::RunCommand(args, io);
    } catch (const ll::cli::UsageError& e) {
        err << "ledgerline-cli: " << QString::fromStdString(e.what()) << Qt::endl;
        err << "Try 'ledgerline-cli --help'." << Qt::endl;
        return ll::cli::kExitUsage;
    } catch (const std::exception& e) {
        // What the libraries do not catch themselves: std::bad_alloc for a
        // page larger than memory, and Qt's and the standard library's own
        // throws. The command fails with the text instead of aborting.
        return io.Fail(QString::fromLocal8Bit(e.what()));
    }
}
