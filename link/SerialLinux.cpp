#include "SerialPlatform.h"

#include <QSerialPort>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/ioctl.h>
#include <unistd.h>

namespace seriallink::detail {

std::string openablePath(const std::string &devicePath)
{
    char resolved[PATH_MAX];
    if (::realpath(devicePath.c_str(), resolved))
        return resolved;
    // Gone in the meantime: opening will say so.
    return devicePath;
}

bool accessDenied(const std::string &devicePath)
{
    return ::access(devicePath.c_str(), R_OK | W_OK) != 0 && (errno == EACCES || errno == EPERM);
}

long pendingOutputBytes(QSerialPort &port)
{
    int queued = 0;
    if (::ioctl(port.handle(), TIOCOUTQ, &queued) == 0)
        return queued;
    // A driver that cannot tell has taken the bytes; only a failing device counts as unsent.
    return errno == ENOTTY || errno == EINVAL ? 0 : -1;
}

} // namespace seriallink::detail
