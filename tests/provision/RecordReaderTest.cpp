// The record read for resuming: whatever a full disk, a spreadsheet or a hand left in it, each
// matched row is found again or the file is refused; and the writer leaves no part of a row.

#include "provision/RecordReader.h"

#include "FailingDisk.h"
#include "provision/Messages.h"
#include "provision/RecordChain.h"
#include "provision/WriteRecord.h"
#include "tests/support/Files.h"
#include "tests/support/RecordRows.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using protocol::TDeviceSettings;
using provision::WriteRecord;
using testsupport::readFile;
using testsupport::writeFile;

TDeviceSettings unit(int index)
{
    const std::u16string serial = QString::number(index).rightJustified(6, u'0').toStdU16String();
    return {QString::number(index % 1000).rightJustified(3, u'0').toStdU16String(),
        u"+79990" + serial, u"+79991" + serial, u"", u"8"};
}

using provision::RecordForm;
using provision::RecordResult;

WriteRecord::Row row(int index, RecordResult result)
{
    return testsupport::recordRow("2026-12-15",
        QStringLiteral("21:%1").arg(index % 10000, 4, 10, QLatin1Char('0')), "COM33 (/dev/ttyUSB0)",
        unit(index), result);
}

// The rows of units 1 to count as the program writes them: each unit written, then checked.
std::vector<WriteRecord::Row> rows(int count)
{
    std::vector<WriteRecord::Row> all;
    for (int i = 1; i <= count; ++i) {
        all.push_back(row(i, RecordResult::Written));
        all.push_back(row(i, RecordResult::Verified));
    }
    return all;
}

// The record of those rows, of either form.
QByteArray record(int count, RecordForm form = RecordForm::Chained)
{
    return testsupport::recordBytes(rows(count), form);
}

// A row's line of the form, its link as a row with none before it has.
QByteArray line(int index, RecordResult result, RecordForm form = RecordForm::Chained)
{
    return testsupport::recordBytes({row(index, result)}, form)
        .mid(3 + WriteRecord::HeaderLine(form).size());
}

// The line unit i's match stands on in record(): the header is line 1.
qint64 matchLine(int i)
{
    return 1 + 2 * i;
}

// What resuming finds: "line: object number1 …" of each matched row, then the log lines; or the
// refusal.
QStringList resumed(const QString &path)
{
    try {
        provision::RecordReader reader(path);
        QStringList found;
        while (reader.Next()) {
            const auto packed = reader.Packed();
            if (reader.Result() != RecordResult::Verified || !packed)
                continue;
            const TDeviceSettings values = packed->Values();
            QStringList cells;
            for (const protocol::SettingsField field : protocol::kSettingsFields)
                cells << QString::fromStdU16String(protocol::FieldText(values, field));
            found << QString::number(reader.Line()) + ": " + cells.join(' ');
        }
        return found + reader.Skips().Lines();
    } catch (const std::runtime_error &e) {
        return {"refused: " + QString::fromUtf8(e.what())};
    }
}

// The same of units first to last, each on its line in record(), then the log lines.
QStringList units(int first, int last, const QStringList &log = {},
    const std::function<qint64(int)> &lineOf = matchLine)
{
    QStringList found;
    for (int i = first; i <= last; ++i) {
        const TDeviceSettings values = unit(i);
        QStringList cells;
        for (const protocol::SettingsField field : protocol::kSettingsFields)
            cells << QString::fromStdU16String(protocol::FieldText(values, field));
        found << QString::number(lineOf(i)) + ": " + cells.join(' ');
    }
    return found + log;
}

QString skipped(qint64 line)
{
    return QStringLiteral("Протокол записи: строка %1 не прочитана и пропущена").arg(line);
}

// Cells of a row as a spreadsheet saves them: no quotes, numbers as their text.
QByteArray cp1251Row(int i, const char *result)
{
    const TDeviceSettings values = unit(i);
    QString text = QStringLiteral("2026-12-15;21:00;COM33 (/dev/ttyUSB0)");
    for (const protocol::SettingsField field : protocol::kSettingsFields)
        text += ';' + QString::fromStdU16String(protocol::FieldText(values, field));
    text += ';' + QString::fromUtf8(result);
    const std::string bytes = protocol::ToWindows1251(text.toStdU16String());
    return QByteArray(bytes.data(), qsizetype(bytes.size())) + "\r\n";
}

} // namespace

