// The list of objects: the files it is read from, what refuses them, and how the rows are
// worked through.

#include "provision/ObjectList.h"

#include "provision/RecordReader.h"
#include "provision/UnitWork.h"
#include "provision/WriteRecord.h"
#include "tests/support/Files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using testsupport::readFile;
using testsupport::writeFile;

using protocol::TDeviceSettings;
using provision::ObjectList;

// What the list is, in rows of "line: object number1 number2 number3 number4", or why not.
QStringList loaded(const QString &path, QString *error)
{
    try {
        QStringList rows;
        const ObjectList list = ObjectList::Load(path);
        for (const provision::ListRow &row : list.rows()) {
            QStringList values;
            for (const protocol::SettingsField field : protocol::kSettingsFields)
                values << QString::fromStdU16String(protocol::FieldText(row.values, field));
            rows << QString::number(row.line) + ": " + values.join(' ');
        }
        return rows;
    } catch (const std::runtime_error &e) {
        *error = QString::fromUtf8(e.what());
        return {};
    }
}

// A header and two units, written as LibreOffice Calc writes a Russian-locale CSV.
const QByteArray kCalc = "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n"
                         "007;+79990000001;+79990000002;+79990000003;+79990000004\n"
                         "008;+79990000011;+79990000012;+79990000013;\n";
const QStringList kCalcRows {"2: 007 +79990000001 +79990000002 +79990000003 +79990000004",
    "3: 008 +79990000011 +79990000012 +79990000013 "};

} // namespace

