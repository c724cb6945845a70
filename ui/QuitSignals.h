#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace ui {

// Runs quit on the user-interface thread when the system asks the program to end (logging out,
// shutting down, kill, Ctrl+C: SIGTERM, SIGHUP, SIGINT, SIGQUIT), so that it ends as its close
// box ends it and leaves no lock behind. The handlers stay while the returned object lives.
std::unique_ptr<QObject> QuitOnSignals(std::function<void()> quit);

} // namespace ui
