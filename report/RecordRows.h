#pragma once

#include "provision/RecordRow.h"

#include <QByteArray>
#include <QString>

#include <vector>

// The record of units written as the reports read it, through the record's one reader: every row,
// typed, and what the check of its chain found. Everything else in the reports takes RecordRows.
namespace report {

// A row as the program wrote it (its result never Unknown: such a row is passed over), and the
// file's line it stands on, the header being line 1.
struct RecordRow : provision::RecordRow
{
    int recordLine = 0;
};

struct RecordRows
{
    std::vector<RecordRow> rows;
    // The last row's link, "17:9f86…", in a record that has a chain (what verify-record's --tip
    // takes), and what the chain's check found: intact, or where it breaks.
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
