#pragma once

#include "protocol/Frames.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// The record of units written as the reports read it: every row, typed. This is the one place
// that knows how a record's rows come to the reports; everything else takes RecordRows.
namespace report {

struct RecordRow
{
    enum class Kind {
        Written, // the settings frame left whole ("записано")
        Verified, // a read-back matched
        Differs, // a read-back did not match
    };

    // The file's line it stands on; the header is line 1.
    int line = 0;
    // As the record has them: yyyy-MM-dd and HH:mm:ss.
    QString date, time;
    QString port;
    // Who worked where, and with which version; empty where the record does not say.
    QString pc, operatorName, version;
    // The values in the row's own cells.
    protocol::TDeviceSettings values;
    // What the unit held before the write, where the record says.
    std::optional<protocol::TDeviceSettings> before;
    Kind kind = Kind::Written;
    // A read-back that differs: the fields, and the values read back where the row says them.
    std::vector<protocol::SettingsField> differing;
    std::optional<protocol::TDeviceSettings> readBack;
    // The list's line the row was written from, 0 where the record does not say.
    int listLine = 0;
    // The row's link in the record's chain; empty in a record without one.
    QString hash;
};

struct RecordRows
{
    std::vector<RecordRow> rows;
    // The chain's last link, "17:9f86…", in a record that has a chain (what verify-record's --tip
    // takes), and what its check found: intact, or where it breaks.
    QString tip;
    QString chain;
    bool chainBroken = false;
    // Lines that were not whole rows, passed over.
    qint64 skipped = 0;
};

// Reads a record file whole. Throws ReportError (NotARecord) with the whole message, which names
// the file, when it is no record or cannot be read.
RecordRows ReadRecordRows(const QString &path);
// The same of a record's bytes from elsewhere (the shared database's export); source names it in
// messages.
RecordRows RecordRowsOf(const QByteArray &bytes, const QString &source);

} // namespace report
