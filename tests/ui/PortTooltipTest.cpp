// The port box's tooltip against a device folder: Linux names.

#include "UiTestSupport.h"
#include "tools/VirtualDevice.h"
#include "ui/CSpinEdit.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QHelpEvent>

#include <gtest/gtest.h>

namespace {

// Uses the box alone, without a window. SetValue must refresh the tooltip by itself, as the first
// checks read it with no hover in between.
TEST(PortBox, TooltipNamesTheDeviceBehindTheNumber)
{
    vdev::VirtualDevice device;
    uitest::DeviceDir dir;
    dir.link("ttyS0", device.slavePath());
    TCSpinEdit box(dir.naming());

    box.SetValue(1);
    const QString devicePath = QString::fromStdString(dir.path() + "/ttyS0");
    EXPECT_TRUE(box.toolTip().contains(devicePath)) << box.toolTip().toStdString();
    EXPECT_TRUE(box.toolTip().contains("COM1"));

    // Only ttyS0 is linked so far, so COM2 has no device: the tooltip still names the number but
    // says there is none, and the path of COM1 must be gone.
    box.SetValue(2);
    EXPECT_FALSE(box.toolTip().contains(devicePath));
    EXPECT_TRUE(box.toolTip().contains("COM2"));
    EXPECT_TRUE(box.toolTip().contains("нет")) << box.toolTip().toStdString();

    // A device that appears later is named the next time the tooltip is asked for.
    dir.link("ttyS1", device.slavePath());
    // The number stays 2 and SetValue is not called again, so only handling this event can bring
    // in the new ttyS1.
    QHelpEvent ask(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
    QApplication::sendEvent(&box, &ask);
    EXPECT_TRUE(box.toolTip().contains(QString::fromStdString(dir.path() + "/ttyS1")));
}

TEST(PortBox, TooltipAddsWhatTheSystemKnowsOfTheDevice)
{
    vdev::VirtualDevice device;
    uitest::DeviceDir dir;
    // The numbers follow as COM1 to COM4 in this order. All four names can share one device
    // because no port is opened here.
    for (const char *name : {"ttyS0", "ttyUSB0", "ttyUSB1", "ttyACM0"})
        dir.link(name, device.slavePath());
    const std::string folder = dir.path() + "/";
    // ttyS0 is given nothing, ttyUSB0 both texts, ttyUSB1 only a product and ttyACM0 only a maker,
    // one case for each row below. The serial number of ttyUSB0 must not appear in its tooltip.
    const auto describe = [folder](std::vector<seriallink::PortInfo> &ports) {
        for (seriallink::PortInfo &port : ports) {
            if (port.path == folder + "ttyUSB0") {
                port.description = "USB2.0-Serial";
                port.manufacturer = "QinHeng Electronics";
                port.serialNumber = "A1";
            } else if (port.path == folder + "ttyUSB1") {
                port.description = "CP2102 USB to UART Bridge Controller";
            } else if (port.path == folder + "ttyACM0") {
                port.manufacturer = "Silicon Labs";
            }
        }
    };
    TForm1 w(seriallink::PortNaming(dir.path(), describe));
    const QString f = QString::fromStdString(folder);

    struct Row
    {
        const char *name;
        int number;
        QString tooltip;
    };
    // The texts are compared whole, so the separators count too: the dash comes only when
    // something is known, the comma only between product and maker. COM5 is one past the last
    // link.
    const Row rows[] = {
        {"nothing known: the path alone", 1, "COM1: устройство " + f + "ttyS0"},
        {"product and maker", 2,
            "COM2: устройство " + f + "ttyUSB0 — USB2.0-Serial, QinHeng Electronics"},
        {"product alone", 3,
            "COM3: устройство " + f + "ttyUSB1 — CP2102 USB to UART Bridge Controller"},
        {"maker alone", 4, "COM4: устройство " + f + "ttyACM0 — Silicon Labs"},
        {"no such port", 5, "COM5: на этом компьютере нет такого порта"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        w.cspePortNum->SetValue(row.number);
        EXPECT_EQ(w.cspePortNum->toolTip(), row.tooltip);
        // Asked for by hovering, it says the same.
        QHelpEvent ask(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
        // The box handles this event before sendEvent returns, so the check after it sees the text
        // as made for hovering, not the one left by SetValue.
        QApplication::sendEvent(w.cspePortNum, &ask);
        EXPECT_EQ(w.cspePortNum->toolTip(), row.tooltip);
    }
}

} // namespace
