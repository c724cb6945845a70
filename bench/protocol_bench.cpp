// The core's own speed: frames, and hunting the signature through noise.
#include "protocol/DeviceExchange.h"
#include "tests/support/DeviceBytes.h"
#include "tests/support/FakeExchangeParts.h"
#include "tests/support/FrameRows.h"
#include "tests/support/MemoryPort.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace protocol;

namespace {

using testsupport::FakeTimer;
using testsupport::FakeWindow;
using testsupport::MemoryPort;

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
    const auto bytes = testsupport::report(testsupport::kSampleRow.data);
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
    const auto report = testsupport::report(testsupport::kSampleRow.data);
    stream.insert(stream.end(), report.begin(), report.end());

    for (auto _ : state) {
        // As cheap as a port can be, so that the hunt is what is measured.
        MemoryPort port;
        port.recording = false;
        FakeTimer timer;
        FakeTimer reportTimer;
        FakeWindow window;
        DeviceExchange exchange(port, timer, reportTimer, window);
        exchange.StartSetupMode();
        for (std::size_t begin = 0; begin < stream.size();) {
            const std::size_t end = std::min(stream.size(), begin + 4096);
            port.arrive(stream.data() + begin, end - begin);
            begin = end;
            exchange.BytesReceived(port.InBufUsed());
        }
        if (window.shown.size() != 1)
            state.SkipWithError("the report was not recognised");
        if (!port.misuse.empty())
            state.SkipWithError("read more than was buffered");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_HuntSignatureThroughNoise)->Arg(64 << 10)->Arg(1 << 20);

} // namespace

BENCHMARK_MAIN();
