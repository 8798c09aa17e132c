#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <cstdlib>

namespace ll::test {

// ctest points SANE_CONFIG_DIR at a folder that enables the test backend;
// a run of the test program by hand gets the same from here. Must run before
// the first scanner object is made.
inline void EnsureSaneTestConfig() {
    if (qEnvironmentVariableIsSet("SANE_CONFIG_DIR"))
        return;
    const QString dir = QDir::tempPath() + "/ledgerline-scanning-tests-sane.d";
    QDir().mkpath(dir);
    QFile conf(dir + "/dll.conf");
    if (conf.open(QIODevice::WriteOnly | QIODevice::Truncate))
        conf.write("test\n");
    ::setenv("SANE_CONFIG_DIR", QFile::encodeName(dir).constData(), 1);
}

} // namespace ll::test
