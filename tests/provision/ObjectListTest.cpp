// The list of objects: the files it is read from, what refuses them, and how the rows are
// worked through.

#include "provision/ObjectList.h"

#include "provision/Messages.h"
#include "provision/RecordReader.h"
#include "provision/UnitWork.h"
#include "provision/WriteRecord.h"
#include "tests/support/Files.h"
#include "tests/support/PrintText.h"
#include "tests/support/RecordRows.h"
#include "tests/support/WorkRecorder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

using testsupport::readFile;
using testsupport::writeFile;

using protocol::TDeviceSettings;
using provision::ObjectList;

// What the list is, in rows of "line: object number1 number2 number3 number4", or why not.
QStringList loaded(const QString &path, QString *error)
{
    // Load refuses a list by throwing, and the caller gets the reason through error. On success
    // error is left untouched, so each caller passes a fresh string.
    try {
        QStringList rows;
        const ObjectList list = ObjectList::Load(path);
        for (const provision::ListRow &row : list.rows()) {
            QStringList values;
            for (const protocol::SettingsField field : protocol::kSettingsFields)
                values << QString::fromStdU16String(row.packedValues().Text(field));
            rows << QString::number(row.line) + ": " + values.join(' ');
        }
        return rows;
    } catch (const std::runtime_error &e) {
        *error = QString::fromUtf8(e.what());
        // A list with no rows would look the same as this, which is why callers check the error as
        // well as the rows.
        return {};
    }
}

// A header and two units, written as LibreOffice Calc writes a Russian-locale CSV.
const QByteArray kCalc = "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n"
                         "007;+79990000001;+79990000002;+79990000003;+79990000004\n"
                         "008;+79990000011;+79990000012;+79990000013;\n";
// The blank at the end of the second row is its empty НОМЕР 4.
const QStringList kCalcRows {"2: 007 +79990000001 +79990000002 +79990000003 +79990000004",
    "3: 008 +79990000011 +79990000012 +79990000013 "};

// The text in UTF-16 behind its byte-order mark, or without one.
QByteArray utf16(const QString &text, bool bigEndian, bool marked = true)
{
    QByteArray bytes;
    // The mark is written in the byte order of the text that follows. Without it nothing in the
    // bytes names the encoding, and the refusal test relies on that.
    if (marked)
        bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    // The loop goes over UTF-16 code units, so a character outside the basic plane comes out as
    // its two surrogates, four bytes in all.
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        // The bytes are appended as single chars, not as a C string, since the high byte of an
        // ASCII character is zero and would end a string. "0" becomes 00 30 in big-endian order
        // and 30 00 in little-endian.
        bytes.append(bigEndian ? high : low).append(bigEndian ? low : high);
    }
    return bytes;
}

} // namespace

// One table of two units in many spellings, each of which must load as the same rows. The record
// the program writes is read last, by the same Load, though it is a history of writes and checks
// and not a plain table.
TEST(ObjectList, LoadsFromTheFilesSpreadsheetsWriteAndTheRecord)
{
    QTemporaryDir dir;
    // The record, written as the window writes it, read as a list.
    const QString record = dir.filePath("record.csv");
    {
        // The writer lives in this block alone, so it is gone before the record is loaded as a
        // list.
        provision::WriteRecord writer;
        writer.Start(record);
        TDeviceSettings first {
            u"007", u"+79990000001", u"+79990000002", u"+79990000003", u"+79990000004"};
        TDeviceSettings second {u"008", u"+79990000011", u"+79990000012", u"+79990000013", u""};
        TDeviceSettings readBack = first;
        // A control character in place of the last digit stands for a bad read-back. It goes into
        // the record's result, and the row it stands in must not reach the list.
        readBack.number2 = u"+7999000000\x01";
        TDeviceSettings later = first;
        later.number4 = u"+79990000005";
        // 007 written, read back wrong, written again and matched; 008 matched; 007 matched
        // again with another number: a row for 008 and one for 007, its last match.
        const QString port = "COM33 (/dev/ttyUSB0)";
        writer.Add(testsupport::recordRow("2026-12-15", "21:00:00", port, first));
        writer.Add(testsupport::checkRow("2026-12-15", "21:00:02", port, first, readBack));
        writer.Add(testsupport::checkRow("2026-12-15", "21:00:03", port, first));
        writer.Add(testsupport::recordRow("2026-12-15", "21:00:04", port, second));
        writer.Add(testsupport::checkRow("2026-12-15", "21:00:05", port, second));
        writer.Add(testsupport::recordRow("2026-12-15", "21:00:06", port, later));
        writer.Add(testsupport::checkRow("2026-12-15", "21:00:07", port, later));
    }
    struct Row
    {
        const char *name;
        QByteArray bytes;
        QStringList rows;
    };
    // These bytes are no valid UTF-8, so the loader has to fall back to Windows-1251 to find the
    // column names. The extra last column also shows that a column the program does not know is no
    // reason to refuse.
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
        {"tabs, as a spreadsheet's \"Text (tab-separated)\" writes",
            QByteArray(kCalc).replace(';', '\t'), kCalcRows},
        {"UTF-16, little-endian, behind its byte-order mark",
            utf16(QString::fromUtf8(kCalc), false), kCalcRows},
        {"UTF-16, big-endian, behind its byte-order mark", utf16(QString::fromUtf8(kCalc), true),
            kCalcRows},
        {"names in other cases, with blanks around them and a non-breaking space",
            QByteArray(kCalc)
                .replace("Номер объекта", "номер объекта")
                .replace("НОМЕР 1", "Номер 1")
                .replace("НОМЕР 2", " НОМЕР 2 ")
                .replace("НОМЕР 3", "\tНОМЕР\xC2\xA0 3\xC2\xA0")
                .replace("НОМЕР 4", "nUMBER4"),
            kCalcRows},
        {"values with blanks around them, as the settings file has them",
            "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n"
            "007 ; +79990000001;\" +79990000002 \";=\"+79990000003\"\xC2\xA0;+79990000004\n"
            "008\t;+79990000011;+79990000012;+79990000013;  \n",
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
        // Declared inside the loop, since a successful load does not clear it.
        QString error;
        EXPECT_EQ(loaded(writeFile(dir, "list.csv", row.bytes), &error), row.rows);
        EXPECT_EQ(error, QString());
    }
    SCOPED_TRACE("the record");
    QString error;
    EXPECT_EQ(loaded(record, &error),
        QStringList({"6: 008 +79990000011 +79990000012 +79990000013 ",
            "8: 007 +79990000001 +79990000002 +79990000003 +79990000005"}));
    EXPECT_EQ(error, QString());
}

