// velris-report: the handover reports as PDF, from a record, with no display.
#include "Document.h"
#include "ReportError.h"
#include "Reports.h"
#include "Sources.h"
#include "Texts.h"
#include "provision/FileIo.h"
#include "provision/Messages.h"
#include "provision/QtTranslations.h"
#include "provision/WhoWorks.h"
#ifdef VELRIS_SHARED_STORE
#include "provision/SharedStore.h"
#endif

#include <QCommandLineParser>
#include <QGuiApplication>

#include <cstdio>
#include <memory>
#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using report::ReportError;

// Writes UTF-8 bytes as they are, past any conversion by the C library's text functions. The flush
// puts the message out at once, even when the stream is a pipe or a file.
void print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = (text + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

// Qt's own diagnostics are not the operator's words.
void dropQtDiagnostics(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Qt ends the program after a fatal message, so this is the last chance to say why. Messages
    // of the other types are dropped.
    if (type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

// Gives the arguments with the program's name first, which is what QCommandLineParser::parse
// expects. On Windows the application object must already exist, as the list is taken from it;
// elsewhere the bytes of argv go through the same conversion as file names.
QStringList systemArguments(int argc, char **argv)
{
#ifdef _WIN32
    // Windows gives them as wide text, whatever its code page.
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return QCoreApplication::arguments();
#else
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << provision::FileNameFromSystem(QByteArray(argv[i]));
    return arguments;
#endif
}

// An absent option gives no date, which leaves that end of the span open; a malformed one throws
// and is never taken for an absent one.
std::optional<QDate> dateOf(const QCommandLineParser &parser, const QCommandLineOption &option)
{
    if (!parser.isSet(option))
        return std::nullopt;
    const QString text = parser.value(option);
    const QDate date = QDate::fromString(text, Qt::ISODate);
    // The length test is needed beside isValid: Qt's ISO reader may accept a date with more text
    // after it, such as a time.
    if (!date.isValid() || text.size() != 10) {
        throw ReportError(ReportError::Kind::Usage,
            report::kBadDate.arg(QStringLiteral("--") + option.names().constFirst(), text));
    }
    return date;
}

int usage(const QString &what)
{
    print(stderr, what + u'\n' + report::kMoreHelp);
    // The error is built only to ask for its code and is not thrown, so the number for wrong usage
    // is kept in one place.
    return ReportError(ReportError::Kind::Usage, what).exitCode();
}

// Checks the whole command line before it touches a file or the database, then builds the source,
// the handover and the PDF in turn. The result is the exit code of the process. Errors of the call
// come back through usage; those of the work are caught once at the end.
int run(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(report::kDescription);
    // With this "-list" is read as "--list" and not as the four short options l, i, s and t.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Help and version are plain options because parse, unlike process, neither prints nor exits;
    // run answers them itself below.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
        QStringLiteral("показать эту справку и выйти"));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
        QStringLiteral("показать версию и выйти"));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
        report::kOutputHelp, QStringLiteral("ФАЙЛ.pdf"));
    const QCommandLineOption list(
        QStringLiteral("list"), report::kListHelp, QStringLiteral("СПИСОК"));
    const QCommandLineOption from(
        QStringLiteral("from"), report::kFromHelp, QStringLiteral("ГГГГ-ММ-ДД"));
    const QCommandLineOption to(
        QStringLiteral("to"), report::kToHelp, QStringLiteral("ГГГГ-ММ-ДД"));
    const QCommandLineOption db(QStringLiteral("db"), report::kDbHelp, QStringLiteral("URL"));
    const QCommandLineOption labels(QStringLiteral("labels"), report::kLabelsHelp);
    const QCommandLineOption object(
        QStringLiteral("object"), report::kObjectHelp, QStringLiteral("НОМЕР"));
    const QCommandLineOption line(QStringLiteral("line"), report::kLineHelp, QStringLiteral("N"));
    parser.addOptions({help, version, output, list, from, to, labels, object, line});
#ifdef VELRIS_SHARED_STORE
    parser.addOption(db);
#endif
    parser.addPositionalArgument(report::kCommandArgument, QStringLiteral("protocol или sites"));
    parser.addPositionalArgument(report::kRecordArgument, report::kRecordArgumentHelp);

    if (!parser.parse(arguments))
        return usage(parser.errorText());
    // Comes before the checks of the command and the record, so that --help alone is a complete
    // call.
    if (parser.isSet(help)) {
        print(stdout, parser.helpText() + u'\n' + report::kExitCodes);
        return 0;
    }
    if (parser.isSet(version)) {
        print(stdout, QStringLiteral("velris-report ") + QCoreApplication::applicationVersion());
        return 0;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return usage(report::kNoCommand);
    const QString command = positional.first();
    const bool sites = command == u"sites";
    if (!sites && command != u"protocol")
        return usage(report::kUnknownCommand.arg(command));
    if (positional.size() > 2)
        return usage(report::kExtraArguments.arg(positional.mid(2).join(u' ')));
    // value gives an empty string when there is no second argument, so a missing record and an
    // empty one are treated alike.
    const QString record = positional.value(1);
    // Always false in a build without VELRIS_SHARED_STORE: the option was not added there, and the
    // parser refuses --db as unknown.
    const bool fromStore = parser.isSet(db);
    if (fromStore && !record.isEmpty())
        return usage(report::kRecordAndDb);
    if (fromStore && !parser.isSet(list))
        return usage(report::kDbWithoutList);
    if (!fromStore && record.isEmpty())
        return usage(report::kNoRecord);
    // Catches both a missing -o and one with an empty value.
    if (parser.value(output).isEmpty())
        return usage(report::kNoOutput);
    if (!sites) {
        // These options change only the sheets. With protocol they are refused, not ignored, so
        // the operator does not take a full report for a narrowed one.
        for (const QCommandLineOption *only : {&labels, &object, &line}) {
            if (parser.isSet(*only)) {
                return usage(report::kSheetOptionOnly.arg(
                    QStringLiteral("--") + only->names().constFirst()));
            }
        }
    }
    if (parser.isSet(line) && !parser.isSet(list))
        return usage(report::kLineWithoutList);
    const QString pdf = parser.value(output);

    report::Dates dates;
    try {
        // The braces fix the order: --from is read first, so when both dates are bad it is the one
        // reported.
        dates = {dateOf(parser, from), dateOf(parser, to)};
    } catch (const ReportError &e) {
        return usage(QString::fromUtf8(e.what()));
    }
    if (dates.from && dates.to && *dates.from > *dates.to) {
        return usage(report::kDatesReversed.arg(
            dates.from->toString(Qt::ISODate), dates.to->toString(Qt::ISODate)));
    }
    report::SheetChoice choice;
    choice.labels = parser.isSet(labels);
    choice.objects = parser.values(object);
    for (const QString &value : parser.values(line)) {
        // toInt returns 0 for text such as "12a", which could not be told from a typed 0 without
        // this flag. Whether the list has such a line is found out later, in chosen.
        bool number = false;
        choice.lines.push_back(value.toInt(&number));
        if (!number)
            return usage(report::kBadLine.arg(value));
    }
    try {
        report::Source source;
#ifdef VELRIS_SHARED_STORE
        // A pointer, so that the store is made only for --db.
        std::unique_ptr<provision::SharedStore> store;
        if (fromStore) {
            // The outer catch takes ReportError only, so a StoreError from a malformed address is
            // turned into one here.
            const provision::StoreAddress address = [&] {
                try {
                    return provision::StoreAddress::Parse(parser.value(db));
                } catch (const provision::StoreError &e) {
                    throw ReportError(ReportError::Kind::Usage, QString::fromUtf8(e.what()));
                }
            }();
            const QString pc = provision::ComputerName();
            store = std::make_unique<provision::SharedStore>(address,
                provision::SharedStore::Identity {provision::SystemUserName(), pc,
                    provision::BenchName(pc, QStringLiteral("velris-report"))});
            source = report::SourceOfStore(*store, parser.value(list), dates);
        }
#endif
        if (!fromStore) {
            // Done before the record is read, so a wrong -o costs nothing. Without --list the
            // second input is an empty string, which CheckOutput passes over. With --db there are
            // no input files to compare.
            report::CheckOutput(pdf, {record, parser.value(list)});
            source = report::SourceOfFiles(record, parser.value(list), dates);
        }
        // The source is moved from and must not be used after this line.
        const report::Handover handover = report::BuildHandover(std::move(source));
        if (sites) {
            // These pointers lead into handover, which therefore has to stay in scope until the
            // PDF is drawn.
            const std::vector<const report::Unit *> units = report::SheetUnits(handover, choice);
            int sheets = 0;
            // The whole PDF is made in memory before SavePdf is entered. If drawing throws,
            // nothing has been written and a file already at that path is untouched.
            report::SavePdf(pdf, report::SheetsPdf(handover, units, choice.labels, &sheets));
            print(stdout, report::kSheetsWritten.arg(provision::ShownPath(pdf)).arg(sheets));
        } else {
            int pages = 0;
            report::SavePdf(pdf, report::ProtocolPdf(handover, &pages));
            print(stdout,
                report::kProtocolWritten.arg(provision::ShownPath(pdf))
                    .arg(handover.units.size())
                    .arg(pages));
        }
    } catch (const ReportError &e) {
        // One place for the errors of both commands: the message goes to stderr, and the kind of
        // the error decides the exit code.
        print(stderr, report::NotMade(sites, e));
        return e.exitCode();
    }
    return 0;
}

} // namespace

// Prepares the process in an order that matters, then leaves the work to run, whose result becomes
// the exit code.
int main(int argc, char **argv)
{
    provision::TakeWriteSignalsAsErrors();
#ifdef _WIN32
    ::SetConsoleOutputCP(CP_UTF8);
#endif
    // Documents only: no window, on any machine, with or without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Like the platform setting above, this has to precede QGuiApplication: the platform is chosen
    // in its constructor, and messages from its start would otherwise reach the operator.
    qInstallMessageHandler(dropQtDiagnostics);
    QGuiApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velris-report"));
    // Read back by run for --version, so it is set before the call.
    QCoreApplication::setApplicationVersion(QStringLiteral(VELRIS_VERSION));
    // Comes before run, where the parser's own error texts are made and shown to the operator.
    provision::LoadQtTranslations();
    return run(systemArguments(argc, argv));
}
