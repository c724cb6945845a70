#include "PortNamingPlatform.h"

namespace seriallink::detail {

std::optional<std::string> platformDevicePath(const std::string &, int comNumber)
{
    // Names above COM9 only open through the device namespace.
    const std::string name = "COM" + std::to_string(comNumber);
    return comNumber >= 10 ? "\\\\.\\" + name : name;
}

} // namespace seriallink::detail
