/*
 * Matches the given ports by COM number against one listing from Qt and copies over what it knows.
 * A port Qt does not list keeps the details it came with.
 */
#include "PortDetails.h"

#include <QSerialPortInfo>

namespace seriallink::detail {

// The friendly name Windows shows in the Device Manager, and the USB identity where there is one.
void describePorts(std::vector<PortInfo> &ports)
{
    if (ports.empty())
        return;
    const QList<QSerialPortInfo> known = QSerialPortInfo::availablePorts();
    for (PortInfo &port : ports) {
        const QString name = QStringLiteral("COM%1").arg(port.comNumber);
        for (const QSerialPortInfo &info : known) {
            // Whole names are compared, so COM1 does not match COM10.
            if (info.portName().compare(name, Qt::CaseInsensitive) != 0)
                continue;
            port.description = info.description().toStdString();
            port.manufacturer = info.manufacturer().toStdString();
            port.serialNumber = info.serialNumber().toStdString();
            // Without this check, a port that has no vendor id would seem to have one.
            if (info.hasVendorIdentifier())
                port.vendorId = info.vendorIdentifier();
            if (info.hasProductIdentifier())
                port.productId = info.productIdentifier();
            break;
        }
    }
}

} // namespace seriallink::detail
