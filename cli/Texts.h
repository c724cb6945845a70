/*
 * Keeps the words of the command line in one place, as constants that the commands hand to the
 * parser, the console or a usage error. Some are templates: the caller fills %1, %2 and %3 with
 * arg(), which takes the lowest number first. Being inline, each is one object shared by the files
 * that include it. Several texts repeat option names, defaults and exit codes that the code
 * decides elsewhere, so a change there has to be made here too.
 */
#pragma once

#include <QString>

// The command line's own texts: its help and what it says of wrong usage. What it says of the
// unit, the port and the files is the window's, in provision/Messages.h.
namespace cli {

// The columns are laid out by hand with spaces and \n, so a new command or code must keep to them.
// The commands named here are also listed in kCommandHelp. Scripts rely on the codes: 7 for lost
// output is what Console::Conclude() returns, and the codes for signals are 128 plus the signal's
// number: SIGINT 2 gives 130, SIGQUIT 3 gives 131, SIGTERM 15 gives 143 and SIGHUP 1 gives 129.
inline const QString kDescription = QStringLiteral(
    "Чтение и запись настроек ЛОРК \"Велрис-М\" через последовательный порт.\n"
    "\n"
    "Команды:\n"
    "  ports          последовательные порты этого компьютера\n"
    "  read ПОРТ      прочитать настройки прибора\n"
    "  write ПОРТ     записать настройки в прибор и проверить их\n"
    "  batch ПОРТ     записать приборы по списку объектов, один за другим\n"
    "  list-load ФАЙЛ загрузить список объектов в общую базу (--db)\n"
    "  status         сколько строк списка в общей базе проверено, в работе, осталось\n"
    "  export-record  протокол записи списка из общей базы, как файл CSV, в stdout\n"
    "  verify-record ФАЙЛ  проверить по хешам, не изменён ли протокол записи\n"
    "\n"
    "ПОРТ — COMn (как в окне конфигуратора), номер n или путь к устройству\n"
    "(/dev/ttyUSB0; COM3 в Windows). Ход работы выводится в stderr, результаты —\n"
    "в stdout; ошибки, предупреждения и вопросы выводятся и с --quiet. Параметры\n"
    "можно указать и перед командой (velris-cli --json ports). Подробнее о команде:\n"
    "velris-cli help КОМАНДА или velris-cli КОМАНДА --help; обо всех сразу: --help-all.\n"
    "\n"
    "Коды завершения:\n"
    "  0    готово (и проверено, если не задан --no-verify)\n"
    "  1    прошитые настройки не совпадают с записанными (verify-record: протокол записи\n"
    "       изменён)\n"
    "  2    неверный вызов, отклонён файл настроек, список, протокол записи, значение или\n"
    "       адрес общей базы\n"
    "  3    порт не открывается (занят, заблокирован, нет такого порта, нет прав)\n"
    "  4    прибор не ответил за время --wait\n"
    "  5    связь с прибором потеряна, или настройки не переданы целиком\n"
    "  6    (batch) прибор уже прошит по другой строке списка, и запись остановлена\n"
    "  7    записано, но протокол записи не дополнен (или результаты не выведены в stdout)\n"
    "  8    нет связи с общей базой (сервер не отвечает, связь потеряна, сервер не принял\n"
    "       пользователя или пароль)\n"
    "  9    (batch) остальное сделано, но строки пропущены: их номер может быть в приборе,\n"
    "       записанном без проверки или с несовпадением (--rewrite-unchecked записывает их)\n"
    "  130  прервано (Ctrl+C, и на вопросе тоже; 131 — по SIGQUIT, Ctrl+\\;\n"
    "       143 — по SIGTERM, 129 — по SIGHUP)");

inline const QString kCommandArgument = QStringLiteral("КОМАНДА");
// Must name the same commands as the list in kDescription, and help besides.
inline const QString kCommandHelp = QStringLiteral(
    "ports, read, write, batch, verify-record, list-load, status, export-record или help");
inline const QString kPortArgument = QStringLiteral("ПОРТ");
// Covers the forms ChoosePort() tells apart: COM3 and 3 are port numbers, /dev/ttyUSB0 is a path.
inline const QString kPortHelp
    = QStringLiteral("COMn, номер n или путь к устройству (/dev/ttyUSB0, COM3)");

// One port a line describes the plain output; with --json ListPorts() gives the same ports as one
// array.
inline const QString kPortsDescription = QStringLiteral(
    "Последовательные порты этого компьютера, по одному в строке, как их показывает список "
    "порта в окне конфигуратора.");
// The wait for power is part of the promise: a unit that has been running for a while is not what
// the command waits for.
inline const QString kReadDescription = QStringLiteral(
    "Открывает порт, ждёт прибор, на который подали питание, переводит его в режим "
    "настройки и выводит номер объекта и четыре номера.");
// Tells which source wins when both are given: with --from and --number2 together, the second
// number comes from the option and the other values from the file.
inline const QString kWriteDescription = QStringLiteral(
    "Ждёт прибор, на который подали питание, выводит его настройки, записывает новые, "
    "просит отключить и снова подать питание и сравнивает прошитые настройки с записанными.\n"
    "Новые настройки: --object и --number1 … --number4, или --from ФАЙЛ (файл настроек "
    "окна; заданные рядом параметры заменяют значения из файла).");

// Explains what happens with and without a terminal, since a question cannot be put to a script.
// The codes 1, 6 and 9 named here must agree with the table in kDescription, and the option names
// with the options' own.
inline const QString kBatchDescription = QStringLiteral(
    "Записывает приборы по списку объектов (CSV, как его выдаёт пульт или как его пишет протокол "
    "записи): для каждой строки, ещё не проверенной, ждёт прибор, на который подали питание, "
    "выводит его настройки, записывает строку, просит отключить и снова подать питание, "
    "сравнивает и записывает в протокол. Строки, которые протокол (--record) уже называет "
    "совпавшими, пропускаются: запущенная снова с тем же протоколом, команда продолжает с первой "
    "непроверенной строки.\n"
    "Если прибор уже прошит по другой, проверенной строке списка, команда спрашивает, писать ли; "
    "без терминала она останавливается (код 6), если не задан --overwrite-done.\n"
    "Если настройки не совпали, команда спрашивает, записать ли строку ещё раз; без терминала "
    "решает --on-mismatch: stop (по умолчанию, код 1), skip или retry.\n"
    "Строку, которая уже записана в прибор, но не проверена (или не совпала), другой прибор не "
    "получает: прибор с её номером может быть у вас. Прибор, который сообщает её настройки, — тот "
    "самый, и его ответ завершает проверку; в другой прибор команда записывает такую строку, "
    "только если на терминале ответили «да» или задан --rewrite-unchecked, а без терминала "
    "пропускает её и называет в конце (код 9). Второй запуск по тем же строкам того же списка не "
    "начинается.");
inline const QString kListHelp = QStringLiteral("список объектов (CSV)");
inline const QString kFromRowHelp = QStringLiteral(
    "начать со строки файла с этим номером (как в сообщениях: заголовок — строка 1) и идти до "
    "конца списка");
// The row named is itself included. Two benches share a list with --to-row 51 at one and
// --from-row 52 at the other.
inline const QString kToRowHelp = QStringLiteral(
    "закончить на строке файла с этим номером: два места делят список без перекрытия");
// %1 is the number of writes. The form «раза» suits 2, 3 and 4; a count of 5 would need «раз», so
// the wording depends on how many tries are allowed.
inline const QString kWrittenTooOften = QStringLiteral(
    "Строка записана %1 раза, а прошитые настройки всё не совпадают: прибор, вероятно, "
    "неисправен. Запись остановлена");
// An end equal to --from-row is within the rule and means a single row.
inline const QString kBadToRow
    = QStringLiteral("--to-row: нужна строка файла не раньше --from-row");
// The unit is awaited at power-up, so a second write needs the power taken off and put on again.
inline const QString kPowerAgainToRewrite = QStringLiteral(
    "Отключите питание прибора и подайте его снова: строка будет записана в него ещё раз");
// %1 is the file. The journal replaces its file whole, so a list or record named by mistake would
// be lost.
inline const QString kJournalIsAnother
    = QStringLiteral("--journal: %1 — файл самой команды, журнал записал бы его заново");
// Guards a file that is there already and is no saved log; a file that looks like a journal may be
// replaced.
inline const QString kJournalNotAJournal = QStringLiteral(
    "--journal: %1 есть и не похож на журнал конфигуратора; журнал записал бы его заново");
inline const QString kJournalOnePort
    = QStringLiteral("--journal: журнал пишется для одного порта, а портов указано несколько");
// %1 is the row, %2 the count. With the count after a colon, the Russian words need not agree with
// it.
inline const QString kNotDoneBefore = QStringLiteral("Строк до строки %1, ещё не проверенных: %2");
inline const QString kRowValue = QStringLiteral("номер");
// The three words are what the operator types, and kBadOnMismatch repeats them; change them
// together.
inline const QString kOnMismatchHelp = QStringLiteral(
    "что делать без терминала, если настройки не совпали: stop, skip (к следующей строке) или "
    "retry (записать ту же строку ещё раз)");
inline const QString kActionValue = QStringLiteral("действие");
// Concerns a unit that already carries another verified row, the case that otherwise stops the
// batch with code 6.
inline const QString kOverwriteDoneHelp
    = QStringLiteral("писать и в прибор, уже прошитый по другой проверенной строке списка");
// Concerns rows written but not verified, the case that otherwise ends with code 9. It is separate
// from --overwrite-done, which is about the unit and not the row.
inline const QString kRewriteUncheckedHelp = QStringLiteral(
    "не спрашивая, записывать и строки, уже записанные в прибор без проверки или с несовпадением "
    "(прибор с их номером может быть у вас); без этого параметра и без терминала такие строки "
    "пропускаются (код 9)");
// A repeated object number would give two units the same identity, so the operator has to say that
// it is meant.
inline const QString kAllowRepeatedHelp = QStringLiteral(
    "работать и по списку, где один номер объекта стоит в нескольких строках (если пульт так и "
    "задумал); без него такой список не берётся в работу");

// Questions of the batch at a terminal, and the letters that answer them.
inline const QString kOverwriteQuestion = QStringLiteral("Записать в него строку %1? [д/н] ");
// Ends in a space because Console::prompt() adds no line feed: the answer is typed right behind
// it.
inline const QString kSuspectListQuestion
    = QStringLiteral("Значения списка выглядят изменёнными таблицей. Работать по нему? [д/н] ");
inline const QString kListNotWorked = QStringLiteral("Список не взят в работу: ничего не записано");
// The letters in brackets are the answers; kMismatchHint names the same three and must change with
// them.
inline const QString kMismatchQuestion = QStringLiteral(
    "Записать эту строку ещё раз (п), перейти к следующей (с) или остановиться (о)? ");
// Said after an answer a question does not take, before it is asked again.
inline const QString kYesNoHint = QStringLiteral("Ответьте «д» (да) или «н» (нет)");
inline const QString kMismatchHint = QStringLiteral(
    "Ответьте «п» (записать ещё раз), «с» (к следующей строке) или «о» (остановиться)");
// The count stands after the colon, so one wording serves 1, 2 and 5 alike.
inline const QString kSkippedRows = QStringLiteral("Пропущено строк списка: %1");
// %1 is the row asked for. A line without an object is accepted as long as a row of the list
// follows it; the refusal is for a number past the last one.
inline const QString kBadFromRow
    = QStringLiteral("--from-row: в файле списка нет строки %1 со строкой списка на ней или после");
// Names the accepted words in full, so that the operator can correct the call without opening the
// help.
inline const QString kBadOnMismatch = QStringLiteral("--on-mismatch: stop, skip или retry");
// The shared database.
inline const QString kDbHelp = QStringLiteral(
    "общая база списков PostgreSQL: "
    "postgresql://пользователь@сервер[:порт]/база[?sslmode=require…] "
    "(после «?» — параметры подключения libpq); пароль — из PGPASSWORD или ~/.pgpass. С --db "
    "параметр --list называет список в базе");
// Shown in the help behind the option. A value name must not be empty: Qt takes an option without
// one for a plain switch, and --db would lose its address.
inline const QString kUrlValue = QStringLiteral("адрес");
// The default is the one OpenStore() applies, the system's user name. A name given but blank is
// refused and does not fall back to it.
inline const QString kOperatorHelp = QStringLiteral(
    "кто работает, для протокола записи и общей базы (по умолчанию — пользователь системы)");
// Shared by --list, --name and --operator, so it has to stay a general word.
inline const QString kNameValue = QStringLiteral("имя");
// The 60 is written into the text and does not follow the code's default by itself.
inline const QString kClaimTimeoutHelp = QStringLiteral(
    "(с --db) через сколько секунд без вестей от места, взявшего строку, она снова свободна "
    "(по умолчанию 60)");
// The number moves on after a check that succeeded; without a check there is nothing to allow the
// step.
inline const QString kNextObjectNeedsCheck
    = QStringLiteral("--next-object работает только с проверкой после записи: без --no-verify");
// The five values are the object's number and the four numbers. Some may be empty, but not the
// whole set.
inline const QString kAllValuesEmpty
    = QStringLiteral("все пять значений пусты: прибор остался бы без номера объекта и номеров");
// %1 is the file, %2 the number just written to the unit, %3 the one found in the file now. If %2
// is 100 and %3 is 101, somebody else has moved the file on. A file's name may itself contain
// "%2": arg(a, b, c) in one call leaves it alone, chained calls would replace it.
inline const QString kFromChangedMeanwhile = QStringLiteral(
    "Номер объекта в файле %1 не увеличен: пока записывался прибор с номером %2, файл изменили "
    "(в нём %3) — возможно, другой запуск velris-cli. Проверьте, не получили ли два прибора один "
    "номер");
// For the same text given twice; two spellings of one port have their own message below.
inline const QString kPortTwice = QStringLiteral("порт %1 указан дважды");
// %1 and %2 are the ports as the operator wrote them, such as COM3 and 3, so that both can be
// found in the call.
inline const QString kOnePortTwice = QStringLiteral("%1 и %2 — один и тот же порт");
inline const QString kNoList = QStringLiteral("не указан список объектов (--list)");

// verify-record.
inline const QString kVerifyRecordDescription = QStringLiteral(
    "Проверяет по цепочке хешей (столбец «Хеш»), что строки протокола записи те, что записала "
    "программа: не изменены, не удалены, не вставлены и не переставлены. Строки, удалённые с "
    "конца, видны только по хешу последней строки, сохранённому отдельно (--tip): его выводят "
    "batch и write в конце работы и окно — в журнале. С --db и --list проверяет протокол списка "
    "в общей базе по хешу, который хранит список.\n"
    "Коды завершения: 0 — протокол не изменён; 1 — есть следы изменений (первая строка, где "
    "цепочка рвётся, и что с ней: изменена, удалены строки, вставлена, переставлена); 2 — не "
    "протокол записи, протокол без хешей, файл не читается или неверный вызов.");
inline const QString kRecordFileArgument = QStringLiteral("ФАЙЛ");
inline const QString kRecordFileHelp = QStringLiteral("протокол записи (CSV)");
inline const QString kNoRecordFile = QStringLiteral("не указан файл протокола записи");
// The chain alone cannot show that rows are gone from its end, since what remains still links up;
// that takes a hash kept elsewhere.
inline const QString kTipHelp = QStringLiteral(
    "хеш последней строки, сохранённый отдельно (как его вывели batch, write или окно): "
    "показывает, не удалены ли строки с конца");
inline const QString kTipValue = QStringLiteral("хеш");
// The row number before the colon is part of the tip: the 64 digits alone are refused. At four
// bits a digit they make a hash of 256 bits.
inline const QString kBadTip = QStringLiteral(
    "--tip: нужен хеш в том виде, как его выводит программа: номер строки, двоеточие и 64 "
    "шестнадцатеричные цифры");
// Two sources exclude each other, and the database counts as named only with both --db and --list.
inline const QString kDbOrFile
    = QStringLiteral("укажите файл протокола или общую базу (--db и --list), но не то и другое");

// The shared database's commands: list-load, status, export-record. The password is never an
// option: libpq reads it from PGPASSWORD or ~/.pgpass.
inline const QString kStoreDbHelp = QStringLiteral(
    "общая база списков: postgresql://пользователь@сервер[:порт]/база[?sslmode=require…] (после "
    "«?» — параметры подключения libpq); пароль берётся из PGPASSWORD или файла ~/.pgpass "
    "(PGPASSFILE)");
// The default name is made in LoadSharedList(), which also trims it; just the last extension is
// dropped.
inline const QString kListLoadDescription = QStringLiteral(
    "Читает список объектов (CSV, по тем же правилам, что и окно и batch) и загружает его в "
    "общую базу под именем --name (по умолчанию — имя файла без расширения). Список с таким "
    "именем, уже загруженный, заменяется только с --replace; строки, проверенные раньше, "
    "остаются проверенными.");
inline const QString kListFileArgument = QStringLiteral("ФАЙЛ");
inline const QString kListFileHelp = QStringLiteral("список объектов (CSV)");
inline const QString kStoredNameHelp
    = QStringLiteral("имя списка в общей базе (по умолчанию — имя файла без расширения)");
// The option is built without a value name, which makes it a switch: what replaces the list is the
// command's file.
inline const QString kReplaceHelp = QStringLiteral(
    "заменить список, уже загруженный под этим именем; проверенные строки остаются проверенными");
// Matches SharedListStatus(): the rows one by one are asked of the store just for --json, the
// plain output has the counts.
inline const QString kStatusDescription = QStringLiteral(
    "Сколько строк списка в общей базе проверено, в работе, не совпали и осталось; с --json — "
    "и каждая строка: её состояние, рабочее место (компьютер и порт), оператор и время. Без "
    "--list — списки, загруженные в базу.");
// Used by status, where the option may be left out, and by export-record, where it may not, so the
// text does not say which.
inline const QString kStoredListHelp = QStringLiteral("имя списка в общей базе");
// The promise of the same bytes is why the command writes to stdout past Console's text functions.
inline const QString kExportRecordDescription = QStringLiteral(
    "Выводит в stdout протокол записи списка из общей базы — те же байты, что пишет протокол "
    "записи (--record): velris-cli export-record --db АДРЕС --list ИМЯ > протокол.csv");
// Said by ParseStoreCommand() after the arguments have parsed, so asking for --help needs no --db.
inline const QString kNoDb = QStringLiteral("не указана общая база (--db)");
// An error for export-record; status without --list shows the stored lists instead.
inline const QString kNoStoredList = QStringLiteral("не указано имя списка в общей базе (--list)");
// Handed to takeArgument(), which has it said when the file is missing from the call.
inline const QString kNoListFile = QStringLiteral("не указан файл списка");
// %1 is the option with its dashes: "--name: пустое имя". For list-load it can also appear when
// the name was taken from the file and came out empty.
inline const QString kEmptyName = QStringLiteral("%1: пустое имя");
inline const QString kExportNoJson
    = QStringLiteral("export-record выводит в stdout сам протокол: --json к нему не применяется");
// Said as progress, not as a result, so a script reading stdout does not take it for a list's
// name.
inline const QString kNoLists = QStringLiteral("В общей базе нет списков");
// The record's bytes did not all reach stdout; %1 is the system's reason.
inline const QString kRecordNotPrinted = QStringLiteral("Протокол выведен не весь: %1");

// 0 means no limit, not an immediate end. The default of 60 is repeated here by hand.
inline const QString kWaitHelp = QStringLiteral(
    "сколько секунд ждать прибор, повторяя запрос каждую секунду; 0 — пока не прервут "
    "(по умолчанию 60)");
inline const QString kSecondsValue = QStringLiteral("секунды");
// export-record is the exception and refuses the option, as kExportNoJson says.
inline const QString kJsonHelp
    = QStringLiteral("вывести результат одним объектом JSON в stdout вместо строк");
// What is hidden is what goes through Console::progress() and the waiting line; error(), warning()
// and prompt() write regardless of --quiet.
inline const QString kQuietHelp = QStringLiteral(
    "не выводить ход работы; ошибки, предупреждения, вопросы и просьбу снова подать питание "
    "выводить");
inline const QString kSaveHelp = QStringLiteral("сохранить прочитанные настройки в файл настроек");
inline const QString kFileValue = QStringLiteral("файл");
inline const QString kObjectHelp = QStringLiteral("новый номер объекта");
// %1 is the number's place from 1 to 4, matching --number1 … --number4.
inline const QString kNumberHelp = QStringLiteral("новый НОМЕР %1");
inline const QString kNumberValue = QStringLiteral("номер");
inline const QString kFromHelp = QStringLiteral("взять новые настройки из файла настроек");
// The record is added to, unlike the journal, which starts its file afresh; the two must not be
// given the same file.
inline const QString kRecordHelp = QStringLiteral("дописать строки в протокол записи (CSV)");
inline const QString kJournalHelp = QStringLiteral(
    "сохранить в файл журнал работы: строки хода работы и байты на линии со временем, как "
    "«Сохранить журнал…» в окне конфигуратора");
inline const QString kNoVerifyHelp = QStringLiteral("не проверять настройки после записи");
// With --from the settings file is changed by the command, so the next run with the same call
// writes the next number.
inline const QString kNextObjectHelp = QStringLiteral(
    "после проверки увеличить номер объекта для следующего прибора и вывести его; с --from "
    "новый номер сохраняется в тот же файл");

// Wrong usage; "Подробнее: velris-cli --help" follows.
inline const QString kUnknownCommand = QStringLiteral("неизвестная команда «%1»");
inline const QString kNoCommand = QStringLiteral("не указана команда");
inline const QString kNoPort = QStringLiteral("не указан порт");
// %1 is the surplus text itself, so that a value separated from its option by mistake can be
// recognised.
inline const QString kExtraArguments = QStringLiteral("лишние аргументы: %1");
// 0 is accepted, as the wait without a limit; a fraction or a negative number is refused.
inline const QString kBadSeconds = QStringLiteral("--wait: нужно целое число секунд от 0");
// Starts from 1, unlike --wait.
inline const QString kBadClaimTimeout
    = QStringLiteral("--claim-timeout: нужно целое число секунд от 1");
// %1 is the number asked for. It concerns ports given as COMn or n: COM256 is within the range and
// COM257 is not. A path has no such limit.
inline const QString kBadPort = QStringLiteral("нет порта с номером %1: номера портов от 1 до 256");
// %1 is the value's name as the operator knows it, %2 the option that sets it.
inline const QString kMissingValue = QStringLiteral(
    "не задано значение «%1»: укажите %2 или возьмите все значения из файла (--from)");
// %1 touches --help, so a command's name has to bring its own space: "read " gives "velris-cli
// read --help", and an empty text gives "velris-cli --help".
inline const QString kMoreHelp = QStringLiteral("Подробнее: velris-cli %1--help");

} // namespace cli
