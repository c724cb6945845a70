// Before a device is opened, on Linux: lock files, the programs that hold it, the permissions.
#include "OpenGate.h"
#include "SystemFileLinux.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <iterator>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace seriallink::detail {

namespace {

// The file's first limit bytes; enough for any lock file, /proc entry or command line we read.
std::string readWhole(const std::string &path, std::size_t limit = 64 * 1024)
{
    return ReadSystemFile(path, limit);
}

bool processAlive(long pid)
{
    return pid > 0 && pid <= INT_MAX && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// The program's file name as it was started; the kernel's short name (15 characters at most)
// when the command line cannot be read. Any local user can name a program as they like, so what
// comes back is fit to show and no more.
std::string programOf(long pid)
{
    const std::string process = "/proc/" + std::to_string(pid);
    std::string command = readWhole(process + "/cmdline", 4096);
    command = command.substr(0, command.find('\0'));
    if (!command.empty())
        return printableName(command.substr(command.rfind('/') + 1));
    return printableName(readWhole(process + "/comm", 4096));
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

// The process id a lock file holds, however it is written: ASCII digits with any blanks, tabs
// or line ends around them and padded with zeros to any width, with whatever lines follow (Qt
// writes its program and host behind it); or a binary int. Nothing when it holds neither.
std::optional<long> lockPid(const std::string &content)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const bool text = std::all_of(content.begin(), content.end(),
        [&](char c) { return blank(c) || digit(c) || (c >= 0x20 && c < 0x7F); });
    if (content.size() == sizeof(int) && !text) {
        int binary = 0;
        std::memcpy(&binary, content.data(), sizeof binary);
        return binary > 0 ? std::optional<long>(binary) : std::nullopt;
    }
    std::size_t at = 0;
    while (at < content.size() && blank(content[at]))
        ++at;
    while (at < content.size() && content[at] == '0')
        ++at;
    std::size_t end = at;
    while (end < content.size() && digit(content[end]))
        ++end;
    const bool ended = end == content.size() || blank(content[end]);
    // Only zeros name no process.
    if (!ended || end == at || end - at > 10)
        return std::nullopt;
    const long pid = std::strtol(content.c_str() + at, nullptr, 10);
    return pid > 0 && pid <= INT_MAX ? std::optional<long>(pid) : std::nullopt;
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

std::string userName(uid_t uid)
{
    const passwd *user = ::getpwuid(uid);
    return user != nullptr ? user->pw_name : std::to_string(uid);
}

// What another program's lock file on one of the names says: held by a live process, left
// behind where we may not remove it, or naming no process. Stale locks we may remove go, so
// that QSerialPort's own lock step never meets a lock that is not ours.
std::optional<OpenRefusal> foreignLock(
    const std::vector<std::string> &names, const std::vector<std::string> &lockFolders)
{
    for (const std::string &folder : lockFolders) {
        for (const std::string &name : names) {
            const std::string lock = folder + "/LCK.." + name;
            struct stat info
            {
            };
            if (::lstat(lock.c_str(), &info) != 0)
                continue;
            OpenRefusal refusal = OpenRefusal::of(OpenRefusal::Kind::UnreadableLock);
            refusal.lockFile = lock;
            refusal.lockIsFolder = S_ISDIR(info.st_mode);
            const std::optional<long> pid
                = S_ISREG(info.st_mode) ? lockPid(readWhole(lock, 4096)) : std::nullopt;
            if (!pid)
                return refusal;
            if (*pid == ::getpid())
                continue;
            if (processAlive(*pid))
                return busy(*pid);
            if (::unlink(lock.c_str()) == 0 || errno == ENOENT)
                continue;
            refusal.kind = OpenRefusal::Kind::StaleLock;
            refusal.pid = *pid;
            refusal.owner = userName(info.st_uid);
            return refusal;
        }
    }
    return std::nullopt;
}

// Which file an open file or a path is, within its own filesystem instance: a private devpts
// (a container's, or a mount namespace's) numbers its terminals from 0 as ours does, so two
// /dev/pts/0 are the same device only on the same instance.
struct Identity
{
    dev_t instance = 0;
    dev_t device = 0;
    bool terminalMaster = false;
    bool operator==(const Identity &other) const
    {
        return instance == other.instance && device == other.device;
    }
};

// Nothing for what is no character device. Attributes as the system has them at hand: a file of
// another process on a network share whose server is away is not waited for.
std::optional<Identity> identityOf(const std::string &path)
{
    struct statx info
    {
    };
    if (::statx(AT_FDCWD, path.c_str(), AT_STATX_DONT_SYNC, STATX_TYPE, &info) != 0
        || !S_ISCHR(info.stx_mode))
        return std::nullopt;
    Identity identity;
    identity.instance = makedev(info.stx_dev_major, info.stx_dev_minor);
    identity.device = makedev(info.stx_rdev_major, info.stx_rdev_minor);
    // /dev/ptmx, or a devpts instance's own ptmx: a pseudo-terminal's master side.
    identity.terminalMaster = info.stx_rdev_major == 5 && info.stx_rdev_minor == 2;
    return identity;
}

// The number of a pseudo-terminal within its devpts instance, N of its /dev/pts/N, by the device it
// is, whatever path it was reached by; -1 for any other device. The kernel numbers them from major
// 136 on, each major holding its minors' 20 bits.
long ptsIndex(const Identity &identity)
{
    constexpr unsigned kFirstMajor = 136;
    constexpr unsigned kMajors = 8;
    const unsigned number = major(identity.device);
    if (number < kFirstMajor || number >= kFirstMajor + kMajors)
        return -1;
    return long((number - kFirstMajor) << 20 | minor(identity.device));
}

// Whether an open master side (its /proc fd entry) may be our instance's: /dev/ptmx lies outside
// every devpts and opens the one beside it, so only a devpts' own ptmx tells whose it is.
bool masterOfInstance(const std::string &fdPath, const Identity &master, const Identity &device)
{
    struct statfs filesystem
    {
    };
    return master.instance == device.instance
        || (::statfs(fdPath.c_str(), &filesystem) == 0 && filesystem.f_type != DEVPTS_SUPER_MAGIC);
}

// Processes other than ours that have the device open, in the order /proc lists them; for a
// pseudo-terminal, not the ones that hold its master side, which it belongs to. Those found so
// far once stop is set. An open file is the device when it is the same device of the same
// filesystem instance, whatever its path.
std::vector<long> deviceHolders(const std::string &device, const std::atomic<bool> *stop = nullptr)
{
    std::vector<long> holders;
    const std::optional<Identity> target = identityOf(device);
    if (!target)
        return holders;
    DIR *proc = ::opendir("/proc");
    if (proc == nullptr)
        return holders;
    const long pts = ptsIndex(*target);
    const std::string ttyIndex = "tty-index:\t" + std::to_string(pts) + "\n";
    while (dirent *entry = ::readdir(proc)) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed))
            break;
        char *tail = nullptr;
        const long pid = std::strtol(entry->d_name, &tail, 10);
        if (pid <= 0 || *tail != '\0' || pid == ::getpid())
            continue;
        const std::string process = "/proc/" + std::string(entry->d_name);
        DIR *fds = ::opendir((process + "/fd").c_str());
        if (fds == nullptr)
            continue;
        bool holds = false;
        bool owns = false;
        while (dirent *fd = ::readdir(fds)) {
            char name[PATH_MAX];
            const std::string link = process + "/fd/" + fd->d_name;
            // Sockets, pipes and the like are named without a path: no device.
            if (::readlink(link.c_str(), name, sizeof name) <= 0 || name[0] != '/')
                continue;
            const std::optional<Identity> open = identityOf(link);
            if (!open)
                continue;
            if (*open == *target)
                holds = true;
            else if (pts >= 0 && open->terminalMaster && masterOfInstance(link, *open, *target)
                && readWhole(process + "/fdinfo/" + fd->d_name, 4096).find(ttyIndex)
                    != std::string::npos)
                owns = true;
        }
        ::closedir(fds);
        if (holds && !owns)
            holders.push_back(pid);
    }
    ::closedir(proc);
    return holders;
}

