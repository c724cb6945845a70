// The operator's files without a window: settings files, the record's rows, the saved log, and
// the object number's step. OperatorFilesPosixTest.cpp has the failures only POSIX systems can
// stage.

#include "FailingDisk.h"
#include "provision/SettingsFile.h"
#include "provision/SupportLog.h"
#include "provision/UnitWork.h"
#include "provision/WriteRecord.h"
#include "tests/support/Files.h"
#include "tests/support/RecordRows.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>

namespace {

using testsupport::readFile;
using testsupport::writeFile;

// Leading zeros in the object number and an empty fourth number: both must come back from a file
// unchanged, as text and not as numbers.
const protocol::TDeviceSettings kSettings {
    u"007", u"+79990000001", u"+79990000002", u"89990000003", u""};

// The load's error box text, or an empty text when it loaded.
QString loadError(const QString &path, protocol::TDeviceSettings *loaded = nullptr)
{
    // The settings are handed over after the load has returned. When it throws, what the caller
    // passed in keeps its earlier value.
    try {
        const protocol::TDeviceSettings settings = provision::LoadSettingsFile(path);
        if (loaded != nullptr)
            *loaded = settings;
        return QString();
    } catch (const std::runtime_error &e) {
        return QString::fromUtf8(e.what());
    }
}

// A file that loads. The bad ones are made from it by replacing one piece, and as the four numbers
// are alike, a replacement has to name its key to hit one line.
const QByteArray kGood = "[Velris-M]\n"
                         "ObjectNumber=123\n"
                         "Number1=+79990000000\n"
                         "Number2=+79990000000\n"
                         "Number3=+79990000000\n"
                         "Number4=+79990000000\n";

} // namespace

