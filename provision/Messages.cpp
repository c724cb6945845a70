/*
 * Turns events, values and errors into the Russian text that the operator reads, and reads record
 * results back from that text. Wordings with numbered places stand as constants at the top, and
 * the functions below fill them in, keeping nothing between calls. Names, cells and addresses from
 * outside mostly pass through ShownText or shownCell, so a control character cannot break a line.
 * RecordResultText and ReadRecordResult are a pair that share their constants and DifferingNames,
 * which makes those wordings a file format as well. Several arrays are indexed by an enum's value,
 * so their order must follow the enum.
 */
#include "Messages.h"

#include "protocol/DeviceExchange.h"

#include <QDir>
#include <QLocale>
#include <QSysInfo>

#include <cerrno>

namespace provision {

namespace {

using protocol::ExchangeNote;
using protocol::SettingsField;

// Used as a label, as a column title of the record and, in lower case, as a name that
// ReadRecordResult looks for in a result.
const QString kObjectNumberName = QStringLiteral("Номер объекта");
const QString kNumberName = QStringLiteral("НОМЕР %1");
const QString kNewNumberLabel = QStringLiteral("Новый %1");
const QString kUnstorable
    = QStringLiteral("в поле «%1» есть символы, которые прибор не сохранит. %2");
// Ends with a colon and a space; the reason that follows begins in lower case.
const QString kNotWritten = QStringLiteral("Настройки не записаны: ");

const QString kWaiting = QStringLiteral("Ожидание прибора на %1: подайте питание…");
// Begins with a space because it is added behind a line already shown.
const QString kSecondsWaited = QStringLiteral(" %1 с");
const QString kNoUnit = QStringLiteral("Прибор не ответил за %1 с");
const QString kResultColumn = QStringLiteral("Результат");
const QString kNextObject = QStringLiteral("Следующий номер объекта: %1");
const QString kDeviceSettingsSaved = QStringLiteral("Настройки прибора сохранены в файл %1");

// The log lines of each note, in the order of ExchangeNote.
const QStringList kNoteLines[] = {
    {QStringLiteral("Выполняется поиск устройства")},
    {QStringLiteral("Обнаружен прибор \"Велрис-М\"")},
    {QStringLiteral("Ошибка передачи данных")},
    {QStringLiteral("Настройки прибора получены")},
    {QString(),
        QStringLiteral("Таймаут ожидания устройства. Попробуйте повторить попытку или "
                       "перезапустите прибор.")},
    {kSettingsSentLine
            + QStringLiteral(". Для проверки прошитых номеров используйте кнопку \"Перевод "
                             "прибора в режим настройки\", после чего перезапустите прибор"),
        QString()},
};
// %1 the line, %2 how many more times it came, %3 "раз" or "раза".
const QString kRepeated = QStringLiteral("%1 (ещё %2 %3)");
// Also the beginning of ReadBackNotRecordedLine, which goes on after a comma, so it carries no
// full stop.
const QString kReadBackEqual = QStringLiteral("Прошитые настройки совпадают с записанными");
const QString kReadBackDiffers = QStringLiteral("Прошитые настройки не совпадают с записанными: ");

// %1 is how long the port had.
const QString kNotSent = QStringLiteral("Настройки не переданы прибору: порт не отправил их за %1 "
                                        "мс. Проверьте подключение и повторите запись.");

// %1 is the port, e.g. "COM34 (/dev/ttyUSB1)".
const QString kPortArrived = QStringLiteral("Подключён порт %1");
const QString kPortLeft = QStringLiteral("Отключён порт %1");
const QString kPortVanished = QStringLiteral("Порт %1 пропал сразу после подключения");
// Continues the line above while brltty runs.
const QString kBrailleServiceHint
    = QStringLiteral("; возможно, его заняла служба brltty (дисплеи Брайля). Если она не нужна: "
                     "sudo apt remove brltty");
const QString kPortOpened = QStringLiteral("Открыт порт ");
const QString kPortClosed = QStringLiteral("Закрыт порт ");
const QString kOpenFailed = QStringLiteral("Ошибка открытия COM-порта: ");
// %1 is the port, %2 the program, %3 its process.
const QString kPortShared
    = QStringLiteral("Порт %1 открыт также программой %2 (процесс %3); она может мешать обмену");

// This and the wordings below are chosen by PortErrorText and refusalText, one for each cause they
// tell apart; %1 is the port as PortTitle shows it.
const QString kOpenHere = QStringLiteral("Порт %1 уже открыт в этой программе");
const QString kNoSuchDevice = QStringLiteral("Устройства %1 нет");
const QString kDeviceLost = QStringLiteral(
    "Связь с прибором на %1 потеряна: адаптер отключён или обесточен. Порт закрыт");
const QString kBusyBy
    = QStringLiteral("Порт %1 занят программой %2 (процесс %3). Закройте её и откройте порт снова");
const QString kBusy
    = QStringLiteral("Порт %1 занят другой программой. Закройте её и откройте порт снова");
const QString kNotSerial = QStringLiteral("%1 — не последовательный порт");
const QString kJoinDialout
    = QStringLiteral("Нет прав на порт %1. Добавьте пользователя в группу dialout (sudo usermod "
                     "-aG dialout $USER) и войдите в систему заново");
// %2 owner, %3 group, %4 mode.
const QString kNoPermission = QStringLiteral("Нет прав на порт %1: он принадлежит %2:%3, права %4");
// %2 the lock, %3 its process, %4 its user, %5 how to remove it.
const QString kStaleLock
    = QStringLiteral("Порт %1 заблокирован файлом %2, который оставила завершившаяся программа "
                     "(процесс %3, пользователь %4). Удалите его (%5) и откройте порт снова");
const QString kUnreadableLock = QStringLiteral(
    "Порт %1 заблокирован файлом %2, в котором не удаётся прочитать номер процесса. Если порт не "
    "занят другой программой, удалите этот файл (%3) и откройте порт снова");

// %1 system, %2 kernel, %3 its version, %4 processor, %5 Qt.
const QString kSystemLine = QStringLiteral("Система: %1 (%2 %3, %4), Qt %5");

// What was done with a file, in the order of FileDone; the path follows.
const QString kFileDone[] = {QStringLiteral("Новые настройки загружены из файла "),
    QStringLiteral("Новые настройки сохранены в файл "),
    QStringLiteral("Протокол записи ведётся в файл "), QStringLiteral("Журнал сохранён в файл ")};
// What could not be done, in the order of FileTask; the reason follows.
const QString kFileNotDone[] = {QStringLiteral("Файл настроек не загружен: "),
    QStringLiteral("Файл настроек не сохранён: "), QStringLiteral("Протокол записи не начат: "),
    QStringLiteral("Протокол записи не прочитан: "),
    QStringLiteral("Протокол записи не дополнен: "), QStringLiteral("Журнал не сохранён: ")};
// The reason follows.
const QString kNotStepped = QStringLiteral("Номер объекта не увеличен: ");
// The two beginnings tell a file that could not be opened from one that opened and then failed
// while being read. The detail follows in lower case.
const QString kCannotOpenFile = QStringLiteral("не удалось открыть файл: ");
const QString kCannotReadFile = QStringLiteral("не удалось прочитать файл: ");
// %1 is the limit in KB.
const QString kFileTooBig = QStringLiteral("файл больше %1 КБ");
// Used when the limit is a whole number of MiB; see FileTooBig.
const QString kFileTooBigMiB = QStringLiteral("файл больше %1 МБ");

const QString kNotSettingsIni = QStringLiteral("это не файл настроек в формате INI");
// %1 is the key.
const QString kKeyTwice = QStringLiteral("значение «%1» задано в файле дважды");
// %1 is the line.
const QString kFileCut
    = QStringLiteral("файл обрывается на строке «%1»: в конце файла нет перевода строки");
const QString kMissingKey = QStringLiteral("нет значения «%1»");
// %1 is the field's label, %2 its limit.
const QString kOverLimit = QStringLiteral("в поле «%1» больше %2 символов");

// %1 is the path.
const QString kRecordReplaced = QStringLiteral(
    "Файл протокола записи %1 удалён или заменён; записи продолжаются в новый файл %1");
// %1 is how many.
const QString kRecordCarried = QStringLiteral("Дописано строк протокола, не записанных ранее: %1");

// What stands where a file should be, in the order of FileError::Kind.
const QString kNotAFile[] = {QString(), QStringLiteral("это папка, а не файл"),
    QStringLiteral("это канал (FIFO), а не файл"), QStringLiteral("это сокет, а не файл"),
    QStringLiteral("это устройство, а не файл"), QStringLiteral("это не обычный файл")};
// For codes that FileErrorText has no words for; the number is shown as it is.
const QString kSystemError = QStringLiteral("системная ошибка %1");

// The record's header: the columns before and after the five values.
const QStringList kRecordColumnsBefore
    = {QStringLiteral("Дата"), QStringLiteral("Время"), QStringLiteral("Порт")};
// The chained form's columns behind the result, the five values before the write between
// "Версия" and "Хеш".
const QStringList kRecordColumnsWho
    = {QStringLiteral("Оператор"), QStringLiteral("Компьютер"), QStringLiteral("Версия")};
const QStringList kRecordColumnsBefore5 = {QStringLiteral("Было: номер объекта"),
    QStringLiteral("Было: НОМЕР 1"), QStringLiteral("Было: НОМЕР 2"),
    QStringLiteral("Было: НОМЕР 3"), QStringLiteral("Было: НОМЕР 4")};
const QString kRecordHashColumn = QStringLiteral("Хеш");
// "Было: номер объекта" of a unit whose report before the write was not read.
const QString kNotRead = QStringLiteral("не прочитано");
// Written into the record and compared with when it is read. A changed wording would leave the
// rows already in files unrecognised by RecordResultKind.
const QString kRecordEqual = QStringLiteral("совпадают");
// The trailing space belongs to it: ReadRecordResult cuts off exactly this length to reach the
// first field's name.
const QString kRecordDiffers = QStringLiteral("не совпадают: ");
// A value read back empty, in a mismatch's result: "НОМЕР 4 (пусто)".
const QString kEmptyValue = QStringLiteral("(пусто)");
// %1 is the path, %2 what is wrong with the file.
const QString kRecordFile = QStringLiteral("файл %1 — %2");
const QString kNotARecord = QStringLiteral("не протокол записи");
const QString kRecordNoHeader
    = QStringLiteral("в начале нет строки с названиями столбцов протокола записи");
// %1 is the line, or how many more.
const QString kRecordLineSkipped
    = QStringLiteral("Протокол записи: строка %1 не прочитана и пропущена");
const QString kRecordLinesSkippedMore
    = QStringLiteral("Протокол записи: не прочитаны и пропущены ещё строки: %1");

// %1 is the object number's text.
const QString kObjectNumberEmpty = QStringLiteral("поле пусто");
const QString kObjectNumberNotNumber = QStringLiteral("«%1» — не число");
const QString kObjectNumberLast = QStringLiteral("«%1» — наибольший номер, который вмещает поле");

// The list of objects.
const QString kListNotLoaded = QStringLiteral("Список объектов не загружен: %1\nФайл: %2");
// %1 the line, %2 the column, %3 why.
// %1 the line, %2 the column, %3 why, %4 the cell.
const QString kListCell = QStringLiteral("строка %1, «%2» — %3: «%4»");
// This and the next text are reasons, put into the third place of kListCell.
const QString kNotStorable = QStringLiteral("символы, которые прибор не сохранит");
const QString kLongerThan = QStringLiteral("больше %1 символов");
// %1 the columns missing, each with the names it may have.
const QString kNoColumn = QStringLiteral("нет столбца %1");
// For two columns or more; the last is joined with "и" in NoColumns.
const QString kNoColumns = QStringLiteral("нет столбцов %1");
const QString kColumnTwice = QStringLiteral("столбец «%1» в файле дважды");
// %1 a column's first name, %2 the others.
const QString kColumnNames = QStringLiteral("«%1» (или %2)");
const QString kNoHeader = QStringLiteral("в файле нет строки с названиями столбцов");
const QString kQuoteNotClosed = QStringLiteral("строка %1: кавычка не закрыта: «%2»");
const QString kTextAfterQuote = QStringLiteral("строка %1: текст после закрывающей кавычки: «%2»");
// %1 the line, %2 its cells, %3 the header's, %4 the last cell.
const QString kRowTooShort
    = QStringLiteral("строка %1: ячеек %2, а столбцов %3; последняя ячейка «%4»");
const QString kRowCutShort = QStringLiteral(
    "строка %1 обрывается: в конце файла нет перевода строки; ячеек %2, а столбцов "
    "%3; последняя ячейка «%4»");
const QString kListNotText = QStringLiteral(
    "файл не текст в кодировке UTF-8 или Windows-1251; сохраните таблицу как CSV в UTF-8");
const QString kLineNotUtf8 = QStringLiteral("строка %1 не в кодировке UTF-8, в отличие от "
                                            "остального файла; сохраните таблицу как CSV в UTF-8");
// Cells longer than this are shown cut, with an ellipsis.
constexpr int kShownCellLimit = 40;
const QString kTooManyRows = QStringLiteral("больше %1 строк");
const QString kObjectOnRows = QStringLiteral("Номер объекта %1 встречается в строках %2");
const QString kMoreObjectsOnRows
    = QStringLiteral("Ещё номеров объекта, которые встречаются в нескольких строках: %1");
const QString kListLoaded = QStringLiteral("Загружен список объектов из файла %1: %2 %3");
const QString kListSkipped = QStringLiteral(", пропущено строк без значений: %1");
// %1 the column, %2 its lines ("строка 4", "строки 4, 9").
const QString kShorterThanOthers
    = QStringLiteral("в столбце «%1» %2 короче остальных: возможно, таблица убрала нули");
const QString kWithoutPlus
    = QStringLiteral("в столбце «%1» %2 без знака «+», в отличие от остальных");
// Singular and plural are separate wordings, since the noun changes with the count; namedLines
// picks one.
const QString kOneLine = QStringLiteral("строка %1");
const QString kLines = QStringLiteral("строки %1");
const QString kMoreLines = QStringLiteral(" и ещё %1");
// Lines that follow one another: "2–13".
const QString kLineRange = QStringLiteral("%1–%2");
// A warning names this many runs of lines at most, the lines of the rest counted.
constexpr std::size_t kNamedRunsLimit = 10;
const QString kObject = QStringLiteral("Объект %1 из %2: %3");
const QString kAllDone = QStringLiteral("Все объекты списка записаны (%1 из %2)");
const QString kAlreadyWritten = QStringLiteral("Прибор уже прошит как объект %1 (строка %2)");
// %1 the line above, %2 the line of the row in the new settings.
const QString kOverwriteDone = QStringLiteral("%1 и проверен. Записать в него строку %2?");
const QString kNotWrittenDone = QStringLiteral("Настройки не записаны: ");
// The shared database of lists.
const QString kStoreAddress = QStringLiteral(
    "Адрес общей базы «%1» не принят: %2. Нужен адрес вида postgresql://пользователь@сервер/база "
    "(или postgresql://пользователь@сервер:порт/база)");
// From here to kStoreBadSslMode the texts are reasons for the second place of the address message,
// hence the lower case and no full stop at the end.
const QString kStoreNotUrl = QStringLiteral("адрес не того вида");
const QString kStoreHasPassword = QStringLiteral(
    "пароль в адресе не указывают: его берут из PGPASSWORD, файла ~/.pgpass или окна подключения");
const QString kStoreBadPort = QStringLiteral("порт — число от 1 до 65535");
const QString kStoreParameterInAddress
    = QStringLiteral("«%1» указывают в самом адресе, а не параметром после «?»");
const QString kStoreParameterOfProgram = QStringLiteral("параметр «%1» программа задаёт сама");
const QString kStoreParameterUnknown = QStringLiteral(
    "параметра подключения «%1» нет (параметры — те, что знает libpq: sslmode и другие)");
const QString kStoreParameterTwice = QStringLiteral("параметр «%1» указан дважды");
const QString kStoreParameterSemicolon
    = QStringLiteral("в значении параметра «%1» не может быть «;»");
const QString kStoreBadSslMode = QStringLiteral("sslmode — одно из: %1");
const QString kStoreNoDriver = QStringLiteral(
    "Драйвер PostgreSQL для Qt (QPSQL) не найден: установите пакет libqt6sql6-psql");
const QString kStoreUnreachable
    = QStringLiteral("Нет связи с общей базой %1: сервер не отвечает или недоступен");
const QString kStoreLogin = QStringLiteral(
    "Общая база %1 не приняла пользователя %2: неверное имя пользователя или пароль");
const QString kStoreNoDatabase = QStringLiteral("На сервере %1 нет базы «%2»");
const QString kStoreSchemaNewer
    = QStringLiteral("Общая база %1 создана более новой версией программы (версия схемы %2, эта "
                     "программа знает версии до %3): обновите программу");
// Stands alone as a first line; withDetail puts the server's own words below it.
const QString kStoreLost = QStringLiteral("Связь с общей базой потеряна");
const QString kStoreFailed = QStringLiteral("Общая база не выполнила запрос");
const QString kStoreListExists = QStringLiteral("Список «%1» уже загружен в общую базу (%2, %3)");
const QString kStoreListNotStored = QStringLiteral("Список «%1» не загружен в общую базу: %2");
const QString kStoreListNotRead = QStringLiteral("Список «%1» из общей базы не прочитан: %2");
const QString kStoreNoList = QStringLiteral("В общей базе нет списка «%1»");
const QString kStoreListLoaded = QStringLiteral("Список «%1» загружен в общую базу %2: %3 %4");
const QString kStoreKeptVerified = QStringLiteral(", из них уже проверено %1");
const QString kStoreCounts
    = QStringLiteral("Проверено %1, в работе %2, не совпали %3, осталось %4 (всего %5 %6)");
const QString kStoredList = QStringLiteral("%1 — %2 %3, загружен %4 (%5, %6)");
const QString kStoreConnected = QStringLiteral("Подключено к общей базе %1, списков в ней: %2");
// In the order of RowState.
const QString kRowStates[] = {QStringLiteral("—"), QStringLiteral("записан"),
    QStringLiteral("проверен"), QStringLiteral("не совпадают")};
const QString kRowColumn = QStringLiteral("Строка");
const QString kStateColumn = QStringLiteral("Состояние");
const QString kBatch = QStringLiteral("Объект %1 из %2 (строка %3): %4 — %5");

QString fromUtf8(const std::string &text)
{
    // Reads the bytes as UTF-8, whatever the system's locale is.
    return QString::fromStdString(text);
}

QString octal(unsigned mode)
{
    // At least four digits in base 8, padded with zeros: the mode 0660 is shown as "0660" and 0 as
    // "0000".
    return QStringLiteral("%1").arg(mode, 4, 8, QLatin1Char('0'));
}

// The Russian form of a count's noun: 1 строка, 2 строки, 5 строк, 21 строка.
QString rowsWord(int count)
{
    // The last two digits decide first: 11 to 14 take the many form although they end in 1 to 4.
    // So 111 gives "строк", 121 gives "строка" and 122 gives "строки".
    const int tens = count % 100;
    const int ones = count % 10;
    if (tens >= 11 && tens <= 14)
        return QStringLiteral("строк");
    if (ones == 1)
        return QStringLiteral("строка");
    if (ones >= 2 && ones <= 4)
        return QStringLiteral("строки");
    return QStringLiteral("строк");
}

// Lines in their order, at most ten runs of them: "4", "4", "9", "2–13", "2", "3", "7–9". Three
// lines or more that follow one another are a run. named is how many lines the runs hold.
QStringList lineRuns(const std::vector<int> &lines, std::size_t *named)
{
    // Expects the lines in rising order. For 2, 3, 7, 8, 9 the result is "2", "3", "7–9" and named
    // is 5; the limit counts the words and not the lines in them.
    QStringList words;
    std::size_t i = 0;
    while (i < lines.size() && std::size_t(words.size()) < kNamedRunsLimit) {
        std::size_t end = i + 1;
        while (end < lines.size() && lines[end] == lines[end - 1] + 1)
            ++end;
        // Two neighbours are not worth a dash. They are given one by one: i moves on by one, and
        // the next turn looks at the second line afresh.
        if (end - i >= 3) {
            words << kLineRange.arg(lines[i]).arg(lines[end - 1]);
            i = end;
        } else {
            words << QString::number(lines[i++]);
        }
    }
    *named = i;
    return words;
}

// "строка 4", "строки 4, 9", "строки 2–13", "строки 2, 3, 7–9", and past ten runs "… и ещё 5",
// the lines not named counted.
QString namedLines(const std::vector<int> &lines)
{
    // One line takes the singular. Otherwise the list is joined with commas, and what did not fit
    // into the limit is counted: 14 separate lines show ten and then "и ещё 4".
    if (lines.size() == 1)
        return kOneLine.arg(lines.front());
    std::size_t named = 0;
    QString said = kLines.arg(lineRuns(lines, &named).join(QStringLiteral(", ")));
    if (named < lines.size())
        said += kMoreLines.arg(lines.size() - named);
    return said;
}

// A cell as a message shows it: control characters by their pictures, a long one cut.
QString shownCell(const QString &cell)
{
    QString shown;
    for (const QChar c : cell) {
        // Checked before a character is added, so a cell of exactly 40 characters is shown whole
        // and the ellipsis appears from the 41st on.
        if (shown.size() == kShownCellLimit) {
            shown += u'…';
            break;
        }
        // Unicode keeps pictures of the control characters from U+2400 in the same order: a tab,
        // 9, becomes U+2409. The message stays on one line and the character can still be seen.
        shown += c.unicode() < 0x20 ? QChar(0x2400 + c.unicode()) : c;
    }
    return shown;
}

// A Russian line and, on a line of its own, what another part said of it.
QString withDetail(const QString &text, const QString &detail)
{
    // An empty or blank detail adds nothing, so no message ends in an empty line. StoreAwayLine
    // and SharedRowWaitingLine rely on the detail starting at the first line break.
    const QString said = detail.trimmed();
    return said.isEmpty() ? text : text + u'\n' + said;
}

// How to remove a lock: a folder needs rm -r.
QString removal(const seriallink::OpenRefusal &refusal)
{
    // The command is shown for the operator to run; nothing is removed here.
    return (refusal.lockIsFolder ? QStringLiteral("sudo rm -r ") : QStringLiteral("sudo rm "))
        + fromUtf8(refusal.lockFile);
}

QString refusalText(const seriallink::OpenRefusal &refusal, const QString &port)
{
    using Kind = seriallink::OpenRefusal::Kind;
    switch (refusal.kind) {
    case Kind::Busy:
        // The program is named when its process is known; without a process number the shorter
        // text is used.
        if (refusal.pid > 0)
            return kBusyBy.arg(port, fromUtf8(refusal.program), QString::number(refusal.pid));
        return kBusy.arg(port);
    case Kind::NotSerial:
        return kNotSerial.arg(port);
    case Kind::NoPermissionJoinGroup:
        return kJoinDialout.arg(port);
    case Kind::NoPermission:
        return kNoPermission.arg(
            port, fromUtf8(refusal.owner), fromUtf8(refusal.group), octal(refusal.mode));
    case Kind::StaleLock:
        // Numbers are turned into text so that one arg call takes them all. That form fills the
        // places in a single pass, so a "%1" inside a file name is not taken for a place, as it
        // could be in a chain of calls.
        return kStaleLock.arg(port, fromUtf8(refusal.lockFile), QString::number(refusal.pid),
            fromUtf8(refusal.owner), removal(refusal));
    case Kind::UnreadableLock:
        return kUnreadableLock.arg(port, fromUtf8(refusal.lockFile), removal(refusal));
    }
    // Reached only by a kind outside the cases above; the general text for a busy port is the
    // answer then.
    return kBusy.arg(port);
}

} // namespace

QString FieldName(SettingsField field)
{
    if (field == SettingsField::ObjectNumber)
        return kObjectNumberName;
    // The enum's value is the number in the name: the field of value 2 is "НОМЕР 2".
    return kNumberName.arg(static_cast<int>(field));
}

QString NewFieldLabel(SettingsField field)
{
    // The object number keeps its plain name; the others get the word for new in front, as "Новый
    // НОМЕР 2".
    if (field == SettingsField::ObjectNumber)
        return FieldName(field);
    return kNewNumberLabel.arg(FieldName(field));
}

QString UnstorableFieldText(SettingsField field)
{
    // The first place takes the field's label in the form for new settings, the second the rule on
    // what may be typed.
    return kUnstorable.arg(NewFieldLabel(field), kInputRule);
}

QString DifferingNames(const std::vector<SettingsField> &differing)
{
    QStringList names;
    for (const SettingsField field : differing) {
        // The object number stands inside a sentence here and so loses its capital; the НОМЕР
        // names keep theirs. ReadRecordResult calls this with one field to get the spelling that
        // was written, so both sides change together.
        names << (field == SettingsField::ObjectNumber ? FieldName(field).toLower()
                                                       : FieldName(field));
    }
    return names.join(QStringLiteral(", "));
}

QStringList NoteLines(ExchangeNote note)
{
    // Indexed without a check: a note added to the enum needs its entry at the same position in
    // the array. Some entries hold an empty string beside their text, which gives a blank line.
    return kNoteLines[static_cast<std::size_t>(note)];
}

QString RepeatedLine(const QString &line, qint64 more)
{
    QString digits = QString::number(more);
    // Groups the digits in threes from the right. For 1234567 a space goes in at 4 and then at 1,
    // giving "1 234 567"; working leftwards keeps the positions still to come valid.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, u' ');
    // 2, 3, 4, 22 раза; 1, 5, 11, 12 раз.
    const qint64 last = more % 10;
    // The few form needs a last digit of 2 to 4 and last two digits outside 12 to 14: 22 passes,
    // 112 does not.
    const bool few = last >= 2 && last <= 4 && (more % 100 < 12 || more % 100 > 14);
    return kRepeated.arg(line, digits, few ? QStringLiteral("раза") : QStringLiteral("раз"));
}

QString ReadBackLine(const std::vector<SettingsField> &differing)
{
    // An empty list means that the fields agree; otherwise the names follow the colon.
    return differing.empty() ? kReadBackEqual : kReadBackDiffers + DifferingNames(differing);
}

QString PortTitle(int comNumber, const std::string &path)
{
    const QString shown = fromUtf8(path);
    // Without a COM number the path is the whole title.
    if (comNumber <= 0)
        return shown;
    const QString com = QStringLiteral("COM%1").arg(comNumber);
    // A path that just repeats the number adds nothing. For 12, the paths "COM12" and "\\.\COM12"
    // and an empty one all give "COM12", while 34 with "/dev/ttyUSB1" gives "COM34
    // (/dev/ttyUSB1)".
    if (shown.isEmpty() || shown == com || shown == QStringLiteral("\\\\.\\") + com)
        return com;
    return com + QStringLiteral(" (%1)").arg(shown);
}

QString PortDetails(const seriallink::PortInfo &port)
{
    QStringList known;
    // Description first, then maker; an empty one is left out, so no stray comma appears. With
    // neither, the result is empty, which PortArrivedLine tests for.
    for (const std::string *text : {&port.description, &port.manufacturer}) {
        if (!text->empty())
            known << fromUtf8(*text);
    }
    return known.join(QStringLiteral(", "));
}

QString PortListItem(const seriallink::PortInfo &port)
{
    const QString com = QStringLiteral("COM%1").arg(port.comNumber);
    QStringList parts;
    // PortTitle already knows when a path says more than the number; comparing with its answer
    // keeps the two functions in step.
    if (PortTitle(port.comNumber, port.path) != com)
        parts << fromUtf8(port.path);
    const QString description = fromUtf8(port.description);
    const QString maker = fromUtf8(port.manufacturer);
    if (!description.isEmpty() && !maker.isEmpty())
        parts << description + QStringLiteral(" (%1)").arg(maker);
    else if (!description.isEmpty() || !maker.isEmpty())
        parts << description + maker;
    return parts.isEmpty() ? com : com + kDetailsDash + parts.join(QStringLiteral(", "));
}

QString PortArrivedLine(const seriallink::PortInfo &port)
{
    const QString details = PortDetails(port);
    // The dash is added only with details behind it.
    return kPortArrived.arg(PortTitle(port.comNumber, port.path))
        + (details.isEmpty() ? QString() : kDetailsDash + details);
}

QString PortLeftLine(const seriallink::PortInfo &port)
{
    return kPortLeft.arg(PortTitle(port.comNumber, port.path));
}

QString PortVanishedLine(const seriallink::PortInfo &port, bool brailleService)
{
    // The hint begins with a semicolon and continues the sentence, so it can be joined directly.
    return kPortVanished.arg(PortTitle(port.comNumber, port.path))
        + (brailleService ? kBrailleServiceHint : QString());
}

QString PortOpenedLine(int comNumber, const std::string &device)
{
    // Shorter than PortTitle on purpose of the line: with a number the path is left out, and
    // without one the path stands for the port.
    return comNumber > 0 ? kPortOpened + QStringLiteral("COM%1").arg(comNumber)
                         : kPortOpened + fromUtf8(device);
}

QString PortClosedLine(int comNumber, const std::string &device)
{
    return comNumber > 0 ? kPortClosed + QStringLiteral("COM%1").arg(comNumber)
                         : kPortClosed + fromUtf8(device);
}

QString OpenFailedLine(const seriallink::PortError &error)
{
    return kOpenFailed + PortErrorText(error);
}

QString PortSharedLine(int comNumber, const std::string &device, const seriallink::Sharer &sharer)
{
    return kPortShared.arg(
        PortTitle(comNumber, device), fromUtf8(sharer.program), QString::number(sharer.pid));
}

QString PortErrorText(const seriallink::PortError &error)
{
    using Kind = seriallink::PortError::Kind;
    const QString port = PortTitle(error.comNumber(), error.device());
    // Kinds with a Russian wording return from the switch. The four at its end leave it, and the
    // error's own text is shown instead.
    switch (error.kind()) {
    case Kind::OpenHere:
        return kOpenHere.arg(port);
    case Kind::NoSuchDevice:
        return kNoSuchDevice.arg(port);
    case Kind::DeviceLost:
        return kDeviceLost.arg(port);
    case Kind::Refused:
        // A Refused error must carry its refusal, since it is read here without a check.
        return refusalText(*error.refusal(), port);
    case Kind::InvalidNumber:
    case Kind::CannotOpen:
    case Kind::LineSettings:
    case Kind::Misuse:
        break;
    }
    return fromUtf8(error.what());
}

QString ProgramLine()
{
    // VELRIS_VERSION has to be a string literal: it is joined to the space before it when the
    // program is built.
    return kProductName + QStringLiteral(" " VELRIS_VERSION);
}

QString SystemLine()
{
    // qVersion gives the Qt that is loaded at run time, which can differ from the one the program
    // was built with.
    return kSystemLine.arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(),
        QSysInfo::kernelVersion(), QSysInfo::currentCpuArchitecture(),
        QString::fromLatin1(qVersion()));
}

