#pragma once

#include <string>

namespace seriallink {

// Whether the braille-display service brltty runs (procDir lists the processes); it takes USB
// serial adapters of some makes for itself. Always false where there is no such service.
bool BrailleServiceRunning(const std::string &procDir = "/proc");

} // namespace seriallink
