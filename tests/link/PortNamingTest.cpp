/*
 * Checks how serial devices in a folder are given COM numbers. Each test fills a temporary folder
 * with links, asks a PortNaming for numbers, paths or the list of ports, and compares them with
 * what the links should give. Asking is also what makes the naming look at the folder, and copies
 * share what was found, so the order of links, removals and questions is part of each test. A
 * number goes by count at first sight, then stays with its device, even for a while after it has
 * gone.
 */
#include "link/PortNaming.h"

#include "LinkTestSupport.h"
#include "tools/VirtualDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using linktest::DeviceDir;
using seriallink::PortInfo;
using seriallink::PortNaming;
using Numbers = std::vector<std::pair<int, std::optional<std::string>>>;

// Checks each COM number against the device it should stand for, by name in dir.
void expectNumbers(const PortNaming &naming, const DeviceDir &dir, const Numbers &expected)
{
    // Checks both directions: number to path, and path back to number. An entry without a device
    // means that the number must stand for nothing, and then there is no path to ask back.
    for (const auto &[number, device] : expected) {
        SCOPED_TRACE("COM" + std::to_string(number));
        const std::optional<std::string> path
            = device ? std::optional<std::string>(dir.path() + "/" + *device) : std::nullopt;
        EXPECT_EQ(naming.DevicePath(number), path);
        if (path) {
            EXPECT_EQ(naming.ComNumber(*path), number);
        }
    }
}

struct NamingCase
{
    const char *name;
    std::vector<std::string> present; // links to a terminal that exists
    std::vector<std::string> dangling; // links to a device that has gone
    // Numbers not listed are not checked, so many rows add one past the last device to show that
    // the count ends there.
    Numbers expected;
    // links to what is no terminal: a file, a pipe, /dev/null
    std::vector<std::string> notTerminals = {};
};

// In the first row ttyS0 and ttyS1 get 1 and 2, ttyUSB0 and ttyUSB1 get 3 and 4, and ttyACM0 gets
// 5, whatever the order they were linked in. Gaps use up no number: with ttyS0 and ttyS2 present,
// ttyS2 is COM2. Indices compare as numbers, so ttyUSB9 comes before ttyUSB10.
const std::vector<NamingCase> kNamingCases = {
    {"serial, then USB, then ACM", {"ttyACM0", "ttyUSB1", "ttyS1", "ttyUSB0", "ttyS0"}, {},
        {{1, "ttyS0"}, {2, "ttyS1"}, {3, "ttyUSB0"}, {4, "ttyUSB1"}, {5, "ttyACM0"},
            {6, std::nullopt}}},
    {"a gap is counted past", {"ttyS0", "ttyS2", "ttyUSB0", "ttyUSB2", "ttyACM1"}, {},
        {{1, "ttyS0"}, {2, "ttyS2"}, {3, "ttyUSB0"}, {4, "ttyUSB2"}, {5, "ttyACM1"},
            {6, std::nullopt}}},
    {"indices in numeric order", {"ttyUSB10", "ttyUSB9", "ttyUSB1"}, {},
        {{1, "ttyUSB1"}, {2, "ttyUSB9"}, {3, "ttyUSB10"}}},
    {"no serial ports: USB comes first", {"ttyUSB0", "ttyACM0", "ttyACM1"}, {},
        {{1, "ttyUSB0"}, {2, "ttyACM0"}, {3, "ttyACM1"}, {4, std::nullopt}}},
    {"a link to a vanished device is no device", {"ttyS0", "ttyS2", "ttyUSB0"}, {"ttyS1"},
        {{1, "ttyS0"}, {2, "ttyS2"}, {3, "ttyUSB0"}, {4, std::nullopt}}},
    {"other names are not serial ports", {"ttys0", "ttyS", "tty0", "ttyS00", "ttyAMA0", "ttyS1x"},
        {}, {{1, std::nullopt}}},
    {"empty folder", {}, {}, {{1, std::nullopt}, {2, std::nullopt}}},
    {"a link to a file, a pipe or a device that is no terminal is no port", {"ttyS1"}, {},
        {{1, "ttyS1"}, {2, std::nullopt}}, {"ttyS0", "ttyUSB0", "ttyUSB1"}},
    {"numbers outside 1..256", {"ttyS0", "ttyS1"}, {},
        {{0, std::nullopt}, {-1, std::nullopt}, {257, std::nullopt}}},
};

