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

// Looks at a device before it is opened and stays around while it is: other programs' lock
// files in lockFolders (stale ones are removed, live ones and ones that name no process refuse),
// the kind of file, the permissions, another program holding it open for exclusive use. On Linux
// it keeps the device open itself until destroyed, so that looking never drops the
// modem-control lines. It never names this program as the one in the way.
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
    // Other programs that have the device open as well, once it is open; neither ours nor the
    // one a pseudo-terminal belongs to.
    std::vector<Sharer> sharers() const;

private:
    std::string m_openable;
    std::optional<OpenRefusal> m_refusal;
    std::intptr_t m_probe = -1;
};

// The lock folders of this system, each folder once: the usual ones, and the one QSerialPort
// writes its own lock into.
std::vector<std::string> defaultLockFolders();

// A name another process gave itself, fit to show: one line of printable characters, at most 40,
// a longer one cut with "…".
std::string printableName(const std::string &name);

} // namespace seriallink::detail
