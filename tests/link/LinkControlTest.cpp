/*
 * Runs link control with a serial port object, a virtual device at the far end, and fakes that
 * record what the window and the timers are told. The fixture wires the port's events to link
 * control and the exchange as the window would, so one call to OpenOrClose travels through the
 * port, its callbacks and the view. Tests then compare the view's records with the exchange's
 * state. Device bytes, losses and news of other programs arrive after the call that caused them,
 * so tests wait for a visible sign of them before they assert.
 */
#include "link/LinkControl.h"

#include "LinkTestSupport.h"
#include "link/TAfComPort.h"
#include "protocol/DeviceExchange.h"
#include "tests/support/DeviceBytes.h"
#include "tests/support/FakeExchangeParts.h"
#include "tests/support/LogLines.h"
#include "tests/support/PrintSettings.h"
#include "tools/VirtualDevice.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using linktest::DeviceDir;
using linktest::waitUntil;
using protocol::DetectState;
using protocol::TDeviceSettings;
using seriallink::PortError;
using seriallink::PortState;
using seriallink::TAfComPort;
using testsupport::deviceData;
using testsupport::FakeTimer;
using testsupport::FakeWindow;
using testsupport::u16::kFound;
using testsupport::u16::kReceived;
using Lines = std::vector<std::u16string>;

// Turns the UTF-16 fields of the settings into narrow strings, so they can be compared with plain
// literals.
std::string utf8(const std::u16string &text)
{
    return QString::fromStdU16String(text).toStdString();
}

// The window as link control sees it, recording what it was told. The words are the window's.
class RecordingView : public seriallink::LinkView
{
public:
    // Each call is appended, repeats too, so a test can see the closed state shown twice in one
    // closing. The box is enabled for Closed and disabled for any other state.
    void ShowPortState(PortState state) override
    {
        states.push_back(state);
        portBoxEnabled = state == PortState::Closed;
    }
    // The device name is dropped, so a line reads "closed COM5" whatever folder the test runs in.
    // Any state but Open is logged as closed.
    void LogPortState(PortState state, int comNumber, const std::string &) override
    {
        log.push_back(
            (state == PortState::Open ? "opened COM" : "closed COM") + std::to_string(comNumber));
    }
    // The prefix tells a failed opening from the other lines, which share one log so that their
    // order can be checked.
    void LogOpenFailure(const PortError &error) override
    {
        log.push_back("failed: " + linktest::message(error));
    }
    // Kept apart from the log: a test can wait for a loss by watching this list, and an empty list
    // shows that an ordinary close reported none.
    void ReportPortError(const PortError &error) override
    {
        lost.push_back(linktest::message(error));
    }
    // The sharer's process id is left out because it differs from run to run; the program's name
    // is enough to compare.
    void LogPortShared(
        int comNumber, const std::string &device, const seriallink::Sharer &sharer) override
    {
        log.push_back(
            "shared COM" + std::to_string(comNumber) + " " + device + " with " + sharer.program);
    }
    void LogAdapterBack() override { log.push_back("adapter back"); }
    void ShowPortNumber(int comNumber) override { portNumber = comNumber; }
    void LogPortArrived(const seriallink::PortInfo &port) override
    {
        log.push_back("arrived " + port.path);
    }
    void LogPortLeft(const seriallink::PortInfo &port) override
    {
        log.push_back("left " + port.path);
    }
    void LogPortVanished(const seriallink::PortInfo &port, bool) override
    {
        log.push_back("vanished " + port.path);
    }
    // An offer is recorded without touching portNumber, so a test that opens the port afterwards
    // still uses the number it had.
    void OfferPortNumber(int comNumber) override { offered.push_back(comNumber); }

    // The port box, as the window keeps it.
    bool portBoxEnabled = true;
    // Number 5 is ttyS4, the link that leads to the virtual device. Tests pass this field to
    // OpenOrClose as the window passes the box's number.
    int portNumber = 5;
    std::vector<PortState> states;
    std::vector<std::string> log;
    std::vector<std::string> lost;
    std::vector<int> offered;
};

