#pragma once

#include <QObject>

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

// Connects a signal to one of the receiver's handlers, which takes the signal's sender, as the
// window's handlers do; the handler runs in Guarded.
template <class Sender, class Signal, class Receiver>
void ConnectGuarded(
    Sender *sender, Signal signal, Receiver *receiver, void (Receiver::*handler)(QObject *))
{
    QObject::connect(sender, signal, receiver,
        [sender, receiver, handler] { Guarded([&] { (receiver->*handler)(sender); }); });
}

} // namespace ui
