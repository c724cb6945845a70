// Lines said over and over, on a clock the test moves.

#include "provision/RepeatedLines.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

using provision::LineKind;
using provision::RepeatedLines;
using provision::SaidLine;

const QString kFault = QStringLiteral("Ошибка передачи данных");
const QString kOther = QStringLiteral("Выполняется поиск устройства");

// What the bench would say: each step is a line at a moment, or (an empty line) a look at what
// is due at that moment.
struct Step
{
    qint64 at;
    QString line;
    int times = 1;
    // Milliseconds between the times.
    qint64 every = 0;
};

// Plays the steps against one RepeatedLines and gathers what it says, in order. The lambda holds
// now by reference, so moving now is how time passes.
QStringList run(const std::vector<Step> &steps)
{
    qint64 now = 0;
    RepeatedLines lines([&now] { return now; });
    QStringList said;
    for (const Step &step : steps) {
        now = step.at;
        if (step.line.isEmpty()) {
            if (const auto due = lines.Due())
                said << due->line;
            continue;
        }
        for (int i = 0; i < step.times; ++i, now += step.every) {
            // Take can give more than one line: kOther, coming after 13 faults, yields the count
            // of the 3 held back and then itself.
            for (const SaidLine &line : lines.Take({step.line, LineKind::Warning}))
                said << line.line;
        }
    }
    return said;
}

QStringList times(int count, const QString &line)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << line;
    return lines;
}

} // namespace

TEST(RepeatedLines, TenASecondAreSaidAndTheRestCountedUntilTheBurstEnds)
{
    struct Row
    {
        const char *name;
        std::vector<Step> steps;
        QStringList said;
    };
    // The count expected is the lines taken less the ten said: 13 leaves 3, 1 250 000 leaves 1 249
    // 990. The different counts also try the Russian word after the number: раза for 2 and 3, раз
    // for 1, 5, 11 and 21.
    const Row rows[] = {
        {"ten in a second: all said", {{0, kFault, 10, 1}, {5000, QString()}}, times(10, kFault)},
        {"a burst ended by a second without it",
            {{0, kFault, 1250000, 0}, {999, QString()}, {1000, QString()}, {3000, QString()}},
            times(10, kFault) << kFault + " (ещё 1 249 990 раз)"},
        {"a burst ended by another line", {{0, kFault, 13, 1}, {20, kOther}},
            times(10, kFault) << kFault + " (ещё 3 раза)" << kOther},
        {"the count is said once",
            {{0, kFault, 12, 1}, {2000, QString()}, {2001, QString()}, {2002, kOther}},
            times(10, kFault) << kFault + " (ещё 2 раза)" << kOther},
        {"a line a tenth of a second apart is never counted", {{0, kFault, 50, 100}},
            times(50, kFault)},
        {"the same line after its burst starts afresh",
            {{0, kFault, 11, 1}, {1500, QString()}, {1600, kFault, 11, 1}, {4000, QString()}},
            (times(10, kFault) << kFault + " (ещё 1 раз)")
                + (times(10, kFault) << kFault + " (ещё 1 раз)")},
        {"lines that differ are each said", {{0, kFault, 1}, {0, kOther, 1}, {0, kFault, 1}},
            {kFault, kOther, kFault}},
        {"5, 11 and 21 more",
            {{0, kFault, 15, 0}, {0, kOther}, {0, kFault, 21, 0}, {0, kOther}, {0, kFault, 31, 0},
                {5000, QString()}},
            (times(10, kFault) << kFault + " (ещё 5 раз)" << kOther)
                + (times(10, kFault) << kFault + " (ещё 11 раз)" << kOther)
                + (times(10, kFault) << kFault + " (ещё 21 раз)")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(run(row.steps), row.said);
    }
}

TEST(RepeatedLines, TheCountIsDueASecondAfterTheLastLine)
{
    qint64 now = 0;
    RepeatedLines lines([&now] { return now; });
    EXPECT_EQ(lines.DueIn(), std::nullopt);
    // Ten of these twenty are said and ten counted. The last is taken at 19 and the loop leaves
    // now at 20, hence 1000 - 1 below.
    for (; now < 20; ++now)
        lines.Take({kFault, LineKind::Warning});
    EXPECT_EQ(lines.DueIn(), 1000 - 1);
    now = 500;
    EXPECT_EQ(lines.Due(), std::nullopt);
    // Asking early changed nothing: the count still falls due at 1019, which is 519 away.
    EXPECT_EQ(lines.DueIn(), 19 + 1000 - 500);
    // End gives the count without waiting for its second to pass, and leaves nothing due.
    const auto ended = lines.End();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->line, kFault + " (ещё 10 раз)");
    EXPECT_EQ(ended->kind, LineKind::Warning);
    EXPECT_EQ(lines.DueIn(), std::nullopt);
    EXPECT_EQ(lines.End(), std::nullopt);
}
