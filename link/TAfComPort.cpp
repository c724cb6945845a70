#include "TAfComPort.h"

#include "OpenGate.h"

#include <QScopeGuard>
#include <QSerialPort>
#include <QTimer>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <thread>

namespace seriallink {

namespace {

// Received bytes not yet read are offered again this often.
constexpr int kRepeatMs = 200;
// What the driver's input queue holds; beyond it, bytes wait in the system.
constexpr qint64 kInputQueueSize = 4096;
// A start bit, eight data bits and a stop bit for every byte.
constexpr qint64 kBitsPerByte = 10;
// How long WaitSent sleeps between looks at the driver.
constexpr int kSentPollMs = 1;

// The devices the ports of this program have open, as opened: this program never names itself
// as the one in its own way.
std::set<std::string> &openHere()
{
    static std::set<std::string> devices;
    return devices;
}

std::string comName(int number)
{
    return "COM" + std::to_string(number);
}

// The count as an int, held to the largest one.
int clampToInt(qint64 bytes)
{
    return static_cast<int>(std::min<qint64>(bytes, std::numeric_limits<int>::max()));
}

} // namespace

template <class F> void TAfComPort::shielded(F &&f) noexcept
{
    try {
        f();
    } catch (const std::exception &e) {
        // Only a handler that broke its promise not to throw gets here.
        qCritical("Error in a handler of %s: %s", qPrintable(objectName()), e.what());
    } catch (...) {
        qCritical("Unknown error in a handler of %s", qPrintable(objectName()));
    }
}

TAfComPort::TAfComPort(QObject *parent, PortNaming naming, std::unique_ptr<SerialDriver> driver)
    : QObject(parent)
    , m_naming(std::move(naming))
    , m_driver(driver ? std::move(driver) : std::make_unique<SystemSerialDriver>())
    , m_lockFolders(detail::defaultLockFolders())
    , m_serial(new QSerialPort(this))
    , m_repeat(new QTimer(this))
{
    m_repeat->setInterval(kRepeatMs);
    connect(
        m_serial, &QSerialPort::readyRead, this, [this] { shielded([this] { onReadyRead(); }); });
    connect(m_serial, &QSerialPort::errorOccurred, this,
        [this](QSerialPort::SerialPortError error) { shielded([&] { onError(error); }); });
    connect(m_repeat, &QTimer::timeout, this, [this] { shielded([this] { onRepeat(); }); });
}

TAfComPort::~TAfComPort()
{
    // Released without an event: nobody is left to show it.
    closePort(false);
    stopSharerLook();
    m_serial->disconnect(this);
    m_repeat->disconnect(this);
}

void TAfComPort::SetComNumber(int comNumber)
{
    if (m_serial->isOpen())
        misuse("The port number can't be changed while " + comName(m_comNumber) + " is open");
    m_comNumber = comNumber;
}

void TAfComPort::SetDevicePath(const std::string &path)
{
    if (m_serial->isOpen())
        misuse("The device can't be changed while " + comName(m_comNumber) + " is open");
    m_chosenDevice = path;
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
    const std::optional<std::string> device
        = m_chosenDevice.empty() ? m_naming.DevicePath(number) : m_chosenDevice;
    if (!device)
        throw PortError(PortError::Kind::InvalidNumber, number, std::string());
    if (!m_chosenDevice.empty() && !detail::deviceExists(*device))
        throw PortError(PortError::Kind::NoSuchDevice, number, *device);

    const std::string openable = detail::openablePath(*device);
    if (openHere().count(openable) != 0)
        throw PortError(PortError::Kind::OpenHere, number, *device);
    detail::OpenGate gate(*device, openable, m_lockFolders);
    if (gate.refusal())
        throw PortError(*gate.refusal(), number, *device);

    m_devicePath = *device;
    m_lossPending = false;
    m_inWaitSent = false;
    m_serial->setPortName(QString::fromStdString(openable));
    m_serial->setReadBufferSize(kInputQueueSize);
    if (!m_serial->open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = m_serial->error();
        m_serial->clearError();
        if (error == QSerialPort::DeviceNotFoundError)
            throw PortError(m_chosenDevice.empty() ? PortError::Kind::InvalidNumber
                                                   : PortError::Kind::NoSuchDevice,
                number, *device);
        if (const auto refusal = gate.explainFailure(error == QSerialPort::PermissionError))
            throw PortError(*refusal, number, *device);
        throw PortError(PortError::Kind::CannotOpen, number, *device);
    }
    m_openedAs = openable;
    openHere().insert(m_openedAs);

    if (!m_driver->ApplyLineSettings(*m_serial, m_baudRate) || !m_driver->SetDtr(*m_serial, true)
        || !m_driver->SetRts(*m_serial, true))
        failOpen(PortError::Kind::LineSettings);
    m_serial->clearError();
    m_clock.start();
    m_lineFreeAtUs = 0;

    m_openSharers.clear();
    ++m_opening;
    startSharerLook();

    if (OnPortOpen)
        OnPortOpen(this);
}

void TAfComPort::startSharerLook()
{
    stopSharerLook();
    m_stopLook = false;
    // Programs that only have it open (a terminal left running, a modem manager probing a new
    // adapter) do not stop us, but may disturb the exchange; the operator hears of them a moment
    // after the opening. The thread ends before the port closes or goes, so this is still there
    // when its answer is posted.
    m_sharerLook = std::thread([this, opening = m_opening, device = m_openedAs] {
        std::vector<Sharer> found;
        try {
            found = detail::sharersOf(device, m_stopLook);
        } catch (const std::exception &) {
            // Out of memory: the opening stands, only the warning is missed.
        }
        if (m_stopLook)
            return;
        QMetaObject::invokeMethod(
            this, [this, opening, found] { shielded([&] { sharersFound(opening, found); }); },
            Qt::QueuedConnection);
    });
}

void TAfComPort::stopSharerLook()
{
    m_stopLook = true;
    if (m_sharerLook.joinable())
        m_sharerLook.join();
}

void TAfComPort::sharersFound(unsigned opening, const std::vector<Sharer> &sharers)
{
    if (opening != m_opening || !usable())
        return;
    m_openSharers = sharers;
    if (OnSharersKnown)
        OnSharersKnown(this);
}

void TAfComPort::failOpen(PortError::Kind kind)
{
    closePort(false);
    throw PortError(kind, m_comNumber, m_devicePath);
}

void TAfComPort::misuse(const std::string &message) const
{
    throw PortError(PortError::Kind::Misuse, m_comNumber, m_devicePath, message);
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
    const auto done = qScopeGuard([this] { m_closing = false; });

    m_repeat->stop();
    stopSharerLook();
    // Errors of a device that is already gone are of no interest now; onError ignores them.
    m_driver->FlushInput(*m_serial);
    m_tapped = 0;
    dropUnsentOutput();
    m_serial->close();
    m_serial->clearError();
    openHere().erase(m_openedAs);
    m_openedAs.clear();
    if (fireEvent && OnPortClose)
        OnPortClose(this);
}

void TAfComPort::PurgeRX()
{
    if (!usable())
        return;
    tapReceived();
    m_driver->FlushInput(*m_serial);
    m_tapped = 0;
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
    if (m_serial->bytesToWrite() > 0 || m_driver->OutputQueued(*m_serial) != 0)
        m_driver->FlushOutput(*m_serial);
}

void TAfComPort::WriteData(const void *buffer, int count)
{
    if (m_closing || count <= 0)
        return;
    if (!m_serial->isOpen())
        misuse(comName(m_comNumber) + " is not open");
    if (m_serial->write(static_cast<const char *>(buffer), count) != count)
        misuse("Error writing to " + comName(m_comNumber) + ": "
            + m_serial->errorString().toStdString());
    if (OnTraffic)
        OnTraffic(this, true, QByteArray(static_cast<const char *>(buffer), count));
    // The line carries them behind whatever it still carries.
    const qint64 nowUs = m_clock.nsecsElapsed() / 1000;
    m_lineFreeAtUs = std::max(m_lineFreeAtUs, nowUs) + count * kBitsPerByte * 1000000 / m_baudRate;
}

bool TAfComPort::deviceGone()
{
    return m_lossPending || !m_serial->isOpen() || m_driver->DeviceGone(*m_serial);
}

PortError TAfComPort::lostDeviceError() const
{
    return PortError(PortError::Kind::DeviceLost, m_comNumber, m_devicePath);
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
    m_inWaitSent = true;
    const auto release = qScopeGuard([this] { m_inWaitSent = false; });

    for (;;) {
        const bool inProgram = m_serial->bytesToWrite() > 0;
        const long queued = inProgram ? 0 : m_driver->OutputQueued(*m_serial);
        if (queued < 0 || deviceGone()) {
            // The bytes may be anywhere between here and the unit: never call that sent.
            const PortError lost = lostDeviceError();
            m_lossPending = false;
            closePort(true);
            throw lost;
        }
        if (!inProgram && queued == 0 && m_clock.nsecsElapsed() / 1000 >= m_lineFreeAtUs)
            return true;
        if (left() <= 0)
            return false;
        if (inProgram)
            m_serial->waitForBytesWritten(static_cast<int>(std::min<qint64>(left(), 10)));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(kSentPollMs));
    }
}

