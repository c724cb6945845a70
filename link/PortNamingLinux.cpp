#include "PortNamingPlatform.h"
#include "SystemFileLinux.h"

#include <algorithm>
#include <charconv>
#include <dirent.h>
#include <exception>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <tuple>

namespace seriallink::detail {

namespace {

// In the order Wine hands out COM numbers, so that a machine shows the same numbers to
// Windows programs under Wine and to us.
const char *const kFamilies[] = {"ttyS", "ttyUSB", "ttyACM"};

struct Named
{
    std::size_t family;
    unsigned long index;
    FoundDevice device;
};

// The family and index of a name such as ttyUSB12; nothing for any other name.
std::optional<std::pair<std::size_t, unsigned long>> serialName(const std::string &name)
{
    for (std::size_t family = 0; family < std::size(kFamilies); ++family) {
        const std::string prefix = kFamilies[family];
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string digits = name.substr(prefix.size());
        // ttyS00 is no name the kernel gives.
        if (digits.size() > 6 || (digits.size() > 1 && digits[0] == '0')
            || !std::all_of(
                digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        return std::pair(family, std::stoul(digits));
    }
    return std::nullopt;
}

// The device numbers the kernel's terminal drivers serve, from /proc/tty/drivers: a major number
// and a range of minors each ("serial  /dev/ttyS  4  64-111  serial").
struct TerminalRange
{
    unsigned major;
    unsigned firstMinor;
    unsigned lastMinor;
};

std::vector<TerminalRange> terminalRanges()
{
    // A whole number, or nothing.
    const auto number = [](std::string_view digits) -> std::optional<unsigned> {
        unsigned value = 0;
        const auto [end, error]
            = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
            return std::nullopt;
        return value;
    };
    std::vector<TerminalRange> ranges;
    const std::string drivers = ReadSystemFile("/proc/tty/drivers");
    std::size_t from = 0;
    for (std::string_view line; NextLine(drivers, from, &line);) {
        // name, node, major, minors, type
        std::vector<std::string_view> fields;
        for (std::size_t at = 0; at < line.size();) {
            const std::size_t start = line.find_first_not_of(" \t", at);
            if (start == std::string_view::npos)
                break;
            const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
            fields.push_back(line.substr(start, end - start));
            at = end;
        }
        if (fields.size() < 4)
            continue;
        const std::string_view minors = fields[3];
        const auto dash = minors.find('-');
        const std::optional<unsigned> major = number(fields[2]);
        const std::optional<unsigned> first = number(minors.substr(0, dash));
        const std::optional<unsigned> last
            = dash == std::string_view::npos ? first : number(minors.substr(dash + 1));
        if (major && first && last)
            ranges.push_back({*major, *first, *last});
    }
    return ranges;
}

// Whether a character device is a terminal, told without opening it (opening a serial port
// pulses its modem lines). Where the kernel does not say, every character device counts.
bool isTerminal(dev_t device, const std::vector<TerminalRange> &ranges)
{
    if (ranges.empty())
        return true;
    return std::any_of(ranges.begin(), ranges.end(), [&](const TerminalRange &range) {
        return major(device) == range.major && minor(device) >= range.firstMinor
            && minor(device) <= range.lastMinor;
    });
}

} // namespace

bool isSerialName(const std::string &name)
{
    return serialName(name).has_value();
}

std::vector<FoundDevice> platformPresentDevices(const std::string &deviceDir)
{
    const std::string prefix
        = deviceDir.empty() || deviceDir.back() == '/' ? deviceDir : deviceDir + '/';
    std::vector<Named> found;
    DIR *folder = ::opendir(deviceDir.empty() ? "." : deviceDir.c_str());
    if (folder == nullptr)
        return {};
    const std::vector<TerminalRange> terminals = terminalRanges();
    while (const dirent *entry = ::readdir(folder)) {
        const auto name = serialName(entry->d_name);
        if (!name)
            continue;
        const std::string path = prefix + entry->d_name;
        // stat follows links: a link to a terminal that has gone names no device, and one to a
        // file or to a device that is no terminal (/dev/null) names no serial port.
        struct stat target
        {
        };
        struct stat own
        {
        };
        if (::stat(path.c_str(), &target) != 0 || ::lstat(path.c_str(), &own) != 0
            || !S_ISCHR(target.st_mode) || !isTerminal(target.st_rdev, terminals))
            continue;
        FoundDevice device;
        device.path = path;
        device.node.entry = own.st_ino;
        device.node.device = target.st_rdev;
        found.push_back({name->first, name->second, std::move(device)});
    }
    ::closedir(folder);
    std::sort(found.begin(), found.end(), [](const Named &a, const Named &b) {
        return std::tie(a.family, a.index) < std::tie(b.family, b.index);
    });
    std::vector<FoundDevice> devices;
    devices.reserve(found.size());
    for (Named &named : found)
        devices.push_back(std::move(named.device));
    return devices;
}

std::optional<std::string> platformFixedPath(int)
{
    return std::nullopt;
}

} // namespace seriallink::detail
