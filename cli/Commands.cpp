/*
 * Runs the program's commands against the serial ports and the unit on one of them. Each command
 * builds a CommandLine, parses its arguments, then makes a Console and, when it needs a port, a
 * UnitSession on top of it. Steps such as parse() and openPort() return an exit code to stop with,
 * or nothing to go on, so callers pass the first code straight up. The session holds the failure
 * code and the fields that differed in the read-back, while the Console gathers the JSON object
 * that ports, read and write print once at their end.
 */
#include "Commands.h"

#include "Console.h"
#include "Texts.h"
#include "UnitSession.h"
#include "link/PortNaming.h"
#include "provision/Messages.h"
#include "provision/ObjectList.h"
#include "provision/SettingsFile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>

namespace cli {

namespace {

using protocol::SettingsField;
using protocol::TDeviceSettings;

const QCommandLineOption kJson(QStringLiteral("json"), kJsonHelp);
const QCommandLineOption kQuiet(QStringLiteral("quiet"), kQuietHelp);
const QCommandLineOption kWait(
    QStringLiteral("wait"), kWaitHelp, kSecondsValue, QStringLiteral("60"));

// The new settings' options, in the order of SettingsField.
const QCommandLineOption kValueOptions[] = {
    {QStringLiteral("object"), kObjectHelp, kNumberValue},
    {QStringLiteral("number1"), kNumberHelp.arg(1), kNumberValue},
    {QStringLiteral("number2"), kNumberHelp.arg(2), kNumberValue},
    {QStringLiteral("number3"), kNumberHelp.arg(3), kNumberValue},
    {QStringLiteral("number4"), kNumberHelp.arg(4), kNumberValue},
};

const QCommandLineOption &valueOption(SettingsField field)
{
    // The enumerator's value is the index, so a new field needs its option at the same position in
    // kValueOptions; nothing checks the range.
    return kValueOptions[static_cast<std::size_t>(field)];
}

// A command's options and arguments, as its --help shows them.
class CommandLine
{
public:
    CommandLine(const QString &command, const QString &description, bool takesPort)
        : m_command(command)
        , m_takesPort(takesPort)
    {
        m_parser.setApplicationDescription(description);
        m_parser.addHelpOption();
        m_parser.addOption(kJson);
        m_parser.addOption(kQuiet);
        if (takesPort)
            m_parser.addPositionalArgument(kPortArgument, kPortHelp);
    }

    void add(const QCommandLineOption &option)
    {
        m_parser.addOption(option);
        // Remembers that the command waits, so that parse() checks the seconds only where kWait
        // was added; Qt warns when asked for an option it does not know. Options have no equality
        // operator, hence the comparison by names.
        m_waits = m_waits || option.names() == kWait.names();
    }

    // Parses arguments; the exit code when they are wrong, or kDone once --help has printed the
    // command's help.
    std::optional<int> parse(const QStringList &arguments)
    {
        // Makes -json mean --json; by default Qt would read it as the four short options -j, -s,
        // -o and -n.
        m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        // The program's name first, as the parser expects it.
        if (!m_parser.parse(QStringList {QStringLiteral("velris-cli")} + arguments))
            return usage(m_parser.errorText());
        // Qt's parse() neither prints nor exits, unlike process(), so help is handled here. It
        // comes before the argument checks so that read --help works without a port.
        if (m_parser.isSet(QStringLiteral("help"))) {
            Console::Print(helpText());
            return kDone;
        }
        const QStringList positional = m_parser.positionalArguments();
        const qsizetype wanted = m_takesPort ? 1 : 0;
        if (positional.size() < wanted)
            return usage(kNoPort);
        // For read COM3 a b, wanted is 1 and mid(1) names a and b as the extra ones; for ports,
        // wanted is 0 and the first argument is already too many.
        if (positional.size() > wanted)
            return usage(kExtraArguments.arg(positional.mid(wanted).join(u' ')));
        if (m_waits && waitSeconds() < 0)
            return usage(kBadSeconds);
        return std::nullopt;
    }

