#pragma once

#include <QString>

#include <algorithm>
#include <cstring>
#include <string>
#include <unistd.h>

namespace testsupport {

// Where QSerialPort puts the lock of a device: the first of its folders this user may write.
inline QString lockFile(const std::string &device)
{
    std::string name = device.substr(std::strlen("/dev/"));
    std::replace(name.begin(), name.end(), '/', '_');
    for (const char *folder : {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
             "/tmp", "/var/tmp", "/var/lock/lockdev", "/run/lock"}) {
        if (::access(folder, R_OK | W_OK) == 0)
            return QString::fromStdString(std::string(folder) + "/LCK.." + name);
    }
    return QString();
}

} // namespace testsupport
