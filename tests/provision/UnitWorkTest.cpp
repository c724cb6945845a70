// What follows a write, without a window: the record's rows, typed and whole, the read-back's
// line, the object number stepped on, a unit from another site said, and a failing record told
// once each time it starts failing.

#include "provision/UnitWork.h"

#include "FailingDisk.h"
#include "provision/RecordChain.h"
#include "provision/WhoWorks.h"
#include "tests/support/Files.h"
#include "tests/support/PrintText.h"
#include "tests/support/RecordRows.h"
#include "tests/support/WorkRecorder.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using F = protocol::SettingsField;
using provision::RecordResult;

using RecordingWork = testsupport::WorkRecorder;

// The object number comes first, then numbers 1 to 4; the empty fourth one shows how an empty
// field is recorded.
const protocol::TDeviceSettings kWritten {
    u"007", u"+79990000001", u"+79990000002", u"89990000003", u""};

// The record's rows without their date and time.
QStringList rows(const QString &path)
{
    // A file that is missing or empty gives one empty line here, which the next step removes, so
    // the result is an empty list.
    QStringList lines
        = QString::fromUtf8(testsupport::readFile(path)).split(QStringLiteral("\r\n"));
    lines.removeFirst();
    // Only the time of writing varies between runs; with it cut off, a row begins at the port's
    // name and can be compared whole.
    for (QString &line : lines)
        line.remove(QRegularExpression(
            QStringLiteral("^\"\\d{4}-\\d\\d-\\d\\d\";\"\\d\\d:\\d\\d:\\d\\d\";")));
    return lines;
}

} // namespace

TEST(UnitWork, AWriteAndItsReadBacksAreRecordedAndAMatchStepsTheObjectNumber)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("record.csv");
    RecordingWork view;
    provision::UnitWork work(view);
    work.SetOperator("petrov");
    work.StartRecord(path);
    work.SetStepObjectNumber(true);

    // A unit as it came from the factory, written and matched; the same unit written again,
    // its check differing.
    const protocol::TDeviceSettings factory {u"042", u"+79161234567", u"", u"", u""};
    work.Written(kWritten, "COM1", factory);
    work.ReadBack(kWritten, {}, "COM1");
    EXPECT_EQ(view.objectNumber(), "008");
    protocol::TDeviceSettings other = kWritten;
    other.number4 = u"+70000000004";
    work.Written(kWritten, "COM1", kWritten);
    work.ReadBack(other, {F::Number4}, "COM1");
    // A read-back that differs keeps the number for the unit on the bench.
    EXPECT_EQ(view.objectNumber(), "008");
    const QString tip = work.RecordTip();
    work.StopRecord();
    work.Written(kWritten, "COM1");

    // The row keeps the values written; what came back is in its result.
    const QString values
        = "\"COM1\";=\"007\";=\"+79990000001\";=\"+79990000002\";=\"89990000003\";=\"\";";
    const QString who = "\"petrov\";\"" + provision::ComputerName() + "\";\""
        + provision::ProgramVersion() + "\";";
    const QString wasFactory = "=\"042\";=\"+79161234567\";=\"\";=\"\";=\"\";";
    const QString wasWritten
        = "=\"007\";=\"+79990000001\";=\"+79990000002\";=\"89990000003\";=\"\";";
    const QStringList lines = rows(path);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines.mid(0, 4).replaceInStrings(QRegularExpression(";\"\\d:[0-9a-f]{64}\"$"), ""),
        QStringList({values + "\"записано\";" + who + wasFactory.chopped(1),
            values + "\"совпадают\";" + who + wasFactory.chopped(1),
            values + "\"записано\";" + who + wasWritten.chopped(1),
            values + "\"не совпадают: НОМЕР 4 +70000000004\";" + who + wasWritten.chopped(1)}));
    EXPECT_EQ(lines[4], "");
    // Typed, as the reader reads them back.
    const std::vector<provision::RecordRow> typed = provision::ReadRecordRows(path);
    ASSERT_EQ(typed.size(), 4u);
    EXPECT_EQ(typed[3].result, RecordResult::Differs);
    EXPECT_EQ(typed[3].values, kWritten);
    EXPECT_EQ(typed[3].readBack, other);
    EXPECT_EQ(typed[3].differing, std::vector<F> {F::Number4});
    EXPECT_EQ(typed[3].before, kWritten);
    EXPECT_EQ(typed[0].before, factory);
    EXPECT_EQ(typed[1].result, RecordResult::Verified);
    EXPECT_EQ(typed[3].link, tip);
    EXPECT_EQ(typed[3].operatorName, "petrov");
    EXPECT_EQ(view.log,
        QStringList({"Протокол записи ведётся в файл " + QDir::toNativeSeparators(path),
            "Прошитые настройки совпадают с записанными",
            "Прошитые настройки не совпадают с записанными: НОМЕР 4",
            "Хеш последней строки протокола записи " + QDir::toNativeSeparators(path) + ": " + tip
                + " — сохраните его отдельно: velris-cli verify-record --tip покажет, не удалены "
                  "ли строки с конца",
            "Протокол записи остановлен"}));
    EXPECT_TRUE(tip.startsWith("4:"));
    EXPECT_TRUE(view.alerts.isEmpty());
}

