/*
 * Thins out a line that keeps coming: it passes until ten have gone out within the last second,
 * then it is counted, and the count goes out as one line when another line, End or a quiet second
 * ends the burst.
 */
#include "RepeatedLines.h"

#include "Messages.h"

namespace provision {

namespace {

// Said at most this many times a second; the rest are counted.
constexpr std::size_t kSaidPerSecond = 10;
constexpr qint64 kSecondMs = 1000;

} // namespace

RepeatedLines::RepeatedLines(std::function<qint64()> clock)
    : m_clock(std::move(clock))
{ }

std::vector<SaidLine> RepeatedLines::Take(const SaidLine &said)
{
    const qint64 now = m_clock();
    std::vector<SaidLine> lines;
    if (said.line != m_last.line || said.kind != m_last.kind) {
        if (const auto count = End())
            lines.push_back(*count);
        m_last = said;
        m_saidAt.clear();
    } else if (m_counted > 0) {
        // Once counting has begun the line is counted even if the last second has room again, so
        // one burst gives one count.
        ++m_counted;
        m_lastAt = now;
        return lines;
    }
    while (!m_saidAt.empty() && now - m_saidAt.front() >= kSecondMs)
        m_saidAt.pop_front();
    if (m_saidAt.size() >= kSaidPerSecond) {
        m_counted = 1;
        m_lastAt = now;
        return lines;
    }
    m_saidAt.push_back(now);
    lines.push_back(said);
    return lines;
}

std::optional<SaidLine> RepeatedLines::Due()
{
    if (m_counted == 0 || m_clock() - m_lastAt < kSecondMs)
        return std::nullopt;
    return End();
}

std::optional<qint64> RepeatedLines::DueIn() const
{
    if (m_counted == 0)
        return std::nullopt;
    // Last counted at 5000 and now 5400 leaves 600; from 6000 on it is 0.
    return std::max<qint64>(0, m_lastAt + kSecondMs - m_clock());
}

std::optional<SaidLine> RepeatedLines::End()
{
    m_saidAt.clear();
    if (m_counted == 0)
        return std::nullopt;
    const SaidLine count {RepeatedLine(m_last.line, m_counted), m_last.kind};
    m_counted = 0;
    return count;
}

} // namespace provision