TEST(PortNaming, NumbersDevicesInWineOrder)
{
    for (const NamingCase &c : kNamingCases) {
        SCOPED_TRACE(c.name);
        // A new folder and a new naming for each row, because numbers kept from one row would
        // upset the next.
        DeviceDir dir;
        for (const std::string &name : c.present)
            dir.link(name, testsupport::kTerminal);
        for (const std::string &name : c.dangling)
            dir.link(name, dir.path() + "/gone");
        // The names of the file and the pipe are not serial names, so the targets themselves do
        // not enter the count.
        const std::string file = dir.path() + "/file";
        std::ofstream(file) << "text";
        const std::string pipe = dir.path() + "/pipe";
        // Opening a pipe for reading normally blocks until there is a writer, and this one has
        // none, so a look that simply opened every link would hang here.
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        const std::string targets[] = {file, pipe, "/dev/null"};
        // Hands out the targets in turn: in the row that uses them, ttyS0 leads to the file,
        // ttyUSB0 to the pipe and ttyUSB1 to /dev/null.
        for (std::size_t i = 0; i < c.notTerminals.size(); ++i)
            dir.link(c.notTerminals[i], targets[i % std::size(targets)]);
        expectNumbers(dir.naming(), dir, c.expected);
    }
}

// One change of the folder while the program runs, and the numbers after it.
struct Step
{
    // Links are made before others are removed, and the numbers are asked for after both, so the
    // naming sees a step as one change.
    std::vector<std::string> plug;
    std::vector<std::string> unplug;
    Numbers expected;
};

struct KeepingCase
{
    const char *name;
    // Run in order on one folder and one naming; each step relies on the numbers given in those
    // before it.
    std::vector<Step> steps;
};

// In the third row ttyUSB0 goes away holding 2. ttyACM0 is then second in the count, finds 2 held
// and takes 3, and ttyUSB0 gets 2 again on its return. In the last row ttyUSB1 is alone at first
// and gets 1, so ttyUSB0, which counts before it, has to take 2.
const std::vector<KeepingCase> kKeepingCases = {
    {"the second adapter keeps its number when the first goes",
        {{{"ttyS0", "ttyUSB0", "ttyUSB1"}, {}, {{2, "ttyUSB0"}, {3, "ttyUSB1"}}},
            {{}, {"ttyUSB0"}, {{2, std::nullopt}, {3, "ttyUSB1"}, {4, std::nullopt}}}}},
    {"a device that comes back gets its old number",
        {{{"ttyUSB0", "ttyUSB1"}, {}, {{1, "ttyUSB0"}, {2, "ttyUSB1"}}},
            {{}, {"ttyUSB0", "ttyUSB1"}, {{1, std::nullopt}, {2, std::nullopt}}},
            // The count would give ttyUSB1 number 1 now.
            {{"ttyUSB1"}, {}, {{1, std::nullopt}, {2, "ttyUSB1"}}},
            {{"ttyUSB0"}, {}, {{1, "ttyUSB0"}, {2, "ttyUSB1"}}}}},
    {"a new device whose number is held by one that is away gets the next free one",
        {{{"ttyS0", "ttyUSB0"}, {}, {{1, "ttyS0"}, {2, "ttyUSB0"}}},
            {{}, {"ttyUSB0"}, {{2, std::nullopt}}},
            {{"ttyACM0"}, {}, {{2, std::nullopt}, {3, "ttyACM0"}}},
            {{"ttyUSB0"}, {}, {{1, "ttyS0"}, {2, "ttyUSB0"}, {3, "ttyACM0"}}}}},
    {"a new device whose number is held by one that is present gets the next free one",
        {{{"ttyUSB0", "ttyUSB1"}, {}, {{1, "ttyUSB0"}, {2, "ttyUSB1"}}},
            {{}, {"ttyUSB0"}, {{2, "ttyUSB1"}}},
            // ttyS0 counts first, so the count gives it 1, which ttyUSB0 holds; 2 is ttyUSB1's.
            {{"ttyS0"}, {}, {{1, std::nullopt}, {2, "ttyUSB1"}, {3, "ttyS0"}}}}},
    {"two new devices at once take free numbers in count order",
        {{{"ttyUSB0"}, {}, {{1, "ttyUSB0"}}}, {{}, {"ttyUSB0"}, {{1, std::nullopt}}},
            {{"ttyUSB1", "ttyUSB2"}, {}, {{1, std::nullopt}, {2, "ttyUSB1"}, {3, "ttyUSB2"}}}}},
    {"a device found first after a gap keeps its number once the gap fills",
        {{{"ttyUSB1"}, {}, {{1, "ttyUSB1"}}}, {{"ttyUSB0"}, {}, {{1, "ttyUSB1"}, {2, "ttyUSB0"}}}}},
};

