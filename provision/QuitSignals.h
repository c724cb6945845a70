#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace provision {

// Runs quit on the thread that called this, in its event loop, when the system asks the program
// to end (logging out, shutting down, kill, Ctrl+C: SIGTERM, SIGHUP, SIGINT, SIGQUIT), so that it
// ends as its close box ends it and leaves no lock behind; quit is told which signal came, and
// must not throw. The handlers stay while the returned object lives.
std::unique_ptr<QObject> QuitOnSignals(std::function<void(int signal)> quit);

} // namespace provision