    // The parser's help, its usage line naming the command after the program.
    QString helpText() const
    {
        QString help = m_parser.helpText();
        const QString program
            = QDir::toNativeSeparators(QCoreApplication::arguments().constFirst());
        const qsizetype at = help.indexOf(program);
        // Inserts only when the program's name stands before the first line break, so Usage:
        // velris-cli [options] becomes Usage: velris-cli read [options], and a match further down
        // leaves the help unchanged.
        if (at >= 0 && at < help.indexOf(u'\n'))
            help.insert(at + program.size(), u' ' + m_command);
        return help;
    }

    int usage(const QString &what) const
    {
        // A Console of its own, since a wrong command line may be found before the command has
        // made one. Errors are printed whatever the flags, so false for both loses nothing.
        Console(false, false).error(what + u'\n' + kMoreHelp.arg(m_command + u' '));
        return kUsage;
    }

    const QCommandLineParser &parser() const { return m_parser; }
    bool isSet(const QCommandLineOption &option) const { return m_parser.isSet(option); }
    QString value(const QCommandLineOption &option) const { return m_parser.value(option); }
    QString port() const { return m_parser.positionalArguments().value(0); }
    int waitSeconds() const
    {
        bool number = false;
        const int seconds = m_parser.value(kWait).toInt(&number);
        // -1 stands for text that is no number, so parse() can refuse it with the same test as a
        // typed negative. In a command with kWait, the result after a successful parse() is at
        // least 0.
        return number ? seconds : -1;
    }

private:
    QCommandLineParser m_parser;
    QString m_command;
    bool m_takesPort;
    bool m_waits = false;
};

// COMn or n is a number as the window counts them; anything else a device's path, with the
// number the count gives it where it does.
std::optional<PortChoice> choosePort(const QString &text, QString *error)
{
    // The anchors make the whole text match: COM7, com7 and 7 all capture 7, while /dev/ttyUSB0
    // fails and is taken as a path.
    const QRegularExpression number(
        QStringLiteral("^(?:COM)?(\\d+)$"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = number.match(text);
    if (match.hasMatch()) {
        // Digits too many for an int leave valid false, so a huge number is refused like one out
        // of range rather than tried as a path.
        bool valid = false;
        const int com = match.captured(1).toInt(&valid);
        if (!valid || com < seriallink::kMinComNumber || com > seriallink::kMaxComNumber) {
            *error = kBadPort.arg(match.captured(1));
            return std::nullopt;
        }
        return PortChoice {com, {}};
    }
    const std::string path = text.toStdString();
    if (const std::optional<int> com = seriallink::PortNaming().ComNumber(path))
        return PortChoice {*com, {}};
    return PortChoice {0, path};
}

// The numbers form an array in the order of kSettingsFields, so a reader tells them apart by
// position; the object number is left out of it because it has a key of its own.
QJsonObject settingsObject(const TDeviceSettings &settings)
{
    QJsonArray numbers;
    for (const SettingsField field : protocol::kSettingsFields) {
        if (field != SettingsField::ObjectNumber)
            numbers << QString::fromStdU16String(protocol::FieldText(settings, field));
    }
    return {{QStringLiteral("object"), QString::fromStdU16String(settings.objectNumber)},
        {QStringLiteral("numbers"), numbers}};
}

void showSettings(Console &console, const TDeviceSettings &settings)
{
    for (const SettingsField field : protocol::kSettingsFields) {
        console.result(provision::ValueLine(
            field, QString::fromStdU16String(protocol::FieldText(settings, field))));
    }
}

// Opens the port the command names; the exit code when it does not open.
std::optional<int> openPort(UnitSession &session, Console &console, const CommandLine &line)
{
    QString error;
    const std::optional<PortChoice> choice = choosePort(line.port(), &error);
    if (!choice)
        return line.usage(error);
    if (!session.Open(*choice))
        return session.failure();
    console.object().insert(QStringLiteral("port"), session.PortTitle());
    console.object().insert(QStringLiteral("device"), session.DevicePath());
    return std::nullopt;
}

// The exit code of a file or value refused, which says why.
int refused(Console &console, const std::exception &error)
{
    console.error(QString::fromUtf8(error.what()));
    return kUsage;
}

// The exit code of a job that ended early, with the error in the JSON object too.
int endedEarly(UnitSession &session, Console &console)
{
    // Whatever the job had gathered stays in the object beside the code: a failed write still
    // prints port, device and current.
    console.object().insert(QStringLiteral("exitCode"), session.failure());
    console.printObject();
    return session.failure();
}

// Opens the port the command names and reads the unit on it, showing its settings; the exit code
// when either fails.
std::optional<int> openAndRead(
    UnitSession &session, Console &console, const CommandLine &line, TDeviceSettings *read)
{
    if (const auto code = openPort(session, console, line))
        return code;
    const std::optional<TDeviceSettings> settings = session.AwaitUnit(line.waitSeconds());
    if (!settings)
        return endedEarly(session, console);
    showSettings(console, *settings);
    *read = *settings;
    return std::nullopt;
}

} // namespace

int ListPorts(const QStringList &arguments)
{
    CommandLine line(QStringLiteral("ports"), kPortsDescription, false);
    if (const auto code = line.parse(arguments))
        return *code;
    Console console(line.isSet(kQuiet), line.isSet(kJson));
    const std::vector<seriallink::PortInfo> ports = seriallink::PortNaming().Ports();
    QJsonArray list;
    for (const seriallink::PortInfo &port : ports) {
        console.result(provision::PortListItem(port));
        list << QJsonObject {{QStringLiteral("com"), port.comNumber},
            {QStringLiteral("path"), QString::fromStdString(port.path)},
            {QStringLiteral("description"), QString::fromStdString(port.description)},
            {QStringLiteral("manufacturer"), QString::fromStdString(port.manufacturer)},
            {QStringLiteral("serialNumber"), QString::fromStdString(port.serialNumber)},
            {QStringLiteral("item"), provision::PortListItem(port)}};
    }
    // Having no ports is no failure: the notice goes to stderr, the array stays empty and the code
    // is still kDone.
    if (ports.empty())
        console.progress(provision::kNoPorts);
    console.object().insert(QStringLiteral("ports"), list);
    console.printObject();
    return kDone;
}

int ReadUnit(const QStringList &arguments)
{
    CommandLine line(QStringLiteral("read"), kReadDescription, true);
    line.add(kWait);
    const QCommandLineOption save(QStringLiteral("save"), kSaveHelp, kFileValue);
    line.add(save);
    if (const auto code = line.parse(arguments))
        return *code;
    Console console(line.isSet(kQuiet), line.isSet(kJson));
    UnitSession session(console);
    TDeviceSettings settings;
    if (const auto code = openAndRead(session, console, line, &settings))
        return *code;
    const QJsonObject shown = settingsObject(settings);
    // Puts object and numbers at the top level of the printed object, beside port and device;
    // write nests the same pair under current and written.
    for (auto value = shown.begin(); value != shown.end(); ++value)
        console.object().insert(value.key(), value.value());
    int code = kDone;
    if (line.isSet(save)) {
        try {
            provision::SaveSettingsFile(line.value(save), settings);
            console.progress(provision::DeviceSettingsSavedLine(line.value(save)));
        } catch (const std::runtime_error &e) {
            // A file that cannot be saved does not end the command: the exit code changes, and the
            // settings read are still printed as JSON below.
            code = refused(console, e);
        }
    }
    session.Close();
    console.printObject();
    return code;
}

// Checks what it can before the port opens: options, file, values, then the record. After that it
// reads the unit, writes, and unless --no-verify is given waits for the unit again to compare what
// it holds.
int WriteUnit(const QStringList &arguments)
{
    CommandLine line(QStringLiteral("write"), kWriteDescription, true);
    line.add(kWait);
    for (const QCommandLineOption &option : kValueOptions)
        line.add(option);
    const QCommandLineOption from(QStringLiteral("from"), kFromHelp, kFileValue);
    const QCommandLineOption record(QStringLiteral("record"), kRecordHelp, kFileValue);
    const QCommandLineOption noVerify(QStringLiteral("no-verify"), kNoVerifyHelp);
    const QCommandLineOption nextObject(QStringLiteral("next-object"), kNextObjectHelp);
    for (const QCommandLineOption *option : {&from, &record, &noVerify, &nextObject})
        line.add(*option);
    if (const auto code = line.parse(arguments))
        return *code;
    Console console(line.isSet(kQuiet), line.isSet(kJson));

    // The settings to write, refused before the port is opened when a unit would not store them.
    TDeviceSettings settings;
    try {
        if (line.isSet(from))
            settings = provision::LoadSettingsFile(line.value(from));
    } catch (const std::runtime_error &e) {
        return refused(console, e);
    }
    // Options win over the file: with --from and --number2, only number2 changes. Without --from
    // each field needs its option, and the first one missing is named.
    for (const SettingsField field : protocol::kSettingsFields) {
        const QCommandLineOption &option = valueOption(field);
        if (line.isSet(option))
            protocol::FieldText(settings, field) = line.value(option).toStdU16String();
        else if (!line.isSet(from))
            return line.usage(kMissingValue.arg(
                provision::FieldName(field), QStringLiteral("--") + option.names().first()));
    }
    if (const auto field = protocol::FirstUnstorableField(settings)) {
        console.error(provision::ErrorText(
            std::make_exception_ptr(protocol::UnstorableSettingsError(*field))));
        return kUsage;
    }
    for (const SettingsField field : protocol::kSettingsFields) {
        if (protocol::FieldText(settings, field).size() > protocol::FieldSize(field)) {
            console.error(provision::NotWrittenOverLimit(field));
            return kUsage;
        }
    }

    UnitSession session(console);
    if (line.isSet(record)) {
        try {
            // Started before the port is opened, so that a record that cannot be used stops the
            // run before the unit is touched.
            session.work().StartRecord(line.value(record));
        } catch (const std::runtime_error &e) {
            return refused(console, e);
        }
    }
    TDeviceSettings current;
    if (const auto code = openAndRead(session, console, line, &current))
        return *code;
    console.object().insert(QStringLiteral("current"), settingsObject(current));
    if (!session.Write(settings))
        return endedEarly(session, console);
    console.object().insert(QStringLiteral("written"), settingsObject(settings));

    int code = kDone;
    QString result = provision::kRecordWritten;
    if (line.isSet(noVerify)) {
        if (line.isSet(nextObject))
            session.work().StepObjectNumber();
    } else {
        // Set before the wait, since the result of the read-back is looked at right after it;
        // steppedObjectNumber() below tells whether a step was taken.
        session.work().SetStepObjectNumber(line.isSet(nextObject));
        console.progress(provision::kPowerAgainLine);
        // A unit read without a comparison leaves differing() empty, which ends the job as a
        // failed wait does. A list with no entries is different: it means a match.
        if (!session.AwaitUnit(line.waitSeconds()) || !session.differing())
            return endedEarly(session, console);
        const std::vector<SettingsField> &differing = *session.differing();
        result = provision::RecordReadBackResult(differing);
        QJsonArray names;
        for (const SettingsField field : differing)
            names << provision::FieldName(field);
        // Only this branch adds verified and differing, so with --no-verify the object has
        // neither.
        console.object().insert(QStringLiteral("verified"), differing.empty());
        console.object().insert(QStringLiteral("differing"), names);
        code = differing.empty() ? kDone : kDiffers;
    }
    console.result(provision::ResultLine(result));
    if (const auto &next = session.steppedObjectNumber()) {
        console.result(provision::NextObjectLine(*next));
        console.object().insert(QStringLiteral("nextObject"), *next);
        // The file the settings came from holds the number for the next unit.
        if (line.isSet(from)) {
            try {
                // Loads the file again instead of saving settings, which may hold values from
                // options. With --from f --number1 9, f keeps its own number1 and only its object
                // number moves on.
                TDeviceSettings kept = provision::LoadSettingsFile(line.value(from));
                kept.objectNumber = next->toStdU16String();
                provision::SaveSettingsFile(line.value(from), kept);
            } catch (const std::runtime_error &e) {
                console.error(QString::fromUtf8(e.what()));
                // The unit is already written, so the run goes on to its end, and a mismatch found
                // earlier keeps its own code.
                code = code == kDone ? kUsage : code;
            }
        }
    }
    session.Close();
    console.printObject();
    return code;
}

namespace {

// What to do when a unit's read-back differs and nobody is at the terminal to say.
enum class OnMismatch { Stop, Skip, Retry };

} // namespace

// Writes the rows of a list to one unit after another on a port that stays open. Each pass reads a
// unit, writes the row, waits for the read-back, and then moves on, repeats the row or stops.
int BatchUnits(const QStringList &arguments)
{
    CommandLine line(QStringLiteral("batch"), kBatchDescription, true);
    line.add(kWait);
    const QCommandLineOption listOption(QStringLiteral("list"), kListHelp, kFileValue);
    const QCommandLineOption record(QStringLiteral("record"), kRecordHelp, kFileValue);
    const QCommandLineOption fromRow(QStringLiteral("from-row"), kFromRowHelp, kRowValue);
    const QCommandLineOption onMismatch(
        QStringLiteral("on-mismatch"), kOnMismatchHelp, kActionValue, QStringLiteral("stop"));
    const QCommandLineOption overwriteDone(QStringLiteral("overwrite-done"), kOverwriteDoneHelp);
    for (const QCommandLineOption *option :
        {&listOption, &record, &fromRow, &onMismatch, &overwriteDone})
        line.add(*option);
    if (const auto code = line.parse(arguments))
        return *code;
    if (!line.isSet(listOption))
        return line.usage(kNoList);
    const std::map<QString, OnMismatch> actions {{QStringLiteral("stop"), OnMismatch::Stop},
        {QStringLiteral("skip"), OnMismatch::Skip}, {QStringLiteral("retry"), OnMismatch::Retry}};
    const auto action = actions.find(line.value(onMismatch));
    if (action == actions.end())
        return line.usage(kBadOnMismatch);
    Console console(line.isSet(kQuiet), line.isSet(kJson));
    const bool person = Console::CanAsk();

    UnitSession session(console);
    provision::UnitWork &work = session.work();
    try {
        // The record first: the rows it says are done are passed over.
        if (line.isSet(record))
            work.StartRecord(line.value(record));
        work.LoadList(line.value(listOption));
    } catch (const std::runtime_error &e) {
        return refused(console, e);
    }
    const provision::ObjectList &list = *work.List();
    int start = 0;
    if (line.isSet(fromRow)) {
        bool number = false;
        // Rows are typed from 1 and indexed from 0: 3 gives index 2. With ten rows, 0 and 11 give
        // -1 and 10, which are refused.
        start = line.value(fromRow).toInt(&number) - 1;
        if (!number || start < 0 || start >= list.size())
            return line.usage(kBadFromRow.arg(line.value(fromRow)));
    }
    // Rows passed over in this run after a mismatch.
    std::vector<bool> skipped(std::size_t(list.size()), false);
    // Captures skipped by reference, so marks set later in the loop count at the next call.
    // Nothing returned means no row is left from there on.
    const auto nextRow = [&](int from) {
        return list.NextNotDone(from, [&](int index) { return skipped[std::size_t(index)]; });
    };
    if (const auto first = nextRow(start); first && first != work.CurrentRow())
        work.ShowRow(*first);
    if (const auto code = openPort(session, console, line))
        return *code;

    // The unit of a row read back: its result line, and with --json its object.
    std::optional<protocol::TDeviceSettings> current;
    // checked counts from 0 and is shown from 1. The callback reads current when it runs, so
    // current must hold the unit's earlier reading by then.
    session.OnRowChecked([&](int checked) {
        const provision::ListRow &listed = list.rows()[std::size_t(checked)];
        const QString object = QString::fromStdU16String(listed.values.objectNumber);
        const QString state = provision::RowStateText(int(listed.state));
        console.result(provision::BatchLine(checked + 1, list.size(), listed.line, object, state));
        QJsonArray names;
        for (const SettingsField field :
            session.differing().value_or(std::vector<SettingsField> {}))
            names << provision::FieldName(field);
        // Each row is its own JSON line, written as it is checked, so a run that stops early has
        // already given its results; batch does not print the gathered object.
        console.printLine({{QStringLiteral("row"), checked + 1},
            {QStringLiteral("rows"), list.size()}, {QStringLiteral("line"), listed.line},
            {QStringLiteral("object"), object}, {QStringLiteral("port"), session.PortTitle()},
            {QStringLiteral("current"), settingsObject(current.value_or(TDeviceSettings {}))},
            {QStringLiteral("written"), settingsObject(listed.values)},
            {QStringLiteral("verified"), names.isEmpty()}, {QStringLiteral("differing"), names},
            {QStringLiteral("state"), state}});
    });

    int code = kDone;
    std::optional<int> row = nextRow(start);
    // Finishing the list leaves row empty, while a break leaves it set; the code after the loop
    // relies on this difference.
    while (row && session.failure() == 0) {
        if (work.CurrentRow() != row)
            work.ShowRow(*row);
        const provision::ListRow &listed = list.rows()[std::size_t(*row)];
        session.NewUnit();
        // Only this first reading goes into current; the one after the write is not stored, so the
        // row's JSON shows what the unit held before.
        current = session.AwaitUnit(line.waitSeconds());
        if (!current)
            break;
        showSettings(console, *current);
        if (const auto warning = work.CheckObjectNumber(*current);
            warning && !line.isSet(overwriteDone)) {
            // With nobody to ask, the answer stays empty, which is not kYes: the whole batch then
            // stops with kAlreadyDone, not just this row.
            const std::optional<QChar> answer
                = person ? session.Ask(kOverwriteQuestion.arg(listed.line)) : std::nullopt;
            if (answer != kYes) {
                if (session.failure() == 0)
                    code = kAlreadyDone;
                break;
            }
        }
        if (!session.Write(listed.values))
            break;
        console.progress(provision::kPowerAgainLine);
        if (!session.AwaitUnit(line.waitSeconds()) || !session.differing())
            break;
        if (session.differing()->empty()) {
            row = nextRow(*row + 1);
            continue;
        }
        OnMismatch what = action->second;
        // A person's answer replaces --on-mismatch, which is not consulted then. Anything but the
        // retry or skip key, and no answer at all, means stop.
        if (person) {
            const std::optional<QChar> answer = session.Ask(kMismatchQuestion);
            what = answer == kRetry ? OnMismatch::Retry
                : answer == kSkip   ? OnMismatch::Skip
                                    : OnMismatch::Stop;
        }
        if (what == OnMismatch::Stop) {
            if (session.failure() == 0)
                code = kDiffers;
            break;
        }
        // Retry has no branch: row stays as it is, so the next pass takes the same row again from
        // NewUnit() on, with a fresh reading and check.
        if (what == OnMismatch::Skip) {
            skipped[std::size_t(*row)] = true;
            row = nextRow(*row + 1);
        }
    }
    if (session.failure() != 0)
        return session.failure();
    // All done is said by the unit's work; rows passed over are said here.
    if (!row && code == kDone) {
        // With two rows skipped, the count is 2 and the code becomes kDiffers, so a batch with
        // gaps does not report success to a script.
        const int passed = int(std::count(skipped.begin(), skipped.end(), true));
        if (passed > 0) {
            console.progress(kSkippedRows.arg(passed));
            code = kDiffers;
        }
    }
    session.Close();
    return code;
}

} // namespace cli
