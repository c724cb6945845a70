#pragma once

#include "tests/support/DeviceDir.h"
#include "tests/support/WaitUntil.h"

#include <string>

namespace linktest {

using testsupport::DeviceDir;
using testsupport::kPatienceMs;
using testsupport::spinFor;
using testsupport::waitUntil;

// Runs this test program as user nobody, in the given extra groups, trying to open comNumber in
// deviceDir; returns what it printed (the error message, or "opened"). Needs root.
std::string tryOpenAsNobody(
    const std::string &deviceDir, int comNumber, const std::string &groups = std::string());

} // namespace linktest