// Runs files through the loader and compares the full text of the error, so that a file refused
// for the wrong reason fails as well. The last two checks are for paths that give no bytes at all.
TEST(SettingsFile, LoadsAllOrNothingAndSaysWhy)
{
    QTemporaryDir dir;
    const QString notLoaded = QStringLiteral("Файл настроек не загружен: ");
    struct Row
    {
        const char *name;
        QByteArray bytes;
        QString error; // empty: loads
    };
    // Readable text with neither a section nor an equals sign, which has to be told from a
    // settings file that lacks a value.
    const QByteArray notIni = "Номер объекта: 123\nНОМЕР 1: +79990000000\n";
    // Exactly 64 KiB loads; one byte more does not.
    QByteArray full = kGood + "; ";
    // The start is 114 bytes, so 65421 letters and a line end bring it to 65536. They follow "; "
    // and are one long comment, which leaves the values as they were.
    full += QByteArray(64 * 1024 - full.size() - 1, 'x') + '\n';
    QByteArray utf16le("\xFF\xFE");
    // Little-endian: the low byte of each unit goes first. The loop for the big-endian file below
    // has the two the other way round.
    for (const QChar c : QString::fromUtf8(kGood))
        utf16le += char(c.unicode() & 0xFF), utf16le += char(c.unicode() >> 8);
    QByteArray utf16be("\xFE\xFF");
    for (const QChar c : QString::fromUtf8(kGood))
        utf16be += char(c.unicode() >> 8), utf16be += char(c.unicode() & 0xFF);
    // A last line without a line end is judged by its value: +79990000000 is whole and loads,
    // +7999 may have been cut and is refused. The binary row passes its length, 16, because its
    // bytes hold zeros that would end a C string.
    const Row rows[] = {
        {"good", kGood, {}},
        {"other keys, comments and CR LF are fine",
            "; saved by hand\r\n[Other]\r\nKey=1\r\n" + QByteArray(kGood).replace("\n", "\r\n")
                + "Extra=x\r\n",
            {}},
        {"CR alone ends lines", QByteArray(kGood).replace('\n', '\r'), {}},
        {"UTF-8 with its byte-order mark", "\xEF\xBB\xBF" + kGood, {}},
        {"UTF-16 little-endian with its byte-order mark", utf16le, {}},
        {"UTF-16 big-endian with its byte-order mark", utf16be, {}},
        {"a comment in Windows-1251",
            "; \xCD\xEE\xEC\xE5\xF0\xE0 \xE4\xEB\xFF \xEE\xE1\xFA\xE5\xEA\xF2\xE0\n" + kGood, {}},
        {"a whole value with no line end behind it", QByteArray(kGood).chopped(1), {}},
        {"exactly 64 KiB", full, {}},
        {"a value cut by the end of the file",
            QByteArray(kGood).replace("Number4=+79990000000\n", "Number4=+7999"),
            notLoaded
                + "файл обрывается на строке «Number4=+7999»: в конце файла нет перевода строки"},
        {"a key cut by the end of the file",
            QByteArray(kGood).replace("Number4=+79990000000\n", "Numb"),
            notLoaded + "файл обрывается на строке «Numb»: в конце файла нет перевода строки"},
        {"a key given twice", kGood + "Number2=+70000000002\n",
            notLoaded + "значение «Number2» задано в файле дважды"},
        {"missing key", QByteArray(kGood).replace("Number3=+79990000000\n", ""),
            notLoaded + "нет значения «Number3»"},
        {"missing group", QByteArray(kGood).replace("[Velris-M]", "[Other]"),
            notLoaded + "нет значения «ObjectNumber»"},
        {"bad character", QByteArray(kGood).replace("Number2=+79990000000", "Number2=+7 999"),
            notLoaded
                + "в поле «Новый НОМЕР 2» есть символы, которые прибор не сохранит. Допустимы "
                  "только цифры и знак +"},
        {"a list where a number should be",
            QByteArray(kGood).replace("Number4=+79990000000", "Number4=1,2"),
            notLoaded
                + "в поле «Новый НОМЕР 4» есть символы, которые прибор не сохранит. Допустимы "
                  "только цифры и знак +"},
        {"number over the limit",
            QByteArray(kGood).replace("Number1=+79990000000", "Number1=+799900000001"),
            notLoaded + "в поле «Новый НОМЕР 1» больше 12 символов"},
        {"object number over the limit",
            QByteArray(kGood).replace("ObjectNumber=123", "ObjectNumber=1234"),
            notLoaded + "в поле «Номер объекта» больше 3 символов"},
        {"not INI", notIni, notLoaded + "это не файл настроек в формате INI"},
        {"binary", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
            notLoaded + "это не файл настроек в формате INI"},
        {"64 KiB and a byte", full + '\n', notLoaded + "файл больше 64 КБ"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        protocol::TDeviceSettings loaded;
        // Compared as std::string so that a failure prints readable Russian text. The rows all use
        // one file name, and each overwrites the file of the row before.
        EXPECT_EQ(loadError(writeFile(dir, "settings.ini", row.bytes), &loaded).toStdString(),
            row.error.toStdString());
        if (row.error.isEmpty()) {
            // The extra parentheses keep the commas inside the braces from being read as further
            // arguments of the macro.
            EXPECT_EQ(loaded,
                (protocol::TDeviceSettings {
                    u"123", u"+79990000000", u"+79990000000", u"+79990000000", u"+79990000000"}));
        }
    }

    SCOPED_TRACE("unreadable");
    // Opening a folder and opening a missing file fail differently, and the operator is told which
    // it was.
    EXPECT_EQ(loadError(dir.path()), notLoaded + "не удалось открыть файл: это папка, а не файл");
    EXPECT_EQ(loadError(dir.filePath("missing.ini")),
        notLoaded + "не удалось открыть файл: файл или папка не найдены");
}

// Saves over an older file, loads the result back, and then tries settings the loader would
// refuse.
TEST(SettingsFile, SavesAWholeNewFileThatLoadsBack)
{
    QTemporaryDir dir;
    // The file has a key the saver does not know. It must be gone afterwards: a save writes the
    // file anew and merges nothing.
    const QString path = writeFile(dir, "settings.ini", "[Velris-M]\nOld=1\n");
    provision::SaveSettingsFile(path, kSettings);
    EXPECT_EQ(readFile(path),
        "[Velris-M]\nObjectNumber=007\nNumber1=+79990000001\nNumber2=+79990000002\n"
        "Number3=89990000003\nNumber4=\n");
    protocol::TDeviceSettings loaded;
    EXPECT_EQ(loadError(path, &loaded), QString());
    EXPECT_EQ(loaded, kSettings);

    // What could not be loaded again is not saved.
    protocol::TDeviceSettings bad = kSettings;
    // The space makes it a value the loader refuses. The save has to throw before it touches the
    // file, so the load that follows still finds the earlier settings.
    bad.number3 = u"+7 999";
    EXPECT_THROW(provision::SaveSettingsFile(path, bad), std::runtime_error);
    EXPECT_EQ(loadError(path, &loaded), QString());
    EXPECT_EQ(loaded, kSettings);
}

TEST(WriteRecord, RowsAreAppendedBehindOneHeaderWithNumbersAsText)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("record.csv");
    provision::WriteRecord::Row row
        = testsupport::recordRow("2026-12-15", "16:20:01", "COM33 (/dev/ttyUSB0)", kSettings);
    // Eighteen cells: date, time, port, five values, result, operator, computer, version, five
    // earlier values and the link. Numbers are written as ="007", so that a spreadsheet keeps the
    // zeros and the plus sign.
    const QByteArray line = "\"2026-12-15\";\"16:20:01\";\"COM33 (/dev/ttyUSB0)\";=\"007\";"
                            "=\"+79990000001\";=\"+79990000002\";=\"89990000003\";=\"\";"
                            "\"записано\";\"ivanov\";\"bench-pc\";\"1.0.0\";\"не прочитано\";=\"\";"
                            "=\"\";=\"\";=\"\";\"LINK\"\r\n";
    EXPECT_EQ(provision::WriteRecord::Line(row, provision::RecordForm::Chained, "LINK"), line);
    // What the unit held before the write, when it was read.
    provision::WriteRecord::Row before = row;
    before.before = protocol::TDeviceSettings {u"045", u"+71", u"", u"", u"+74"};
    // The five cells for what the unit held before: without a reading, the first says so and the
    // other four are empty. With one, they hold 045, +71, two empty values and +74.
    const QByteArray beforeLine = QByteArray(line).replace(
        "\"не прочитано\";=\"\";=\"\";=\"\";=\"\"", "=\"045\";=\"+71\";=\"\";=\"\";=\"+74\"");
    EXPECT_EQ(
        provision::WriteRecord::Line(before, provision::RecordForm::Chained, "LINK"), beforeLine);
    // The record's earlier form: its nine columns.
    EXPECT_EQ(provision::WriteRecord::Line(row, provision::RecordForm::Plain),
        line.left(line.indexOf("\"ivanov\"") - 1) + "\r\n");

    // The second run opens the file the first one left. It must find the header there and add its
    // row behind the first, without a second header.
    for (int run = 0; run < 2; ++run) {
        provision::WriteRecord record;
        record.Start(path);
        EXPECT_EQ(record.Add(run == 0 ? row : before), std::nullopt);
    }
    EXPECT_EQ(testsupport::unlinked(readFile(path)),
        "\xEF\xBB\xBF"
        "\"Дата\";\"Время\";\"Порт\";\"Номер объекта\";\"НОМЕР 1\";\"НОМЕР 2\";\"НОМЕР 3\";"
        "\"НОМЕР 4\";\"Результат\";\"Оператор\";\"Компьютер\";\"Версия\";\"Было: номер объекта\";"
        "\"Было: НОМЕР 1\";\"Было: НОМЕР 2\";\"Было: НОМЕР 3\";\"Было: НОМЕР 4\";\"Хеш\"\r\n"
            + line + beforeLine);
}

