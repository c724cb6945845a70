#pragma once

#include "PortError.h"
#include "PortNaming.h"
#include "SerialDriver.h"
#include "protocol/Interfaces.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class QSerialPort;
class QTimer;

namespace seriallink {

enum TBaudRate { br9600 = 9600 };

// Our serial-port component: one COM port at fixed line settings (8 data bits, no parity, one stop
// bit, no flow control, DTR and RTS on while open), bytes passed unchanged both ways, opened for
// exclusive use: a port another program has open or holds a live lock file on is refused. Its
// events arrive on the thread that owns it, the user-interface thread; handlers must not throw.
//
// OnDataRecived fires when bytes arrive and again every 200 ms for as long as received bytes stay
// unread; no timer runs while nothing is unread. A device that disappears while open closes the
// port (OnPortClose fires) and then fires OnDeviceLost with the error to show; a loss that
// WaitSent sees comes out of it as that error instead.
class TAfComPort : public QObject, public protocol::BytePort
{
    Q_OBJECT

public:
    // driver answers what only a real line can; the system's own when none is given.
    explicit TAfComPort(QObject *parent = nullptr, PortNaming naming = PortNaming(),
        std::unique_ptr<SerialDriver> driver = nullptr);
    ~TAfComPort() override;

    int ComNumber() const { return m_comNumber; }
    // Only while the port is closed.
    void SetComNumber(int comNumber);

    TBaudRate BaudRate() const { return m_baudRate; }
    void SetBaudRate(TBaudRate baudRate) { m_baudRate = baudRate; }

    const PortNaming &naming() const { return m_naming; }

    // Opens this device, whatever ComNumber stands for, which then only names it (0 when no
    // number does); empty, as at start, to open the device the number stands for. Only while the
    // port is closed.
    void SetDevicePath(const std::string &path);

    // Where other programs leave their lock files; the system's folders unless set.
    void SetLockFolders(std::vector<std::string> folders) { m_lockFolders = std::move(folders); }

    // Opens the port and fires OnPortOpen before it returns. Throws PortError and fires nothing
    // on failure, leaving the port closed.
    void Open();
    // Drops what is queued either way, releases the port and fires OnPortClose before it returns.
    // Does nothing when the port is closed.
    void Close();
    bool Active() const;
    // The device the port stands for while it is open, as the port's number named it.
    const std::string &DevicePath() const { return m_devicePath; }
    // What the operator should know about the port the last Open opened: other programs that
    // have it open too. Empty until OnSharersKnown has fired for that opening.
    const std::vector<Sharer> &OpenSharers() const { return m_openSharers; }

    void PurgeRX() override;
    void PurgeTX() override;
    void WriteData(const void *buffer, int count) override;
    // True once every byte written has left the driver, the time the line needs to carry them
    // at the baud rate has passed since they were written, and the device is still there; false
    // when timeoutMs runs out first. Throws the lost-device PortError, after closing the port,
    // when the device goes meanwhile.
    bool WaitSent(int timeoutMs) override;
    int InBufUsed() override;
    std::uint8_t ReadChar() override;
    void ReadData(void *buffer, int count) override;
    int PeekData(void *buffer, int count) override;

    std::function<void(TAfComPort *Sender)> OnPortOpen;
    // A moment after OnPortOpen, once per opening while the port is still open: OpenSharers()
    // is known now. Looking through every process takes long on a busy machine, so the look runs
    // beside the exchange, which need not wait for it.
    std::function<void(TAfComPort *Sender)> OnSharersKnown;
    std::function<void(TAfComPort *Sender)> OnPortClose;
    std::function<void(TAfComPort *Sender, int Count)> OnDataRecived;
    // The port is closed already (OnPortClose has fired); Error says what happened.
    std::function<void(TAfComPort *Sender, const PortError &Error)> OnDeviceLost;
    // Every write, and every arrival as it is received, with its bytes; for the saved log.
    std::function<void(TAfComPort *Sender, bool Sent, const QByteArray &Bytes)> OnTraffic;

private:
    void onReadyRead();
    void onRepeat();
    void onError(int error);
    void onDeviceLost();
    // The device is gone: by Qt's error, or by the driver's word.
    bool deviceGone();
    PortError lostDeviceError() const;
    void dispatchData(int count);
    // Hands the received bytes not yet shown to OnTraffic.
    void tapReceived();
    void updateRepeat();
    // Starts looking for other programs that have the device just opened open too.
    void startSharerLook();
    // Stops the look, if one runs, and waits for its thread.
    void stopSharerLook();
    void sharersFound(unsigned opening, const std::vector<Sharer> &sharers);
    // Drops what is queued for sending and not yet handed to the line.
    void dropUnsentOutput();
    // Releases the device; fires OnPortClose only when asked to.
    void closePort(bool fireEvent);
    // Open and not being closed: the only time the port takes reads, writes and purges.
    bool usable() const;
    [[noreturn]] void failOpen(PortError::Kind kind);
    // Thrown when the program asks for what the port cannot do.
    [[noreturn]] void misuse(const std::string &message) const;
    // Qt must never see an exception leave a slot.
    template <class F> void shielded(F &&f) noexcept;

    PortNaming m_naming;
    std::unique_ptr<SerialDriver> m_driver;
    std::vector<std::string> m_lockFolders;
    int m_comNumber = 1;
    std::string m_chosenDevice;
    TBaudRate m_baudRate = br9600;
    QSerialPort *m_serial = nullptr;
    QTimer *m_repeat = nullptr;
    bool m_closing = false;
    // A loss seen and its handling queued; repeats of the error are ignored meanwhile.
    bool m_lossPending = false;
    // Data events wait while this is set, so no data handler runs inside another handler's send.
    bool m_inWaitSent = false;
    std::string m_devicePath;
    std::vector<Sharer> m_openSharers;
    // Counts the openings, so that a look's answer is taken only for the opening it looked at.
    unsigned m_opening = 0;
    std::thread m_sharerLook;
    std::atomic<bool> m_stopLook {false};
    // The device as opened, while it is.
    std::string m_openedAs;
    // How many of the received bytes waiting at the front of the input queue OnTraffic has seen.
    qint64 m_tapped = 0;
    // Runs since the port opened; when the line will have carried everything written so far.
    QElapsedTimer m_clock;
    qint64 m_lineFreeAtUs = 0;
};

} // namespace seriallink
