// velris-cli: the Velris-M configurator for shells and scripts.
#include "CommandLine.h"
#include "Commands.h"
#include "Console.h"
#include "Texts.h"
#include "UnitSession.h"
#include "provision/FileIo.h"
#include "provision/QtTranslations.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

namespace {

using Command = int (*)(const QStringList &);

// In the order the help names them.
const std::vector<std::pair<QString, Command>> &commands()
{
    // Built on the first call and kept until the program ends, so the reference handed out stays
    // valid.
    static const std::vector<std::pair<QString, Command>> all {
        {QStringLiteral("ports"), cli::ListPorts},
        {QStringLiteral("read"), cli::ReadUnit},
        {QStringLiteral("write"), cli::WriteUnit},
        {QStringLiteral("batch"), cli::BatchUnits},
        {QStringLiteral("verify-record"), cli::VerifyRecord},
#ifdef VELRIS_SHARED_STORE
        {QStringLiteral("list-load"), cli::LoadSharedList},
        {QStringLiteral("status"), cli::SharedListStatus},
        {QStringLiteral("export-record"), cli::ExportSharedRecord},
#endif
    };
    return all;
}

// Kept out of the table because help needs the program's help text as a second argument, which the
// Command signature has no place for.
const QString kHelpCommand = QStringLiteral("help");

// Qt's own diagnostics (a database driver's, say) are not the operator's words: stderr carries
// ours alone.
void dropQtDiagnostics(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Qt aborts the program once a fatal message has been handled, so its text is let through as
    // the only explanation left.
    if (type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

// Matches the whole name, case included; "help" is not found here, so main tests for it
// separately.
std::optional<Command> findCommand(const QString &name)
{
    for (const auto &[known, command] : commands()) {
        if (known == name)
            return command;
    }
    return std::nullopt;
}

// The command's options have not been parsed at this point, so the error goes out as plain text
// even behind --json.
int unknownCommand(const QString &name)
{
    cli::Console(false, false)
        .error(cli::kUnknownCommand.arg(name) + u'\n' + cli::kMoreHelp.arg(QString()));
    return cli::kUsage;
}

// "velris-cli help [КОМАНДА]": the program's help, or the command's.
int help(const QStringList &arguments, const QString &programHelp)
{
    if (arguments.isEmpty()) {
        cli::Console::Print(programHelp);
        return cli::kDone;
    }
    const std::optional<Command> command = findCommand(arguments.first());
    if (!command)
        return unknownCommand(arguments.first());
    // The name is checked first: "help write a b" complains of "a b", but "help foo a" of foo.
    if (arguments.size() > 1) {
        cli::Console(false, false)
            .error(cli::kExtraArguments.arg(arguments.mid(1).join(u' ')) + u'\n'
                + cli::kMoreHelp.arg(QString()));
        return cli::kUsage;
    }
    // The command builds its own option list, so it is run with --help alone to print it.
    return (*command)({QStringLiteral("--help")});
}

} // namespace

int main(int argc, char **argv)
{
    provision::TakeWriteSignalsAsErrors();
    cli::UseUtf8Console();
    // Installed before the application object exists, so that messages from its construction are
    // filtered too.
    qInstallMessageHandler(dropQtDiagnostics);
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velris-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELRIS_VERSION));
    provision::LoadQtTranslations();

    // Serves the program's own help, version and errors. It is filled before the search below,
    // since "help" prints its text from there.
    QCommandLineParser parser;
    parser.setApplicationDescription(cli::kDescription);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(cli::kJson);
    parser.addOption(cli::kQuiet);
    parser.addPositionalArgument(cli::kCommandArgument, cli::kCommandHelp);

    // The command is the first argument that names one; options in front of it are the
    // command's, as if they followed it: velris-cli --json ports.
    const QStringList arguments = cli::SystemArguments(argc, argv);
    for (qsizetype at = 1; at < arguments.size(); ++at) {
        const QString &word = arguments[at];
        // Nothing behind "--" is taken for a command; the parser below sees those words as
        // positional, and the first is reported as unknown.
        if (word == u"--")
            break;
        const bool isHelp = word == kHelpCommand;
        const std::optional<Command> command = findCommand(word);
        if (!isHelp && !command) {
            if (word.startsWith(u'-'))
                continue;
            // A word in front of it that no option takes: an unknown command.
            if (at == 1 || !arguments[at - 1].startsWith(u'-'))
                return unknownCommand(word);
            // The word may be the value of the option before it: in "--from unit.ini write" the
            // search passes unit.ini and stops at write.
            continue;
        }
        // Leaves out the program's name at index 0: with write at index 3, the two words at 1 and
        // 2 are kept.
        const QStringList before = arguments.mid(1, at - 1);
        if (isHelp)
            return help(arguments.mid(at + 1), parser.helpText());
        return (*command)(before + arguments.mid(at + 1));
    }

    // Reached only when no command was found. Unlike process(), parse() neither exits nor prints
    // by itself, so the text and the exit code are chosen here.
    const bool parsed = parser.parse(arguments);
    if (parsed && parser.isSet(QStringLiteral("version"))) {
        cli::Console::Print(QCoreApplication::applicationName() + u' '
            + QCoreApplication::applicationVersion() + u'\n');
        return cli::kDone;
    }
    // addHelpOption() adds this option along with --help.
    if (parsed && parser.isSet(QStringLiteral("help-all"))) {
        // The program's help, then each command's.
        cli::Console::Print(parser.helpText());
        for (const auto &command : commands()) {
            cli::Console::Print(QStringLiteral("\n"));
            command.second({QStringLiteral("--help")});
        }
        return cli::kDone;
    }
    if (parsed && parser.isSet(QStringLiteral("help"))) {
        cli::Console::Print(parser.helpText());
        return cli::kDone;
    }
    // Catches what the search let pass as a possible value: in "--json foo" the flag takes none,
    // so foo is left over.
    if (parsed && !parser.positionalArguments().isEmpty())
        return unknownCommand(parser.positionalArguments().constFirst());
    // Either the parser refused an option, or the line held no command at all, as with a bare
    // "velris-cli".
    cli::Console(false, false)
        .error((parsed ? cli::kNoCommand : parser.errorText()) + u'\n'
            + cli::kMoreHelp.arg(QString()));
    return cli::kUsage;
}
