#pragma once

#include <QString>

// Who works and where, as the shared database names them when the operator names nobody.
namespace provision {

// The system's name of the user running the program; "?" when the system gives none.
QString SystemUserName();
// This computer's name on the network.
QString ComputerName();
// The bench of a port on this computer: "office-pc:COM3".
QString BenchName(const QString &pc, const QString &port);

} // namespace provision
