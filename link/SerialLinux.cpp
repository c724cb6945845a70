#include "SerialDriver.h"
#include "SerialPlatform.h"

#include <QSerialPort>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace seriallink {

long SystemSerialDriver::OutputQueued(QSerialPort &port)
{
    int queued = 0;
    if (::ioctl(port.handle(), TIOCOUTQ, &queued) == 0)
        return queued;
    // A driver that cannot tell has taken the bytes; only a failing device counts as unsent.
    return errno == ENOTTY || errno == EINVAL ? 0 : -1;
}

namespace {

bool setModemLine(QSerialPort &port, int line, bool on)
{
    if (::ioctl(port.handle(), on ? TIOCMBIS : TIOCMBIC, &line) == 0)
        return true;
    // A pseudo-terminal has no modem-control lines.
    return errno == ENOTTY || errno == EINVAL;
}

} // namespace

bool SystemSerialDriver::SetDtr(QSerialPort &port, bool on)
{
    return setModemLine(port, TIOCM_DTR, on);
}

bool SystemSerialDriver::SetRts(QSerialPort &port, bool on)
{
    return setModemLine(port, TIOCM_RTS, on);
}

bool SystemSerialDriver::DeviceGone(QSerialPort &port)
{
    // A terminal whose device went away (or whose other end closed) is hung up: poll says so
    // at once, with or without bytes to read.
    pollfd watch {port.handle(), 0, 0};
    return ::poll(&watch, 1, 0) > 0 && (watch.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

namespace detail {

namespace {

std::string readWhole(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool processAlive(long pid)
{
    return pid > 0 && pid <= INT_MAX && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// The program's file name as it was started; the kernel's short name (15 characters at most)
// when the command line cannot be read.
std::string programOf(long pid)
{
    const std::string process = "/proc/" + std::to_string(pid);
    std::string command = readWhole(process + "/cmdline");
    command = command.substr(0, command.find('\0'));
    if (!command.empty())
        return command.substr(command.rfind('/') + 1);
    std::string name = readWhole(process + "/comm");
    while (!name.empty() && (name.back() == '\n' || name.back() == ' '))
        name.pop_back();
    return name;
}

OpenRefusal busy(long pid)
{
    OpenRefusal refusal;
    refusal.kind = OpenRefusal::Kind::Busy;
    if (pid > 0) {
        refusal.program = programOf(pid);
        if (!refusal.program.empty())
            refusal.pid = pid;
    }
    return refusal;
}

// The process id a lock file holds: ten characters of ASCII, padded with blanks, then a line
// end (as serial terminals write it; other programs write more lines behind it), or a binary
// int. 0 when the file holds neither.
long lockPid(const std::string &content)
{
    std::size_t at = content.find_first_not_of(' ');
    std::size_t end = at;
    while (end < content.size() && content[end] >= '0' && content[end] <= '9')
        ++end;
    const bool ascii = at != std::string::npos && end > at && end - at <= 10
        && (end == content.size() || content[end] == '\n' || content[end] == ' ');
    if (ascii)
        return std::strtol(content.c_str() + at, nullptr, 10);
    if (content.size() == sizeof(int)) {
        int binary = 0;
        std::memcpy(&binary, content.data(), sizeof binary);
        return binary > 0 ? binary : 0;
    }
    return 0;
}

// The names lock files use for a device: /dev/ttyUSB0 is ttyUSB0, /dev/pts/3 is pts_3; a
// device elsewhere goes by its file name.
std::string lockName(const std::string &path)
{
    const std::string dev = "/dev/";
    std::string name = path.compare(0, dev.size(), dev) == 0 ? path.substr(dev.size())
                                                             : path.substr(path.rfind('/') + 1);
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

// A process other than ours that holds a live lock on one of the names; stale locks go.
long foreignLockHolder(
    const std::vector<std::string> &names, const std::vector<std::string> &lockFolders)
{
    for (const std::string &folder : lockFolders) {
        for (const std::string &name : names) {
            const std::string lock = folder + "/LCK.." + name;
            struct stat info
            {
            };
            if (::lstat(lock.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
                continue;
            const long pid = lockPid(readWhole(lock));
            if (pid == ::getpid())
                continue;
            if (processAlive(pid))
                return pid;
            // Left behind by a program that is gone (or unreadable garbage): nobody holds it.
            if (pid > 0)
                ::unlink(lock.c_str());
        }
    }
    return 0;
}

// A process holding the device open, another one before ours; 0 when none can be seen.
long openHolder(const std::string &device)
{
    DIR *proc = ::opendir("/proc");
    if (proc == nullptr)
        return 0;
    long ours = 0;
    long other = 0;
    while (dirent *entry = ::readdir(proc)) {
        char *tail = nullptr;
        const long pid = std::strtol(entry->d_name, &tail, 10);
        if (pid <= 0 || *tail != '\0')
            continue;
        const std::string fdFolder = "/proc/" + std::string(entry->d_name) + "/fd";
        DIR *fds = ::opendir(fdFolder.c_str());
        if (fds == nullptr)
            continue;
        bool holds = false;
        while (dirent *fd = ::readdir(fds)) {
            char target[PATH_MAX];
            const std::string link = fdFolder + "/" + fd->d_name;
            const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
            if (length > 0 && device.compare(0, std::string::npos, target, length) == 0) {
                holds = true;
                break;
            }
        }
        ::closedir(fds);
        if (holds && pid != ::getpid()) {
            other = pid;
            break;
        }
        if (holds)
            ours = pid;
    }
    ::closedir(proc);
    return other != 0 ? other : ours;
}

bool inGroup(gid_t group)
{
    if (::getegid() == group)
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0
        && std::find(groups.begin(), groups.begin() + got, group) != groups.begin() + got;
}

OpenRefusal noPermission(const std::string &device)
{
    OpenRefusal refusal;
    refusal.kind = OpenRefusal::Kind::NoPermission;
    struct stat info
    {
    };
    if (::stat(device.c_str(), &info) != 0)
        return refusal;
    const passwd *owner = ::getpwuid(info.st_uid);
    const group *group = ::getgrgid(info.st_gid);
    refusal.owner = owner != nullptr ? owner->pw_name : std::to_string(info.st_uid);
    refusal.group = group != nullptr ? group->gr_name : std::to_string(info.st_gid);
    refusal.mode = info.st_mode & 07777;
    // Only dialout is a group an installer is meant to join; tty, root and the like are not.
    if (refusal.group == "dialout" && !inGroup(info.st_gid))
        refusal.kind = OpenRefusal::Kind::NoPermissionJoinGroup;
    return refusal;
}

// Why opening the device for reading and writing fails, from errno.
std::optional<OpenRefusal> fromErrno(const std::string &device, int error)
{
    if (error == EACCES || error == EPERM)
        return noPermission(device);
    if (error == EBUSY)
        return busy(openHolder(device));
    return std::nullopt;
}

bool heldExclusively(int fd)
{
#ifdef TIOCGEXCL
    int exclusive = 0;
    return ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
#else
    (void)fd;
    return false;
#endif
}

} // namespace

std::string openablePath(const std::string &devicePath)
{
    char resolved[PATH_MAX];
    if (::realpath(devicePath.c_str(), resolved))
        return resolved;
    // Gone in the meantime: opening will say so.
    return devicePath;
}

std::vector<std::string> defaultLockFolders()
{
    std::vector<std::string> folders;
    std::vector<std::string> seen;
    for (const char *folder : {"/run/lock", "/var/lock"}) {
        char resolved[PATH_MAX];
        if (::realpath(folder, resolved) == nullptr)
            continue;
        if (std::find(seen.begin(), seen.end(), resolved) != seen.end())
            continue;
        seen.emplace_back(resolved);
        folders.emplace_back(folder);
    }
    return folders;
}

OpenGate::OpenGate(const std::string &devicePath, const std::string &openable,
    const std::vector<std::string> &lockFolders)
    : m_openable(openable)
{
    struct stat info
    {
    };
    if (::stat(openable.c_str(), &info) != 0)
        return; // no such device: opening says so
    if (!S_ISCHR(info.st_mode)) {
        m_refusal = OpenRefusal::of(OpenRefusal::Kind::NotSerial);
        return;
    }
    if (const long holder
        = foreignLockHolder({lockName(devicePath), lockName(openable)}, lockFolders)) {
        m_refusal = busy(holder);
        return;
    }
    const int fd = ::open(openable.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_refusal = fromErrno(openable, errno);
        return;
    }
    m_probe = fd;
    if (!::isatty(fd))
        m_refusal = OpenRefusal::of(OpenRefusal::Kind::NotSerial);
    else if (heldExclusively(fd))
        // Only root gets this far: the system lets nobody else open such a device.
        m_refusal = busy(openHolder(openable));
}

OpenGate::~OpenGate()
{
    if (m_probe >= 0)
        ::close(static_cast<int>(m_probe));
}

std::optional<OpenRefusal> OpenGate::explainFailure(bool accessRefused)
{
    const int fd = ::open(m_openable.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fromErrno(m_openable, errno);
    ::close(fd);
    // The device opens for us, so something else stood in the way: a lock, or a holder.
    if (!accessRefused)
        return std::nullopt;
    return busy(openHolder(m_openable));
}

} // namespace detail

} // namespace seriallink