// A list is read a piece of 64 KiB at a time, and reads as it would whole: a character, a line end
// or a doubled quote cut between two pieces is taken whole, in UTF-8 and UTF-16 alike.
TEST(ObjectList, ReadsTheSameWhereverItsPiecesAreCut)
{
    QTemporaryDir dir;
    // This has to equal the loader's own piece, or the cuts made below no longer fall on the edge
    // between two pieces and the test proves nothing.
    constexpr int kPiece = 64 * 1024;
    const QString header = "Примечание;Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\r\n";
    // What can be cut badly is gathered here: two-byte letters, a doubled quote, a CR LF inside a
    // quoted cell and another at a row's end, a character of four bytes in UTF-8 and two units in
    // UTF-16, and a lone CR as the last line end.
    const QString last = "\"Лес \"\"Сосны\"\"\r\nу реки\";008;+79990000011;;;\r\n"
                         "Поле 🌲;009;+79990000021;;;\r";
    struct Encoding
    {
        const char *name;
        std::function<QByteArray(const QString &)> bytes;
        // Bytes in one code unit, and so the step between cuts: every byte for UTF-8, every second
        // byte for UTF-16, whose text keeps even offsets behind its two-byte mark.
        int unit;
    };
    const Encoding encodings[] = {
        {"UTF-8", [](const QString &text) { return text.toUtf8(); }, 1},
        {"UTF-16", [](const QString &text) { return utf16(text, false); }, 2},
    };
    for (const Encoding &encoding : encodings) {
        // The byte-order mark counts once.
        const int mark = int(encoding.bytes(QString()).size());
        // What stands before the last rows without the filler: the mark, the header and the row of
        // 007 around its note. Subtracting it shows how much filler is needed.
        const int fixed = int(encoding.bytes(header + ";007;+79990000001;;;\r\n").size());
        // Every byte of the last rows in turn at the end of the first piece.
        const int lastSize = int(encoding.bytes(last).size()) - mark;
        // The shift is how many bytes of the last rows fall into the first piece. It starts at one
        // unit and stops short of their whole size, so both sides of the cut hold some of them.
        for (int shift = encoding.unit; shift < lastSize; shift += encoding.unit) {
            SCOPED_TRACE(std::string(encoding.name) + ", cut " + std::to_string(shift)
                + " bytes into the last rows");
            // The filler is a note of "x", one code unit each in both encodings, so the bytes to
            // fill are divided by the unit. With a shift of 3 in UTF-8 the last rows start at byte
            // 65533, and their first three bytes close the first piece.
            const QString fill((kPiece - shift - fixed) / encoding.unit, u'x');
            const QByteArray bytes
                = encoding.bytes(header + fill + ";007;+79990000001;;;\r\n" + last);
            // Checks the sum itself: if the part before the last rows had another length, the cut
            // would be elsewhere and the checks below would pass for the wrong reason.
            ASSERT_EQ(bytes.size() - lastSize, kPiece - shift);
            const ObjectList list = ObjectList::Load(writeFile(dir, "list.csv", bytes));
            ASSERT_EQ(list.size(), 3);
            std::vector<QStringList> others;
            // The note is the one column outside the five values, so each row gives its note and
            // then its object number.
            for (const provision::ListRow &row : list.rows())
                others.push_back(
                    row.others + QStringList {QString::fromStdU16String(row.objectNumber())});
            // A CR LF inside a quoted cell becomes one "\n", and a doubled quote one quote,
            // whichever side of the cut its halves are on.
            EXPECT_EQ(others,
                std::vector<QStringList>(
                    {{fill, "007"}, {"Лес \"Сосны\"\nу реки", "008"}, {"Поле 🌲", "009"}}));
            EXPECT_EQ(list.rows()[2].line, 5);
        }
    }
}