using States = std::vector<PortState>;
using Log = std::vector<std::string>;

// The window's handlers, minus the window: COM5 is the fifth serial device of the folder and
// leads to the virtual device; the four before it exist but are never opened.
class LinkControlTest : public ::testing::Test
{
protected:
    // The links ttyS0 to ttyS3 take COM1 to COM4, which makes ttyS4 COM5. The port got its naming
    // before this body runs, so the links count because the folder is read when a number is looked
    // up.
    LinkControlTest()
    {
        for (int i = 0; i < 4; ++i)
            dir.link("ttyS" + std::to_string(i), testsupport::kTerminal);
        dir.link("ttyS4", device.slavePath());
        port.OnPortOpen = [this](TAfComPort *) { control.PortOpened(); };
        port.OnPortClose = [this](TAfComPort *) { control.PortClosed(); };
        port.OnSharersKnown = [this](TAfComPort *) { control.SharersKnown(); };
        port.OnDeviceLost
            = [this](TAfComPort *, const PortError &error) { control.DeviceLost(error); };
        // Counted before the exchange sees the bytes, so a test can tell that data arrived even
        // when the exchange discards it.
        port.OnDataRecived = [this](TAfComPort *, int count) {
            ++dataEvents;
            exchange.BytesReceived(count);
        };
    }

    // What must hold after any closing, whether by the operator or by a loss. The check for an
    // empty list guards back(); when it fails it leaves this helper, not the calling test.
    void expectClosedState()
    {
        EXPECT_FALSE(port.Active());
        EXPECT_TRUE(view.portBoxEnabled);
        ASSERT_FALSE(view.states.empty());
        EXPECT_EQ(view.states.back(), PortState::Closed);
        EXPECT_EQ(exchange.state(), DetectState::Idle);
    }

    // Asks the device for its settings and waits for the window to be shown a report. The port
    // must be open. On a timeout the test is marked failed and empty settings come back, because a
    // fatal assertion cannot be used in a function that returns a value.
    TDeviceSettings readDevice()
    {
        // Reports pile up in window.shown, so the count before the request tells the new answer
        // from one left by an earlier reading.
        const std::size_t before = window.shown.size();
        exchange.StartSetupMode();
        if (!waitUntil([&] { return window.shown.size() > before; })) {
            ADD_FAILURE() << "no settings report shown";
            return {};
        }
        return window.shown.back();
    }

    // The order of these members matters: the port needs the folder's naming, the exchange needs
    // the port, the timers and the window, and link control needs the port, the view and the
    // exchange. Destruction runs in reverse, so the device and the folder outlive everything that
    // uses them.
    vdev::VirtualDevice device;
    DeviceDir dir;
    TAfComPort port {nullptr, dir.naming()};
    RecordingView view;
    FakeTimer timer;
    FakeTimer reportTimer;
    FakeWindow window;
    protocol::DeviceExchange exchange {port, timer, reportTimer, window};
    seriallink::LinkControl control {port, view, exchange};
    // Counts data events, not bytes: one event may bring several bytes.
    int dataEvents = 0;
};

// Follows one opening and one closing through the same call, which acts on whether the port is
// open.
TEST_F(LinkControlTest, OpenAndCloseShowTheirStates)
{
    control.OpenOrClose(view.portNumber);
    EXPECT_TRUE(port.Active());
    EXPECT_EQ(port.ComNumber(), 5);
    EXPECT_EQ(view.log, Log({"opened COM5"}));
    EXPECT_EQ(view.states, States({PortState::Open}));
    EXPECT_EQ(exchange.state(), DetectState::Idle);

    // Opening alone leaves the exchange idle, so a hunt is started here. Without it the idle state
    // expected after closing would prove nothing.
    exchange.StartSetupMode();
    ASSERT_EQ(exchange.state(), DetectState::WaitSignature);
    control.OpenOrClose(view.portNumber);
    EXPECT_EQ(view.log, Log({"opened COM5", "closed COM5"}));
    // The controls go to the closed state before the port closes, and again once it has.
    EXPECT_EQ(view.states, States({PortState::Open, PortState::Closed, PortState::Closed}));
    expectClosedState();
}

