#include "PortNaming.h"

#include "PortNamingPlatform.h"

#include <utility>

namespace seriallink {

PortNaming::PortNaming(std::string deviceDir)
    : m_deviceDir(std::move(deviceDir))
{ }

std::optional<std::string> PortNaming::DevicePath(int comNumber) const
{
    if (comNumber < kMinComNumber || comNumber > kMaxComNumber)
        return std::nullopt;
    return detail::platformDevicePath(m_deviceDir, comNumber);
}

} // namespace seriallink
