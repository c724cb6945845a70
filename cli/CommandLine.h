#pragma once

#include "Console.h"
#include "UnitSession.h"
#include "protocol/Frames.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

// What the commands share: their options, the port they name, and how results are shown.
namespace cli {

extern const QCommandLineOption kJson;
extern const QCommandLineOption kQuiet;
extern const QCommandLineOption kWait;
extern const QCommandLineOption kJournal;
// The new settings' options, --object and --number1 … --number4.
const QCommandLineOption &ValueOption(protocol::SettingsField field);

// A command's options and arguments, as its --help shows them.
class CommandLine
{
public:
    // takesPort: the command takes a port; manyPorts: one or more.
    CommandLine(
        const QString &command, const QString &description, bool takesPort, bool manyPorts = false);

    void add(const QCommandLineOption &option);
    // The command takes one argument that is no port (a file): its name and help, and what is
    // said when it is missing, unless it may be left out (optional). It is port().
    void takeArgument(
        const QString &name, const QString &help, const QString &missing, bool optional = false);
    // Parses arguments; the exit code when they are wrong, or kDone once --help has printed the
    // command's help.
    std::optional<int> parse(const QStringList &arguments);
    // The parser's help, its usage line naming the command after the program.
    QString helpText() const;
    // Says what is wrong and where help is; the exit code of wrong usage.
    int usage(const QString &what) const;
    // What usage() said last, for a command that puts it into its JSON too.
    const QString &usageError() const { return m_usageError; }

    bool isSet(const QCommandLineOption &option) const { return m_parser.isSet(option); }
    QString value(const QCommandLineOption &option) const { return m_parser.value(option); }
    QString port() const { return m_parser.positionalArguments().value(0); }
    QStringList ports() const { return m_parser.positionalArguments(); }
    // --wait's seconds; -1 when they are no number.
    int waitSeconds() const;

private:
    QCommandLineParser m_parser;
    QString m_command;
    bool m_takesPort;
    bool m_manyPorts;
    bool m_jsonAsked = false;
    bool m_waits = false;
    QString m_argumentMissing;
    bool m_argumentOptional = false;
    mutable QString m_usageError;
};

// COMn or n is a number as the window counts them; anything else a device's path, with the
// number the count gives it where it does. Nothing, with the reason in error, for a number out of
// range.
std::optional<PortChoice> ChoosePort(const QString &text, QString *error);

// The settings as JSON: {"object": …, "numbers": […]}.
QJsonObject SettingsObject(const protocol::TDeviceSettings &settings);
// The settings as result lines, "НОМЕР 1: +79990000001".
void ShowSettings(Console &console, const protocol::TDeviceSettings &settings);

// --journal replaces its file whole: refused (wrong usage) when it names one of the command's
// other files, or a file that is there and is no saved log.
std::optional<int> CheckJournal(const CommandLine &line, const QStringList &otherFiles);
// Opens the port the command names; the exit code when it does not open.
std::optional<int> OpenPort(UnitSession &session, Console &console, const CommandLine &line);
// Opens the port the command names and reads the unit on it, showing its settings; the exit code
// when either fails.
std::optional<int> OpenAndRead(UnitSession &session, Console &console, const CommandLine &line,
    protocol::TDeviceSettings *read);
// The exit code of a file or value refused, which says why, the JSON object printed with it.
int Refused(Console &console, const std::exception &error);
// The exit code of a job that ended early, the JSON object printed with it.
int EndedEarly(UnitSession &session, Console &console);
// Rows of the run no record took: said, with the rows the CSV record still owes as its lines (and
// "recorded": false, "owedRows" in the JSON object); false when there were none.
bool NoteNotRecorded(Console &console, provision::UnitWork &work);
// The tips of a run that recorded, for keeping elsewhere, as results (and "recordTip" in the JSON
// object): the CSV record's, and with store the shared list's ("sharedRecordTip"). Also of a run
// interrupted: a day at the bench often ends so, and "Прервано" stays stderr's last word.
void ShowTips(Console &console, const provision::UnitWork &work,
    provision::SharedStore *store = nullptr, const QString &list = {});

} // namespace cli
