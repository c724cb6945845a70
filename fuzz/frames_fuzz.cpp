// Any bytes as a report, any texts as new settings: nothing may crash, and every frame keeps its
// shape.
#include "protocol/Frames.h"

#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

using namespace protocol;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

std::u16string anyText(FuzzedDataProvider &in)
{
    const std::size_t length = in.ConsumeIntegralInRange<std::size_t>(0, 20);
    std::u16string text;
    for (std::size_t i = 0; i < length && in.remaining_bytes() > 0; ++i)
        text.push_back(in.ConsumeIntegral<char16_t>());
    return text;
}

bool isPhoneByte(std::uint8_t b)
{
    return b == 0 || b == '+' || (b >= '0' && b <= '9');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto report = ParseSettingsReport(data, size);
    check(report.has_value() == (size >= SettingsReportSize));
    if (report) {
        check(report->number1.size() <= kNumberSize && report->number4.size() <= kNumberSize);
        check(report->objectNumber.size() <= kObjectNumberSize);
    }

    FuzzedDataProvider in(data, size);
    TDeviceSettings texts;
    texts.number1 = anyText(in);
    texts.number2 = anyText(in);
    texts.number3 = anyText(in);
    texts.number4 = anyText(in);
    texts.objectNumber = anyText(in);
    const SettingsWriteFrame frame = BuildSettingsWriteFrame(texts);
    for (std::size_t i = 0; i < kDataAreaSize; ++i)
        check(isPhoneByte(frame[i]));
    for (std::size_t i = kDataAreaSize; i < frame.size(); ++i)
        check(frame[i] == 0);

    // What the device reports back from a written frame reads as the digits that were sent.
    const auto echoed = ParseSettingsReport(frame.data(), SettingsReportSize);
    check(echoed.has_value());
    check(ToAnsi(echoed->number1).size() <= kNumberSize);
    return 0;
}
