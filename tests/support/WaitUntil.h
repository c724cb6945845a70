#pragma once

#include <QDeadlineTimer>
#include <QTest>

namespace testsupport {

// Bounds a hang; never a measure of speed.
constexpr int kPatienceMs = 5000;

// Runs the event loop in small steps until pred() holds or the patience runs out.
template <class Pred> bool waitUntil(Pred pred, int timeoutMs = kPatienceMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        QTest::qWait(2);
    }
    return true;
}

} // namespace testsupport
