/*
 * Points the application folder at a new temporary directory before each test and gives tests
 * small helpers to place and read files there.
 */
#include "core/TestSupport.h"

#include "core/AppGlobals.h"
#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ll::test {

void AppFolderTest::SetUp() {
    ASSERT_TRUE(dir_.isValid());
    core::SetAppFolder(dir_.path());
}

void AppFolderTest::TearDown() {
    // An empty clock is set so one installed by a test does not carry over.
    core::SetLogClock({});
}

QString AppFolderTest::Path(const QString& relative) const {
    return dir_.path() + "/" + relative;
}

void AppFolderTest::WriteBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray AppFolderTest::ReadBytes(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads the same as an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace ll::test
