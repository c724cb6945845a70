#pragma once

#include "PortNaming.h"

#include <optional>
#include <string>

namespace protocol {
class DeviceExchange;
class TimeoutTimer;
} // namespace protocol

namespace seriallink {

class TAfComPort;
class PortError;

enum class PortState { Closed, Open };

// What link control needs of the main window. The window chooses its own words.
class LinkView
{
public:
    virtual ~LinkView() = default;
    // The port counts as open exactly while the port box is disabled.
    virtual bool PortBoxEnabled() = 0;
    // The port box's value, already pulled into 1..256.
    virtual int PortNumber() = 0;
    // The port box, the open button's caption, and the two device buttons ("Перевод прибора в
    // режим настройки" and "Записать настройки") as they are in that state.
    virtual void ShowPortState(PortState state) = 0;
    // The log line for port comNumber having just opened or closed.
    virtual void LogPortState(PortState state, int comNumber) = 0;
    // The log line for an opening that failed; message is the component's own.
    virtual void LogOpenFailure(const std::string &message) = 0;
    // A log line that warns of something about the port just opened; message is the component's.
    virtual void LogPortWarning(const std::string &message) = 0;
    // Tells the operator that the device went away and the port was closed for it.
    virtual void ReportDeviceLost(const PortError &error) = 0;
    // The log line for the lost adapter having come back.
    virtual void LogAdapterBack() = 0;
    // Puts comNumber into the port box, as the operator would.
    virtual void ShowPortNumber(int comNumber) = 0;
};

// Opens and closes the port and keeps the window and the exchange in step with it. It alone
// knows whether the operator closed the port or the device went away; after a loss it waits for
// the adapter to come back (at the same path, or with the same USB serial number) and opens the
// port again, until the operator opens a port or chooses another number.
class LinkControl
{
public:
    // detectTimer is the exchange's timeout of the signature hunt.
    LinkControl(TAfComPort &port, LinkView &view, protocol::DeviceExchange &exchange,
        protocol::TimeoutTimer &detectTimer);

    // The operator pressed the open button: opens or closes, depending on the port box.
    void OpenOrClose();
    // The port has opened.
    void PortOpened();
    // The port has closed, by the operator's hand or because its device went away.
    void PortClosed();
    // The port was closed because its device went away (PortClosed came first).
    void DeviceLost(const PortError &error);
    // A serial device has appeared. When it is the lost adapter, logs its return and opens the
    // port as the open button does; true then.
    bool DeviceArrived(const PortInfo &port);
    // The operator chose a port number: the lost adapter is no longer waited for.
    void NumberChosen();
    bool AwaitingAdapter() const { return m_awaited.has_value(); }

private:
    // At the lost adapter's path, or with its USB serial number.
    bool isAwaited(const PortInfo &port) const;

    TAfComPort &m_port;
    LinkView &m_view;
    protocol::DeviceExchange &m_exchange;
    protocol::TimeoutTimer &m_detectTimer;
    // Set while the operator's own press closes the port.
    bool m_operatorCloses = false;
    // The device as it was when the port opened.
    std::optional<PortInfo> m_openDevice;
    // Set from a loss until the adapter is back or the operator acts.
    std::optional<PortInfo> m_awaited;
};

} // namespace seriallink
