// Serial devices plugged in and out while the window runs: its log lines, the number it takes, the
// line for a port that vanished at once, and a lost adapter opened again when it comes back.

#include "UiTestSupport.h"
#include "tests/support/LogTexts.h"
#include "tools/VirtualDevice.h"
#include "ui/Unit1.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using uitest::logLines;
using uitest::waitUntil;

// What the system could say of ttyUSB0 and ttyUSB1: the same adapter, by its serial number.
seriallink::DescribePorts describeAdapters(const std::string &folder)
{
    return [folder](std::vector<seriallink::PortInfo> &ports) {
        for (seriallink::PortInfo &port : ports) {
            if (port.path == folder + "ttyUSB0" || port.path == folder + "ttyUSB1") {
                port.description = "USB2.0-Serial";
                port.manufacturer = "QinHeng Electronics";
                port.serialNumber = "A1";
            }
        }
    };
}

// Links (name, target) in a device folder.
using Links = std::vector<std::pair<std::string, std::string>>;

// A window over a device folder holding these links from the start.
struct Plugging
{
    explicit Plugging(const Links &links)
    {
        for (const auto &[name, target] : links)
            dir.link(name, target);
        window = std::make_unique<TForm1>(
            seriallink::PortNaming(dir.path(), describeAdapters(folder)));
        uitest::showActive(*window);
    }

    void unplug(const std::string &name) { std::filesystem::remove(folder + name); }
    // Opens COMnumber as the operator does.
    bool openPort(int number)
    {
        window->cspePortNum->SetValue(number);
        QTest::mouseClick(window->btnOpenPort, Qt::LeftButton);
        return window->afCom.Active();
    }
    // The open port ends: its device hangs up (lost), or the operator closes it.
    void endPort(vdev::VirtualDevice &device, bool lost)
    {
        if (!lost) {
            QTest::mouseClick(window->btnOpenPort, Qt::LeftButton);
            return;
        }
        device.hangUp();
        EXPECT_TRUE(waitUntil([&] { return !window->afCom.Active(); }));
    }
    // Waits for the log to grow to count lines.
    bool logReaches(int count)
    {
        return waitUntil([&] { return logLines(*window).size() >= count; });
    }
    QString port(int number, const char *name) const
    {
        return QStringLiteral("COM%1 (%2%3)")
            .arg(number)
            .arg(QString::fromStdString(folder), QString::fromLatin1(name));
    }

    uitest::DeviceDir dir;
    const std::string folder = dir.path() + "/";
    uitest::ErrorBoxes errors;
    std::unique_ptr<TForm1> window;
};

