/*
 * Builds the exception a failed port throws: the kind, number and device become the English text
 * of what(), and stay readable as separate fields.
 */
#include "PortError.h"

#include <utility>

namespace seriallink {

namespace {

std::string comName(int number)
{
    return "COM" + std::to_string(number);
}

std::string englishMessage(
    PortError::Kind kind, int comNumber, const std::string &device, const std::string &message)
{
    using Kind = PortError::Kind;
    // Number 3 on /dev/ttyUSB0 reads "COM3 (/dev/ttyUSB0)"; with number 0 the device path stands
    // alone.
    const std::string port = comNumber > 0 ? comName(comNumber) + " (" + device + ")" : device;
    switch (kind) {
    case Kind::InvalidNumber:
        return "Invalid port number (" + comName(comNumber) + ")";
    case Kind::NoSuchDevice:
        return port + " is not there";
    case Kind::CannotOpen:
        return "Can't open device " + comName(comNumber);
    case Kind::LineSettings:
        return "Error setting parameters from DCB";
    case Kind::OpenHere:
        return port + " is already open in this program";
    case Kind::Refused:
        return port + " refused the opening";
    case Kind::DeviceLost:
        return port + " went away";
    // The one kind with no words of its own: the caller's message becomes what(). For the other
    // kinds that message is dropped.
    case Kind::Misuse:
        break;
    }
    return message;
}

} // namespace

// The base is built first, so englishMessage reads device before it is moved into m_device.
PortError::PortError(Kind kind, int comNumber, std::string device, std::string message)
    : std::runtime_error(englishMessage(kind, comNumber, device, message))
    , m_kind(kind)
    , m_comNumber(comNumber)
    , m_device(std::move(device))
{ }

PortError::PortError(const OpenRefusal &refusal, int comNumber, std::string device)
    : PortError(Kind::Refused, comNumber, std::move(device))
{
    m_refusal = refusal;
}

} // namespace seriallink
