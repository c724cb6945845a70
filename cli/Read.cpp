// velris-cli read: the settings of a freshly powered unit.
#include "CommandLine.h"
#include "Commands.h"
#include "Texts.h"
#include "provision/Messages.h"
#include "provision/QuitSignals.h"
#include "provision/SettingsFile.h"

namespace cli {

// Checks the arguments and the journal's file before it touches the port, then reads the unit and,
// with --save, stores what was read. The settings go into the JSON object before the save is
// tried, so a failed save does not lose them.
int ReadUnit(const QStringList &arguments)
{
    CommandLine line(QStringLiteral("read"), kReadDescription, true);
    line.add(kWait);
    line.add(kJournal);
    const QCommandLineOption save(QStringLiteral("save"), kSaveHelp, kFileValue);
    line.add(save);
    if (const auto code = line.parse(arguments))
        return *code;
    // The journal replaces its file whole, so it must not share one with --save.
    if (const auto code = CheckJournal(line, {line.value(save)}))
        return *code;
    Console console(line.isSet(kQuiet), line.isSet(kJson));
    UnitSession session(console);
    // The handler holds session by reference; declared after it, quit is destroyed first.
    const auto quit = provision::QuitOnSignals([&](int signal) { session.Interrupt(signal); });
    protocol::TDeviceSettings settings;
    if (const auto code = OpenAndRead(session, console, line, &settings))
        return *code;
    const QJsonObject shown = SettingsObject(settings);
    // Copied key by key, so that "object" and "numbers" stand at the object's top level beside
    // "exitCode".
    for (auto value = shown.begin(); value != shown.end(); ++value)
        console.object().insert(value.key(), value.value());
    int code = kDone;
    if (line.isSet(save)) {
        try {
            provision::SaveSettingsFile(line.value(save), settings);
            session.Say(provision::DeviceSettingsSavedLine(line.value(save)));
        } catch (const std::runtime_error &e) {
            console.error(QString::fromUtf8(e.what()));
            code = kUsage;
        }
    }
    return console.Conclude(session.Finish(code));
}

} // namespace cli