TEST(Plugging, APluggedPortIsLoggedAndTakenWhenTheBoxIsFree)
{
    // What the operator did with the box before the adapter came.
    enum class Box { AsAtStart, Elsewhere, Typed, TypedAndLeft };
    struct Row
    {
        const char *name;
        Box box;
        bool portOpen;
        QString numberAfter;
    };
    const Row rows[] = {
        {"the window as it opened, the box with the focus: it takes the new port", Box::AsAtStart,
            false, "2"},
        {"the focus elsewhere: the same", Box::Elsewhere, false, "2"},
        {"the operator typed a number: it stays", Box::Typed, false, "1"},
        {"the operator typed a number and went on: it stays", Box::TypedAndLeft, false, "1"},
        {"the port is open", Box::Elsewhere, true, "1"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        vdev::VirtualDevice device;
        Plugging p(Links {{"ttyS0", device.slavePath()}});
        TForm1 &w = *p.window;
        if (row.portOpen)
            QTest::mouseClick(w.btnOpenPort, Qt::LeftButton);
        ASSERT_EQ(w.afCom.Active(), row.portOpen);
        if (row.box == Box::Typed || row.box == Box::TypedAndLeft) {
            QTest::mouseClick(w.cspePortNum, Qt::LeftButton);
            uitest::typeInto(w.cspePortNum, "1");
        }
        if (row.box == Box::Elsewhere || row.box == Box::TypedAndLeft)
            w.btnHelp->setFocus();
        ASSERT_EQ(w.cspePortNum->hasFocus(), row.box == Box::AsAtStart || row.box == Box::Typed);
        const int before = logLines(w).size();

        p.dir.link("ttyUSB0", testsupport::kTerminal);
        ASSERT_TRUE(p.logReaches(before + 1));
        EXPECT_EQ(logLines(w).last(),
            "Подключён порт " + p.port(2, "ttyUSB0") + " — USB2.0-Serial, QinHeng Electronics");
        EXPECT_EQ(w.cspePortNum->text(), row.numberAfter);
        EXPECT_EQ(w.afCom.Active(), row.portOpen);
    }
}

TEST(Plugging, APortThatVanishesRightAfterItCameIsSaidSo)
{
    const QString brltty = "; возможно, его заняла служба brltty (дисплеи Брайля). Если она не "
                           "нужна: sudo apt remove brltty";
    struct Row
    {
        const char *name;
        bool brailleService;
        QString tail;
    };
    const Row rows[] = {
        {"no brltty", false, ""},
        {"brltty runs", true, brltty},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Plugging p(Links {{"ttyS0", testsupport::kTerminal}});
        p.window->portWatcher.SetBrailleServiceCheck([&row] { return row.brailleService; });
        p.dir.link("ttyACM0", testsupport::kTerminal);
        ASSERT_TRUE(p.logReaches(1));
        p.unplug("ttyACM0");
        ASSERT_TRUE(p.logReaches(3));
        EXPECT_EQ(logLines(*p.window),
            QStringList({"Подключён порт " + p.port(2, "ttyACM0"),
                "Отключён порт " + p.port(2, "ttyACM0"),
                "Порт " + p.port(2, "ttyACM0") + " пропал сразу после подключения" + row.tail}));
    }
}

TEST(Plugging, ALostAdapterIsOpenedAgainWhenItComesBackAndNoOtherTakesItsPlace)
{
    struct Row
    {
        const char *name;
        bool lost; // hung up, or closed by the operator
        bool stepsNumber; // the operator steps the number away and back meanwhile
        bool boxFocused; // the operator is at the box when the device comes
        const char *comesAs; // the lost adapter (ttyUSB*), or another device
        bool reopens;
        QString numberAfter;
    };
    const Row rows[] = {
        {"it comes back at the same path", true, false, true, "ttyUSB0", true, "2"},
        {"it comes back under another name, with its serial number", true, false, true, "ttyUSB1",
            true, "3"},
        {"the operator chose a number meanwhile", true, true, true, "ttyUSB0", false, "2"},
        {"the operator closed the port himself", false, false, true, "ttyUSB0", false, "2"},
        {"another device while the adapter is awaited: the free box keeps its number", true, false,
            false, "ttyACM0", false, "2"},
        {"another device after the operator closed the port: the free box takes it", false, false,
            false, "ttyACM0", false, "3"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        vdev::VirtualDevice first;
        // There from the start: its loss is no vanishing right after plugging.
        Plugging p(Links {{"ttyS0", testsupport::kTerminal}, {"ttyUSB0", first.slavePath()}});
        TForm1 &w = *p.window;
        ASSERT_TRUE(p.openPort(2));
        const int mark = logLines(w).size();

        p.endPort(first, row.lost);
        ASSERT_EQ(p.errors.boxes.size(), row.lost ? 1u : 0u);
        if (row.stepsNumber) {
            w.cspePortNum->setFocus();
            QTest::keyClick(w.cspePortNum, Qt::Key_Up);
            QTest::keyClick(w.cspePortNum, Qt::Key_Down);
        }
        if (row.boxFocused)
            w.cspePortNum->setFocus();
        else
            w.btnHelp->setFocus();
        p.unplug("ttyUSB0");
        ASSERT_TRUE(p.logReaches(mark + 2));
        EXPECT_FALSE(w.afCom.Active());

        vdev::VirtualDevice second;
        p.dir.link(row.comesAs, second.slavePath());
        ASSERT_TRUE(p.logReaches(mark + 3));
        const bool adapter = QString(row.comesAs).startsWith("ttyUSB");
        const QString back = p.port(row.comesAs == std::string("ttyUSB0") ? 2 : 3, row.comesAs);
        QStringList expected {"Закрыт порт COM2", "Отключён порт " + p.port(2, "ttyUSB0"),
            "Подключён порт " + back + (adapter ? " — USB2.0-Serial, QinHeng Electronics" : "")};
        if (row.reopens)
            expected << "Адаптер снова подключён"
                     << "Открыт порт COM" + row.numberAfter;
        ASSERT_TRUE(p.logReaches(mark + expected.size()));
        EXPECT_EQ(logLines(w).mid(mark), expected);
        EXPECT_EQ(w.afCom.Active(), row.reopens);
        EXPECT_EQ(w.cspePortNum->text(), row.numberAfter);
        EXPECT_EQ(w.cspePortNum->isEnabled(), !row.reopens);
        EXPECT_EQ(w.btnDetectDevice->isEnabled(), row.reopens);
        EXPECT_EQ(p.errors.boxes.size(), row.lost ? 1u : 0u);
        if (!row.reopens)
            continue;

        // The exchange starts afresh, and the new device answers.
        QTest::mouseClick(w.btnDetectDevice, Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return logLines(w).contains(testsupport::kReceived); }));
        EXPECT_EQ(second.setupRequests(), 1);
    }
}

TEST(Plugging, AnAdapterBackBeforeItsLossWasSeenIsOpenedAgain)
{
    vdev::VirtualDevice first;
    Plugging p(Links {{"ttyS0", testsupport::kTerminal}, {"ttyUSB0", first.slavePath()}});
    TForm1 &w = *p.window;
    ASSERT_TRUE(p.openPort(2));
    const int mark = logLines(w).size();

    // A moment without power: the new node is there before the old one's end reaches the port.
    vdev::VirtualDevice second;
    p.unplug("ttyUSB0");
    p.dir.link("ttyUSB0", second.slavePath());
    ASSERT_TRUE(p.logReaches(mark + 2));
    first.hangUp();

    const QString port = p.port(2, "ttyUSB0");
    const QStringList expected {"Отключён порт " + port,
        "Подключён порт " + port + " — USB2.0-Serial, QinHeng Electronics", "Закрыт порт COM2",
        "Адаптер снова подключён", "Открыт порт COM2"};
    ASSERT_TRUE(p.logReaches(mark + expected.size()));
    EXPECT_EQ(logLines(w).mid(mark), expected);
    EXPECT_TRUE(w.afCom.Active());
    EXPECT_EQ(p.errors.boxes.size(), 1u);
    QTest::mouseClick(w.btnDetectDevice, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return logLines(w).contains(testsupport::kReceived); }));
    EXPECT_EQ(second.setupRequests(), 1);
}

} // namespace
