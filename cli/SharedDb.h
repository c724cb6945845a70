#pragma once

#include "CommandLine.h"
#include "provision/SharedStore.h"

#include <QCommandLineOption>

#include <memory>
#include <optional>

// What the commands on the shared database share: the address, who works, the store opened, and
// the end of a command: with --json one object on every exit, its exitCode and its error (null
// when there was none) in it, also when the arguments were wrong.
namespace cli {

extern const QCommandLineOption kDb;
extern const QCommandLineOption kOperator;

// Parses the arguments and wants --db; the exit code when they are wrong or --help printed.
std::optional<int> ParseStoreCommand(CommandLine &line, const QStringList &arguments);
// Wrong usage found after parsing: said, and with --json in the object; the exit code.
int StoreUsage(Console &console, const CommandLine &line, const QString &what);
// The store at --db, opened for this computer and, where the command takes it, --operator (else
// the system's user), the password left to libpq. Nothing when it does not open: said, and the
// command ended with its code in *code.
std::unique_ptr<provision::SharedStore> OpenStore(
    Console &console, const CommandLine &line, int *code, bool takesOperator = false);
// The exit code of a refusal: kNoDatabase when the database cannot be reached or would not let
// the user in, kUsage for anything it refused.
int StoreErrorCode(const provision::StoreError &error);
// Ends the command with code: error said on stderr unless empty, the object printed with --json.
int EndStoreCommand(Console &console, int code, const QString &error = {});

} // namespace cli
