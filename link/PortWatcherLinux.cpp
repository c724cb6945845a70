#include "PortNamingPlatform.h"
#include "PortWatcherPlatform.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sys/inotify.h>
#include <unistd.h>

namespace seriallink {

namespace {

// Names of entries are all the folder's watch reports; only serial ones (and the folder's own
// end) matter, so the rest of /dev going about its business costs a read and no look.
class InotifyNotifier : public detail::DeviceNotifier
{
public:
    InotifyNotifier(int fd, detail::DevicesChanged changed)
        : m_fd(fd)
        , m_notifier(fd, QSocketNotifier::Read)
        , m_changed(std::move(changed))
    {
        QObject::connect(
            &m_notifier, &QSocketNotifier::activated, &m_notifier, [this] { drain(); });
    }
    ~InotifyNotifier() override
    {
        m_notifier.setEnabled(false);
        ::close(m_fd);
    }

private:
    void drain()
    {
        bool relevant = false;
        std::set<std::string> removed;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if ((event->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF))
                    != 0)
                    relevant = true;
                if ((event->mask & IN_IGNORED) != 0)
                    // The folder itself went: nothing more will come.
                    m_notifier.setEnabled(false);
                if (event->len == 0 || !detail::isSerialName(event->name))
                    continue;
                relevant = true;
                // A name removed and made again between two looks may come back with the same
                // inode and device numbers: only this tells that it is another device.
                if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0)
                    removed.insert(event->name);
            }
        }
        if (relevant)
            m_changed(removed);
    }

    int m_fd;
    QSocketNotifier m_notifier;
    detail::DevicesChanged m_changed;
};

} // namespace

namespace detail {

std::unique_ptr<DeviceNotifier> watchDevices(const std::string &deviceDir, DevicesChanged changed)
{
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // Nodes and links made, removed, renamed; and their permissions, which udev sets on a new
    // node a moment after the kernel made it.
    const uint32_t events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB
        | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    if (::inotify_add_watch(fd, deviceDir.empty() ? "." : deviceDir.c_str(), events) < 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<InotifyNotifier>(fd, std::move(changed));
}

bool readyToOpen(const std::string &path)
{
    return ::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
}

} // namespace detail

} // namespace seriallink
