// The driver's own calls on an open port, on Linux.
#include "SerialDriver.h"

#include <QSerialPort>

#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>

namespace seriallink {

long SystemSerialDriver::OutputQueued(QSerialPort &port)
{
    int queued = 0;
    if (::ioctl(port.handle(), TIOCOUTQ, &queued) == 0)
        return queued;
    // A driver that cannot tell has taken the bytes; only a failing device counts as unsent.
    return errno == ENOTTY || errno == EINVAL ? 0 : -1;
}

namespace {

bool setModemLine(QSerialPort &port, int line, bool on)
{
    if (::ioctl(port.handle(), on ? TIOCMBIS : TIOCMBIC, &line) == 0)
        return true;
    // A pseudo-terminal has no modem-control lines.
    return errno == ENOTTY || errno == EINVAL;
}

} // namespace

bool SystemSerialDriver::SetDtr(QSerialPort &port, bool on)
{
    return setModemLine(port, TIOCM_DTR, on);
}

bool SystemSerialDriver::SetRts(QSerialPort &port, bool on)
{
    return setModemLine(port, TIOCM_RTS, on);
}

bool SystemSerialDriver::DeviceGone(QSerialPort &port)
{
    // A terminal whose device went away (or whose other end closed) is hung up: poll says so
    // at once, with or without bytes to read.
    pollfd watch {port.handle(), 0, 0};
    return ::poll(&watch, 1, 0) > 0 && (watch.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

} // namespace seriallink
