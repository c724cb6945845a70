#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The steps of opening that differ between Linux and Windows, one file per system.
namespace seriallink::detail {

// The path to hand to QSerialPort: links resolved, so that its lock file is named after the
// real device and two links to one device cannot both be opened.
std::string openablePath(const std::string &devicePath);

// Why a device cannot be opened, as far as the system lets us tell.
struct OpenRefusal
{
    enum class Kind {
        Busy, // another program has it; pid and program when known
        NotSerial, // a file, a pipe, a device that is no terminal
        NoPermission, // owner, group and mode say why
        NoPermissionJoinGroup, // as above, and joining the device's group would cure it
    };
    Kind kind = Kind::Busy;
    long pid = 0;
    std::string program;
    std::string owner;
    std::string group;
    unsigned mode = 0;

    static OpenRefusal of(Kind kind)
    {
        OpenRefusal refusal;
        refusal.kind = kind;
        return refusal;
    }
};

// Looks at a device before it is opened and stays around while it is: other programs' lock
// files in lockFolders (stale ones are removed, live ones refuse), the kind of file, the
// permissions, another program holding it open for exclusive use. On Linux it keeps the device
// open itself until destroyed, so that looking never drops the modem-control lines.
class OpenGate
{
public:
    // devicePath is the name the COM number stands for, openable what it resolves to; a lock on
    // either name counts.
    OpenGate(const std::string &devicePath, const std::string &openable,
        const std::vector<std::string> &lockFolders);
    ~OpenGate();
    OpenGate(const OpenGate &) = delete;
    OpenGate &operator=(const OpenGate &) = delete;

    // What refuses the opening already, before trying.
    const std::optional<OpenRefusal> &refusal() const { return m_refusal; }
    // Why the opening failed, when it can be told; accessRefused when the system refused access
    // (in use or not allowed).
    std::optional<OpenRefusal> explainFailure(bool accessRefused);

private:
    std::string m_openable;
    std::optional<OpenRefusal> m_refusal;
    std::intptr_t m_probe = -1;
};

// The lock folders of this system, each folder once.
std::vector<std::string> defaultLockFolders();

} // namespace seriallink::detail