TEST(UnitWork, RowsTheRecordCouldNotTakeGoIntoTheNextFileAndTheAlertComesOnce)
{
    std::vector<provisiontest::FailingDisk::State> disks(2);
    std::size_t opened = 0;
    RecordingWork view;
    provision::UnitWork work(view, [&] {
        return std::make_unique<provisiontest::FailingDisk>(
            disks[std::min(opened, disks.size() - 1)]);
    });
    work.StartRecord("stick.csv");
    disks[0].room = disks[0].contents.size();
    work.Written(kWritten, "COM1");
    work.ReadBack(kWritten, {}, "COM1");
    const QString failed = "Протокол записи не дополнен: нет места на диске";
    EXPECT_EQ(view.alerts, QStringList {failed});
    // The check that matched says so, and that its row is owed: one line, not two.
    EXPECT_EQ(view.log,
        QStringList({"Протокол записи ведётся в файл stick.csv", failed,
            "Прошитые настройки совпадают с записанными, но строка протокола не записана: нет "
            "места на диске"}));

    // Turned off and on, to another stick: the two rows go there, and the log says so.
    work.StopRecord();
    opened = 1;
    view.log.clear();
    work.StartRecord("other.csv");
    EXPECT_EQ(view.log,
        QStringList({"Протокол записи ведётся в файл other.csv",
            "Дописано строк протокола, не записанных ранее: 2"}));
    EXPECT_EQ(disks[1].contents.count("COM1"), 2);
    EXPECT_EQ(disks[0].contents.count("COM1"), 0);

    // It fails, works again and fails again, the record on all along: each failure that follows
    // a row that went in is alerted, the rows between failures are not.
    disks[1].room = disks[1].contents.size();
    work.Written(kWritten, "COM1");
    EXPECT_EQ(view.alerts.size(), 2);
    disks[1].room = -1;
    work.ReadBack(kWritten, {}, "COM1");
    EXPECT_EQ(view.alerts.size(), 2);
    disks[1].room = disks[1].contents.size();
    work.Written(kWritten, "COM1");
    work.ReadBack(kWritten, {}, "COM1");
    EXPECT_EQ(view.alerts, QStringList({failed, failed, failed}));
}