QString ShownPath(const QString &path)
{
    // For display: the separators become the system's own, backslashes on Windows, and elsewhere
    // the path stays as it is.
    return QDir::toNativeSeparators(path);
}

QString FileDoneLine(FileDone done, const QString &path)
{
    // done is the position in kFileDone, so a new value of the enum needs its text in the same
    // place. The texts end in a space, ready for the path.
    return kFileDone[static_cast<std::size_t>(done)] + ShownPath(path);
}

QString FileNotDone(FileTask task, const QString &reason)
{
    // Works like FileDoneLine with the array of failures, but the reason is added as given, so it
    // must be fit to show.
    return kFileNotDone[static_cast<std::size_t>(task)] + reason;
}

QString FileErrorText(const FileError &error)
{
    // What stands at the path is told by kind, and the code has a meaning only for System. The
    // first text of the array is empty because that place belongs to System, which does not get
    // here.
    if (error.kind != FileError::Kind::System)
        return kNotAFile[static_cast<std::size_t>(error.kind)];
    // The codes are errno values. The Windows side translates its own errors into the same set, so
    // one table serves both systems.
    switch (error.code) {
    case ENOSPC:
        return QStringLiteral("нет места на диске");
#ifdef EDQUOT
    case EDQUOT:
        return QStringLiteral("исчерпана дисковая квота");
#endif
    case EFBIG:
        return QStringLiteral("файл больше, чем разрешает система");
    case EIO:
        return QStringLiteral("ошибка ввода-вывода: диск неисправен или отключён");
    case EPIPE:
        return QStringLiteral("читающая сторона закрыта");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет прав на этот файл или папку");
    case EROFS:
        return QStringLiteral("диск доступен только для чтения");
    case ENOENT:
        return QStringLiteral("файл или папка не найдены");
    case ENOTDIR:
        return QStringLiteral("часть пути — не папка");
    case EISDIR:
        // The system's code for a folder gets the same words as a folder found before opening, so
        // the operator sees one message for one cause.
        return kNotAFile[static_cast<std::size_t>(FileError::Kind::Folder)];
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинное имя файла");
    case EEXIST:
        return QStringLiteral("файл уже существует");
    case EBUSY:
#ifdef ETXTBSY
    case ETXTBSY:
#endif
        return QStringLiteral("файл занят другой программой");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("открыто слишком много файлов");
#ifdef ELOOP
    case ELOOP:
        return QStringLiteral("в пути слишком много символьных ссылок");
#endif
    case ENXIO:
    case ENODEV:
        return QStringLiteral("устройство недоступно");
    case EAGAIN:
        // The run and line locks give this code when another run has them. RecordHeldLine and
        // ListLinesHeldLine have fuller words for those cases.
        return QStringLiteral("файл сейчас недоступен");
    default:
        return kSystemError.arg(error.code);
    }
}

