#include "tools/VirtualDevice.h"

#include "protocol/Frames.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace vdev {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// One byte at 9600 bit/s with start and stop bits.
constexpr milliseconds kByteTime {1};
// A frame that stops arriving for this long was abandoned by its sender: a paced line never
// leaves gaps near this size inside one frame.
constexpr milliseconds kFramePause {50};
// Output nobody reads for this long is dropped, as bytes on a line nobody listens to are lost.
constexpr milliseconds kStallLimit {2000};
// A hang-up waits this long at most for the other end to read what was sent before it.
constexpr milliseconds kDrainLimit {1000};
// The reader's queue counts as empty once it stayed so this long: bytes just written may still be
// on their way into it.
constexpr milliseconds kDrainSettle {5};
// Retry period while the master reports a hang-up, so such a state never spins.
constexpr milliseconds kHangUpBackoff {20};

constexpr std::uint8_t kLeadByte = protocol::DeviceSignature[0];

std::system_error systemError(const char *what)
{
    return std::system_error(errno, std::generic_category(), what);
}

VirtualDevice::Data initialStored()
{
    // Differs from the configurator's defaults, so a test sees where a report came from.
    const char *fields[] = {"+79161234567", "+79161234568", "+79161234569", "+79161234570"};
    VirtualDevice::Data data {};
    for (std::size_t i = 0; i < 4; ++i)
        std::copy_n(fields[i], protocol::kNumberSize, data.begin() + protocol::kNumberOffsets[i]);
    std::copy_n("042", protocol::kObjectNumberSize, data.begin() + protocol::kObjectNumberOffset);
    return data;
}

std::string fieldText(const VirtualDevice::Data &data, std::size_t offset, std::size_t size)
{
    std::string text;
    for (std::size_t i = offset; i < offset + size && data[i] != 0; ++i)
        text += static_cast<char>(data[i]);
    return text;
}

std::string describe(const VirtualDevice::Data &data)
{
    std::string text;
    for (std::size_t i = 0; i < 4; ++i)
        text += "number " + std::to_string(i + 1) + " \""
            + fieldText(data, protocol::kNumberOffsets[i], protocol::kNumberSize) + "\", ";
    return text + "object \""
        + fieldText(data, protocol::kObjectNumberOffset, protocol::kObjectNumberSize) + "\"";
}

int pollTimeout(Clock::time_point now, Clock::time_point wakeAt)
{
    if (wakeAt == Clock::time_point::max())
        return -1;
    if (wakeAt <= now)
        return 0;
    // Round up: waking before the deadline would only spin until it.
    const auto ms = std::chrono::ceil<milliseconds>(wakeAt - now).count();
    return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

} // namespace

struct VirtualDevice::Impl
{
    // One piece of output: bytes, or the hang-up. Pieces go out strictly in order.
    struct Output
    {
        std::vector<std::uint8_t> bytes;
        std::size_t sent = 0;
        milliseconds gapBefore {0};
        bool paced = false;
        bool hangUp = false;
        bool endsReport = false;
        bool started = false;
        Clock::time_point readyAt;
    };

    explicit Impl(VirtualDevice &device)
        : device(device)
    { }

    void open();
    void closeAll();
    void wake();
    void serve();
    void take(std::uint8_t byte);
    void answer();
    void cutFrame(const char *reason);
    void readInput(Clock::time_point now, bool paced);
    void writeOutput(Clock::time_point now);
    void dropStalledOutput();
    bool drained(Clock::time_point now);
    void closeLine();
    void log(const std::string &line);

    VirtualDevice &device;
    int master = -1;
    // Held open for the device's lifetime: while no slave fd is open a master only reports a
    // hang-up, and the configurator closes and reopens its end as it likes.
    int slave = -1;
    int wakeFd = -1;
    std::thread thread;

    // Shared with the caller's threads.
    mutable std::mutex mutex;
    Behaviour behaviour;
    Data stored = initialStored();
    // Freshly powered: a device that needs power answers the next setup request.
    bool powered = true;
    std::deque<Output> requested;
    bool stopping = false;
    std::uint32_t noise = 0x2545F491u;
    std::function<void(const std::string &)> logger;

    // The serving thread's own.
    std::deque<Output> output;
    std::vector<std::uint8_t> frame;
    std::size_t requestMatched = 0;
    Clock::time_point lastByteAt;
    Clock::time_point nextReadAt;
    Clock::time_point writeWaitSince = Clock::time_point::max();
    Clock::time_point drainUntil;
    Clock::time_point emptySince = Clock::time_point::max();
    Clock::time_point masterBackoffUntil;
};

