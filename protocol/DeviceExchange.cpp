#include "DeviceExchange.h"

#include <array>
#include <cstring>

namespace protocol {

namespace {

const std::u16string kSearching = u"Выполняется поиск устройства";
const std::u16string kFound = u"Обнаружен прибор \"Велрис-М\"";
const std::u16string kTransferError = u"Ошибка передачи данных";
const std::u16string kReceived = u"Настройки прибора получены";
const std::u16string kTimeoutLog
    = u"Таймаут ожидания устройства. Попробуйте повторить попытку или перезапустите прибор.";
const std::u16string kTimeoutText = u"Не удалось перевести прибор в режим программирования.\r\n"
                                    u"Попробуйте повторить попытку или перезапустите прибор.";
const std::u16string kTimeoutCaption = u"Таймаут ожидания устройства";
const std::u16string kWritten
    = u"Передача настроек устройству завершена. Для проверки прошитых номеров используйте "
      u"кнопку \"Перевод прибора в режим настройки\", после чего перезапустите прибор";

constexpr int kSignatureSize = static_cast<int>(DeviceSignature.size());
constexpr int kReportSize = static_cast<int>(SettingsReportSize);

} // namespace

SettingsNotSentError::SettingsNotSentError()
    : std::runtime_error("Настройки не переданы прибору: порт не отправил их за "
        + std::to_string(kWriteSentTimeoutMs) + " мс. Проверьте подключение и повторите запись.")
{ }

DeviceExchange::DeviceExchange(BytePort &port, TimeoutTimer &timer, WindowServices &window)
    : m_port(port)
    , m_timer(timer)
    , m_window(window)
{ }

void DeviceExchange::StartSetupMode()
{
    m_window.AppendLog(kSearching);
    m_port.PurgeRX();
    m_port.PurgeTX();
    m_port.WriteData(SetupRequest.data(), static_cast<int>(SetupRequest.size()));
    m_state = DetectState::WaitSignature;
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
void DeviceExchange::BytesReceived(int count)
{
    if (count <= 0)
        return;
    if (m_state == DetectState::WaitSignature)
        huntSignature();
    if (m_state == DetectState::WaitSettings && m_port.InBufUsed() >= kReportSize)
        readReport();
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
            m_state = DetectState::WaitSettings;
            m_timer.Stop();
            m_window.AppendLog(kFound);
            return;
        }
        m_window.AppendLog(kTransferError);
    }
}

void DeviceExchange::readReport()
{
    std::array<std::uint8_t, SettingsReportSize> report {};
    m_port.ReadData(report.data(), kReportSize);
    if (const auto settings = ParseSettingsReport(report.data(), report.size()))
        m_window.ShowCurrentSettings(*settings);
    m_window.AppendLog(kReceived);
    m_state = DetectState::WaitSignature;
}

void DeviceExchange::discardAll()
{
    while (m_port.InBufUsed() > 0)
        m_port.ReadChar();
    m_port.PurgeRX();
}

void DeviceExchange::TimeOut()
{
    m_state = DetectState::WaitSignature;
    m_timer.Stop();
    m_window.AppendLog(u"");
    m_window.AppendLog(kTimeoutLog);
    m_window.ShowMessageBox(kTimeoutText, kTimeoutCaption, MessageIcon::Warning);
}

void DeviceExchange::WriteSettings()
{
    const SettingsWriteFrame frame = BuildSettingsWriteFrame(m_window.ReadNewSettings());
    m_port.PurgeRX();
    m_port.PurgeTX();
    m_port.WriteData(frame.data(), static_cast<int>(frame.size()));
    // A purge or a close right behind us would cut a frame still on its way, leaving wrong
    // numbers in the unit; report success only once it has left.
    if (!m_port.WaitSent(kWriteSentTimeoutMs))
        throw SettingsNotSentError();
    m_window.AppendLog(kWritten);
    m_window.AppendLog(u"");
}

void DeviceExchange::Reset()
{
    m_state = DetectState::Idle;
}

} // namespace protocol
