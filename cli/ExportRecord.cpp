// velris-cli export-record: a list's record from the shared database, as the CSV record's file.
#include "Commands.h"
#include "SharedDb.h"
#include "Texts.h"
#include "provision/FileIo.h"
#include "provision/Messages.h"

#include <cerrno>
#include <cstdio>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace cli {

// Fetches the whole record before it prints a byte, so a refusal by the store leaves stdout empty.
// What is said of errors goes to stderr through EndStoreCommand().
int ExportSharedRecord(const QStringList &arguments)
{
    CommandLine line(QStringLiteral("export-record"), kExportRecordDescription, false);
    const QCommandLineOption list(QStringLiteral("list"), kStoredListHelp, kNameValue);
    line.add(list);
    if (const auto code = ParseStoreCommand(line, arguments))
        return *code;
    Console console(line.isSet(kQuiet), line.isSet(kJson));
    // stdout carries the record's own bytes, so a JSON object there would become part of the
    // redirected file.
    if (line.isSet(kJson))
        return StoreUsage(console, line, kExportNoJson);
    if (!line.isSet(list))
        return StoreUsage(console, line, kNoStoredList);
    int code = kDone;
    const auto store = OpenStore(console, line, &code);
    if (!store)
        return code;
    QByteArray bytes;
    try {
        bytes = store->ExportRecord(line.value(list));
    } catch (const provision::StoreError &e) {
        return EndStoreCommand(console, StoreErrorCode(e), QString::fromUtf8(e.what()));
    }
#ifdef _WIN32
    // The file's own CR LF, not the console's translation of LF.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    const std::size_t written
        = std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    // The flush matters as much as the count: fwrite may have put the bytes only into stdio's
    // buffer, and a full disk shows when they leave it.
    if (written != std::size_t(bytes.size()) || std::fflush(stdout) != 0) {
        // Taken at once, before building the message can change errno.
        const int error = errno;
        return EndStoreCommand(console, kUsage,
            kRecordNotPrinted.arg(provision::FileErrorText(provision::FileError::System(error))));
    }
    return EndStoreCommand(console, kDone);
}

} // namespace cli
