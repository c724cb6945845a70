#pragma once

#include "link/PortNaming.h"

#include <QTemporaryDir>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testsupport {

// Terminals that a device folder's links may lead to where a test needs a serial port that is
// there but never opened: two, for a device made anew. /dev/null and files are no serial ports.
inline const std::string kTerminal = "/dev/tty";
inline const std::string kOtherTerminal = "/dev/ptmx";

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
        std::error_code error;
        std::filesystem::create_symlink(target, where, error);
        if (error)
            throw std::runtime_error("cannot link " + where);
    }
    // Opens the folder to other users (tests that run a child as nobody).
    void openToEveryone()
    {
        using std::filesystem::perms;
        std::error_code ignored;
        std::filesystem::permissions(path(),
            perms::owner_all | perms::group_read | perms::group_exec | perms::others_read
                | perms::others_exec,
            ignored);
    }
    std::string path() const { return m_dir.path().toStdString(); }
    seriallink::PortNaming naming() const { return seriallink::PortNaming(path()); }

private:
    QTemporaryDir m_dir;
};

} // namespace testsupport
