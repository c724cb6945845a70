#include "PortDetails.h"
#include "SystemFileLinux.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace seriallink::detail {

namespace {

// One line of a sysfs attribute, trimmed; empty when there is none.
std::string attribute(const std::string &folder, const char *name)
{
    const std::string text = ReadSystemFile(folder + "/" + name, 4096);
    std::size_t from = 0;
    std::string_view line;
    if (!NextLine(text, from, &line))
        return {};
    const auto first = line.find_first_not_of(" \t");
    const auto last = line.find_last_not_of(" \t\r\n");
    return first == std::string_view::npos ? std::string()
                                           : std::string(line.substr(first, last - first + 1));
}

std::optional<std::uint16_t> hexId(const std::string &text)
{
    char *end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 16);
    if (text.empty() || *end != '\0' || value > 0xFFFF)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// A property udev's database holds for a device once udev has dealt with it.
std::string udevProperty(dev_t device, const std::string &key)
{
    const std::string text = ReadSystemFile(
        "/run/udev/data/c" + std::to_string(major(device)) + ":" + std::to_string(minor(device)));
    const std::string prefix = "E:" + key + "=";
    std::size_t from = 0;
    for (std::string_view line; NextLine(text, from, &line);) {
        if (line.substr(0, prefix.size()) == prefix)
            return std::string(line.substr(prefix.size()));
    }
    return {};
}

// Read from sysfs, where the kernel puts what the device says of itself as soon as its node
// exists: udev's database may not be written yet when a plugged adapter's node appears, and
// asking Qt would open every 8250 port, which pulses DTR on lines other programs may use.
void describe(PortInfo &port)
{
    struct stat node
    {
    };
    if (::stat(port.path.c_str(), &node) != 0 || !S_ISCHR(node.st_mode))
        return;
    const std::string devicePath = "/sys/dev/char/" + std::to_string(major(node.st_rdev)) + ":"
        + std::to_string(minor(node.st_rdev));
    char resolved[PATH_MAX];
    // A pseudo-terminal has no such entry: nothing is known of it.
    if (::realpath(devicePath.c_str(), resolved) == nullptr)
        return;
    std::string folder = resolved;
    // Serial core ports say which UART they drive; 0 is none.
    port.noUart = attribute(folder, "type") == "0";
    if (port.noUart)
        return;
    // Up from the tty to the first device that names itself: the USB device, the PCI card.
    const std::string top = "/sys/devices";
    while (folder.size() > top.size() && folder.compare(0, top.size(), top) == 0) {
        port.description = attribute(folder, "product");
        port.manufacturer = attribute(folder, "manufacturer");
        port.serialNumber = attribute(folder, "serial");
        std::string vendor = attribute(folder, "idVendor");
        std::string product = attribute(folder, "idProduct");
        if (vendor.empty() && product.empty()) {
            vendor = attribute(folder, "vendor");
            product = attribute(folder, "device");
        }
        port.vendorId = hexId(vendor.rfind("0x", 0) == 0 ? vendor.substr(2) : vendor);
        port.productId = hexId(product.rfind("0x", 0) == 0 ? product.substr(2) : product);
        if (!port.description.empty() || !port.manufacturer.empty() || !port.serialNumber.empty()
            || port.vendorId || port.productId)
            break;
        folder.erase(folder.rfind('/'));
    }
    // Many adapters name no maker (a CH340 says only "USB2.0-Serial"); udev's hardware database
    // knows it by the vendor id.
    if (port.manufacturer.empty())
        port.manufacturer = udevProperty(node.st_rdev, "ID_VENDOR_FROM_DATABASE");
    if (port.description.empty())
        port.description = udevProperty(node.st_rdev, "ID_MODEL_FROM_DATABASE");
}

} // namespace

void describePorts(std::vector<PortInfo> &ports)
{
    for (PortInfo &port : ports)
        describe(port);
}

} // namespace seriallink::detail
