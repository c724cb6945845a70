#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vdev {

// How the device behaves; every way of misbehaving exists because a test needs it.
struct Behaviour
{
    bool silent = false; // never answers a setup request
    std::chrono::milliseconds answerDelay {0}; // waits this long before answering
    std::vector<std::uint8_t> strayBytes; // sent in front of the signature
    bool falseLeadByte = false; // sends one extra 0x11 in front of the signature
    std::size_t reportPieceSize = 0; // 0: the report in one write; else pieces of this size
    std::chrono::milliseconds pieceGap {0}; // pause between report pieces
    bool pacedReading = false; // reads about one byte per ms, as a 9600 bit/s UART would
    bool pacedWriting = false; // writes about one byte per ms
    bool hangUpAfterSignature = false; // closes the line right after sending the signature
    // Stores these bytes in place of every settings frame it receives, as a faulty unit might.
    std::optional<std::array<std::uint8_t, 51>> storesInstead;
    // Answers one setup request each time it is powered, as a real unit does, and is silent
    // otherwise; powerOn() powers it again. It is powered once at start.
    bool needsPower = false;
};

// A device on a pseudo-terminal: answers a setup request with the signature and a report of the
// settings it holds, and stores the first 51 bytes of every 80-byte settings frame it receives.
// Serves on a thread of its own until stopped or destroyed.
class VirtualDevice
{
public:
    using Data = std::array<std::uint8_t, 51>;

    explicit VirtualDevice(Behaviour behaviour = Behaviour());
    ~VirtualDevice();
    VirtualDevice(const VirtualDevice &) = delete;
    VirtualDevice &operator=(const VirtualDevice &) = delete;

    // The path of the terminal the configurator opens.
    const std::string &slavePath() const { return m_slavePath; }

    void setBehaviour(const Behaviour &behaviour);

    // The first 51 bytes of the report: four numbers and the object number.
    Data stored() const;
    void setStored(const Data &data);

    // Counters for tests, safe from any thread.
    int setupRequests() const { return m_setupRequests; }
    int framesStored() const { return m_framesStored; }
    // Settings frames that began but did not arrive whole before a pause of 50 ms or another
    // request. The other end closing shows as such a pause.
    int framesCut() const { return m_framesCut; }
    std::size_t bytesReceived() const { return m_bytesReceived; }
    // Bytes the configurator's end could read so far (answers, send() and flood()).
    std::size_t bytesSent() const { return m_bytesSent; }
    // True once the line was closed by hangUp() or hangUpAfterSignature.
    bool hungUp() const { return m_hungUp; }
    // Reports written whole so far, and when the write that carried the last byte of the latest
    // one began. The count goes up just after that write returns.
    int reportsSent() const { return m_reportsSent; }
    std::chrono::steady_clock::time_point lastReportSentAt() const
    {
        return std::chrono::steady_clock::time_point(
            std::chrono::steady_clock::duration(m_lastReportSentAt.load()));
    }

    // Receives one line per event (request answered, frame stored or cut, line closed), called on
    // the serving thread.
    void setLogger(std::function<void(const std::string &line)> logger);

    // The three below return at once; the serving thread carries them out in call order, behind any
    // answer already under way. Output that nobody reads for two seconds is dropped, as a line
    // would lose it.

    // Switches the power off and on: a device that needs power answers the next setup request.
    void powerOn();
    // Times the device was powered again.
    int powerCycles() const { return m_powerCycles; }

    // Sends bytes as they are, outside any exchange.
    void send(const std::vector<std::uint8_t> &bytes);
    // Sends count bytes of noise that never hold the signature's lead byte.
    void flood(std::size_t count);
    // Closes the line: the configurator's end sees the device gone. What was sent before is given
    // up to a second to be read first. The device stays gone.
    void hangUp();

    // Blocks until pred() holds or timeout passes; returns pred().
    template <class Pred>
    bool waitFor(
        Pred pred, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) const
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!pred()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return pred();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    // implementation details are the tools library's own
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::string m_slavePath;
    std::atomic<int> m_setupRequests {0};
    std::atomic<int> m_framesStored {0};
    std::atomic<int> m_framesCut {0};
    std::atomic<std::size_t> m_bytesReceived {0};
    std::atomic<std::size_t> m_bytesSent {0};
    std::atomic<bool> m_hungUp {false};
    std::atomic<int> m_reportsSent {0};
    std::atomic<int> m_powerCycles {0};
    std::atomic<std::chrono::steady_clock::rep> m_lastReportSentAt {0};
};

} // namespace vdev
