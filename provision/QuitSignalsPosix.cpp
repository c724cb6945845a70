/*
 * Turns a signal into an ordinary call in the event loop. The handler sends the signal's number as
 * one byte into a socket pair; the notifier on the other end wakes the event loop, which reads the
 * byte and calls quit. Destroying the watch puts the earlier handlers back.
 */
#include "QuitSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace provision {

namespace {

constexpr std::array<int, 4> kSignals {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// The handler's end of a socket pair; the handler only writes a byte to it.
volatile sig_atomic_t g_writeEnd = -1;

extern "C" void onSignal(int number)
{
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = static_cast<char>(number);
    if (g_writeEnd >= 0) [[maybe_unused]]
        const ssize_t written = ::write(g_writeEnd, &byte, 1);
    errno = saved;
}

class SignalWatch : public QObject
{
public:
    explicit SignalWatch(std::function<void(int signal)> quit)
    {
        int ends[2];
        // Non-blocking at both ends: a full socket cannot hang the handler, and the read loop
        // below ends once it is empty.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
            return;
        m_readEnd = ends[0];
        m_writeEnd = ends[1];
        g_writeEnd = m_writeEnd;
        m_notifier = new QSocketNotifier(m_readEnd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this, quit = std::move(quit)] {
            char bytes[16];
            int signal = 0;
            // Signals that pile up before the loop runs give one quit, with the first one's
            // number.
            for (ssize_t got; (got = ::read(m_readEnd, bytes, sizeof bytes)) > 0;) {
                if (signal == 0)
                    signal = static_cast<unsigned char>(bytes[0]);
            }
            quit(signal);
        });
        struct sigaction action
        {
        };
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < kSignals.size(); ++i)
            ::sigaction(kSignals[i], &action, &m_previous[i]);
    }

    ~SignalWatch() override
    {
        if (m_readEnd < 0)
            return;
        // The handlers go back before the ends are closed, or a late signal would write to a
        // closed or reused descriptor.
        for (std::size_t i = 0; i < kSignals.size(); ++i)
            ::sigaction(kSignals[i], &m_previous[i], nullptr);
        g_writeEnd = -1;
        ::close(m_writeEnd);
        ::close(m_readEnd);
    }

private:
    int m_readEnd = -1;
    int m_writeEnd = -1;
    QSocketNotifier *m_notifier = nullptr;
    std::array<struct sigaction, kSignals.size()> m_previous {};
};

} // namespace

std::unique_ptr<QObject> QuitOnSignals(std::function<void(int signal)> quit)
{
    return std::make_unique<SignalWatch>(std::move(quit));
}

} // namespace provision
