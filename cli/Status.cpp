// velris-cli status: how far a list in the shared database has come, and who did what.
#include "Commands.h"
#include "SharedDb.h"
#include "Texts.h"
#include "provision/Messages.h"

#include <QJsonArray>

namespace cli {

namespace {

using provision::SharedStore;

// The words are what scripts read in "state", so changing one breaks them. There is no default
// branch, which lets the compiler warn of a state added later; Left leaves the switch and takes
// the last return.
QString stateName(SharedStore::State state)
{
    switch (state) {
    case SharedStore::State::Taken:
        return QStringLiteral("taken");
    case SharedStore::State::Verified:
        return QStringLiteral("verified");
    case SharedStore::State::Failed:
        return QStringLiteral("failed");
    case SharedStore::State::Left:
        break;
    }
    return QStringLiteral("left");
}

// A time as a script reads it: local, with its offset; null when there is none.
QJsonValue timeValue(const QDateTime &at)
{
    // An invalid time would otherwise become an empty string, which a script could not tell from a
    // badly formed one.
    if (!at.isValid())
        return QJsonValue::Null;
    const QDateTime local = at.toLocalTime();
    // Qt writes a plain local time without its offset. With the offset fixed, 12:00 at three hours
    // east of UTC reads "12:00:00+03:00".
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

// A row without a bench or operator gives null, the same as a missing time, instead of an empty
// string.
QJsonValue textValue(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// Asks for the lists before it writes anything, so an error thrown by the store leaves no
// half-printed answer. The person sees the loading time to the minute in local time; the JSON has
// it with its offset.
void showLists(Console &console, SharedStore &store)
{
    QJsonArray lists;
    const std::vector<SharedStore::ListInfo> infos = store.Lists();
    for (const SharedStore::ListInfo &info : infos) {
        console.result(provision::StoredListLine(info.name, info.rows,
            info.loadedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")), info.loadedBy,
            info.loadedOn));
        lists << QJsonObject {{QStringLiteral("name"), info.name},
            {QStringLiteral("rows"), info.rows}, {QStringLiteral("source"), info.source},
            {QStringLiteral("loadedAt"), timeValue(info.loadedAt)},
            {QStringLiteral("loadedBy"), info.loadedBy},
            {QStringLiteral("loadedOn"), info.loadedOn}};
    }
    // Goes to stderr, and not at all with --quiet; the JSON still gets "lists", empty.
    if (infos.empty())
        console.progress(kNoLists);
    console.object().insert(QStringLiteral("lists"), lists);
}

// Each row's state only for --json: the counts are the server's to count.
void showList(Console &console, SharedStore &store, const QString &name, bool json)
{
    const SharedStore::Status status = json ? store.ListStatus(name) : store.ListCounts(name);
    console.result(
        provision::StoreCountsLine(status.verified, status.taken, status.failed, status.left));
    QJsonArray rows;
    for (const SharedStore::RowStatus &row : status.rows) {
        rows << QJsonObject {{QStringLiteral("line"), row.line},
            {QStringLiteral("object"), row.objectNumber},
            {QStringLiteral("state"), stateName(row.state)},
            {QStringLiteral("bench"), textValue(row.bench)},
            {QStringLiteral("operator"), textValue(row.operatorName)},
            {QStringLiteral("at"), timeValue(row.at)}};
    }
    // A reference to the console's own object: what is inserted here waits there for
    // EndStoreCommand() to print it with --json.
    QJsonObject &object = console.object();
    object.insert(QStringLiteral("list"), name);
    object.insert(QStringLiteral("verified"), status.verified);
    object.insert(QStringLiteral("taken"), status.taken);
    object.insert(QStringLiteral("failed"), status.failed);
    object.insert(QStringLiteral("left"), status.left);
    object.insert(QStringLiteral("rows"), rows);
}

} // namespace

// Shows one list's counts with --list and the stored lists without it. Both helpers let StoreError
// through to the one catch here, which turns it into the exit code. The object they fill is
// printed by EndStoreCommand() at the end.
int SharedListStatus(const QStringList &arguments)
{
    CommandLine line(QStringLiteral("status"), kStatusDescription, false);
    const QCommandLineOption list(QStringLiteral("list"), kStoredListHelp, kNameValue);
    line.add(list);
    if (const auto code = ParseStoreCommand(line, arguments))
        return *code;
    Console console(line.isSet(kQuiet), line.isSet(kJson));
    int code = kDone;
    const auto store = OpenStore(console, line, &code);
    if (!store)
        return code;
    try {
        if (line.isSet(list))
            showList(console, *store, line.value(list), line.isSet(kJson));
        else
            showLists(console, *store);
    } catch (const provision::StoreError &e) {
        return EndStoreCommand(console, StoreErrorCode(e), QString::fromUtf8(e.what()));
    }
    return EndStoreCommand(console, kDone);
}

} // namespace cli
