// velris-cli verify-record: whether a record's rows are still those the program wrote, by the
// chain of hashes they carry; the exit code is the verdict.
#include "CommandLine.h"
#include "Commands.h"
#include "Texts.h"
#include "provision/Messages.h"
#include "provision/RecordChain.h"
#ifdef VELRIS_SHARED_STORE
#include "SharedDb.h"
#endif

#include <QJsonArray>
#include <QJsonValue>

#include <stdexcept>

namespace cli {

namespace {

using provision::ChainBreak;

QString kindName(ChainBreak::Kind kind)
{
    switch (kind) {
    case ChainBreak::Kind::Edited:
        return QStringLiteral("edited");
    case ChainBreak::Kind::Removed:
        return QStringLiteral("removed");
    case ChainBreak::Kind::Inserted:
        return QStringLiteral("inserted");
    case ChainBreak::Kind::Moved:
        return QStringLiteral("moved");
    case ChainBreak::Kind::Header:
        return QStringLiteral("header");
    case ChainBreak::Kind::Cut:
        return QStringLiteral("cut");
    case ChainBreak::Kind::Tip:
        return QStringLiteral("tip");
    }
    return {};
}

// The tip a record is checked against: --tip's, or the one a shared list keeps; the text of a
// list's that is no link.
struct Tip
{
    std::optional<provision::ChainLink> link;
    bool list = false;
    std::optional<QString> unreadable;
};

// Checks the record the reader reads, against the tip when there is one; says the verdict and
// puts it into the JSON object. The exit code: 0 intact, 1 evidence of change.
int verdict(Console &console, provision::RecordReader &reader, const QString &what, const Tip &tip)
{
    provision::ChainCheck check = provision::CheckRecordChain(reader, tip.link);
    for (const QString &line : check.skips.Lines())
        console.warning(line);
    QJsonArray skipped;
    for (const qint64 line : check.skips.named)
        skipped << line;
    QJsonObject &object = console.object();
    object.insert(QStringLiteral("intact"), !check.broken);
    object.insert(QStringLiteral("rows"), check.rows);
    object.insert(QStringLiteral("recordTip"), check.tip.Text());
    object.insert(QStringLiteral("skippedLines"), skipped);
    object.insert(QStringLiteral("skipped"), check.skips.count);
    // A list's tip the program cannot have written is evidence too, once the rows are whole.
    if (!check.broken && tip.unreadable)
        check.broken = ChainBreak {ChainBreak::Kind::Tip, 0, 0, 0};
    if (check.broken) {
        const ChainBreak &broken = *check.broken;
        QJsonObject where {
            {QStringLiteral("line"), broken.line}, {QStringLiteral("kind"), kindName(broken.kind)}};
        if (broken.kind == ChainBreak::Kind::Removed || broken.kind == ChainBreak::Kind::Cut)
            where.insert(QStringLiteral("rows"), broken.rows);
        if (broken.otherLine > 0)
            where.insert(QStringLiteral("otherLine"), broken.otherLine);
        object.insert(QStringLiteral("break"), where);
        console.result(tip.unreadable && broken.kind == ChainBreak::Kind::Tip
                ? provision::ListTipUnreadableLine(what, *tip.unreadable)
                : provision::ChainBrokenLine(what, broken, tip.list));
        return kDiffers;
    }
    object.insert(QStringLiteral("break"), QJsonValue(QJsonValue::Null));
    console.result(provision::ChainIntactLine(what, check.rows, check.tip.Text()));
    if (tip.link) {
        object.insert(QStringLiteral("afterTip"), check.afterTip);
        console.result(provision::ChainTipLine(check.afterTip, tip.list));
    }
    return kDone;
}

} // namespace

int VerifyRecord(const QStringList &arguments)
{
    CommandLine line(QStringLiteral("verify-record"), kVerifyRecordDescription, false);
    line.takeArgument(kRecordFileArgument, kRecordFileHelp, kNoRecordFile, true);
    const QCommandLineOption tip(QStringLiteral("tip"), kTipHelp, kTipValue);
    line.add(tip);
#ifdef VELRIS_SHARED_STORE
    const QCommandLineOption list(QStringLiteral("list"), kStoredListHelp, kNameValue);
    line.add(kDb);
    line.add(list);
#endif
    if (const auto code = line.parse(arguments))
        return *code;
    Tip kept;
    if (line.isSet(tip)) {
        kept.link = provision::ChainLink::Parse(line.value(tip).trimmed());
        if (!kept.link)
            return line.usage(kBadTip);
    }
    Console console(line.isSet(kQuiet), line.isSet(kJson));
#ifdef VELRIS_SHARED_STORE
    if (line.isSet(kDb)) {
        if (!line.port().isEmpty())
            return line.usage(kDbOrFile);
        if (!line.isSet(list))
            return line.usage(kNoStoredList);
        int code = kDone;
        const auto store = OpenStore(console, line, &code);
        if (!store)
            return code;
        const QString name = line.value(list);
        console.object().insert(QStringLiteral("list"), name);
        try {
            // The tip kept elsewhere when given, else the one the list keeps.
            if (!kept.link) {
                const QString stored = store->RecordTip(name);
                kept = {provision::ChainLink::Parse(stored), true, std::nullopt};
                if (!kept.link)
                    kept.unreadable = stored;
            }
            provision::RecordReader reader(store->ExportRecord(name), name);
            code = verdict(console, reader, provision::SharedRecordWhat(name), kept);
        } catch (const provision::StoreError &e) {
            return EndStoreCommand(console, StoreErrorCode(e), QString::fromUtf8(e.what()));
        } catch (const std::runtime_error &e) {
            console.error(QString::fromUtf8(e.what()));
            code = kUsage;
        }
        return console.Conclude(code);
    }
#endif
    if (line.port().isEmpty())
        return line.usage(kNoRecordFile);
    console.object().insert(QStringLiteral("file"), line.port());
    try {
        provision::RecordReader reader(line.port());
        return console.Conclude(verdict(console, reader, provision::RecordWhat(), kept));
    } catch (const std::runtime_error &e) {
        return Refused(console, e);
    }
}

} // namespace cli
