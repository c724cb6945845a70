#pragma once

#include "link/PortNaming.h"
#include "tests/support/WaitUntil.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <exception>
#include <string>
#include <vector>

namespace linktest {

using testsupport::kPatienceMs;
using testsupport::waitUntil;

// Runs the event loop for a while: only to show that something does NOT happen.
void spinFor(int ms);

// A folder standing in for /dev, holding links named like serial devices.
class DeviceDir
{
public:
    DeviceDir();
    // Adds name -> target; target may be missing, which makes a dangling link.
    void link(const std::string &name, const std::string &target);
    // Opens the folder to other users (the permission test runs a child as nobody).
    void openToEveryone();
    std::string path() const;
    seriallink::PortNaming naming() const { return seriallink::PortNaming(path()); }

private:
    QTemporaryDir m_dir;
};

// Runs this test program as user nobody, in the given extra groups, trying to open comNumber in
// deviceDir; returns what it printed (the error message, or "opened"). Needs root.
std::string tryOpenAsNobody(
    const std::string &deviceDir, int comNumber, const std::string &groups = std::string());

} // namespace linktest
