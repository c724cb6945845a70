#pragma once

#include "PortNaming.h"
#include "protocol/Interfaces.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

class QSerialPort;
class QTimer;

namespace seriallink {

enum TBaudRate { br9600 = 9600 };

// A failure of the port; the message is the one the operator sees.
class PortError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Our serial-port component: one COM port at fixed line settings (8 data bits, no parity, one stop
// bit, no flow control, DTR and RTS on while open), bytes passed unchanged both ways, opened for
// exclusive use. Its events arrive on the thread that owns it, the user-interface thread.
//
// OnDataRecived fires when bytes arrive and again every 200 ms for as long as received bytes stay
// unread; no timer runs while nothing is unread. A device that disappears while open closes the
// port (OnPortClose fires) and the loss is reported through ReportError.
class TAfComPort : public QObject, public protocol::BytePort
{
    Q_OBJECT

public:
    explicit TAfComPort(QObject *parent = nullptr, PortNaming naming = PortNaming());
    ~TAfComPort() override;

    int ComNumber() const { return m_comNumber; }
    // Only while the port is closed.
    void SetComNumber(int comNumber);

    TBaudRate BaudRate() const { return m_baudRate; }
    void SetBaudRate(TBaudRate baudRate) { m_baudRate = baudRate; }

    const PortNaming &naming() const { return m_naming; }

    // Opens the port and fires OnPortOpen before it returns. Throws PortError and fires nothing
    // on failure, leaving the port closed.
    void Open();
    // Drops what is queued either way, releases the port and fires OnPortClose before it returns.
    // Does nothing when the port is closed.
    void Close();
    bool Active() const;

    void PurgeRX() override;
    void PurgeTX() override;
    void WriteData(const void *buffer, int count) override;
    bool WaitSent(int timeoutMs) override;
    int InBufUsed() override;
    std::uint8_t ReadChar() override;
    void ReadData(void *buffer, int count) override;

    std::function<void(TAfComPort *Sender)> OnPortOpen;
    std::function<void(TAfComPort *Sender)> OnPortClose;
    std::function<void(TAfComPort *Sender, int Count)> OnDataRecived;

private:
    void onReadyRead();
    void onRepeat();
    void onError(int error);
    void onDeviceLost();
    void dispatchData(int count);
    void updateRepeat();
    // Drops what is queued for sending and not yet handed to the line.
    void dropUnsentOutput();
    // Releases the device; fires OnPortClose only when asked to.
    void closePort(bool fireEvent);
    // Open and not being closed: the only time the port takes reads, writes and purges.
    bool usable() const;
    [[noreturn]] void failOpen(const std::string &message);

    PortNaming m_naming;
    int m_comNumber = 1;
    TBaudRate m_baudRate = br9600;
    QSerialPort *m_serial = nullptr;
    QTimer *m_repeat = nullptr;
    bool m_closing = false;
    // A loss seen and its handling queued; repeats of the error are ignored meanwhile.
    bool m_lossPending = false;
    // Set while WaitSent waits, so no data handler runs inside another handler's send.
    bool m_holdData = false;
    QString m_devicePath;
};

} // namespace seriallink
