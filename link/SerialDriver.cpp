#include "SerialDriver.h"

#include <QSerialPort>

namespace seriallink {

// Qt makes the system's own calls here (tcflush and tcsetattr, PurgeComm and SetCommState), and
// keeps its own buffers in step with them.

void SystemSerialDriver::FlushInput(QSerialPort &port)
{
    port.clear(QSerialPort::Input);
}

void SystemSerialDriver::FlushOutput(QSerialPort &port)
{
    port.clear(QSerialPort::Output);
}

bool SystemSerialDriver::ApplyLineSettings(QSerialPort &port, int baudRate)
{
    return port.setBaudRate(baudRate) && port.setDataBits(QSerialPort::Data8)
        && port.setParity(QSerialPort::NoParity) && port.setStopBits(QSerialPort::OneStop)
        && port.setFlowControl(QSerialPort::NoFlowControl);
}

} // namespace seriallink
