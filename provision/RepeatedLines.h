#pragma once

#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace provision {

// How much a line the bench says matters: progress may be hidden (velris-cli --quiet), warnings
// and errors never.
enum class LineKind { Progress, Warning, Error };

struct SaidLine
{
    QString line;
    LineKind kind = LineKind::Progress;
};

// Lines said over and over, counted instead of said: line noise can give a million "Ошибка
// передачи данных" in a few minutes, and the log would hold nothing else. Of one line coming again
// and again, ten a second are said; the rest are counted, and one line says how many once the
// burst ends: at another line, or after a second without this one (Due).
class RepeatedLines
{
public:
    // clock: milliseconds on a clock that never goes back.
    explicit RepeatedLines(std::function<qint64()> clock);

    // What to say for line now: the count of a burst it ends, then the line itself unless it is
    // counted.
    std::vector<SaidLine> Take(const SaidLine &said);
    // The count of a burst whose line has not come for a second; nothing otherwise.
    std::optional<SaidLine> Due();
    // Milliseconds until Due has a count to give; nothing while none is counted.
    std::optional<qint64> DueIn() const;
    // The count of the burst under way, ended now; nothing when none is counted.
    std::optional<SaidLine> End();

private:
    std::function<qint64()> m_clock;
    SaidLine m_last;
    // When the line was said lately, within the last second.
    std::deque<qint64> m_saidAt;
    qint64 m_counted = 0;
    qint64 m_lastAt = 0;
};

} // namespace provision