// The other program is reported through SharersKnown some time after the opening, so the request
// to the device does not wait for the search.
TEST_F(LinkControlTest, AnotherProgramWithThePortOpenIsLoggedOnceTheRequestIsOut)
{
    // A program reading the terminal, with no lock and no exclusive hold.
    QProcess reader;
    // The redirection opens the terminal as the reader's input, and exec puts sleep in the shell's
    // place, so the process id held by QProcess is that of the program to be named and killed.
    reader.start(QStringLiteral("sh"),
        {QStringLiteral("-c"),
            QStringLiteral("exec sleep 30 < %1").arg(QString::fromStdString(device.slavePath()))});
    ASSERT_TRUE(reader.waitForStarted(linktest::kPatienceMs));
    // Runs on every way out of the test, a failed assertion included, so the reader does not keep
    // the terminal open for its full 30 seconds.
    const auto kill = qScopeGuard([&] {
        reader.kill();
        reader.waitForFinished(linktest::kPatienceMs);
    });
    // Being started means only that the shell runs. The command line begins with "sleep" after the
    // redirection and the exec have both happened, so from then on the terminal is known to be
    // open.
    const QString cmdline = QStringLiteral("/proc/%1/cmdline").arg(reader.processId());
    ASSERT_TRUE(waitUntil([&] {
        QFile file(cmdline);
        return file.open(QIODevice::ReadOnly) && file.readAll().startsWith("sleep");
    }));

    control.OpenOrClose(view.portNumber);
    exchange.StartSetupMode();
    // The request went out with nothing said yet of the other program.
    EXPECT_EQ(view.log, Log({"opened COM5"}));
    // The first line is the opening, so a second one means that the search has reported.
    ASSERT_TRUE(waitUntil([&] { return view.log.size() > 1; }));
    EXPECT_EQ(view.log, Log({"opened COM5", "shared COM5 " + dir.path() + "/ttyS4 with sleep"}));
}

