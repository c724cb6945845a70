#include "link/TAfComPort.h"

#include "LinkTestSupport.h"
#include "protocol/Frames.h"
#include "tests/support/DeviceBytes.h"
#include "tools/VirtualDevice.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using linktest::DeviceDir;
using linktest::spinFor;
using linktest::waitUntil;
using seriallink::PortError;
using seriallink::TAfComPort;
using Bytes = std::vector<std::uint8_t>;

using testsupport::kSetupRequest;

// An 80-byte settings frame whose data area holds the bytes a text-mode or flow-controlled line
// would change or swallow (0x55 and 0xAA are left out: to the device they start a request).
Bytes awkwardFrame()
{
    Bytes frame = {0x00, 0x0A, 0x0D, 0x11, 0x13, 0x03, 0x04, 0x1A, 0x7F, 0x80, 0xFF, 0x1C, 0x08,
        0x09, 0x0D, 0x0A, 0x00, 0x15, 0x17, 0x12, 0x16, 0x0F, 0xE0, 0xFE};
    for (int value = 0x20; frame.size() < protocol::SettingsWriteFrameSize; value += 7) {
        if (value % 256 != 0x55 && value % 256 != 0xAA)
            frame.push_back(static_cast<std::uint8_t>(value % 256));
    }
    return frame;
}

vdev::Behaviour pacedReader()
{
    vdev::Behaviour behaviour;
    behaviour.pacedReading = true;
    return behaviour;
}

// A port on COM1 of a folder whose ttyS0 leads to the virtual device.
class PortTest : public ::testing::Test
{
protected:
    PortTest()
    {
        dir.link("ttyS0", device.slavePath());
        port.SetComNumber(1);
        port.OnPortOpen = [this](TAfComPort *sender) {
            EXPECT_EQ(sender, &port);
            opens.push_back(sender->Active());
        };
        port.OnPortClose = [this](TAfComPort *sender) {
            EXPECT_EQ(sender, &port);
            closes.push_back(sender->Active());
        };
    }

    QTimer *repeatTimer() { return port.findChild<QTimer *>(); }
    QSerialPort *serial() { return port.findChild<QSerialPort *>(); }

    // Waits until the device has answered a request sent now, so that everything sent before
    // it has been taken apart by the device.
    void syncWithDevice()
    {
        const int before = device.setupRequests();
        port.WriteData(kSetupRequest.data(), static_cast<int>(kSetupRequest.size()));
        ASSERT_TRUE(waitUntil([&] { return device.setupRequests() > before; }));
    }

    vdev::VirtualDevice device;
    DeviceDir dir;
    TAfComPort port {nullptr, dir.naming()};
    // Whether the port was active when each event fired.
    std::vector<bool> opens;
    std::vector<bool> closes;
};

TEST_F(PortTest, OpenAndCloseFireTheirEventsBeforeReturning)
{
    port.Open();
    EXPECT_EQ(opens, std::vector<bool>({true}));
    EXPECT_TRUE(port.Active());
    // A pseudo-terminal has no DTR or RTS; that must not leave an error behind.
    EXPECT_EQ(serial()->error(), QSerialPort::NoError);

    port.Close();
    EXPECT_EQ(closes, std::vector<bool>({false}));
    EXPECT_FALSE(port.Active());

    port.Close();
    EXPECT_EQ(closes.size(), 1u) << "closing a closed port fires nothing";

    port.Open();
    EXPECT_EQ(opens.size(), 2u);
    EXPECT_TRUE(port.Active());
}

