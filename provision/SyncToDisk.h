#pragma once

#include <QFile>
#include <QString>

namespace provision {

// Puts what was written to file on the disk; false, with the reason in error, when it could not.
// One file per system.
bool SyncToDisk(QFile &file, QString *error);

} // namespace provision
