#pragma once

#include "PortNaming.h"

#include <optional>
#include <string>
#include <vector>

namespace seriallink::detail {

// A serial device present now.
struct FoundDevice
{
    std::string path;
    NodeId node;
    // The number the system gives it itself (Windows); 0 where the count decides.
    int systemNumber = 0;
};

// The serial devices present now, one file per system: in Wine's order on Linux, as the system
// lists them on Windows.
std::vector<FoundDevice> platformPresentDevices(const std::string &deviceDir);

// The path of a number the system names itself, present or not (Windows); nothing where the count
// decides.
std::optional<std::string> platformFixedPath(int comNumber);

// Whether name is one the count goes by, such as ttyUSB12 (Linux).
bool isSerialName(const std::string &name);

} // namespace seriallink::detail
