#include "CommandLine.h"

#include "Texts.h"
#include "link/PortNaming.h"
#include "provision/Messages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>

namespace cli {

using protocol::SettingsField;
using protocol::TDeviceSettings;

const QCommandLineOption kJson(QStringLiteral("json"), kJsonHelp);
const QCommandLineOption kQuiet(QStringLiteral("quiet"), kQuietHelp);
const QCommandLineOption kWait(
    QStringLiteral("wait"), kWaitHelp, kSecondsValue, QStringLiteral("60"));
const QCommandLineOption kJournal(QStringLiteral("journal"), kJournalHelp, kFileValue);

const QCommandLineOption &ValueOption(SettingsField field)
{
    // In the order of SettingsField.
    static const QCommandLineOption options[] = {
        {QStringLiteral("object"), kObjectHelp, kNumberValue},
        {QStringLiteral("number1"), kNumberHelp.arg(1), kNumberValue},
        {QStringLiteral("number2"), kNumberHelp.arg(2), kNumberValue},
        {QStringLiteral("number3"), kNumberHelp.arg(3), kNumberValue},
        {QStringLiteral("number4"), kNumberHelp.arg(4), kNumberValue},
    };
    return options[static_cast<std::size_t>(field)];
}

CommandLine::CommandLine(
    const QString &command, const QString &description, bool takesPort, bool manyPorts)
    : m_command(command)
    , m_takesPort(takesPort)
    , m_manyPorts(manyPorts)
{
    m_parser.setApplicationDescription(description);
    m_parser.addHelpOption();
    m_parser.addOption(kJson);
    m_parser.addOption(kQuiet);
    if (takesPort)
        m_parser.addPositionalArgument(kPortArgument, kPortHelp,
            manyPorts ? kPortArgument + QStringLiteral(" [") + kPortArgument + QStringLiteral("…]")
                      : kPortArgument);
}

void CommandLine::add(const QCommandLineOption &option)
{
    m_parser.addOption(option);
    m_waits = m_waits || option.names() == kWait.names();
}

void CommandLine::takeArgument(
    const QString &name, const QString &help, const QString &missing, bool optional)
{
    m_parser.addPositionalArgument(name, help, optional ? u'[' + name + u']' : name);
    m_argumentMissing = missing;
    m_argumentOptional = optional;
}

std::optional<int> CommandLine::parse(const QStringList &arguments)
{
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Wrong usage answers in JSON too when it was asked for, whatever else is wrong.
    m_jsonAsked = arguments.contains(QStringLiteral("--json"))
        || arguments.contains(QStringLiteral("-json"));
    // The program's name first, as the parser expects it.
    if (!m_parser.parse(QStringList {QStringLiteral("velris-cli")} + arguments))
        return usage(m_parser.errorText());
    // --help-all too: a command has no options that --help leaves out.
    if (m_parser.isSet(QStringLiteral("help")) || m_parser.isSet(QStringLiteral("help-all"))) {
        Console::Print(helpText());
        return kDone;
    }
    const QStringList positional = m_parser.positionalArguments();
    const bool takesArgument = !m_argumentMissing.isEmpty();
    const qsizetype wanted = m_takesPort || takesArgument ? 1 : 0;
    if (positional.size() < wanted && !m_argumentOptional)
        return usage(takesArgument ? m_argumentMissing : kNoPort);
    if (positional.size() > wanted && !m_manyPorts)
        return usage(kExtraArguments.arg(positional.mid(wanted).join(u' ')));
    if (m_waits && waitSeconds() < 0)
        return usage(kBadSeconds);
    return std::nullopt;
}

QString CommandLine::helpText() const
{
    QString help = m_parser.helpText();
    const QString program = QDir::toNativeSeparators(QCoreApplication::arguments().constFirst());
    const qsizetype at = help.indexOf(program);
    if (at >= 0 && at < help.indexOf(u'\n'))
        help.insert(at + program.size(), u' ' + m_command);
    return help;
}

int CommandLine::usage(const QString &what) const
{
    m_usageError = what;
    Console console(false, m_jsonAsked);
    console.error(what + u'\n' + kMoreHelp.arg(m_command + u' '));
    console.object().insert(QStringLiteral("error"), what);
    return console.Conclude(kUsage);
}

int CommandLine::waitSeconds() const
{
    bool number = false;
    const int seconds = m_parser.value(kWait).toInt(&number);
    return number ? seconds : -1;
}

std::optional<PortChoice> ChoosePort(const QString &text, QString *error)
{
    const QRegularExpression number(
        QStringLiteral("^(?:COM)?(\\d+)$"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = number.match(text);
    if (match.hasMatch()) {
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

QJsonObject SettingsObject(const TDeviceSettings &settings)
{
    QJsonArray numbers;
    for (const SettingsField field : protocol::kSettingsFields) {
        if (field != SettingsField::ObjectNumber)
            numbers << QString::fromStdU16String(protocol::FieldText(settings, field));
    }
    return {{QStringLiteral("object"), QString::fromStdU16String(settings.objectNumber)},
        {QStringLiteral("numbers"), numbers}};
}

void ShowSettings(Console &console, const TDeviceSettings &settings)
{
    for (const SettingsField field : protocol::kSettingsFields) {
        console.result(provision::ValueLine(
            field, QString::fromStdU16String(protocol::FieldText(settings, field))));
    }
}

std::optional<int> CheckJournal(const CommandLine &line, const QStringList &otherFiles)
{
    if (!line.isSet(kJournal))
        return std::nullopt;
    const QString journal = line.value(kJournal);
    const QFileInfo info(journal);
    for (const QString &other : otherFiles) {
        if (other.isEmpty())
            continue;
        const QFileInfo file(other);
        const bool same = info.exists() && file.exists()
            ? info.canonicalFilePath() == file.canonicalFilePath()
            : info.absoluteFilePath() == file.absoluteFilePath();
        if (same)
            return line.usage(kJournalIsAnother.arg(journal));
    }
    // A journal saved before starts with the program's line; anything else is someone's file.
    QFile file(journal);
    if (info.exists() && info.size() > 0 && file.open(QIODevice::ReadOnly)) {
        const QString first = QString::fromUtf8(file.readLine(4096));
        if (!first.startsWith(provision::kProductName))
            return line.usage(kJournalNotAJournal.arg(journal));
    }
    return std::nullopt;
}

std::optional<int> OpenPort(UnitSession &session, Console &console, const CommandLine &line)
{
    QString error;
    const std::optional<PortChoice> choice = ChoosePort(line.port(), &error);
    if (!choice)
        return line.usage(error);
    if (line.isSet(kJournal))
        session.SetJournal(line.value(kJournal));
    if (!session.Open(*choice))
        return console.Conclude(session.Finish(session.failure()));
    console.object().insert(QStringLiteral("port"), session.PortTitle());
    console.object().insert(QStringLiteral("device"), session.DevicePath());
    return std::nullopt;
}

std::optional<int> OpenAndRead(
    UnitSession &session, Console &console, const CommandLine &line, TDeviceSettings *read)
{
    if (const auto code = OpenPort(session, console, line))
        return code;
    const std::optional<TDeviceSettings> settings = session.AwaitUnit(line.waitSeconds());
    if (!settings)
        return EndedEarly(session, console);
    ShowSettings(console, *settings);
    *read = *settings;
    return std::nullopt;
}

int Refused(Console &console, const std::exception &error)
{
    console.error(QString::fromUtf8(error.what()));
    return console.Conclude(kUsage);
}

int EndedEarly(UnitSession &session, Console &console)
{
    ShowTips(console, session.work());
    return console.Conclude(session.Finish(session.failure()));
}

bool NoteNotRecorded(Console &console, provision::UnitWork &work)
{
    const int lost = work.RowsNotRecorded();
    if (lost == 0)
        return false;
    const QStringList owed = work.RowsOwed();
    if (!owed.isEmpty()) {
        console.warning(provision::RecordOwedLine(work.RecordPath(), int(owed.size())));
        for (const QString &row : owed)
            console.warning(row);
        console.object().insert(QStringLiteral("owedRows"), QJsonArray::fromStringList(owed));
    }
    console.error(provision::RowsNotRecordedLine(lost));
    console.object().insert(QStringLiteral("recorded"), false);
    return true;
}

void ShowTips(Console &console, const provision::UnitWork &work, provision::SharedStore *store,
    const QString &list)
{
    if (work.RowsRecorded() > 0 && !work.RecordTip().isEmpty()) {
        console.result(provision::RecordTipLine(work.RecordPath(), work.RecordTip()));
        console.object().insert(QStringLiteral("recordTip"), work.RecordTip());
    }
#ifdef VELRIS_SHARED_STORE
    if (!store)
        return;
    try {
        const QString tip = store->RecordTip(list);
        console.result(provision::SharedRecordTipLine(list, tip));
        console.object().insert(QStringLiteral("sharedRecordTip"), tip);
    } catch (const provision::StoreError &) {
        // Away: the rows it did not take were said already.
    }
#else
    (void)store;
    (void)list;
#endif
}

} // namespace cli
