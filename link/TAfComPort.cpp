#include "TAfComPort.h"

#include "Guard.h"
#include "SerialPlatform.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>

namespace seriallink {

namespace {

// Received bytes not yet read are offered again this often.
constexpr int kRepeatMs = 200;
// What the driver's input queue holds; beyond it, bytes wait in the system.
constexpr qint64 kInputQueueSize = 4096;

std::string comName(int number)
{
    return "COM" + std::to_string(number);
}

std::string errorText(const QSerialPort &serial)
{
    return serial.errorString().toStdString();
}

int countOf(qint64 bytes)
{
    return static_cast<int>(std::min<qint64>(bytes, std::numeric_limits<int>::max()));
}

} // namespace

TAfComPort::TAfComPort(QObject *parent, PortNaming naming)
    : QObject(parent)
    , m_naming(std::move(naming))
    , m_serial(new QSerialPort(this))
    , m_repeat(new QTimer(this))
{
    m_repeat->setInterval(kRepeatMs);
    connect(
        m_serial, &QSerialPort::readyRead, this, [this] { Guarded([this] { onReadyRead(); }); });
    connect(m_serial, &QSerialPort::errorOccurred, this,
        [this](QSerialPort::SerialPortError error) { Guarded([&] { onError(error); }); });
    connect(m_repeat, &QTimer::timeout, this, [this] { Guarded([this] { onRepeat(); }); });
}

TAfComPort::~TAfComPort()
{
    // Released without an event: nobody is left to show it.
    closePort(false);
    m_serial->disconnect(this);
    m_repeat->disconnect(this);
}

void TAfComPort::SetComNumber(int comNumber)
{
    if (m_serial->isOpen())
        throw PortError(
            "The port number can't be changed while " + comName(m_comNumber) + " is open");
    m_comNumber = comNumber;
}

bool TAfComPort::Active() const
{
    return m_serial->isOpen();
}

bool TAfComPort::usable() const
{
    return m_serial->isOpen() && !m_closing;
}

void TAfComPort::Open()
{
    if (m_serial->isOpen())
        return;
    const int number = m_comNumber;
    const std::optional<std::string> device = m_naming.DevicePath(number);
    if (!device)
        throw PortError("Invalid port number (" + comName(number) + ")");
    // QSerialPort says PermissionError both for a port in use and for one this user may never
    // open; only the second has a cure the operator can apply.
    if (detail::accessDenied(*device))
        throw PortError("No permission to open " + *device + " (" + comName(number)
            + "): add your user to the dialout group (sudo usermod -aG dialout "
              "$USER), then log out and in again");

    m_devicePath = QString::fromStdString(*device);
    m_lossPending = false;
    m_holdData = false;
    m_serial->setPortName(QString::fromStdString(detail::openablePath(*device)));
    m_serial->setReadBufferSize(kInputQueueSize);
    if (!m_serial->open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = m_serial->error();
        m_serial->clearError();
        if (error == QSerialPort::DeviceNotFoundError)
            throw PortError("Invalid port number (" + comName(number) + ")");
        throw PortError("Can't open device " + comName(number));
    }

    const bool lineSet = m_serial->setBaudRate(m_baudRate)
        && m_serial->setDataBits(QSerialPort::Data8) && m_serial->setParity(QSerialPort::NoParity)
        && m_serial->setStopBits(QSerialPort::OneStop)
        && m_serial->setFlowControl(QSerialPort::NoFlowControl);
    if (!lineSet)
        failOpen("Error setting parameters of " + comName(number) + ": " + errorText(*m_serial));
    // A line without modem-control lines, such as a pseudo-terminal, is still a good line.
    const auto lineOn = [this](bool done) {
        return done || m_serial->error() == QSerialPort::UnsupportedOperationError;
    };
    if (!lineOn(m_serial->setDataTerminalReady(true)) || !lineOn(m_serial->setRequestToSend(true)))
        failOpen(
            "Error switching on DTR and RTS of " + comName(number) + ": " + errorText(*m_serial));
    m_serial->clearError();

    if (OnPortOpen)
        OnPortOpen(this);
}

void TAfComPort::failOpen(const std::string &message)
{
    closePort(false);
    throw PortError(message);
}

void TAfComPort::Close()
{
    closePort(true);
}

void TAfComPort::closePort(bool fireEvent)
{
    if (!m_serial->isOpen() || m_closing)
        return;
    m_closing = true;
    struct Done
    {
        bool &closing;
        ~Done() { closing = false; }
    } done {m_closing};

    m_repeat->stop();
    // Errors of a device that is already gone are of no interest now; onError ignores them.
    m_serial->clear(QSerialPort::Input);
    dropUnsentOutput();
    m_serial->close();
    m_serial->clearError();
    if (fireEvent && OnPortClose)
        OnPortClose(this);
}

void TAfComPort::PurgeRX()
{
    if (!usable())
        return;
    m_serial->clear(QSerialPort::Input);
    updateRepeat();
}

void TAfComPort::PurgeTX()
{
    if (!usable())
        return;
    dropUnsentOutput();
}

void TAfComPort::dropUnsentOutput()
{
    // Only flush when something is still queued by the driver's own count: a flush then can only
    // hit bytes it already reported sent. A pseudo-terminal reports its bytes sent the moment
    // they are written, yet a flush still drops them on their way, cutting a frame that writing
    // settings had already waited out.
    if (m_serial->bytesToWrite() > 0 || detail::pendingOutputBytes(*m_serial) != 0)
        m_serial->clear(QSerialPort::Output);
}

void TAfComPort::WriteData(const void *buffer, int count)
{
    if (m_closing || count <= 0)
        return;
    if (!m_serial->isOpen())
        throw PortError(comName(m_comNumber) + " is not open");
    if (m_serial->write(static_cast<const char *>(buffer), count) != count)
        throw PortError("Error writing to " + comName(m_comNumber) + ": " + errorText(*m_serial));
}

bool TAfComPort::WaitSent(int timeoutMs)
{
    if (!usable())
        return false;
    QElapsedTimer clock;
    clock.start();
    const auto left = [&] { return timeoutMs - clock.elapsed(); };

    // waitForBytesWritten emits readyRead itself; the data handler must not run inside the
    // handler that is sending, so arrivals wait for the repeat instead.
    m_holdData = true;
    struct Release
    {
        bool &hold;
        ~Release() { hold = false; }
    } release {m_holdData};

    while (m_serial->bytesToWrite() > 0) {
        if (m_lossPending || left() <= 0)
            return false;
        if (!m_serial->waitForBytesWritten(static_cast<int>(left()))
            && m_serial->bytesToWrite() > 0)
            return false;
    }
    // Handed to the driver; now wait for its queue to reach the line.
    for (;;) {
        if (m_lossPending || !m_serial->isOpen())
            return false;
        const long pending = detail::pendingOutputBytes(*m_serial);
        if (pending == 0)
            return true;
        if (pending < 0 || left() <= 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int TAfComPort::InBufUsed()
{
    return usable() ? countOf(m_serial->bytesAvailable()) : 0;
}

std::uint8_t TAfComPort::ReadChar()
{
    std::uint8_t byte = 0;
    ReadData(&byte, 1);
    return byte;
}

void TAfComPort::ReadData(void *buffer, int count)
{
    if (count <= 0)
        return;
    if (!usable()) {
        std::memset(buffer, 0, static_cast<std::size_t>(count));
        return;
    }
    if (m_serial->bytesAvailable() < count)
        throw PortError("Only " + std::to_string(m_serial->bytesAvailable())
            + " received bytes to read on " + comName(m_comNumber) + ", " + std::to_string(count)
            + " asked for");
    m_serial->read(static_cast<char *>(buffer), count);
    updateRepeat();
}

void TAfComPort::onReadyRead()
{
    if (!usable())
        return;
    if (m_holdData) {
        updateRepeat();
        return;
    }
    dispatchData(countOf(m_serial->bytesAvailable()));
}

void TAfComPort::onRepeat()
{
    if (!usable()) {
        m_repeat->stop();
        return;
    }
    if (m_holdData)
        return;
    dispatchData(countOf(m_serial->bytesAvailable()));
}

void TAfComPort::dispatchData(int count)
{
    struct Rearm
    {
        TAfComPort *port;
        ~Rearm() { port->updateRepeat(); }
    } rearm {this};
    if (OnDataRecived)
        OnDataRecived(this, count);
}

void TAfComPort::updateRepeat()
{
    // The timer runs only while bytes wait, so an idle port never wakes the program.
    if (usable() && m_serial->bytesAvailable() > 0) {
        if (!m_repeat->isActive())
            m_repeat->start();
    } else {
        m_repeat->stop();
    }
}

void TAfComPort::onError(int error)
{
    // Qt reports a vanished device as ReadError (a pseudo-terminal whose other end closed) or
    // ResourceError (a USB adapter pulled out), keeps the port open and repeats the error on
    // every turn of the event loop until it is closed. Close once, outside Qt's notifier.
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError)
        return;
    if (!usable() || m_lossPending)
        return;
    m_lossPending = true;
    m_repeat->stop();
    QMetaObject::invokeMethod(
        this, [this] { Guarded([this] { onDeviceLost(); }); }, Qt::QueuedConnection);
}

void TAfComPort::onDeviceLost()
{
    if (!m_lossPending)
        return;
    m_lossPending = false;
    if (!usable())
        return;
    const std::string message = "The device on " + comName(m_comNumber) + " ("
        + m_devicePath.toStdString()
        + ") was lost: it was unplugged or switched off, and the port has been closed";
    std::exception_ptr handlerFailure;
    try {
        closePort(true);
    } catch (...) {
        handlerFailure = std::current_exception();
    }
    ReportError(std::make_exception_ptr(PortError(message)));
    if (handlerFailure)
        ReportError(handlerFailure);
}

} // namespace seriallink
