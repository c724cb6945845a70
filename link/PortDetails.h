#pragma once

#include "PortNaming.h"

#include <vector>

namespace seriallink::detail {

// Fills in what the system knows of each port, one file per system: on Linux what the device
// says of itself in sysfs and what udev's hardware database adds, on Windows what the Device
// Manager shows.
void describePorts(std::vector<PortInfo> &ports);

} // namespace seriallink::detail