void VirtualDevice::Impl::open()
{
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        throw systemError("posix_openpt");
    if (grantpt(master) != 0)
        throw systemError("grantpt");
    if (unlockpt(master) != 0)
        throw systemError("unlockpt");
    char name[128];
    if (ptsname_r(master, name, sizeof name) != 0)
        throw systemError("ptsname_r");
    device.m_slavePath = name;

    slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0)
        throw systemError("open pty slave");
    termios settings {};
    if (tcgetattr(slave, &settings) != 0)
        throw systemError("tcgetattr");
    // Raw both ways: no echo, no line editing, no CR/LF translation of frame bytes.
    cfmakeraw(&settings);
    cfsetispeed(&settings, B9600);
    cfsetospeed(&settings, B9600);
    if (tcsetattr(slave, TCSANOW, &settings) != 0)
        throw systemError("tcsetattr");

    const int flags = fcntl(master, F_GETFL);
    if (flags < 0 || fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0)
        throw systemError("fcntl");
    wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0)
        throw systemError("eventfd");
}

void VirtualDevice::Impl::closeAll()
{
    for (int *fd : {&master, &slave, &wakeFd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void VirtualDevice::Impl::wake()
{
    const std::uint64_t one = 1;
    // A full counter already means "wake up", so a failed write loses nothing.
    [[maybe_unused]] const auto written = ::write(wakeFd, &one, sizeof one);
}

void VirtualDevice::Impl::log(const std::string &line)
{
    std::function<void(const std::string &)> sink;
    {
        std::lock_guard lock(mutex);
        sink = logger;
    }
    if (sink)
        sink(line);
}

void VirtualDevice::Impl::serve()
{
    for (;;) {
        bool paced = false;
        {
            std::lock_guard lock(mutex);
            if (stopping)
                return;
            paced = behaviour.pacedReading;
            if (master >= 0) {
                for (auto &request : requested)
                    output.push_back(std::move(request));
            }
            requested.clear();
        }

        const auto now = Clock::now();
        auto wakeAt = Clock::time_point::max();
        const auto until = [&wakeAt](Clock::time_point at) { wakeAt = std::min(wakeAt, at); };
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {-1, 0, 0}};

        if (master >= 0 && now < masterBackoffUntil) {
            until(masterBackoffUntil);
        } else if (master >= 0) {
            fds[1].fd = master;
            if (!paced || now >= nextReadAt)
                fds[1].events |= POLLIN;
            else
                until(nextReadAt);
            if (!frame.empty())
                until(lastByteAt + kFramePause);

            if (!output.empty()) {
                Output &next = output.front();
                if (!next.started) {
                    next.started = true;
                    next.readyAt = now + next.gapBefore;
                    drainUntil = next.readyAt + kDrainLimit;
                    emptySince = Clock::time_point::max();
                }
                if (now < next.readyAt) {
                    until(next.readyAt);
                } else if (next.hangUp) {
                    if (drained(now) || now >= drainUntil) {
                        closeLine();
                        continue;
                    }
                    // Nothing signals that the reader emptied its queue: look again shortly.
                    until(std::min(now + kByteTime, drainUntil));
                } else {
                    fds[1].events |= POLLOUT;
                    if (writeWaitSince == Clock::time_point::max())
                        writeWaitSince = now;
                    until(writeWaitSince + kStallLimit);
                }
            }
        }

        if (poll(fds, 2, pollTimeout(now, wakeAt)) < 0 && errno != EINTR) {
            log(std::string("serving stopped: ") + systemError("poll").what());
            return;
        }

        if (fds[0].revents & POLLIN) {
            std::uint64_t count;
            [[maybe_unused]] const auto read = ::read(wakeFd, &count, sizeof count);
        }
        const auto after = Clock::now();
        if (fds[1].fd >= 0) {
            if (fds[1].revents & POLLIN) {
                // The behaviour may have changed while this thread slept in poll.
                {
                    std::lock_guard lock(mutex);
                    paced = behaviour.pacedReading;
                }
                readInput(after, paced);
            } else if (fds[1].revents & (POLLHUP | POLLERR))
                // Only without our own slave fd could this happen; never spin on it.
                masterBackoffUntil = after + kHangUpBackoff;
            if (master >= 0 && (fds[1].revents & POLLOUT))
                writeOutput(after);
        }
        if (master >= 0 && writeWaitSince != Clock::time_point::max()
            && after >= writeWaitSince + kStallLimit)
            dropStalledOutput();
        if (!frame.empty() && after >= lastByteAt + kFramePause) {
            // Bytes still waiting in the terminal are no pause, however late this thread runs.
            int waiting = 0;
            if (master < 0 || ioctl(master, FIONREAD, &waiting) != 0 || waiting == 0)
                cutFrame("a pause on the line");
        }
    }
}

void VirtualDevice::Impl::readInput(Clock::time_point now, bool paced)
{
    std::uint8_t buffer[4096];
    const ssize_t count = ::read(master, buffer, paced ? 1 : sizeof buffer);
    if (count < 0) {
        if (errno != EAGAIN && errno != EINTR)
            masterBackoffUntil = now + kHangUpBackoff;
        return;
    }
    if (count == 0) {
        masterBackoffUntil = now + kHangUpBackoff;
        return;
    }
    device.m_bytesReceived += static_cast<std::size_t>(count);
    lastByteAt = now;
    nextReadAt = now + kByteTime;
    for (ssize_t i = 0; i < count; ++i)
        take(buffer[i]);
}

void VirtualDevice::Impl::writeOutput(Clock::time_point now)
{
    if (output.empty() || output.front().hangUp)
        return;
    Output &next = output.front();
    const std::size_t left = next.bytes.size() - next.sent;
    // Taken before the write: the other end may read the bytes before write() returns here.
    const Clock::time_point writeAt = Clock::now();
    const ssize_t count = ::write(master, next.bytes.data() + next.sent, next.paced ? 1 : left);
    if (count < 0) {
        if (errno != EAGAIN && errno != EINTR)
            masterBackoffUntil = now + kHangUpBackoff;
        return;
    }
    writeWaitSince = Clock::time_point::max();
    next.sent += static_cast<std::size_t>(count);
    device.m_bytesSent += static_cast<std::size_t>(count);
    if (next.sent == next.bytes.size()) {
        if (next.endsReport) {
            device.m_lastReportSentAt = writeAt.time_since_epoch().count();
            ++device.m_reportsSent;
        }
        output.pop_front();
    } else if (next.paced)
        next.readyAt = now + kByteTime;
}

void VirtualDevice::Impl::dropStalledOutput()
{
    std::size_t dropped = 0;
    std::deque<Output> kept;
    for (auto &piece : output) {
        if (piece.hangUp)
            kept.push_back(std::move(piece));
        else
            dropped += piece.bytes.size() - piece.sent;
    }
    output = std::move(kept);
    writeWaitSince = Clock::time_point::max();
    log("nobody reads: " + std::to_string(dropped) + " bytes of output dropped");
}

bool VirtualDevice::Impl::drained(Clock::time_point now)
{
    int waiting = 0;
    if (ioctl(slave, FIONREAD, &waiting) != 0 || waiting != 0) {
        emptySince = Clock::time_point::max();
        return false;
    }
    if (emptySince == Clock::time_point::max())
        emptySince = now;
    return now >= emptySince + kDrainSettle;
}

void VirtualDevice::Impl::closeLine()
{
    cutFrame("the line closing");
    // Set first, so whoever sees the line gone also sees the flag.
    device.m_hungUp = true;
    ::close(master);
    ::close(slave);
    master = -1;
    slave = -1;
    output.clear();
    writeWaitSince = Clock::time_point::max();
    log("line closed");
}

void VirtualDevice::Impl::cutFrame(const char *reason)
{
    if (frame.empty())
        return;
    ++device.m_framesCut;
    log("settings frame cut after " + std::to_string(frame.size()) + " bytes by " + reason);
    frame.clear();
}

// The configurator zeroes every frame byte that is not '+' or a digit, so 0x55 and 0xAA only ever
// belong to a setup request: the stream splits without any timing.
void VirtualDevice::Impl::take(std::uint8_t byte)
{
    const auto &request = protocol::SetupRequest;
    if (byte == request[requestMatched]) {
        cutFrame("a setup request");
        if (++requestMatched == request.size()) {
            requestMatched = 0;
            answer();
        }
        return;
    }
    if (byte == request[0] || byte == request[1]) {
        cutFrame("a setup request");
        requestMatched = byte == request[0] ? 1 : 0;
        return;
    }
    requestMatched = 0;
    frame.push_back(byte);
    if (frame.size() < protocol::SettingsWriteFrameSize)
        return;
    Data data;
    std::copy_n(frame.begin(), data.size(), data.begin());
    frame.clear();
    {
        std::lock_guard lock(mutex);
        if (behaviour.storesInstead)
            data = *behaviour.storesInstead;
        stored = data;
    }
    ++device.m_framesStored;
    log("settings frame stored: " + describe(data));
}

void VirtualDevice::Impl::answer()
{
    ++device.m_setupRequests;
    Behaviour how;
    Data data;
    bool fresh = true;
    {
        std::lock_guard lock(mutex);
        how = behaviour;
        data = stored;
        fresh = powered;
        if (how.needsPower)
            powered = false;
    }
    if (how.silent) {
        log("setup request ignored (silent)");
        return;
    }
    if (how.needsPower && !fresh) {
        log("setup request ignored (not freshly powered)");
        return;
    }

    Output head;
    head.bytes = how.strayBytes;
    if (how.falseLeadByte)
        head.bytes.push_back(kLeadByte);
    head.bytes.insert(
        head.bytes.end(), protocol::DeviceSignature.begin(), protocol::DeviceSignature.end());
    head.gapBefore = how.answerDelay;
    head.paced = how.pacedWriting;
    output.push_back(std::move(head));

    if (how.hangUpAfterSignature) {
        Output hangUp;
        hangUp.hangUp = true;
        output.push_back(std::move(hangUp));
        log("setup request answered with the signature; hanging up");
        return;
    }

    std::vector<std::uint8_t> report(data.begin(), data.end());
    report.resize(protocol::SettingsReportSize, 0);
    const std::size_t pieceSize = how.reportPieceSize ? how.reportPieceSize : report.size();
    for (std::size_t offset = 0; offset < report.size(); offset += pieceSize) {
        Output piece;
        const std::size_t end = std::min(report.size(), offset + pieceSize);
        piece.bytes.assign(report.begin() + offset, report.begin() + end);
        piece.gapBefore = offset ? how.pieceGap : milliseconds(0);
        piece.paced = how.pacedWriting;
        piece.endsReport = end == report.size();
        output.push_back(std::move(piece));
    }
    log("setup request answered: " + describe(data));
}

VirtualDevice::VirtualDevice(Behaviour behaviour)
{
    auto impl = std::make_unique<Impl>(*this);
    impl->behaviour = std::move(behaviour);
    try {
        impl->open();
    } catch (...) {
        impl->closeAll();
        throw;
    }
    impl->thread = std::thread([raw = impl.get()] { raw->serve(); });
    m_impl = std::move(impl);
}

VirtualDevice::~VirtualDevice()
{
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->stopping = true;
    }
    m_impl->wake();
    m_impl->thread.join();
    m_impl->closeAll();
}

void VirtualDevice::setBehaviour(const Behaviour &behaviour)
{
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->behaviour = behaviour;
    }
    // A thread asleep in poll would otherwise serve the next bytes the old way.
    m_impl->wake();
}

