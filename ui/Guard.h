#pragma once

#include <exception>
#include <functional>

namespace ui {

// Where errors go that nobody up the stack catches: the application's error box once the shell
// has installed it, standard error before that.
using ErrorReporter = std::function<void(std::exception_ptr)>;

// Installs the reporter and returns the one it replaces.
ErrorReporter SetErrorReporter(ErrorReporter reporter);

// Hands the error to the installed reporter. Never throws.
void ReportError(std::exception_ptr error) noexcept;

// Qt must never see an exception leave a slot: every call from Qt into our code runs in here.
template <class F> void Guarded(F &&f) noexcept
{
    try {
        f();
    } catch (...) {
        ReportError(std::current_exception());
    }
}

} // namespace ui
