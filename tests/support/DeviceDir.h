#pragma once

#include "link/PortNaming.h"

#include <QTemporaryDir>

#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

// A folder standing in for /dev, holding links named like serial devices.
class DeviceDir
{
public:
    DeviceDir()
    {
        if (!m_dir.isValid())
            throw std::runtime_error("no temporary folder");
    }
    // Adds name -> target; target may be missing, which makes a dangling link.
    void link(const std::string &name, const std::string &target)
    {
        const std::string where = path() + "/" + name;
        if (::symlink(target.c_str(), where.c_str()) != 0)
            throw std::runtime_error("cannot link " + where);
    }
    // Opens the folder to other users (tests that run a child as nobody).
    void openToEveryone() { ::chmod(path().c_str(), 0755); }
    std::string path() const { return m_dir.path().toStdString(); }
    seriallink::PortNaming naming() const { return seriallink::PortNaming(path()); }

private:
    QTemporaryDir m_dir;
};

} // namespace testsupport
