#pragma once

#include "core/AppGlobals.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

namespace ll::fuzz {

// A private application folder for the whole run. Its "Log" is a plain file,
// so the daily log cannot be created: millions of inputs would otherwise fill
// the disk with log entries.
inline const QString& AppFolder() {
    static const QString folder = [] {
        static QTemporaryDir dir(QDir::tempPath() + "/ledgerline-fuzz-XXXXXX");
        const QString path = dir.path();
        QFile log(path + "/Log");
        log.open(QIODevice::WriteOnly);
        core::SetAppFolder(path);
        return path;
    }();
    return folder;
}

inline QByteArray Bytes(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Writes the input to `name` in the application folder and returns its path.
inline QString WriteInput(const QString& name, const std::uint8_t* data, std::size_t size) {
    const QString path = AppFolder() + "/" + name;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    return path;
}

} // namespace ll::fuzz
