#include "SerialPlatform.h"

#include <QSerialPort>

#include <windows.h>

namespace seriallink::detail {

std::string openablePath(const std::string &devicePath)
{
    return devicePath;
}

// Windows reports a refused COM port as busy; there is no group to join.
bool accessDenied(const std::string &)
{
    return false;
}

long pendingOutputBytes(QSerialPort &port)
{
    COMSTAT status {};
    DWORD errors = 0;
    if (!::ClearCommError(port.handle(), &errors, &status))
        return -1;
    return static_cast<long>(status.cbOutQue);
}

} // namespace seriallink::detail