QT_BEGIN_NAMESPACE
// Lists of lines shown as text when they differ.
inline void PrintTo(const QStringList &lines, std::ostream *os)
{
    *os << "\n" << lines.join('\n').toStdString();
}
QT_END_NAMESPACE

TEST(RecordReader, ResumesAtTheRightRowsOrRefusesWhateverTheFileHolds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("rec.csv");
    const QString shown = QDir::toNativeSeparators(path);
    const QByteArray ten = record(10);
    const QByteArray eleventh = line(11, RecordResult::Verified);
    const QByteArray listHeader = "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\r\n";
    QByteArray cp1251 = protocol::ToWindows1251(u"Дата;Время;Порт;Номер объекта;НОМЕР 1;НОМЕР 2;"
                                                u"НОМЕР 3;НОМЕР 4;Результат")
                            .c_str();
    cp1251 += "\r\n";
    for (int i = 1; i <= 5; ++i)
        cp1251 += cp1251Row(i, "записано") + cp1251Row(i, "совпадают");
    QByteArray laterRows;
    for (int i = 6; i <= 10; ++i)
        laterRows += line(i, RecordResult::Written, RecordForm::Plain)
            + line(i, RecordResult::Verified, RecordForm::Plain);
    QByteArray manyLoneBytes = ten;
    for (int i = 0; i < 25; ++i)
        manyLoneBytes += "\xd1\r\n";
    QStringList manySkipped;
    for (int i = 0; i < provision::RecordSkips::kNamed; ++i)
        manySkipped << skipped(22 + i);
    manySkipped << "Протокол записи: не прочитаны и пропущены ещё строки: 15";
    // The first rows as comma-separated text by another spreadsheet, the later ones ours.
    QByteArray commas = WriteRecord::HeaderLine().replace(';', ',');
    for (int i = 1; i <= 10; ++i)
        commas += line(i, RecordResult::Verified).replace(';', ',');

    struct Case
    {
        const char *name;
        QByteArray bytes;
        QStringList found;
    };
    const Case cases[] = {
        {"ten rows checked", ten, units(1, 10)},
        {"a lone byte after them", ten + "\xd1\r\n", units(1, 10, {skipped(22)})},
        {"a lone byte with no line end", ten + "\xd1", units(1, 10, {skipped(22)})},
        {"an open quote, then a whole row", ten + "\"2026-12-15\";\"21:00\r\n" + eleventh,
            units(1, 11, {skipped(22)}, [](int i) { return i == 11 ? 23 : matchLine(i); })},
        {"a line of zero bytes", ten + QByteArray(40, '\0') + "\r\n" + eleventh,
            units(1, 11, {skipped(22)}, [](int i) { return i == 11 ? 23 : matchLine(i); })},
        {"a line longer than any row", ten + QByteArray(100000, 'x') + "\r\n" + eleventh,
            units(1, 11, {skipped(22)}, [](int i) { return i == 11 ? 23 : matchLine(i); })},
        {"truncated in place in its last row", ten.left(ten.size() - 7),
            units(1, 9, {skipped(21)})},
        {"many lines skipped: the first named, the rest counted", manyLoneBytes,
            units(1, 10, manySkipped)},
        {"re-saved in Windows-1251, then UTF-8 rows appended", cp1251 + laterRows, units(1, 10)},
        {"commas between the cells", commas, units(1, 10, {}, [](int i) { return qint64(i + 1); })},
        {"LF alone as line ends", QByteArray(ten).replace("\r\n", "\n"), units(1, 10)},
        {"CR alone as line ends", QByteArray(ten).replace("\r\n", "\r"), units(1, 10)},
        {"a byte-order mark alone on the first line", "\xEF\xBB\xBF\r\n" + ten.mid(3),
            units(1, 10, {}, [](int i) { return matchLine(i) + 1; })},
        {"two byte-order marks before the header", "\xEF\xBB\xBF" + ten, units(1, 10)},
        {"a spreadsheet's empty rows after them", ten + ";;;;;;;;;;;;;;;;;\r\n;;\r\n\"\";\"\"\r\n",
            units(1, 10)},
        {"empty", "", {}},
        {"the header alone", "\xEF\xBB\xBF" + WriteRecord::HeaderLine(), {}},
        {"the header alone, no byte-order mark, no line end", WriteRecord::HeaderLine().chopped(2),
            {}},
        {"blank lines alone", "\r\n\r\n", {}},
        {"no header: deleted in an editor", ten.mid(3 + WriteRecord::HeaderLine().size()),
            {"refused: Протокол записи не прочитан: файл " + shown
                + " — в начале нет строки с названиями столбцов протокола записи"}},
        {"the header cut short", "\xEF\xBB\xBF" + WriteRecord::HeaderLine().left(20),
            {"refused: Протокол записи не прочитан: файл " + shown + " — не протокол записи"}},
        {"a lone byte and no header", "\xd1\r\n",
            {"refused: Протокол записи не прочитан: файл " + shown + " — не протокол записи"}},
        {"a list of objects", listHeader + "007;+7;+7;+7;+7\r\n",
            {"refused: Протокол записи не прочитан: файл " + shown + " — не протокол записи"}},
        {"a settings file", "[Velris-M]\nObjectNumber=007\n",
            {"refused: Протокол записи не прочитан: файл " + shown + " — не протокол записи"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir, "rec.csv", c.bytes);
        EXPECT_EQ(resumed(path), c.found);
    }

    SCOPED_TRACE("a folder, a missing file");
    EXPECT_EQ(resumed(dir.path()),
        QStringList({"refused: Протокол записи не прочитан: файл "
            + QDir::toNativeSeparators(dir.path()) + " — это папка, а не файл"}));
    EXPECT_EQ(resumed(dir.filePath("none.csv")),
        QStringList({"refused: Протокол записи не прочитан: файл "
            + QDir::toNativeSeparators(dir.filePath("none.csv"))
            + " — файл или папка не найдены"}));
}

TEST(RecordReader, ARowCutAtAnyOfItsBytesIsSkippedAndNoCheckedRowIsLost)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("rec.csv");
    const QByteArray ten = record(10);
    const QByteArray cut = line(11, RecordResult::Verified);
    const QByteArray whole = line(12, RecordResult::Verified);
    // Every length short of the row's last cell closed: each leaves a part of a row.
    for (qsizetype length = 1; length < cut.size() - 2; ++length) {
        SCOPED_TRACE(length);
        // Ended by the line end the earlier writer owed it, and at the file's end.
        writeFile(dir, "rec.csv", ten + cut.left(length) + "\r\n" + whole);
        EXPECT_EQ(resumed(path),
            units(1, 10) + units(12, 12, {}, [](int) { return 23; }) + QStringList {skipped(22)})
            << "after: " << cut.left(length).toStdString();
        writeFile(dir, "rec.csv", ten + cut.left(length));
        EXPECT_EQ(resumed(path), units(1, 10, {skipped(22)}));
    }
}

