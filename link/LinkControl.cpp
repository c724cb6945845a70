#include "LinkControl.h"

#include "TAfComPort.h"
#include "protocol/DeviceExchange.h"

namespace seriallink {

LinkControl::LinkControl(TAfComPort &port, LinkView &view, protocol::DeviceExchange &exchange)
    : m_port(port)
    , m_view(view)
    , m_exchange(exchange)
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
    m_port.Close();
}

void LinkControl::ShowOpenState()
{
    m_view.LogPortState(PortState::Open, m_port.ComNumber());
    m_view.ShowPortState(PortState::Open);
    m_exchange.Reset();
}

void LinkControl::ShowClosedState()
{
    m_view.LogPortState(PortState::Closed, m_port.ComNumber());
    // The device buttons are off already when the operator closed the port, but not when the
    // device was lost.
    m_view.ShowPortState(PortState::Closed);
    m_exchange.Reset();
}

} // namespace seriallink