// Checks the layout of the log's text: the given heading lines first and without a time, then the
// entries in order, with text lines and bytes mixed as they came.
TEST(SupportLog, LinesAndBytesInTheOrderTheyCameWithTheirTimes)
{
    provision::SupportLog log;
    log.AddLine("Открыт порт COM1");
    // The flag selects the arrow in front of the bytes: true gives →, false gives ←.
    log.AddBytes(true, QByteArray::fromHex("55AA55AA55AA"));
    log.AddBytes(false, QByteArray::fromHex("11223344"));
    log.AddLine("");
    log.AddLine("Обнаружен прибор");
    // The text ends with a line end, so splitting it leaves an empty eighth piece, which the
    // expected list has as well.
    const QStringList lines = log.Text({"Программа", "Система"}).split('\n');
    // A date, a time with milliseconds, and two spaces. An empty line still gets its stamp, so the
    // entry at index 5 is the stamp alone.
    const QString stamp = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  ");
    const QString expected[]
        = {"Программа", "Система", stamp + "Открыт порт COM1", stamp + "→ 55 AA 55 AA 55 AA",
            stamp + "← 11 22 33 44", stamp, stamp + "Обнаружен прибор", ""};
    ASSERT_EQ(lines.size(), qsizetype(std::size(expected)));
    for (int i = 0; i < lines.size(); ++i) {
        // Entries 0, 1 and 7 are plain text and are escaped; the others begin with the stamp's
        // pattern. Anchoring makes the pattern cover the whole line, so nothing extra can stand
        // behind it.
        const QRegularExpression pattern(QRegularExpression::anchoredPattern(
            i < 2 || i == 7 ? QRegularExpression::escape(expected[i]) : expected[i]));
        EXPECT_TRUE(pattern.match(lines[i]).hasMatch()) << lines[i].toStdString();
    }
}