TEST(RecordReader, ALargeRecordIsReadWhole)
{
    QTemporaryDir dir;
    constexpr int kUnits = 150000;
    const QString path = writeFile(dir, "rec.csv", record(kUnits));
    // The rows of a list of the first and last units, among them.
    std::vector<TDeviceSettings> list;
    for (const int i : {1, 2, 54321, kUnits - 1, kUnits})
        list.push_back(unit(i));
    list.push_back(unit(kUnits + 1));
    provision::RecordSkips skips;
    const std::vector<provision::RowFromRecord> states
        = provision::ReadListRecord(path, list, &skips);
    EXPECT_EQ(skips.count, 0);
    ASSERT_EQ(states.size(), list.size());
    const int found[] = {1, 2, 54321, kUnits - 1, kUnits};
    for (std::size_t i = 0; i < std::size(found); ++i) {
        SCOPED_TRACE(found[i]);
        EXPECT_TRUE(states[i].verified);
        EXPECT_EQ(states[i].last, RecordResult::Verified);
        EXPECT_EQ(states[i].lastLine, matchLine(found[i]));
    }
    EXPECT_FALSE(states.back().verified);
    EXPECT_EQ(states.back().last, std::nullopt);
    // Every row, typed.
    const std::vector<WriteRecord::Row> all = provision::ReadRecordRows(path);
    ASSERT_EQ(all.size(), std::size_t(2 * kUnits));
    EXPECT_EQ(all.back().values, unit(kUnits));
    EXPECT_EQ(all.back().link.section(':', 0, 0), QString::number(2 * kUnits));
}