TEST(PortNaming, DevicesKeepTheirNumbersWhileTheProgramRuns)
{
    for (const KeepingCase &c : kKeepingCases) {
        SCOPED_TRACE(c.name);
        DeviceDir dir;
        const PortNaming naming = dir.naming();
        // The window, its port and its box each hold a copy: all see the same numbers.
        const PortNaming copy = naming;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i + 1));
            const Step &step = c.steps[i];
            for (const std::string &name : step.plug)
                dir.link(name, testsupport::kTerminal);
            for (const std::string &name : step.unplug)
                std::filesystem::remove(dir.path() + "/" + name);
            // The odd steps by count ask the original and the even ones the copy, so a number
            // given through one must be known to the other.
            expectNumbers(i % 2 == 0 ? naming : copy, dir, step.expected);
        }
    }
}

// Fills the range and goes one beyond it: 200 serial and 57 USB links make 257 devices for 256
// numbers. ttyS199 is COM200, ttyUSB0 is COM201, and so ttyUSB55 is COM256.
TEST(PortNaming, ReachesTheLastNumber)
{
    DeviceDir dir;
    for (int i = 0; i < 200; ++i)
        dir.link("ttyS" + std::to_string(i), testsupport::kTerminal);
    for (int i = 0; i < 57; ++i)
        dir.link("ttyUSB" + std::to_string(i), testsupport::kTerminal);
    const PortNaming naming = dir.naming();
    EXPECT_EQ(naming.DevicePath(200), dir.path() + "/ttyS199");
    EXPECT_EQ(naming.DevicePath(256), dir.path() + "/ttyUSB55");
    // ttyUSB56 would be COM257, which no one can choose.
    EXPECT_EQ(naming.DevicePath(257), std::nullopt);
    EXPECT_EQ(naming.ComNumber(dir.path() + "/ttyUSB56"), std::nullopt);
    // The device left without a number is missing from the list too.
    EXPECT_EQ(naming.Ports().size(), 256u);
}

