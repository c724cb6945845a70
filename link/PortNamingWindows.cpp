/*
 * Lists the COM ports Qt reports, each numbered from its own name rather than by its place in the
 * list, and builds the path that opens a given number.
 */
#include "PortNamingPlatform.h"

#include <QSerialPortInfo>

namespace seriallink::detail {

std::vector<FoundDevice> platformPresentDevices(const std::string &)
{
    std::vector<FoundDevice> devices;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &port : ports) {
        const QString name = port.portName();
        bool isNumber = false;
        // "COM12" gives 12; a name with nothing or no plain number after its third character
        // clears isNumber and is skipped below.
        const int number = name.mid(3).toInt(&isNumber);
        if (!name.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) || !isNumber)
            continue;
        FoundDevice device;
        device.path = *platformFixedPath(number);
        device.systemNumber = number;
        devices.push_back(std::move(device));
    }
    return devices;
}

std::optional<std::string> platformFixedPath(int comNumber)
{
    // Names above COM9 only open through the device namespace.
    const std::string name = "COM" + std::to_string(comNumber);
    return comNumber >= 10 ? "\\\\.\\" + name : name;
}

} // namespace seriallink::detail
