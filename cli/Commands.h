#pragma once

#include <QStringList>

namespace cli {

// One function a command, as sigrok-cli has one a job; each takes the arguments that follow the
// command's name and returns the program's exit code.
int ListPorts(const QStringList &arguments);
int ReadUnit(const QStringList &arguments);
int WriteUnit(const QStringList &arguments);
int BatchUnits(const QStringList &arguments);
// A record's chain checked: the file's, or with --db a list's in the shared database.
int VerifyRecord(const QStringList &arguments);
#ifdef VELRIS_SHARED_STORE
// The shared database of lists: list-load, status, export-record.
int LoadSharedList(const QStringList &arguments);
int SharedListStatus(const QStringList &arguments);
int ExportSharedRecord(const QStringList &arguments);
#endif

} // namespace cli