TEST(UnitWork, TheObjectNumberStaysWhenStepsAreOffOrItHasNoSuccessor)
{
    struct Row
    {
        const char *name;
        bool stepping;
        QString number;
        QString after;
        QStringList log;
    };
    const Row rows[] = {
        {"stepping off", false, "007", "007", {"Прошитые настройки совпадают с записанными"}},
        {"the last number the field holds", true, "999", "999",
            {"Прошитые настройки совпадают с записанными",
                "Номер объекта не увеличен: «999» — наибольший номер, который вмещает поле"}},
        {"not a number", true, "12+", "12+",
            {"Прошитые настройки совпадают с записанными",
                "Номер объекта не увеличен: «12+» — не число"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RecordingWork view;
        view.SetObjectNumber(row.number);
        provision::UnitWork work(view);
        work.SetStepObjectNumber(row.stepping);
        work.ReadBack(kWritten, {}, "COM1");
        EXPECT_EQ(view.objectNumber(), row.after);
        EXPECT_EQ(view.log, row.log);
    }
}

// A unit taken from one site and written for another is said, and its old values recorded; a
// fresh unit, a blank one, one written again with its own number, and one the list has done are
// not such units.
TEST(UnitWork, AUnitThatWasAnotherSitesIsSaidAsItIsWritten)
{
    QTemporaryDir dir;
    const QString list = testsupport::writeFile(dir, "list.csv",
        "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n"
        "045;+71;+72;+73;+74\n"
        "007;+79990000001;+79990000002;89990000003;\n");
    struct Case
    {
        const char *name;
        std::optional<protocol::TDeviceSettings> before;
        bool said;
    };
    const Case cases[] = {
        {"another site's", protocol::TDeviceSettings {u"045", u"+1", u"", u"", u""}, true},
        {"the factory's", protocol::TDeviceSettings {u"042", u"+1", u"", u"", u""}, false},
        {"blank", protocol::TDeviceSettings {}, false},
        {"this row's own number", kWritten, false},
        {"not read", std::nullopt, false},
        {"a row of the list verified: the done unit's case",
            protocol::TDeviceSettings {u"045", u"+71", u"+72", u"+73", u"+74"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString record = dir.filePath("record.csv");
        QFile::remove(record);
        RecordingWork view;
        provision::UnitWork work(view);
        work.StartRecord(record);
        work.LoadList(list);
        // Row 045 done first, so that its unit is the done one.
        work.Written({u"045", u"+71", u"+72", u"+73", u"+74"}, "COM1");
        work.ReadBack({u"045", u"+71", u"+72", u"+73", u"+74"}, {}, "COM1");
        ASSERT_EQ(view.fields, kWritten);
        view.log.clear();
        work.Written(kWritten, "COM1", c.before);
        EXPECT_EQ(view.log.filter("Прибор был объектом").size(), c.said ? 1 : 0)
            << view.log.join('\n').toStdString();
        EXPECT_EQ(view.log.contains("Прибор был объектом 045; записывается 007"), c.said);
        EXPECT_EQ(provision::ReadRecordRows(record).back().before, c.before);
    }
}

// The list row is done once a unit matched its own five values: values edited in the fields
// and written are that unit's, not the row's, in this run and for the run that resumes.
TEST(UnitWork, ARowWrittenFromEditedValuesAndMatchedIsNotTheListRowVerified)
{
    QTemporaryDir dir;
    const QString list = testsupport::writeFile(dir, "list.csv",
        "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n"
        "007;+79990000001;+79990000002;89990000003;\n"
        "008;+71;+72;+73;+74\n");
    const QString record = dir.filePath("record.csv");
    RecordingWork view;
    provision::UnitWork work(view);
    work.StartRecord(record);
    work.LoadList(list);
    ASSERT_EQ(work.CurrentRow(), 0);
    protocol::TDeviceSettings edited = kWritten;
    edited.number4 = u"+70000000004";
    work.Written(edited, "COM1");
    work.ReadBack(edited, {}, "COM1");
    EXPECT_FALSE(work.List()->rows()[0].done());
    EXPECT_EQ(work.List()->DoneCount(), 0);

    RecordingWork again;
    provision::UnitWork resumed(again);
    resumed.StartRecord(record);
    resumed.LoadList(list);
    EXPECT_FALSE(resumed.List()->rows()[0].done());
    EXPECT_EQ(resumed.CurrentRow(), 0);
    EXPECT_EQ(again.fields, kWritten);
}

// What the record says of each list row, for the list's states and the rules built on them: its
// last row's result, and whether a check of it ever matched.
TEST(UnitWork, TheRecordTellsEachListRowsLastState)
{
    QTemporaryDir dir;
    const QString list = testsupport::writeFile(dir, "list.csv",
        "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n"
        "001;+71;;;\n"
        "002;+72;;;\n"
        "003;+73;;;\n"
        "004;+74;;;\n"
        "005;+75;;;\n");
    const QString record = dir.filePath("record.csv");
    const auto row = [](const char16_t *object, const char16_t *number) {
        return protocol::TDeviceSettings {object, number, u"", u"", u""};
    };
    {
        RecordingWork view;
        provision::UnitWork work(view);
        work.StartRecord(record);
        // 001 matched; 002 written, its check not recorded; 003 differed; 004 matched, then a
        // second unit written with it; 005 untouched.
        work.Written(row(u"001", u"+71"), "COM1");
        work.ReadBack(row(u"001", u"+71"), {}, "COM1");
        work.Written(row(u"002", u"+72"), "COM1");
        work.Written(row(u"003", u"+73"), "COM1");
        work.ReadBack(row(u"003", u"+7"), {F::Number1}, "COM1");
        work.Written(row(u"004", u"+74"), "COM1");
        work.ReadBack(row(u"004", u"+74"), {}, "COM1");
        work.Written(row(u"004", u"+74"), "COM1");
    }
    std::vector<protocol::TDeviceSettings> rows;
    for (const char16_t *object : {u"001", u"002", u"003", u"004", u"005"}) {
        rows.push_back(row(object, (u"+7" + std::u16string(object).substr(2)).c_str()));
    }
    const std::vector<provision::RowFromRecord> states = provision::ReadListRecord(record, rows);
    ASSERT_EQ(states.size(), 5u);
    EXPECT_EQ(states[0].last, RecordResult::Verified);
    EXPECT_EQ(states[1].last, RecordResult::Written);
    EXPECT_EQ(states[2].last, RecordResult::Differs);
    EXPECT_EQ(states[3].last, RecordResult::Written);
    EXPECT_TRUE(states[3].verified);
    EXPECT_FALSE(states[2].verified);
    EXPECT_EQ(states[4].last, std::nullopt);
    EXPECT_EQ(states[3].lastLine, 9);

    // The list's window shows the same from the record, and takes the first row not done.
    RecordingWork view;
    provision::UnitWork work(view);
    work.StartRecord(record);
    work.LoadList(list);
    std::vector<provision::RowState> shown;
    for (const provision::ListRow &listRow : work.List()->rows())
        shown.push_back(listRow.state);
    using S = provision::RowState;
    EXPECT_EQ(shown, std::vector<S>({S::Verified, S::Written, S::Differs, S::Verified, S::None}));
    EXPECT_EQ(work.CurrentRow(), 1);

    // A mismatch of the record's earlier form holds what a unit reported: no row of the list's,
    // even when a row has those values.
    provision::RecordRow earlier = testsupport::recordRow(
        "2026-12-15", "21:00:00", "COM1", rows[4], RecordResult::Differs, {F::Number1});
    earlier.valuesReadBack = true;
    const QString plain = testsupport::writeFile(
        dir, "plain.csv", testsupport::recordBytes({earlier}, provision::RecordForm::Plain));
    EXPECT_EQ(provision::ReadListRecord(plain, rows)[4].last, std::nullopt);
}
