/*
 * Maps serial devices to COM numbers and back. Present() is the centre: it takes the devices found
 * now, lets the book number those the system has not numbered, and returns them sorted by number.
 * The other lookups go through it, save where DevicePath gets a fixed path, so even these const
 * calls can change the book that copies share. Describing comes after, and only in Port and Ports.
 */
#include "PortNaming.h"

#include "PortDetails.h"
#include "PortNamingPlatform.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <utility>

namespace seriallink {

// The numbers handed out in this run: a device keeps its number while it is away, so no other
// device may take it; but only the kAbsentKept devices gone most lately keep theirs, so that
// devices coming and going all day never use up the numbers.
struct PortNaming::NumberBook
{
    static constexpr std::size_t kAbsentKept = 64;

    std::map<std::string, int> numbers;
    std::set<int> taken;
    // Devices with a number that are away, the one gone longest first.
    std::deque<std::string> absent;

    // found is in the order the count goes.
    void assign(const std::vector<detail::FoundDevice> &found)
    {
        std::set<std::string> present;
        for (const detail::FoundDevice &device : found)
            present.insert(device.path);
        // Devices that came back leave the queue first; when they go again they join at its end,
        // as the latest gone.
        absent.erase(std::remove_if(absent.begin(), absent.end(),
                         [&](const std::string &path) { return present.count(path) != 0; }),
            absent.end());
        // A device already queued keeps its place, so its age counts from the first look that
        // missed it. Those missed by the same look queue in path order.
        for (const auto &[path, number] : numbers) {
            if (present.count(path) == 0
                && std::find(absent.begin(), absent.end(), path) == absent.end())
                absent.push_back(path);
        }
        // Runs before new devices are numbered, so a number freed here can be given out in the
        // same call. Every queued path has an entry in numbers, and taken must be cleared while
        // that entry can still be read.
        while (absent.size() > kAbsentKept) {
            taken.erase(numbers[absent.front()]);
            numbers.erase(absent.front());
            absent.pop_front();
        }

        for (std::size_t i = 0; i < found.size(); ++i) {
            const detail::FoundDevice &device = found[i];
            if (device.systemNumber != 0 || numbers.count(device.path) != 0)
                continue;
            // The place in found gives the first try. If ttyS0 and ttyUSB0 hold 1 and 2 and ttyS0
            // goes, a new ttyUSB1 stands at index 1, tries 2, finds it taken and gets 3.
            int number = static_cast<int>(i) + kMinComNumber;
            while (number <= kMaxComNumber && taken.count(number) != 0)
                ++number;
            // With no free number up to 256 the device stays unbooked: Present() leaves it out,
            // and the next call tries again.
            if (number > kMaxComNumber)
                continue;
            numbers.emplace(device.path, number);
            taken.insert(number);
        }
    }
};

PortNaming::PortNaming(std::string deviceDir, DescribePorts describe)
    : m_deviceDir(std::move(deviceDir))
    , m_describe(describe ? std::move(describe) : DescribePorts(detail::describePorts))
    , m_book(std::make_shared<NumberBook>())
{ }

std::vector<PortInfo> PortNaming::Present() const
{
    const std::vector<detail::FoundDevice> found = detail::platformPresentDevices(m_deviceDir);
    m_book->assign(found);
    std::vector<PortInfo> ports;
    for (const detail::FoundDevice &device : found) {
        const auto booked = m_book->numbers.find(device.path);
        const int number = device.systemNumber != 0 ? device.systemNumber
            : booked != m_book->numbers.end()       ? booked->second
                                                    : 0;
        if (number < kMinComNumber || number > kMaxComNumber)
            continue;
        PortInfo port;
        port.comNumber = number;
        port.path = device.path;
        port.node = device.node;
        ports.push_back(std::move(port));
    }
    std::sort(ports.begin(), ports.end(),
        [](const PortInfo &a, const PortInfo &b) { return a.comNumber < b.comNumber; });
    return ports;
}

std::optional<std::string> PortNaming::DevicePath(int comNumber) const
{
    if (comNumber < kMinComNumber || comNumber > kMaxComNumber)
        return std::nullopt;
    // A fixed path is returned without looking whether the device is present.
    if (std::optional<std::string> fixed = detail::platformFixedPath(comNumber))
        return fixed;
    for (const PortInfo &port : Present()) {
        if (port.comNumber == comNumber)
            return port.path;
    }
    return std::nullopt;
}

std::optional<int> PortNaming::ComNumber(const std::string &path) const
{
    for (const PortInfo &port : Present()) {
        if (port.path == path)
            return port.comNumber;
    }
    return std::nullopt;
}

std::optional<PortInfo> PortNaming::Port(int comNumber) const
{
    for (const PortInfo &port : Present()) {
        if (port.comNumber != comNumber)
            continue;
        // m_describe works on a list, so the port goes in as a list of one. Unlike Ports(), this
        // keeps a port marked noUart.
        std::vector<PortInfo> one {port};
        m_describe(one);
        return one.front();
    }
    return std::nullopt;
}

std::vector<PortInfo> PortNaming::Ports() const
{
    std::vector<PortInfo> ports = Present();
    m_describe(ports);
    ports.erase(std::remove_if(
                    ports.begin(), ports.end(), [](const PortInfo &port) { return port.noUart; }),
        ports.end());
    return ports;
}

} // namespace seriallink
