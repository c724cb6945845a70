#include "UnitSession.h"

#include "provision/Messages.h"
#include "provision/QuitSignals.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QScopeGuard>

namespace cli {

namespace {

// How often the setup request goes out while a unit is awaited: a unit listens for it only for a
// moment after power comes, so that moment must not fall between two requests.
constexpr int kRepeatMs = 1000;

} // namespace

UnitSession::UnitSession(Console &console)
    : m_console(console)
    , m_reportStallAdapter(m_reportStall)
    , m_exchange(m_port, m_noTimeout, m_reportStallAdapter, *this)
    , m_link(m_port, *this, m_exchange)
    , m_work(*this)
{
    m_reportStall.setInterval(protocol::kReportStallMs);
    m_reportStall.setSingleShot(true);
    m_reportStall.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_reportStall, &QTimer::timeout, [this] { m_exchange.ReportStalled(); });
    m_port.SetBaudRate(seriallink::br9600);
    m_port.OnPortOpen = [this](seriallink::TAfComPort *) { m_link.PortOpened(); };
    m_port.OnPortClose = [this](seriallink::TAfComPort *) { m_link.PortClosed(); };
    m_port.OnSharersKnown = [this](seriallink::TAfComPort *) { m_link.SharersKnown(); };
    m_port.OnDataRecived
        = [this](seriallink::TAfComPort *, int count) { m_exchange.BytesReceived(count); };
    m_port.OnDeviceLost = [this](seriallink::TAfComPort *, const seriallink::PortError &error) {
        m_link.DeviceLost(error);
    };
    m_signals = provision::QuitOnSignals([this](int signal) { interrupt(signal); });
}

UnitSession::~UnitSession()
{
    m_port.OnPortOpen = nullptr;
    m_port.OnPortClose = nullptr;
    m_port.OnSharersKnown = nullptr;
    m_port.OnDataRecived = nullptr;
    m_port.OnDeviceLost = nullptr;
    // Released without a line: the job has said its last.
    m_port.Close();
}

void UnitSession::fail(int code, const QString &message)
{
    if (m_failure != 0)
        return;
    m_failure = code;
    if (!message.isEmpty())
        m_console.error(message);
    if (m_loop != nullptr)
        m_loop->quit();
}

void UnitSession::interrupt(int signal)
{
    fail(128 + signal, provision::kInterruptedLine);
}

bool UnitSession::Open(const PortChoice &choice)
{
    m_port.SetDevicePath(choice.path);
    try {
        m_link.OpenOrClose(choice.comNumber);
    } catch (const seriallink::PortError &) {
        // Logged by link control, as the window logs it.
        fail(kPortRefused, QString());
        return false;
    }
    return m_failure == 0;
}

void UnitSession::Close()
{
    if (m_port.Active())
        m_link.OpenOrClose(m_port.ComNumber());
}

std::optional<QChar> UnitSession::Ask(const QString &question)
{
    m_console.prompt(question);
    QString line;
    // The event loop turns meanwhile, so that a signal still ends the job.
    while (m_failure == 0) {
        if (!InputReady(100)) {
            QCoreApplication::processEvents();
            continue;
        }
        const std::optional<QString> read = ReadInputLine();
        if (!read)
            return std::nullopt;
        m_console.answered();
        const QString answer = read->trimmed().toLower();
        if (!answer.isEmpty())
            return answer.front();
    }
    return std::nullopt;
}

QString UnitSession::PortTitle() const
{
    return provision::PortTitle(m_port.ComNumber(), m_port.DevicePath());
}

void UnitSession::sendSetupRequest()
{
    // A report on its way would be purged by a new request.
    if (m_exchange.state() == protocol::DetectState::WaitSettings)
        return;
    try {
        m_exchange.StartSetupMode();
    } catch (const std::exception &) {
        fail(kLineLost, provision::ErrorText(std::current_exception()));
    }
}