QString CannotOpenFile(const QString &detail)
{
    return kCannotOpenFile + detail;
}

QString CannotReadFile(const QString &detail)
{
    return kCannotReadFile + detail;
}

QString KeyTwice(const QString &key)
{
    return kKeyTwice.arg(key);
}

QString FileCut(const QString &line)
{
    return kFileCut.arg(line);
}

QString FileTooBig(qint64 limit)
{
    constexpr qint64 kMiB = 1024 * 1024;
    // Whole MiB are told in МБ: 4194304 gives 4. Anything else goes in КБ: 1572864, one and a half
    // MiB, gives 1536, since МБ would have to be rounded.
    if (limit >= kMiB && limit % kMiB == 0)
        return kFileTooBigMiB.arg(limit / kMiB);
    return kFileTooBig.arg(limit / 1024);
}

QString NotSettingsIni()
{
    return kNotSettingsIni;
}

QString MissingKey(const QString &key)
{
    return kMissingKey.arg(key);
}

QString OverLimit(SettingsField field)
{
    // Names the field as in the new settings and takes the limit from the protocol, so the text
    // follows a change of the field's size.
    return kOverLimit.arg(NewFieldLabel(field), QString::number(protocol::FieldSize(field)));
}

QString RecordReplacedLine(const QString &path)
{
    // The wording has %1 twice, and one arg call fills both places with the path.
    return kRecordReplaced.arg(ShownPath(path));
}

