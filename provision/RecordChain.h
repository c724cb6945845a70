#pragma once

#include "RecordReader.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <string_view>
#include <vector>

namespace provision {

// A link of the record's chain: a row's number in it (its header is 0, its first row 1) and its
// SHA-256 over the link before it, its number and its cells, written "17:9f86d081…". A row
// edited, removed, put in or moved breaks the chain there; a re-save that keeps every cell's text
// (a spreadsheet's, in any of the ways the reader reads) keeps it.
struct ChainLink
{
    qint64 number = 0;
    // 64 hexadecimal digits, small letters.
    QByteArray hash;

    QString Text() const;
    // Nothing for a text that is not "number:hash".
    static std::optional<ChainLink> Parse(QStringView text);
    bool operator==(const ChainLink &other) const
    {
        return number == other.number && hash == other.hash;
    }
    bool operator!=(const ChainLink &other) const { return !(*this == other); }
};

// The header's link, over its cells as the reader reads them; and the link of the row after
// previous, over its cells so (each cell's UTF-8 behind its length, so that no two rows' cells
// join into the same bytes).
ChainLink HeaderLink(const QStringList &cells);
ChainLink NextLink(const ChainLink &previous, const QStringList &cells);
// The same of cells already in UTF-8.
ChainLink NextLink(const ChainLink &previous, const std::vector<std::string_view> &cells);

// Where the chain breaks first, and how.
struct ChainBreak
{
    enum class Kind {
        Edited, // the row's cells or its link were changed
        Removed, // rows are missing before the row
        Inserted, // the row was put in: the rows around it link to each other
        Moved, // rows stand out of their order
        Header, // the header was changed
        Cut, // rows are missing at the end: the tip names a row the record no longer has
        Tip, // the row the tip names is not the one the tip was taken from
    };
    Kind kind = Kind::Edited;
    // The file's line (as every message counts them, the header being line 1); for Cut, the line
    // behind the last.
    qint64 line = 0;
    // Removed and Cut: how many rows are missing; Moved: the line where the row that belongs at
    // line stands, when the record still has it.
    qint64 rows = 0;
    qint64 otherLine = 0;
};

struct ChainCheck
{
    // The rows that chain from the header on, up to a break.
    qint64 rows = 0;
    // The last of them: what a tip kept elsewhere should say.
    ChainLink tip;
    std::optional<ChainBreak> broken;
    // With a tip: the rows written after the row it names.
    qint64 afterTip = 0;
    RecordSkips skips;
};

// Checks the chain of a record of the chained form, whole; with tip (a link kept elsewhere, at
// the end of a run), also that no row was cut from its end. Throws std::runtime_error with the
// whole message for what is no record, cannot be read, or has no chain (the plain form).
ChainCheck CheckRecordChain(RecordReader &reader, const std::optional<ChainLink> &tip = {});

} // namespace provision
