// velris-cli batch: the units of a list of objects, one after another.
#include "Batch.h"

#include "CommandLine.h"
#include "Commands.h"
#include "Texts.h"
#include "provision/Messages.h"
#include "provision/ObjectList.h"

#include <QJsonArray>
#include <QScopeGuard>

#include <map>

namespace cli {

using protocol::SettingsField;
using protocol::TDeviceSettings;

namespace {

// The unit of a row read back: its result line, and with --json its object.
void showRowChecked(UnitSession &session, Console &console, int checked,
    const std::optional<TDeviceSettings> &current)
{
    const provision::ObjectList &list = *session.work().List();
    const provision::ListRow &listed = list.rows()[std::size_t(checked)];
    const QString object = QString::fromStdU16String(listed.values.objectNumber);
    const QString state = provision::RowStateText(int(listed.state));
    console.result(provision::BatchLine(checked + 1, list.size(), listed.line, object, state));
    QJsonArray names;
    for (const SettingsField field : session.differing().value_or(std::vector<SettingsField> {}))
        names << provision::FieldName(field);
    console.printLine({{QStringLiteral("row"), checked + 1}, {QStringLiteral("rows"), list.size()},
        {QStringLiteral("line"), listed.line}, {QStringLiteral("object"), object},
        {QStringLiteral("port"), session.PortTitle()},
        {QStringLiteral("current"), SettingsObject(current.value_or(TDeviceSettings {}))},
        {QStringLiteral("written"), SettingsObject(listed.values)},
        {QStringLiteral("verified"), names.isEmpty()}, {QStringLiteral("differing"), names},
        {QStringLiteral("state"), state}});
}

} // namespace

int RunBatch(UnitSession &session, Console &console, const BatchOptions &options)
{
    provision::UnitWork &work = session.work();
    const provision::ObjectList &list = *work.List();
    std::optional<TDeviceSettings> current;
    const QMetaObject::Connection rowChecked
        = QObject::connect(&session.bench(), &provision::Bench::rowChecked,
            [&](int checked) { showRowChecked(session, console, checked, current); });
    const auto disconnect = qScopeGuard([&] { QObject::disconnect(rowChecked); });

    int code = kDone;
    std::optional<int> row = work.RowToWrite();
    while (row && session.failure() == 0) {
        const provision::ListRow &listed = list.rows()[std::size_t(*row)];
        session.NewUnit();
        current = session.AwaitUnit(options.waitSeconds);
        if (!current)
            break;
        ShowSettings(console, *current);
        if (session.bench().DoneElsewhereWarning() && !options.overwriteDone) {
            const std::optional<QChar> answer
                = options.person ? session.Ask(kOverwriteQuestion.arg(listed.line)) : std::nullopt;
            if (answer != kYes) {
                if (session.failure() == 0)
                    code = kAlreadyDone;
                break;
            }
        }
        if (!session.Write(listed.values))
            break;
        session.Say(provision::kPowerAgainLine);
        if (!session.AwaitUnit(options.waitSeconds) || !session.differing())
            break;
        if (!session.differing()->empty()) {
            OnMismatch what = options.onMismatch;
            if (options.person) {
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
            if (what == OnMismatch::Skip)
                work.SkipRow();
        }
        row = work.RowToWrite();
    }
    if (session.failure() != 0)
        return session.failure();
    // All done is said by the unit's work; rows passed over are said here.
    if (!row && code == kDone && work.SkippedCount() > 0) {
        session.Say(kSkippedRows.arg(work.SkippedCount()));
        code = kDiffers;
    }
    return code;
}

int BatchUnits(const QStringList &arguments)
{
    CommandLine line(QStringLiteral("batch"), kBatchDescription, true);
    line.add(kWait);
    line.add(kJournal);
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

    UnitSession session(console);
    provision::UnitWork &work = session.work();
    try {
        // The record first: the rows it says are done are passed over.
        if (line.isSet(record))
            work.StartRecord(line.value(record));
        work.LoadList(line.value(listOption));
    } catch (const std::runtime_error &e) {
        return Refused(console, e);
    }
    if (line.isSet(fromRow)) {
        bool number = false;
        const int start = line.value(fromRow).toInt(&number) - 1;
        if (!number || start < 0 || start >= work.List()->size())
            return line.usage(kBadFromRow.arg(line.value(fromRow)));
        work.StartAt(start);
    }
    // A lost adapter that comes back while a unit is awaited is opened again.
    seriallink::PortWatcher watcher {seriallink::PortNaming()};
    session.FollowAdapter(watcher);
    watcher.Start();
    if (const auto code = OpenPort(session, console, line))
        return *code;

    BatchOptions options;
    options.waitSeconds = line.waitSeconds();
    options.onMismatch = action->second;
    options.overwriteDone = line.isSet(overwriteDone);
    options.person = Console::CanAsk();
    return session.Finish(RunBatch(session, console, options));
}

} // namespace cli