QString RecordCarriedLine(int rows)
{
    return kRecordCarried.arg(rows);
}

QStringList RecordColumns(RecordForm form)
{
    // The plain form is the beginning of the chained one: the chained columns are added behind the
    // result and the earlier ones do not move. The hash comes last.
    QStringList columns = kRecordColumnsBefore;
    for (const SettingsField field : protocol::kSettingsFields)
        columns << FieldName(field);
    columns << kResultColumn;
    if (form == RecordForm::Chained)
        columns << kRecordColumnsWho << kRecordColumnsBefore5 << kRecordHashColumn;
    return columns;
}

QString RecordNotRead()
{
    // Stands in the column for the former object number, so a report that was not read differs
    // from one whose field was empty.
    return kNotRead;
}

QString RecordResultText(const RecordRow &row)
{
    switch (row.result) {
    case RecordResult::Written:
        return kRecordWritten;
    case RecordResult::Verified:
        return kRecordEqual;
    case RecordResult::Differs:
        break;
    case RecordResult::Unknown:
        // An unknown result has no wording; the cell stays empty.
        return {};
    }
    // With this flag set the names stand alone, as "не совпадают: НОМЕР 2, НОМЕР 4". Otherwise
    // each name carries its value from readBack.
    if (row.valuesReadBack)
        return kRecordDiffers + DifferingNames(row.differing);
    QStringList items;
    for (const SettingsField field : row.differing) {
        const QString value = QString::fromStdU16String(protocol::FieldText(row.readBack, field));
        // An empty value gets a word of its own; a bare name would be taken on reading for the
        // form without values. The result can be "не совпадают: номер объекта 042, НОМЕР 4
        // (пусто)".
        items << DifferingNames({field}) + u' ' + (value.isEmpty() ? kEmptyValue : value);
    }
    return kRecordDiffers + items.join(QStringLiteral(", "));
}

