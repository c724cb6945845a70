#pragma once

#include "link/PortError.h"
#include "tests/support/DeviceDir.h"
#include "tests/support/WaitUntil.h"

#include <string>

namespace linktest {

using testsupport::DeviceDir;
using testsupport::kPatienceMs;
using testsupport::spinFor;
using testsupport::waitUntil;

// What the operator reads of the error.
std::string message(const seriallink::PortError &error);

// The messages of a port in use and of a lost device, for port as opening names it, e.g.
// "COM1 (/tmp/x/ttyS0)".
std::string busyMessage(const std::string &port, const std::string &program, long pid);
std::string lostDeviceMessage(const std::string &port);

// Runs this test program as user nobody, in the given extra groups, trying to open comNumber in
// deviceDir; returns what it printed (the error message, or "opened"). Needs root.
std::string tryOpenAsNobody(
    const std::string &deviceDir, int comNumber, const std::string &groups = std::string());

} // namespace linktest
