/*
 * Holds every text of the two reports and of the command line as a shared constant, with numbered
 * markers where values go. Some are whole lines, others are clauses made to be put into another
 * text: a reason goes into a message about an object or a line, and that message goes after the
 * colon of a "not made" text. So the letter case, the ending and the order of markers of one text
 * depend on where it is inserted.
 */
#pragma once

#include <QString>

// The reports' own texts: what the documents say, and what velris-report and the window say of
// them. Paths and values go in with one pass of QString::arg.
namespace report {

// The protocol for the centre.
inline const QString kProtocolTitle
    = QStringLiteral("Протокол записи приборов ЛОРК \"Велрис-М\" для пульта");
inline const QString kListHead = QStringLiteral("Список: %1");
inline const QString kNoList = QStringLiteral("не указан");
inline const QString kRecordHead = QStringLiteral("Протокол записи: %1");
inline const QString kDatesHead = QStringLiteral("Даты: %1");
// A span of days: from, to.
inline const QString kDateSpan = QStringLiteral("%1 — %2");
// This and kDateTo are for a span with one open end, and bring their own preposition; kDateSpan
// has both ends and needs none.
inline const QString kDateFrom = QStringLiteral("с %1");
inline const QString kDateTo = QStringLiteral("по %1");
inline const QString kBenchesHead = QStringLiteral("Компьютеры и порты: %1");
inline const QString kOperatorsHead = QStringLiteral("Операторы: %1");
inline const QString kVersionsHead = QStringLiteral("Версия программы записи: %1");
inline const QString kNoOperators = QStringLiteral("не указаны в протоколе записи");
inline const QString kNoVersion = QStringLiteral("не указана в протоколе записи");
inline const QString kVerifiedCount = QStringLiteral("Проверено: %1");
inline const QString kDiffersCount = QStringLiteral("Не совпали: %1");
inline const QString kSetAsideCount
    = QStringLiteral("Могут хранить номер (записаны без проверки, отложены): %1");
inline const QString kLeftCount = QStringLiteral("Осталось строк списка: %1");
// Worded to stand in place of a number: after the colon of kLeftCount it reads "Осталось строк
// списка: — (список не указан)".
inline const QString kLeftUnknown = QStringLiteral("— (список не указан)");
inline const QString kListLineColumn = QStringLiteral("Строка списка");
inline const QString kRecordLineColumn = QStringLiteral("Строка протокола");
inline const QString kBeforeColumn = QStringLiteral("Было");
inline const QString kResultColumn = QStringLiteral("Результат");
inline const QString kTimeColumn = QStringLiteral("Время");
inline const QString kOperatorColumn = QStringLiteral("Оператор");
// The marks that make a unit stand out in print, whatever the printer's colours.
inline const QString kDiffersMark = QStringLiteral("✗");
// The two marks are written out again in kDiffersResult, kSetAsideResult and kLegend, so a changed
// mark has to be changed there too. The font must have both signs.
inline const QString kSetAsideMark = QStringLiteral("⚠");
// Carries no mark and no capitals, unlike the two results that call for attention.
inline const QString kVerifiedResult = QStringLiteral("проверен");
// %1: the fields that differ, each with the value read back.
inline const QString kDiffersResult = QStringLiteral("✗ НЕ СОВПАДАЮТ: %1");
inline const QString kSetAsideResult = QStringLiteral("⚠ ЗАПИСАН БЕЗ ПРОВЕРКИ: отложить");
// A unit whose row is not in the list given.
inline const QString kNotInList = QStringLiteral("нет в списке");
// Explains both marks to the reader, so its signs must be the ones printed beside the units.
inline const QString kLegend
    = QStringLiteral("✗ — прочитанные настройки не совпали с записанными. ⚠ — настройки "
                     "отправлены, но не проверены: прибор может хранить номер объекта, его "
                     "нужно отложить и проверить.");
inline const QString kTipHead
    = QStringLiteral("Хеш последней строки протокола записи (вершина цепочки): %1");
inline const QString kSkippedHead
    = QStringLiteral("Строк протокола записи не прочитано и пропущено: %1");
// For a record without hashes, where kTipHead would have nothing to show.
inline const QString kNoChain = QStringLiteral(
    "В протоколе записи нет цепочки хешей: он записан версией программы, которая их не вела.");
inline const QString kMadeBy = QStringLiteral("Составлен программой velris-report %1, %2");
// The page's number and the pages in all.
inline const QString kPageOf = QStringLiteral("стр. %1 из %2");

// The sheets of the sites.
inline const QString kSheetTitle = QStringLiteral("Объект %1");
// Serves twice: it is printed below the title of each sheet and is also given to the Document when
// a SheetLayout is made.
inline const QString kSheetSubtitle
    = QStringLiteral("Прибор ЛОРК \"Велрис-М\": записанные и проверенные настройки");
// A site's column and its value: "Адрес: ул. Лесная, 1".
inline const QString kSiteCell = QStringLiteral("%1: %2");
// %1 is the field's name and %2 its value, or kNoNumber when it is empty, so that an unset number
// is stated and not left blank.
inline const QString kSheetNumber = QStringLiteral("%1: %2");
inline const QString kNoNumber = QStringLiteral("не задан");
// The date and the time come as two separate values of the record's row, in this order.
inline const QString kSheetDate = QStringLiteral("Дата записи: %1 %2");
inline const QString kSheetOperator = QStringLiteral("Оператор: %1");
// Takes the place of an empty operator name in kSheetOperator, giving "Оператор: не указан".
inline const QString kNobody = QStringLiteral("не указан");
inline const QString kSheetRecordLine = QStringLiteral("Строка протокола записи: %1");
// Describes what SheetCode puts into the code. If the fields there change, the count of numbers in
// this text has to change with them.
inline const QString kSheetQrNote
    = QStringLiteral("QR-код: номер объекта, четыре номера и хеш строки протокола записи");

// What velris-report and the window say.
inline const QString kProtocolWritten
    = QStringLiteral("Отчёт для пульта записан в файл %1: приборов %2, страниц %3");
// %1 is the path as shown to the operator, %2 the count that SheetsPdf returns through its last
// parameter.
inline const QString kSheetsWritten
    = QStringLiteral("Листы объектов записаны в файл %1: листов %2");
// %1: why.
inline const QString kProtocolNotMade = QStringLiteral("Отчёт для пульта не составлен: %1");
// NotMade chooses between this and kProtocolNotMade by the command and puts the reason at %1, its
// first letter made small.
inline const QString kSheetsNotMade = QStringLiteral("Листы объектов не составлены: %1");
// %1: the list, %2: the record.
inline const QString kListDoesNotMatch
    = QStringLiteral("список объектов %1 не подходит к протоколу записи %2: ни один прибор "
                     "протокола не записан из строк этого списка");
// This and the reasons that follow begin with a small letter and have no full stop, because they
// are read after a colon.
inline const QString kNoUnits = QStringLiteral("в протоколе записи %1 нет ни одного прибора");
// %1: the record, %2: the dates.
inline const QString kNoUnitsInDates = QStringLiteral("в протоколе записи %1 нет приборов %2");
// Used only when no object or line was asked for; a request for a certain unit gets kNotVerified
// or kLineNotVerified instead.
inline const QString kNoneVerified
    = QStringLiteral("в протоколе записи %1 нет ни одного проверенного прибора");
// %1: the object number asked for, %2: why it gets no sheet.
inline const QString kNotVerified = QStringLiteral("объект %1 не проверен: %2");
// A clause about the object named before it: with 1234 asked for, kNotVerified becomes "объект
// 1234 не проверен: его нет в протоколе записи".
inline const QString kNotFound = QStringLiteral("его нет в протоколе записи");
// %1 is the phrase for the dates, which has to read on directly from the words before it.
inline const QString kNotFoundInDates = QStringLiteral("его нет в протоколе записи %1");
inline const QString kDiffersWhy = QStringLiteral("прочитанные настройки не совпали с записанными");
// whyNot gives this for each result other than Differs.
inline const QString kSetAsideWhy
    = QStringLiteral("записан без проверки, прибор нужно отложить и проверить");
// %1: the line asked for.
inline const QString kNoSuchLine = QStringLiteral("в списке нет строки %1");
// %1 is the line, %2 the object number of that row in the list, %3 the reason. The object is named
// because the operator may know the site by it and not by the line.
inline const QString kLineNotVerified
    = QStringLiteral("строка %1 списка (объект %2) не проверена: %3");
inline const QString kNoFont = QStringLiteral(
    "нет шрифта %1: он ставится с программой (пакет fonts-dejavu-core, на Windows — папка fonts "
    "рядом с программой)");
// %1: the file, %2: why.
inline const QString kNotWritten = QStringLiteral("файл %1 не записан: %2");
inline const QString kQrNotMade = QStringLiteral("QR-код не составлен: %1");
// Names the output only and covers both cases, as CheckOutput does not tell which of the inputs it
// met.
inline const QString kOutputIsInput
    = QStringLiteral("файл %1 — протокол записи или список: отчёт записывается в другой файл");

// velris-report's command line.
inline const QString kDescription = QStringLiteral(
    "velris-report: отчёты о приборах ЛОРК \"Велрис-М\" в PDF по протоколу записи.\n"
    "  protocol  отчёт для пульта: все приборы протокола, итоги, хеш последней строки\n"
    "  sites     листы объектов: по листу A4 (или наклейке A6) на каждый проверенный прибор");
// Only names the place in the help; the words that are accepted, protocol and sites, are compared
// in run and listed in kDescription.
inline const QString kCommandArgument = QStringLiteral("команда");
inline const QString kRecordArgument = QStringLiteral("протокол.csv");
inline const QString kRecordArgumentHelp
    = QStringLiteral("протокол записи (CSV), который ведут окно и velris-cli");
// The value of --list has two meanings, a path beside a record file and a name with --db, and the
// help has to give both.
inline const QString kListHelp = QStringLiteral(
    "список объектов, по которому работали: столбцы пульта (объект, адрес); с --db — имя списка "
    "в общей базе");
inline const QString kOutputHelp = QStringLiteral("куда записать PDF");
inline const QString kFromHelp = QStringLiteral("только приборы с этого дня (ГГГГ-ММ-ДД)");
inline const QString kToHelp = QStringLiteral("только приборы по этот день (ГГГГ-ММ-ДД)");
// Seen in the help only in builds with VELRIS_SHARED_STORE, where run adds the option.
inline const QString kDbHelp = QStringLiteral(
    "общая база списков postgresql://пользователь@сервер[:порт]/база вместо файла протокола");
inline const QString kLabelsHelp = QStringLiteral("наклейки A6 вместо листов A4");
// The option may be repeated: run reads all its values, and chosen looks for each of them.
inline const QString kObjectHelp
    = QStringLiteral("лист только этого объекта (номер объекта; можно несколько раз)");
inline const QString kLineHelp
    = QStringLiteral("лист только этой строки списка (номер строки файла; можно несколько раз)");
// Printed after the parser's help. The numbers themselves come from ReportError::exitCode, so a
// change there must be repeated here by hand.
inline const QString kExitCodes = QStringLiteral(
    "Коды завершения:\n"
    "  0    PDF записан\n"
    "  2    неверный вызов: команда, параметр, дата, -o на протокол или список, списка нет в базе\n"
    "  3    файл — не протокол записи, или он не читается\n"
    "  4    список не читается или не от этого протокола записи\n"
    "  5    в протоколе нет приборов (за эти даты; для sites — ни одного проверенного)\n"
    "  6    лист запрошен для прибора, который не проверен\n"
    "  7    PDF не записан: нет места, нет прав, нет шрифта\n"
    "  8    нет связи с общей базой, или она не приняла пользователя или пароль\n");
// The second line of each usage error, after what was wrong.
inline const QString kMoreHelp = QStringLiteral("Подробнее: velris-report --help");
inline const QString kUnknownCommand = QStringLiteral("Неизвестная команда: %1");
inline const QString kNoCommand = QStringLiteral("Не указана команда: protocol или sites");
inline const QString kNoRecord = QStringLiteral("Не указан протокол записи (или --db и --list)");
inline const QString kNoOutput = QStringLiteral("Не указан файл PDF: -o ФАЙЛ.pdf");
inline const QString kRecordAndDb
    = QStringLiteral("Укажите либо файл протокола записи, либо --db и --list, но не оба");
inline const QString kDbWithoutList = QStringLiteral("С --db нужен --list ИМЯ списка в общей базе");
// %1 is the option with its dashes, so the operator sees which of the two dates is meant; %2 is
// the text as typed.
inline const QString kBadDate = QStringLiteral("Дата %1 не в виде ГГГГ-ММ-ДД: %2");
// Both dates are written back in the form the options take. Equal dates do not lead here: they ask
// for a single day.
inline const QString kDatesReversed = QStringLiteral("--from %1 позже --to %2");
inline const QString kSheetOptionOnly = QStringLiteral("%1 — только для листов объектов (sites)");
inline const QString kBadLine = QStringLiteral("--line %1 — не номер строки");
// Without a list there are no rows to count, so run stops before it reads the record.
inline const QString kLineWithoutList
    = QStringLiteral("--line считает строки списка: нужен --list");
inline const QString kExtraArguments = QStringLiteral("Лишние аргументы: %1");

} // namespace report
