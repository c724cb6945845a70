#pragma once

#include "protocol/Frames.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace provision {

// The five values a unit stores, four bits a character: a million of them take 26 MB, where
// as texts they would take ten times that.
class PackedSettings
{
public:
    // Nothing for values no unit stores: a character other than a digit or '+', or a text longer
    // than its field.
    static std::optional<PackedSettings> Of(const protocol::TDeviceSettings &values);
    // The same of texts in single bytes, in the order of protocol::SettingsField.
    static std::optional<PackedSettings> OfText(const std::array<std::string_view, 5> &texts);
    protocol::TDeviceSettings Values() const;

    bool operator==(const PackedSettings &other) const { return m_bytes == other.m_bytes; }
    bool operator!=(const PackedSettings &other) const { return !(*this == other); }
    bool operator<(const PackedSettings &other) const { return m_bytes < other.m_bytes; }

private:
    void set(std::size_t index, std::uint8_t nibble);
    std::uint8_t get(std::size_t index) const;

    // Two characters a byte, each field filled up with the nibble that stands for none.
    static constexpr std::size_t kBytes = (3 + 4 * 12 + 1) / 2;
    std::array<std::uint8_t, kBytes> m_bytes {};
};

// A row of the record in which a read-back matched ("совпадают").
struct VerifiedRow
{
    PackedSettings values;
    // The file's line it stands on; the header is line 1.
    int line = 0;
};

// What resuming needs of a record.
struct RecordContents
{
    // In the order of the file.
    std::vector<VerifiedRow> verified;
    // Lines that were not whole rows.
    qint64 skipped = 0;
    // The log lines that say so: the first few named, the rest counted.
    QStringList SkippedLines() const;

    // The lines named; more are counted only.
    static constexpr int kNamedSkips = 10;
    std::vector<qint64> named;
};

// Reads the record of units written (the file WriteRecord writes) a line at a time, whatever its
// size, keeping only the matched rows' values. Each line is decoded on its own: UTF-8, else
// Windows-1251, as a spreadsheet that saved the file over may have left its first rows while the
// program appended UTF-8 ones. A line that is not a whole row (cut by a full disk, a byte left of
// a character, an open quote) is skipped and named. An empty file, or one that holds only the
// header, is a record of nothing. A file with rows whose first line is not the record's header
// is no record to resume from: throws std::runtime_error with the whole message, which names the
// file, as it does when the file cannot be read.
RecordContents ReadRecord(const QString &path);

// Every whole row of the record, in the file's order: its line and its cells' texts (the record's
// ="…" read as its text), decoded as ReadRecord decodes them. Refuses what ReadRecord refuses,
// the same way; returns how many lines were not whole rows.
using RecordRowVisitor = std::function<void(int line, const QStringList &cells)>;
qint64 VisitRecordRows(const QString &path, const RecordRowVisitor &visit);

// Whether the line (its line end left off, a byte-order mark allowed) is the record's header,
// in UTF-8 or Windows-1251, with ';' or ',' between its cells.
bool IsRecordHeader(const QByteArray &line);

} // namespace provision
