#pragma once

#include "core/AppGlobals.h"
#include "core/BatchContext.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

namespace ll::bench {

// Enables SANE's test backend through a private configuration folder unless
// SANE_CONFIG_DIR is set already. Must run before the first scanner is made.
inline void EnsureTestBackend() {
    if (qEnvironmentVariableIsSet("SANE_CONFIG_DIR"))
        return;
    const QString dir = QDir::tempPath() + "/ledgerline-bench-sane.d";
    QDir().mkpath(dir);
    QFile conf(dir + "/dll.conf");
    if (conf.open(QIODevice::WriteOnly | QIODevice::Truncate))
        conf.write("test\n");
    ::setenv("SANE_CONFIG_DIR", QFile::encodeName(dir).constData(), 1);
}

// A fresh application folder with one batch to scan into and the stored
// options: gray (position 1), 300 dpi, an A4 area, from the feeder or the
// flatbed.
struct ScanWorkspace {
    QTemporaryDir dir;
    core::BatchContext batch;
    explicit ScanWorkspace(bool feeder) {
        core::SetAppFolder(dir.path());
        batch = core::BatchContext(core::BatchRoot + "/Bench");
        QDir().mkpath(batch.Path());
        QFile config(dir.path() + "/ScannerConfig.xml");
        config.open(QIODevice::WriteOnly);
        config.write(QStringLiteral(
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Setting><Scanners><Scanner>"
                         "<ShowScanner>0</ShowScanner><Pixel>1</Pixel><Resolution>300</Resolution>"
                         "<Duplex>0</Duplex><AutoFeed>%1</AutoFeed><PageSize>1</PageSize>"
                         "<LMargin>0</LMargin><TMargin>0</TMargin><WMargin>8.27</WMargin>"
                         "<HMargin>11.69</HMargin></Scanner></Scanners></Setting>")
                         .arg(feeder ? 1 : 0)
                         .toUtf8());
    }
};

} // namespace ll::bench