// The program in the way when the device is held exclusively or the system says it is busy.
long openHolder(const std::string &device)
{
    const std::vector<long> holders = deviceHolders(device);
    return holders.empty() ? 0 : holders.front();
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

bool deviceExists(const std::string &path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0;
}

std::vector<std::string> defaultLockFolders()
{
    std::vector<std::string> candidates {"/run/lock", "/var/lock"};
    // QSerialPort locks in the first of these that this user may read and write.
    for (const char *folder : {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
             "/tmp", "/var/tmp", "/var/lock/lockdev", "/run/lock"}) {
        if (::access(folder, R_OK | W_OK) == 0) {
            candidates.emplace_back(folder);
            break;
        }
    }
    std::vector<std::string> folders;
    std::vector<std::string> seen;
    for (const std::string &folder : candidates) {
        char resolved[PATH_MAX];
        if (::realpath(folder.c_str(), resolved) == nullptr)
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
    if ((m_refusal = foreignLock({lockName(devicePath), lockName(openable)}, lockFolders)))
        return;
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

std::vector<Sharer> sharersOf(const std::string &openable, const std::atomic<bool> &stop)
{
    std::vector<Sharer> found;
    for (const long pid : deviceHolders(openable, &stop))
        found.push_back({pid, programOf(pid)});
    return found;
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

} // namespace seriallink::detail
