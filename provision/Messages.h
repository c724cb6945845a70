#pragma once

#include "FileIo.h"
#include "RecordChain.h"
#include "RecordRow.h"
#include "link/PortError.h"
#include "link/PortNaming.h"
#include "protocol/Frames.h"
#include "protocol/Interfaces.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

// Every message the operator reads, worded once for the window and the command line alike. The
// layers below carry what happened; the words are here. The window's own captions, labels and
// help stay with the window. Texts that come from elsewhere (paths, program names) are put in
// with one pass of QString::arg, so that a "%1" inside them stays as it is.
namespace provision {

inline const QString kProductName = QStringLiteral("Конфигуратор ЛОРК \"Велрис-М\"");

// What a number field takes, as its hint and every refusal of a text say it.
inline const QString kInputRule = QStringLiteral("Допустимы только цифры и знак +");

// The warning box that follows a timeout's lines.
inline const QString kTimeoutBoxText
    = QStringLiteral("Не удалось перевести прибор в режим программирования.\r\n"
                     "Попробуйте повторить попытку или перезапустите прибор.");
inline const QString kTimeoutBoxCaption = QStringLiteral("Таймаут ожидания устройства");

// Put between a port and what the system knows of it.
inline const QString kDetailsDash = QStringLiteral(" — ");
// The list of ports when there is none.
inline const QString kNoPorts = QStringLiteral("Последовательные порты не найдены");
inline const QString kAdapterBackLine = QStringLiteral("Адаптер снова подключён");

inline const QString kRecordStoppedLine = QStringLiteral("Протокол записи остановлен");
// The record's result of a frame that left whole.
inline const QString kRecordWritten = QStringLiteral("записано");

// What each number is for, NUMBER 1 to 4, as the window's labels and the sites' sheets say it.
inline constexpr std::array<std::u16string_view, 4> kNumberNotes {
    u"НОМЕР 1 - номер, на который будут осуществляться вызовы, когда задействована SIM1",
    u"НОМЕР 2 - номер, на который будут осуществляться вызовы, когда задействована SIM2",
    u"НОМЕР 3 - номер, на который будут отправлятся SMS, когда задействована SIM1",
    u"НОМЕР 4 - номер, на который будут отправлятся SMS, когда задействована SIM2"};

// "Номер объекта", "НОМЕР 1" … "НОМЕР 4": the record's columns and the fields' own names.
QString FieldName(protocol::SettingsField field);
// The new-settings field's label: "Номер объекта", "Новый НОМЕР 1" … "Новый НОМЕР 4".
QString NewFieldLabel(protocol::SettingsField field);
// Why a text cannot go to a device, naming its new-settings field.
QString UnstorableFieldText(protocol::SettingsField field);
// The differing fields, named and joined in window order: "НОМЕР 2, НОМЕР 4"; the object number
// is "номер объекта" there.
QString DifferingNames(const std::vector<protocol::SettingsField> &differing);

// The log lines of what the exchange noted; a timeout has an empty line before its own.
QStringList NoteLines(protocol::ExchangeNote note);
// A line said many times over, counted: "Ошибка передачи данных (ещё 1 249 990 раз)", the number
// grouped by blanks.
QString RepeatedLine(const QString &line, qint64 more);
// "Прошитые настройки совпадают с записанными", or "… не совпадают …: " and the fields.
QString ReadBackLine(const std::vector<protocol::SettingsField> &differing);

// "COM34 (/dev/ttyUSB1)"; a Windows port is its COM name alone, a device opened by its path alone
// (comNumber 0) that path.
QString PortTitle(int comNumber, const std::string &path);
// What the system knows of a port: "USB2.0-Serial, QinHeng Electronics"; empty when nothing.
QString PortDetails(const seriallink::PortInfo &port);
// A port as the list of ports shows it: "COM33 — /dev/ttyUSB0, USB2.0-Serial (QinHeng
// Electronics)".
QString PortListItem(const seriallink::PortInfo &port);

// Log lines of ports coming and going.
QString PortArrivedLine(const seriallink::PortInfo &port);
QString PortLeftLine(const seriallink::PortInfo &port);
QString PortVanishedLine(const seriallink::PortInfo &port, bool brailleService);

// Log lines of the port opening and closing: "Открыт порт COM33"; a device opened by a path no
// number stands for, by that path.
QString PortOpenedLine(int comNumber, const std::string &device);
QString PortClosedLine(int comNumber, const std::string &device);
QString OpenFailedLine(const seriallink::PortError &error);
// Another program has the port just opened open too.
QString PortSharedLine(int comNumber, const std::string &device, const seriallink::Sharer &sharer);
// What went wrong with the port, as the log and the error box say it.
QString PortErrorText(const seriallink::PortError &error);

// The first two lines of a saved log: the program with its version, and the system.
QString ProgramLine();
QString SystemLine();

// Paths as the operator's system writes them.
QString ShownPath(const QString &path);

// What was done with a file the operator chose, as the log says it with its path.
enum class FileDone { SettingsLoaded, SettingsSaved, RecordStarted, LogSaved };
QString FileDoneLine(FileDone done, const QString &path);
// What could not be done with it; the reason follows.
enum class FileTask { LoadSettings, SaveSettings, StartRecord, ReadRecord, AddToRecord, SaveLog };
QString FileNotDone(FileTask task, const QString &reason);

// What the system said of a file, or what stands where a file should be, as the reason of a
// refusal: "нет места на диске".
QString FileErrorText(const FileError &error);

// Why a file was refused.
QString CannotOpenFile(const QString &detail);
QString CannotReadFile(const QString &detail);
QString KeyTwice(const QString &key);
QString FileCut(const QString &line);
// limit is in bytes, said in КБ or, when whole ones, МБ.
QString FileTooBig(qint64 limit);
QString NotSettingsIni();
QString MissingKey(const QString &key);
QString OverLimit(protocol::SettingsField field);

// The record's file was deleted or another took its place: the rows go on in a new one.
QString RecordReplacedLine(const QString &path);
// Rows that had been waiting have gone into the record.
QString RecordCarriedLine(int rows);
// The record's columns: "Дата", "Время", "Порт", the five values, "Результат" and, in the chained
// form, "Оператор", "Компьютер", "Версия", "Было: номер объекта", "Было: НОМЕР 1" … "Было: НОМЕР 4"
// and "Хеш".
QStringList RecordColumns(RecordForm form = RecordForm::Chained);
// "Было: номер объекта" of a unit whose report before the write was not read: "не прочитано".
QString RecordNotRead();
// The record's result cell of a row: "записано", "совпадают", or "не совпадают: номер объекта 042,
// НОМЕР 2 +7999123", each field that differs with what was read back ("(пусто)" for nothing).
QString RecordResultText(const RecordRow &row);
// The one reading of a result cell back into what it says; nothing for a text the program never
// writes. RecordResultKind reads the kind alone.
struct ReadResult
{
    RecordResult result;
    std::vector<protocol::SettingsField> differing;
    // The differing fields' values read back, when the cell names them (valuesNamed): a mismatch
    // of the record's earlier rows names the fields alone.
    protocol::TDeviceSettings readBack;
    bool valuesNamed;
};
std::optional<ReadResult> ReadRecordResult(QStringView text);
std::optional<RecordResult> RecordResultKind(QStringView text);
// Why a file cannot be the record, naming it: "файл rec.csv — не протокол записи".
QString NotARecord(const QString &path);
QString RecordHasNoHeader(const QString &path);
QString RecordFileError(const QString &path, const FileError &error);
// A line of the record that is not a whole row: "Протокол записи: строка 57 не прочитана и
// пропущена", and how many more there were once the first few are named.
QString RecordLineSkippedLine(qint64 line);
QString RecordLinesSkippedMoreLine(qint64 more);

// A record of the plain form (no "Хеш" column) goes on in its own columns, and said so once.
QString RecordPlainLine(const QString &path);
// The record cannot be checked: it has no chain.
QString RecordNotChained(const QString &path);
// The tip to keep elsewhere: the link of the CSV record's last row, or of a shared list's.
QString RecordTipLine(const QString &path, const QString &tip);
QString SharedRecordTipLine(const QString &list, const QString &tip);
// A unit that held another object number before the write: "Прибор был объектом 045;
// записывается 007".
QString ReprogrammedLine(const QString &was, const QString &writing);
// What the chain's check found, of what (RecordWhat: the CSV record; SharedRecordWhat: a list's
// in the shared database): intact, with how many rows and the tip; the rows behind the tip found;
// the first line that breaks and how. The tip is --tip's, or (listTip) the one the shared list
// keeps; a list's that is no link at all is said as such.
QString RecordWhat();
QString SharedRecordWhat(const QString &list);
QString ChainIntactLine(const QString &what, qint64 rows, const QString &tip);
QString ChainTipLine(qint64 after, bool listTip = false);
QString ChainBrokenLine(const QString &what, const ChainBreak &broken, bool listTip = false);
QString ListTipUnreadableLine(const QString &what, const QString &tip);

// Why the object number did not step on, and the log line that says so.
QString ObjectNumberEmpty();
QString ObjectNumberNotNumber(const QString &text);
QString ObjectNumberLast(const QString &text);
QString NotSteppedLine(const QString &why);

// The list of objects.
// "Список объектов не загружен: строка 7, «НОМЕР 2» — символы, которые прибор не сохранит" and,
// on a line of its own, the file.
QString ListNotLoaded(const QString &reason, const QString &path);
// "строка 7, «НОМЕР 2» — символы, которые прибор не сохранит: «+7 999»"
QString ListCellRefused(
    int line, protocol::SettingsField field, const QString &reason, const QString &value);
QString NotStorable();
QString LongerThan(protocol::SettingsField field);
// A column of the five values the header names twice, by the same name or by its two:
// "столбец «НОМЕР 1» в файле дважды".
QString ColumnTwice(const QString &name);
// The columns missing, each by the names it may have, the first one first: "нет столбца «НОМЕР 3»
// (или «Number3»)", "нет столбцов «НОМЕР 3» (или «Number3») и «НОМЕР 4» (или «Number4»)".
QString NoColumns(const std::vector<QStringList> &names);
QString ListHasNoHeader();
// "строка 3: кавычка не закрыта: «"008;+79990000011;…»", the cell from its quote to its line's end.
QString QuoteNotClosed(int line, const QString &cell);
QString TextAfterQuote(int line, const QString &cell);
// A row with fewer cells than the header names, and the same at the file's end with no line end.
QString RowTooShort(int line, int cells, int columns, const QString &lastCell);
QString RowCutShort(int line, int cells, int columns, const QString &lastCell);
// The text is neither UTF-8 nor Windows-1251 (nor UTF-16 behind its byte-order mark).
QString ListNotText();
// One line is not UTF-8 in a file the rest of which is.
QString LineNotUtf8(int line);
QString TooManyRows(int limit);
// The record's column of results, which a list may have too.
QString RecordResultColumn();
// "Номер объекта 007 встречается в строках 3 и 9", "… в строках 2–100001", and past ten runs of
// lines "… в строках 2, 1002, … 9002 и ещё 90".
QString ObjectOnRowsLine(const QString &object, const std::vector<int> &lines);
// After the lines of as many object numbers as are named: "Ещё номеров объекта, которые
// встречаются в нескольких строках: 990".
QString MoreObjectsOnRowsLine(int objects);
// How many object numbers found on more than one row are named, a line each.
inline constexpr int kNamedObjectsLimit = 10;
// "Загружен список объектов из файла <path>: 50 строк", and then, when some rows held no value,
// ", пропущено строк без значений: 1".
QString ListLoadedLine(const QString &path, int rows, int skipped = 0);
// Values of a column unlike the rest of it, as a spreadsheet leaves them:
// "в столбце «Номер объекта» строки 2–13 короче остальных: возможно, таблица убрала нули",
// "в столбце «НОМЕР 1» строка 3 без знака «+», в отличие от остальных".
QString ShorterThanOthersLine(protocol::SettingsField field, const std::vector<int> &lines);
QString WithoutPlusLine(protocol::SettingsField field, const std::vector<int> &lines);
// "Объект 1 из 50: 007"
QString ObjectLine(int index, int count, const QString &object);
// The list of the shared database: loaded; the database away, and back; record rows waiting
// there, sent, kept in the CSV record or not recorded at the end.
QString SharedListLoadedLine(const QString &name, const QString &address, int rows);
QString StoreAwayLine(const QString &error);
QString StoreBackLine();
QString SharedRowWaitingLine(const QString &error, int waiting);
QString SharedRowsSentLine();
QString SharedRowsKeptLine(int rows, const QString &path);
QString SharedRowsLostLine(int rows);
// "Все объекты списка записаны (50 из 50)"
QString AllDoneLine(int done, int count);

// A unit that may hold a row's number: the row's frame left at at and no check of it matched
// since, its check never came (differs false) or differed. line is the file's line.
// "Строка 8 (013) записана в прибор в 10:42, но проверки нет: прибор с этим номером может быть у
// вас"; the date too when it is not today's.
QString OpenRowText(int line, const QString &object, bool differs, const QDateTime &at);
// The same, asked before the row goes into the unit on the bench: "… Записать её в этот прибор?"
QString OpenRowQuestion(int line, const QString &object, bool differs, const QDateTime &at);
// The same, passed over (the operator said no, or nobody is there to ask): "… Строка пропущена:
// найдите этот прибор и проверьте его".
QString OpenRowPassedLine(int line, const QString &object, bool differs, const QDateTime &at);
// Before the rows passed over at a batch's end: "Пропущено строк, номер которых может быть в
// приборе: 2".
QString OpenRowsPassedLine(int rows);
// A unit that reports the five values of such a row holds it: its report is the row's check.
QString OpenRowCheckedLine(int line, const QString &object);
// The unit of such a row leaves the bench unchecked: "Прибор на этом порту записан как объект
// 002 (строка 3), но не проверен: отложите его и проверьте отдельно".
QString SetAsideLine(const QString &object, int line, bool differs);
// The bench leaves a unit whose check is awaited: asked first, what follows being action ("Закрыть
// программу?").
QString LeaveUncheckedQuestion(int line, const QString &object, const QString &action);
inline const QString kCloseProgramAction = QStringLiteral("Закрыть программу?");
inline const QString kClosePortAction = QStringLiteral("Закрыть порт?");
inline const QString kOtherListAction = QStringLiteral("Взять другой список?");
inline const QString kCloseListAction = QStringLiteral("Закрыть список?");
// "Прибор ещё не ответил: записать строку 5, не зная, что в нём?", and the no to it.
QString NotReportedQuestion(int line);
QString NotWrittenNotReportedLine();
// A check that matched, which the record did not take: "Прошитые настройки совпадают с
// записанными, но строка протокола не записана: нет места на диске".
QString ReadBackNotRecordedLine(const QString &reason);
// Rows the record still owes at the end, for the operator to add: the line before them.
QString RecordOwedLine(const QString &path, int rows);
// A list loaded with no record on: asked, and said when the answer is no.
inline const QString kNoRecordForListLine = QStringLiteral(
    "Без протокола записи после перезапуска программа не узнает, какие объекты уже записаны");
QString NoRecordForListQuestion();
// An object number on more than one row: the window asks, the batch refuses unless told.
QString RepeatedObjectsQuestion(const QStringList &lines);
QString RepeatedObjectsNotLoaded(const QStringList &lines);
// Why the new settings hold no row of the list: every row done; rows left but passed over in
// this run; rows left, held by other benches; the shared database away.
QString NoRowPassedOverLine(int rows);
QString NoRowHeldElsewhereLine(int rows);
QString NoRowStoreAwayLine();
// Right before a frame leaves, the row is another bench's now: nothing is written.
QString RowNotThisBenchLine();
// Another run works lines of this list that this one would: refused.
QString ListLinesHeldLine(const QString &path);

// The shared database of lists. Each text that carries the server's own words puts them on a
// line of their own after the Russian one. Names (of a list, an operator, a PC, a user or a
// database) may come from the database, or from anyone's keyboard: their control characters are
// shown by their pictures, as ShownText shows them.
// The address is not postgresql://user@host[:port]/db[?parameters]: why, and the form it takes;
// a text of the address is shown with its control characters by their pictures.
QString StoreAddressRefused(const QString &url, const QString &why);
QString StoreAddressNotUrl();
QString StoreAddressHasPassword();
QString StoreAddressBadPort();
// A parameter of the address's query that is no libpq parameter it may take: the address's own
// (host, user…), the program's (its timeouts), unknown, given twice, or a value it cannot take.
QString StoreParameterInAddress(const QString &name);
QString StoreParameterOfProgram(const QString &name);
QString StoreParameterUnknown(const QString &name);
QString StoreParameterTwice(const QString &name);
QString StoreParameterSemicolon(const QString &name);
QString StoreBadSslMode(const QStringList &modes);
QString StoreNoDriver();
QString StoreUnreachable(const QString &address, const QString &detail);
QString StoreLoginRefused(const QString &address, const QString &user, const QString &detail);
QString StoreNoDatabase(const QString &address, const QString &database, const QString &detail);
// The database was made by a newer program: its schema's version and the newest this one knows.
QString StoreSchemaNewer(const QString &address, int found, int known);
QString StoreLost(const QString &detail);
QString StoreFailed(const QString &detail);
// "Список «центр-май» уже загружен в общую базу (2026-05-04 10:15, ivanov)"
QString StoreListExists(const QString &name, const QString &when, const QString &by);
QString StoreListNotStored(const QString &name, const QString &reason);
// A row of a list in the shared database whose values no unit stores (changed there by hand):
// "Список «май» из общей базы не прочитан: строка 3, «НОМЕР 2» — символы, которые прибор не
// сохранит: «+7 999»".
QString StoreRowNotStorable(const QString &name, int line, const protocol::TDeviceSettings &values);
QString StoreNoList(const QString &name);
// "Список «май» загружен в общую базу postgresql://ivanov@office-pc:5432/lists: 12 строк", and
// when rows done before stayed so, ", из них уже проверено 3".
QString StoreListLoadedLine(const QString &name, const QString &address, int rows, int verified);
// "Проверено 3, в работе 1, не совпали 1, осталось 7 (всего 12 строк)"
QString StoreCountsLine(int verified, int taken, int failed, int left);
// A list in the database: "май — 12 строк, загружен 2026-05-04 10:15 (ivanov, office-pc)".
QString StoredListLine(
    const QString &name, int rows, const QString &when, const QString &by, const QString &on);
// "Подключено к общей базе postgresql://ivanov@office-pc:5432/lists, списков в ней: 2"
QString StoreConnectedLine(const QString &address, int lists);
inline const QString kListClosedLine = QStringLiteral("Список объектов закрыт");
// "Прибор уже прошит как объект 007 (строка 3)"
QString AlreadyWrittenLine(const QString &object, int line);
// "Прибор уже прошит как объект 103 (строка 4) и проверен. Записать в него строку 5?"
QString OverwriteDoneQuestion(const QString &object, int doneLine, int rowLine);
// The operator said no: "Настройки не записаны: прибор уже прошит как объект 103 (строка 4)".
QString NotWrittenDoneLine(const QString &object, int doneLine);
// The state of a row: "—", "записан", "проверен", "не совпадают".
QString RowStateText(int state);
// The list's columns, as its dialog heads them: "Строка", the five values' names, "Состояние".
QStringList ListColumns();
// "Объект 3 из 50 (строка 4): 007 — проверен"
QString BatchLine(int index, int count, int line, const QString &object, const QString &state);
// "Отключите питание приборов на COM1, COM2, COM4 и подайте его снова": several ports at once.
QString PowerAgainLine(const QStringList &ports);
// "Итого: проверено 3, не совпали 1, пропущено 1, осталось 2"; left below 0 is not said.
QString BatchTotalsLine(int verified, int failed, int skipped, int left);

// What the command line says while it works, and of its results.
// "Ожидание прибора на COM33 (/dev/ttyUSB0): подайте питание…"
QString WaitingLine(const QString &port);
// The window's, once it asks again after the operator's press.
inline const QString kAwaitingPowerLine = QStringLiteral("Ожидание прибора: подайте питание…");
// The seconds waited so far, behind the waiting line on a terminal.
QString SecondsWaited(int seconds);
inline const QString kSettingsSentLine = QStringLiteral("Передача настроек устройству завершена");
inline const QString kPowerAgainLine
    = QStringLiteral("Отключите питание прибора и подайте его снова для проверки");
QString NoUnitLine(int seconds);
inline const QString kInterruptedLine = QStringLiteral("Прервано");
// What the command line printed did not all reach its stdout.
QString ResultsNotWrittenLine();
// Rows of the run no record took: the exit code says it too.
QString RowsNotRecordedLine(int rows);
// A batch without a record cannot go on where it stopped.
QString NoRecordLine();
// Another run works from this record: two would write the same rows twice.
QString RecordHeldLine(const QString &path);
// A value of the settings on a line of its own: "НОМЕР 1: +79990000001", a control character in
// it shown by its picture (␀…␟, ␡), as the record shows it.
QString ValueLine(protocol::SettingsField field, const QString &value);
// A text a unit reported, fit for a terminal: control characters by their pictures, other
// invisible breaks by U+FFFD.
QString ShownText(const QString &text);
// The result of a write: "Результат: совпадают".
QString ResultLine(const QString &result);
QString NextObjectLine(const QString &number);
QString DeviceSettingsSavedLine(const QString &path);
// A value longer than its field, refused before anything is sent.
QString NotWrittenOverLimit(protocol::SettingsField field);

// What the error box says of an error: worded here for the errors of our own layers, the
// message of any other std::exception (UTF-8), empty for anything else.
QString ErrorText(std::exception_ptr error);

} // namespace provision