TEST(RecordReader, PackedValuesAreTheValues)
{
    const TDeviceSettings cases[] = {
        {u"", u"", u"", u"", u""},
        {u"999", u"+79990000001", u"+79990000002", u"89990000003", u"+"},
        {u"0", u"0", u"00", u"000", u"+++++++++++0"},
    };
    for (const TDeviceSettings &values : cases) {
        const auto packed = provision::PackedSettings::Of(values);
        ASSERT_TRUE(packed.has_value());
        EXPECT_EQ(packed->Values(), values);
    }
    // Near misses pack apart.
    EXPECT_NE(provision::PackedSettings::Of(cases[2]),
        provision::PackedSettings::Of({u"0", u"00", u"0", u"000", u"+++++++++++0"}));
    // What no unit stores packs to nothing.
    EXPECT_EQ(provision::PackedSettings::Of({u"1234", u"", u"", u"", u""}), std::nullopt);
    EXPECT_EQ(
        provision::PackedSettings::Of({u"1", u"+7999000000012", u"", u"", u""}), std::nullopt);
    EXPECT_EQ(provision::PackedSettings::Of({u"1", u"", u"", u"7 9", u""}), std::nullopt);
}

TEST(WriteRecord, ARowTheDiskTookPartOfIsTakenOutAndComesAgainWhole)
{
    QTemporaryDir dir;
    const QByteArray second = line(2, RecordResult::Verified);
    // Every length of the second row the disk may take, none to all but its last byte.
    for (qsizetype room = 0; room < second.size(); ++room) {
        SCOPED_TRACE(room);
        provisiontest::FailingDisk::State disk;
        WriteRecord record([&] { return std::make_unique<provisiontest::FailingDisk>(disk); });
        record.Start("record.csv");
        ASSERT_EQ(record.Add(row(1, RecordResult::Verified)), std::nullopt);
        disk.room = disk.contents.size() + room;
        EXPECT_EQ(record.Add(row(2, RecordResult::Verified)), "нет места на диске");
        EXPECT_EQ(record.Waiting(), 1);
        EXPECT_FALSE(disk.locked);
        // Space returns: the row comes whole, then the next one.
        disk.room = -1;
        EXPECT_EQ(record.Add(row(3, RecordResult::Verified)), std::nullopt);
        // Every row whole, and in the chain: the one cut short got its link when it went in.
        EXPECT_EQ(disk.contents,
            testsupport::recordBytes({row(1, RecordResult::Verified),
                row(2, RecordResult::Verified), row(3, RecordResult::Verified)}));
        const QString path = writeFile(dir, "read.csv", disk.contents);
        EXPECT_EQ(resumed(path), units(1, 3, {}, [](int i) { return qint64(i + 1); }));
    }
}

