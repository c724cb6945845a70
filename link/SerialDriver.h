#pragma once

#include <memory>

class QSerialPort;

namespace seriallink {

// The few questions and orders about an open port that only the driver of a real line answers.
// The port component is given one; tests hand it a fake to play the line a pseudo-terminal
// cannot play. Every call is made on the component's thread, only while the port is open.
class SerialDriver
{
public:
    virtual ~SerialDriver() = default;

    // Bytes the driver holds that have not gone out on the line yet; -1 when the device failed.
    virtual long OutputQueued(QSerialPort &port) = 0;
    // Drop what the driver has received and not handed over yet, or what it holds unsent.
    virtual void FlushInput(QSerialPort &port) = 0;
    virtual void FlushOutput(QSerialPort &port) = 0;
    // Switch the modem-control lines; false when the line refused. A line that has no such
    // lines (a pseudo-terminal) takes the order as done.
    virtual bool SetDtr(QSerialPort &port, bool on) = 0;
    virtual bool SetRts(QSerialPort &port, bool on) = 0;
    // baudRate bit/s, 8 data bits, no parity, one stop bit, no flow control; false when refused.
    virtual bool ApplyLineSettings(QSerialPort &port, int baudRate) = 0;
    // True once the device is gone: unplugged, switched off, or the other end hung up.
    virtual bool DeviceGone(QSerialPort &port) = 0;
};

// The calls of this system's serial driver.
class SystemSerialDriver : public SerialDriver
{
public:
    long OutputQueued(QSerialPort &port) override;
    void FlushInput(QSerialPort &port) override;
    void FlushOutput(QSerialPort &port) override;
    bool SetDtr(QSerialPort &port, bool on) override;
    bool SetRts(QSerialPort &port, bool on) override;
    bool ApplyLineSettings(QSerialPort &port, int baudRate) override;
    bool DeviceGone(QSerialPort &port) override;
};

} // namespace seriallink
