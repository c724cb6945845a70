// What follows a write, without a window: the record's rows, the read-back's line, the object
// number stepped on, and a failing record told once.

#include "provision/UnitWork.h"

#include "FailingDisk.h"
#include "tests/support/Files.h"
#include "tests/support/WorkRecorder.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using F = protocol::SettingsField;

using RecordingWork = testsupport::WorkRecorder;

const protocol::TDeviceSettings kWritten {
    u"007", u"+79990000001", u"+79990000002", u"89990000003", u""};

// The record's rows without their date and time.
QStringList rows(const QString &path)
{
    QStringList lines
        = QString::fromUtf8(testsupport::readFile(path)).split(QStringLiteral("\r\n"));
    lines.removeFirst();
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
    work.StartRecord(path);
    work.SetStepObjectNumber(true);

    work.Written(kWritten, "COM1");
    work.ReadBack(kWritten, {}, "COM1");
    EXPECT_EQ(view.objectNumber(), "008");
    protocol::TDeviceSettings other = kWritten;
    other.number4 = u"+70000000004";
    work.ReadBack(other, {F::Number4}, "COM1");
    // A read-back that differs keeps the number for the unit on the bench.
    EXPECT_EQ(view.objectNumber(), "008");
    work.StopRecord();
    work.Written(kWritten, "COM1");

    const QString values
        = "\"COM1\";=\"007\";=\"+79990000001\";=\"+79990000002\";=\"89990000003\";";
    EXPECT_EQ(rows(path),
        QStringList({values + "=\"\";\"записано\"", values + "=\"\";\"совпадают\"",
            values + "=\"+70000000004\";\"не совпадают: НОМЕР 4\"", ""}));
    EXPECT_EQ(view.log,
        QStringList({"Протокол записи ведётся в файл " + QDir::toNativeSeparators(path),
            "Прошитые настройки совпадают с записанными",
            "Прошитые настройки не совпадают с записанными: НОМЕР 4",
            "Протокол записи остановлен"}));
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
    EXPECT_EQ(view.log.count(failed), 2);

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