TEST(PortNaming, DevicesGoneLongAgoGiveTheirNumbersBack)
{
    DeviceDir dir;
    const PortNaming naming = dir.naming();
    // Plugs in one adapter, notes its number and takes it out again.
    const auto comeAndGo = [&](const std::string &name) {
        dir.link(name, testsupport::kTerminal);
        const std::optional<int> number = naming.ComNumber(dir.path() + "/" + name);
        std::filesystem::remove(dir.path() + "/" + name);
        // A look while the adapter is away, made for its effect and not its result: this is how
        // the naming learns that the adapter has gone.
        naming.Present();
        return number;
    };
    // A flaky hub: 300 adapters come and go, each under a name of its own.
    std::vector<std::optional<int>> numbers;
    // 300 is more than the 256 numbers there are, so adapters that had gone would use them all up
    // if they held them for good.
    for (int i = 0; i < 300; ++i)
        numbers.push_back(comeAndGo("ttyUSB" + std::to_string(i)));
    EXPECT_TRUE(std::all_of(
        numbers.begin(), numbers.end(), [](const std::optional<int> &n) { return n.has_value(); }));
    // The last 64 to go keep their numbers: one of them comes back to its own.
    dir.link("ttyUSB299", testsupport::kTerminal);
    EXPECT_EQ(naming.ComNumber(dir.path() + "/ttyUSB299"), numbers.back());
    // And a new adapter still gets one.
    dir.link("ttyACM0", testsupport::kTerminal);
    EXPECT_TRUE(naming.ComNumber(dir.path() + "/ttyACM0").has_value());
}

