#pragma once

#include <string>

namespace protocol {
class DeviceExchange;
}

namespace seriallink {

class TAfComPort;

// What link control needs of the main window.
class LinkView
{
public:
    virtual ~LinkView() = default;
    // The port counts as open exactly while the port box is disabled.
    virtual bool PortBoxEnabled() = 0;
    // The port box's value, already pulled into 1..256.
    virtual int PortNumber() = 0;
    virtual void SetPortBoxEnabled(bool enabled) = 0;
    virtual void SetOpenButtonCaption(const std::u16string &caption) = 0;
    // "Перевод прибора в режим настройки" and "Записать настройки" together.
    virtual void SetDeviceButtonsEnabled(bool enabled) = 0;
    virtual void AppendLog(const std::u16string &line) = 0;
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
