#pragma once

#include "core/Hooks.h"

#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace ll::test {

struct ShownMessage {
    QString text;
    QString caption;
    core::MessageIcon icon;
};

// Gives each test a fresh application folder and records the message boxes
// that the code under test asks for.
class AppFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Absolute path of `relative` inside the application folder.
    QString Path(const QString& relative) const;
    static void WriteBytes(const QString& path, const QByteArray& bytes);
    static QByteArray ReadBytes(const QString& path);
    // Whether a message box with this text was asked for.
    bool Shown(const QString& text) const;

    QTemporaryDir dir_;
    std::vector<ShownMessage> shown_;
};

} // namespace ll::test
