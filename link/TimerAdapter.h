#pragma once

#include "protocol/Interfaces.h"

#include <QTimer>

namespace seriallink {

// A Qt timer as the exchange sees it: starting it while it runs keeps the running count.
class TimerAdapter : public protocol::TimeoutTimer
{
public:
    explicit TimerAdapter(QTimer &timer)
        : m_timer(timer)
    { }
    void Start() override
    {
        if (!m_timer.isActive())
            m_timer.start();
    }
    void Stop() override { m_timer.stop(); }

private:
    QTimer &m_timer;
};

} // namespace seriallink
