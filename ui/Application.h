#pragma once

#include "Guard.h"
#include "MessageBoxes.h"

#include <QString>

#include <exception>
#include <optional>

class TForm1;

namespace ui {

// The application title: the caption of the application's error box.
QString ApplicationTitle();
void SetApplicationTitle(const QString &title);

// A full stop is added when the message is not empty and its last character's code is above
// that of the full stop: after a letter or digit, not after '.', ')' or a blank.
QString WithFullStop(const QString &message);

// The application's error box (message with the full-stop rule, application title, stop icon,
// OK) shown through show.
ErrorReporter ErrorBoxReporter(MessageBoxFn show);

// The real error box: modal, owned by the active window.
void ShowErrorBox(std::exception_ptr error);

// Sets up the running application object as the program uses it: its names and font, the
// application title, and the error box as the place every handler's error goes. Returns the
// reporter it replaced.
ErrorReporter SetUpApplication();

// Shows the window, gives the application its icon once the window is on its way, and runs the
// event loop until the window is closed, or the system asks the program to end, which closes it
// the same way.
void RunWindow(TForm1 &form);

// --version or --help among the arguments: the answer printed to standard output, as a console
// program prints it, with no display and no box; returns the exit code (0, or 1 when it could not
// be written). Anything else is left to the window: nothing.
std::optional<int> AnswerWithoutWindow(int argc, char **argv);

// Start-up, event loop, exit. Always returns 0, but after --version or --help (see above).
int RunApplication(int argc, char **argv);

} // namespace ui