VirtualDevice::Data VirtualDevice::stored() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->stored;
}

void VirtualDevice::setStored(const Data &data)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->stored = data;
}

void VirtualDevice::setLogger(std::function<void(const std::string &line)> logger)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->logger = std::move(logger);
}

void VirtualDevice::powerOn()
{
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->powered = true;
    }
    ++m_powerCycles;
    m_impl->log("powered again");
}

void VirtualDevice::send(const std::vector<std::uint8_t> &bytes)
{
    {
        std::lock_guard lock(m_impl->mutex);
        Impl::Output piece;
        piece.bytes = bytes;
        piece.paced = m_impl->behaviour.pacedWriting;
        m_impl->requested.push_back(std::move(piece));
    }
    m_impl->wake();
}

void VirtualDevice::flood(std::size_t count)
{
    {
        std::lock_guard lock(m_impl->mutex);
        Impl::Output piece;
        piece.bytes.reserve(count);
        std::uint32_t &x = m_impl->noise;
        while (piece.bytes.size() < count) {
            // xorshift32: the same noise every run.
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            const auto byte = static_cast<std::uint8_t>(x >> 24);
            if (byte != kLeadByte)
                piece.bytes.push_back(byte);
        }
        m_impl->requested.push_back(std::move(piece));
    }
    m_impl->wake();
}

void VirtualDevice::hangUp()
{
    {
        std::lock_guard lock(m_impl->mutex);
        Impl::Output piece;
        piece.hangUp = true;
        m_impl->requested.push_back(std::move(piece));
    }
    m_impl->wake();
}

} // namespace vdev
