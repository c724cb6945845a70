/*
 * Gives the shared database's commands one beginning and one end. ParseStoreCommand() comes first
 * and makes sure of --db; OpenStore() then turns the address and the operator's name into an open
 * store or an exit code. EndStoreCommand() closes the command, putting the code and the error into
 * the console's object before it is printed.
 */
#include "SharedDb.h"

#include "Texts.h"
#include "provision/WhoWorks.h"

#include <QJsonValue>

namespace cli {

using provision::SharedStore;
using provision::StoreError;

// The help texts are inline variables defined in Texts.h, included above, so they are initialized
// before the options that copy them.
const QCommandLineOption kDb(QStringLiteral("db"), kStoreDbHelp, kUrlValue);
const QCommandLineOption kOperator(QStringLiteral("operator"), kOperatorHelp, kNameValue);

namespace {

// --json asked for, also where the arguments could not be read.

} // namespace

std::optional<int> ParseStoreCommand(CommandLine &line, const QStringList &arguments)
{
    line.add(kDb);
    std::optional<int> code = line.parse(arguments);
    // Checked only when parsing gave no code: after --help the code is set already, and a missing
    // --db must not be complained of.
    if (!code && !line.isSet(kDb))
        code = line.usage(kNoDb);
    // Wrong usage has said so already, in JSON too when it was asked for.
    return code;
}

int StoreUsage(Console &console, const CommandLine &line, const QString &what)
{
    (void)console;
    return line.usage(what);
}

std::unique_ptr<SharedStore> OpenStore(
    Console &console, const CommandLine &line, int *code, bool takesOperator)
{
    try {
        const provision::StoreAddress address = provision::StoreAddress::Parse(line.value(kDb));
        // Put in before the connection is tried, so that a failed one still names its database in
        // the JSON.
        console.object().insert(QStringLiteral("database"), address.ToString());
        const QString who = takesOperator && line.isSet(kOperator) ? line.value(kOperator).trimmed()
                                                                   : provision::SystemUserName();
        // Reached by an --operator of blanks, and also when the system gives no user name.
        if (who.isEmpty()) {
            *code = StoreUsage(console, line, kEmptyName.arg(QStringLiteral("--operator")));
            return nullptr;
        }
        const QString pc = provision::ComputerName();
        auto store = std::make_unique<SharedStore>(
            address, SharedStore::Identity {who, pc, provision::BenchName(pc, {})});
        // When Open() throws, the unique_ptr frees the store, so the caller gets an opened store
        // or nothing.
        store->Open();
        return store;
    } catch (const StoreError &e) {
        *code = EndStoreCommand(console, StoreErrorCode(e), QString::fromUtf8(e.what()));
        return nullptr;
    }
}

int StoreErrorCode(const StoreError &error)
{
    // As batch --db ends: no connection, or no way in; anything else refuses what was asked.
    return error.connectionLost() || error.kind() == StoreError::Kind::Login ? kNoDatabase : kUsage;
}

int EndStoreCommand(Console &console, int code, const QString &error)
{
    if (!error.isEmpty())
        console.error(error);
    console.object().insert(QStringLiteral("exitCode"), code);
    // "error" is there on success too, as null, so a script can read the key without testing for
    // it.
    console.object().insert(
        QStringLiteral("error"), error.isEmpty() ? QJsonValue(QJsonValue::Null) : error);
    console.printObject();
    return code;
}

} // namespace cli