TEST_F(LinkControlTest, AFailedOpeningIsLoggedAndRaisedAgain)
{
    struct Case
    {
        const char *name;
        int number;
        bool busy;
        // Null where the text holds the test folder's path and has to be put together at run time.
        const char *message;
    };
    // The folder holds five devices, so COM7 stands for none; COM5 exists and is made busy by the
    // holder below.
    const Case cases[] = {
        {"no such device", 7, false, "Invalid port number (COM7)"},
        {"device in use", 5, true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A second port on the same folder. It is opened in the busy row alone, and frees the
        // device when the round ends.
        TAfComPort holder(nullptr, dir.naming());
        holder.SetComNumber(5);
        if (c.busy)
            holder.Open();
        // A timeout leaves the exchange waiting for a signature; a failed opening must not
        // reset that.
        exchange.TimeOut();
        // Link control keeps writing to this same object; assigning a fresh one clears the records
        // of the previous row and enables the box again.
        view = RecordingView();
        view.portNumber = c.number;

        // The error must reach the caller as well as the log. It is caught by hand because its
        // text is compared, which EXPECT_THROW would not allow.
        try {
            control.OpenOrClose(view.portNumber);
            ADD_FAILURE() << "opened";
        } catch (const PortError &error) {
            // Held by this very test program, which is never named as another one.
            const std::string message = c.message
                ? c.message
                : "Порт COM5 (" + dir.path() + "/ttyS4) уже открыт в этой программе";
            EXPECT_EQ(linktest::message(error), message);
            EXPECT_EQ(view.log, Log({"failed: " + message}));
        }
        // A failed opening shows no state at all: the box stays as it was, so the operator can
        // choose another number at once.
        EXPECT_TRUE(view.portBoxEnabled);
        EXPECT_TRUE(view.states.empty());
        EXPECT_FALSE(port.Active());
        EXPECT_EQ(exchange.state(), DetectState::WaitSignature);
    }
}

// Link control logs a PortError and passes it on; an exception of another type must come through
// without a log line.
TEST_F(LinkControlTest, AnErrorThatIsNotThePortsPassesUnlogged)
{
    // Takes the place of the fixture's handler, so PortOpened is not called and even "opened COM5"
    // is missing from the log.
    port.OnPortOpen = [](TAfComPort *) { throw std::logic_error("not the port's"); };
    EXPECT_THROW(control.OpenOrClose(view.portNumber), std::logic_error);
    EXPECT_TRUE(view.log.empty());
}

TEST_F(LinkControlTest, ReadsTheSettingsTheDeviceHolds)
{
    // The object number comes first and the four phone numbers follow: "517" must come back as
    // objectNumber, and the empty last field as an empty number4.
    device.setStored(deviceData({u"517", u"+79031112233", u"89265554433", u"+7903", u""}));
    control.OpenOrClose(view.portNumber);
    const TDeviceSettings shown = readDevice();
    EXPECT_EQ(utf8(shown.number1), "+79031112233");
    EXPECT_EQ(utf8(shown.number2), "89265554433");
    EXPECT_EQ(utf8(shown.number3), "+7903");
    EXPECT_EQ(utf8(shown.number4), "");
    EXPECT_EQ(utf8(shown.objectNumber), "517");
    EXPECT_TRUE(window.logged(kFound));
    EXPECT_TRUE(window.logged(kReceived));
    // Once the report is shown, the exchange is ready for another signature, but no timeout is
    // left running for it.
    EXPECT_EQ(exchange.state(), DetectState::WaitSignature);
    EXPECT_FALSE(timer.running);
}

TEST_F(LinkControlTest, WrittenSettingsReadBackEqual)
{
    struct Case
    {
        const char *name;
        TDeviceSettings settings;
    };
    // Both rows use one opening and one device, in this order, so the short and empty fields of
    // the second also show that nothing remains of the full ones written before.
    const Case cases[] = {
        {"every field full",
            {u"123", u"+79161230001", u"+79161230002", u"+79161230003", u"+79161230004"}},
        {"short and empty fields", {u"9", u"112", u"", u"+7", u""}},
    };
    control.OpenOrClose(view.portNumber);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        window.newSettings = c.settings;
        // Counted before the write, so the wait ends when this row's frame is stored and not
        // because of an earlier one.
        const int before = device.framesStored();
        exchange.WriteSettings();
        ASSERT_TRUE(waitUntil([&] { return device.framesStored() == before + 1; }));
        // The stored bytes are checked before reading back. A mistake made alike in writing and in
        // reading would cancel out in the round trip, but shows here.
        EXPECT_EQ(device.stored(), deviceData(c.settings));
        EXPECT_EQ(readDevice(), c.settings);
    }
}

TEST_F(LinkControlTest, AfterReopeningDeviceBytesAreDiscarded)
{
    // Opens, starts a hunt, closes and opens again. The hunt of the first opening must not live on
    // into the second, where nothing has been asked of the device.
    control.OpenOrClose(view.portNumber);
    exchange.StartSetupMode();
    control.OpenOrClose(view.portNumber);
    control.OpenOrClose(view.portNumber);
    ASSERT_EQ(exchange.state(), DetectState::Idle);

    const std::size_t sent = device.bytesSent();
    std::vector<std::uint8_t> answer = testsupport::kSignature;
    // Starts with a valid signature and is filled up to 56 bytes, so an exchange still hunting
    // would find something to take.
    answer.resize(4 + 52, '7');
    device.send(answer);
    // The checks below expect that nothing happened, so the bytes must first be shown to have come
    // through: all sent by the device, at least one data event raised, and the port's input buffer
    // emptied. Otherwise the test would pass merely by looking too early.
    ASSERT_TRUE(waitUntil([&] {
        return device.bytesSent() == sent + answer.size() && dataEvents > 0
            && port.InBufUsed() == 0;
    }));
    EXPECT_TRUE(window.shown.empty());
    EXPECT_FALSE(window.logged(kFound));
    EXPECT_EQ(exchange.state(), DetectState::Idle);
}

