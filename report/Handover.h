#pragma once

#include "RecordRows.h"
#include "protocol/Frames.h"
#include "provision/ObjectList.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// What is handed over at the end of a list: the units of a record, each with its result and its
// row of the list, and what the protocol's head and counts say of them.
namespace report {

// A unit on a bench: a settings frame that left whole and the read-backs that followed it on the
// same port of the same PC until the next frame there. A read-back with no frame before it in the
// record (the record started after the write) is a unit of its own.
struct Unit
{
    enum class Result {
        Verified, // a read-back matched
        Differs, // read back, and none matched
        SetAside, // written and never read back: the unit may hold the number
    };
    Result result = Result::SetAside;
    // The record's line of the frame, or of the read-back where there is no frame.
    int line = 0;
    // The row that decided: the matching read-back, else the last one, else the frame.
    RecordRow decided;
    // What was meant: the frame's values (the read-back's where there is no frame).
    protocol::TDeviceSettings meant;
    // What the unit held before the write, where the record says.
    std::optional<protocol::TDeviceSettings> before;
    // Differs: the fields, and what was read back.
    std::vector<protocol::SettingsField> differing;
    protocol::TDeviceSettings readBack;
    // The list's row it was written from; -1 without a list, or when the list has none such.
    int listIndex = -1;
};

// The days a report takes; a bound not set is open.
struct Dates
{
    std::optional<QDate> from, to;
    bool contains(const QString &date) const;
    bool bounded() const { return from || to; }
};

// What a report is made from.
struct Source
{
    // The record as read, and how it is named in the report: its path as shown, or the database
    // and the list.
    RecordRows record;
    QString recordName;
    // The list worked from, when given, and its name as shown.
    std::optional<provision::ObjectList> list;
    QString listName;
    Dates dates;
};

struct Handover
{
    QString recordName, listName;
    // The list's columns beside the five values: the centre's site columns, and where they stand
    // among a row's others. Empty without a list.
    QStringList siteColumns;
    std::vector<int> siteIndexes;
    std::optional<provision::ObjectList> list;
    // The units within the dates, in the record's order.
    std::vector<Unit> units;
    int verified = 0, differs = 0, setAside = 0;
    // Rows of the list not verified by the record up to the end of the dates; -1 without a list.
    int left = -1;
    // The first and last day of the units, and the span asked for.
    QString firstDate, lastDate;
    Dates dates;
    // "office-pc: COM3, COM4" for each PC, or the ports alone where the record names no PC.
    QStringList benches;
    QStringList operators, versions;
    // The record's tip, where it has a chain, and what the chain's check found.
    QString tip;
    QString chain;
    bool chainBroken = false;
    // The record's lines that were no whole rows, passed over.
    qint64 skipped = 0;

    // The days, as the head says them: "2026-05-04", "2026-05-04 — 2026-05-06".
    QString DatesText() const;
    // The same in a sentence: "за 2026-05-04", "с 2026-05-04".
    QString DatesPhrase() const;
    // The site cells of a unit's list row, in siteColumns' order; empty when it has none.
    QStringList SiteCells(const Unit &unit) const;
};

// Puts the record's rows together into units. Throws ReportError: NoUnits when the record, or the
// dates, hold none; ListMismatch when a list is given and no unit was written from its rows.
Handover BuildHandover(Source source);

} // namespace report
