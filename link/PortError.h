#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace seriallink {

// Why a device cannot be opened, as far as the system lets us tell.
struct OpenRefusal
{
    enum class Kind {
        Busy, // another program has it; pid and program when known
        NotSerial, // a file, a pipe, a device that is no terminal
        NoPermission, // owner, group and mode say why
        NoPermissionJoinGroup, // as above, and joining the device's group would cure it
        StaleLock, // lockFile was left by process pid of user owner, and we may not remove it
        UnreadableLock, // lockFile names no process we can read
    };
    Kind kind = Kind::Busy;
    long pid = 0;
    std::string program; // one line of printable characters, cut to a length a box can show
    std::string owner;
    std::string group;
    unsigned mode = 0;
    std::string lockFile;
    // The lock is a folder, which takes more to remove than a file.
    bool lockIsFolder = false;

    static OpenRefusal of(Kind kind)
    {
        OpenRefusal refusal;
        refusal.kind = kind;
        return refusal;
    }
};

// Another program that has a device open.
struct Sharer
{
    long pid = 0;
    std::string program; // as in OpenRefusal
};

// A failure of the port. It carries what happened and to which port; the words the operator
// reads are the front end's. Where the failure is the serial component's own, what() is its
// English message, which the operator sees as it stands.
class PortError : public std::runtime_error
{
public:
    enum class Kind {
        InvalidNumber, // no device has the number: "Invalid port number (COMn)"
        NoSuchDevice, // the device asked for by its path is not there
        CannotOpen, // the system refused and said no more: "Can't open device COMn"
        LineSettings, // the line refused its settings: "Error setting parameters from DCB"
        OpenHere, // this program has the device open already
        Refused, // refusal() says why
        DeviceLost, // the device went away while the port was open, and the port was closed
        Misuse, // the program asked the port for something it cannot do; what() says what
    };

    // comNumber is 0 for a device opened by a path that no number stands for.
    PortError(Kind kind, int comNumber, std::string device, std::string message = std::string());
    PortError(const OpenRefusal &refusal, int comNumber, std::string device);

    Kind kind() const { return m_kind; }
    int comNumber() const { return m_comNumber; }
    const std::string &device() const { return m_device; }
    const std::optional<OpenRefusal> &refusal() const { return m_refusal; }

private:
    Kind m_kind;
    int m_comNumber;
    std::string m_device;
    std::optional<OpenRefusal> m_refusal;
};

} // namespace seriallink
