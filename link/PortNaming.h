#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace seriallink {

inline constexpr int kMinComNumber = 1;
inline constexpr int kMaxComNumber = 256;

// Which node or link stands at a path: a device made anew there (plugged again, linked again) is
// another node.
struct NodeId
{
    std::uint64_t entry = 0; // the folder entry (a link's own inode)
    std::uint64_t device = 0; // the device it leads to
    bool operator==(const NodeId &other) const
    {
        return entry == other.entry && device == other.device;
    }
    bool operator!=(const NodeId &other) const { return !(*this == other); }
};

// A serial device present on this machine, and what the system knows of it (empty where it
// knows nothing, as for a link to a pseudo-terminal).
struct PortInfo
{
    int comNumber = 0;
    std::string path;
    NodeId node;
    std::string description; // the product, as the device or the system names it
    std::string manufacturer;
    std::string serialNumber;
    std::optional<std::uint16_t> vendorId;
    std::optional<std::uint16_t> productId;
    // A node with no UART behind it (the kernel makes ttyS0 to ttyS31 whether or not there is
    // one): it keeps its number but is not listed.
    bool noUart = false;
};

// Fills in what the system knows of each port; given the ports by number and path.
using DescribePorts = std::function<void(std::vector<PortInfo> &ports)>;

// Which device a COM number stands for on this machine, and what the system knows of it.
//
// Linux: ttyS0, ttyS1, ..., then ttyUSB0, ..., then ttyACM0, ..., as Wine orders them, numbered in
// that order from 1, counting past a missing index. Only terminals count: an entry (or a link)
// that leads to nothing, to a file or to another kind of device is no serial port. Within one run
// a device keeps its number, also while it is away (the 64 devices gone most lately keep theirs),
// and gets it again when it comes back; a new device gets the number the count gives it, or the
// next free one when another device already holds that. Every copy of a PortNaming shares these
// numbers.
// Windows: COMn, as the system names it, with the \\.\ prefix from COM10 upward.
class PortNaming
{
public:
    // deviceDir is where the tty nodes live; tests point it at a folder of links. describe is
    // what the system knows of a port (tests feed their own); the system's when none is given.
    explicit PortNaming(std::string deviceDir = "/dev", DescribePorts describe = nullptr);

    // The device path for comNumber, or nothing when no present device has that number.
    std::optional<std::string> DevicePath(int comNumber) const;
    // The number of the present device at path.
    std::optional<int> ComNumber(const std::string &path) const;
    // The present device with that number, described.
    std::optional<PortInfo> Port(int comNumber) const;
    // Every present serial device with a number, described, by number; nodes without a UART are
    // left out.
    std::vector<PortInfo> Ports() const;
    // Every present serial device with a number, by number, as the folder shows them: not yet
    // described, nodes without a UART among them. Costs no look at what the system knows.
    std::vector<PortInfo> Present() const;
    void Describe(std::vector<PortInfo> &ports) const { m_describe(ports); }

    const std::string &deviceDir() const { return m_deviceDir; }

    struct NumberBook;

private:
    std::string m_deviceDir;
    DescribePorts m_describe;
    std::shared_ptr<NumberBook> m_book;
};

} // namespace seriallink
