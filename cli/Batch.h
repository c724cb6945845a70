#pragma once

#include "Console.h"
#include "UnitSession.h"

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

// Works through the list of objects loaded into the session's unit's work, on its open port, from
// the row in the new settings: each unit awaited, written, checked once power comes again and
// recorded; where to go next is the list's work's to say. Returns the exit code.
int RunBatch(UnitSession &session, Console &console, const BatchOptions &options);

} // namespace cli
