#pragma once

#include "protocol/Frames.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace provision {

// What a row of the record says happened to its unit.
enum class RecordResult {
    Written, // a settings frame left whole: "записано"
    Verified, // the read-back matched what was written: "совпадают"
    Differs, // the read-back differed: "не совпадают: …"
    Unknown, // a result cell the program never writes: changed by hand
};

// The record's two forms, told apart by the header: the first one's nine columns (date, time,
// port, the five values, the result), and the chained one, which adds who wrote the row on which
// PC and program, what the unit held before, and the row's link in a chain of hashes.
enum class RecordForm { Plain, Chained };

// One row of the record of units written, as the program knows it: the CSV record, the shared
// database and the messages write it out, and RecordReader reads it back.
struct RecordRow
{
    // The list row it was written from: the list (its file, or its name in the shared database),
    // the file's line (0: none), and the row's id in the shared database (0: none). Neither the
    // CSV record nor the shared database's export has columns for them: the values find the row.
    QString list;
    int line = 0;
    qint64 storeRowId = 0;
    // The bench: this computer, the port, and the run (one a program started) that wrote it.
    QString pc, port, run;
    QString operatorName, version;
    // When, as the record writes it: yyyy-MM-dd and HH:mm:ss, the PC's local time.
    QString date, time;
    // What the unit reported before the write; nothing when it was not read.
    std::optional<protocol::TDeviceSettings> before;
    // The values meant: those written.
    protocol::TDeviceSettings values;
    RecordResult result = RecordResult::Written;
    // A check's: what the unit reported, and the fields in which that differs from values (in
    // the order of protocol::kSettingsFields).
    protocol::TDeviceSettings readBack;
    std::vector<protocol::SettingsField> differing;
    // The row's link in the record's chain, "17:9f86…" (its number and SHA-256); empty in a record
    // of the plain form, and until the row is written.
    QString link;
    // A mismatch of the record's earlier rows named the fields alone and put what was read back
    // into the value cells: the values meant are not known then, and values holds the read-back.
    bool valuesReadBack = false;

    // The date as a date; null when the cell does not read as one.
    QDate Date() const;
    // A row of now, for a bench: date, time, this program's version and run.
    static RecordRow Now();
};

// The texts of the row's cells in the order of the columns, its link left out: as they are,
// before WriteRecord::Cell makes them safe for a spreadsheet.
QStringList RecordCells(const RecordRow &row, RecordForm form = RecordForm::Chained);

// This program's version, and the run: one id for everything one start of it writes.
QString ProgramVersion();
QString RunId();

} // namespace provision
