/*
 * Formats entries and appends them to a log file, opening and closing it for each one. A mutex
 * serialises the writers of this process, and the time comes from a replaceable clock.
 */
#include "core/Log.h"

#include "core/AppGlobals.h"

#include <QDir>
#include <QFile>
#include <mutex>

namespace ll::core {
namespace {

std::mutex& LogMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<QDateTime()>& Clock() {
    static std::function<QDateTime()> clock;
    return clock;
}

QDateTime Now() {
    // An empty function means the system clock.
    return Clock() ? Clock()() : QDateTime::currentDateTime();
}

QString LogFolder() {
    return AppFolder + kSeparator + kLogFolderName;
}

QString LogPathFor(const QDateTime& when) {
    return LogFolder() + kSeparator + when.toString("yyyyMMdd") + ".log";
}

} // namespace

void SetLogClock(std::function<QDateTime()> clock) {
    Clock() = std::move(clock);
}

QString DailyLogPath() {
    return LogPathFor(Now());
}

void WriteLog(const QString& message, const QString& title, const QString& logFile) {
    {
        std::lock_guard lock(LogMutex());
        // Read once, so that the file's date and the entry's time agree even around midnight.
        QDateTime now = Now();
        QString path = logFile.isEmpty() ? LogPathFor(now) : logFile;
        if (!QDir(LogFolder()).exists())
            QDir().mkpath(LogFolder());
        QFile file(path);
        // If the file cannot be opened, the entry is dropped without notice.
        if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            QString entry = now.toString("yyyy-MM-dd HH:mm:ss") + " " + AppTitle + " - " + title +
                            ":" + message + "\r\n\r\n";
            file.write(entry.toUtf8());
        }
    }
}

} // namespace ll::core