std::optional<RecordResult> RecordResultKind(QStringView text)
{
    // Two results are matched whole and the third by its beginning, because field names follow it.
    // Other text gives nothing, so the caller can tell a foreign cell from a result.
    if (text == kRecordWritten)
        return RecordResult::Written;
    if (text == kRecordEqual)
        return RecordResult::Verified;
    if (text.startsWith(kRecordDiffers))
        return RecordResult::Differs;
    return std::nullopt;
}

std::optional<ReadResult> ReadRecordResult(QStringView text)
{
    const std::optional<RecordResult> kind = RecordResultKind(text);
    if (!kind)
        return std::nullopt;
    // Written and Verified are complete as they are: no fields, no values, and valuesNamed false.
    ReadResult read {*kind, {}, {}, false};
    if (*kind != RecordResult::Differs)
        return read;
    // The fields come in their order, each named once: "номер объекта 042, НОМЕР 2 +7999123", or
    // in the earlier rows' form the names alone, "НОМЕР 2, НОМЕР 4". A value runs to the next
    // ", " that a later field's name follows.
    QStringView rest = text.mid(kRecordDiffers.size());
    // Index of the first field that may still come. It moves past each field found, so a field
    // named twice or out of order is not found and the whole text is refused.
    std::size_t next = 0;
    // Empty until the first field shows which form the text has, with values or without.
    std::optional<bool> named;
    while (!rest.isEmpty()) {
        std::optional<SettingsField> found;
        for (std::size_t i = next; i < protocol::kSettingsFields.size() && !found; ++i) {
            const QString name = DifferingNames({protocol::kSettingsFields[i]});
            // The name must end where the text ends, at a space or at a comma with a space.
            // Otherwise "НОМЕР 1" would also match the beginning of "НОМЕР 10".
            if (rest.startsWith(name)
                && (rest.size() == name.size() || rest[name.size()] == u' '
                    || rest.mid(name.size()).startsWith(u", "))) {
                found = protocol::kSettingsFields[i];
                next = i + 1;
                rest = rest.mid(name.size());
            }
        }
        if (!found)
            return std::nullopt;
        const bool hasValue = rest.startsWith(u' ');
        // One text keeps to one form: a name with a value beside one without is refused.
        if (named && *named != hasValue)
            return std::nullopt;
        named = hasValue;
        // Without a later name the value runs to the text's end.
        qsizetype end = rest.size();
        for (std::size_t i = next; i < protocol::kSettingsFields.size(); ++i) {
            const qsizetype at = rest.indexOf(
                QStringLiteral(", ") + DifferingNames({protocol::kSettingsFields[i]}));
            // The nearest later name wins. Because a name must follow the comma, a value that
            // itself contains ", " stays whole.
            if (at >= 0 && at < end)
                end = at;
        }
        if (hasValue) {
            // In "номер объекта 042, НОМЕР 2 +7999123" the rest after the first name is " 042,
            // НОМЕР 2 +7999123". end is 4, and skipping the leading space takes 3 characters:
            // "042".
            const QStringView value = rest.mid(1, end - 1);
            // The word for an empty value is turned back into an empty string, the reverse of
            // RecordResultText.
            protocol::FieldText(read.readBack, *found)
                = value == kEmptyValue ? std::u16string() : value.toString().toStdU16String();
        } else if (end != 0) {
            // A bare name must be followed directly by the next name or by the end; anything
            // between them means that the text is not a result.
            return std::nullopt;
        }
        read.differing.push_back(*found);
        rest = rest.mid(end);
        // Drops the comma and space, so the next turn starts at a name.
        if (rest.startsWith(u", "))
            rest = rest.mid(2);
        else if (!rest.isEmpty())
            return std::nullopt;
    }
    // The beginning alone, with no field after it, is not a valid mismatch.
    if (read.differing.empty())
        return std::nullopt;
    // Set by now: at least one field was found, and each one found sets it.
    read.valuesNamed = *named;
    return read;
}

QString NotARecord(const QString &path)
{
    return kRecordFile.arg(ShownPath(path), kNotARecord);
}

QString RecordHasNoHeader(const QString &path)
{
    // Shares its frame with NotARecord and RecordFileError: the path, a dash, then what is wrong.
    return kRecordFile.arg(ShownPath(path), kRecordNoHeader);
}

QString RecordFileError(const QString &path, const FileError &error)
{
    return kRecordFile.arg(ShownPath(path), FileErrorText(error));
}

QString RecordLineSkippedLine(qint64 line)
{
    return kRecordLineSkipped.arg(line);
}

QString RecordLinesSkippedMoreLine(qint64 more)
{
    return kRecordLinesSkippedMore.arg(more);
}

QString RecordPlainLine(const QString &path)
{
    return QStringLiteral("Протокол записи %1 — прежнего вида, без столбца «Хеш»: строки "
                          "дописываются в его столбцы, и изменения в нём не обнаружить")
        .arg(ShownPath(path));
}

QString RecordNotChained(const QString &path)
{
    return QStringLiteral("Протокол записи не проверен: в файле %1 нет столбца «Хеш» (протокол "
                          "прежнего вида)")
        .arg(ShownPath(path));
}

QString RecordTipLine(const QString &path, const QString &tip)
{
    // The path and the hash go in together, so a percent sign in a file's name cannot be taken for
    // the hash's place.
    return QStringLiteral("Хеш последней строки протокола записи %1: %2 — сохраните его отдельно: "
                          "velris-cli verify-record --tip покажет, не удалены ли строки с конца")
        .arg(ShownPath(path), tip);
}

QString SharedRecordTipLine(const QString &list, const QString &tip)
{
    return QStringLiteral("Хеш последней строки протокола списка «%1» в общей базе: %2")
        .arg(list, tip);
}

QString ReprogrammedLine(const QString &was, const QString &writing)
{
    return QStringLiteral("Прибор был объектом %1; записывается %2").arg(was, writing);
}

QString ChainIntactLine(const QString &what, qint64 rows, const QString &tip)
{
    return QStringLiteral("%1 не изменён: строк в цепочке %2, хеш последней строки %3")
        .arg(what, QString::number(rows), tip);
}

QString ChainTipLine(qint64 after, bool listTip)
{
    // Two sources of the hash, one sentence: the list's stored one or the one given with --tip.
    // Both beginnings fit either ending below.
    const QString tip
        = listTip ? QStringLiteral("Хеш, который хранит список,") : QStringLiteral("Хеш --tip");
    // after counts the rows behind the one with this hash. With 0 it is the last row; with 3 the
    // hash was found and three rows were added since, which is told without calling the record
    // changed.
    return after == 0
        ? QStringLiteral("%1 — у последней строки: с конца ничего не удалено").arg(tip)
        : QStringLiteral("%1 найден; после его строки дописано строк: %2").arg(tip).arg(after);
}

