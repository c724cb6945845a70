#include "LinkControl.h"

#include "TAfComPort.h"
#include "protocol/DeviceExchange.h"

#include <QScopeGuard>

namespace seriallink {

LinkControl::LinkControl(TAfComPort &port, LinkView &view, protocol::DeviceExchange &exchange,
    protocol::TimeoutTimer &detectTimer)
    : m_port(port)
    , m_view(view)
    , m_exchange(exchange)
    , m_detectTimer(detectTimer)
{ }

void LinkControl::OpenOrClose()
{
    if (m_view.PortBoxEnabled()) {
        m_port.SetComNumber(m_view.PortNumber());
        try {
            m_port.Open();
        } catch (const PortError &error) {
            // Logged here, shown by the error box further up.
            m_view.LogOpenFailure(error.what());
            throw;
        }
        return;
    }
    m_view.ShowPortState(PortState::Closed);
    m_operatorCloses = true;
    const auto done = qScopeGuard([this] { m_operatorCloses = false; });
    m_port.Close();
}

void LinkControl::PortOpened()
{
    m_view.LogPortState(PortState::Open, m_port.ComNumber());
    for (const std::string &warning : m_port.OpenWarnings())
        m_view.LogPortWarning(warning);
    m_view.ShowPortState(PortState::Open);
    m_exchange.Reset();
}

void LinkControl::PortClosed()
{
    m_view.LogPortState(PortState::Closed, m_port.ComNumber());
    // The device buttons are off already when the operator closed the port, but not when the
    // device was lost.
    m_view.ShowPortState(PortState::Closed);
    m_exchange.Reset();
    // The operator's own close leaves a running timeout to come as usual; a port that closed
    // because the device went away shows the loss, and no timeout box may follow it.
    if (!m_operatorCloses)
        m_detectTimer.Stop();
}

void LinkControl::DeviceLost(const PortError &error)
{
    m_view.ReportDeviceLost(error);
}

} // namespace seriallink
