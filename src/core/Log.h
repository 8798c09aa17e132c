#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

namespace ll::core {

// Appends one entry to the daily log (AppFolder/Log/yyyyMMdd.log, or
// `logFile` when given): "yyyy-MM-dd HH:mm:ss <AppTitle> - <title>:<message>"
// followed by an empty line, CRLF line ends, UTF-8. Never fails: a lost entry
// is silent. Shows nothing: the front end tells the operator.
void WriteLog(const QString& message, const QString& title, const QString& logFile = {});

// A trace point. Records nothing.
inline void WriteTrace(const QString&) {}

// The clock the log reads; tests install a fixed one. Empty restores the
// system clock.
void SetLogClock(std::function<QDateTime()> clock);

// The daily log file that an entry written now goes to.
QString DailyLogPath();

} // namespace ll::core
