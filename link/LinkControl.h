#pragma once

#include <string>

namespace protocol {
class DeviceExchange;
}

namespace seriallink {

class TAfComPort;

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
};

// Opens and closes the port and keeps the window and the exchange in step with it.
class LinkControl
{
public:
    LinkControl(TAfComPort &port, LinkView &view, protocol::DeviceExchange &exchange);

    // btnOpenPortClick: opens or closes, depending on the port box.
    void OpenOrClose();
    // afComPortOpen
    void ShowOpenState();
    // afComPortClose
    void ShowClosedState();

private:
    TAfComPort &m_port;
    LinkView &m_view;
    protocol::DeviceExchange &m_exchange;
};

} // namespace seriallink