TEST(SupportLog, KeepsTheNewestLinesOfEach)
{
    provision::SupportLog log;
    // Five more of both kinds than are kept, so the entries 0 to 4 have to go.
    for (std::size_t i = 0; i < provision::SupportLog::kLineLimit + 5; ++i) {
        log.AddLine(QString::number(i));
        // One byte, which starts again at zero after 255. The last line is therefore expected with
        // its index modulo 256.
        log.AddBytes(false, QByteArray(1, char(i)));
    }
    const QStringList lines = log.Text({}).split('\n', Qt::SkipEmptyParts);
    // Text lines and byte entries have a limit each. With a shared one, half as many would be
    // left.
    ASSERT_EQ(lines.size(), qsizetype(2 * provision::SupportLog::kLineLimit));
    // The two spaces belong to the stamp. Without them a line such as 15 would match as well.
    EXPECT_TRUE(lines.front().endsWith("  5"));
    // The last index is the limit plus 4, written as the log writes a byte: two hexadecimal digits
    // in capitals.
    EXPECT_TRUE(lines.back().endsWith(QStringLiteral("  ← %1").arg(
        QString::number((provision::SupportLog::kLineLimit + 4) % 256, 16)
            .toUpper()
            .rightJustified(2, '0'))));
}

TEST(SupportLog, KeepsTheNewestFourMebibytesOfBytes)
{
    provision::SupportLog log;
    // With the byte added below, an entry has 1048577 bytes. Three make 3145731 and fit into
    // 4194304, while four make 4194308 and are four bytes too many.
    const QByteArray chunk(1024 * 1024, '\x5A');
    // The direction alternates, and three entries are left of both together: the bytes of the two
    // directions count against one limit.
    for (int i = 0; i < 6; ++i)
        log.AddBytes(i % 2 == 0, chunk + char(i));
    const QStringList lines = log.Text({}).split('\n', Qt::SkipEmptyParts);
    // Four mebibytes hold three chunks of a mebibyte and a byte: the oldest went.
    ASSERT_EQ(lines.size(), 3);
    // The byte at the end of an entry is its index. Of 0 to 5, the entries 3, 4 and 5 stay.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" 5A 03")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" 5A 05")));
}

TEST(SupportLog, StampsAreTheTimesThingsHappened)
{
    provision::SupportLog log;
    // The clock's own words, not the log's format read back: a wrong field in the format
    // would pass a check made with the same format.
    const auto now = [] {
        // The ISO form with milliseconds, its T replaced by a space, has the same layout as the
        // log's stamp, so the two can be compared as strings.
        return QDateTime::currentDateTime().toString(Qt::ISODateWithMs).replace(u'T', u' ');
    };
    const QString before = now();
    log.AddLine("x");
    const QString after = now();
    // The stamp is as long as the clock's own text, so that many characters from the front cut it
    // out.
    const QString stamp = log.Text({}).left(before.size());
    // The fields go from year to millisecond and are filled with zeros, so the order of the
    // strings is the order of the times. Equal is allowed, as all three may fall in one
    // millisecond.
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);
}