QString ListTipUnreadableLine(const QString &what, const QString &tip)
{
    return what
        + QStringLiteral(" изменён: хеш, который хранит список, — не хеш строки: «%1»")
              .arg(ShownText(tip.left(80)));
}

QString ChainBrokenLine(const QString &what, const ChainBreak &broken, bool listTip)
{
    using Kind = ChainBreak::Kind;
    const QString line = QString::number(broken.line);
    QString how;
    // Each kind uses its own members of broken: Removed and Cut count with rows, Moved may name
    // otherLine, and the others need line alone.
    switch (broken.kind) {
    case Kind::Edited:
        how = QStringLiteral("строка %1 изменена").arg(line);
        break;
    case Kind::Removed:
        how = QStringLiteral("перед строкой %1 удалено строк: %2").arg(line).arg(broken.rows);
        break;
    case Kind::Inserted:
        how = QStringLiteral("строка %1 вставлена").arg(line);
        break;
    case Kind::Moved:
        // otherLine above 0 tells where the row that belongs here now stands; otherwise the text
        // stops at the misplaced line.
        how = broken.otherLine > 0
            ? QStringLiteral("строка %1 не на своём месте: строка, которой место здесь, стоит в "
                             "строке %2")
                  .arg(line)
                  .arg(broken.otherLine)
            : QStringLiteral("строка %1 не на своём месте").arg(line);
        break;
    case Kind::Header:
        how = QStringLiteral("строка %1 (названия столбцов) изменена").arg(line);
        break;
    case Kind::Cut:
        // No line is named, as the rows are gone from the end; their count comes from the hash,
        // and the text says which one.
        how = QStringLiteral("с конца удалено строк: %1 (по хешу%2)")
                  .arg(broken.rows)
                  .arg(listTip ? QStringLiteral(", который хранит список")
                               : QStringLiteral(" --tip"));
        break;
    case Kind::Tip:
        how = QStringLiteral("строка %1 — не та, хеш которой %2")
                  .arg(line,
                      listTip ? QStringLiteral("хранит список") : QStringLiteral("дан в --tip"));
        break;
    }
    // what is the subject, as RecordWhat and SharedRecordWhat give it; both are masculine in
    // Russian and agree with the word for changed.
    return what + QStringLiteral(" изменён: ") + how;
}

QString RecordWhat()
{
    return QStringLiteral("Протокол записи");
}

QString SharedRecordWhat(const QString &list)
{
    // The list's name goes in as given, without ShownText.
    return QStringLiteral("Протокол записи списка «%1» в общей базе").arg(list);
}

QString ObjectNumberEmpty()
{
    return kObjectNumberEmpty;
}

QString ObjectNumberNotNumber(const QString &text)
{
    return kObjectNumberNotNumber.arg(text);
}

QString ObjectNumberLast(const QString &text)
{
    return kObjectNumberLast.arg(text);
}

QString NotSteppedLine(const QString &why)
{
    return kNotStepped + why;
}

QString ListNotLoaded(const QString &reason, const QString &path)
{
    // The path stands on a line of its own, and the reason comes first as what the operator needs
    // most.
    return kListNotLoaded.arg(reason, ShownPath(path));
}

QString ListCellRefused(int line, SettingsField field, const QString &reason, const QString &value)
{
    // The value is shown last and cut by shownCell, so a long cell cannot hide the line, the
    // column and the reason before it.
    return kListCell.arg(QString::number(line), FieldName(field), reason, shownCell(value));
}

QString NotStorable()
{
    return kNotStorable;
}

QString LongerThan(SettingsField field)
{
    return kLongerThan.arg(protocol::FieldSize(field));
}

QString ColumnTwice(const QString &name)
{
    return kColumnTwice.arg(name);
}

QString NoColumns(const std::vector<QStringList> &names)
{
    // Takes one list for each missing column, its main name first and then the names also
    // accepted. A column with A and B reads «A» (или «B»), and one with a single name just «A».
    QStringList columns;
    for (const QStringList &column : names) {
        QStringList others;
        for (const QString &name : column.mid(1))
            others << u'«' + name + u'»';
        columns << (others.isEmpty() ? u'«' + column.value(0) + u'»'
                                     : kColumnNames.arg(column.value(0), others.join(u", ")));
    }
    // Taken off for the "и" before it, so names must have at least one entry. With one column
    // nothing remains and the singular wording is used; three give "x, y и z".
    const QString last = columns.takeLast();
    return columns.isEmpty()
        ? kNoColumn.arg(last)
        : kNoColumns.arg(columns.join(QStringLiteral(", ")) + QStringLiteral(" и ") + last);
}

QString ListHasNoHeader()
{
    return kNoHeader;
}

QString QuoteNotClosed(int line, const QString &cell)
{
    return kQuoteNotClosed.arg(QString::number(line), shownCell(cell));
}

QString TextAfterQuote(int line, const QString &cell)
{
    return kTextAfterQuote.arg(QString::number(line), shownCell(cell));
}

QString RowTooShort(int line, int cells, int columns, const QString &lastCell)
{
    // Shows the last cell so that the operator can find the place in the table where the row
    // stops.
    return kRowTooShort.arg(QString::number(line), QString::number(cells), QString::number(columns),
        shownCell(lastCell));
}

QString RowCutShort(int line, int cells, int columns, const QString &lastCell)
{
    // The same numbers as RowTooShort with another cause: here the file ends without a line break,
    // which points to a file that was not copied whole.
    return kRowCutShort.arg(QString::number(line), QString::number(cells), QString::number(columns),
        shownCell(lastCell));
}

QString ListNotText()
{
    return kListNotText;
}

QString LineNotUtf8(int line)
{
    return kLineNotUtf8.arg(line);
}

QString TooManyRows(int limit)
{
    // The Russian locale is named outright, so the digits are grouped the same way whatever the
    // system's language is.
    return kTooManyRows.arg(QLocale(QLocale::Russian).toString(limit));
}

QString RecordResultColumn()
{
    // The title that RecordColumns puts into the header, given out so that others need not repeat
    // the word.
    return kResultColumn;
}

QString ObjectOnRowsLine(const QString &object, const std::vector<int> &lines)
{
    std::size_t named = 0;
    // lines must hold at least one line, because the last run is taken off below.
    QStringList runs = lineRuns(lines, &named);
    // Past the limit the count closes the list, so no "и" is put before the last run.
    if (named < lines.size())
        return kObjectOnRows.arg(
            object, runs.join(QStringLiteral(", ")) + kMoreLines.arg(lines.size() - named));
    const QString last = runs.takeLast();
    return kObjectOnRows.arg(object,
        runs.isEmpty() ? last : runs.join(QStringLiteral(", ")) + QStringLiteral(" и ") + last);
}

QString MoreObjectsOnRowsLine(int objects)
{
    return kMoreObjectsOnRows.arg(objects);
}

QString StoreAddressRefused(const QString &url, const QString &why)
{
    // The address is what the operator typed and may hold anything, so it goes through ShownText;
    // why is one of the reasons made by the functions below.
    return kStoreAddress.arg(ShownText(url), why);
}

QString StoreAddressNotUrl()
{
    return kStoreNotUrl;
}

QString StoreAddressHasPassword()
{
    return kStoreHasPassword;
}

QString StoreAddressBadPort()
{
    return kStoreBadPort;
}

QString StoreParameterInAddress(const QString &name)
{
    return kStoreParameterInAddress.arg(ShownText(name));
}

QString StoreParameterOfProgram(const QString &name)
{
    return kStoreParameterOfProgram.arg(ShownText(name));
}

QString StoreParameterUnknown(const QString &name)
{
    return kStoreParameterUnknown.arg(ShownText(name));
}

QString StoreParameterTwice(const QString &name)
{
    return kStoreParameterTwice.arg(ShownText(name));
}

QString StoreParameterSemicolon(const QString &name)
{
    return kStoreParameterSemicolon.arg(ShownText(name));
}

QString StoreBadSslMode(const QStringList &modes)
{
    // Takes the permitted modes from the caller, so the message cannot differ from the list that
    // was checked.
    return kStoreBadSslMode.arg(modes.join(QStringLiteral(", ")));
}

QString StoreNoDriver()
{
    return kStoreNoDriver;
}

QString StoreUnreachable(const QString &address, const QString &detail)
{
    // This and the next messages put the Russian sentence first and the driver's detail on the
    // line below it.
    return withDetail(kStoreUnreachable.arg(address), detail);
}

