#include "LinkControl.h"

#include "TAfComPort.h"
#include "protocol/DeviceExchange.h"

#include <QString>

namespace seriallink {

namespace {

const std::u16string kOpenCaption = u"Открыть порт";
const std::u16string kCloseCaption = u"Закрыть порт";
const std::u16string kOpenedLine = u"Открыт порт COM";
const std::u16string kClosedLine = u"Закрыт порт COM";
const std::u16string kOpenFailedPrefix = u"Ошибка открытия COM-порта: ";

std::u16string decimal(int number)
{
    return QString::number(number).toStdU16String();
}

} // namespace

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
            m_view.AppendLog(kOpenFailedPrefix + QString::fromUtf8(error.what()).toStdU16String());
            throw;
        }
        return;
    }
    m_view.SetOpenButtonCaption(kOpenCaption);
    m_view.SetPortBoxEnabled(true);
    m_view.SetDeviceButtonsEnabled(false);
    m_port.Close();
}

void LinkControl::ShowOpenState()
{
    m_view.AppendLog(kOpenedLine + decimal(m_port.ComNumber()));
    m_view.SetOpenButtonCaption(kCloseCaption);
    m_view.SetPortBoxEnabled(false);
    m_view.SetDeviceButtonsEnabled(true);
    m_exchange.Reset();
}

void LinkControl::ShowClosedState()
{
    m_view.AppendLog(kClosedLine + decimal(m_port.ComNumber()));
    m_view.SetOpenButtonCaption(kOpenCaption);
    m_view.SetPortBoxEnabled(true);
    // Already off when the operator closed the port, but not when the device was lost.
    m_view.SetDeviceButtonsEnabled(false);
    m_exchange.Reset();
}

} // namespace seriallink