// The next number keeps its leading zeros and may grow up to the width of the field. Where there
// is no next one, the reason has to be given and no number.
TEST(ObjectNumber, StepsOnKeepingItsWidth)
{
    struct Row
    {
        QString text;
        QString next; // empty: stays
        QString why;
    };
    // 007 becomes 008 and 099 becomes 100, both still three wide, while 9 may become 10 because
    // the field has room. 999 would need a fourth digit and stays.
    const Row rows[] = {
        {"007", "008", {}},
        {"123", "124", {}},
        {"9", "10", {}},
        {"099", "100", {}},
        {"999", {}, "«999» — наибольший номер, который вмещает поле"},
        {"12+", {}, "«12+» — не число"},
        {"", {}, "поле пусто"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        QString why;
        // Three is the number of characters the field holds.
        const auto next = provision::NextObjectNumber(row.text, 3, &why);
        // No result and an empty text are made alike here; the reason checked below tells a
        // refusal from a step.
        EXPECT_EQ(next.value_or(QString()), row.next);
        EXPECT_EQ(why, row.why);
    }
}

namespace {

// Splits a CSV line as RFC 4180 reads it: cells, their quotes taken off.
QStringList csvCells(const QString &line)
{
    QStringList cells;
    QString cell;
    // True between an opening and a closing quote, where a semicolon is part of the cell.
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        // Asked before the single quote below: inside quotes, two in a row are one quote of the
        // text. So "a""b" gives a"b, where toggling twice would lose the quote.
        if (quoted && c == u'"' && i + 1 < line.size() && line[i + 1] == u'"') {
            cell += c;
            ++i;
        } else if (c == u'"') {
            // The quote itself is dropped wherever it stands, so a cell written as ="007" comes
            // out as =007.
            quoted = !quoted;
        } else if (c == u';' && !quoted) {
            cells << cell;
            cell.clear();
        } else {
            cell += c;
        }
    }
    // No semicolon follows the last cell, so it is added here. An empty line gives one empty cell.
    return cells << cell;
}

} // namespace

// Puts awkward texts into the written and the earlier values, one field at a time, then reads the
// line as a spreadsheet would. The row must stay one line with its eighteen cells, and none of the
// texts may be taken for a formula.
TEST(WriteRecord, AUnitsBytesNeverStartAFormulaNorEndARow)
{
    // What a worn memory or line noise could make a unit report, in every field.
    const QString hostile[] = {
        QStringLiteral("\";=2+5;\""),
        QStringLiteral("\r\n=1+1;x"),
        QStringLiteral("=HYPERLINK(\"x\")"),
        QStringLiteral("@SUM(1"),
        QStringLiteral("-1+2"),
        QStringLiteral("+7 999"),
        QStringLiteral("\x1b\x7f\u2028"),
    };
    for (const QString &value : hostile) {
        for (const protocol::SettingsField field : protocol::kSettingsFields) {
            SCOPED_TRACE(value.toStdString() + " in field " + std::to_string(int(field)));
            // As what was written, what it held before and what it reported back.
            provision::WriteRecord::Row row = testsupport::checkRow(
                "2026-12-15", "21:00:00", "COM33", kSettings, protocol::TDeviceSettings {});
            // The same text goes into the written values and, two lines on, into the earlier ones;
            // the other fields stay harmless, so a failure points to one field.
            protocol::FieldText(row.values, field) = value.toStdU16String();
            row.before = protocol::TDeviceSettings {};
            protocol::FieldText(*row.before, field) = value.toStdU16String();
            const QByteArray line
                = provision::WriteRecord::Line(row, provision::RecordForm::Chained, "1:0");
            ASSERT_TRUE(line.endsWith("\r\n"));
            const QString text = QString::fromUtf8(line.chopped(2));
            EXPECT_FALSE(
                text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(0x2028)));
            const QStringList cells = csvCells(text);
            // A quote that was not doubled would let the semicolons in the first text split its
            // cell, and the count would go up.
            ASSERT_EQ(cells.size(), 18);
            // The written values start behind date, time and port, at 3. The earlier ones start
            // behind those five, the result, operator, computer and version, at 12. Field 0 is
            // therefore in cells 3 and 12, field 4 in 7 and 16.
            for (const int cell : {3 + int(field), 12 + int(field)}) {
                const QString shown = cells[cell];
                // Quoted text: the spreadsheet shows it as it stands, an apostrophe in front of
                // what would start a formula.
                EXPECT_TRUE(
                    shown.startsWith(u'\'') || !QStringLiteral("=+-@").contains(shown.front()))
                    << shown.toStdString();
                // Characters are replaced one for one and none is dropped: the eight of
                // "\r\n=1+1;x" stay eight. An apostrophe put in front is left out of the count.
                EXPECT_EQ(
                    shown.startsWith(u'\'') ? shown.mid(1).size() : shown.size(), value.size());
            }
            // Cell 8 is the result, right behind the five written values. It may not begin like a
            // formula either.
            EXPECT_FALSE(QStringLiteral("=+-@").contains(cells[8].front()));
        }
    }
    // Control characters a unit may report show as their pictures, each its own.
    EXPECT_EQ(
        provision::WriteRecord::Cell(QStringLiteral("a\tb\x1b") + QChar(0) + u'c'), "\"a␉b␛␀c\"");
    // The last control character below the space and the delete character, which lies apart from
    // the others, both have a picture.
    EXPECT_EQ(provision::WriteRecord::Cell(QStringLiteral("\x1f\x7f")), "\"␟␡\"");
    // Numbers stay numbers the spreadsheet reads as text.
    EXPECT_EQ(provision::WriteRecord::Cell("+79990000000"), "=\"+79990000000\"");
    EXPECT_EQ(provision::WriteRecord::Cell("007"), "=\"007\"");
    // An empty value is written like a number, so the columns of values look alike.
    EXPECT_EQ(provision::WriteRecord::Cell(""), "=\"\"");
    // The equals sign is not first here: the picture of the line end stands before it, so no
    // apostrophe is needed.
    EXPECT_EQ(provision::WriteRecord::Cell("\r\n=1"), "\"␍␊=1\"");
    // A text that would start a formula gets the apostrophe inside the quotes.
    EXPECT_EQ(provision::WriteRecord::Cell("=2+5"), "\"'=2+5\"");
    EXPECT_EQ(provision::WriteRecord::Cell("a\"b"), "\"a\"\"b\"");
}

