#pragma once

#include "protocol/Interfaces.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

// A serial port in memory, for tests, benchmarks and fuzzers alike. Received bytes are what
// arrive() put there; what the exchange did with the port is kept for checks. A read of more than
// is buffered breaks the port's contract, and so does a read of nothing: it is kept in misuse and
// reads nothing, or, for a port built with Misuse::Abort, ends the program on the spot.
class MemoryPort : public protocol::BytePort
{
public:
    enum class Misuse { Keep, Abort };

    explicit MemoryPort(Misuse onMisuse = Misuse::Keep)
        : m_onMisuse(onMisuse)
    { }

    // Set by the caller.
    bool refuseWrites = false; // WriteData throws
    bool frameLeaves = true; // what WaitSent answers
    bool recording = true; // keep ops, written and lastRead; a benchmark turns it off

    // What the exchange did.
    std::vector<std::string> ops; // every call but the reads, peeks and InBufUsed, in order
    std::vector<std::vector<std::uint8_t>> written;
    std::vector<std::uint8_t> lastRead; // the bytes of the latest ReadChar or ReadData
    int bytesRead = 0;
    std::vector<std::string> misuse;

    // Bytes come in from the line behind those still unread.
    void arrive(const std::uint8_t *bytes, std::size_t count)
    {
        m_rx.erase(m_rx.begin(), m_rx.begin() + static_cast<std::ptrdiff_t>(m_next));
        m_next = 0;
        m_rx.insert(m_rx.end(), bytes, bytes + count);
    }
    void arrive(const std::vector<std::uint8_t> &bytes) { arrive(bytes.data(), bytes.size()); }

    void PurgeRX() override
    {
        if (recording)
            ops.push_back("PurgeRX");
        m_rx.clear();
        m_next = 0;
    }
    void PurgeTX() override
    {
        if (recording)
            ops.push_back("PurgeTX");
    }
    void WriteData(const void *buffer, int count) override
    {
        if (refuseWrites)
            throw std::runtime_error("write refused");
        if (!recording)
            return;
        ops.push_back("WriteData " + std::to_string(count));
        const auto *bytes = static_cast<const std::uint8_t *>(buffer);
        written.emplace_back(bytes, bytes + count);
    }
    bool WaitSent(int timeoutMs) override
    {
        if (recording)
            ops.push_back("WaitSent " + std::to_string(timeoutMs));
        return frameLeaves;
    }
    int InBufUsed() override { return static_cast<int>(m_rx.size() - m_next); }
    std::uint8_t ReadChar() override
    {
        if (m_next == m_rx.size()) {
            misused(kNothingBuffered);
            return 0;
        }
        const std::uint8_t b = m_rx[m_next++];
        ++bytesRead;
        if (recording)
            lastRead.assign(1, b);
        return b;
    }
    void ReadData(void *buffer, int count) override
    {
        if (count < 1 || count > InBufUsed()) {
            misused("ReadData of " + std::to_string(count) + " with " + std::to_string(InBufUsed())
                + " buffered");
            return;
        }
        const std::uint8_t *from = m_rx.data() + m_next;
        std::memcpy(buffer, from, static_cast<std::size_t>(count));
        if (recording)
            lastRead.assign(from, from + count);
        m_next += static_cast<std::size_t>(count);
        bytesRead += count;
    }

    int PeekData(void *buffer, int count) override
    {
        const int n = std::max(0, std::min(count, InBufUsed()));
        if (n > 0)
            std::memcpy(buffer, m_rx.data() + m_next, static_cast<std::size_t>(n));
        return n;
    }

private:
    // A ready string, not one built in ReadChar, keeps ReadChar's usual path as lean as a plain
    // buffer's: the benchmark measures the hunt through it.
    void misused(const std::string &what)
    {
        if (m_onMisuse == Misuse::Abort)
            std::abort();
        misuse.push_back(what);
    }
    static inline const std::string kNothingBuffered = "ReadChar with nothing buffered";

    Misuse m_onMisuse;
    std::vector<std::uint8_t> m_rx;
    std::size_t m_next = 0; // the first unread byte of m_rx
};

} // namespace testsupport
