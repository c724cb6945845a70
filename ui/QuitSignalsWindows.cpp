#include "QuitSignals.h"

namespace ui {

// Windows ends a window program by closing its windows (logging off, shutting down, the task
// manager's "End task"), which the close box's path handles already.
std::unique_ptr<QObject> QuitOnSignals(std::function<void()>)
{
    return std::make_unique<QObject>();
}

} // namespace ui
