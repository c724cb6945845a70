#pragma once

#include "link/PortNaming.h"
#include "protocol/Frames.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <string>
#include <string_view>

// The program's own fixed texts.
namespace ui {

inline constexpr std::u16string_view kProductName = u"Конфигуратор ЛОРК \"Велрис-М\"";
inline constexpr std::u16string_view kMakerAttribution = u"(разработчик конфигуратора)";

// The main window's caption has two blanks before the attribution, the application title one.
inline constexpr std::u16string_view kWindowCaption
    = u"Конфигуратор ЛОРК \"Велрис-М\"  (разработчик конфигуратора)";
inline constexpr std::u16string_view kApplicationTitle
    = u"Конфигуратор ЛОРК \"Велрис-М\" (разработчик конфигуратора)";

inline constexpr std::u16string_view kHelpCaption = u"Справка";

// Captions of the window's controls.
inline constexpr std::u16string_view kPortLabel = u"№ COM-порта";
inline constexpr std::u16string_view kHelpButton = u"Инструкция по работе с программой";
inline constexpr std::u16string_view kDetectButton = u"Перевод прибора в режим настройки";
inline constexpr std::u16string_view kWriteButton = u"Записать настройки";
inline constexpr std::u16string_view kCurrentGroup = u"Текущие настройки прибора";
inline constexpr std::u16string_view kNewGroup = u"Новые настройки прибора";
inline constexpr std::u16string_view kLogName = u"Журнал";

// The labels of the settings fields, in the order of protocol::SettingsField.
inline constexpr std::array<std::u16string_view, 5> kCurrentFieldLabels {u"Номер объекта",
    u"Прошитый НОМЕР 1", u"Прошитый НОМЕР 2", u"Прошитый НОМЕР 3", u"Прошитый НОМЕР 4"};
inline constexpr std::array<std::u16string_view, 5> kNewFieldLabels {
    u"Номер объекта", u"Новый НОМЕР 1", u"Новый НОМЕР 2", u"Новый НОМЕР 3", u"Новый НОМЕР 4"};

// What each number is for, NUMBER 1 to 4.
inline constexpr std::array<std::u16string_view, 4> kNumberNotes {
    u"НОМЕР 1 - номер, на который будут осуществляться вызовы, когда задействована SIM1",
    u"НОМЕР 2 - номер, на который будут осуществляться вызовы, когда задействована SIM2",
    u"НОМЕР 3 - номер, на который будут отправлятся SMS, когда задействована SIM1",
    u"НОМЕР 4 - номер, на который будут отправлятся SMS, когда задействована SIM2"};

// The fields' texts at start.
inline constexpr std::u16string_view kDefaultNumber = u"+79990000000";
inline constexpr std::u16string_view kStartCurrentObjectNumber = u"НоО";
inline constexpr std::u16string_view kStartNewObjectNumber = u"123";

// Shown at a new-settings field that refused what arrived.
inline constexpr std::u16string_view kInputHint = u"Допустимы только цифры и знак +";

// The port box's tooltip; %1 is the number, %2 the device.
inline constexpr std::u16string_view kPortTooltip = u"COM%1: устройство %2";
inline constexpr std::u16string_view kNoSuchPortTooltip
    = u"COM%1: на этом компьютере нет такого порта";
// Put between a port and what the system knows of it.
inline constexpr std::u16string_view kPortDetailsDash = u" — ";
// The port box's list when no port is present.
inline constexpr std::u16string_view kNoPortsItem = u"Последовательные порты не найдены";

// Log lines of ports coming and going; %1 is the port, e.g. "COM34 (/dev/ttyUSB1)".
inline constexpr std::u16string_view kPortArrivedLine = u"Подключён порт %1";
inline constexpr std::u16string_view kPortLeftLine = u"Отключён порт %1";
inline constexpr std::u16string_view kPortVanishedLine = u"Порт %1 пропал сразу после подключения";
// Continues the line above while brltty runs.
inline constexpr std::u16string_view kBrailleServiceHint
    = u"; возможно, его заняла служба brltty (дисплеи Брайля). Если она не нужна: sudo apt remove "
      u"brltty";
inline constexpr std::u16string_view kAdapterBackLine = u"Адаптер снова подключён";

// The open button and the log lines of the port.
inline constexpr std::u16string_view kOpenCaption = u"Открыть порт";
inline constexpr std::u16string_view kCloseCaption = u"Закрыть порт";
inline constexpr std::u16string_view kPortOpenedLine = u"Открыт порт COM";
inline constexpr std::u16string_view kPortClosedLine = u"Закрыт порт COM";
inline constexpr std::u16string_view kOpenFailedPrefix = u"Ошибка открытия COM-порта: ";

// The line ends are part of the text: CR LF after the first two lines, LF CR after the others.
inline constexpr std::u16string_view kHelpText
    = u"1. Выберите нужный порт и нажмите кнопку \"Открыть порт\"\r\n"
      u"2. Подайте питание на прибор и нажмите кнопку \"Перевод прибора в режим настройки\"\r\n"
      u"3. Дождитесь появления сообщения \"Настройки прибора получены\"\n\r"
      u"4. Нажмите кнопку \"Записать настройки\"\n\r"
      u"5. Для проверки того, что настройки записаны корректно \n\r"
      u"    используйте кнопку \"Перевод прибора в режим настройки\"\n\r"
      u"\n\r"
      u"Программатор ЛОРК \"Велрис-М\"\n\r"
      u"Программа поставляется как есть, без каких-либо гарантий.\n\r"
      u"Вопросы о работе программы направляйте поставщику прибора.";

// The context menus' items.
inline constexpr std::u16string_view kTransferAction = u"Перенести в новые настройки";
inline constexpr std::u16string_view kSaveSettingsAction = u"Сохранить новые настройки в файл…";
inline constexpr std::u16string_view kLoadSettingsAction = u"Загрузить новые настройки из файла…";
inline constexpr std::u16string_view kStepObjectNumberAction
    = u"Следующий номер объекта после проверки";
inline constexpr std::u16string_view kRecordAction = u"Вести протокол записи…";
inline constexpr std::u16string_view kSaveLogAction = u"Сохранить журнал…";

// The file dialogs' filters.
inline constexpr std::u16string_view kSettingsFilter = u"Файлы настроек (*.ini);;Все файлы (*)";
inline constexpr std::u16string_view kRecordFilter = u"Протоколы записи (*.csv);;Все файлы (*)";
inline constexpr std::u16string_view kLogFilter = u"Текстовые файлы (*.txt);;Все файлы (*)";

// Log lines of the operator's files; the path follows.
inline constexpr std::u16string_view kSettingsLoadedLine = u"Новые настройки загружены из файла ";
inline constexpr std::u16string_view kSettingsSavedLine = u"Новые настройки сохранены в файл ";
inline constexpr std::u16string_view kRecordStartedLine = u"Протокол записи ведётся в файл ";
inline constexpr std::u16string_view kRecordStoppedLine = u"Протокол записи остановлен";
inline constexpr std::u16string_view kLogSavedLine = u"Журнал сохранён в файл ";
// The reason follows.
inline constexpr std::u16string_view kRecordFailedLine = u"Протокол записи не дополнен: ";
inline constexpr std::u16string_view kNotSteppedLine = u"Номер объекта не увеличен: ";

// Refusals of the operator's files; the reason follows the prefix.
inline constexpr std::u16string_view kSettingsNotLoaded = u"Файл настроек не загружен: ";
inline constexpr std::u16string_view kSettingsNotSaved = u"Файл настроек не сохранён: ";
inline constexpr std::u16string_view kRecordNotStarted = u"Протокол записи не начат: ";
inline constexpr std::u16string_view kLogNotSaved = u"Журнал не сохранён: ";
inline constexpr std::u16string_view kCannotOpenFile = u"не удалось открыть файл: ";
inline constexpr std::u16string_view kCannotReadFile = u"не удалось прочитать файл: ";
// %1 is the limit in KB.
inline constexpr std::u16string_view kFileTooBig = u"файл больше %1 КБ";
inline constexpr std::u16string_view kNotSettingsIni = u"это не файл настроек в формате INI";
// %1 is the key.
inline constexpr std::u16string_view kMissingKey = u"нет значения «%1»";
// %1 is the field's label, %2 its limit.
inline constexpr std::u16string_view kOverLimit = u"в поле «%1» больше %2 символов";

// Why the object number did not step on; %1 is its text.
inline constexpr std::u16string_view kObjectNumberEmpty = u"поле пусто";
inline constexpr std::u16string_view kObjectNumberNotNumber = u"«%1» — не число";
inline constexpr std::u16string_view kObjectNumberLast
    = u"«%1» — наибольший номер, который вмещает поле";

// The record's columns.
inline constexpr std::u16string_view kRecordHeader
    = u"Дата;Время;Порт;Номер объекта;НОМЕР 1;НОМЕР 2;НОМЕР 3;НОМЕР 4;Результат";

// The saved log's line on the system; %1 system, %2 kernel, %3 its version, %4 processor, %5 Qt.
inline constexpr std::u16string_view kSystemLine = u"Система: %1 (%2 %3, %4), Qt %5";

// The record's results.
inline constexpr std::u16string_view kRecordWritten = u"записано";
inline constexpr std::u16string_view kRecordEqual = u"совпадают";
inline constexpr std::u16string_view kRecordDiffers = u"не совпадают: ";

inline QString ToQString(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

inline QString NewFieldLabel(protocol::SettingsField field)
{
    return ToQString(kNewFieldLabels[static_cast<std::size_t>(field)]);
}

// "COM34 (/dev/ttyUSB1)"; a Windows port is its COM name alone.
inline QString PortTitle(int comNumber, const std::string &path)
{
    const QString com = QStringLiteral("COM%1").arg(comNumber);
    const QString shown = QString::fromStdString(path);
    if (shown.isEmpty() || shown == com || shown == QStringLiteral("\\\\.\\") + com)
        return com;
    return com + QStringLiteral(" (%1)").arg(shown);
}

// What the system knows of a port: "USB2.0-Serial, QinHeng Electronics"; empty when nothing.
inline QString PortDetails(const seriallink::PortInfo &port)
{
    QStringList known;
    for (const std::string *text : {&port.description, &port.manufacturer}) {
        if (!text->empty())
            known << QString::fromStdString(*text);
    }
    return known.join(QStringLiteral(", "));
}

// The port box's tooltip for comNumber; port is the device it stands for.
inline QString PortTooltip(int comNumber, const std::optional<seriallink::PortInfo> &port)
{
    if (!port)
        return ToQString(kNoSuchPortTooltip).arg(comNumber);
    const QString details = PortDetails(*port);
    return ToQString(kPortTooltip).arg(comNumber).arg(QString::fromStdString(port->path))
        + (details.isEmpty() ? QString() : ToQString(kPortDetailsDash) + details);
}

// An item of the port box's list: "COM33 — /dev/ttyUSB0, USB2.0-Serial (QinHeng Electronics)".
inline QString PortListItem(const seriallink::PortInfo &port)
{
    const QString com = QStringLiteral("COM%1").arg(port.comNumber);
    QStringList parts;
    if (PortTitle(port.comNumber, port.path) != com)
        parts << QString::fromStdString(port.path);
    const QString description = QString::fromStdString(port.description);
    const QString maker = QString::fromStdString(port.manufacturer);
    if (!description.isEmpty() && !maker.isEmpty())
        parts << description + QStringLiteral(" (%1)").arg(maker);
    else if (!description.isEmpty() || !maker.isEmpty())
        parts << description + maker;
    return parts.isEmpty() ? com
                           : com + ToQString(kPortDetailsDash) + parts.join(QStringLiteral(", "));
}

// "Подключён порт COM34 (/dev/ttyUSB1) — USB2.0-Serial, QinHeng Electronics"
inline QString PortArrivedLine(const seriallink::PortInfo &port)
{
    const QString details = PortDetails(port);
    return ToQString(kPortArrivedLine).arg(PortTitle(port.comNumber, port.path))
        + (details.isEmpty() ? QString() : ToQString(kPortDetailsDash) + details);
}

// Why a new-settings text cannot go to a device, naming its field.
inline QString UnstorableFieldText(protocol::SettingsField field)
{
    return QStringLiteral("в поле «%1» есть символы, которые прибор не сохранит. %2")
        .arg(NewFieldLabel(field), ToQString(kInputHint));
}

// The error box of a write refused for such a text.
inline QString NotWrittenMessage(protocol::SettingsField field)
{
    return QStringLiteral("Настройки не записаны: ") + UnstorableFieldText(field);
}

} // namespace ui
