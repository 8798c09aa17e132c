#pragma once

#include "cli/CliCommands.h"

#include <QString>
#include <QStringList>

// The scanner commands of ledgerline-cli: devices, scan and process.
namespace ll::cli {

// True for "devices", "scan" and "process".
bool IsScanCommand(const QString& command);

// Runs one of them; `args` are the words after the command.
int RunScanCommand(const QString& command, const QStringList& args, Output& io);

// Their part of the --help text.
QString ScanHelpText();

} // namespace ll::cli
