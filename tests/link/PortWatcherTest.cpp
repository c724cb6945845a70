/*
 * Links are made and removed in a temporary device folder, and what a port watcher signals about
 * them is written down as lines of text and compared as a whole list. Links made before the
 * watcher starts count as present and are not announced, so the order of plugging and starting
 * matters. The timed tests put their own clock and readiness answer in place of the real ones,
 * which lets them check limits to the millisecond without waiting that long. The search for a
 * running brltty is tested apart from the watcher, on an imitation of the process folder.
 */
#include "link/PortWatcher.h"

#include "LinkTestSupport.h"
#include "link/BrailleService.h"

#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using linktest::DeviceDir;
using linktest::waitUntil;
using seriallink::PortInfo;
using seriallink::PortWatcher;
using Events = std::vector<std::string>;

// A watcher on a device folder, its events written down as "arrived COM2 ttyUSB0".
class Watching
{
public:
    // The check for brltty is replaced so that the outcome does not depend on what runs on the
    // machine. The watcher is not started here, which leaves a test time to plug devices that
    // count as present from the start.
    explicit Watching(bool brailleService = false)
    {
        watcher.SetBrailleServiceCheck([brailleService] { return brailleService; });
        QObject::connect(&watcher, &PortWatcher::arrived,
            [this](const PortInfo &port) { note("arrived", port); });
        QObject::connect(
            &watcher, &PortWatcher::left, [this](const PortInfo &port) { note("left", port); });
        QObject::connect(
            &watcher, &PortWatcher::vanishedSoon, [this](const PortInfo &port, bool braille) {
                note(braille ? "vanished soon, brltty runs" : "vanished soon", port);
            });
    }

    void plug(const std::string &name, const std::string &target = testsupport::kTerminal)
    {
        dir.link(name, target);
    }
    // This removes the link itself and not the terminal it leads to.
    void unplug(const std::string &name) { std::filesystem::remove(dir.path() + "/" + name); }

    // Waits for count events in all; false if they do not come.
    bool waitForEvents(std::size_t count)
    {
        // More events than asked for also end the wait, so callers compare the whole list
        // afterwards to catch surplus ones.
        return waitUntil([&] { return events.size() >= count; });
    }

    // The folder is declared before the watcher because the watcher's initialiser needs its path.
    DeviceDir dir;
    // A system that knows ttyS9 has no UART behind it.
    PortWatcher watcher {seriallink::PortNaming(dir.path(), [](std::vector<PortInfo> &ports) {
        // The length is checked first because size() - 6 would wrap around on a shorter path. The
        // slash in the comparison keeps a name like ttyXttyS9 from matching.
        for (PortInfo &port : ports)
            port.noUart
                = port.path.size() >= 6 && port.path.substr(port.path.size() - 6) == "/ttyS9";
    })};
    Events events;

private:
    void note(const char *what, const PortInfo &port)
    {
        const std::string name = port.path.substr(port.path.rfind('/') + 1);
        events.push_back(std::string(what) + " COM" + std::to_string(port.comNumber) + " " + name);
    }
};

