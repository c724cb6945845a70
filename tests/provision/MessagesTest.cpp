// The words the operator reads for what the lower layers carry: errors, ports, the exchange.

#include "provision/Messages.h"

#include "protocol/DeviceExchange.h"

#include <gtest/gtest.h>

namespace {

using seriallink::OpenRefusal;
using seriallink::PortError;

// ErrorText takes an exception_ptr, so the error is wrapped before it is handed over. E is deduced
// from the argument, and make_exception_ptr copies by that static type: a parameter of a base
// class here would slice the error down to its base and lose what its text is made of.
template <class E> QString boxText(const E &error)
{
    return provision::ErrorText(std::make_exception_ptr(error));
}

} // namespace

TEST(Messages, NameTheFieldOfATextAUnitWouldNotStoreByItsLabel)
{
    using F = protocol::SettingsField;
    // The labels are written out here instead of being asked of the program, so a label changed
    // there fails the test. The four numbers carry the word «Новый», which the read-back line and
    // the record's columns leave out.
    const std::pair<F, QString> rows[] = {
        {F::ObjectNumber, QStringLiteral("Номер объекта")},
        {F::Number1, QStringLiteral("Новый НОМЕР 1")},
        {F::Number2, QStringLiteral("Новый НОМЕР 2")},
        {F::Number3, QStringLiteral("Новый НОМЕР 3")},
        {F::Number4, QStringLiteral("Новый НОМЕР 4")},
    };
    for (const auto &[field, label] : rows) {
        SCOPED_TRACE(label.toStdString());
        EXPECT_EQ(boxText(protocol::UnstorableSettingsError(field)),
            QStringLiteral("Настройки не записаны: в поле «") + label
                + QStringLiteral(
                    "» есть символы, которые прибор не сохранит. Допустимы только цифры и знак +"));
    }
}

