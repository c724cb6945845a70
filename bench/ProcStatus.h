#pragma once

#include <fstream>
#include <string>

namespace bench {

// A figure in KiB from a /proc/<pid>/status file, such as "VmHWM:"; -1 when it is not there.
inline long statusKiB(const std::string &statusPath, const char *key)
{
    std::ifstream status(statusPath);
    std::string word;
    while (status >> word) {
        if (word == key) {
            long value = -1;
            status >> value;
            return value;
        }
    }
    return -1;
}

} // namespace bench