QString StoreLoginRefused(const QString &address, const QString &user, const QString &detail)
{
    return withDetail(kStoreLogin.arg(address, ShownText(user)), detail);
}

QString StoreNoDatabase(const QString &address, const QString &database, const QString &detail)
{
    return withDetail(kStoreNoDatabase.arg(address, ShownText(database)), detail);
}

QString StoreSchemaNewer(const QString &address, int found, int known)
{
    return kStoreSchemaNewer.arg(address, QString::number(found), QString::number(known));
}

QString StoreLost(const QString &detail)
{
    return withDetail(kStoreLost, detail);
}

QString StoreFailed(const QString &detail)
{
    // Serves where no narrower cause is known; the detail then carries the actual reason.
    return withDetail(kStoreFailed, detail);
}

QString StoreListExists(const QString &name, const QString &when, const QString &by)
{
    return kStoreListExists.arg(ShownText(name), when, ShownText(by));
}

QString StoreListNotStored(const QString &name, const QString &reason)
{
    return kStoreListNotStored.arg(ShownText(name), reason);
}

QString StoreRowNotStorable(const QString &name, int line, const protocol::TDeviceSettings &values)
{
    // Looks for the first field that the unit could not store and names it with its line and
    // value. The fields are tried in the protocol's order, so a row with two bad values tells the
    // first.
    for (const SettingsField field : protocol::kSettingsFields) {
        const std::u16string &value = protocol::FieldText(values, field);
        if (const auto why = protocol::WhyNotStored(value, field))
            return kStoreListNotRead.arg(ShownText(name),
                ListCellRefused(line, field,
                    *why == protocol::Unstorable::TooLong ? LongerThan(field) : NotStorable(),
                    QString::fromStdU16String(value)));
    }
    // Reached when no single field is at fault by this check; the general reason is given without
    // a line.
    return kStoreListNotRead.arg(ShownText(name), NotStorable());
}

QString StoreNoList(const QString &name)
{
    return kStoreNoList.arg(ShownText(name));
}

QString StoreListLoadedLine(const QString &name, const QString &address, int rows, int verified)
{
    // address goes in as given, while the name, which people choose, is made fit to show.
    const QString loaded
        = kStoreListLoaded.arg(ShownText(name), address, QString::number(rows), rowsWord(rows));
    // Rows already checked are mentioned only when there are some, so a new list does not say 0.
    return verified > 0 ? loaded + kStoreKeptVerified.arg(verified) : loaded;
}

QString StoreCountsLine(int verified, int taken, int failed, int left)
{
    // The total is the sum of the four counts, so the line agrees with itself: 5, 1, 0 and 15 give
    // 21, and the noun becomes "строка".
    const int all = verified + taken + failed + left;
    return kStoreCounts.arg(QString::number(verified), QString::number(taken),
        QString::number(failed), QString::number(left), QString::number(all), rowsWord(all));
}

QString StoredListLine(
    const QString &name, int rows, const QString &when, const QString &by, const QString &on)
{
    // The number and its noun are separate places; rowsWord must get the same count as the number
    // beside it.
    return kStoredList.arg(
        ShownText(name), QString::number(rows), rowsWord(rows), when, ShownText(by), ShownText(on));
}

QString StoreConnectedLine(const QString &address, int lists)
{
    return kStoreConnected.arg(address, QString::number(lists));
}

QString ListLoadedLine(const QString &path, int rows, int skipped)
{
    const QString loaded = kListLoaded.arg(ShownPath(path), QString::number(rows), rowsWord(rows));
    // The skipped rows follow after a comma, and nothing is said when there were none.
    return skipped > 0 ? loaded + kListSkipped.arg(skipped) : loaded;
}

QString ShorterThanOthersLine(SettingsField field, const std::vector<int> &lines)
{
    return kShorterThanOthers.arg(FieldName(field), namedLines(lines));
}

QString WithoutPlusLine(SettingsField field, const std::vector<int> &lines)
{
    // A warning built like the one above, for a column in which other values begin with a plus.
    return kWithoutPlus.arg(FieldName(field), namedLines(lines));
}

QString ObjectLine(int index, int count, const QString &object)
{
    return kObject.arg(QString::number(index), QString::number(count), object);
}

QString ResultsNotWrittenLine()
{
    return QStringLiteral(
        "Результаты не выведены целиком: стандартный вывод не принял их (нет места "
        "на диске или канал закрыт)");
}

QString RowsNotRecordedLine(int rows)
{
    return QStringLiteral("Записано, но протокол записи не дополнен: строк протокола, не "
                          "записанных никуда, %1")
        .arg(rows);
}

QString NoRecordLine()
{
    return QStringLiteral("Протокол записи не задан: после остановки список начнётся сначала");
}

QString RecordHeldLine(const QString &path)
{
    return QStringLiteral("Протокол записи %1 уже ведёт другой запуск записи по списку: два "
                          "запуска по одному протоколу записали бы одни и те же строки дважды")
        .arg(ShownPath(path));
}

QString SharedListLoadedLine(const QString &name, const QString &address, int rows)
{
    return QStringLiteral("Загружен список «%1» из общей базы %2: %3 %4")
        .arg(ShownText(name), address, QString::number(rows), rowsWord(rows));
}

QString StoreAwayLine(const QString &error)
{
    // Takes the error's first line only. withDetail may have put the server's words below it, and
    // here the sentence goes on after the error.
    return QStringLiteral("%1. Новые строки списка не берутся, пока связь не вернётся")
        .arg(error.section(u'\n', 0, 0));
}

QString StoreBackLine()
{
    return QStringLiteral("Связь с общей базой восстановлена");
}

QString SharedRowWaitingLine(const QString &error, int waiting)
{
    // The error stands in brackets inside a sentence, so it too is cut to its first line.
    return QStringLiteral("Строка протокола не записана в общую базу (%1); строк ждут отправки: "
                          "%2, они будут записаны, когда связь вернётся")
        .arg(error.section(u'\n', 0, 0))
        .arg(waiting);
}

QString SharedRowsSentLine()
{
    return QStringLiteral("Строки протокола, ждавшие связи, записаны в общую базу");
}

QString SharedRowsKeptLine(int rows, const QString &path)
{
    // The number is filled in before the path: the path goes in last, and no later arg call
    // searches it for places.
    return QStringLiteral("Общая база не приняла строк протокола: %1; они дописаны в протокол "
                          "записи %2")
        .arg(rows)
        .arg(ShownPath(path));
}

QString SharedRowsLostLine(int rows)
{
    // The counterpart of SharedRowsKeptLine when there is no record file to take the rows.
    return QStringLiteral("Общая база не приняла строк протокола: %1, и протокол записи (--record) "
                          "не задан: эти строки не записаны никуда")
        .arg(rows);
}

QString AllDoneLine(int done, int count)
{
    // Both numbers are given, since the done count is told against the size of the whole list.
    return kAllDone.arg(done).arg(count);
}

namespace {

// "в 10:42", or "2026-05-04 в 10:42" on another day than today's.
QString whenWritten(const QDateTime &at)
{
    // An unknown time leaves the words out. The other results begin with a space, because the
    // place in OpenRowText stands directly behind a word.
    if (!at.isValid())
        return QString();
    const QString time = at.time().toString(QStringLiteral("HH:mm"));
    // Compared with today's date at the moment of the call, so the same row reads differently once
    // midnight has passed.
    if (at.date() == QDate::currentDate())
        return QStringLiteral(" в ") + time;
    return u' ' + at.date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" в ") + time;
}

} // namespace

QString OpenRowText(int line, const QString &object, bool differs, const QDateTime &at)
{
    // The common beginning of the question and of the line about a passed row; it ends without a
    // full stop so that both can go on. differs chooses between a failed comparison and a check
    // that did not come.
    return QStringLiteral("Строка %1 (%2) записана в прибор%3, но %4: прибор с этим номером может "
                          "быть у вас")
        .arg(QString::number(line), ShownText(object), whenWritten(at),
            differs ? QStringLiteral("прошитые настройки не совпали с записанными")
                    : QStringLiteral("проверки нет"));
}

QString OpenRowQuestion(int line, const QString &object, bool differs, const QDateTime &at)
{
    // Asked when somebody can answer; OpenRowPassedLine has the same facts for when the row is
    // skipped.
    return OpenRowText(line, object, differs, at) + QStringLiteral(". Записать её в этот прибор?");
}

QString OpenRowPassedLine(int line, const QString &object, bool differs, const QDateTime &at)
{
    return OpenRowText(line, object, differs, at)
        + QStringLiteral(". Строка пропущена: найдите этот прибор и проверьте его");
}

QString OpenRowsPassedLine(int rows)
{
    return QStringLiteral("Пропущено строк, номер которых может быть в приборе: %1").arg(rows);
}

