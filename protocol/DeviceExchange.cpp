#include "DeviceExchange.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace protocol {

namespace {

std::size_t indexOf(SettingsField field)
{
    return static_cast<std::size_t>(field);
}

constexpr int kSignatureSize = static_cast<int>(DeviceSignature.size());
constexpr int kReportSize = static_cast<int>(SettingsReportSize);
// The last offset in a report at which a signature's lead byte cannot be report data.
constexpr int kLastRestartOffset = static_cast<int>(kDataAreaSize) - 1;

// A signature found among the bytes of the awaited report; whole is false while only its first
// bytes are queued.
struct Restart
{
    int offset;
    bool whole;
};

// Looks at the queued bytes of the awaited report without taking them.
std::optional<Restart> findRestart(BytePort &port)
{
    std::array<std::uint8_t, kLastRestartOffset + kSignatureSize> queued {};
    const int count = port.PeekData(queued.data(), static_cast<int>(queued.size()));
    for (int offset = 0; offset <= kLastRestartOffset && offset < count; ++offset) {
        const int seen = std::min(kSignatureSize, count - offset);
        if (std::memcmp(
                queued.data() + offset, DeviceSignature.data(), static_cast<std::size_t>(seen))
            == 0)
            return Restart {offset, seen == kSignatureSize};
    }
    return std::nullopt;
}

} // namespace

SettingsNotSentError::SettingsNotSentError()
    : std::runtime_error(
        "the settings frame did not leave within " + std::to_string(kWriteSentTimeoutMs) + " ms")
{ }

UnstorableSettingsError::UnstorableSettingsError(SettingsField field, Unstorable why)
    : std::runtime_error("settings field " + std::to_string(indexOf(field))
        + (why == Unstorable::TooLong ? " is longer than a device stores"
                                      : " holds characters a device does not store"))
    , m_field(field)
    , m_why(why)
{ }

DeviceExchange::DeviceExchange(
    BytePort &port, TimeoutTimer &timer, TimeoutTimer &reportTimer, WindowServices &window)
    : m_port(port)
    , m_timer(timer)
    , m_reportTimer(reportTimer)
    , m_window(window)
{ }

void DeviceExchange::enter(DetectState state)
{
    m_state = state;
    // The report timer runs exactly while a report is awaited, and each wait gets its full time.
    m_reportTimer.Stop();
    if (state == DetectState::WaitSettings)
        m_reportTimer.Start();
}

void DeviceExchange::StartSetupMode()
{
    m_window.Note(ExchangeNote::Searching);
    m_port.PurgeRX();
    m_port.PurgeTX();
    m_port.WriteData(SetupRequest.data(), static_cast<int>(SetupRequest.size()));
    enter(DetectState::WaitSignature);
    m_timer.Start();
}

// How the hunt works. The device has no framing but fixed sizes and the signature's lead byte.
// While waiting for the signature, bytes are read one at a time and dropped until a 0x11 comes;
// the three bytes behind it are then read as a group, and only once four bytes are buffered, so
// a signature split across events is examined whole. Three wrong bytes behind a lead byte are
// consumed and logged, and the hunt goes on behind them. Once the signature is in, the report is
// left in the input queue until all 52 bytes are there and then read in one piece. Whatever stays
// queued is offered again by the port's repeated data event, so nothing here waits or loops on
// the line. The buffered count is asked afresh before every read: bytes keep arriving meanwhile.
// A report that is not all there a second after its signature is dropped (see ReportStalled), so
// that a cut report is never stitched to the device's next answer.
// A unit that starts over sends a whole signature in the middle of its report. The report's data
// area, its first 51 bytes, holds digits, '+' and zero bytes only, never a 0x11, so while a report
// is awaited its queued bytes are looked at without being taken: a signature whose lead byte lies
// in the data area marks a restart. What came before it is dropped and logged, and the report
// behind it is awaited with a second of its own. A lead byte near the data area's end with only
// the start of a signature behind it holds the report back until the rest shows or the second
// runs out. Nobody reads the 52nd byte, so it may be anything: a lead byte there is the report's.
void DeviceExchange::BytesReceived(int count)
{
    if (count <= 0)
        return;
    if (m_state == DetectState::WaitSignature)
        huntSignature();
    if (m_state == DetectState::WaitSettings)
        takeReport();
    if (m_state == DetectState::Idle)
        discardAll();
}

void DeviceExchange::huntSignature()
{
    while (m_port.InBufUsed() >= kSignatureSize) {
        if (m_port.ReadChar() != DeviceSignature[0])
            continue;
        std::array<std::uint8_t, kSignatureSize - 1> rest {};
        m_port.ReadData(rest.data(), static_cast<int>(rest.size()));
        if (std::memcmp(rest.data(), DeviceSignature.data() + 1, rest.size()) == 0) {
            enter(DetectState::WaitSettings);
            m_timer.Stop();
            m_window.Note(ExchangeNote::DeviceFound);
            return;
        }
        m_window.Note(ExchangeNote::TransferError);
    }
}

