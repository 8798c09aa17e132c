#pragma once

#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace ll::test {

// Gives each test a fresh application folder.
class AppFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Absolute path of `relative` inside the application folder.
    QString Path(const QString& relative) const;
    static void WriteBytes(const QString& path, const QByteArray& bytes);
    static QByteArray ReadBytes(const QString& path);

    QTemporaryDir dir_;
};

} // namespace ll::test
