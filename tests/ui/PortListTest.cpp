// The port box's list of the ports present: its items, choosing one, the keys that open it, and
// no list while the port is open.

#include "UiTestSupport.h"
#include "tools/VirtualDevice.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>

#include <gtest/gtest.h>

#include <memory>

namespace {

using uitest::waitUntil;

// The items above the first separator: the ports.
QList<QAction *> portItems(QMenu *menu)
{
    // A menu with no separator gives back every action it has, so a missing separator shows up as
    // a wrong item list or count in the tests.
    QList<QAction *> items;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            break;
        items << action;
    }
    return items;
}

// The texts come raw from the actions, with Qt's mnemonic marks left in: a literal ampersand reads
// as two.
QStringList texts(const QList<QAction *> &actions)
{
    QStringList list;
    for (const QAction *action : actions)
        list << action->text();
    return list;
}

// The event is sent straight to the widget and handled before sendEvent returns, so a menu can be
// looked for right after. It carries the same point twice, in widget and in screen coordinates.
void rightClick(QWidget *widget)
{
    const QPoint at(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
}

// Two adapters the system knows, the virtual device it does not, and a serial node with no UART.
class PortList : public ::testing::Test
{
protected:
    PortList()
    {
        // The tests rely on the numbers these names get: ttyS0 is COM1, ttyS1 COM2, ttyUSB0 COM3
        // and ttyUSB1 COM4. Only ttyS1 leads to the virtual device, so COM2 is the one to open.
        for (const char *name : {"ttyS0", "ttyS1", "ttyUSB0", "ttyUSB1"})
            dir.link(
                name, name == std::string("ttyS1") ? device.slavePath() : testsupport::kTerminal);
    }

    static seriallink::DescribePorts describe(const std::string &folder)
    {
        // The folder is captured by value, so the returned function does not depend on the
        // caller's string.
        return [folder](std::vector<seriallink::PortInfo> &ports) {
            for (seriallink::PortInfo &port : ports) {
                // A port without a UART is left out of the list but keeps its number: the items
                // begin at COM2, not COM1.
                if (port.path == folder + "ttyS0")
                    port.noUart = true;
                if (port.path == folder + "ttyUSB0") {
                    port.description = "USB2.0-Serial";
                    port.manufacturer = "QinHeng Electronics";
                }
                // The ampersand tests the escaping: the menu text must double it, or Qt would take
                // it for a mnemonic mark.
                if (port.path == folder + "ttyUSB1")
                    port.description = "FT232R USB UART & more";
            }
        };
    }

    vdev::VirtualDevice device;
    uitest::DeviceDir dir;
    // Members are built in the order declared, so dir must stay above folder, and both above w,
    // whose initializer uses them. The links are made later, in the constructor's body: the window
    // is built over an empty folder and has to find the ports afterwards.
    const std::string folder = dir.path() + "/";
    TForm1 w {seriallink::PortNaming(dir.path(), describe(folder))};
};

TEST_F(PortList, ListsThePortsAboveTheEditingItemsAndChoosingOneSetsTheNumber)
{
    uitest::showActive(w);
    const QString f = QString::fromStdString(folder);
    const QStringList expected {"COM2 — " + f + "ttyS1",
        "COM3 — " + f + "ttyUSB0, USB2.0-Serial (QinHeng Electronics)",
        "COM4 — " + f + "ttyUSB1, FT232R USB UART && more"};

    rightClick(w.cspePortNum);
    QMenu *menu = uitest::openMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(texts(portItems(menu)), expected);
    // The usual editing items follow the separator.
    const QList<QAction *> all = menu->actions();
    // Three ports and the separator make four, so more than four means at least one editing item
    // follows. It also keeps the index below in range.
    ASSERT_GT(all.size(), expected.size() + 1);
    EXPECT_TRUE(all[expected.size()]->isSeparator());
    QStringList editing;
    for (const QAction *action : all.mid(expected.size() + 1))
        editing << action->text();
    // A fresh standard menu is the yardstick, so the test holds whatever editing items Qt offers.
    // The caller owns that menu, hence the unique_ptr.
    std::unique_ptr<QMenu> standard(w.cspePortNum->createStandardContextMenu());
    EXPECT_EQ(editing, texts(standard->actions()));

    // Down twice and Enter: the second port.
    QTest::keyClick(menu, Qt::Key_Down);
    // No item is current when the menu opens: the first Down goes to COM2, the second to COM3,
    // which is ttyUSB0.
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return QApplication::activePopupWidget() == nullptr; }));
    EXPECT_EQ(w.cspePortNum->text(), "3");
    EXPECT_EQ(w.cspePortNum->toolTip(),
        "COM3: устройство " + f + "ttyUSB0 — USB2.0-Serial, QinHeng Electronics");
}

TEST_F(PortList, OpensFromTheKeyboardAsADropDownListDoes)
{
    uitest::showActive(w);
    struct Row
    {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Row rows[] = {
        {"menu key", Qt::Key_Menu, Qt::NoModifier},
        {"Shift+F10", Qt::Key_F10, Qt::ShiftModifier},
        {"Alt+Down", Qt::Key_Down, Qt::AltModifier},
        {"F4", Qt::Key_F4, Qt::NoModifier},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Set anew for each row. No port has the number 7, and a key taken as a step would show:
        // Alt+Down handled as plain Down would leave 6.
        w.cspePortNum->SetValue(7);
        w.cspePortNum->setFocus();
        QTest::keyClick(w.cspePortNum, row.key, row.modifiers);
        QMenu *menu = uitest::openMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(portItems(menu).size(), 3);
        uitest::closeMenu(menu);
        // Opening the list steps nothing.
        EXPECT_EQ(w.cspePortNum->text(), "7");
    }
}

// With no links in the folder, one disabled item stands where the ports would be, above the
// separator, so portItems still finds it.
TEST(PortListEmpty, SaysThatNoPortIsThere)
{
    uitest::DeviceDir dir;
    TForm1 w(dir.naming());
    uitest::showActive(w);
    rightClick(w.cspePortNum);
    QMenu *menu = uitest::openMenu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction *> items = portItems(menu);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]->text(), "Последовательные порты не найдены");
    EXPECT_FALSE(items[0]->isEnabled());
    uitest::closeMenu(menu);
}

TEST_F(PortList, NoListWhileThePortIsOpen)
{
    uitest::showActive(w);
    // COM2 is ttyS1, the virtual device, so the port really opens; the two ASSERTs make sure of
    // that before the list is tried.
    w.cspePortNum->SetValue(2);
    QTest::mouseClick(w.btnOpenPort, Qt::LeftButton);
    ASSERT_TRUE(w.afCom.Active());
    ASSERT_FALSE(w.cspePortNum->isEnabled());

    rightClick(w.cspePortNum);
    QTest::keyClick(w.cspePortNum, Qt::Key_F4);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // Qt gives a disabled widget neither key presses nor context menu events, so the two attempts
    // above may never reach the box's own code. The direct call shows that ShowPortList itself
    // refuses while the port is open.
    w.cspePortNum->ShowPortList();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(w.cspePortNum->text(), "2");
}

} // namespace
