#include "Bench.h"

#include "Messages.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include <stdexcept>

namespace provision {

namespace {

// How often StartWrite looks whether its frame has left: a small part of the 83 ms a frame takes.
constexpr int kSentPollMs = 2;

// How often AwaitUnit sends the setup request: a unit listens for it only for a moment after
// power comes, so that moment must not fall between two requests.
constexpr int kRepeatMs = 1000;

} // namespace

Bench::Bench(seriallink::PortNaming naming, QObject *parent)
    : QObject(parent)
    , m_port(nullptr, std::move(naming))
    , m_huntTimerAdapter(m_huntTimer, m_ownWait)
    , m_reportTimerAdapter(m_reportTimer)
    , m_exchange(m_port, m_huntTimerAdapter, m_reportTimerAdapter, *this)
    , m_link(m_port, *this, m_exchange)
    , m_work(*this)
    , m_repeated([] {
        static QElapsedTimer clock;
        if (!clock.isValid())
            clock.start();
        return clock.elapsed();
    })
{
    m_port.SetBaudRate(seriallink::br9600);
    m_huntTimer.setInterval(protocol::kDetectTimeoutMs);
    // The exchange stops it anyway; single-shot keeps it from firing again if that ever changes.
    m_huntTimer.setSingleShot(true);
    m_huntTimer.setTimerType(Qt::PreciseTimer);
    m_reportTimer.setInterval(protocol::kReportStallMs);
    m_reportTimer.setSingleShot(true);
    m_reportTimer.setTimerType(Qt::PreciseTimer);
    m_repeat.setInterval(kRepeatMs);
    m_repeat.setTimerType(Qt::PreciseTimer);
    m_pressRepeat.setInterval(kRepeatMs);
    m_pressRepeat.setTimerType(Qt::PreciseTimer);
    // Asked again only while the hunt's own timeout still runs, and nothing at all came: a unit
    // that answers, even wrongly, is not asked again.
    connect(&m_pressRepeat, &QTimer::timeout, this, [this] {
        guarded([this] {
            if (m_heardSincePress || !m_huntTimer.isActive() || !m_port.Active()
                || m_exchange.state() != protocol::DetectState::WaitSignature) {
                m_pressRepeat.stop();
                return;
            }
            m_searchSaid = true;
            // The unit did not hear the press: said once, as the command line says it.
            if (!m_powerAsked) {
                m_powerAsked = true;
                Say(kAwaitingPowerLine);
            }
            m_exchange.StartSetupMode();
        });
    });
    m_sentPoll.setInterval(kSentPollMs);
    m_sentPoll.setTimerType(Qt::PreciseTimer);
    connect(&m_sentPoll, &QTimer::timeout, this, [this] {
        guarded([this] {
            if (!m_exchange.Writing()) {
                m_sentPoll.stop();
                return;
            }
            if (m_exchange.FinishWrite()) {
                m_sentPoll.stop();
                return;
            }
            if (m_sendingFor.elapsed() >= protocol::kWriteSentTimeoutMs) {
                m_sentPoll.stop();
                m_exchange.CancelWrite();
                throw protocol::SettingsNotSentError();
            }
        });
    });
    m_repeatedDue.setSingleShot(true);
    connect(&m_repeatedDue, &QTimer::timeout, this, [this] {
        if (const auto count = m_repeated.Due())
            sayNow(*count);
        else if (const auto in = m_repeated.DueIn())
            m_repeatedDue.start(int(*in));
    });

    // A front end may take these events through handlers of its own, which call the entry points.
    connect(&m_huntTimer, &QTimer::timeout, this, [this] { guarded([this] { HuntTimedOut(); }); });
    connect(
        &m_reportTimer, &QTimer::timeout, this, [this] { guarded([this] { ReportStalled(); }); });
    m_port.OnPortOpen = [this](seriallink::TAfComPort *) { guarded([this] { PortOpened(); }); };
    m_port.OnPortClose = [this](seriallink::TAfComPort *) { guarded([this] { PortClosed(); }); };
    m_port.OnSharersKnown
        = [this](seriallink::TAfComPort *) { guarded([this] { m_link.SharersKnown(); }); };
    m_port.OnDataRecived
        = [this](seriallink::TAfComPort *, int count) { guarded([&] { DataReceived(count); }); };
    m_port.OnDeviceLost = [this](seriallink::TAfComPort *, const seriallink::PortError &error) {
        guarded([&] { DeviceLost(error); });
    };
    m_port.OnTraffic = [this](seriallink::TAfComPort *, bool sent, const QByteArray &bytes) {
        m_supportLog.AddBytes(sent, bytes);
    };

    connect(&m_repeat, &QTimer::timeout, this, [this] {
        guarded([this] {
            ++m_secondsWaited;
            if (m_waitSeconds > 0 && m_secondsWaited >= m_waitSeconds) {
                // The signature is in: the report is read or dropped within its own second.
                if (m_exchange.state() == protocol::DetectState::WaitSettings) {
                    m_repeat.stop();
                    m_overtime = true;
                    return;
                }
                StopWaiting();
                emit waitRanOut(m_waitSeconds);
                return;
            }
            emit secondWaited(m_secondsWaited);
            sendSetupRequest();
        });
    });
}

Bench::~Bench()
{
    // Nobody listens any more; what the shared list still owes is done without a word.
    disconnect(this, nullptr, nullptr, nullptr);
    m_work.LeaveSharedList();
    // The port goes with the bench without a word.
    m_port.OnPortOpen = nullptr;
    m_port.OnPortClose = nullptr;
    m_port.OnSharersKnown = nullptr;
    m_port.OnDataRecived = nullptr;
    m_port.OnDeviceLost = nullptr;
    m_port.OnTraffic = nullptr;
    m_port.Close();
}

template <class F> void Bench::guarded(F &&f) noexcept
{
    try {
        f();
    } catch (...) {
        emit failed(std::current_exception());
    }
}

void Bench::Follow(const seriallink::PortWatcher &watcher)
{
    connect(&watcher, &seriallink::PortWatcher::arrived, this,
        [this](const seriallink::PortInfo &port) { guarded([&] { m_link.PortArrived(port); }); });
    connect(&watcher, &seriallink::PortWatcher::left, this,
        [this](const seriallink::PortInfo &port) { guarded([&] { m_link.PortLeft(port); }); });
    connect(&watcher, &seriallink::PortWatcher::vanishedSoon, this,
        [this](const seriallink::PortInfo &port, bool brailleService) {
            guarded([&] { m_link.PortVanishedSoon(port, brailleService); });
        });
}

QString Bench::PortTitle() const
{
    const int number = m_port.ComNumber();
    if (!m_port.DevicePath().empty())
        return provision::PortTitle(number, m_port.DevicePath());
    return provision::PortTitle(number, m_port.naming().DevicePath(number).value_or(std::string()));
}

void Bench::OpenOrClose(int comNumber)
{
    m_link.OpenOrClose(comNumber);
}

void Bench::StartSetupMode()
{
    StopWaiting();
    m_searchSaid = false;
    m_heardSincePress = false;
    m_powerAsked = false;
    m_exchange.StartSetupMode();
    m_pressRepeat.start();
}

void Bench::DataReceived(int count)
{
    if (count > 0)
        m_heardSincePress = true;
    m_exchange.BytesReceived(count);
}

void Bench::sendSetupRequest()
{
    // A report on its way would be purged by a new request.
    if (m_exchange.state() == protocol::DetectState::WaitSettings)
        return;
    m_exchange.StartSetupMode();
}

void Bench::AwaitUnit(int waitSeconds)
{
    m_ownWait = true;
    m_searchSaid = false;
    m_waitSeconds = waitSeconds;
    m_secondsWaited = 0;
    m_huntTimer.stop();
    try {
        sendSetupRequest();
    } catch (...) {
        StopWaiting();
        throw;
    }
    m_repeat.start();
}

void Bench::StopWaiting()
{
    m_repeat.stop();
    m_pressRepeat.stop();
    m_ownWait = false;
    m_overtime = false;
}

void Bench::ReportStalled()
{
    m_exchange.ReportStalled();
    if (m_overtime && m_exchange.state() != protocol::DetectState::WaitSettings) {
        StopWaiting();
        emit waitRanOut(m_waitSeconds);
    }
}

void Bench::NewUnit(bool sameUnit)
{
    m_exchange.Reset();
    m_work.UnitGone(sameUnit);
    m_lastReport.reset();
    m_doneElsewhere.reset();
    m_completed.reset();
    m_reportedSinceWrite = false;
}

void Bench::PortClosed()
{
    // The unit that reported last may not be the one on the bench when the port opens again;
    // one left written and unchecked is said.
    m_work.UnitGone();
    m_lastReport.reset();
    m_reportedSinceWrite = false;
    m_link.PortClosed();
}

void Bench::WriteSettings()
{
    if (!m_work.ConfirmRow())
        throw std::runtime_error(RowNotThisBenchLine().toStdString());
    m_exchange.WriteSettings();
}

void Bench::StartWrite()
{
    if (!m_work.ConfirmRow())
        throw std::runtime_error(RowNotThisBenchLine().toStdString());
    m_exchange.BeginWrite();
    m_sendingFor.start();
    m_sentPoll.start();
}

void Bench::Say(const QString &line, LineKind kind)
{
    for (const SaidLine &said : m_repeated.Take({line, kind}))
        sayNow(said);
    if (const auto in = m_repeated.DueIn(); in && !m_repeatedDue.isActive())
        m_repeatedDue.start(int(*in));
}

void Bench::SayCounted()
{
    m_repeatedDue.stop();
    if (const auto count = m_repeated.End())
        sayNow(*count);
}

void Bench::sayNow(const SaidLine &said)
{
    m_supportLog.AddLine(said.line);
    emit this->said(said.line, said.kind);
}

void Bench::Note(protocol::ExchangeNote note)
{
    using protocol::ExchangeNote;
    switch (note) {
    case ExchangeNote::Searching:
        // Said once a wait or a press, however often the request goes out.
        if ((m_ownWait || m_pressRepeat.isActive()) && m_searchSaid)
            return;
        m_searchSaid = true;
        break;
    case ExchangeNote::SettingsSent:
        // Each front end says how to check a unit it has written: on written.
        return;
    case ExchangeNote::DeviceFound:
    case ExchangeNote::TransferError:
    case ExchangeNote::SettingsReceived:
    case ExchangeNote::TimedOut:
        break;
    }
    // A fault on the line is a warning: --quiet never hides it, and its repeats are counted.
    const LineKind kind = note == ExchangeNote::TransferError || note == ExchangeNote::TimedOut
        ? LineKind::Warning
        : LineKind::Progress;
    for (const QString &line : NoteLines(note))
        Say(line, kind);
    // A unit already written from the list is said so, and one that holds an open row completes
    // its check; the operator decides what follows. A report that is the check of this bench's
    // write is the write's, compared once it is shown.
    if (note == ExchangeNote::SettingsReceived && m_lastReport && !m_work.AwaitingCheck()) {
        const UnitWork::Seen seen = m_work.UnitReported(*m_lastReport, PortTitle());
        m_doneElsewhere = seen.doneElsewhere;
        m_completed = seen.completed;
    }
    if (note == ExchangeNote::TimedOut)
        emit timedOut();
}

void Bench::ShowCurrentSettings(const protocol::TDeviceSettings &settings)
{
    StopWaiting();
    m_lastReport = settings;
    m_doneElsewhere.reset();
    m_completed.reset();
    m_reportedSinceWrite = true;
    emit reported(settings);
}

void Bench::SettingsWritten(const protocol::TDeviceSettings &written)
{
    // Recorded first: what the work says of the unit (another site's, once) comes before the
    // front end's words on checking it.
    m_reportedSinceWrite = false;
    m_work.Written(written, PortTitle(), m_lastReport);
    emit this->written(written);
}

void Bench::ReadBackCompared(const protocol::TDeviceSettings &reported,
    const std::vector<protocol::SettingsField> &differing)
{
    emit checked(reported, differing);
    m_work.ReadBack(reported, differing, PortTitle());
}

void Bench::ShowPortState(seriallink::PortState state)
{
    emit portStateChanged(state);
}

void Bench::LogPortState(seriallink::PortState state, int comNumber, const std::string &device)
{
    Say(state == seriallink::PortState::Open ? PortOpenedLine(comNumber, device)
                                             : PortClosedLine(comNumber, device));
}

void Bench::LogOpenFailure(const seriallink::PortError &error)
{
    Say(OpenFailedLine(error), LineKind::Error);
}

void Bench::LogPortShared(
    int comNumber, const std::string &device, const seriallink::Sharer &sharer)
{
    Say(PortSharedLine(comNumber, device, sharer));
}

void Bench::ReportPortError(const seriallink::PortError &error)
{
    StopWaiting();
    emit portLost(error);
}

void Bench::LogAdapterBack()
{
    Say(kAdapterBackLine);
}

void Bench::ShowPortNumber(int comNumber)
{
    emit portNumberShown(comNumber);
}

void Bench::LogPortArrived(const seriallink::PortInfo &port)
{
    Say(PortArrivedLine(port));
}

void Bench::LogPortLeft(const seriallink::PortInfo &port)
{
    Say(PortLeftLine(port));
}

void Bench::LogPortVanished(const seriallink::PortInfo &port, bool brailleService)
{
    Say(PortVanishedLine(port, brailleService));
}

void Bench::OfferPortNumber(int comNumber)
{
    emit portNumberOffered(comNumber);
}

void Bench::Alert(const QString &message)
{
    emit recordFailing(message);
}

QString Bench::ObjectNumber()
{
    return QString::fromStdU16String(m_newSettings.objectNumber);
}

void Bench::SetObjectNumber(const QString &number)
{
    m_newSettings.objectNumber = number.toStdU16String();
    // A copy: the front end hands each edit of its fields back while it shows these.
    emit newSettingsChosen(protocol::TDeviceSettings(m_newSettings));
}

void Bench::ChooseNewSettings(const protocol::TDeviceSettings &settings)
{
    m_newSettings = settings;
    emit newSettingsChosen(protocol::TDeviceSettings(m_newSettings));
}

void Bench::ListChanged()
{
    emit listChanged();
}

void Bench::RowChecked(int index)
{
    emit rowChecked(index);
}

} // namespace provision
