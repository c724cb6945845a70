#pragma once

#include "RecordReader.h"
#include "protocol/Frames.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace provision {

// How far a row of the list has come in this run, or by the record.
enum class RowState { None, Written, Verified, Differs };

struct ListRow
{
    // The file's line it starts on; the header is line 1.
    int line = 0;
    // Beside the line, where it takes no room of its own.
    RowState state = RowState::None;
    // The row's cells of the list's other columns, in otherColumns()' order; a cell a short row
    // lacks is empty.
    QStringList others;
    bool done() const { return state == RowState::Verified; }

    // The five values, which a unit stores whole: kept four bits a character, so that a list of
    // 100 000 rows with all four numbers takes a few MiB rather than tens.
    protocol::TDeviceSettings values() const { return m_values.Values(); }
    std::u16string objectNumber() const
    {
        return m_values.Text(protocol::SettingsField::ObjectNumber);
    }
    const PackedSettings &packedValues() const { return m_values; }
    // False, and the values left as they were, for values no unit stores.
    bool SetValues(const protocol::TDeviceSettings &values);

private:
    PackedSettings m_values;
};

// A list of objects, as a monitoring centre hands it out: a CSV file with a header row and one
// row a unit, its object number and four numbers. The record of units written is such a list.
//
// Columns are found by their header, in any order: "Номер объекта", "НОМЕР 1" … "НОМЕР 4" (the
// record's own names) or ObjectNumber, Number1 … Number4 (the settings file's keys); others are
// kept as they came, beside the values. The separator is ';' or ',', whichever the header uses;
// quoting is RFC 4180's, and the record's ="…" is read as its text. The text is UTF-8, with or
// without a byte-order mark, or Windows-1251 when it is not valid UTF-8. Empty rows are skipped.
class ObjectList
{
public:
    static constexpr int kRowLimit = 100000;
    static constexpr qint64 kSizeLimit = 16 * 1024 * 1024;

    // Reads a list: all of it, or nothing. Every value is checked as a settings file's is: digits
    // and '+' within its field's limit, an empty number being a value; a missing column, a value
    // the unit would not store, too many rows or bytes refuse the file. Throws
    // std::runtime_error with the whole message, which names the line, the column and the file.
    static ObjectList Load(const QString &path);
    // A list read elsewhere (the shared database): source names where it came from.
    static ObjectList FromRows(
        const QString &source, const QStringList &otherColumns, std::vector<ListRow> rows);

    const QString &path() const { return m_path; }
    const std::vector<ListRow> &rows() const { return m_rows; }
    // The header's names of the columns that hold none of the five values, trimmed, in the
    // file's order.
    const QStringList &otherColumns() const { return m_otherColumns; }
    int size() const { return int(m_rows.size()); }

    // The rows passed over because they held no value at all, as a footer or a heading does.
    int SkippedRows() const { return m_skipped; }
    // The log lines of object numbers found on more than one row: ten of them, then how many
    // more.
    QStringList DuplicateLines() const;
    // The log lines of columns whose values are unlike most of theirs, as a spreadsheet leaves
    // them: shorter (zeros in front taken away) or without the '+'.
    const QStringList &Warnings() const { return m_warnings; }
    // Marks the rows as the record says (ReadListRecord, of these rows in this order): done once
    // a check of one matched; a row this run has not touched yet as written or differing when
    // the last of its rows says so.
    void MarkFromRecord(const std::vector<RowFromRecord> &record);
    // Marks the rows whose five values are among these as verified.
    void MarkVerified(const std::vector<protocol::TDeviceSettings> &verified);
    // A state given here, by this bench.
    void SetState(int index, RowState state)
    {
        m_rows[std::size_t(index)].state = state;
        m_benches.erase(index);
    }
    // The bench that brought a row to its state, where the list knows it and it was not this one
    // in this run (a shared list's rows verified before it was taken); empty where it does not.
    QString BenchOf(int index) const;
    void SetBench(int index, const QString &bench) { m_benches[index] = bench; }
    // The first row not done at or after from, going on from the top, passing over the rows
    // passOver names; nothing when there is none.
    std::optional<int> NextNotDone(
        int from = 0, const std::function<bool(int index)> &passOver = nullptr) const;
    int DoneCount() const;
    // A done row other than except holding all five of the values: the unit reporting them was
    // written from it. A unit that only shares its object number is another one.
    std::optional<int> DoneElsewhere(const protocol::TDeviceSettings &values, int except) const;

private:
    QString m_path;
    QStringList m_otherColumns;
    std::vector<ListRow> m_rows;
    int m_skipped = 0;
    QStringList m_warnings;
    // Only the rows whose bench is known.
    std::map<int, QString> m_benches;
};

} // namespace provision
