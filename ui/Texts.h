#pragma once

#include "link/PortNaming.h"
#include "protocol/Frames.h"
#include "provision/Messages.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <string>
#include <string_view>

// The program's own fixed texts.
namespace ui {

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
// What a screen reader calls the settings' fields, %1 being the value's name ("НОМЕР 1"): the
// labels of the two groups' object numbers are alike.
inline constexpr std::u16string_view kCurrentFieldName = u"%1, прошитый";
inline constexpr std::u16string_view kNewFieldName = u"%1, новый";
// What it calls the port box's arrows.
inline constexpr std::u16string_view kPortUpName = u"Увеличить номер порта";
inline constexpr std::u16string_view kPortDownName = u"Уменьшить номер порта";

// The label of a current-settings number; %1 is its name, "НОМЕР 1". The new ones' labels are
// provision::NewFieldLabel.
inline constexpr std::u16string_view kCurrentNumberLabel = u"Прошитый %1";

// What each number is for, NUMBER 1 to 4: the labels under the new settings.
using provision::kNumberNotes;

// The fields' texts at start.
inline constexpr std::u16string_view kDefaultNumber = u"+79990000000";
inline constexpr std::u16string_view kStartCurrentObjectNumber = u"НоО";
inline constexpr std::u16string_view kStartNewObjectNumber = u"123";

// The port box's tooltip; %1 is the number, %2 the device.
inline constexpr std::u16string_view kPortTooltip = u"COM%1: устройство %2";
inline constexpr std::u16string_view kNoSuchPortTooltip
    = u"COM%1: на этом компьютере нет такого порта";
// The open button.
inline constexpr std::u16string_view kOpenCaption = u"Открыть порт";
inline constexpr std::u16string_view kCloseCaption = u"Закрыть порт";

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

// What "velris-configurator --help" prints; %1 is the program's name. Qt's own options (-platform,
// -style, ...) are passed on to the window.
inline constexpr std::u16string_view kUsage
    = u"Использование: %1 [--help | --version]\n"
      u"\n"
      u"Конфигуратор ЛОРК \"Велрис-М\": окно, в котором через последовательный порт читают и\n"
      u"записывают номер объекта и четыре номера прибора. Без этих ключей открывает окно.\n"
      u"\n"
      u"  -h, --help     показать эту справку и выйти\n"
      u"  -v, --version  показать версию и выйти\n"
      u"\n"
      u"Для оболочки и сценариев: velris-cli --help.\n";

// The context menus' items.
inline constexpr std::u16string_view kTransferAction = u"Перенести в новые настройки";
inline constexpr std::u16string_view kSaveSettingsAction = u"Сохранить новые настройки в файл…";
inline constexpr std::u16string_view kLoadSettingsAction = u"Загрузить новые настройки из файла…";
inline constexpr std::u16string_view kStepObjectNumberAction
    = u"Следующий номер объекта после проверки";
inline constexpr std::u16string_view kLoadListAction = u"Загрузить список объектов…";
inline constexpr std::u16string_view kShowListAction = u"Список объектов…";
inline constexpr std::u16string_view kCloseListAction = u"Закрыть список объектов";
inline constexpr std::u16string_view kSharedStoreAction = u"Общая база списков…";
inline constexpr std::u16string_view kRecordAction = u"Вести протокол записи…";
inline constexpr std::u16string_view kSaveLogAction = u"Сохранить журнал…";
// The reports made from the record that is on (and the list loaded).
inline constexpr std::u16string_view kProtocolReportAction = u"Отчёт для пульта…";
inline constexpr std::u16string_view kSiteSheetsAction = u"Листы объектов…";
// The reports' save dialog's tick.
inline constexpr std::u16string_view kOpenReportTick = u"Открыть в программе просмотра PDF";
// The system has no program to open it with; %1 is the file.
inline constexpr std::u16string_view kNoReportViewer
    = u"Файл %1 не открыт: в системе нет программы для просмотра PDF";

// The file dialogs' filters.
inline constexpr std::u16string_view kSettingsFilter = u"Файлы настроек (*.ini);;Все файлы (*)";
inline constexpr std::u16string_view kRecordFilter = u"Протоколы записи (*.csv);;Все файлы (*)";
inline constexpr std::u16string_view kLogFilter = u"Текстовые файлы (*.txt);;Все файлы (*)";
inline constexpr std::u16string_view kListFilter = u"Списки объектов (*.csv);;Все файлы (*)";
inline constexpr std::u16string_view kReportFilter = u"Документы PDF (*.pdf);;Все файлы (*)";

// The list dialog's box that finds an object number.
inline constexpr std::u16string_view kListFilterLabel = u"Найти номер объекта:";
// The list dialog's mark of the row in the new settings, in a column of its own; what a screen
// reader says of it; the column's name for a screen reader.
inline constexpr std::u16string_view kNextRowMark = u"▶";
inline constexpr std::u16string_view kNextRowSpoken = u"в новых настройках";
// What a screen reader says of a cell with nothing in it.
inline constexpr std::u16string_view kEmptyCellSpoken = u"пусто";
inline constexpr std::u16string_view kNextRowColumn = u"Следующий";
// A row's state and the bench that did it: "проверен (office-pc:COM3)".
inline constexpr std::u16string_view kRowStateBench = u"%1 (%2)";
// The line under the list's table: verified, rows, differing, left.
inline constexpr std::u16string_view kListCount
    = u"Проверено %1 из %2, не совпадают %3, осталось %4";
// Asked when a row already verified is picked to go into the new settings; %1 is its object
// number, %2 its line.
inline constexpr std::u16string_view kPickDoneRowQuestion
    = u"Объект %1 (строка %2) уже прошит и проверен. Поставить его в новые настройки?";

// The dialog of the shared database of lists.
inline constexpr std::u16string_view kStoreAddressLabel = u"Адрес базы:";
inline constexpr std::u16string_view kStoreAddressHint = u"postgresql://пользователь@сервер/база";
inline constexpr std::u16string_view kStorePasswordLabel = u"Пароль:";
inline constexpr std::u16string_view kStorePasswordHint
    = u"пусто — из PGPASSWORD или файла ~/.pgpass";
inline constexpr std::u16string_view kStoreOperatorLabel = u"Оператор:";
inline constexpr std::u16string_view kCheckStoreButton = u"Проверить подключение";
inline constexpr std::u16string_view kWorkStoredListButton = u"Работать по этому списку";
inline constexpr std::u16string_view kLoadStoredListButton = u"Загрузить список в базу…";
// A list's name in the database is its file's, as velris-cli list-load names it.
inline constexpr std::u16string_view kListFileUnnamed
    = u"Список не загружен в общую базу: его имя — имя файла, а у файла «%1» оно пустое";
inline constexpr std::u16string_view kStoredListsLabel = u"Списки в базе:";

inline QString ToQString(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

// A current-settings field's label: "Номер объекта", "Прошитый НОМЕР 1" …
inline QString CurrentFieldLabel(protocol::SettingsField field)
{
    if (field == protocol::SettingsField::ObjectNumber)
        return provision::FieldName(field);
    return ToQString(kCurrentNumberLabel).arg(provision::FieldName(field));
}

// The port box's tooltip for comNumber; port is the device it stands for.
inline QString PortTooltip(int comNumber, const std::optional<seriallink::PortInfo> &port)
{
    if (!port)
        return ToQString(kNoSuchPortTooltip).arg(comNumber);
    const QString details = provision::PortDetails(*port);
    return ToQString(kPortTooltip)
               .arg(QString::number(comNumber), QString::fromStdString(port->path))
        + (details.isEmpty() ? QString() : provision::kDetailsDash + details);
}

} // namespace ui
