// Before a port is opened, on Windows: the system itself lets one program at a time have it.
#include "OpenGate.h"

namespace seriallink::detail {

std::string openablePath(const std::string &devicePath)
{
    return devicePath;
}

// Opening says whether the port is there.
bool deviceExists(const std::string &)
{
    return true;
}

// COM ports have no lock files: the system itself opens a port for one program at a time.
std::vector<std::string> defaultLockFolders()
{
    return {};
}

OpenGate::OpenGate(
    const std::string &, const std::string &openable, const std::vector<std::string> &)
    : m_openable(openable)
{ }

OpenGate::~OpenGate() = default;

std::vector<Sharer> sharersOf(const std::string &, const std::atomic<bool> &)
{
    // Windows lets one program at a time open a COM port.
    return {};
}

std::optional<OpenRefusal> OpenGate::explainFailure(bool accessRefused)
{
    // CreateFile says ERROR_ACCESS_DENIED for a port another program has open; who that is
    // the system does not tell.
    if (accessRefused)
        return OpenRefusal::of(OpenRefusal::Kind::Busy);
    return std::nullopt;
}

} // namespace seriallink::detail