TEST(WriteRecord, EveryRowIsPutOnTheDiskAndAFailedSyncIsSaid)
{
    // Kept outside the disk, because the record makes its disk through the function below. The
    // test sees and changes this state while the record is writing.
    provisiontest::FailingDisk::State disk;
    provision::WriteRecord record(
        [&] { return std::make_unique<provisiontest::FailingDisk>(disk); });
    record.Start("record.csv");
    const int header = disk.syncs;
    // Starting a new record writes the header and syncs it once, before there is any row.
    EXPECT_EQ(header, 1);
    const provision::WriteRecord::Row row
        = testsupport::recordRow("2026-12-15", "21:00:00", "COM1", kSettings);
    EXPECT_EQ(record.Add(row), std::nullopt);
    // One more sync for one more row: the rows are not gathered for a later one.
    EXPECT_EQ(disk.syncs, header + 1);
    disk.failSync = true;
    // The error is reported although the row's bytes are in the file, since they may not be on the
    // disk.
    EXPECT_EQ(record.Add(row), "ошибка ввода-вывода: диск неисправен или отключён");
    // In the file already: not written again.
    disk.failSync = false;
    EXPECT_EQ(record.Add(row), std::nullopt);
    // Three calls of Add and three rows. A row repeated after its failed sync would make it four.
    EXPECT_EQ(disk.contents.count("COM1"), 3);
}

