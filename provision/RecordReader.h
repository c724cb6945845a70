#pragma once

#include "RecordRow.h"
#include "protocol/Frames.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace provision {

// The five values a unit stores, four bits a character: a million of them take 26 MB, where
// as texts they would take ten times that.
class PackedSettings
{
public:
    // Five empty values.
    PackedSettings() { m_bytes.fill(0xFF); }
    // Nothing for values no unit stores: a character other than a digit or '+', or a text longer
    // than its field.
    static std::optional<PackedSettings> Of(const protocol::TDeviceSettings &values);
    // The same of texts in single bytes, in the order of protocol::SettingsField.
    static std::optional<PackedSettings> OfText(const std::array<std::string_view, 5> &texts);
    protocol::TDeviceSettings Values() const;
    // One of them.
    std::u16string Text(protocol::SettingsField field) const;

    bool operator==(const PackedSettings &other) const { return m_bytes == other.m_bytes; }
    bool operator!=(const PackedSettings &other) const { return !(*this == other); }
    bool operator<(const PackedSettings &other) const { return m_bytes < other.m_bytes; }

private:
    void set(std::size_t index, std::uint8_t nibble);
    std::uint8_t get(std::size_t index) const;

    // Two characters a byte, each field filled up with the nibble that stands for none.
    static constexpr std::size_t kBytes = (3 + 4 * 12 + 1) / 2;
    std::array<std::uint8_t, kBytes> m_bytes;
};

struct ChainLink;

// The lines of a record that were not whole rows: the first few named, the rest counted.
struct RecordSkips
{
    qint64 count = 0;
    std::vector<qint64> named;
    static constexpr int kNamed = 10;
    // The log lines that say so: "Протокол записи: строка 57 не прочитана и пропущена", and past
    // the first few, how many more.
    QStringList Lines() const;
};

// Reads the record of units written (the file WriteRecord writes, or the shared database's export
// of a list's record) one row at a time, whatever its size; the one reader of the record, for
// resuming, the list's states, reports and the chain's check.
//
// Each line is decoded on its own: UTF-8, else Windows-1251, as a spreadsheet that saved the file
// over may have left its first rows while the program appended UTF-8 ones; cells are split as
// RFC 4180 does within a line, with ';' or ',' as the header has it, and the record's ="007" reads
// as 007. The header says the form: plain (today's nine columns) or chained. A line that is not a
// whole row (cut by a full disk, a byte left of a character, an open quote, a cell short) is
// skipped and named in Skips(). An empty file, or one that holds only its header, is a record of
// nothing. A file with rows whose first line is not the record's header is no record: Next throws
// std::runtime_error with the whole message, which names the file, as it does when the file
// cannot be read.
class RecordReader
{
public:
    explicit RecordReader(const QString &path);
    // A record already in memory; source names it in messages.
    RecordReader(QByteArray bytes, const QString &source);
    ~RecordReader();
    RecordReader(const RecordReader &) = delete;
    RecordReader &operator=(const RecordReader &) = delete;

    // Goes on to the next whole row: false at the end.
    bool Next();
    // For the chain's check: a first line with the chained form's number of cells is taken as
    // its header whatever its names say, and HeaderChanged says so, unless it is a row itself;
    // a row with every cell but its link is a row, not a part of one.
    void TakeChangedHeader();
    bool HeaderChanged() const;

    // The file's path, or the source named.
    const QString &Source() const;
    // Known once the header is read (after the first Next): the record's form and the header.
    RecordForm Form() const;
    bool HeaderSeen() const;
    qint64 HeaderLine() const;
    // The header's cells as read.
    QStringList HeaderCells() const;
    // Lines that were not whole rows, so far.
    const RecordSkips &Skips() const;

    // Of the row Next went to: its line in the file (the header is line 1, as every message
    // counts lines), and what it says, read from its cells as asked.
    qint64 Line() const;
    // The first line between the row before and this one that was no whole row; 0: none.
    qint64 SkippedBefore() const;
    RecordResult Result() const;
    QDate Date() const;
    // The date and time together, the PC's local time; invalid when either does not read as one.
    QDateTime When() const;
    // The five values as the row has them; nothing when no unit stores them.
    std::optional<PackedSettings> Packed() const;
    // The whole typed row.
    RecordRow Row() const;
    // The cells as read, the chained form's link left out; and the link's cell.
    QStringList ChainCells() const;
    QString LinkCell() const;
    // The link the row's cells would have behind previous (RecordChain.h).
    ChainLink LinkAfter(const ChainLink &previous) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Whether a row's date is within from to to (a null date: no bound); a date that does not read
// as one is within no bounds but none.
bool WithinDates(QDate date, QDate from, QDate to);

// Every row of the record, or those of the dates from to to (a null date: no bound), in the
// file's order; skips, when given, gets the lines that were not whole rows. Throws as the reader
// does.
std::vector<RecordRow> ReadRecordRows(
    const QString &path, QDate from = {}, QDate to = {}, RecordSkips *skips = nullptr);

// What the record says of one row of a list. The record has no column for the list's line: a
// row of it is found by the five values the list row holds (a mismatch's row keeps them, and
// what was read back goes into its result). Of the record's earlier rows, a mismatch holds what
// was read back instead and is no list row's.
struct RowFromRecord
{
    // The last of its rows: a check matched, a frame left with no check after it (a check the
    // record did not take is one of these), or the check differed. Nothing: none.
    std::optional<RecordResult> last;
    // A check of it matched, at any time: the row is done.
    bool verified = false;
    // The record's line of the last one.
    qint64 lastLine = 0;
    // When the last frame of it left ("записано"): a unit may hold it since then.
    QDateTime writtenAt;
};
// Reads the record for the rows of a list, in their order, keeping nothing of the record but
// what it says of them: a record of a million rows takes no more memory than the list does.
std::vector<RowFromRecord> ReadListRecord(const QString &path,
    const std::vector<protocol::TDeviceSettings> &rows, RecordSkips *skips = nullptr);
// The same of count rows whose values row gives one by one, packed: a list's own, not copied.
// Nothing for values no unit stores, which no row of the record holds.
std::vector<RowFromRecord> ReadListRecord(const QString &path, std::size_t count,
    const std::function<std::optional<PackedSettings>(std::size_t index)> &row,
    RecordSkips *skips = nullptr);

// Whether the line (its line end left off, a byte-order mark allowed) is the record's header,
// of either form, in UTF-8 or Windows-1251, with ';' or ',' between its cells.
bool IsRecordHeader(const QByteArray &line);
// The same, with the form the header says.
std::optional<RecordForm> RecordHeaderForm(const QByteArray &line);

} // namespace provision