QString OpenRowCheckedLine(int line, const QString &object)
{
    return QStringLiteral(
        "Прибор прошит по строке %1 (%2), записанной без проверки: прошитые настройки совпадают с "
        "записанными, строка проверена")
        .arg(QString::number(line), ShownText(object));
}

QString SetAsideLine(const QString &object, int line, bool differs)
{
    return QStringLiteral("Прибор на этом порту записан как объект %1 (строка %2), но %3: отложите "
                          "его и проверьте отдельно")
        .arg(ShownText(object), QString::number(line),
            differs ? QStringLiteral("прошитые настройки не совпали с записанными")
                    : QStringLiteral("не проверен"));
}

QString LeaveUncheckedQuestion(int line, const QString &object, const QString &action)
{
    // The caller's action comes last as the actual question, so one warning serves several
    // actions.
    return QStringLiteral("Строка %1 (%2) записана в прибор, а проверки ещё нет: прибор с этим "
                          "номером останется непроверенным. %3")
        .arg(QString::number(line), ShownText(object), action);
}

QString NotReportedQuestion(int line)
{
    return QStringLiteral("Прибор ещё не ответил: записать строку %1, не зная, что в нём?")
        .arg(line);
}

QString NotWrittenNotReportedLine()
{
    return kNotWritten + QStringLiteral("прибор ещё не ответил");
}

QString ReadBackNotRecordedLine(const QString &reason)
{
    // Starts with the good result, as the unit itself is right; what failed is the row in the
    // record.
    return kReadBackEqual + QStringLiteral(", но строка протокола не записана: ") + reason;
}

QString RecordOwedLine(const QString &path, int rows)
{
    return QStringLiteral("Строки протокола, не записанные в файл %1 (%2): допишите их в конец "
                          "файла как есть")
        .arg(ShownPath(path), QString::number(rows));
}

QString NoRecordForListQuestion()
{
    return kNoRecordForListLine + QStringLiteral(". Вести протокол записи?");
}

QString RepeatedObjectsQuestion(const QStringList &lines)
{
    // The lines about repeated numbers come first, one below another, and the question after them.
    return lines.join(QStringLiteral("\n"))
        + QStringLiteral("\nПульт так и задумал? Работать по этому списку?");
}

QString RepeatedObjectsNotLoaded(const QStringList &lines)
{
    // For a run that cannot ask: the same lines are joined with semicolons into one, and the
    // option that accepts them is named.
    return QStringLiteral("Список объектов не взят в работу: %1. Если пульт так и задумал, "
                          "укажите --allow-repeated-objects")
        .arg(lines.join(QStringLiteral("; ")));
}

QString NoRowPassedOverLine(int rows)
{
    // One of three reasons for having no row to give: here the rest were passed over. The next two
    // speak of rows held by other benches and of a lost connection, where waiting helps.
    return QStringLiteral("Строк для записи больше нет: не проверено %1, и все они пропущены (см. "
                          "«Список объектов…»)")
        .arg(rows);
}

QString NoRowHeldElsewhereLine(int rows)
{
    return QStringLiteral("Строк для записи сейчас нет: не проверено %1, их держат другие места; "
                          "строка придёт, когда одно из них её отдаст")
        .arg(rows);
}

QString NoRowStoreAwayLine()
{
    return QStringLiteral("Строк для записи сейчас нет: нет связи с общей базой; строка придёт, "
                          "когда связь вернётся");
}

QString RowNotThisBenchLine()
{
    return kNotWritten + QStringLiteral("строка новых настроек теперь у другого места");
}

QString ListLinesHeldLine(const QString &path)
{
    return QStringLiteral("Строки списка объектов %1 уже записывает другой запуск: два запуска по "
                          "одним строкам записали бы один номер объекта в два прибора. Разделите "
                          "строки между запусками (--from-row, --to-row)")
        .arg(ShownPath(path));
}

QString AlreadyWrittenLine(const QString &object, int line)
{
    // Also the beginning of OverwriteDoneQuestion and, in lower case, the end of
    // NotWrittenDoneLine; a new wording has to fit all three.
    return kAlreadyWritten.arg(object, QString::number(line));
}

QString OverwriteDoneQuestion(const QString &object, int doneLine, int rowLine)
{
    // The first line is of the row the unit was written from, the second of the row now in the new
    // settings.
    return kOverwriteDone.arg(AlreadyWrittenLine(object, doneLine), QString::number(rowLine));
}

QString NotWrittenDoneLine(const QString &object, int doneLine)
{
    QString line = AlreadyWrittenLine(object, doneLine);
    // The sentence follows a colon here and loses its capital. The text begins with a fixed word,
    // so there is a first character to change.
    line[0] = line[0].toLower();
    return kNotWrittenDone + line;
}

QString RowStateText(int state)
{
    // state is the number of a RowState and is used as the position without a check.
    return kRowStates[std::size_t(state)];
}

QStringList ListColumns()
{
    // The values stand between the row's number and its state, in the order of the protocol's
    // fields, as in RecordColumns.
    QStringList columns {kRowColumn};
    for (const SettingsField field : protocol::kSettingsFields)
        columns << FieldName(field);
    return columns << kStateColumn;
}

QString BatchLine(int index, int count, int line, const QString &object, const QString &state)
{
    // index is the place in the list and line the line in the file, which differ because of the
    // header; both are shown.
    return kBatch.arg(
        QString::number(index), QString::number(count), QString::number(line), object, state);
}

QString PowerAgainLine(const QStringList &ports)
{
    return QStringLiteral("Отключите питание приборов на %1 и подайте его снова")
        .arg(ports.join(QStringLiteral(", ")));
}

QString BatchTotalsLine(int verified, int failed, int skipped, int left)
{
    QString line = QStringLiteral("Итого: проверено %1, не совпали %2, пропущено %3")
                       .arg(verified)
                       .arg(failed)
                       .arg(skipped);
    // A negative left means that the caller has no number to give, and the part is left out. Zero
    // is told, as it says that the list is finished.
    if (left >= 0)
        line += QStringLiteral(", осталось %1").arg(left);
    return line;
}

QString WaitingLine(const QString &port)
{
    return kWaiting.arg(port);
}

QString SecondsWaited(int seconds)
{
    return kSecondsWaited.arg(seconds);
}

QString NoUnitLine(int seconds)
{
    return kNoUnit.arg(seconds);
}

QString ValueLine(SettingsField field, const QString &value)
{
    // Control characters in a value read from a unit are shown as pictures, so one value stays on
    // one line.
    return FieldName(field) + QStringLiteral(": ") + ShownText(value);
}

QString ShownText(const QString &text)
{
    QString shown;
    // Each character gives exactly one, so the room reserved is enough and the length stays the
    // same.
    shown.reserve(text.size());
    for (const QChar c : text) {
        // The same pictures as in shownCell, here without a cut. Delete, 0x7F, has its own picture
        // away from the others. Remaining controls and the line and paragraph separators have none
        // and become U+FFFD, since they too could break the line.
        if (c.unicode() < 0x20)
            shown += QChar(0x2400 + c.unicode());
        else if (c.unicode() == 0x7F)
            shown += QChar(0x2421);
        else if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
            || c.category() == QChar::Separator_Paragraph)
            shown += QChar(0xFFFD);
        else
            shown += c;
    }
    return shown;
}

QString ResultLine(const QString &result)
{
    return kResultColumn + QStringLiteral(": ") + result;
}

QString NextObjectLine(const QString &number)
{
    return kNextObject.arg(number);
}

QString DeviceSettingsSavedLine(const QString &path)
{
    return kDeviceSettingsSaved.arg(ShownPath(path));
}

QString NotWrittenOverLimit(SettingsField field)
{
    // The reason is the one OverLimit gives elsewhere, set behind the words that nothing was
    // written.
    return kNotWritten + OverLimit(field);
}

QString ErrorText(std::exception_ptr error)
{
    // An exception_ptr can be examined only by throwing it again. The narrower types are caught
    // before std::exception, which would otherwise take them and show their own text.
    try {
        // With no exception nothing is thrown, and the empty text below is returned.
        if (error)
            std::rethrow_exception(error);
    } catch (const protocol::UnstorableSettingsError &e) {
        // The same error type has two causes: a value too long, told with its limit, or characters
        // that the unit cannot keep, told with the input rule.
        if (e.why() == protocol::Unstorable::TooLong)
            return NotWrittenOverLimit(e.field());
        return kNotWritten + UnstorableFieldText(e.field());
    } catch (const seriallink::PortError &e) {
        return PortErrorText(e);
    } catch (const protocol::SettingsNotSentError &) {
        // The time in the text is the constant of the protocol, so it stays true if the constant
        // changes.
        return kNotSent.arg(protocol::kWriteSentTimeoutMs);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) { }
    // Empty for no error and also for a thrown thing that is no std::exception, so a caller cannot
    // tell these two apart by the text.
    return QString();
}

} // namespace provision
