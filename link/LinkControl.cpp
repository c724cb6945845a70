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
    m_awaited.reset();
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
    m_awaited.reset();
    m_openDevice = m_port.naming().Port(m_port.ComNumber());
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
    if (!m_operatorCloses) {
        m_detectTimer.Stop();
        // Only a lost device closes the port otherwise, here or inside a write.
        m_awaited = m_openDevice;
    }
}

void LinkControl::DeviceLost(const PortError &error)
{
    // The error box runs an event loop, in which the adapter may come back already.
    m_view.ReportDeviceLost(error);
    // Or it came back before its loss was seen (a moment without power).
    if (!m_awaited)
        return;
    // The node the adapter left may linger a moment: that is not it.
    const NodeId dead = m_awaited->node;
    for (const PortInfo &port : m_port.naming().Ports()) {
        if (port.node != dead && DeviceArrived(port))
            return;
    }
}

bool LinkControl::isAwaited(const PortInfo &port) const
{
    const bool samePath = port.path == m_awaited->path;
    const bool sameSerial
        = !m_awaited->serialNumber.empty() && port.serialNumber == m_awaited->serialNumber;
    return samePath || sameSerial;
}

bool LinkControl::DeviceArrived(const PortInfo &port)
{
    if (!m_awaited || m_port.Active() || !isAwaited(port))
        return false;
    m_awaited.reset();
    m_view.LogAdapterBack();
    if (m_view.PortNumber() != port.comNumber)
        m_view.ShowPortNumber(port.comNumber);
    OpenOrClose();
    return true;
}

void LinkControl::NumberChosen()
{
    m_awaited.reset();
}

} // namespace seriallink