// An adapter that has returned must no longer count among those that are away, or its number could
// be given back while it is in use.
TEST(PortNaming, AnAdapterThatCameBackKeepsItsNumberWhileOthersComeAndGo)
{
    struct Case
    {
        const char *name;
        // Whether a look sees the adapter away before it comes back.
        bool seenAway;
        // How many other adapters come and go after it is back.
        int others;
        // Whether each other adapter is taken out as the next goes in, between two looks: the
        // new one is counted in the look that finds the old one away.
        bool swapped;
    };
    // 65 others are one more than the 64 departed devices that keep their numbers, enough to push
    // out an adapter still taken for absent.
    const Case cases[] = {
        {"seen away, then back, then 65 others, each in another look", true, 65, false},
        {"seen away, then back, then 65 others, each swapped for the next", true, 65, true},
        {"seen away, then back, then 300 others, each swapped for the next", true, 300, true},
        {"away and back between two looks, then 65 others", false, 65, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DeviceDir dir;
        const PortNaming naming = dir.naming();
        const std::string adapter = dir.path() + "/ttyACM0";
        dir.link("ttyACM0", testsupport::kTerminal);
        // Alone in the folder, the adapter is first in the count and gets 1. Each ttyUSB that
        // follows counts before it and would be given that number if it were not held.
        const std::optional<int> number = naming.ComNumber(adapter);
        ASSERT_TRUE(number.has_value());
        std::filesystem::remove(adapter);
        // The question is itself the look that finds the adapter away; without it the naming does
        // not notice the absence.
        if (c.seenAway) {
            EXPECT_EQ(naming.ComNumber(adapter), std::nullopt);
        }
        dir.link("ttyACM0", testsupport::kTerminal);
        EXPECT_EQ(naming.ComNumber(adapter), number);
        std::vector<std::optional<int>> others;
        // Counted before it, the others would take its place in the count.
        for (int i = 0; i < c.others; ++i) {
            const std::string name = "ttyUSB" + std::to_string(i);
            // Taking out the previous one here, with no look in between, makes the question below
            // find one adapter gone and another new at the same time.
            if (c.swapped && i > 0)
                std::filesystem::remove(dir.path() + "/ttyUSB" + std::to_string(i - 1));
            dir.link(name, testsupport::kTerminal);
            others.push_back(naming.ComNumber(dir.path() + "/" + name));
            if (!c.swapped) {
                std::filesystem::remove(dir.path() + "/" + name);
                naming.Present();
            }
        }
        EXPECT_EQ(naming.ComNumber(adapter), number);
        EXPECT_EQ(naming.DevicePath(*number), adapter);
        // The adapter was present all the while, so none of the others may have been given its
        // number, not even for one look.
        EXPECT_EQ(std::count(others.begin(), others.end(), number), 0);
    }
}

TEST(PortNaming, FolderWithTrailingSlash)
{
    DeviceDir dir;
    dir.link("ttyS0", testsupport::kTerminal);
    // The slash is not doubled: the path has to equal the one built from the folder without it,
    // since paths are compared as text.
    EXPECT_EQ(PortNaming(dir.path() + "/").DevicePath(1), dir.path() + "/ttyS0");
}

TEST(PortNaming, ListsThePresentPortsWithWhatTheSystemKnows)
{
    DeviceDir dir;
    for (const char *name : {"ttyS0", "ttyS1", "ttyUSB0", "ttyACM0"})
        dir.link(name, testsupport::kTerminal);
    // A link whose target is gone takes no number, so ttyACM0 is COM4 and COM5 stands for nothing.
    dir.link("ttyUSB1", dir.path() + "/gone");
    const std::string folder = dir.path() + "/";
    // What a system could say: ttyS0 has no UART behind it, ttyS1 nothing known.
    const auto describe = [folder](std::vector<PortInfo> &ports) {
        for (PortInfo &port : ports) {
            if (port.path == folder + "ttyS0")
                port.noUart = true;
            if (port.path == folder + "ttyUSB0") {
                port.description = "USB2.0-Serial";
                port.manufacturer = "QinHeng Electronics";
                port.vendorId = 0x1a86;
                port.productId = 0x7523;
            }
            if (port.path == folder + "ttyACM0")
                port.serialNumber = "A1B2";
        }
    };
    const PortNaming naming(dir.path(), describe);

    struct Row
    {
        int comNumber;
        const char *name;
        const char *description;
        const char *manufacturer;
        const char *serialNumber;
    };
    // Starts at 2: ttyS0 is COM1 but is left out of the list for having no UART, and the others do
    // not move up.
    const Row expected[] = {
        {2, "ttyS1", "", "", ""},
        {3, "ttyUSB0", "USB2.0-Serial", "QinHeng Electronics", ""},
        {4, "ttyACM0", "", "", "A1B2"},
    };
    const std::vector<PortInfo> ports = naming.Ports();
    // Must hold before the loop, which uses the index of a listed port to pick its expected row.
    ASSERT_EQ(ports.size(), std::size(expected));
    for (std::size_t i = 0; i < ports.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(ports[i].comNumber, expected[i].comNumber);
        EXPECT_EQ(ports[i].path, folder + expected[i].name);
        EXPECT_EQ(ports[i].description, expected[i].description);
        EXPECT_EQ(ports[i].manufacturer, expected[i].manufacturer);
        EXPECT_EQ(ports[i].serialNumber, expected[i].serialNumber);
    }
    EXPECT_EQ(ports[1].vendorId, 0x1a86);
    EXPECT_EQ(ports[1].productId, 0x7523);
    // Without a UART ttyS0 is not listed, yet keeps its number, and the box still names it.
    EXPECT_EQ(naming.DevicePath(1), folder + "ttyS0");
    // Asking for a single port still finds the one left out of the list, with the mark that
    // explains why.
    ASSERT_TRUE(naming.Port(1));
    EXPECT_TRUE(naming.Port(1)->noUart);
    EXPECT_EQ(naming.Port(3)->description, "USB2.0-Serial");
    EXPECT_FALSE(naming.Port(5));
}

// Uses the naming's own description instead of a made-up one. The details stay empty, but the port
// is listed, under the link's path and not that of the terminal it leads to.
TEST(PortNaming, ALinkToAPseudoTerminalIsListedWithItsPathAlone)
{
    vdev::VirtualDevice device;
    DeviceDir dir;
    dir.link("ttyUSB0", device.slavePath());
    // The system's own description: a pseudo-terminal is nothing it knows.
    const std::vector<PortInfo> ports = dir.naming().Ports();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].comNumber, 1);
    EXPECT_EQ(ports[0].path, dir.path() + "/ttyUSB0");
    EXPECT_EQ(ports[0].description, "");
    EXPECT_EQ(ports[0].manufacturer, "");
    EXPECT_EQ(ports[0].serialNumber, "");
    EXPECT_FALSE(ports[0].vendorId);
    // Knowing nothing of a port is not the same as knowing that it has no UART; with this mark set
    // it would be missing from the list.
    EXPECT_FALSE(ports[0].noUart);
}

} // namespace
