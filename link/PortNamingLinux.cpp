#include "PortNamingPlatform.h"

#include <sys/stat.h>

namespace seriallink::detail {

namespace {

// In the order Wine hands out COM numbers, so that a machine shows the same numbers to
// Windows programs under Wine and to us.
const char *const kFamilies[] = {"ttyS", "ttyUSB", "ttyACM"};

bool exists(const std::string &path)
{
    // stat follows links: a link to a terminal that has gone names no device.
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace

std::optional<std::string> platformDevicePath(const std::string &deviceDir, int comNumber)
{
    const std::string prefix
        = deviceDir.empty() || deviceDir.back() == '/' ? deviceDir : deviceDir + '/';
    int remaining = comNumber - 1;
    for (const char *family : kFamilies) {
        for (int index = 0;; ++index) {
            std::string path = prefix + family + std::to_string(index);
            if (!exists(path))
                break;
            if (remaining == 0)
                return path;
            --remaining;
        }
    }
    return std::nullopt;
}

} // namespace seriallink::detail