TEST(PortWatcher, TellsOfDevicesComingAndGoing)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> before; // present at start
        // Each change of the folder: "+name" comes, "-name" goes, "~name" is linked anew to
        // another device; "?name" is a link to nothing, "#name" one to /dev/null, "!name" comes
        // but is no port to tell of.
        std::vector<std::string> changes;
        bool brailleService;
        Events expected;
    };
    // Numbers are remembered: after ttyUSB0 and ttyUSB1 both go, ttyUSB1 alone comes back as COM2,
    // not COM1. The node without a UART uses up COM1, so ttyACM0 becomes COM2, while names that
    // are no ports use up nothing. Devices present at the start are not reported as vanished soon,
    // however quickly they go.
    const Case cases[] = {
        {"a device comes", {"ttyS0"}, {"+ttyUSB0"}, false, {"arrived COM2 ttyUSB0"}},
        {"a device that was there goes", {"ttyS0", "ttyUSB0"}, {"-ttyUSB0"}, false,
            {"left COM2 ttyUSB0"}},
        {"a device that goes right after it came", {}, {"+ttyUSB0", "-ttyUSB0"}, false,
            {"arrived COM1 ttyUSB0", "left COM1 ttyUSB0", "vanished soon COM1 ttyUSB0"}},
        {"the same while brltty runs", {}, {"+ttyUSB0", "-ttyUSB0"}, true,
            {"arrived COM1 ttyUSB0", "left COM1 ttyUSB0",
                "vanished soon, brltty runs COM1 ttyUSB0"}},
        {"a device that comes back has its number again", {"ttyUSB0", "ttyUSB1"},
            {"-ttyUSB0", "-ttyUSB1", "+ttyUSB1"}, false,
            {"left COM1 ttyUSB0", "left COM2 ttyUSB1", "arrived COM2 ttyUSB1"}},
        {"a device made anew at the same path is one gone and one come", {"ttyACM0"}, {"~ttyACM0"},
            false, {"left COM1 ttyACM0", "arrived COM1 ttyACM0"}},
        {"other names and links to nothing are no devices", {}, {"!ttyX0", "?ttyUSB3", "+ttyACM0"},
            false, {"arrived COM1 ttyACM0"}},
        {"a node with no UART behind it is counted, not told of", {}, {"!ttyS9", "+ttyACM0"}, false,
            {"arrived COM2 ttyACM0"}},
        {"a link to a device that is no terminal is no port", {}, {"#ttyUSB0", "+ttyACM0"}, false,
            {"arrived COM1 ttyACM0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Watching w(c.brailleService);
        for (const std::string &name : c.before)
            w.plug(name);
        w.watcher.Start();
        // This counts one awaited event per visible change. A change that causes more, such as a
        // removal followed by "vanished soon", has the rest collected by the wait after the loop.
        std::size_t seen = 0;
        for (const std::string &change : c.changes) {
            const std::string name = change.substr(1);
            // "!" does the same as "+" and differs only in that no event is awaited for it.
            switch (change[0]) {
            case '+':
            case '!':
                w.plug(name);
                break;
            case '-':
                w.unplug(name);
                break;
            case '~':
                // There is no wait between removal and new link, so the watcher may find the path
                // occupied both times it looks and must notice that the device behind it is
                // another.
                w.unplug(name);
                w.plug(name, testsupport::kOtherTerminal);
                break;
            case '?':
                w.plug(name, w.dir.path() + "/nothing");
                break;
            case '#':
                w.plug(name, "/dev/null");
                break;
            }
            // A change the watcher sees is seen before the next one is made.
            if (change[0] == '+' || change[0] == '-' || change[0] == '~')
                w.waitForEvents(++seen);
        }
        // In the rows with silent changes a real device comes last, so once its event is there, an
        // exact match shows that nothing was told of the earlier ones.
        ASSERT_TRUE(w.waitForEvents(c.expected.size()));
        EXPECT_EQ(w.events, c.expected);
    }
}

TEST(PortWatcher, NothingIsToldOfWhatWasThereAtStart)
{
    Watching w;
    w.plug("ttyS0");
    w.plug("ttyUSB0");
    w.watcher.Start();
    // The one event is the device that came later.
    w.plug("ttyACM0");
    ASSERT_TRUE(w.waitForEvents(1));
    // COM3 shows that the two silent devices were counted, as COM1 and COM2.
    EXPECT_EQ(w.events, Events({"arrived COM3 ttyACM0"}));
}

// The watcher on a clock of the test's and on devices that open when the test says.
class TimedWatching : public Watching
{
public:
    TimedWatching()
    {
        // Clock and readiness check are in place before the start, so the watcher never runs on
        // the real ones.
        watcher.SetClock([this] { return now; });
        watcher.SetReadinessCheck([this](const std::string &) { return ready; });
        watcher.Start();
    }
    // Only the clock moves. No timer is fired by this, so a test that needs the watcher to look
    // again has to trigger that itself.
    void wait(int ms) { now += std::chrono::milliseconds(ms); }

    PortWatcher::Clock::time_point now;
    bool ready = true;
};

TEST(PortWatcher, ADeviceThatCanBeOpenedIsToldOfAtOnceAnotherAfterASecond)
{
    TimedWatching w;
    w.plug("ttyUSB0");
    ASSERT_TRUE(w.waitForEvents(1));
    EXPECT_EQ(w.events, Events({"arrived COM1 ttyUSB0"}));
    EXPECT_FALSE(w.watcher.settleTimer()->isActive());

    // One that udev has not handed over yet waits, but no more than a second.
    w.ready = false;
    w.plug("ttyUSB1");
    // An active timer proves that the watcher has noticed the device, so its arrival is stamped
    // before the clock is moved on.
    ASSERT_TRUE(waitUntil([&] { return w.watcher.settleTimer()->isActive(); }));
    w.wait(PortWatcher::kSettleMs - 1);
    // The signal is invoked by name because QTimer's timeout is private and cannot be emitted from
    // outside. One millisecond before the limit it must change nothing.
    QMetaObject::invokeMethod(w.watcher.settleTimer(), "timeout");
    linktest::spinFor(20);
    EXPECT_EQ(w.events.size(), 1u);
    // The readiness answer is still no, so it is the elapsed time alone that now brings the
    // announcement.
    w.wait(1);
    QMetaObject::invokeMethod(w.watcher.settleTimer(), "timeout");
    ASSERT_TRUE(w.waitForEvents(2));
    EXPECT_EQ(w.events.back(), "arrived COM2 ttyUSB1");
}

TEST(PortWatcher, ADeviceGoneWithinThreeSecondsOfComingVanishedSoon)
{
    struct Row
    {
        const char *name;
        int stayedMs;
        bool toldOf; // it could be opened, and was told of, before it went
        Events expected;
    };
    // The limit is exclusive: a stay of kSoonMs - 1 still counts as vanished soon, one of exactly
    // kSoonMs does not.
    const Row rows[] = {
        {"gone after a second", 1000, true,
            {"arrived COM1 ttyUSB0", "left COM1 ttyUSB0", "vanished soon COM1 ttyUSB0"}},
        {"gone just before three seconds", PortWatcher::kSoonMs - 1, true,
            {"arrived COM1 ttyUSB0", "left COM1 ttyUSB0", "vanished soon COM1 ttyUSB0"}},
        {"gone at three seconds", PortWatcher::kSoonMs, true,
            {"arrived COM1 ttyUSB0", "left COM1 ttyUSB0"}},
        // Never told of: no "left", but the vanishing is, for brltty's sake.
        {"gone before it could be opened", 500, false, {"vanished soon COM1 ttyUSB0"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TimedWatching w;
        // This must be set before the device is plugged, since it decides whether the arrival is
        // announced or held back.
        w.ready = row.toldOf;
        w.plug("ttyUSB0");
        if (row.toldOf)
            ASSERT_TRUE(w.waitForEvents(1));
        else
            ASSERT_TRUE(waitUntil([&] { return w.watcher.settleTimer()->isActive(); }));
        w.wait(row.stayedMs);
        w.unplug("ttyUSB0");
        ASSERT_TRUE(w.waitForEvents(row.expected.size()));
        // The extra time lets a surplus event appear, such as a "vanished soon" in the row that
        // expects none.
        linktest::spinFor(20);
        EXPECT_EQ(w.events, row.expected);
    }
}

TEST(PortWatcher, BrailleServiceIsFoundAmongTheProcesses)
{
    struct Case
    {
        const char *name;
        std::vector<std::pair<std::string, std::string>> processes; // folder, comm
        bool running;
    };
    // A match needs a folder named by a number and a name equal to brltty once the line end is
    // off. An empty name stands for a process whose folder is there but whose comm file is not.
    const Case cases[] = {
        {"no processes", {}, false},
        {"other programs", {{"1", "systemd\n"}, {"812", "bash\n"}}, false},
        {"brltty among them", {{"1", "systemd\n"}, {"640", "brltty\n"}}, true},
        {"a name that only begins alike", {{"77", "brltty-setup\n"}}, false},
        {"a folder that is no process", {{"brltty", "brltty\n"}}, false},
        {"a process gone before its name was read", {{"900", ""}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir proc;
        ASSERT_TRUE(proc.isValid());
        for (const auto &[folder, comm] : c.processes) {
            const std::string path = proc.path().toStdString() + "/" + folder;
            std::filesystem::create_directory(path);
            if (!comm.empty())
                std::ofstream(path + "/comm") << comm;
        }
        EXPECT_EQ(seriallink::BrailleServiceRunning(proc.path().toStdString()), c.running);
    }
    // A process folder that does not exist counts as "not running" and raises no error.
    EXPECT_FALSE(seriallink::BrailleServiceRunning("/no/such/folder"));
}

} // namespace
