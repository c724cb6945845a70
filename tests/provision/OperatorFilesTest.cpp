// The operator's files without a window: settings files, the record's rows, the saved log, and
// the object number's step. OperatorFilesPosixTest.cpp has the failures only POSIX systems can
// stage.

#include "provision/SettingsFile.h"
#include "provision/SupportLog.h"
#include "provision/UnitWork.h"
#include "provision/WriteRecord.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

const protocol::TDeviceSettings kSettings {
    u"007", u"+79990000001", u"+79990000002", u"89990000003", u""};

QString write(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The load's error box text, or an empty text when it loaded.
QString loadError(const QString &path, protocol::TDeviceSettings *loaded = nullptr)
{
    try {
        const protocol::TDeviceSettings settings = provision::LoadSettingsFile(path);
        if (loaded != nullptr)
            *loaded = settings;
        return QString();
    } catch (const std::runtime_error &e) {
        return QString::fromUtf8(e.what());
    }
}

const QByteArray kGood = "[Velris-M]\n"
                         "ObjectNumber=123\n"
                         "Number1=+79990000000\n"
                         "Number2=+79990000000\n"
                         "Number3=+79990000000\n"
                         "Number4=+79990000000\n";

} // namespace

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
    QByteArray tooBig = kGood + "; " + QByteArray(64 * 1024, 'x') + '\n';
    const Row rows[] = {
        {"good", kGood, {}},
        {"other keys, comments and CR LF are fine",
            "; saved by hand\r\n[Other]\r\nKey=1\r\n" + QByteArray(kGood).replace("\n", "\r\n")
                + "Extra=x\r\n",
            {}},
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
        {"not INI", "Номер объекта: 123\nНОМЕР 1: +79990000000\n",
            notLoaded + "это не файл настроек в формате INI"},
        {"binary", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
            notLoaded + "это не файл настроек в формате INI"},
        {"too big", tooBig, notLoaded + "файл больше 64 КБ"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        protocol::TDeviceSettings loaded;
        EXPECT_EQ(loadError(write(dir, "settings.ini", row.bytes), &loaded).toStdString(),
            row.error.toStdString());
        if (row.error.isEmpty()) {
            EXPECT_EQ(loaded,
                (protocol::TDeviceSettings {
                    u"123", u"+79990000000", u"+79990000000", u"+79990000000", u"+79990000000"}));
        }
    }

    SCOPED_TRACE("unreadable");
    EXPECT_TRUE(loadError(dir.path()).startsWith(notLoaded + "не удалось"));
    EXPECT_TRUE(loadError(dir.filePath("missing.ini")).startsWith(notLoaded + "не удалось"));
}

TEST(SettingsFile, SavesAWholeNewFileThatLoadsBack)
{
    QTemporaryDir dir;
    const QString path = write(dir, "settings.ini", "[Velris-M]\nOld=1\n");
    provision::SaveSettingsFile(path, kSettings);
    EXPECT_EQ(read(path),
        "[Velris-M]\nObjectNumber=007\nNumber1=+79990000001\nNumber2=+79990000002\n"
        "Number3=89990000003\nNumber4=\n");
    protocol::TDeviceSettings loaded;
    EXPECT_EQ(loadError(path, &loaded), QString());
    EXPECT_EQ(loaded, kSettings);

    // What could not be loaded again is not saved.
    protocol::TDeviceSettings bad = kSettings;
    bad.number3 = u"+7 999";
    EXPECT_THROW(provision::SaveSettingsFile(path, bad), std::runtime_error);
    EXPECT_EQ(loadError(path, &loaded), QString());
    EXPECT_EQ(loaded, kSettings);
}

TEST(WriteRecord, RowsAreAppendedBehindOneHeaderWithNumbersAsText)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("record.csv");
    const provision::WriteRecord::Row row {
        "2026-12-15", "16:20:01", "COM33 (/dev/ttyUSB0)", kSettings, "записано"};
    const QByteArray line
        = "2026-12-15;16:20:01;COM33 (/dev/ttyUSB0);=\"007\";=\"+79990000001\";=\"+79990000002\";"
          "=\"89990000003\";=\"\";записано\r\n";
    EXPECT_EQ(provision::WriteRecord::Line(row), line);

    for (int run = 0; run < 2; ++run) {
        provision::WriteRecord record;
        record.Start(path);
        EXPECT_EQ(record.Add(row), std::nullopt);
    }
    EXPECT_EQ(read(path),
        "\xEF\xBB\xBF"
        "Дата;Время;Порт;Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4;Результат\r\n"
            + line + line);

    // A free-text field with the separator or a quote is quoted.
    provision::WriteRecord::Row odd = row;
    odd.port = "a;b \"c\"";
    EXPECT_TRUE(provision::WriteRecord::Line(odd).contains(";\"a;b \"\"c\"\"\";"));
}

TEST(SupportLog, LinesAndBytesInTheOrderTheyCameWithTheirTimes)
{
    provision::SupportLog log;
    log.AddLine("Открыт порт COM1");
    log.AddBytes(true, QByteArray::fromHex("55AA55AA55AA"));
    log.AddBytes(false, QByteArray::fromHex("11223344"));
    log.AddLine("");
    log.AddLine("Обнаружен прибор");
    const QStringList lines = log.Text({"Программа", "Система"}).split('\n');
    const QString stamp = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  ");
    const QString expected[]
        = {"Программа", "Система", stamp + "Открыт порт COM1", stamp + "→ 55 AA 55 AA 55 AA",
            stamp + "← 11 22 33 44", stamp, stamp + "Обнаружен прибор", ""};
    ASSERT_EQ(lines.size(), qsizetype(std::size(expected)));
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpression pattern(QRegularExpression::anchoredPattern(
            i < 2 || i == 7 ? QRegularExpression::escape(expected[i]) : expected[i]));
        EXPECT_TRUE(pattern.match(lines[i]).hasMatch()) << lines[i].toStdString();
    }
}

TEST(SupportLog, KeepsTheNewestLinesOfEach)
{
    provision::SupportLog log;
    for (std::size_t i = 0; i < provision::SupportLog::kLineLimit + 5; ++i) {
        log.AddLine(QString::number(i));
        log.AddBytes(false, QByteArray(1, char(i)));
    }
    const QStringList lines = log.Text({}).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), qsizetype(2 * provision::SupportLog::kLineLimit));
    EXPECT_TRUE(lines.front().endsWith("  5"));
    EXPECT_TRUE(lines.back().endsWith(QStringLiteral("  ← %1").arg(
        QString::number((provision::SupportLog::kLineLimit + 4) % 256, 16)
            .toUpper()
            .rightJustified(2, '0'))));
}

TEST(ObjectNumber, StepsOnKeepingItsWidth)
{
    struct Row
    {
        QString text;
        QString next; // empty: stays
        QString why;
    };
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
        const auto next = provision::NextObjectNumber(row.text, 3, &why);
        EXPECT_EQ(next.value_or(QString()), row.next);
        EXPECT_EQ(why, row.why);
    }
}