// The device answers with its signature and then drops the line, so the loss comes while the
// exchange is busy.
TEST_F(LinkControlTest, ADeviceHungUpMidExchangeClosesThePort)
{
    vdev::Behaviour hangingUp;
    hangingUp.hangUpAfterSignature = true;
    device.setBehaviour(hangingUp);
    control.OpenOrClose(view.portNumber);
    exchange.StartSetupMode();
    // The loss is reported to the view after the port has closed, so once it is there the log and
    // the states are complete.
    ASSERT_TRUE(waitUntil([&] { return !view.lost.empty(); }));
    EXPECT_EQ(view.log, Log({"opened COM5", "closed COM5"}));
    expectClosedState();
    EXPECT_EQ(view.lost,
        std::vector<std::string>({linktest::lostDeviceMessage("COM5 (" + dir.path() + "/ttyS4)")}));
}

TEST_F(LinkControlTest, ALossStopsTheHuntsTimeout)
{
    // A device that does not answer leaves the hunt's timeout running, which is what the loss has
    // to stop.
    vdev::Behaviour silent;
    silent.silent = true;
    device.setBehaviour(silent);
    control.OpenOrClose(view.portNumber);
    exchange.StartSetupMode();
    // Waits for the request to reach the device, so the hang-up falls in the middle of the hunt.
    ASSERT_TRUE(waitUntil([&] { return device.setupRequests() == 1; }));
    ASSERT_TRUE(timer.running);
    device.hangUp();
    // Its box would follow the loss's own.
    ASSERT_TRUE(waitUntil([&] { return !view.lost.empty(); }));
    expectClosedState();
    EXPECT_FALSE(timer.running);
}

// The counterpart of the loss above: here the exchange goes idle as well, but its timer is left
// running and no loss is reported.
TEST_F(LinkControlTest, TheOperatorsCloseLeavesARunningTimeoutToCome)
{
    control.OpenOrClose(view.portNumber);
    exchange.StartSetupMode();
    ASSERT_TRUE(timer.running);
    control.OpenOrClose(view.portNumber);
    EXPECT_EQ(view.log, Log({"opened COM5", "closed COM5"}));
    expectClosedState();
    EXPECT_TRUE(timer.running);
    EXPECT_TRUE(view.lost.empty());
}

TEST_F(LinkControlTest, ANewDeviceIsOfferedToTheBoxOnlyWhileThePortIsClosedAndNothingAwaited)
{
    // Made up by hand, with no such link in the folder. The number 33 differs from the box's 5, so
    // an offer cannot be mistaken for the number already there.
    seriallink::PortInfo other;
    other.comNumber = 33;
    other.path = dir.path() + "/ttyUSB0";
    const Log arrived {"arrived " + other.path};

    control.PortArrived(other);
    EXPECT_EQ(view.offered, std::vector<int> {33});
    EXPECT_EQ(view.log, arrived);

    // Starts the records afresh and opens the port; clearing the log then drops "opened COM5",
    // which leaves the arrival as the one line to compare.
    view = RecordingView();
    control.OpenOrClose(view.portNumber);
    view.log.clear();
    control.PortArrived(other);
    EXPECT_TRUE(view.offered.empty());
    EXPECT_EQ(view.log, arrived);

    // Lost: the adapter is awaited, and another device does not take its place.
    device.hangUp();
    // After the loss the port is closed again, so the missing offer below comes from the awaited
    // adapter and not from an open port.
    ASSERT_TRUE(waitUntil([&] { return !view.lost.empty(); }));
    view.log.clear();
    control.PortArrived(other);
    EXPECT_TRUE(view.offered.empty());
    EXPECT_EQ(view.log, arrived);
    // Until the operator chooses a number himself.
    control.NumberChosen();
    // The port is still closed and the device still gone; the choice of a number is all that has
    // changed since the arrival that was not offered.
    control.PortArrived(other);
    EXPECT_EQ(view.offered, std::vector<int> {33});
}

} // namespace
