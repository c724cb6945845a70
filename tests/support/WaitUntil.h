#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

// Waiting on the event loop, for tests and benchmarks alike.
namespace testsupport {

// Bounds a hang; never a measure of speed.
constexpr int kPatienceMs = 5000;

// Runs the event loop until pred() holds or timeoutMs passes; returns pred(). Wakes at least every
// millisecond, since pred may watch another thread (the virtual device's).
template <class Pred> bool waitUntil(Pred pred, int timeoutMs = kPatienceMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(1);
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the event loop for ms: only to show that something does NOT happen meanwhile.
inline void spinFor(int ms)
{
    QDeadlineTimer deadline(ms);
    waitUntil([&deadline] { return deadline.hasExpired(); }, ms + 1000);
}

} // namespace testsupport
