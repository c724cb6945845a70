#pragma once

#include "protocol/Frames.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

// The bytes on the line, typed out here rather than taken from the protocol, so that a test sees
// it when the protocol's own layout is wrong. No Qt: the protocol tests, benchmarks and fuzzers
// use it too.
namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// Configurator to device: enter setup mode.
inline const Bytes kSetupRequest {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
// Device to configurator: the answer to it, followed by a report.
inline const Bytes kSignature {0x11, 0x22, 0x33, 0x44};

// What a device stores: number 1 to 4 at offsets 0, 12, 24 and 36, twelve bytes each, then the
// object number at 48, three bytes. The same bytes open a report and a write frame.
using DataArea = std::array<std::uint8_t, 51>;

// The data area holding ASCII texts, each followed by zero bytes to the end of its field and cut
// at its end.
inline DataArea deviceData(const protocol::TDeviceSettings &texts)
{
    DataArea data {};
    const struct
    {
        const std::u16string &text;
        std::size_t offset, size;
    } fields[] = {{texts.number1, 0, 12}, {texts.number2, 12, 12}, {texts.number3, 24, 12},
        {texts.number4, 36, 12}, {texts.objectNumber, 48, 3}};
    for (const auto &field : fields) {
        for (std::size_t i = 0; i < field.size && i < field.text.size(); ++i)
            data[field.offset + i] = static_cast<std::uint8_t>(field.text[i]);
    }
    return data;
}

// A report: the data area and a 52nd byte that nobody reads.
// The 51 data bytes typed out: numbers 1 to 4 of 12 bytes each, then the object number.
template <std::size_t N> DataArea storedBytes(const char (&text)[N])
{
    static_assert(N - 1 == std::tuple_size_v<DataArea>);
    DataArea data {};
    std::memcpy(data.data(), text, data.size());
    return data;
}

inline Bytes report(const DataArea &data, std::uint8_t last = 0)
{
    Bytes bytes(data.begin(), data.end());
    bytes.push_back(last);
    return bytes;
}

// A write frame: the data area and 29 zero bytes, 80 in all.
inline Bytes writeFrame(const DataArea &data)
{
    Bytes bytes(data.begin(), data.end());
    bytes.resize(80, 0);
    return bytes;
}

} // namespace testsupport
