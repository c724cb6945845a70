// What only a real line's driver shows, played by a fake driver over a real pseudo-terminal.

#include "LinkTestSupport.h"
#include "link/SerialDriver.h"
#include "link/TAfComPort.h"
#include "protocol/DeviceExchange.h"
#include "tests/support/FakeExchangeParts.h"
#include "tests/support/LogLines.h"
#include "tools/VirtualDevice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using linktest::DeviceDir;
using seriallink::PortError;
using seriallink::TAfComPort;

// The system's driver, with the answers a test sets and a record of the orders it was given.
class FakeDriver : public seriallink::SystemSerialDriver
{
public:
    // An empty queued asks the real driver. A set value replaces its answer, and 0 counts as set,
    // so a test can hold a frame back or release it whatever the pseudo-terminal did with the
    // bytes.
    long OutputQueued(QSerialPort &port) override
    {
        return queued ? *queued : SystemSerialDriver::OutputQueued(port);
    }
    // Both flushes are counted and then really carried out, so the port goes on working with a
    // line in the state it asked for.
    void FlushInput(QSerialPort &port) override
    {
        ++inputFlushes;
        SystemSerialDriver::FlushInput(port);
    }
    void FlushOutput(QSerialPort &port) override
    {
        ++outputFlushes;
        SystemSerialDriver::FlushOutput(port);
    }
    // The order is recorded and answered as obeyed without reaching the port: a pseudo-terminal
    // has no DTR or RTS line to switch.
    bool SetDtr(QSerialPort &, bool on) override
    {
        dtr = on;
        return true;
    }
    bool SetRts(QSerialPort &, bool on) override
    {
        rts = on;
        return true;
    }
    bool ApplyLineSettings(QSerialPort &port, int baudRate) override
    {
        return refuseSettings ? false : SystemSerialDriver::ApplyLineSettings(port, baudRate);
    }
    // The flag can only add a loss. While it is false, a real one is still reported by the
    // system's driver.
    bool DeviceGone(QSerialPort &port) override
    {
        return gone || SystemSerialDriver::DeviceGone(port);
    }

    std::optional<long> queued;
    bool refuseSettings = false;
    bool gone = false;
    // Empty until the port gives an order, so comparing with true also fails when no order came at
    // all.
    std::optional<bool> dtr;
    std::optional<bool> rts;
    int inputFlushes = 0;
    int outputFlushes = 0;
};

class DriverTest : public ::testing::Test
{
protected:
    // ttyS0 is the one device in the folder and so is COM1, the number the port has without being
    // told.
    DriverTest()
    {
        dir.link("ttyS0", device.slavePath());
        port.OnPortOpen = [this](TAfComPort *) { ++opens; };
        port.OnPortClose = [this](TAfComPort *) { ++closes; };
        port.OnDeviceLost = [this](TAfComPort *, const PortError &) { ++losses; };
    }

    void write(int count)
    {
        const std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count), 0x30);
        port.WriteData(bytes.data(), count);
    }

    vdev::VirtualDevice device;
    DeviceDir dir;
    // The order of these three members matters: driver takes the raw pointer before port's
    // initialiser moves ownDriver away. Put after port, driver would be null.
    std::unique_ptr<FakeDriver> ownDriver = std::make_unique<FakeDriver>();
    // The port owns it; the test watches.
    FakeDriver *driver = ownDriver.get();
    TAfComPort port {nullptr, dir.naming(), std::move(ownDriver)};
    int opens = 0;
    int closes = 0;
    int losses = 0;
};

TEST_F(DriverTest, DtrAndRtsAreOnOnceOpen)
{
    port.Open();
    EXPECT_EQ(driver->dtr, true);
    EXPECT_EQ(driver->rts, true);
}

// With 80 bytes reported as queued the first wait must run out its 300 ms. Setting 0 lets the
// second succeed with no new write, and the port is still open, so a wait that ran out is no loss.
TEST_F(DriverTest, AFrameCountsAsSentOnlyOnceTheDriverQueueIsEmpty)
{
    port.Open();
    driver->queued = 80;
    write(80);
    EXPECT_FALSE(port.WaitSent(300)) << "the driver still holds the frame";
    driver->queued = 0;
    EXPECT_TRUE(port.WaitSent(1000));
    EXPECT_TRUE(port.Active());
}

// A refusal is told by the exception alone, so neither counter moves. The second Open uses the
// same port object and would fail if the first had kept the device.
TEST_F(DriverTest, RefusedLineSettingsCloseThePortWithoutAnEvent)
{
    driver->refuseSettings = true;
    try {
        port.Open();
        ADD_FAILURE() << "opened";
    } catch (const PortError &error) {
        EXPECT_STREQ(error.what(), "Error setting parameters from DCB");
    }
    EXPECT_FALSE(port.Active());
    EXPECT_EQ(opens, 0);
    EXPECT_EQ(closes, 0);

    // Released: the next try opens.
    driver->refuseSettings = false;
    port.Open();
    EXPECT_TRUE(port.Active());
    EXPECT_EQ(opens, 1);
}

// The counts run on through the test: output flushes go 0, 1, 2, 2 and input flushes 1, 2, 3.
// Input is dropped at each purge and close, output only while the queue is not empty.
TEST_F(DriverTest, FlushesDropOnlyWhatIsStillUnsent)
{
    port.Open();
    driver->queued = 0;
    write(6);
    ASSERT_TRUE(port.WaitSent(1000));
    port.PurgeTX();
    EXPECT_EQ(driver->outputFlushes, 0) << "everything had left; a flush could only cut it";

    driver->queued = 6;
    port.PurgeTX();
    EXPECT_EQ(driver->outputFlushes, 1);

    port.PurgeRX();
    EXPECT_EQ(driver->inputFlushes, 1);

    // Closing drops the received bytes the driver still holds, and the unsent ones.
    port.Close();
    EXPECT_EQ(driver->inputFlushes, 2);
    EXPECT_EQ(driver->outputFlushes, 2);

    driver->queued = 0;
    port.Open();
    port.Close();
    EXPECT_EQ(driver->inputFlushes, 3);
    EXPECT_EQ(driver->outputFlushes, 2) << "nothing was unsent";
}

TEST_F(DriverTest, ALossWhileWritingSettingsIsTheLostDeviceErrorWithNoSuccessLine)
{
    testsupport::FakeWindow window;
    testsupport::FakeTimer timer;
    testsupport::FakeTimer reportTimer;
    protocol::DeviceExchange exchange(port, timer, reportTimer, window);
    port.Open();
    // A queue that never empties keeps the frame from counting as sent, so the write has to meet
    // the loss.
    driver->queued = 80;
    // The driver still holds the frame when the adapter goes.
    driver->gone = true;
    try {
        exchange.WriteSettings();
        ADD_FAILURE() << "the settings counted as written";
    } catch (const PortError &error) {
        EXPECT_EQ(linktest::message(error),
            linktest::lostDeviceMessage("COM1 (" + dir.path() + "/ttyS0)"));
    }
    // Searching backwards from position 0 can match only at the start of the line, so 0 would mean
    // that the line begins with the success words.
    for (const std::u16string &line : window.log)
        EXPECT_NE(line.rfind(testsupport::u16::kWrittenStart, 0), 0u);
    EXPECT_FALSE(port.Active());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(losses, 0) << "told once, by the error";
}

} // namespace