TEST_F(PortTest, SetsTheLineTo9600Raw8N1WithoutFlowControl)
{
    // The settings belong to the terminal, so a second descriptor sees what the port set. It is
    // opened first: the port takes the terminal for exclusive use.
    const int fd = ::open(device.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    port.Open();
    termios line {};
    ASSERT_EQ(::tcgetattr(fd, &line), 0);
    ::close(fd);
    EXPECT_EQ(::cfgetospeed(&line), B9600);
    EXPECT_EQ(::cfgetispeed(&line), B9600);
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(line.c_cflag & PARENB);
    EXPECT_FALSE(line.c_cflag & CSTOPB);
    EXPECT_FALSE(line.c_cflag & CRTSCTS);
    EXPECT_TRUE(line.c_cflag & CREAD);
    EXPECT_FALSE(line.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | INPCK));
    EXPECT_FALSE(line.c_oflag & OPOST);
    EXPECT_FALSE(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
}

TEST_F(PortTest, BytesPassUnchangedBothWays)
{
    port.Open();
    Bytes all(256);
    for (int i = 0; i < 256; ++i)
        all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    device.send(all);
    ASSERT_TRUE(waitUntil([&] { return port.InBufUsed() == 256; }));
    Bytes received(256);
    port.ReadData(received.data(), 256);
    EXPECT_EQ(received, all);
    EXPECT_EQ(port.InBufUsed(), 0);

    const Bytes frame = awkwardFrame();
    port.WriteData(frame.data(), static_cast<int>(frame.size()));
    ASSERT_TRUE(waitUntil([&] { return device.framesStored() == 1; }));
    const auto stored = device.stored();
    EXPECT_EQ(Bytes(stored.begin(), stored.end()), Bytes(frame.begin(), frame.begin() + 51));
}

TEST_F(PortTest, RepeatsTheDataEventWhileBytesStayUnread)
{
    // The handler takes at most three bytes each time; nothing new arrives after the first
    // burst, so every later event is a repeat, carrying what is left.
    std::vector<int> counts;
    Bytes taken;
    port.OnDataRecived = [&](TAfComPort *sender, int count) {
        EXPECT_EQ(sender, &port);
        counts.push_back(count);
        EXPECT_EQ(count, port.InBufUsed());
        Bytes part(static_cast<std::size_t>(std::min(count, 3)));
        port.ReadData(part.data(), static_cast<int>(part.size()));
        taken.insert(taken.end(), part.begin(), part.end());
    };
    port.Open();
    EXPECT_FALSE(repeatTimer()->isActive()) << "an idle port runs no timer";

    const Bytes burst {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    device.send(burst);
    ASSERT_TRUE(waitUntil([&] { return taken.size() == burst.size(); }));
    EXPECT_EQ(taken, burst);
    EXPECT_EQ(counts, std::vector<int>({10, 7, 4, 1}));
    EXPECT_FALSE(repeatTimer()->isActive()) << "nothing is unread, so nothing should wake us";
    spinFor(450);
    EXPECT_EQ(counts.size(), 4u);
}

TEST_F(PortTest, UnreadBytesAreOfferedAgainEvery200Ms)
{
    QElapsedTimer clock;
    std::vector<qint64> at;
    port.OnDataRecived = [&](TAfComPort *, int) { at.push_back(clock.elapsed()); };
    port.Open();
    clock.start();
    device.send({0x11});
    ASSERT_TRUE(waitUntil([&] { return at.size() >= 7; }));
    std::vector<qint64> gaps;
    for (std::size_t i = 1; i < at.size(); ++i)
        gaps.push_back(at[i] - at[i - 1]);
    // Never early by more than the timer's leeway; a busy machine can make one late, so the
    // middle gap is the period.
    for (qint64 gap : gaps)
        EXPECT_GE(gap, 180) << "gaps " << ::testing::PrintToString(gaps);
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    EXPECT_LE(gaps[gaps.size() / 2], 230) << "gaps " << ::testing::PrintToString(gaps);
}

TEST_F(PortTest, RepeatedEventOffersBytesNobodyRead)
{
    std::vector<int> counts;
    port.OnDataRecived = [&](TAfComPort *, int count) { counts.push_back(count); };
    port.Open();
    device.send({0x11, 0x22, 0x33});
    ASSERT_TRUE(waitUntil([&] { return counts.size() >= 3; }));
    for (int count : counts)
        EXPECT_EQ(count, 3);
    EXPECT_TRUE(repeatTimer()->isActive());

    port.PurgeRX();
    EXPECT_EQ(port.InBufUsed(), 0);
    EXPECT_FALSE(repeatTimer()->isActive());
}

struct BusyCase
{
    const char *name;
    const char *secondLink; // the second port's way to the same device
    int secondNumber;
};

TEST_F(PortTest, ABusyPortCannotBeOpenedTwice)
{
    dir.link("ttyS1", device.slavePath());
    const BusyCase cases[] = {
        {"the same name", "ttyS0", 1},
        {"another link to the same device", "ttyS1", 2},
    };
    port.Open();
    for (const BusyCase &c : cases) {
        SCOPED_TRACE(c.name);
        TAfComPort second(nullptr, dir.naming());
        int events = 0;
        second.OnPortOpen = [&](TAfComPort *) { ++events; };
        second.OnPortClose = [&](TAfComPort *) { ++events; };
        second.SetComNumber(c.secondNumber);
        try {
            second.Open();
            ADD_FAILURE() << "opened a busy port";
        } catch (const PortError &error) {
            // Held by this very test program, which is never named as another one.
            EXPECT_EQ(linktest::message(error),
                "Порт COM" + std::to_string(c.secondNumber) + " (" + dir.path() + "/" + c.secondLink
                    + ") уже открыт в этой программе");
        }
        EXPECT_FALSE(second.Active());
        EXPECT_EQ(events, 0);
    }

    // The first port still works, and once it lets go the device is free again.
    syncWithDevice();
    port.Close();
    TAfComPort later(nullptr, dir.naming());
    later.SetComNumber(2);
    EXPECT_NO_THROW(later.Open());
    EXPECT_TRUE(later.Active());
}

TEST_F(PortTest, ANumberWithoutDeviceIsInvalid)
{
    dir.link("ttyUSB0", dir.path() + "/unplugged");
    for (int number : {2, 0, 257, -3}) {
        SCOPED_TRACE(number);
        port.SetComNumber(number);
        try {
            port.Open();
            ADD_FAILURE() << "opened COM" << number;
        } catch (const PortError &error) {
            EXPECT_EQ(std::string(error.what()),
                "Invalid port number (COM" + std::to_string(number) + ")");
        }
        EXPECT_FALSE(port.Active());
    }
    EXPECT_TRUE(opens.empty());
    EXPECT_TRUE(closes.empty());
}

TEST_F(PortTest, WaitSentReturnsOnceTheBytesLeftTheProgram)
{
    device.setBehaviour(pacedReader());
    port.Open();
    EXPECT_TRUE(port.WaitSent(1000)) << "nothing queued, nothing to wait for";

    const Bytes frame = awkwardFrame();
    QElapsedTimer clock;
    clock.start();
    port.WriteData(frame.data(), static_cast<int>(frame.size()));
    ASSERT_TRUE(port.WaitSent(1000));
    // A pseudo-terminal takes the bytes at once; the line would still need 80 x 10 bits at
    // 9600 bit/s, about 83.3 ms, to carry them.
    EXPECT_GE(clock.nsecsElapsed(), 83'333'000);
    // No event loop runs from here on, so only bytes that really left can reach the device.
    EXPECT_TRUE(device.waitFor([&] { return device.framesStored() == 1; }));
}

TEST_F(PortTest, AHangUpWhileTheFrameIsOnTheLineIsALossNotASuccess)
{
    // The device reads a byte a millisecond, as the line delivers them, and goes 13 bytes into
    // the frame: the driver's queue is long empty by then, yet most of the frame never arrived.
    device.setBehaviour(pacedReader());
    std::vector<std::string> lost;
    port.OnDeviceLost
        = [&](TAfComPort *, const PortError &error) { lost.push_back(linktest::message(error)); };
    port.Open();
    const Bytes frame = awkwardFrame();
    port.WriteData(frame.data(), static_cast<int>(frame.size()));
    std::thread unplug([this] {
        device.waitFor([this] { return device.bytesReceived() >= 13; });
        device.hangUp();
    });
    try {
        port.WaitSent(1000);
        ADD_FAILURE() << "the frame counted as sent";
    } catch (const PortError &error) {
        EXPECT_EQ(linktest::message(error),
            linktest::lostDeviceMessage("COM1 (" + dir.path() + "/ttyS0)"));
    }
    unplug.join();
    EXPECT_FALSE(port.Active());
    EXPECT_EQ(closes, std::vector<bool>({false}));
    EXPECT_LT(device.bytesReceived(), frame.size());
    EXPECT_EQ(device.framesStored(), 0);
    // The loss was told once, by WaitSent.
    spinFor(300);
    EXPECT_TRUE(lost.empty());
    EXPECT_EQ(closes.size(), 1u);
}

TEST_F(PortTest, NoDataEventInsideWaitSent)
{
    // WaitSent runs inside a handler (writing settings); the data handler must not run nested in
    // it. Bytes already waiting get delivered afterwards.
    bool sending = false;
    int events = 0;
    int eventsWhileSending = 0;
    port.OnDataRecived = [&](TAfComPort *, int count) {
        ++events;
        eventsWhileSending += sending;
        EXPECT_EQ(count, 3);
    };
    port.Open();
    device.send({7, 8, 9});
    ASSERT_TRUE(device.waitFor([&] { return device.bytesSent() == 3; }));

    const Bytes frame = awkwardFrame();
    port.WriteData(frame.data(), static_cast<int>(frame.size()));
    sending = true;
    EXPECT_TRUE(port.WaitSent(1000));
    sending = false;
    EXPECT_EQ(eventsWhileSending, 0);
    EXPECT_TRUE(waitUntil([&] { return events > 0; }));
    EXPECT_EQ(port.InBufUsed(), 3);
}

TEST_F(PortTest, WaitSentGivesUpWhenTimeRunsOut)
{
    device.setBehaviour(pacedReader());
    port.Open();
    // Far more than the terminal holds, read by a device that takes a byte per millisecond.
    const Bytes flood(512 * 1024, 0x30);
    port.WriteData(flood.data(), static_cast<int>(flood.size()));
    EXPECT_FALSE(port.WaitSent(100));
    port.Close();
}

TEST_F(PortTest, CloseDropsBytesQueuedForSending)
{
    // Written and closed before the port could send anything: none of it may go out later.
    // (How much a pseudo-terminal passes on before a flush depends on the kernel's timing, so
    // bytes already with the driver are left to real lines.)
    device.setBehaviour(pacedReader());
    port.Open();
    const Bytes frame = awkwardFrame();
    port.WriteData(frame.data(), static_cast<int>(frame.size()));
    port.Close();

    port.Open();
    syncWithDevice();
    EXPECT_EQ(device.framesStored(), 0);
    EXPECT_EQ(device.framesCut(), 0);
    EXPECT_EQ(device.bytesReceived(), 6u) << "only the request that showed the device is done";
}

TEST_F(PortTest, APurgeOrCloseBehindWaitSentLeavesTheFrameWhole)
{
    // Writing settings reports success once WaitSent said the frame left; a setup request's
    // purge or a close right behind must not reach it then. A pseudo-terminal counts bytes as
    // sent the moment they are written, yet a flush can still drop them on their way, one time
    // in a few, so a single round proves little.
    const Bytes frame = awkwardFrame();
    const int rounds = 40;
    port.Open();
    for (int i = 0; i < rounds; ++i) {
        port.WriteData(frame.data(), static_cast<int>(frame.size()));
        ASSERT_TRUE(port.WaitSent(1000));
        if (i % 2 == 0) {
            port.PurgeTX();
        } else {
            port.Close();
            port.Open();
        }
    }
    syncWithDevice();
    EXPECT_EQ(device.framesStored(), rounds);
    EXPECT_EQ(device.framesCut(), 0);
}

TEST_F(PortTest, CloseDropsReceivedBytesNotYetRead)
{
    int events = 0;
    port.OnDataRecived = [&](TAfComPort *, int) { ++events; };
    port.Open();
    device.send({1, 2, 3, 4, 5});
    ASSERT_TRUE(waitUntil([&] { return port.InBufUsed() == 5; }));
    port.Close();
    port.Open();
    events = 0;
    EXPECT_EQ(port.InBufUsed(), 0);
    spinFor(300);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(port.InBufUsed(), 0);
}

TEST_F(PortTest, WhileClosingReadsWritesAndPurgesAreIgnored)
{
    port.Open();
    port.OnPortClose = [&](TAfComPort *sender) {
        const std::uint8_t bytes[2] = {1, 2};
        std::uint8_t out[2] = {9, 9};
        EXPECT_NO_THROW(sender->WriteData(bytes, 2));
        EXPECT_NO_THROW(sender->ReadData(out, 2));
        EXPECT_NO_THROW(sender->PurgeRX());
        EXPECT_NO_THROW(sender->PurgeTX());
        EXPECT_EQ(sender->InBufUsed(), 0);
        closes.push_back(sender->Active());
    };
    port.Close();
    EXPECT_EQ(closes.size(), 1u);
    // Outside Close, writing to a closed port is an error the operator gets to see.
    const std::uint8_t byte = 0;
    EXPECT_THROW(port.WriteData(&byte, 1), PortError);
}

TEST_F(PortTest, ALostDeviceClosesThePortOnceAndFiresItsEvent)
{
    std::vector<std::string> lost;
    port.OnDeviceLost = [&](TAfComPort *sender, const PortError &error) {
        EXPECT_EQ(sender, &port);
        EXPECT_FALSE(sender->Active()) << "closed before the loss is told";
        EXPECT_EQ(closes.size(), 1u);
        lost.push_back(linktest::message(error));
    };
    port.Open();
    device.hangUp();
    ASSERT_TRUE(waitUntil([&] { return !lost.empty(); }));
    EXPECT_FALSE(port.Active());
    EXPECT_EQ(closes, std::vector<bool>({false}));
    EXPECT_EQ(lost,
        std::vector<std::string>({linktest::lostDeviceMessage("COM1 (" + dir.path() + "/ttyS0)")}));

    // Qt repeats the read error until the port is closed; none of that may come through.
    spinFor(300);
    EXPECT_EQ(closes.size(), 1u);
    EXPECT_EQ(lost.size(), 1u);
    EXPECT_FALSE(repeatTimer()->isActive());
}

} // namespace
