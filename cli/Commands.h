#pragma once

#include <QStringList>

namespace cli {

// One function a command, as sigrok-cli has one a job; each takes the arguments that follow the
// command's name and returns the program's exit code.
int ListPorts(const QStringList &arguments);
int ReadUnit(const QStringList &arguments);
int WriteUnit(const QStringList &arguments);
int BatchUnits(const QStringList &arguments);

} // namespace cli
