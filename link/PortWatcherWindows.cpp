#include "PortWatcherPlatform.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <windows.h>
// After windows.h, whose types it uses.
#include <dbt.h>

namespace seriallink {

namespace {

// Windows tells every top-level window of a port come or gone; Qt's windows pass the message
// through the application's native event filters.
class DeviceChangeFilter : public detail::DeviceNotifier, public QAbstractNativeEventFilter
{
public:
    explicit DeviceChangeFilter(detail::DevicesChanged changed)
        : m_changed(std::move(changed))
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~DeviceChangeFilter() override
    {
        if (QCoreApplication::instance() != nullptr)
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message != WM_DEVICECHANGE
            || (msg->wParam != DBT_DEVICEARRIVAL && msg->wParam != DBT_DEVICEREMOVECOMPLETE
                && msg->wParam != DBT_DEVNODES_CHANGED))
            return false;
        // Looked at once the window procedure has returned, once for a burst of messages.
        if (!m_queued) {
            m_queued = true;
            QMetaObject::invokeMethod(
                &m_context,
                [this] {
                    m_queued = false;
                    m_changed({});
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    detail::DevicesChanged m_changed;
    QObject m_context;
    bool m_queued = false;
};

} // namespace

namespace detail {

std::unique_ptr<DeviceNotifier> watchDevices(const std::string &, DevicesChanged changed)
{
    if (QCoreApplication::instance() == nullptr)
        return nullptr;
    return std::make_unique<DeviceChangeFilter>(std::move(changed));
}

// Windows says only at opening whether a port may be opened.
bool readyToOpen(const std::string &)
{
    return true;
}

} // namespace detail

} // namespace seriallink
