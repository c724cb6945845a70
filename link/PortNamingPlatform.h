#pragma once

#include <optional>
#include <string>

namespace seriallink::detail {

// The device for comNumber, one file per system; comNumber is already known to be in 1..256.
std::optional<std::string> platformDevicePath(const std::string &deviceDir, int comNumber);

} // namespace seriallink::detail
