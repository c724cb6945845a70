#pragma once

#include <optional>
#include <string>

namespace seriallink {

inline constexpr int kMinComNumber = 1;
inline constexpr int kMaxComNumber = 256;

// Which device a COM number stands for on this machine.
//
// Linux: numbers are handed out in order to the existing ttyS0, ttyS1, ... (up to the first
// missing index), then ttyUSB0, ..., then ttyACM0, ..., the numbering Wine gives the same machine.
// Windows: COMn, with the \\.\ prefix from COM10 upward.
class PortNaming
{
public:
    // deviceDir is where the tty nodes live; tests point it at a folder of links.
    explicit PortNaming(std::string deviceDir = "/dev");

    // The device path for comNumber, or nothing when no device has that number.
    std::optional<std::string> DevicePath(int comNumber) const;

    const std::string &deviceDir() const { return m_deviceDir; }

private:
    std::string m_deviceDir;
};

} // namespace seriallink
