/*
 * Empties Qt's own buffer into the system first, since _commit forces out only what the system
 * already holds.
 */
#include "SyncToDisk.h"

#include <cerrno>
#include <cstring>
#include <io.h>

namespace provision {

bool SyncToDisk(QFile &file, QString *error)
{
    if (!file.flush())
        return false;
    if (::_commit(file.handle()) == 0)
        return true;
    *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

} // namespace provision
