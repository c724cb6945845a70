// The driver's own calls on an open port, on Windows.
#include "SerialDriver.h"

#include <QSerialPort>

#include <windows.h>

namespace seriallink {

namespace {

// QSerialPort::Handle is the port's HANDLE on Windows.
HANDLE handleOf(QSerialPort &port)
{
    return port.handle();
}

// What a call on the handle of a removed USB adapter fails with. A driver that merely does not
// support a call fails otherwise (ERROR_INVALID_FUNCTION, ERROR_NOT_SUPPORTED).
bool deviceRemoved(DWORD error)
{
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_INVALID_HANDLE:
        return true;
    default:
        return false;
    }
}

// A driver whose line has no modem-control lines says it does not support the order; the
// line then works without them, as a pseudo-terminal does on Linux.
bool setModemLine(QSerialPort &port, DWORD order)
{
    if (::EscapeCommFunction(handleOf(port), order))
        return true;
    const DWORD error = ::GetLastError();
    return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION;
}

} // namespace

long SystemSerialDriver::OutputQueued(QSerialPort &port)
{
    COMSTAT status {};
    DWORD errors = 0;
    if (!::ClearCommError(handleOf(port), &errors, &status))
        // A driver that cannot tell has taken the bytes; only a failing device counts as unsent.
        return deviceRemoved(::GetLastError()) ? -1 : 0;
    return static_cast<long>(status.cbOutQue);
}

bool SystemSerialDriver::SetDtr(QSerialPort &port, bool on)
{
    return setModemLine(port, on ? SETDTR : CLRDTR);
}

bool SystemSerialDriver::SetRts(QSerialPort &port, bool on)
{
    return setModemLine(port, on ? SETRTS : CLRRTS);
}

bool SystemSerialDriver::DeviceGone(QSerialPort &port)
{
    // A removed USB adapter leaves a handle on which every call fails; a port that is merely
    // quiet answers.
    DWORD status = 0;
    return ::GetCommModemStatus(handleOf(port), &status) == 0 && deviceRemoved(::GetLastError());
}

} // namespace seriallink