int TAfComPort::InBufUsed()
{
    return usable() ? clampToInt(m_serial->bytesAvailable()) : 0;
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
        misuse("Only " + std::to_string(m_serial->bytesAvailable()) + " received bytes to read on "
            + comName(m_comNumber) + ", " + std::to_string(count) + " asked for");
    tapReceived();
    m_serial->read(static_cast<char *>(buffer), count);
    m_tapped = std::max<qint64>(0, m_tapped - count);
    updateRepeat();
}

int TAfComPort::PeekData(void *buffer, int count)
{
    if (count <= 0 || !usable())
        return 0;
    return clampToInt(std::max<qint64>(0, m_serial->peek(static_cast<char *>(buffer), count)));
}

void TAfComPort::tapReceived()
{
    const qint64 available = m_serial->bytesAvailable();
    if (available > m_tapped && OnTraffic)
        OnTraffic(this, false, m_serial->peek(available).mid(m_tapped));
    m_tapped = std::max(m_tapped, available);
}

void TAfComPort::onReadyRead()
{
    if (!usable())
        return;
    tapReceived();
    if (m_inWaitSent) {
        updateRepeat();
        return;
    }
    dispatchData(clampToInt(m_serial->bytesAvailable()));
}

void TAfComPort::onRepeat()
{
    if (!usable()) {
        m_repeat->stop();
        return;
    }
    if (m_inWaitSent)
        return;
    dispatchData(clampToInt(m_serial->bytesAvailable()));
}

void TAfComPort::dispatchData(int count)
{
    const auto rearm = qScopeGuard([this] { updateRepeat(); });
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
        this, [this] { shielded([this] { onDeviceLost(); }); }, Qt::QueuedConnection);
}

void TAfComPort::onDeviceLost()
{
    if (!m_lossPending)
        return;
    m_lossPending = false;
    if (!usable())
        return;
    const PortError lost = lostDeviceError();
    closePort(true);
    if (OnDeviceLost)
        OnDeviceLost(this, lost);
}

} // namespace seriallink