// Starts a record on many kinds of file and adds one row. A file that is a record, or has nothing
// in it, gets the row and where needed a header; anything else is refused and keeps its bytes.
TEST(WriteRecord, TakesOnlyARecordAndGivesANewOrEmptyFileItsHeader)
{
    QTemporaryDir dir;
    const QByteArray header = "\xEF\xBB\xBF" + provision::WriteRecord::HeaderLine();
    const provision::WriteRecord::Row row
        = testsupport::recordRow("2026-12-15", "21:00:00", "COM1", kSettings);
    const QByteArray line
        = provision::WriteRecord::Line(row, provision::RecordForm::Chained, "LINK");
    // Nine column names without quotes, as in the earlier form, in an encoding other than UTF-8.
    // The row added to this file has to be in the earlier form too.
    const std::string cp1251 = protocol::ToWindows1251(
        u"Дата;Время;Порт;Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4;Результат\r\n");
    // A record of the earlier form keeps its columns.
    const QByteArray plain = provision::WriteRecord::Line(row, provision::RecordForm::Plain);
    struct Case
    {
        const char *name;
        // No value and an empty value are different cases: the first leaves no file at the path,
        // the second makes an empty one.
        std::optional<QByteArray> before; // nothing: no file
        QByteArray after; // the file afterwards; empty when refused and left as it was
    };
    // mid(3) takes the byte-order mark off the header, as the mark may stand only at the start:
    // behind blank lines the header comes without it. Where the last line has no end, one is added
    // first, so the new text does not run on from it.
    const Case cases[] = {
        {"a new file", std::nullopt, header + line},
        {"an empty file", QByteArray(), header + line},
        {"a byte-order mark alone", "\xEF\xBB\xBF", header + line},
        {"blank lines alone", "\r\n\r\n", "\r\n\r\n" + header.mid(3) + line},
        {"a record", header + line, header + line + line},
        {"a record without its byte-order mark", header.mid(3), header.mid(3) + line},
        {"a record a spreadsheet saved with no line end at its end", header + line.chopped(2),
            header + line + line},
        {"blanks with no line end", "  ", "  \r\n" + header.mid(3) + line},
        {"a record a spreadsheet saved in Windows-1251", QByteArray(cp1251.c_str()),
            QByteArray(cp1251.c_str()) + plain},
        {"a record of the earlier form",
            "\xEF\xBB\xBF" + provision::WriteRecord::HeaderLine(provision::RecordForm::Plain)
                + plain,
            "\xEF\xBB\xBF" + provision::WriteRecord::HeaderLine(provision::RecordForm::Plain)
                + plain + plain},
        {"a list of objects", "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n007;;;;\n", {}},
        {"a settings file", kGood, {}},
        {"the record's header cut short", header.left(30), {}},
        {"a record whose header was deleted", line + line, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("record.csv");
        // The cases share one path, and the one without a file must not find what the case before
        // it left.
        QFile::remove(path);
        if (c.before)
            writeFile(dir, "record.csv", *c.before);
        provision::WriteRecord record;
        QString error;
        try {
            record.Start(path);
            EXPECT_EQ(record.Add(row), std::nullopt);
        } catch (const std::runtime_error &e) {
            error = QString::fromUtf8(e.what());
        }
        // Reached after a refusal as well as after a row, so the file is read with the record
        // stopped in both cases.
        record.Stop();
        if (c.after.isEmpty()) {
            EXPECT_EQ(error,
                "Протокол записи не начат: файл " + QDir::toNativeSeparators(path)
                    + " — не протокол записи");
            // The cases that are refused all begin with a file, so there is a value to compare
            // with.
            EXPECT_EQ(readFile(path), *c.before);
        } else {
            EXPECT_EQ(error, QString());
            EXPECT_EQ(testsupport::unlinked(readFile(path)), c.after);
        }
    }
}

TEST(WriteRecord, AFileEmptiedUnderTheRecordGetsItsHeaderAgain)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("record.csv");
    const provision::WriteRecord::Row row
        = testsupport::recordRow("2026-12-15", "21:00:00", "COM1", kSettings);
    provision::WriteRecord record;
    record.Start(path);
    ASSERT_EQ(record.Add(row), std::nullopt);
    // Empties the file from outside while the record is running. It is still the same file, so the
    // check for a deleted or replaced one does not cover this.
    ASSERT_TRUE(QFile::resize(path, 0));
    EXPECT_EQ(record.Add(row), std::nullopt);
    // One header and one row. The first row went with the emptied bytes and is not written again.
    EXPECT_EQ(testsupport::unlinked(readFile(path)),
        "\xEF\xBB\xBF" + provision::WriteRecord::HeaderLine()
            + provision::WriteRecord::Line(row, provision::RecordForm::Chained, "LINK"));
}