bool DeviceExchange::takeReport()
{
    bool startedOver = false;
    while (m_state == DetectState::WaitSettings) {
        const std::optional<Restart> restart = findRestart(m_port);
        if (!restart)
            break;
        if (!restart->whole)
            return startedOver;
        if (restart->offset > 0) {
            std::array<std::uint8_t, kLastRestartOffset> dropped {};
            m_port.ReadData(dropped.data(), restart->offset);
            m_window.Note(ExchangeNote::TransferError);
        }
        // The hunt takes the signature at the front of the queue and starts the report's wait
        // afresh.
        enter(DetectState::WaitSignature);
        huntSignature();
        startedOver = true;
    }
    if (m_state == DetectState::WaitSettings && m_port.InBufUsed() >= kReportSize) {
        readReport();
        return true;
    }
    return startedOver;
}

void DeviceExchange::readReport()
{
    std::array<std::uint8_t, SettingsReportSize> report {};
    m_port.ReadData(report.data(), kReportSize);
    const auto settings = ParseSettingsReport(report.data(), report.size());
    if (settings)
        m_window.ShowCurrentSettings(*settings);
    m_window.Note(ExchangeNote::SettingsReceived);
    if (settings)
        compareWithWritten(*settings);
    enter(DetectState::WaitSignature);
}

void DeviceExchange::compareWithWritten(const TDeviceSettings &reported)
{
    if (!m_written)
        return;
    std::vector<SettingsField> differing;
    for (const SettingsField field : kSettingsFields) {
        if (FieldText(reported, field) != FieldText(*m_written, field))
            differing.push_back(field);
    }
    // One write, one check: a report after that one is a plain read, the next unit's as likely
    // as this one's.
    m_written.reset();
    if (!differing.empty())
        m_window.MarkDifferingSettings(differing);
    m_window.ReadBackCompared(reported, differing);
}

void DeviceExchange::ReportStalled()
{
    if (m_state != DetectState::WaitSettings)
        return;
    // Queued in time but not yet offered by a data event: read, or awaited afresh behind the
    // unit's restart.
    if (takeReport())
        return;
    // Everything queued came after the signature.
    discardAll();
    m_window.Note(ExchangeNote::TransferError);
    enter(DetectState::WaitSignature);
}

void DeviceExchange::discardAll()
{
    while (m_port.InBufUsed() > 0)
        m_port.ReadChar();
    m_port.PurgeRX();
}

void DeviceExchange::TimeOut()
{
    enter(DetectState::WaitSignature);
    m_timer.Stop();
    m_window.Note(ExchangeNote::TimedOut);
}

void DeviceExchange::WriteSettings()
{
    BeginWrite();
    // A purge or a close right behind us would cut a frame still on its way, leaving wrong
    // numbers in the unit; report success only once it has left.
    if (!m_port.WaitSent(kWriteSentTimeoutMs)) {
        m_sending.reset();
        throw SettingsNotSentError();
    }
    finishWrite();
}

bool DeviceExchange::FinishWrite()
{
    if (!m_sending || !m_port.WaitSent(0))
        return false;
    finishWrite();
    return true;
}

void DeviceExchange::CancelWrite()
{
    m_sending.reset();
}

void DeviceExchange::finishWrite()
{
    m_written = ParseSettingsReport(m_sending->data(), m_sending->size());
    m_sending.reset();
    m_window.Note(ExchangeNote::SettingsSent);
    m_window.SettingsWritten(*m_written);
}

void DeviceExchange::BeginWrite()
{
    const TDeviceSettings texts = m_window.ReadNewSettings();
    // The frame would carry a zero byte where such a character stands, or cut what does not fit:
    // the unit would store a number cut short.
    Unstorable why = Unstorable::Characters;
    if (const auto field = FirstUnstorableField(texts, &why))
        throw UnstorableSettingsError(*field, why);
    const SettingsWriteFrame frame = BuildSettingsWriteFrame(texts);
    // Once sending begins, what the unit holds is no longer what an earlier write put there.
    m_written.reset();
    m_port.PurgeRX();
    m_port.PurgeTX();
    m_port.WriteData(frame.data(), static_cast<int>(frame.size()));
    m_sending = frame;
}

void DeviceExchange::Reset()
{
    enter(DetectState::Idle);
    m_written.reset();
    m_sending.reset();
}

void DeviceExchange::DeviceLost()
{
    Reset();
    m_timer.Stop();
}

} // namespace protocol
