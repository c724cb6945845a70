// The port box's tooltip against a device folder: Linux names.

#include "UiTestSupport.h"
#include "tools/VirtualDevice.h"
#include "ui/CSpinEdit.h"

#include <QApplication>
#include <QHelpEvent>

#include <gtest/gtest.h>

namespace {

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

    box.SetValue(2);
    EXPECT_FALSE(box.toolTip().contains(devicePath));
    EXPECT_TRUE(box.toolTip().contains("COM2"));
    EXPECT_TRUE(box.toolTip().contains("нет")) << box.toolTip().toStdString();

    // A device that appears later is named the next time the tooltip is asked for.
    dir.link("ttyS1", device.slavePath());
    QHelpEvent ask(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
    QApplication::sendEvent(&box, &ask);
    EXPECT_TRUE(box.toolTip().contains(QString::fromStdString(dir.path() + "/ttyS1")));
}

} // namespace
