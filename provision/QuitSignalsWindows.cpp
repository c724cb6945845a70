#include "QuitSignals.h"

#include <QWinEventNotifier>

#include <csignal>
#include <windows.h>

namespace provision {

namespace {

// Set by the handler, which the runtime calls on a thread of the console's own (at Ctrl+C) or
// on the raising thread; the event loop takes it from there.
HANDLE g_event = nullptr;
volatile std::sig_atomic_t g_signal = 0;

extern "C" void onSignal(int number)
{
    // The runtime puts the default handler back before each call.
    std::signal(number, onSignal);
    g_signal = number;
    if (g_event != nullptr)
        ::SetEvent(g_event);
}

// Windows ends a window program by closing its windows (logging off, shutting down, the task
// manager's "End task"), which the close box's path handles already. A console program gets
// Ctrl+C as SIGINT: without a handler of ours, it would end at once, halfway through whatever
// it was doing.
class SignalWatch : public QObject
{
public:
    explicit SignalWatch(std::function<void(int signal)> quit)
    {
        m_event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (m_event == nullptr)
            return;
        g_event = m_event;
        auto *notifier = new QWinEventNotifier(m_event, this);
        connect(notifier, &QWinEventNotifier::activated, this,
            [quit = std::move(quit)] { quit(int(g_signal)); });
        m_previous = std::signal(SIGINT, onSignal);
    }

    ~SignalWatch() override
    {
        if (m_event == nullptr)
            return;
        std::signal(SIGINT, m_previous == SIG_ERR ? SIG_DFL : m_previous);
        g_event = nullptr;
        ::CloseHandle(m_event);
    }

private:
    HANDLE m_event = nullptr;
    void (*m_previous)(int) = SIG_DFL;
};

} // namespace

std::unique_ptr<QObject> QuitOnSignals(std::function<void(int signal)> quit)
{
    return std::make_unique<SignalWatch>(std::move(quit));
}

} // namespace provision
