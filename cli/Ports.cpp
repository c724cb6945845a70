// velris-cli ports: the serial ports of this computer.
#include "CommandLine.h"
#include "Commands.h"
#include "Texts.h"
#include "link/PortNaming.h"
#include "provision/Messages.h"

#include <QJsonArray>

namespace cli {

// Builds the text lines and the JSON array in one pass over the ports, so both name the same ports
// in the same order. No unit is spoken to.
int ListPorts(const QStringList &arguments)
{
    CommandLine line(QStringLiteral("ports"), kPortsDescription, false);
    if (const auto code = line.parse(arguments))
        return *code;
    Console console(line.isSet(kQuiet), line.isSet(kJson));
    const std::vector<seriallink::PortInfo> ports = seriallink::PortNaming().Ports();
    QJsonArray list;
    for (const seriallink::PortInfo &port : ports) {
        console.result(provision::PortListItem(port));
        // "item" repeats the text line, so that a script can show a port in the same words as the
        // plain output.
        list << QJsonObject {{QStringLiteral("com"), port.comNumber},
            {QStringLiteral("path"), QString::fromStdString(port.path)},
            {QStringLiteral("description"), QString::fromStdString(port.description)},
            {QStringLiteral("manufacturer"), QString::fromStdString(port.manufacturer)},
            {QStringLiteral("serialNumber"), QString::fromStdString(port.serialNumber)},
            {QStringLiteral("item"), provision::PortListItem(port)}};
    }
    // A computer without ports is no error: the note goes to stderr, "ports" is an empty array,
    // and the exit code is that of success.
    if (ports.empty())
        console.progress(provision::kNoPorts);
    console.object().insert(QStringLiteral("ports"), list);
    return console.Conclude(kDone);
}

} // namespace cli