// Changes the object number in files of several encodings and line ends, and compares all their
// bytes: comments, spaces, quotes and other sections have to come through as they were. Then come
// numbers and files that must be refused.
TEST(SettingsFile, SettingTheObjectNumberChangesThatValueAlone)
{
    QTemporaryDir dir;
    const std::string cp1251Comment = protocol::ToWindows1251(u"; стенд 3\n");
    QByteArray utf16 = "\xFF\xFE";
    const QString utf16Text
        = "[Velris-M]\r\nObjectNumber=041\r\nNumber1=\r\nNumber2=\r\nNumber3=\r\n"
          "Number4=\r\n";
    // Copied while utf16 holds the byte-order mark alone, so both texts start with it.
    QByteArray utf16After = utf16;
    for (const QChar c : utf16Text) {
        utf16 += char(c.unicode() & 0xFF);
        utf16 += char(c.unicode() >> 8);
    }
    // 041 occurs once in the text, so the replacement touches the object number and nothing else.
    const QString utf16TextAfter = QString(utf16Text).replace("041", "042");
    for (const QChar c : utf16TextAfter) {
        utf16After += char(c.unicode() & 0xFF);
        utf16After += char(c.unicode() >> 8);
    }
    struct Case
    {
        const char *name;
        QByteArray before, after;
    };
    // In the first case the section [Other] has the same key with 555 and comes first. The search
    // therefore has to go by section, and the spaces around the key and its value must stay.
    const Case cases[] = {
        {"comments, a second section with the same key, CR LF, spaces kept",
            "; bench 3\r\n[Other]\r\nObjectNumber=555\r\n\r\n[Velris-M]\r\n# next unit\r\n"
            "Number1=+79990000001\r\n  ObjectNumber = 041 \r\nNumber2=\r\nNumber3=\r\n"
            "Number4=\r\n[Tail]\r\nx=1\r\n",
            "; bench 3\r\n[Other]\r\nObjectNumber=555\r\n\r\n[Velris-M]\r\n# next unit\r\n"
            "Number1=+79990000001\r\n  ObjectNumber = 042 \r\nNumber2=\r\nNumber3=\r\n"
            "Number4=\r\n[Tail]\r\nx=1\r\n"},
        {"a Windows-1251 comment, LF, no line end at the end",
            "[Velris-M]\n" + QByteArray(cp1251Comment.c_str())
                + "ObjectNumber=041\nNumber1=\nNumber2=\nNumber3=\nNumber4=+79990000004",
            "[Velris-M]\n" + QByteArray(cp1251Comment.c_str())
                + "ObjectNumber=042\nNumber1=\nNumber2=\nNumber3=\nNumber4=+79990000004"},
        {"UTF-8 with its byte-order mark",
            "\xEF\xBB\xBF[Velris-M]\n; стенд 3\nObjectNumber=041\nNumber1=\nNumber2=\nNumber3=\n"
            "Number4=\n",
            "\xEF\xBB\xBF[Velris-M]\n; стенд 3\nObjectNumber=042\nNumber1=\nNumber2=\nNumber3=\n"
            "Number4=\n"},
        {"a value in quotes, CR alone",
            "[Velris-M]\rObjectNumber=\"041\"\rNumber1=\rNumber2=\rNumber3=\rNumber4=\r",
            "[Velris-M]\rObjectNumber=\"042\"\rNumber1=\rNumber2=\rNumber3=\rNumber4=\r"},
        {"UTF-16 with its byte-order mark", utf16, utf16After},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(dir, "unit.ini", c.before);
        provision::SetSettingsFileObjectNumber(path, "042");
        EXPECT_EQ(readFile(path), c.after);
        // The changed file must also load, so the new number was put where the loader looks for
        // it.
        protocol::TDeviceSettings loaded;
        EXPECT_EQ(loadError(path, &loaded), QString());
        EXPECT_EQ(loaded.objectNumber, u"042");
    }

    struct Refusal
    {
        const char *name;
        QByteArray before;
        QString number, error;
    };
    // The first two are refused for the number and say that the file was not saved. In the third
    // the number is good but the file lacks Number3, so the message is the loader's.
    const Refusal refusals[] = {
        {"a number too long", kGood, "1234",
            "Файл настроек не сохранён: в поле «Номер объекта» больше 3 символов"},
        {"a letter", kGood, "12a",
            "Файл настроек не сохранён: в поле «Номер объекта» есть символы, которые прибор не "
            "сохранит. Допустимы только цифры и знак +"},
        {"a file that does not load", QByteArray(kGood).replace("Number3", "Number9"), "042",
            "Файл настроек не загружен: нет значения «Number3»"},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.name);
        const QString path = writeFile(dir, "unit.ini", r.before);
        QString error;
        try {
            provision::SetSettingsFileObjectNumber(path, r.number);
        } catch (const std::runtime_error &e) {
            error = QString::fromUtf8(e.what());
        }
        EXPECT_EQ(error, r.error);
        // A refusal leaves the file's bytes as they were, whichever of the two reasons it had.
        EXPECT_EQ(readFile(path), r.before);
    }
}