TEST(WriteRecord, APartOfARowTheFileWouldNotLoseIsEndedAndSkipped)
{
    QTemporaryDir dir;
    provisiontest::FailingDisk::State disk;
    WriteRecord record([&] { return std::make_unique<provisiontest::FailingDisk>(disk); });
    record.Start("record.csv");
    ASSERT_EQ(record.Add(row(1, RecordResult::Verified)), std::nullopt);
    disk.failTruncate = true;
    disk.room = disk.contents.size() + 30;
    EXPECT_EQ(record.Add(row(2, RecordResult::Verified)), "нет места на диске");
    disk.room = -1;
    EXPECT_EQ(record.Add(row(3, RecordResult::Verified)), std::nullopt);
    const QString path = writeFile(dir, "read.csv", disk.contents);
    EXPECT_EQ(
        resumed(path), units(1, 3, {skipped(3)}, [](int i) { return i == 1 ? 2 : qint64(i + 2); }));
    // The part left is no row of the chain: the next one links to the row before it.
    provision::RecordReader reader(path);
    const provision::ChainCheck check = provision::CheckRecordChain(reader);
    EXPECT_FALSE(check.broken.has_value());
    EXPECT_EQ(check.rows, 3);
    EXPECT_EQ(check.skips.named, std::vector<qint64> {3});
}

// A record a spreadsheet or another program saved over, every value kept, is appended to behind
// its last row: the chain goes on through the new row.
TEST(WriteRecord, AppendsBehindTheLastRowWhateverMarksOrEmptyRowsWereAdded)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("rec.csv");
    const std::pair<const char *, std::function<QByteArray(const QByteArray &)>> cases[] = {
        {"a second byte-order mark", [](const QByteArray &b) { return "\xEF\xBB\xBF" + b; }},
        {"a spreadsheet's empty rows at its end",
            [](const QByteArray &b) { return b + ";;;;;;;;;;;;;;;;;\r\n;;;;;;;;;;;;;;;;;\r\n"; }},
    };
    for (const auto &[name, change] : cases) {
        SCOPED_TRACE(name);
        QFile::remove(path);
        WriteRecord record;
        record.Start(path);
        for (int i = 1; i <= 2; ++i)
            ASSERT_EQ(record.Add(row(i, RecordResult::Verified)), std::nullopt);
        record.Stop();
        writeFile(dir, "rec.csv", change(readFile(path)));
        record.Start(path);
        ASSERT_EQ(record.Add(row(3, RecordResult::Verified)), std::nullopt);
        record.Stop();
        provision::RecordReader reader(path);
        const provision::ChainCheck check = provision::CheckRecordChain(reader);
        EXPECT_FALSE(check.broken.has_value()) << readFile(path).toStdString();
        EXPECT_EQ(check.rows, 3);
        EXPECT_EQ(check.skips.count, 0);
    }
}

// The chain as the record documents it, worked out here byte by byte: SHA-256 over the row's
// number, the link before it and each cell as the reader reads it, behind its UTF-8 length. A
// program of anyone's can check a record with no more than that.
TEST(RecordChain, ALinkIsTheSha256OfTheNumberTheLinkBeforeAndTheCellsAsRead)
{
    const auto sha = [](const QByteArray &bytes) {
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    };
    QByteArray header = "0\n\n";
    for (const QString &column : provision::RecordColumns())
        header += QByteArray::number(column.toUtf8().size()) + ':' + column.toUtf8();
    EXPECT_EQ(provision::HeaderLink(provision::RecordColumns()).Text(), "0:" + sha(header));

    // A row whose operator starts like a formula: its cell reads with the apostrophe before it.
    WriteRecord::Row written = row(1, RecordResult::Written);
    written.operatorName = "=Иванов";
    QTemporaryDir dir;
    const QString path = dir.filePath("rec.csv");
    {
        WriteRecord record;
        record.Start(path);
        ASSERT_EQ(record.Add(written), std::nullopt);
    }
    const QByteArray bytes = readFile(path);
    EXPECT_EQ(bytes, testsupport::recordBytes({written}));
    QByteArray first = "1\n" + sha(header) + '\n';
    for (const QString &cell : provision::RecordCells(written)) {
        const QByteArray read = (cell.startsWith('=') ? "'" + cell : cell).toUtf8();
        first += QByteArray::number(read.size()) + ':' + read;
    }
    EXPECT_TRUE(bytes.endsWith(";\"1:" + sha(first) + "\"\r\n")) << bytes.toStdString();
    provision::RecordReader reader(path);
    ASSERT_TRUE(reader.Next());
    EXPECT_EQ(reader.Row().operatorName, "'=Иванов");
    EXPECT_EQ(reader.Row().link, "1:" + sha(first));
}
