// The core's own speed: frames, and hunting the signature through noise.
#include "protocol/DeviceExchange.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

using namespace protocol;

namespace {

// A port over a prepared buffer, as cheap as a port can be, so the hunt is what is measured.
class BufferPort : public BytePort
{
public:
    const std::uint8_t *data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;

    void PurgeRX() override { pos = size; }
    void PurgeTX() override { }
    void WriteData(const void *, int) override { }
    bool WaitSent(int) override { return true; }
    int InBufUsed() override { return static_cast<int>(size - pos); }
    std::uint8_t ReadChar() override { return data[pos++]; }
    void ReadData(void *buffer, int count) override
    {
        std::memcpy(buffer, data + pos, static_cast<std::size_t>(count));
        pos += static_cast<std::size_t>(count);
    }
};

class NullTimer : public TimeoutTimer
{
public:
    void Start() override { }
    void Stop() override { }
};

class NullWindow : public WindowServices
{
public:
    int reports = 0;
    void AppendLog(const std::u16string &) override { }
    TDeviceSettings ReadNewSettings() override { return {}; }
    void ShowCurrentSettings(const TDeviceSettings &) override { ++reports; }
    void MarkDifferingSettings(const std::vector<SettingsField> &) override { }
    void ShowMessageBox(const std::u16string &, const std::u16string &, MessageIcon) override { }
};

std::vector<std::uint8_t> noise(std::size_t size)
{
    std::mt19937 random(42);
    std::vector<std::uint8_t> bytes(size);
    for (auto &b : bytes) {
        b = static_cast<std::uint8_t>(random());
        if (b == DeviceSignature[0])
            b = 0; // a lead byte would consume its neighbours as a failed signature
    }
    return bytes;
}

std::vector<std::uint8_t> reportBytes()
{
    const std::string text = "+79161234567+79161234568+79161234569+79161234570042";
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

void BM_BuildSettingsWriteFrame(benchmark::State &state)
{
    const TDeviceSettings texts {
        u"123", u"+79990000000", u"+7 999 000 00", u"+79990000000", u"+7999ЛОРК000"};
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildSettingsWriteFrame(texts));
}
BENCHMARK(BM_BuildSettingsWriteFrame);

void BM_ParseSettingsReport(benchmark::State &state)
{
    const auto bytes = reportBytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(ParseSettingsReport(bytes.data(), bytes.size()));
}
BENCHMARK(BM_ParseSettingsReport);

// Noise of the given size, then the signature and a report, delivered in chunks of 4 KiB as the
// port would raise its events.
void BM_HuntSignatureThroughNoise(benchmark::State &state)
{
    auto stream = noise(static_cast<std::size_t>(state.range(0)));
    stream.insert(stream.end(), DeviceSignature.begin(), DeviceSignature.end());
    const auto report = reportBytes();
    stream.insert(stream.end(), report.begin(), report.end());

    for (auto _ : state) {
        BufferPort port;
        NullTimer timer;
        NullTimer reportTimer;
        NullWindow window;
        DeviceExchange exchange(port, timer, reportTimer, window);
        exchange.StartSetupMode();
        port.data = stream.data();
        for (std::size_t end = 0; end < stream.size();) {
            end = std::min(stream.size(), end + 4096);
            port.size = end;
            exchange.BytesReceived(port.InBufUsed());
        }
        if (window.reports != 1)
            state.SkipWithError("the report was not recognised");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_HuntSignatureThroughNoise)->Arg(64 << 10)->Arg(1 << 20);

} // namespace

BENCHMARK_MAIN();
