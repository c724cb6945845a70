#pragma once

#include "PortError.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The looks before a device is opened, which differ between Linux and Windows: one file per
// system (OpenGateLinux.cpp, OpenGateWindows.cpp), what both share in OpenGate.cpp.
namespace seriallink::detail {

// The path to hand to QSerialPort: links resolved, so that its lock file is named after the
// real device and two links to one device cannot both be opened.
std::string openablePath(const std::string &devicePath);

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

private:
    std::string m_openable;
    std::optional<OpenRefusal> m_refusal;
    std::intptr_t m_probe = -1;
};

// Other programs that have the device open as well, once it is open; neither ours nor the one a
// pseudo-terminal belongs to. It looks through every process, which takes long on a busy machine,
// so it runs on a thread of its own: it touches nothing but the system. Once stop is set it gives
// up, with what it found so far.
std::vector<Sharer> sharersOf(const std::string &openable, const std::atomic<bool> &stop);

// Whether something stands at the path a device was asked for by (on Windows, whether the
// system knows a port by that name).
bool deviceExists(const std::string &path);

// The lock folders of this system, each folder once: the usual ones, and the one QSerialPort
// writes its own lock into.
std::vector<std::string> defaultLockFolders();

// A name another process gave itself, fit to show: one line of printable characters, at most 40,
// a longer one cut with "…".
std::string printableName(const std::string &name);

} // namespace seriallink::detail
