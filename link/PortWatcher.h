#pragma once

#include "PortNaming.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace seriallink {

namespace detail {
class DeviceNotifier;
} // namespace detail

// Tells which serial devices come and go while the program runs.
//
// Linux watches the device folder through inotify, so links (the virtual device's) count as
// devices too; Windows listens for WM_DEVICECHANGE. Nothing runs while nothing changes.
class PortWatcher : public QObject
{
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;

    // A device that leaves this soon after it came has vanished right after plugging.
    static constexpr int kSoonMs = 3000;
    // A new device is announced once it can be opened (udev sets its permissions a moment after
    // its node appears), or after this long in any case.
    static constexpr int kSettleMs = 1000;

    explicit PortWatcher(PortNaming naming, QObject *parent = nullptr);
    ~PortWatcher() override;

    // Takes what is present now as known, without events, and starts watching.
    void Start();
    // Asked when a device vanished right after it came; BrailleServiceRunning() unless set.
    void SetBrailleServiceCheck(std::function<bool()> check) { m_brailleCheck = std::move(check); }
    // What a test stands in for: the clock that times a device's stay, and whether a device may
    // be opened yet. The system's unless set.
    void SetClock(std::function<Clock::time_point()> now) { m_now = std::move(now); }
    void SetReadinessCheck(std::function<bool(const std::string &path)> ready)
    {
        m_ready = std::move(ready);
    }
    // Runs only while a new device waits to be announced.
    QTimer *settleTimer() { return &m_settle; }

signals:
    void arrived(const seriallink::PortInfo &port);
    // Only for a device that arrived was told of.
    void left(const seriallink::PortInfo &port);
    // For a device that left within kSoonMs of coming, after left where arrived was told, alone
    // where it left before it could be told of; brailleService: brltty runs.
    void vanishedSoon(const seriallink::PortInfo &port, bool brailleService);

private:
    struct Seen
    {
        PortInfo port;
        // Set for a device that came while watching.
        std::optional<Clock::time_point> cameAt;
        bool announced = false;
        // False for a node with no UART behind it: nothing is told of it.
        bool listed = true;
    };

    void rescan();
    void rescanOnce();

    PortNaming m_naming;
    std::function<bool()> m_brailleCheck;
    std::function<Clock::time_point()> m_now;
    std::function<bool(const std::string &path)> m_ready;
    std::unique_ptr<detail::DeviceNotifier> m_notifier;
    // Every present device, by path.
    std::map<std::string, Seen> m_seen;
    // Names removed since the last look: present again, they are other devices.
    std::set<std::string> m_removed;
    QTimer m_settle;
    bool m_rescanning = false;
    bool m_rescanAgain = false;
};

} // namespace seriallink
