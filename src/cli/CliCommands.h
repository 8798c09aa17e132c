#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <stdexcept>

// The commands of ledgerline-cli over the document store. Each returns the
// process exit status; a malformed command line throws UsageError.
namespace ll::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
// A scan the device stopped after some pages (a jam, an open cover, a lost
// scanner): the pages delivered were stored.
inline constexpr int kExitScanStopped = 3;

class UsageError : public std::runtime_error {
public:
    explicit UsageError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// Where normal output and error messages go.
struct Output {
    QTextStream& out;
    QTextStream& err;
    // Writes "ledgerline-cli: error: <text>" to err and returns kExitFailed.
    int Fail(const QString& text);
};

// The full --help text.
QString HelpText();

// Runs one command; `args` holds the command word and everything after it,
// the global options already removed.
int RunCommand(const QStringList& args, Output& io);

} // namespace ll::cli
