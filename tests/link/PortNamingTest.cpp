#include "link/PortNaming.h"

#include "LinkTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using linktest::DeviceDir;

struct NamingCase
{
    const char *name;
    std::vector<std::string> present; // links to a device that exists
    std::vector<std::string> dangling; // links to a device that has gone
    std::vector<std::pair<int, std::optional<std::string>>> expected;
};

const std::vector<NamingCase> kNamingCases = {
    {"serial, then USB, then ACM", {"ttyACM0", "ttyUSB1", "ttyS1", "ttyUSB0", "ttyS0"}, {},
        {{1, "ttyS0"}, {2, "ttyS1"}, {3, "ttyUSB0"}, {4, "ttyUSB1"}, {5, "ttyACM0"},
            {6, std::nullopt}}},
    {"a gap ends a family", {"ttyS0", "ttyS2", "ttyUSB0", "ttyUSB2", "ttyACM1"}, {},
        {{1, "ttyS0"}, {2, "ttyUSB0"}, {3, std::nullopt}}},
    {"no serial ports: USB comes first", {"ttyUSB0", "ttyACM0", "ttyACM1"}, {},
        {{1, "ttyUSB0"}, {2, "ttyACM0"}, {3, "ttyACM1"}, {4, std::nullopt}}},
    {"a link to a vanished device is no device", {"ttyS0", "ttyS2", "ttyUSB0"}, {"ttyS1"},
        {{1, "ttyS0"}, {2, "ttyUSB0"}, {3, std::nullopt}}},
    {"other names are not serial ports", {"ttys0", "ttyS", "tty0", "ttyS00", "ttyAMA0"}, {},
        {{1, std::nullopt}}},
    {"empty folder", {}, {}, {{1, std::nullopt}, {2, std::nullopt}}},
    {"numbers outside 1..256", {"ttyS0", "ttyS1"}, {},
        {{0, std::nullopt}, {-1, std::nullopt}, {257, std::nullopt}}},
};

TEST(PortNaming, NumbersDevicesInWineOrder)
{
    for (const NamingCase &c : kNamingCases) {
        SCOPED_TRACE(c.name);
        DeviceDir dir;
        for (const std::string &name : c.present)
            dir.link(name, "/dev/null");
        for (const std::string &name : c.dangling)
            dir.link(name, dir.path() + "/gone");
        const seriallink::PortNaming naming = dir.naming();
        for (const auto &[number, device] : c.expected) {
            SCOPED_TRACE("COM" + std::to_string(number));
            const std::optional<std::string> expected
                = device ? std::optional<std::string>(dir.path() + "/" + *device) : std::nullopt;
            EXPECT_EQ(naming.DevicePath(number), expected);
        }
    }
}

TEST(PortNaming, ReachesTheLastNumber)
{
    DeviceDir dir;
    for (int i = 0; i < 200; ++i)
        dir.link("ttyS" + std::to_string(i), "/dev/null");
    for (int i = 0; i < 57; ++i)
        dir.link("ttyUSB" + std::to_string(i), "/dev/null");
    const seriallink::PortNaming naming = dir.naming();
    EXPECT_EQ(naming.DevicePath(200), dir.path() + "/ttyS199");
    EXPECT_EQ(naming.DevicePath(256), dir.path() + "/ttyUSB55");
    // ttyUSB56 would be COM257, which no one can choose.
    EXPECT_EQ(naming.DevicePath(257), std::nullopt);
}

TEST(PortNaming, FolderWithTrailingSlash)
{
    DeviceDir dir;
    dir.link("ttyS0", "/dev/null");
    EXPECT_EQ(seriallink::PortNaming(dir.path() + "/").DevicePath(1), dir.path() + "/ttyS0");
}

} // namespace