void UnitSession::NewUnit()
{
    m_exchange.Reset();
    m_differing.reset();
}

std::optional<protocol::TDeviceSettings> UnitSession::AwaitUnit(int waitSeconds)
{
    if (m_failure != 0)
        return std::nullopt;
    m_received.reset();
    m_searchSaid = false;
    QEventLoop loop;
    m_loop = &loop;
    const auto done = qScopeGuard([this] {
        m_loop = nullptr;
        m_console.stopWaiting();
    });

    sendSetupRequest();
    m_console.startWaiting(provision::WaitingLine(PortTitle()));
    int seconds = 0;
    QTimer repeat;
    repeat.setInterval(kRepeatMs);
    QObject::connect(&repeat, &QTimer::timeout, [&] {
        ++seconds;
        if (waitSeconds > 0 && seconds >= waitSeconds) {
            fail(kNoUnit, provision::NoUnitLine(waitSeconds));
            return;
        }
        m_console.secondsWaited(seconds);
        sendSetupRequest();
    });
    repeat.start();
    if (m_failure == 0 && !m_received)
        loop.exec();
    return m_received;
}

bool UnitSession::Write(const protocol::TDeviceSettings &settings)
{
    if (m_failure != 0)
        return false;
    m_newSettings = settings;
    try {
        m_exchange.WriteSettings();
    } catch (const std::exception &) {
        // A frame that did not leave in time, or a device gone while it went.
        fail(kLineLost, provision::ErrorText(std::current_exception()));
        return false;
    }
    return m_failure == 0;
}

void UnitSession::Note(protocol::ExchangeNote note)
{
    using protocol::ExchangeNote;
    switch (note) {
    case ExchangeNote::Searching:
        if (m_searchSaid)
            return;
        m_searchSaid = true;
        break;
    case ExchangeNote::SettingsSent:
        // The window's line goes on about its button.
        m_console.progress(provision::kSettingsSentLine);
        return;
    case ExchangeNote::TimedOut:
        // The command line's own wait takes the timeout's place.
        return;
    case ExchangeNote::DeviceFound:
    case ExchangeNote::TransferError:
    case ExchangeNote::SettingsReceived:
        break;
    }
    for (const QString &line : provision::NoteLines(note))
        m_console.progress(line);
}

void UnitSession::ShowCurrentSettings(const protocol::TDeviceSettings &settings)
{
    m_received = settings;
    if (m_loop != nullptr)
        m_loop->quit();
}

void UnitSession::SettingsWritten(const protocol::TDeviceSettings &written)
{
    m_work.Written(written, PortTitle());
}

void UnitSession::ReadBackCompared(const protocol::TDeviceSettings &reported,
    const std::vector<protocol::SettingsField> &differing)
{
    m_differing = differing;
    m_work.ReadBack(reported, differing, PortTitle());
}

void UnitSession::LogPortState(
    seriallink::PortState state, int comNumber, const std::string &device)
{
    m_console.progress(state == seriallink::PortState::Open
            ? provision::PortOpenedLine(comNumber, device)
            : provision::PortClosedLine(comNumber, device));
}

void UnitSession::LogOpenFailure(const seriallink::PortError &error)
{
    m_console.error(provision::OpenFailedLine(error));
}

void UnitSession::LogPortShared(
    int comNumber, const std::string &device, const seriallink::Sharer &sharer)
{
    m_console.progress(provision::PortSharedLine(comNumber, device, sharer));
}

void UnitSession::ReportPortError(const seriallink::PortError &error)
{
    fail(kLineLost, provision::PortErrorText(error));
}

QString UnitSession::ObjectNumber()
{
    return QString::fromStdU16String(m_newSettings.objectNumber);
}

void UnitSession::SetObjectNumber(const QString &number)
{
    m_newSettings.objectNumber = number.toStdU16String();
    m_stepped = number;
}

} // namespace cli
