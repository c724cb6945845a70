#include "QuitSignals.h"

namespace provision {

// Windows ends a window program by closing its windows (logging off, shutting down, the task
// manager's "End task"), which the close box's path handles already.
std::unique_ptr<QObject> QuitOnSignals(std::function<void(int signal)>)
{
    return std::make_unique<QObject>();
}

} // namespace provision
