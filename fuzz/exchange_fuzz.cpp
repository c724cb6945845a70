// Random byte chunks interleaved with random entry points, through an in-memory port. After every
// step: nothing read more than was buffered, the state is one of its three values, every write
// frame has 80 bytes with a zero tail, and every report shown came from 52 bytes read in one piece
// that hold no whole signature.
#include "protocol/DeviceExchange.h"
#include "tests/support/FakeExchangeParts.h"
#include "tests/support/MemoryPort.h"

#include <cstdlib>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <vector>

using namespace protocol;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

using testsupport::FakeTimer;
using testsupport::MemoryPort;

// Every write is the setup request, or a frame of 80 bytes whose tail behind the data is zero.
void checkWrites(MemoryPort &port)
{
    for (const std::vector<std::uint8_t> &bytes : port.written) {
        if (bytes.size() == SetupRequest.size()) {
            check(std::memcmp(bytes.data(), SetupRequest.data(), SetupRequest.size()) == 0);
            continue;
        }
        check(bytes.size() == SettingsWriteFrameSize);
        for (std::size_t i = kDataAreaSize; i < SettingsWriteFrameSize; ++i)
            check(bytes[i] == 0);
    }
    port.written.clear();
    port.ops.clear();
}

class Window : public WindowServices
{
public:
    explicit Window(MemoryPort &port)
        : m_port(port)
    { }
    TDeviceSettings newSettings;

    void Note(ExchangeNote) override { }
    TDeviceSettings ReadNewSettings() override { return newSettings; }
    void ShowCurrentSettings(const TDeviceSettings &settings) override
    {
        check(m_port.lastRead.size() == SettingsReportSize);
        const auto parsed = ParseSettingsReport(m_port.lastRead.data(), m_port.lastRead.size());
        check(parsed.has_value() && *parsed == settings);
        // Nor does it hold a whole signature: the unit started over there.
        for (std::size_t i = 0; i + DeviceSignature.size() <= SettingsReportSize; ++i) {
            check(std::memcmp(
                      m_port.lastRead.data() + i, DeviceSignature.data(), DeviceSignature.size())
                != 0);
        }
    }
    void MarkDifferingSettings(const std::vector<SettingsField> &fields) override
    {
        check(!fields.empty() && fields.size() <= kSettingsFields.size());
    }
    void SettingsWritten(const TDeviceSettings &written) override
    {
        check(!FirstUnstorableField(written).has_value());
    }
    void ReadBackCompared(
        const TDeviceSettings &, const std::vector<SettingsField> &differing) override
    {
        check(differing.size() <= kSettingsFields.size());
    }

private:
    MemoryPort &m_port;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    // A read of more than is buffered aborts at once.
    MemoryPort port(MemoryPort::Misuse::Abort);
    FakeTimer timer;
    FakeTimer reportTimer;
    Window window(port);
    DeviceExchange exchange(port, timer, reportTimer, window);

    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange<int>(0, 6)) {
        case 0:
            exchange.StartSetupMode();
            break;
        case 1:
        case 2: {
            // Bytes arrive; the signature and its lead byte are made likely.
            const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 80);
            std::vector<std::uint8_t> bytes;
            for (std::size_t i = 0; i < n && in.remaining_bytes() > 0; ++i) {
                const std::uint8_t b = in.ConsumeIntegral<std::uint8_t>();
                if (b == 0xFE) {
                    bytes.insert(bytes.end(), DeviceSignature.begin(), DeviceSignature.end());
                } else {
                    bytes.push_back(b);
                }
            }
            port.arrive(bytes);
            const int count = in.ConsumeBool() ? port.InBufUsed() : in.ConsumeIntegral<int>();
            exchange.BytesReceived(count);
            break;
        }
        case 3:
            exchange.TimeOut();
            break;
        case 4: {
            for (std::u16string *text : {&window.newSettings.number1, &window.newSettings.number2,
                     &window.newSettings.number3, &window.newSettings.number4,
                     &window.newSettings.objectNumber}) {
                const std::string raw = in.ConsumeBytesAsString(16);
                text->assign(raw.begin(), raw.end());
            }
            // Texts a device would not store are refused before anything is sent.
            const bool storable = !FirstUnstorableField(window.newSettings).has_value();
            try {
                exchange.WriteSettings();
                check(storable);
            } catch (const UnstorableSettingsError &) {
                check(!storable);
            }
            break;
        }
        case 5: {
            const int waits = reportTimer.countsStarted;
            exchange.ReportStalled();
            // A report is still awaited only when the unit started over inside the stalled one.
            check(
                exchange.state() != DetectState::WaitSettings || reportTimer.countsStarted > waits);
            break;
        }
        default:
            exchange.Reset();
            break;
        }
        const auto state = static_cast<std::int32_t>(exchange.state());
        check(state >= 0 && state <= 2);
        checkWrites(port);
    }
    return 0;
}
