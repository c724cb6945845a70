// velris-cli: the Velris-M configurator for shells and scripts.
#include "Commands.h"
#include "Console.h"
#include "Texts.h"
#include "UnitSession.h"
#include "provision/FileIo.h"
#include "provision/QtTranslations.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <map>

int main(int argc, char **argv)
{
    provision::TakeWriteSignalsAsErrors();
    cli::UseUtf8Console();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velris-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELRIS_VERSION));
    provision::LoadQtTranslations();

    const std::map<QString, int (*)(const QStringList &)> commands {
        {QStringLiteral("ports"), cli::ListPorts},
        {QStringLiteral("read"), cli::ReadUnit},
        {QStringLiteral("write"), cli::WriteUnit},
        {QStringLiteral("batch"), cli::BatchUnits},
#ifdef VELRIS_SHARED_STORE
        {QStringLiteral("list-load"), cli::LoadSharedList},
        {QStringLiteral("status"), cli::SharedListStatus},
        {QStringLiteral("export-record"), cli::ExportSharedRecord},
#endif
    };
    const QStringList arguments = QCoreApplication::arguments();
    // The command comes first; what follows it is the command's.
    if (arguments.size() > 1 && !arguments[1].startsWith(u'-')) {
        const auto command = commands.find(arguments[1]);
        if (command != commands.end())
            return command->second(arguments.mid(2));
        cli::Console(false, false)
            .error(cli::kUnknownCommand.arg(arguments[1]) + u'\n' + cli::kMoreHelp.arg(QString()));
        return cli::kUsage;
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(cli::kDescription);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(cli::kCommandArgument, cli::kCommandHelp);
    const bool parsed = parser.parse(arguments);
    if (parsed && parser.isSet(QStringLiteral("version"))) {
        cli::Console::Print(QCoreApplication::applicationName() + u' '
            + QCoreApplication::applicationVersion() + u'\n');
        return cli::kDone;
    }
    if (parsed && parser.isSet(QStringLiteral("help"))) {
        cli::Console::Print(parser.helpText());
        return cli::kDone;
    }
    cli::Console(false, false)
        .error((parsed ? cli::kNoCommand : parser.errorText()) + u'\n'
            + cli::kMoreHelp.arg(QString()));
    return cli::kUsage;
}
