#pragma once

#include "PortError.h"
#include "PortNaming.h"

#include <optional>
#include <string>

namespace protocol {
class DeviceExchange;
} // namespace protocol

namespace seriallink {

class TAfComPort;

enum class PortState { Closed, Open };

// What link control tells its front end. It only tells: the front end chooses its own words and
// shows what it is told.
class LinkView
{
public:
    virtual ~LinkView() = default;
    // The port is in that state now: what the operator can do follows it.
    virtual void ShowPortState(PortState state) = 0;
    // Port comNumber, device, has just opened or closed.
    virtual void LogPortState(PortState state, int comNumber, const std::string &device) = 0;
    // An opening failed; the error is thrown on to the operator's action.
    virtual void LogOpenFailure(const PortError &error) = 0;
    // Another program has the port just opened open too.
    virtual void LogPortShared(int comNumber, const std::string &device, const Sharer &sharer) = 0;
    // The device went away and the port was closed for it: the operator is told at once.
    virtual void ReportPortError(const PortError &error) = 0;
    // The lost adapter came back.
    virtual void LogAdapterBack() = 0;
    // The port number is comNumber now, as if the operator had chosen it.
    virtual void ShowPortNumber(int comNumber) = 0;
    // A serial device came, went, or went right after it came.
    virtual void LogPortArrived(const PortInfo &port) = 0;
    virtual void LogPortLeft(const PortInfo &port) = 0;
    virtual void LogPortVanished(const PortInfo &port, bool brailleService) = 0;
    // A new device whose number the operator may want, unless choosing one already.
    virtual void OfferPortNumber(int comNumber) = 0;
};

// Handles the port's opening and closing, the devices that come and go, and the reopening of a
// lost adapter; it tells its front end what happened and never asks it.
//
// It alone knows whether the operator closed the port or the device went away. After a loss it
// waits for the adapter to come back (at the same path, or with the same USB serial number) and
// opens the port again, until the operator opens a port or chooses another number. A device that
// comes while the port is closed and no adapter is awaited is offered as the port to open.
class LinkControl
{
public:
    LinkControl(TAfComPort &port, LinkView &view, protocol::DeviceExchange &exchange);

    // The operator opens or closes the port: opens comNumber (the number chosen) while the
    // port is closed, closes it while it is open. A failed opening is logged and thrown.
    void OpenOrClose(int comNumber);
    // The port has opened.
    void PortOpened();
    // The port knows which other programs have it open too (a moment after PortOpened).
    void SharersKnown();
    // The port has closed, by the operator's hand or because its device went away.
    void PortClosed();
    // The port was closed because its device went away (PortClosed came first).
    void DeviceLost(const PortError &error);
    // The port watcher's news.
    void PortArrived(const PortInfo &port);
    void PortLeft(const PortInfo &port);
    void PortVanishedSoon(const PortInfo &port, bool brailleService);
    // The operator chose a port number: the lost adapter is no longer waited for.
    void NumberChosen();

private:
    void open(int comNumber);
    // When port is the lost adapter: tells of its return and opens it as the operator would.
    bool reopenIfAwaited(const PortInfo &port);
    // At the lost adapter's path, or with its USB serial number.
    bool isAwaited(const PortInfo &port) const;

    TAfComPort &m_port;
    LinkView &m_view;
    protocol::DeviceExchange &m_exchange;
    // Set while the operator's own press closes the port.
    bool m_operatorCloses = false;
    // The device as it was when the port opened.
    std::optional<PortInfo> m_openDevice;
    // Set from a loss until the adapter is back or the operator acts.
    std::optional<PortInfo> m_awaited;
};

} // namespace seriallink