// Columns that are none of the five values are carried along with each row. Their names and cells
// are kept by position, so others must have a cell for each name in otherColumns, even where the
// row in the file is shorter.
TEST(ObjectList, KeepsTheCentresOtherColumnsAsTheyCameInTheFilesOrder)
{
    QTemporaryDir dir;
    const QString record = dir.filePath("record.csv");
    {
        provision::WriteRecord writer;
        writer.Start(record);
        // One matching check is enough here: the list takes matched rows from a record, and this
        // gives it exactly one.
        writer.Add(testsupport::checkRow("2026-12-15", "21:00:05", "COM33 (/dev/ttyUSB0)",
            {u"008", u"+79990000011", u"+79990000012", u"+79990000013", u""}));
    }
    struct Row
    {
        const char *name;
        QString path;
        QStringList columns;
        std::vector<QStringList> others;
    };
    // Names lose the blanks around them but cells keep theirs, as " два " shows, and ="01" is read
    // as the text 01. A separator at the end of the header makes a column with an empty name; rows
    // may leave out its cell and get an empty one. In the record, "Было: НОМЕР 1" is a column of
    // its own and is not mistaken for НОМЕР 1.
    const Row rows[] = {
        {"none", writeFile(dir, "none.csv", kCalc), {}, {{}, {}}},
        {"before, between and after the values, quoted, with blanks",
            writeFile(dir, "between.csv",
                " Адрес ;Номер объекта;НОМЕР 1;\"Примечание; 2\";НОМЕР 2;НОМЕР 3;НОМЕР 4;Тип\n"
                "\"Лес, 1\";007;+79990000001; два ;+79990000002;+79990000003;+79990000004;"
                "=\"01\"\n"
                ";008;+79990000011;;+79990000012;+79990000013;;GSM\n"),
            {"Адрес", "Примечание; 2", "Тип"}, {{"Лес, 1", " два ", "01"}, {"", "", "GSM"}}},
        {"a column with no name the rows leave out",
            writeFile(dir, "unnamed.csv",
                "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4;\n"
                "007;+79990000001;+79990000002;+79990000003;+79990000004\n"),
            {""}, {{""}}},
        {"the record", record,
            {"Дата", "Время", "Порт", "Результат", "Оператор", "Компьютер", "Версия",
                "Было: номер объекта", "Было: НОМЕР 1", "Было: НОМЕР 2", "Было: НОМЕР 3",
                "Было: НОМЕР 4", "Хеш"},
            {{"2026-12-15", "21:00:05", "COM33 (/dev/ttyUSB0)", "совпадают", "ivanov", "bench-pc",
                "1.0.0", "не прочитано", "", "", "", "", "LINK"}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const ObjectList list = ObjectList::Load(row.path);
        // The five value columns are missing from the names wherever they stood, and the rest keep
        // the file's order.
        EXPECT_EQ(list.otherColumns(), row.columns);
        std::vector<QStringList> others;
        for (const provision::ListRow &listRow : list.rows()) {
            others.push_back(listRow.others);
            // The record's link in its chain, whatever it is.
            if (!others.back().isEmpty() && provision::ChainLink::Parse(others.back().last()))
                others.back().last() = "LINK";
        }
        // The link is compared as a fixed word, because its text depends on the record's contents;
        // the test asks just that a cell which parses as one is there.
        EXPECT_EQ(others, row.others);
    }
}

// A refused list gives no rows at all, even when the rows before the bad one were good. Each case
// has its reason alone; the words around it and the file's path are added where the error is
// compared.
TEST(ObjectList, RefusesAllOrNothingNamingTheLineTheColumnAndTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("list.csv");
    QByteArray sevenLines = kCalc;
    for (int i = 0; i < 3; ++i)
        sevenLines += "009;+7;+7;+7;+7\n";
    QByteArray tooManyRows = "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n";
    // The loop runs to the limit inclusive, which makes one row more than is allowed.
    for (int i = 0; i <= ObjectList::kRowLimit; ++i)
        tooManyRows += "1;;;;\n";
    QByteArray tooBig = kCalc;
    // The filler alone is as large as the limit, so the file is over it. This row also has two
    // cells where the header has five, so the reason expected below shows that the size is what is
    // reported.
    tooBig += "; " + QByteArray(ObjectList::kSizeLimit, 'x') + '\n';
    struct Row
    {
        const char *name;
        QByteArray bytes;
        QString reason;
    };
    const Row rows[] = {
        {"a character a unit would not store", sevenLines + "010;+7;+7 999;+7;+7\n",
            "строка 7, «НОМЕР 2» — символы, которые прибор не сохранит: «+7 999»"},
        {"a number too long", QByteArray(kCalc).replace("+79990000012", "+799900000123"),
            "строка 3, «НОМЕР 2» — больше 12 символов: «+799900000123»"},
        {"an object number too long", QByteArray(kCalc).replace("008;", "0008;"),
            "строка 3, «Номер объекта» — больше 3 символов: «0008»"},
        {"a letter in the object number", QByteArray(kCalc).replace("008;", "A08;"),
            "строка 3, «Номер объекта» — символы, которые прибор не сохранит: «A08»"},
        // Which of the two would be written is anybody's guess.
        {"a column twice", "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4;НОМЕР 1\n007;+7;;;;+8\n",
            "столбец «НОМЕР 1» в файле дважды"},
        {"a column twice by its two names",
            "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4;number2\n007;+7;+7;;;+8\n",
            "столбец «НОМЕР 2» в файле дважды"},
        {"a control character, shown by its picture",
            QByteArray(kCalc).replace("+79990000012", "\"+7999\t0000012\""),
            "строка 3, «НОМЕР 2» — символы, которые прибор не сохранит: «+7999␉0000012»"},
        {"a quote never closed", QByteArray(kCalc).replace("008;", "\"008;"),
            "строка 3: кавычка не закрыта: «\"008;+79990000011;+79990000012;+79990000…»"},
        {"a stray quote that takes in the rows after it, up to the next quote",
            QByteArray(kCalc).replace("007;", "\"007;") + "009;+7;+7;+7;+7\n\"010\";+7;+7;+7;+7\n",
            "строка 2: кавычка не закрыта: «\"007;+79990000001;+79990000002;+79990000…»"},
        {"the same in a column of notes, closed before a separator",
            "Примечание;Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n"
            "\"Лес;007;+7;+7;+7;+7\n"
            "Поле;008;+7;+7;+7;+7\n"
            "Гора\";009;+7;+7;+7;+7\n",
            "строка 2: кавычка не закрыта: «\"Лес;007;+7;+7;+7;+7»"},
        {"a stray quote closed two lines on, before text",
            "Примечание;Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n"
            "\"Лес, у реки;007;+7;+7;+7;+7\n"
            "Поле\"1;008;+7;+7;+7;+7\n",
            "строка 2: кавычка не закрыта: «\"Лес, у реки;007;+7;+7;+7;+7»"},
        {"text after a closing quote", QByteArray(kCalc).replace("008;", "\"008\"9;"),
            "строка 3: текст после закрывающей кавычки: «\"008\"9»"},
        {"a row with fewer cells than the header",
            QByteArray(kCalc).replace("+79990000013;\n", "+79990000013\n"),
            "строка 3: ячеек 4, а столбцов 5; последняя ячейка «+79990000013»"},
        {"a last line cut short, with no line end", kCalc + "009;+79990000011;+7999",
            "строка 4 обрывается: в конце файла нет перевода строки; ячеек 3, а столбцов 5; "
            "последняя ячейка «+7999»"},
        {"a footer in one cell", kCalc + "Итого: 2\n",
            "строка 4: ячеек 1, а столбцов 5; последняя ячейка «Итого: 2»"},
        {"UTF-16 without its byte-order mark", utf16(QString::fromUtf8(kCalc), false, false),
            "файл не текст в кодировке UTF-8 или Windows-1251; сохраните таблицу как CSV в UTF-8"},
        {"a picture, not a table", QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16),
            "файл не текст в кодировке UTF-8 или Windows-1251; сохраните таблицу как CSV в UTF-8"},
        {"one line in Windows-1251 in a UTF-8 file",
            "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4;Адрес\n"
            "007;+79990000001;+79990000002;+79990000003;+79990000004;Москва\n"
            "008;+79990000011;+79990000012;+79990000013;;\xD2\xE2\xE5\xF0\xFC\n",
            "строка 3 не в кодировке UTF-8, в отличие от остального файла; сохраните таблицу как "
            "CSV в UTF-8"},
        {"one byte not UTF-8 in a file with the UTF-8 mark",
            "\xEF\xBB\xBFObjectNumber;Number1;Number2;Number3;Number4;Note\n"
            "007;+7;+7;+7;+7;\xB9 5\n",
            "строка 2 не в кодировке UTF-8, в отличие от остального файла; сохраните таблицу как "
            "CSV в UTF-8"},
        {"no header", "", "в файле нет строки с названиями столбцов"},
        {"over 100 000 rows", tooManyRows, "больше 100\u00A0000 строк"},
        {"over 16 MiB", tooBig, "файл больше 16 МБ"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QString error;
        // An empty result alone would not prove a refusal, so the error's whole text is compared
        // next.
        EXPECT_TRUE(loaded(writeFile(dir, "list.csv", row.bytes), &error).isEmpty());
        // The path is shown with the platform's own separators, and the expected text has to
        // convert it the same way to hold on Windows too.
        EXPECT_EQ(error,
            "Список объектов не загружен: " + row.reason
                + "\nФайл: " + QDir::toNativeSeparators(path))
            << error.toStdString();
    }
}

// A row whose five values are empty is no unit. If it has text in another column it is passed over
// and counted; if it is empty throughout it is passed over silently. Both kinds still count as
// lines, so the rows after them keep their line numbers in the file.
TEST(ObjectList, PassesOverRowsWithNoValueAndSaysHowMany)
{
    QTemporaryDir dir;
    struct Row
    {
        const char *name;
        QByteArray bytes;
        QStringList rows;
        int skipped;
    };
    const Row rows[] = {
        {"a footer, as LibreOffice Calc writes a sum under the table",
            "Адрес;Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4;Тип\n"
            "Лес;007;+79990000001;+79990000002;+79990000003;+79990000004;GSM\n"
            "Поле;008;+79990000011;+79990000012;+79990000013;;GSM\n"
            "Итого: 2 объекта;;;;;;\n",
            kCalcRows, 1},
        {"headings between the rows, in blanks and quotes",
            "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4;Район\n"
            ";;;;;Север\n"
            "007;+79990000001;+79990000002;+79990000003;+79990000004;\n"
            " ; \"\" ;=\"\";;\xC2\xA0;Юг\n"
            "008;+79990000011;+79990000012;+79990000013;;\n",
            {"3: 007 +79990000001 +79990000002 +79990000003 +79990000004",
                "5: 008 +79990000011 +79990000012 +79990000013 "},
            2},
        {"empty rows are not counted", QByteArray(kCalc).replace("\n", "\n;;;;\n\n"),
            {"4: 007 +79990000001 +79990000002 +79990000003 +79990000004",
                "7: 008 +79990000011 +79990000012 +79990000013 "},
            0},
        {"a row with an object number only is a row", kCalc + "009;;;;\n",
            kCalcRows + QStringList {"4: 009    "}, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QString error;
        const QString path = writeFile(dir, "list.csv", row.bytes);
        EXPECT_EQ(loaded(path, &error), row.rows);
        EXPECT_EQ(error, QString());
        // Loaded a second time, because loaded() gives back text and not the list with its counts.
        const ObjectList list = ObjectList::Load(path);
        EXPECT_EQ(list.SkippedRows(), row.skipped);
        // The word "строки" fits these cases because they have two or three rows. The part about
        // skipped rows appears when there are some.
        EXPECT_EQ(provision::ListLoadedLine(path, list.size(), list.SkippedRows()),
            "Загружен список объектов из файла " + QDir::toNativeSeparators(path) + ": "
                + QString::number(row.rows.size()) + " строки"
                + (row.skipped ? ", пропущено строк без значений: " + QString::number(row.skipped)
                               : QString()));
    }
}

// A spreadsheet that takes a cell for a number drops its leading zeros or its '+'. Such a value is
// still one a unit would store, so the list loads and the doubt is told as a warning, by column
// and line.
TEST(ObjectList, NamesTheValuesASpreadsheetChangedUnlikeTheRestOfTheirColumn)
{
    QTemporaryDir dir;
    const QByteArray header = "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n";
    // Object numbers 1..n with n rows, as typed, and as a spreadsheet leaves them.
    const auto numbered = [&](int count, const std::function<QByteArray(int)> &object,
                              const std::function<QByteArray(int)> &number) {
        QByteArray bytes = header;
        // Counted from 1 under the header, so object i is on line i + 1. The warnings expected
        // below follow from that.
        for (int i = 1; i <= count; ++i)
            bytes += object(i) + ";" + number(i) + ";+79990000002;;\n";
        return bytes;
    };
    const auto padded = [](int i) { return QByteArray::number(i).rightJustified(3, '0'); };
    const auto phone = [](int) { return QByteArray("+79990000001"); };
    struct Row
    {
        const char *name;
        QByteArray bytes;
        QStringList warnings;
    };
    const Row rows[] = {
        {"none in a list as typed", numbered(12, padded, phone), {}},
        {"zeros taken away from a few object numbers",
            numbered(
                12, [&](int i) { return i == 3 || i == 8 ? QByteArray::number(i) : padded(i); },
                phone),
            {"в столбце «Номер объекта» строки 4, 9 короче остальных: возможно, таблица убрала "
             "нули"}},
        {"a '+' taken away from one number, its digits as wide as the others'",
            numbered(5, padded,
                [](int i) { return QByteArray(i == 2 ? "79990000001" : "+79990000001"); }),
            {"в столбце «НОМЕР 1» строка 3 без знака «+», в отличие от остальных"}},
        {"lines one after another named as a run, ten runs at most, the rest counted",
            numbered(
                40,
                [&](int i) {
                    // This makes 21 of the 40 object numbers short, so they are named although
                    // they are more than half of the column.
                    return i <= 3 || (i > 5 && i % 2 == 0) ? QByteArray::number(i) : padded(i);
                },
                phone),
            {"в столбце «Номер объекта» строки 2–4, 7, 9, 11, 13, 15, 17, 19, 21, 23 и ещё 9 "
             "короче остальных: возможно, таблица убрала нули"}},
        {"object numbers of one width, numbers with no most width, fewer with a '+' than "
         "without, and empty values ignored",
            header
                + "001;+7999;+79990000002;;\n002;79990000001;+7;;\n003;89990000001;+79;;\n"
                  ";112;;;\n",
            {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // No error is caught here: a doubtful value must not refuse the list, and a throw from
        // Load would fail the test.
        EXPECT_EQ(ObjectList::Load(writeFile(dir, "list.csv", row.bytes)).Warnings(), row.warnings);
    }
}

// Everything that is wrong with a list is said at once: the columns missing, each with the names
// it goes by; every row that lost its zeros, however many of them; the numbers without the '+'
// the others of their column have, as the centre's example has one.
TEST(ObjectList, SaysAllThatIsWrongWithAListAtOnce)
{
    QTemporaryDir dir;
    QByteArray zerosLost = "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n";
    // 007 to 018 as a spreadsheet leaves them: 7 to 18.
    for (int object = 7; object <= 18; ++object)
        zerosLost += QByteArray::number(object) + ";+7999000" + QByteArray::number(1000 + object)
            + ";;;\n";
    // An empty refusal means that the list has to load, and then its warnings are compared.
    struct Row
    {
        const char *name;
        QByteArray bytes;
        QString refusal;
        QStringList warnings;
    };
    // A column's name must match apart from case and blanks around it, so «Номер4» without its
    // inner blank is missing. The lost zeros are named on all 12 rows, though no object number in
    // that column is longer to compare with. In the last case НОМЕР 3 has one value with '+' and
    // one without, and such a tie is enough for a warning.
    const Row rows[] = {
        {"a column missing", QByteArray(kCalc).replace("НОМЕР 3", "НОМЕР три"),
            "нет столбца «НОМЕР 3» (или «Number3»)", {}},
        {"two columns missing",
            QByteArray(kCalc).replace("Номер объекта", "Объект").replace("НОМЕР 4", "Номер4"),
            "нет столбцов «Номер объекта» (или «ObjectNumber») и «НОМЕР 4» (или «Number4»)", {}},
        {"zeros lost in 12 rows", zerosLost, {},
            {"в столбце «Номер объекта» строки 2–13 короче остальных: возможно, таблица убрала "
             "нули"}},
        {"a number without '+' where the other has it",
            "Объект;Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n"
            "Склад, ул. Лесная 1;007;+79990000001;+79990000002;89990000003;\n"
            "Магазин;008;+79990000011;+79990000012;+79990000013;+79990000014\n",
            {}, {"в столбце «НОМЕР 3» строка 2 без знака «+», в отличие от остальных"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = writeFile(dir, "list.csv", row.bytes);
        QString error;
        // The rows do not matter here; the call is made for the error it leaves or does not leave.
        loaded(path, &error);
        EXPECT_EQ(error,
            row.refusal.isEmpty() ? QString()
                                  : "Список объектов не загружен: " + row.refusal
                    + "\nФайл: " + QDir::toNativeSeparators(path));
        // Load throws for a refused list, so the warnings are asked for only when no refusal is
        // expected.
        if (row.refusal.isEmpty()) {
            EXPECT_EQ(ObjectList::Load(path).Warnings(), row.warnings);
        }
    }
}

// Each object number on more than one row, by its rows; however many the rows and the numbers, a
// few lines of the log: rows that follow one another as a run, ten runs at most and the rest
// counted, ten numbers at most and the rest counted.
TEST(ObjectList, SaysWhichRowsShareAnObjectNumber)
{
    const auto list = [](int rows, const std::function<int(int row)> &object) {
        QByteArray bytes = "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n";
        for (int row = 0; row < rows; ++row)
            bytes += QByteArray::number(object(row)).rightJustified(3, '0') + ";+7;+7;+7;+7\n";
        return bytes;
    };
    const int objects[] = {7, 8, 9, 7, 10, 9, 7};
    QStringList twelveNumbers;
    // With twelve numbers repeating in order, object n is on lines n + 1 and n + 13. Ten of them
    // get a line each, and the last line counts the remaining 11 and 12.
    for (int object = 1; object <= 10; ++object)
        twelveNumbers << QStringLiteral("Номер объекта %1 встречается в строках %2 и %3")
                             .arg(object, 3, 10, QChar(u'0'))
                             .arg(object + 1)
                             .arg(object + 13);
    twelveNumbers << "Ещё номеров объекта, которые встречаются в нескольких строках: 2";
    struct Row
    {
        const char *name;
        QByteArray bytes;
        QStringList said;
    };
    const Row rows[] = {
        {"a few, in the order of their first rows", list(7, [&](int row) { return objects[row]; }),
            {"Номер объекта 007 встречается в строках 2, 5 и 8",
                "Номер объекта 009 встречается в строках 4 и 7"}},
        {"one number on every row of a long list", list(100000, [](int) { return 7; }),
            {"Номер объекта 007 встречается в строках 2–100001"}},
        {"one number on every other row",
            list(30, [](int row) { return row % 2 == 0 ? 7 : 100 + row; }),
            {"Номер объекта 007 встречается в строках 2, 4, 6, 8, 10, 12, 14, 16, 18, 20 и ещё "
             "5"}},
        {"twelve numbers twice", list(24, [](int row) { return row % 12 + 1; }), twelveNumbers},
    };
    QTemporaryDir dir;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(
            ObjectList::Load(writeFile(dir, "list.csv", row.bytes)).DuplicateLines(), row.said);
    }
}

TEST(ObjectList, ARowIsDoneOnlyWhenTheRecordMatchedAllFiveOfItsValues)
{
    QTemporaryDir dir;
    // Two rows share the object number 007 and differ in НОМЕР 4 alone, so a comparison by object
    // number would mark the wrong one or both. 010 has no numbers at all, and must still match a
    // unit whose numbers are empty.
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
    // The first 007 stays open, as the check was of the second. 003 stays open because one of its
    // checks had a fourth number that the row lacks and the other had no third. The check of 999
    // had the first row's numbers under another object number and marks nothing.
    EXPECT_EQ(done, std::vector<bool>({false, true, false, true, true}));
}

namespace {

// A front end that keeps what it was told.
using ListWork = testsupport::WorkRecorder;

// The values of a row that listOf writes, so a test can play a unit that read back exactly what
// the list asked for.
TDeviceSettings rowValues(const char *object)
{
    return {QString(object).toStdU16String(), u"+7", u"+7", u"+7", u"+7"};
}

// A list of these object numbers, each row's numbers "+7".
QString listOf(const QTemporaryDir &dir, std::initializer_list<const char *> objects)
{
    QByteArray bytes = "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n";
    for (const char *object : objects)
        bytes += QByteArray(object) + ";+7;+7;+7;+7\n";
    // The name is fixed, so a test has one such list in its directory at a time.
    return writeFile(dir, "list.csv", bytes);
}

} // namespace

// UnitWork puts a row's values into the view's fields, is told when they were written, and moves
// on when the read-back matches. The first block is one day's work; what follows it has a new
// UnitWork that knows the progress from the record file alone.
TEST(ObjectList, RowsAreWorkedThroughAndADayGoesOnWhereTheRecordStopped)
{
    QTemporaryDir dir;
    const QString list = listOf(dir, {"001", "002", "003"});
    const QString record = dir.filePath("record.csv");
    {
        ListWork view;
        provision::UnitWork work(view);
        work.StartRecord(record);
        // Stepping the object number is turned on to show that it gives way to the list: after a
        // match the next number comes from the next row.
        work.SetStepObjectNumber(true);
        work.LoadList(list);
        EXPECT_EQ(view.fields, rowValues("001"));
        // A read-back that differs keeps the row.
        work.Written(view.fields, "COM1");
        // The object number read back is another one, so the check fails. The same row stays in
        // the fields, ready to be written again.
        work.ReadBack(rowValues("999"), {protocol::SettingsField::ObjectNumber}, "COM1");
        EXPECT_EQ(view.fields, rowValues("001"));
        EXPECT_EQ(work.List()->rows()[0].state, provision::RowState::Differs);
        // One that matches moves on; the object number is the list's, not a step.
        work.ReadBack(rowValues("001"), {}, "COM1");
        EXPECT_EQ(view.fields, rowValues("002"));
        // The line logged before the list was loaded is left out. Rows are counted from 1 in these
        // texts, though the index in the code starts at 0.
        EXPECT_EQ(view.log.mid(1),
            QStringList({"Загружен список объектов из файла " + QDir::toNativeSeparators(list)
                    + ": 3 строки",
                "Объект 1 из 3: 001",
                "Прошитые настройки не совпадают с записанными: номер объекта",
                "Прошитые настройки совпадают с записанными", "Объект 2 из 3: 002"}));
        // A unit already done as 001 is said so before it is written again; one that only
        // shares its object number (a fresh unit holding the factory's, say) is another unit.
        EXPECT_EQ(work.UnitReported(rowValues("001"), "COM1").doneElsewhere, 0);
        // doneElsewhere is the index of the done row, 0, while the text names its line in the
        // file, 2.
        EXPECT_EQ(view.log.last(), "Прибор уже прошит как объект 001 (строка 2)");
        // 003 is in the list but not done yet, so a unit that holds its values is nothing to warn
        // about.
        EXPECT_EQ(work.UnitReported(rowValues("003"), "COM1").doneElsewhere, std::nullopt);
        for (const protocol::SettingsField field : protocol::kSettingsFields) {
            if (field == protocol::SettingsField::ObjectNumber)
                continue;
            SCOPED_TRACE(int(field));
            TDeviceSettings other = rowValues("001");
            // FieldText gives a reference to the field, so this changes one number of the copy. A
            // single number that differs is enough to make the unit another one.
            protocol::FieldText(other, field) = u"+8";
            EXPECT_EQ(work.UnitReported(other, "COM1").doneElsewhere, std::nullopt);
        }
    }
    // The next day, the same record: 001 is done, work goes on at 002.
    ListWork view;
    provision::UnitWork work(view);
    // The list comes before the record this time, the other way round from the first day. Without
    // a record the work begins at 001; starting the record marks what is done and moves the fields
    // to 002, so either order leads to the same row.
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
    // After the last row there is no next one, and the log says so in place of naming an object.
    EXPECT_EQ(view.log.last(), "Все объекты списка записаны (3 из 3)");
}

// What the record says decides which rows are done. A damaged line costs that line alone and is
// told; a record without its header cannot be understood, so the list is refused, since starting
// again from its first row would write finished objects a second time.
TEST(ObjectList, ARecordThatCannotBeReadWholeSaysSoOrRefusesTheList)
{
    QTemporaryDir dir;
    QByteArray bytes = "Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4\n";
    for (const char *object : {"001", "002", "003"})
        bytes += QByteArray(object) + ";+7;+7;+7;+7\n";
    const QString list = writeFile(dir, "list.csv", bytes);
    const QByteArray header = "\xEF\xBB\xBF" + provision::WriteRecord::HeaderLine();
    // The header is cut off the front, which leaves the bytes of one matching row for 001. They
    // are used twice: after a header here, and alone further down.
    const QByteArray done = testsupport::recordBytes(
        {testsupport::checkRow("2026-12-15", "21:00:00", "COM1", rowValues("001"))})
                                .mid(header.size());
    const QString record = writeFile(dir, "record.csv", header + done + "\xd1\r\n");

    // A line skipped is said; the rows around it count.
    ListWork view;
    provision::UnitWork work(view);
    work.StartRecord(record);
    work.LoadList(list);
    EXPECT_TRUE(view.log.contains("Протокол записи: строка 3 не прочитана и пропущена"))
        << view.log.join('\n').toStdString();
    EXPECT_EQ(view.fields, rowValues("002"));
    // The list is closed, but the record stays in use, so the next LoadList has to read it again
    // and meets the changed file.
    work.CloseList();

    // The record's header lost under the program: the list is refused, not worked from row 1.
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
    // The file now begins with a row where the column names should be.
    ASSERT_EQ(file.write(done), done.size());
    file.close();
    QString error;
    try {
        work.LoadList(list);
    } catch (const std::runtime_error &e) {
        error = QString::fromUtf8(e.what());
    }
    // The text speaks of the record and gives the record's path, not the list's: the list itself
    // is fine.
    EXPECT_EQ(error,
        "Протокол записи не прочитан: файл " + QDir::toNativeSeparators(record)
            + " — в начале нет строки с названиями столбцов протокола записи");
    // After the throw no list is left in place, not even one with its rows unmarked.
    EXPECT_EQ(work.List(), nullptr);
}

// After a match, the next row: the one after it, or the first left above it once it was the
// last; never the row just verified again.
TEST(ObjectList, AfterAMatchTheNextRowIsTheOneAfterOrTheFirstLeftAbove)
{
    QTemporaryDir dir;
    const QString list = listOf(dir, {"001", "002", "003", "004"});
    ListWork view;
    provision::UnitWork work(view);
    work.LoadList(list);
    // Rows are shown by index, so this is 003. Starting in the middle leaves 001 and 002 open
    // above it.
    work.ShowRow(2);
    work.Written(view.fields, "COM1");
    work.ReadBack(rowValues("003"), {}, "COM1");
    EXPECT_EQ(work.CurrentRow(), 3);
    work.Written(view.fields, "COM1");
    work.ReadBack(rowValues("004"), {}, "COM1");
    // 004 was the last row, so the search goes round to the top and stops at 001, the first one
    // still open.
    EXPECT_EQ(work.CurrentRow(), 0);
    EXPECT_EQ(view.fields, rowValues("001"));
    EXPECT_EQ(view.log.last(), "Объект 1 из 4: 001");
}

namespace {

// Keeps two more things a front end is told: why there is no row to write, and which rows belong
// to units that went away unchecked. The rows are kept as indexes, in the order they were
// reported.
struct OpenRowsView : testsupport::WorkRecorder
{
    void NoRowToWrite(const QString &why) override { whys << why; }
    void UnitSetAside(int index) override { setAside.push_back(index); }
    QStringList whys;
    std::vector<int> setAside;
};

} // namespace

// The rules of a row a unit may hold, on their own: from the record, from this run, each way of
// accounting for it, and what each bench may be given.
TEST(ObjectList, ARowAUnitMayHoldGoesToNoOtherUnitUntilItIsAccountedFor)
{
    using provision::OpenRowPolicy;
    QTemporaryDir dir;
    const QString list = listOf(dir, {"001", "002", "003"});
    const QString record = dir.filePath("record.csv");
    // What a fresh unit holds. It is passed as the unit's state before a write, and later reported
    // to stand for a unit that is not the one just written.
    const TDeviceSettings factory {u"042", u"+79161234567", u"", u"", u""};
    {
        // 001 written, its check never came; 002 written and differed.
        OpenRowsView view;
        provision::UnitWork work(view);
        work.StartRecord(record);
        work.LoadList(list);
        // The third argument is what the unit held before, and this write is not followed by a
        // read-back.
        work.Written(view.fields, "COM1", factory);
        EXPECT_TRUE(work.CheckAwaited());
        work.UnitGone();
        EXPECT_EQ(view.log.last(),
            "Прибор на этом порту записан как объект 001 (строка 2), но не проверен: отложите его "
            "и проверьте отдельно");
        // The front end gets the row's index as well as the line in the log, so it can act on the
        // row without reading the text.
        EXPECT_EQ(view.setAside, std::vector<int>({0}));
        work.ShowRow(1);
        work.Written(view.fields, "COM1", factory);
        // A number cut to its '+' makes the check fail, and these values also identify the unit:
        // reported again, they mean that the same one is still connected.
        TDeviceSettings cut = rowValues("002");
        cut.number2 = u"+";
        work.ReadBack(cut, {protocol::SettingsField::Number2}, "COM1");
        // The same unit, reported again, still holds it; another unit leaves it to be set aside.
        EXPECT_EQ(work.UnitReported(cut, "COM1").completed, std::nullopt);
        EXPECT_EQ(view.setAside.size(), 1u);
        // These values are neither the row's nor what was read back, so another unit must have
        // taken the port, and the one holding 002 is to be set aside.
        work.UnitReported(factory, "COM1");
        EXPECT_EQ(view.setAside, std::vector<int>({0, 1}));
        EXPECT_TRUE(view.log.last().endsWith("(строка 3), но прошитые настройки не совпали с "
                                             "записанными: отложите его и проверьте отдельно"));
    }
    // The next start: both open, as the record has them.
    OpenRowsView view;
    provision::UnitWork work(view);
    provision::UnitWork other(view);
    // The two benches work on one list and one record from here on: a policy set on the first
    // holds for the second, and a row held by one is not given to the other. Both report to the
    // same view.
    other.Share(work);
    work.StartRecord(record);
    work.SetOpenRowPolicy(OpenRowPolicy::PassOver);
    work.LoadList(list, false);
    // Checked before the entries are looked at. Nothing was kept in memory from the block above,
    // so both rows and their reasons come from the record.
    ASSERT_EQ(work.OpenRowsNow().size(), 2u);
    EXPECT_EQ(work.OpenRowsNow().at(0).reason, provision::OpenReason::Unchecked);
    EXPECT_EQ(work.OpenRowsNow().at(1).reason, provision::OpenReason::Differs);
    EXPECT_EQ(work.OpenRowsNow().at(0).at.date(), QDate::currentDate());
    // Passed over: neither bench is given them.
    work.StartAt(0);
    // Rows 0 and 1 are open and passed over, so the first bench gets row 2.
    EXPECT_EQ(work.CurrentRow(), 2);
    other.StartAt(0);
    // Row 2 is held by the first bench and the other two are passed over, so nothing is left. The
    // three unchecked rows in the text are these.
    EXPECT_EQ(other.RowToWrite(), std::nullopt);
    EXPECT_EQ(other.NoRowWhy(),
        "Строк для записи сейчас нет: не проверено 3, их держат другие места; строка придёт, "
        "когда одно из них её отдаст");
    // Asked: given, and asked before they are written.
    work.SetOpenRowPolicy(OpenRowPolicy::Ask);
    other.StartAt(0);
    // The row is still open, but now it is given, and the question before the write takes the
    // place of the refusal.
    ASSERT_EQ(other.CurrentRow(), 0);
    const std::vector<provision::UnitWork::Question> asked = other.BeforeWrite(factory, true);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, provision::UnitWork::Question::Kind::OpenRow);
    // The time of the first write stands between these two parts and changes with each run, so the
    // start and the end are compared on their own.
    EXPECT_TRUE(asked[0].text.startsWith("Строка 2 (001) записана в прибор в "));
    EXPECT_TRUE(asked[0].text.endsWith(", но проверки нет: прибор с этим номером может быть у вас. "
                                       "Записать её в этот прибор?"));
    // Before any report: the unit's state first.
    EXPECT_EQ(other.BeforeWrite(std::nullopt, false).front().text,
        "Прибор ещё не ответил: записать строку 2, не зная, что в нём?");
    // No to it: passed over for this run, the next one taken.
    other.PassOverOpenRow();
    // Row 1 is open as well, and under this policy it is given and would be asked about in its
    // turn.
    EXPECT_EQ(other.CurrentRow(), 1);
    // Told to write them: nothing asked.
    work.SetOpenRowPolicy(OpenRowPolicy::Take);
    EXPECT_TRUE(other.BeforeWrite(factory, true).empty());
    // A unit reporting 001's five values holds it: its check, recorded.
    EXPECT_EQ(other.UnitReported(rowValues("001"), "COM2").completed, 0);
    // The second bench took the report, and the first sees the row done, as the list is shared.
    EXPECT_TRUE(work.List()->rows()[0].done());
    EXPECT_EQ(work.OpenRowsLeft(), std::vector<int>({1}));
    // Read back from the file, to show that the check was recorded and not just marked in memory.
    // Its port is COM2, where the unit answered, and not COM1, where it had been written.
    const std::vector<provision::RecordRow> rows = provision::ReadRecordRows(record);
    EXPECT_EQ(rows.back().result, provision::RecordResult::Verified);
    EXPECT_EQ(rows.back().values, rowValues("001"));
    EXPECT_EQ(rows.back().port, "COM2");
}