TEST(Messages, WordThePortsErrorsAndKeepTheComponentsOwnEnglish)
{
    const std::string device = "/dev/ttyUSB0";
    // A refusal carries the details its kind needs, and the text is built from them. The program's
    // name holds "%1" on purpose: chained QString::arg calls would take it for a place of their
    // own and put a later value there, while the expected text keeps it as it is.
    OpenRefusal busy = OpenRefusal::of(OpenRefusal::Kind::Busy);
    busy.pid = 4242;
    busy.program = "minicom %1";
    OpenRefusal stale = OpenRefusal::of(OpenRefusal::Kind::StaleLock);
    stale.pid = 77;
    stale.owner = "ivan";
    stale.lockFile = "/run/lock/LCK..ttyUSB0";
    OpenRefusal denied = OpenRefusal::of(OpenRefusal::Kind::NoPermission);
    denied.owner = "root";
    denied.group = "tty";
    // The mode is an octal literal, 400 in decimal, and the operator must read it in octal, as
    // "0620".
    denied.mode = 0620;
    struct Row
    {
        const char *name;
        PortError error;
        QString text;
    };
    // The number and the path decide how a port is named. 33 with a path gives "COM33
    // (/dev/ttyUSB0)", number 0 leaves the path alone, and a path that is itself the COM name is
    // not repeated in brackets. The first three kinds keep English texts, and those name at most
    // the COM number.
    const Row rows[] = {
        {"no such number", PortError(PortError::Kind::InvalidNumber, 5, ""),
            "Invalid port number (COM5)"},
        {"cannot open", PortError(PortError::Kind::CannotOpen, 4, device),
            "Can't open device COM4"},
        {"line settings", PortError(PortError::Kind::LineSettings, 4, device),
            "Error setting parameters from DCB"},
        {"open here", PortError(PortError::Kind::OpenHere, 33, device),
            "Порт COM33 (/dev/ttyUSB0) уже открыт в этой программе"},
        {"lost", PortError(PortError::Kind::DeviceLost, 33, device),
            "Связь с прибором на COM33 (/dev/ttyUSB0) потеряна: адаптер отключён или обесточен. "
            "Порт закрыт"},
        {"a path alone", PortError(PortError::Kind::DeviceLost, 0, "/dev/pts/7"),
            "Связь с прибором на /dev/pts/7 потеряна: адаптер отключён или обесточен. Порт "
            "закрыт"},
        {"busy, a name with a place holder in it", PortError(busy, 33, device),
            "Порт COM33 (/dev/ttyUSB0) занят программой minicom %1 (процесс 4242). Закройте её и "
            "откройте порт снова"},
        {"stale lock", PortError(stale, 33, device),
            "Порт COM33 (/dev/ttyUSB0) заблокирован файлом /run/lock/LCK..ttyUSB0, который "
            "оставила завершившаяся программа (процесс 77, пользователь ivan). Удалите его (sudo "
            "rm /run/lock/LCK..ttyUSB0) и откройте порт снова"},
        {"no permission", PortError(denied, 33, device),
            "Нет прав на порт COM33 (/dev/ttyUSB0): он принадлежит root:tty, права 0620"},
        {"a Windows port is its COM name", PortError(PortError::Kind::OpenHere, 12, "\\\\.\\COM12"),
            "Порт COM12 уже открыт в этой программе"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(boxText(row.error), row.text);
    }
}

TEST(Messages, WordASettingsFrameThatDidNotLeave)
{
    EXPECT_EQ(boxText(protocol::SettingsNotSentError()),
        "Настройки не переданы прибору: порт не отправил их за 1000 мс. Проверьте подключение и "
        "повторите запись.");
    // An exception with no wording of its own passes its what() through, Cyrillic included.
    // Something thrown that is no std::exception, an int here, gives an empty string.
    EXPECT_EQ(boxText(std::runtime_error("как есть")), "как есть");
    EXPECT_EQ(provision::ErrorText(std::make_exception_ptr(42)), QString());
}

TEST(Messages, NameTheDifferingFieldsInWindowOrder)
{
    using F = protocol::SettingsField;
    // No differing fields means a match, so the empty list has a sentence of its own.
    EXPECT_EQ(provision::ReadBackLine({}), "Прошитые настройки совпадают с записанными");
    EXPECT_EQ(provision::ReadBackLine({F::ObjectNumber, F::Number2, F::Number4}),
        "Прошитые настройки не совпадают с записанными: номер объекта, НОМЕР 2, НОМЕР 4");
    // The default form begins with the same nine columns as the plain one and adds nine more after
    // the result, so a cell of the plain form keeps its place in the longer one.
    EXPECT_EQ(provision::RecordColumns(provision::RecordForm::Plain).join(';'),
        "Дата;Время;Порт;Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4;Результат");
    EXPECT_EQ(provision::RecordColumns().join(';'),
        "Дата;Время;Порт;Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4;Результат;Оператор;"
        "Компьютер;Версия;Было: номер объекта;Было: НОМЕР 1;Было: НОМЕР 2;Было: НОМЕР 3;"
        "Было: НОМЕР 4;Хеш");
}

// The record's result cell is written in one place and read back into what it says in one place:
// each text the program writes reads back as the row it came from.
TEST(Messages, ARecordsResultReadsBackAsItWasWritten)
{
    using F = protocol::SettingsField;
    using provision::RecordResult;
    // The values that were to be written. A result that differs names just the fields that came
    // back otherwise, so in the cases below the fields left out of the text equal these.
    const protocol::TDeviceSettings meant {u"010", u"+7999123", u"", u"", u""};
    struct Case
    {
        const char *text;
        RecordResult result;
        std::vector<F> differing;
        protocol::TDeviceSettings readBack;
        bool valuesReadBack;
    };
    // An empty value is written as "(пусто)", which keeps it apart from a field named without a
    // value. The value "+7, 8" holds the separator of the list itself, and must still be read as
    // one value of НОМЕР 4.
    const Case cases[] = {
        {"записано", RecordResult::Written, {}, {}, false},
        {"совпадают", RecordResult::Verified, {}, {}, false},
        {"не совпадают: номер объекта 042, НОМЕР 2 +7999123", RecordResult::Differs,
            {F::ObjectNumber, F::Number2}, {u"042", u"+7999123", u"+7999123", u"", u""}, false},
        {"не совпадают: НОМЕР 1 (пусто), НОМЕР 4 +7, 8", RecordResult::Differs,
            {F::Number1, F::Number4}, {u"010", u"", u"", u"", u"+7, 8"}, false},
        // The record's earlier rows named the fields alone.
        {"не совпадают: НОМЕР 2, НОМЕР 4", RecordResult::Differs, {F::Number2, F::Number4}, {},
            true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<provision::ReadResult> read
            = provision::ReadRecordResult(QString::fromUtf8(c.text));
        // The checks below dereference the result, so a text that was not understood has to stop
        // the test here.
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->result, c.result);
        EXPECT_EQ(read->differing, c.differing);
        if (c.result == RecordResult::Differs) {
            EXPECT_EQ(read->valuesNamed, !c.valuesReadBack);
        }
        // The way back: a row built from the same case must give the very text that was read
        // above. With valuesReadBack set, the text names the fields without their values.
        provision::RecordRow row;
        row.values = meant;
        row.result = c.result;
        row.differing = c.differing;
        row.readBack = c.readBack;
        row.valuesReadBack = c.valuesReadBack;
        EXPECT_EQ(provision::RecordResultText(row), c.text);
        // The text holds values for the differing fields alone, so the others are not compared.
        if (c.result == RecordResult::Differs && !c.valuesReadBack) {
            for (const F field : c.differing)
                EXPECT_EQ(protocol::FieldText(read->readBack, field),
                    protocol::FieldText(c.readBack, field));
        }
    }
    // Refused whole, not read in part: a blank too many, no field after the colon, a field that
    // does not exist, fields out of window order, a value for one field but not for the next, and
    // an unknown word.
    for (const char *text : {"", "совпадают ", "не совпадают: ", "не совпадают: НОМЕР 5",
             "не совпадают: НОМЕР 2, номер объекта", "не совпадают: НОМЕР 2 +7, НОМЕР 3",
             "проверено"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(provision::ReadRecordResult(QString::fromUtf8(text)).has_value());
    }
}
