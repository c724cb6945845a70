#include "PortWatcher.h"

#include "BrailleService.h"
#include "PortWatcherPlatform.h"

#include <QScopeGuard>

#include <algorithm>
#include <utility>
#include <vector>

namespace seriallink {

namespace {

using Clock = PortWatcher::Clock;

qint64 msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

} // namespace

PortWatcher::PortWatcher(PortNaming naming, QObject *parent)
    : QObject(parent)
    , m_naming(std::move(naming))
    , m_brailleCheck([] { return BrailleServiceRunning(); })
    , m_now([] { return Clock::now(); })
    , m_ready(detail::readyToOpen)
{
    m_settle.setSingleShot(true);
    connect(&m_settle, &QTimer::timeout, this, [this] { rescan(); });
}

PortWatcher::~PortWatcher() = default;

void PortWatcher::Start()
{
    if (m_notifier)
        return;
    // Watch first, so that nothing that comes while the list is read goes unseen.
    m_notifier
        = detail::watchDevices(m_naming.deviceDir(), [this](const std::set<std::string> &removed) {
              m_removed.insert(removed.begin(), removed.end());
              rescan();
          });
    // Not described: what the system knows of a device is wanted only when it comes.
    for (PortInfo &port : m_naming.Present()) {
        const std::string path = port.path;
        m_seen[path] = Seen {std::move(port), std::nullopt, true, true};
    }
}

void PortWatcher::rescan()
{
    // An event's handler may run an event loop (an error box) that brings the next change:
    // that one waits for this one to finish.
    if (m_rescanning) {
        m_rescanAgain = true;
        return;
    }
    m_rescanning = true;
    const auto done = qScopeGuard([this] { m_rescanning = false; });
    do {
        m_rescanAgain = false;
        rescanOnce();
    } while (m_rescanAgain);
}

void PortWatcher::rescanOnce()
{
    struct Event
    {
        bool arrived;
        PortInfo port;
        bool soon;
        // Told of: a device that goes gets its "left" only then.
        bool announced;
    };
    std::vector<Event> events;
    const Clock::time_point now = m_now();
    std::set<std::string> removed;
    removed.swap(m_removed);
    std::map<std::string, PortInfo> present;
    for (PortInfo &port : m_naming.Present()) {
        const std::string path = port.path;
        present.emplace(path, std::move(port));
    }

    // Gone, or made anew at the same path (replugged between two looks).
    for (auto seen = m_seen.begin(); seen != m_seen.end();) {
        const auto still = present.find(seen->first);
        const std::string name = seen->first.substr(seen->first.rfind('/') + 1);
        if (still != present.end() && still->second.node == seen->second.port.node
            && removed.count(name) == 0) {
            ++seen;
            continue;
        }
        const bool soon = seen->second.cameAt && msBetween(*seen->second.cameAt, now) < kSoonMs;
        if (seen->second.listed)
            events.push_back({false, seen->second.port, soon, seen->second.announced});
        seen = m_seen.erase(seen);
    }
    std::vector<PortInfo> fresh;
    for (auto &[path, port] : present) {
        if (m_seen.count(path) == 0)
            fresh.push_back(std::move(port));
    }
    m_naming.Describe(fresh);
    for (PortInfo &port : fresh) {
        const std::string path = port.path;
        const bool listed = !port.noUart;
        m_seen.emplace(path, Seen {std::move(port), now, !listed, listed});
    }

    qint64 settleLeftMs = -1;
    for (auto &[path, seen] : m_seen) {
        if (seen.announced)
            continue;
        const qint64 waited = msBetween(*seen.cameAt, now);
        if (m_ready(path) || waited >= kSettleMs) {
            seen.announced = true;
            events.push_back({true, seen.port, false, true});
        } else {
            const qint64 left = kSettleMs - waited;
            settleLeftMs = settleLeftMs < 0 ? left : std::min(settleLeftMs, left);
        }
    }
    if (settleLeftMs >= 0)
        m_settle.start(static_cast<int>(settleLeftMs));
    else
        m_settle.stop();

    // Told once the list is in order: a handler may look at the ports again.
    for (const Event &event : events) {
        if (event.arrived) {
            emit arrived(event.port);
            continue;
        }
        if (event.announced)
            emit left(event.port);
        if (event.soon)
            emit vanishedSoon(event.port, m_brailleCheck && m_brailleCheck());
    }
}

} // namespace seriallink
