#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

namespace seriallink::detail {

// Serial devices in the folder may have come or gone; removed names the entries removed since the
// last call (where the system tells).
using DevicesChanged = std::function<void(const std::set<std::string> &removed)>;

// Keeps calling changed, on the thread that made it, until destroyed.
class DeviceNotifier
{
public:
    virtual ~DeviceNotifier() = default;
};

// One file per system; nothing when the system will not watch.
std::unique_ptr<DeviceNotifier> watchDevices(const std::string &deviceDir, DevicesChanged changed);

// Whether this program may open the device for reading and writing now.
bool readyToOpen(const std::string &path);

} // namespace seriallink::detail
