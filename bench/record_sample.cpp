// Writes a sample record of units written, as the window writes it, to the path given: a row
// for a write and rows for a matching and a differing read-back. scripts/record-check.sh opens
// it in a spreadsheet.
#include "provision/Messages.h"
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
    const protocol::TDeviceSettings written {
        u"007", u"+79990000001", u"89990000002", u"007999000003", u""};
    protocol::TDeviceSettings reported = written;
    reported.number2 = u"+70000000002";
    const QString port = QStringLiteral("COM33 (/dev/ttyUSB0)");
    try {
        provision::WriteRecord record;
        record.Start(QString::fromLocal8Bit(argv[1]));
        for (const provision::WriteRecord::Row &row : {
                 provision::WriteRecord::Row {
                     "2026-12-15", "16:20:01", port, written, provision::kRecordWritten},
                 provision::WriteRecord::Row {
                     "2026-12-15", "16:20:09", port, written, provision::RecordReadBackResult({})},
                 provision::WriteRecord::Row {"2026-12-15", "16:21:30", port, reported,
                     provision::RecordReadBackResult({protocol::SettingsField::Number2})},
             }) {
            if (const auto error = record.Add(row)) {
                std::fprintf(stderr, "%s\n", qPrintable(*error));
                return 1;
            }
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
