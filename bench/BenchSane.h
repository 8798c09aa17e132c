#pragma once

#include <QDir>
#include <QFile>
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

} // namespace ll::bench
