// velris-cli write: new settings into a freshly powered unit, checked once power comes again.
#include "CommandLine.h"
#include "Commands.h"
#include "Texts.h"
#include "provision/Messages.h"
#include "provision/QuitSignals.h"
#include "provision/SettingsFile.h"

#include <QJsonArray>

#include <algorithm>

namespace cli {

using protocol::SettingsField;
using protocol::TDeviceSettings;

namespace {

// Whether every row of the run went into the record; said, and in the JSON object, when one was
// asked for.
bool noteRecorded(UnitSession &session, Console &console, bool asked)
{
    if (asked)
        console.object().insert(QStringLiteral("recorded"), true);
    return !NoteNotRecorded(console, session.work());
}

// A job that ended early: a row no record took makes its code 7 (the unit was written).
int endedEarly(UnitSession &session, Console &console, bool asked)
{
    const bool recorded = noteRecorded(session, console, asked);
    ShowTips(console, session.work());
    int code = session.failure();
    if (!recorded && code < 128)
        code = std::max(code, int(kNotRecorded));
    return console.Conclude(session.Finish(code));
}

} // namespace

int WriteUnit(const QStringList &arguments)
{
    CommandLine line(QStringLiteral("write"), kWriteDescription, true);
    line.add(kWait);
    line.add(kJournal);
    for (const SettingsField field : protocol::kSettingsFields)
        line.add(ValueOption(field));
    const QCommandLineOption from(QStringLiteral("from"), kFromHelp, kFileValue);
    const QCommandLineOption record(QStringLiteral("record"), kRecordHelp, kFileValue);
    const QCommandLineOption noVerify(QStringLiteral("no-verify"), kNoVerifyHelp);
    const QCommandLineOption nextObject(QStringLiteral("next-object"), kNextObjectHelp);
    const QCommandLineOption operatorName(QStringLiteral("operator"), kOperatorHelp, kNameValue);
    for (const QCommandLineOption *option : {&from, &record, &noVerify, &nextObject, &operatorName})
        line.add(*option);
    if (const auto code = line.parse(arguments))
        return *code;
    if (const auto code = CheckJournal(line, {line.value(from), line.value(record)}))
        return *code;
    // Without a check, a number stepped on would stand for a unit nobody knows holds it.
    if (line.isSet(nextObject) && line.isSet(noVerify))
        return line.usage(kNextObjectNeedsCheck);
    Console console(line.isSet(kQuiet), line.isSet(kJson));

    // The settings to write, refused before the port is opened when a unit would not store them.
    TDeviceSettings settings;
    try {
        if (line.isSet(from))
            settings = provision::LoadSettingsFile(line.value(from));
    } catch (const std::runtime_error &e) {
        return Refused(console, e);
    }
    for (const SettingsField field : protocol::kSettingsFields) {
        const QCommandLineOption &option = ValueOption(field);
        if (line.isSet(option))
            protocol::FieldText(settings, field) = line.value(option).toStdU16String();
        else if (!line.isSet(from))
            return line.usage(kMissingValue.arg(
                provision::FieldName(field), QStringLiteral("--") + option.names().first()));
    }
    if (settings == TDeviceSettings {})
        return line.usage(kAllValuesEmpty);
    protocol::Unstorable why = protocol::Unstorable::Characters;
    if (const auto field = protocol::FirstUnstorableField(settings, &why)) {
        console.error(provision::ErrorText(
            std::make_exception_ptr(protocol::UnstorableSettingsError(*field, why))));
        return console.Conclude(kUsage);
    }

    UnitSession session(console);
    const auto quit = provision::QuitOnSignals([&](int signal) { session.Interrupt(signal); });
    if (line.isSet(operatorName))
        session.work().SetOperator(line.value(operatorName));
    if (line.isSet(record)) {
        try {
            session.work().StartRecord(line.value(record));
        } catch (const std::runtime_error &e) {
            return Refused(console, e);
        }
    }
    TDeviceSettings current;
    if (const auto code = OpenAndRead(session, console, line, &current))
        return *code;
    console.object().insert(QStringLiteral("current"), SettingsObject(current));
    if (!session.Write(settings))
        return endedEarly(session, console, line.isSet(record));
    console.object().insert(QStringLiteral("written"), SettingsObject(settings));

    int code = kDone;
    provision::RecordRow row;
    if (!line.isSet(noVerify)) {
        session.work().SetStepObjectNumber(line.isSet(nextObject));
        session.Say(provision::kPowerAgainLine, provision::LineKind::Warning);
        if (!session.AwaitUnit(line.waitSeconds()) || !session.differing())
            return endedEarly(session, console, line.isSet(record));
        const std::vector<SettingsField> &differing = *session.differing();
        row.result = differing.empty() ? provision::RecordResult::Verified
                                       : provision::RecordResult::Differs;
        row.differing = differing;
        row.readBack = session.bench().LastReport().value_or(TDeviceSettings {});
        QJsonArray names;
        for (const SettingsField field : differing)
            names << provision::FieldName(field);
        console.object().insert(QStringLiteral("verified"), differing.empty());
        console.object().insert(QStringLiteral("differing"), names);
        code = differing.empty() ? kDone : kDiffers;
    }
    console.result(provision::ResultLine(provision::RecordResultText(row)));
    if (const auto &next = session.steppedObjectNumber()) {
        console.result(provision::NextObjectLine(*next));
        console.object().insert(QStringLiteral("nextObject"), *next);
        // The file the settings came from holds the number for the next unit; only that line
        // changes, and only while it still holds the number just written.
        if (line.isSet(from)) {
            try {
                const TDeviceSettings now = provision::LoadSettingsFile(line.value(from));
                if (now.objectNumber != settings.objectNumber) {
                    console.error(kFromChangedMeanwhile.arg(line.value(from),
                        QString::fromStdU16String(settings.objectNumber),
                        QString::fromStdU16String(now.objectNumber)));
                    code = std::max(code, int(kUsage));
                } else {
                    provision::SetSettingsFileObjectNumber(line.value(from), *next);
                }
            } catch (const std::runtime_error &e) {
                console.error(QString::fromUtf8(e.what()));
                code = std::max(code, int(kUsage));
            }
        }
    } else if (line.isSet(nextObject) && code == kDone && session.work().StepFailed()) {
        // The next unit would get this number too: the bench stops here.
        code = kUsage;
    }
    if (!noteRecorded(session, console, line.isSet(record)))
        code = std::max(code, int(kNotRecorded));
    ShowTips(console, session.work());
    return console.Conclude(session.Finish(code));
}

} // namespace cli
