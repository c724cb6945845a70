// velris-cli list-load: a list of objects into the shared database.
#include "Commands.h"
#include "SharedDb.h"
#include "Texts.h"
#include "provision/Messages.h"
#include "provision/ObjectList.h"

#include <QFileInfo>

namespace cli {

// Works from the file to the database: the name is settled, the list read and its warnings said,
// and only then the store opened and the rows loaded. Whatever fails on the way ends the command
// through a usage error or EndStoreCommand(), so that the exit code and the JSON object agree.
int LoadSharedList(const QStringList &arguments)
{
    CommandLine line(QStringLiteral("list-load"), kListLoadDescription, false);
    line.takeArgument(kListFileArgument, kListFileHelp, kNoListFile);
    const QCommandLineOption name(QStringLiteral("name"), kStoredNameHelp, kNameValue);
    const QCommandLineOption replace(QStringLiteral("replace"), kReplaceHelp);
    line.add(name);
    line.add(replace);
    line.add(kOperator);
    if (const auto code = ParseStoreCommand(line, arguments))
        return *code;
    Console console(line.isSet(kQuiet), line.isSet(kJson));
    // port() is just the first positional argument, which for this command is the list's file.
    const QString path = line.port();
    // completeBaseName() drops the last extension alone: "north.v2.csv" is loaded as "north.v2". A
    // name of blanks is empty once trimmed and is refused below.
    const QString listName
        = (line.isSet(name) ? line.value(name) : QFileInfo(path).completeBaseName()).trimmed();
    if (listName.isEmpty())
        return StoreUsage(console, line, kEmptyName.arg(QStringLiteral("--name")));
    console.object().insert(QStringLiteral("list"), listName);

    // The file first: a list refused never reaches the database.
    std::optional<provision::ObjectList> list;
    try {
        list = provision::ObjectList::Load(path);
    } catch (const std::runtime_error &e) {
        return EndStoreCommand(console, kUsage, QString::fromUtf8(e.what()));
    }
    console.progress(provision::ListLoadedLine(path, list->size(), list->SkippedRows()));
    // error() shows these under --quiet too. They do not fail the command: EndStoreCommand()
    // reports just the error handed to it, so a load that succeeds still has "error": null.
    for (const QString &warning : list->DuplicateLines() + list->Warnings())
        console.error(warning);

    int code = kDone;
    const auto store = OpenStore(console, line, &code, true);
    if (!store)
        return code;
    try {
        const int rows = store->LoadList(listName, *list, line.isSet(replace));
        // Replaced, the rows done before are done still.
        const int verified = line.isSet(replace) ? store->ListCounts(listName).verified : 0;
        console.result(
            provision::StoreListLoadedLine(listName, store->address().ToString(), rows, verified));
        console.object().insert(QStringLiteral("rows"), rows);
        console.object().insert(QStringLiteral("skipped"), list->SkippedRows());
        console.object().insert(QStringLiteral("verified"), verified);
    } catch (const provision::StoreError &e) {
        return EndStoreCommand(console, StoreErrorCode(e), QString::fromUtf8(e.what()));
    }
    return EndStoreCommand(console, kDone);
}

} // namespace cli