TEST(ObjectList, LoadsFromTheFilesSpreadsheetsWriteAndTheRecord)
{
    QTemporaryDir dir;
    // The record, written as the window writes it, read as a list.
    const QString record = dir.filePath("record.csv");
    {
        provision::WriteRecord writer;
        writer.Start(record);
        TDeviceSettings first {
            u"007", u"+79990000001", u"+79990000002", u"+79990000003", u"+79990000004"};
        TDeviceSettings second {u"008", u"+79990000011", u"+79990000012", u"+79990000013", u""};
        writer.Add({"2026-12-15", "21:00:00", "COM33 (/dev/ttyUSB0)", first, "записано"});
        writer.Add({"2026-12-15", "21:00:05", "COM33 (/dev/ttyUSB0)", second, "совпадают"});
    }
    struct Row
    {
        const char *name;
        QByteArray bytes;
        QStringList rows;
    };
    QByteArray cp1251
        = "\xCD\xEE\xEC\xE5\xF0 \xEE\xE1\xFA\xE5\xEA\xF2\xE0;\xCD\xCE\xCC\xC5\xD0 1;"
          "\xCD\xCE\xCC\xC5\xD0 2;\xCD\xCE\xCC\xC5\xD0 3;\xCD\xCE\xCC\xC5\xD0 4;"
          "\xC0\xE4\xF0\xE5\xF1\r\n"
          "007;+79990000001;+79990000002;+79990000003;+79990000004;\xCC\xEE\xF1\xEA\xE2\xE0\r\n"
          "008;+79990000011;+79990000012;+79990000013;;\xD2\xE2\xE5\xF0\xFC\r\n";
    const Row rows[] = {
        {"Calc, ';'", kCalc, kCalcRows},
        {"UTF-8 with its byte-order mark and CR LF",
            "\xEF\xBB\xBF" + QByteArray(kCalc).replace("\n", "\r\n"), kCalcRows},
        {"Windows-1251, as Excel writes it, with a column of its own", cp1251, kCalcRows},
        {"',' and the settings file's keys, in another order, with other columns",
            "Site,Number4,ObjectNumber,Number1,Number2,Number3\n"
            "\"Лес, 1\",+79990000004,007,+79990000001,+79990000002,+79990000003\n"
            "Поле,,008,+79990000011,+79990000012,+79990000013\n",
            kCalcRows},
        {"quoted cells, doubled quotes, a line end in a quoted cell, empty rows",
            "Примечание;Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n"
            "\"два\nряда\";\"007\";+79990000001;+79990000002;+79990000003;+79990000004\n"
            ";;;;;\n"
            "\n"
            "\"\"\"ах\"\"\";008;\"+79990000011\";+79990000012;+79990000013;\"\"\n",
            {"2: 007 +79990000001 +79990000002 +79990000003 +79990000004",
                "6: 008 +79990000011 +79990000012 +79990000013 "}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QString error;
        EXPECT_EQ(loaded(writeFile(dir, "list.csv", row.bytes), &error), row.rows);
        EXPECT_EQ(error, QString());
    }
    SCOPED_TRACE("the record");
    QString error;
    EXPECT_EQ(loaded(record, &error), kCalcRows);
    EXPECT_EQ(error, QString());
    // Its matched row is done.
    const provision::RecordContents contents = provision::ReadRecord(record);
    ASSERT_EQ(contents.verified.size(), 1U);
    EXPECT_EQ(contents.verified[0].values.Values(),
        TDeviceSettings({u"008", u"+79990000011", u"+79990000012", u"+79990000013", u""}));
    EXPECT_EQ(contents.verified[0].line, 3);
}

TEST(ObjectList, RefusesAllOrNothingNamingTheLineTheColumnAndTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("list.csv");
    QByteArray sevenLines = kCalc;
    for (int i = 0; i < 3; ++i)
        sevenLines += "009;+7;+7;+7;+7\n";
    QByteArray tooManyRows = "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n";
    for (int i = 0; i <= ObjectList::kRowLimit; ++i)
        tooManyRows += "1;;;;\n";
    QByteArray tooBig = kCalc;
    tooBig += "; " + QByteArray(ObjectList::kSizeLimit, 'x') + '\n';
    struct Row
    {
        const char *name;
        QByteArray bytes;
        QString reason;
    };
    const Row rows[] = {
        {"a character a unit would not store", sevenLines + "010;+7;+7 999;+7;+7\n",
            "строка 7, «НОМЕР 2» — символы, которые прибор не сохранит"},
        {"a number too long", QByteArray(kCalc).replace("+79990000012", "+799900000123"),
            "строка 3, «НОМЕР 2» — больше 12 символов"},
        {"an object number too long", QByteArray(kCalc).replace("008;", "0008;"),
            "строка 3, «Номер объекта» — больше 3 символов"},
        {"a letter in the object number", QByteArray(kCalc).replace("008;", "A08;"),
            "строка 3, «Номер объекта» — символы, которые прибор не сохранит"},
        {"a column missing", QByteArray(kCalc).replace("НОМЕР 3", "НОМЕР три"),
            "нет столбца «НОМЕР 3»"},
        {"a quote never closed", QByteArray(kCalc).replace("008;", "\"008;"),
            "строка 3: кавычка не закрыта"},
        {"no header", "", "в файле нет строки с названиями столбцов"},
        {"over 100 000 rows", tooManyRows, "больше 100\u00A0000 строк"},
        {"over 16 MiB", tooBig, "файл больше 16 МБ"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QString error;
        EXPECT_TRUE(loaded(writeFile(dir, "list.csv", row.bytes), &error).isEmpty());
        EXPECT_EQ(error,
            "Список объектов не загружен: " + row.reason
                + "\nФайл: " + QDir::toNativeSeparators(path));
    }
}

TEST(ObjectList, SaysWhichRowsShareAnObjectNumber)
{
    QTemporaryDir dir;
    QByteArray bytes = kCalc;
    for (const char *object : {"009", "007", "010", "009", "007"})
        bytes += QByteArray(object) + ";+7;+7;+7;+7\n";
    const ObjectList list = ObjectList::Load(writeFile(dir, "list.csv", bytes));
    EXPECT_EQ(list.DuplicateLines(),
        QStringList({"Номер объекта 007 встречается в строках 2, 5 и 8",
            "Номер объекта 009 встречается в строках 4 и 7"}));
}

TEST(ObjectList, ARowIsDoneOnlyWhenTheRecordMatchedAllFiveOfItsValues)
{
    QTemporaryDir dir;
    ObjectList list = ObjectList::Load(writeFile(dir, "list.csv",
        "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n"
        "007;+71;+72;+73;+74\n"
        "007;+71;+72;+73;+75\n"
        "003;+7;+7;+7;\n"
        "010;;;;\n"
        "001;+7;+7;+7;+7\n"));
    // As a record gives them: in the order the units were checked, near misses among them.
    list.MarkVerified({{u"010", u"", u"", u"", u""}, {u"007", u"+71", u"+72", u"+73", u"+75"},
        {u"003", u"+7", u"+7", u"+7", u"+8"}, {u"001", u"+7", u"+7", u"+7", u"+7"},
        {u"999", u"+71", u"+72", u"+73", u"+74"}, {u"003", u"+7", u"+7", u"", u""}});
    std::vector<bool> done;
    for (const provision::ListRow &row : list.rows())
        done.push_back(row.done());
    EXPECT_EQ(done, std::vector<bool>({false, true, false, true, true}));
}

namespace {

// A front end that keeps what it was told.
class ListWork : public provision::WorkView
{
public:
    void Log(const QString &line) override { log << line; }
    void Alert(const QString &) override { }
    QString ObjectNumber() override { return QString::fromStdU16String(fields.objectNumber); }
    void SetObjectNumber(const QString &number) override
    {
        fields.objectNumber = number.toStdU16String();
    }
    void SetNewSettings(const TDeviceSettings &settings) override { fields = settings; }

    QStringList log;
    TDeviceSettings fields;
};

TDeviceSettings rowValues(const char *object)
{
    return {QString(object).toStdU16String(), u"+7", u"+7", u"+7", u"+7"};
}

} // namespace

TEST(ObjectList, RowsAreWorkedThroughAndADayGoesOnWhereTheRecordStopped)
{
    QTemporaryDir dir;
    QByteArray bytes = "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n";
    for (const char *object : {"001", "002", "003"})
        bytes += QByteArray(object) + ";+7;+7;+7;+7\n";
    const QString list = writeFile(dir, "list.csv", bytes);
    const QString record = dir.filePath("record.csv");
    {
        ListWork view;
        provision::UnitWork work(view);
        work.StartRecord(record);
        work.SetStepObjectNumber(true);
        work.LoadList(list);
        EXPECT_EQ(view.fields, rowValues("001"));
        // A read-back that differs keeps the row.
        work.Written(view.fields, "COM1");
        work.ReadBack(rowValues("999"), {protocol::SettingsField::ObjectNumber}, "COM1");
        EXPECT_EQ(view.fields, rowValues("001"));
        EXPECT_EQ(work.List()->rows()[0].state, provision::RowState::Differs);
        // One that matches moves on; the object number is the list's, not a step.
        work.ReadBack(rowValues("001"), {}, "COM1");
        EXPECT_EQ(view.fields, rowValues("002"));
        EXPECT_EQ(view.log.mid(1),
            QStringList({"Загружен список объектов из файла " + QDir::toNativeSeparators(list)
                    + ": 3 строки",
                "Объект 1 из 3: 001",
                "Прошитые настройки не совпадают с записанными: номер объекта",
                "Прошитые настройки совпадают с записанными", "Объект 2 из 3: 002"}));
        // A unit already done as 001 is said so before it is written again; one that only
        // shares its object number (a fresh unit holding the factory's, say) is another unit.
        EXPECT_EQ(work.CheckObjectNumber(rowValues("001")),
            QString("Прибор уже прошит как объект 001 (строка 2)"));
        EXPECT_EQ(work.CheckObjectNumber(rowValues("003")), std::nullopt);
        for (const protocol::SettingsField field : protocol::kSettingsFields) {
            if (field == protocol::SettingsField::ObjectNumber)
                continue;
            SCOPED_TRACE(int(field));
            TDeviceSettings other = rowValues("001");
            protocol::FieldText(other, field) = u"+8";
            EXPECT_EQ(work.CheckObjectNumber(other), std::nullopt);
        }
    }
    // The next day, the same record: 001 is done, work goes on at 002.
    ListWork view;
    provision::UnitWork work(view);
    work.LoadList(list);
    EXPECT_EQ(view.fields, rowValues("001"));
    work.StartRecord(record);
    EXPECT_EQ(view.fields, rowValues("002"));
    EXPECT_EQ(work.List()->DoneCount(), 1);
    work.Written(view.fields, "COM1");
    work.ReadBack(rowValues("002"), {}, "COM1");
    EXPECT_EQ(view.fields, rowValues("003"));
    // A read-back with no write from the row in the fields moves nothing.
    work.ReadBack(rowValues("002"), {}, "COM1");
    EXPECT_EQ(view.fields, rowValues("003"));
    work.Written(view.fields, "COM1");
    work.ReadBack(rowValues("003"), {}, "COM1");
    EXPECT_EQ(view.log.last(), "Все объекты списка записаны (3 из 3)");
}

TEST(ObjectList, ARecordThatCannotBeReadWholeSaysSoOrRefusesTheList)
{
    QTemporaryDir dir;
    QByteArray bytes = "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n";
    for (const char *object : {"001", "002", "003"})
        bytes += QByteArray(object) + ";+7;+7;+7;+7\n";
    const QString list = writeFile(dir, "list.csv", bytes);
    const QByteArray header = "\xEF\xBB\xBF" + provision::WriteRecord::HeaderLine();
    const QByteArray done = provision::WriteRecord::Line(
        {"2026-12-15", "21:00:00", "COM1", rowValues("001"), "совпадают"});
    const QString record = writeFile(dir, "record.csv", header + done + "\xd1\r\n");

    // A line skipped is said; the rows around it count.
    ListWork view;
    provision::UnitWork work(view);
    work.StartRecord(record);
    work.LoadList(list);
    EXPECT_TRUE(view.log.contains("Протокол записи: строка 3 не прочитана и пропущена"))
        << view.log.join('\n').toStdString();
    EXPECT_EQ(view.fields, rowValues("002"));
    work.CloseList();

    // The record's header lost under the program: the list is refused, not worked from row 1.
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
    ASSERT_EQ(file.write(done), done.size());
    file.close();
    QString error;
    try {
        work.LoadList(list);
    } catch (const std::runtime_error &e) {
        error = QString::fromUtf8(e.what());
    }
    EXPECT_EQ(error,
        "Протокол записи не прочитан: файл " + QDir::toNativeSeparators(record)
            + " — в начале нет строки с названиями столбцов протокола записи");
    EXPECT_EQ(work.List(), nullptr);
}
