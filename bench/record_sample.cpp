// Writes a sample record of units written, as the window writes it, to the path given: a row
// for a write and rows for a matching and a differing read-back, of a unit that was another
// site's before. Prints the record's tip. scripts/record-check.sh opens it in a spreadsheet.
#include "provision/RecordRow.h"
#include "provision/WriteRecord.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.csv\n", argv[0]);
        return 2;
    }
    using provision::RecordResult;
    const protocol::TDeviceSettings written {
        u"007", u"+79990000001", u"89990000002", u"007999000003", u""};
    protocol::TDeviceSettings reported = written;
    reported.number2 = u"+70000000002";
    const auto row = [&](const char *time, RecordResult result) {
        provision::RecordRow row;
        row.date = QStringLiteral("2026-12-15");
        row.time = QString::fromLatin1(time);
        row.port = QStringLiteral("COM33 (/dev/ttyUSB0)");
        row.operatorName = QStringLiteral("Иванов");
        row.pc = QStringLiteral("office-pc");
        row.version = provision::ProgramVersion();
        row.before = protocol::TDeviceSettings {u"045", u"+79160000001", u"", u"", u""};
        row.values = written;
        row.result = result;
        row.readBack = result == RecordResult::Differs ? reported : written;
        if (result == RecordResult::Differs)
            row.differing = {protocol::SettingsField::Number2};
        return row;
    };
    try {
        provision::WriteRecord record;
        record.Start(QString::fromLocal8Bit(argv[1]));
        for (const provision::RecordRow &each : {row("16:20:01", RecordResult::Written),
                 row("16:20:09", RecordResult::Verified), row("16:21:30", RecordResult::Differs)}) {
            if (const auto error = record.Add(each)) {
                std::fprintf(stderr, "%s\n", qPrintable(*error));
                return 1;
            }
        }
        std::printf("%s\n", qPrintable(record.Tip()));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
