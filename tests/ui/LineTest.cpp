// The line as a real adapter has it, through the real window: a device that goes mid-frame,
// another program holding the port.

#include "Station.h"
#include "UiTestSupport.h"
#include "tools/VirtualDevice.h"
#include "ui/Unit1.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>

using uitest::logLines;
using uitest::Station;
using uitest::waitUntil;

namespace {

// The window's thread sends while a second thread cuts the line, so the loss falls in the middle
// of the write that the click started.
TEST(Line, AHangUpWhileSettingsAreOnTheLineIsALossNotASuccess)
{
    vdev::Behaviour paced;
    paced.pacedReading = true;
    Station open(paced);
    vdev::VirtualDevice &device = open.device;
    TForm1 &w = *open.window;
    const std::vector<uitest::Box> &boxes = open.errors.boxes;
    ASSERT_TRUE(w.afCom.Active());

    // Gone 13 bytes into the frame.
    std::thread unplug([&] {
        // Started before the click, because the bytes it counts are the ones that click sends.
        device.waitFor([&] { return device.bytesReceived() >= 13; });
        device.hangUp();
    });
    QTest::mouseClick(w.Button2, Qt::LeftButton);
    // Joined before anything is checked, so hangUp() has returned, and before the locals the
    // lambda holds by reference go away.
    unplug.join();

    const QString path = QString::fromStdString(open.dir.path()) + "/ttyS0";
    // The whole log is compared, so a line reporting success between the opening and the closing
    // would fail here.
    EXPECT_EQ(logLines(w), QStringList({"Открыт порт COM1", "Закрыт порт COM1"}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
        "Связь с прибором на COM1 (" + path
            + ") потеряна: адаптер отключён или обесточен. Порт закрыт.");
    EXPECT_FALSE(w.afCom.Active());
    EXPECT_TRUE(w.cspePortNum->isEnabled());
    EXPECT_FALSE(w.Button2->isEnabled());
    EXPECT_EQ(device.framesStored(), 0);

    // Nothing more comes: no second box, no timeout over the closed port.
    QTest::qWait(300);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(w.tmrDetectDevice.isActive());
}

TEST(Line, APortAnotherProgramHasLockedIsNamedAndLeftAlone)
{
    vdev::VirtualDevice device;
    uitest::DeviceDir dir;
    dir.link("ttyS0", device.slavePath());
    QTemporaryDir locks;
    QProcess other;
    // A live process is needed: the message is expected to give both its number and its name,
    // sleep.
    other.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(other.waitForStarted());
    const std::string lock = locks.path().toStdString() + "/LCK..ttyS0";
    char content[16];
    // The number is right-aligned in ten characters: 1234 becomes six spaces, 1234 and a newline,
    // 11 characters and the final zero in a buffer of 16.
    std::snprintf(content, sizeof content, "%10lld\n", other.processId());
    // The temporary stream closes at the end of this statement, so the lock is on disk before the
    // port is tried.
    std::ofstream(lock) << content;

    uitest::ErrorBoxes errors;
    TForm1 w(dir.naming());
    // Set before the click, since opening the port is what consults the locks.
    w.afCom.SetLockFolders({locks.path().toStdString()});
    uitest::showActive(w);
    QTest::mouseClick(w.btnOpenPort, Qt::LeftButton);

    const QString message = "Порт COM1 (" + QString::fromStdString(dir.path())
        + "/ttyS0) занят программой sleep (процесс " + QString::number(other.processId())
        + "). Закройте её и откройте порт снова";
    EXPECT_EQ(logLines(w), QStringList({"Ошибка открытия COM-порта: " + message}));
    ASSERT_EQ(errors.boxes.size(), 1u);
    EXPECT_EQ(errors.boxes[0].text, message + ".");
    EXPECT_FALSE(w.afCom.Active());
    // Read through stream buffer iterators, which keep the leading spaces and the newline that >>
    // would drop.
    std::ifstream in(lock);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
    other.kill();
    other.waitForFinished();
}

// A setup request sent, a silent device awaited, the detect timer running.
vdev::Behaviour silentDevice()
{
    vdev::Behaviour silent;
    silent.silent = true;
    return silent;
}

class AwaitingSilentDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QTest::mouseClick(w.btnDetectDevice, Qt::LeftButton);
        ASSERT_TRUE(w.tmrDetectDevice.isActive());
    }

    // Declared before w, which is bound to its window: members are initialised in this order.
    Station open {silentDevice()};
    TForm1 &w = *open.window;
};

TEST_F(AwaitingSilentDevice, ALostDeviceLeavesNoTimeoutBehind)
{
    open.device.hangUp();
    // The loss is reported through the event loop some time after hangUp() returns, so the box is
    // waited for.
    ASSERT_TRUE(waitUntil([&] { return !open.errors.boxes.empty(); }));
    EXPECT_FALSE(w.afCom.Active());
    EXPECT_FALSE(w.tmrDetectDevice.isActive());
    EXPECT_TRUE(open.boxes.boxes.empty());
}

TEST_F(AwaitingSilentDevice, TheOperatorsCloseLeavesTheTimeoutToCome)
{
    // With the port open, the same button closes it.
    QTest::mouseClick(w.btnOpenPort, Qt::LeftButton);
    ASSERT_FALSE(w.afCom.Active());
    // Unlike a lost device, a deliberate close leaves the timer running.
    EXPECT_TRUE(w.tmrDetectDevice.isActive());
    EXPECT_TRUE(open.errors.boxes.empty());
}

} // namespace
