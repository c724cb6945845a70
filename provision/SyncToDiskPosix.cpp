#include "SyncToDisk.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace provision {

bool SyncToDisk(QFile &file, QString *error)
{
    if (!file.flush())
        return false;
    if (::fsync(file.handle()) == 0)
        return true;
    // A terminal or a pipe cannot be synced, and need not be.
    if (errno == EINVAL)
        return true;
    *error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

} // namespace provision
