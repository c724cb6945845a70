#include "LinkControl.h"

#include "TAfComPort.h"
#include "protocol/DeviceExchange.h"

#include <QScopeGuard>

namespace seriallink {

LinkControl::LinkControl(TAfComPort &port, LinkView &view, protocol::DeviceExchange &exchange)
    : m_port(port)
    , m_view(view)
    , m_exchange(exchange)
{ }

void LinkControl::OpenOrClose(int comNumber)
{
    m_awaited.reset();
    if (!m_port.Active()) {
        open(comNumber);
        return;
    }
    m_view.ShowPortState(PortState::Closed);
    m_operatorCloses = true;
    const auto done = qScopeGuard([this] { m_operatorCloses = false; });
    m_port.Close();
}

void LinkControl::open(int comNumber)
{
    m_port.SetComNumber(comNumber);
    try {
        m_port.Open();
    } catch (const PortError &error) {
        // Told here, shown by whoever catches it further up.
        m_view.LogOpenFailure(error);
        throw;
    }
}

void LinkControl::PortOpened()
{
    m_awaited.reset();
    m_openDevice = m_port.naming().Port(m_port.ComNumber());
    m_view.LogPortState(PortState::Open, m_port.ComNumber(), m_port.DevicePath());
    m_view.ShowPortState(PortState::Open);
    m_exchange.Reset();
}

void LinkControl::SharersKnown()
{
    for (const Sharer &sharer : m_port.OpenSharers())
        m_view.LogPortShared(m_port.ComNumber(), m_port.DevicePath(), sharer);
}

void LinkControl::PortClosed()
{
    m_view.LogPortState(PortState::Closed, m_port.ComNumber(), m_port.DevicePath());
    // The front end showed the closed state already when the operator closed the port, but not when
    // the device was lost.
    m_view.ShowPortState(PortState::Closed);
    // The operator's own close leaves a running timeout to come as usual; a port that closed
    // because the device went away shows the loss, and no timeout warning may follow it.
    if (m_operatorCloses) {
        m_exchange.Reset();
        return;
    }
    m_exchange.DeviceLost();
    // Only a lost device closes the port otherwise, here or inside a write.
    m_awaited = m_openDevice;
}

void LinkControl::DeviceLost(const PortError &error)
{
    // Showing the loss may run an event loop (a modal box), in which the adapter may come back.
    m_view.ReportPortError(error);
    // Or it came back before its loss was seen (a moment without power).
    if (!m_awaited)
        return;
    // The node the adapter left may linger a moment: that is not it.
    const NodeId dead = m_awaited->node;
    for (const PortInfo &port : m_port.naming().Ports()) {
        if (port.node != dead && reopenIfAwaited(port))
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

bool LinkControl::reopenIfAwaited(const PortInfo &port)
{
    if (!m_awaited || m_port.Active() || !isAwaited(port))
        return false;
    m_awaited.reset();
    m_view.LogAdapterBack();
    m_view.ShowPortNumber(port.comNumber);
    open(port.comNumber);
    return true;
}

void LinkControl::PortArrived(const PortInfo &port)
{
    m_view.LogPortArrived(port);
    if (reopenIfAwaited(port))
        return;
    // The adapter just plugged in is the one wanted; but not while a lost adapter is awaited.
    if (!m_port.Active() && !m_awaited)
        m_view.OfferPortNumber(port.comNumber);
}

void LinkControl::PortLeft(const PortInfo &port)
{
    m_view.LogPortLeft(port);
}

void LinkControl::PortVanishedSoon(const PortInfo &port, bool brailleService)
{
    m_view.LogPortVanished(port, brailleService);
}

void LinkControl::NumberChosen()
{
    m_awaited.reset();
}

} // namespace seriallink
