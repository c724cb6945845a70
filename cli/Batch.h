#pragma once

#include "Console.h"
#include "UnitSession.h"

#include <vector>

namespace cli {

// What to do when a unit's read-back differs and nobody is at the terminal to say.
enum class OnMismatch { Stop, Skip, Retry };

struct BatchOptions
{
    // --wait's seconds for each unit.
    int waitSeconds = 60;
    OnMismatch onMismatch = OnMismatch::Stop;
    // Writes a unit already written from another verified row without asking.
    bool overwriteDone = false;
    // A person at the terminal answers the questions; without one the options decide.
    bool person = false;
};

// Works through the list of objects of the sessions' shared unit's work, on each session's open
// port at once, in one event loop: each port takes a row no other holds, awaits its unit, writes
// it, and once every port still working has written, one line asks for power again for all of
// them; each then checks its own unit. Where a port goes next is the list's work's to say; a port
// that stops gives its row back. Returns the exit code: 0 only when every row worked on was
// verified, else the gravest of the ports' codes.
int RunBatch(
    const std::vector<UnitSession *> &ports, Console &console, const BatchOptions &options);

} // namespace cli
