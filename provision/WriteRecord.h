#pragma once

#include "FileIo.h"
#include "RecordChain.h"
#include "RecordRow.h"
#include "protocol/Frames.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace provision {

// The record of units written: a CSV file that a Russian-locale spreadsheet opens directly
// (UTF-8 with a byte-order mark, ';' between fields). Rows are only ever appended, each checked
// to its last byte and put on the disk.
//
// A row that cannot be written waits and goes in with the next one, also into the next file
// should the record be stopped and started elsewhere meanwhile; a row cut short by a full disk
// is taken out again (the file cut back to where the row began) and comes again whole; a last
// line left without its line end, by a file that would not shrink or by a spreadsheet, is ended
// before the next row. A file
// deleted or replaced under the record (an editor saving over it) is noticed before the next
// row, which goes into a new file at the same path. Programs sharing a record take the file's
// lock around its header and each row: the header is written once, rows never interleave.
//
// Each row of the chained form ends with its link in the record's chain (RecordChain.h), taken
// under the lock from the last row in the file, whichever program wrote it.
class WriteRecord
{
public:
    using Row = RecordRow;

    // file is the file the record writes through; the system's when none is given.
    explicit WriteRecord(std::function<std::unique_ptr<AppendFile>()> file = nullptr);

    // Where the record says what it did beside its rows: a file it found replaced.
    void SetLog(std::function<void(const QString &line)> log) { m_log = std::move(log); }

    // Starts recording into path: created with its header row when new or empty, appended to
    // when its first line is the record's header, refused otherwise ("…: файл … — не протокол
    // записи"). Throws std::runtime_error with the whole message. Rows still waiting are not
    // written yet: Flush does that. A record of the plain form is appended to in its own columns.
    void Start(const QString &path);
    // Stops recording; rows still waiting stay for the next file.
    void Stop();
    // On from Start to Stop, also while its file cannot be opened again: rows wait meanwhile.
    bool Active() const { return !m_path.isEmpty(); }
    QString Path() const { return m_path; }
    // The form of the file recorded into: chained for a new one.
    RecordForm Form() const { return m_form; }
    // Rows that could not be written yet.
    int Waiting() const { return int(m_pending.size()); }
    // The rows still waiting as lines of the file, each chained behind the one before it from
    // the file's last row as it ends now: what the operator may add at its end by hand.
    QStringList WaitingLines();
    // Rows written since Start, and the link of the last one: the tip to keep elsewhere (empty
    // for a record of the plain form).
    int Written() const { return m_written; }
    QString Tip() const { return m_tip ? m_tip->Text() : QString(); }

    // Appends the row, behind the rows still waiting, and puts them on the disk. Returns the
    // reason when they could not all be written; the rest wait for the next row.
    std::optional<QString> Add(const Row &row);
    // Writes the rows still waiting.
    std::optional<QString> Flush();
    // Holds the record for this run alone (a batch that resumes from it): the reason when another
    // program holds it so. Kept across a file made anew at the path.
    std::optional<QString> HoldForRun();

    // How the row reads in a file of the form, line end included; a chained row ends with link.
    static QByteArray Line(const Row &row, RecordForm form, const QString &link = {});
    // The same of the cells' texts (RecordCells), the link behind them when there is one.
    static QByteArray CellsLine(const QStringList &cells, const std::optional<QString> &link);
    static QByteArray HeaderLine(RecordForm form = RecordForm::Chained);
    // The text a cell's reader reads of a text written into it: what Cell makes of it, unquoted.
    static QString CellText(const QString &text);
    // A cell as every cell of the record is written: a value of digits and '+' (a number) as a
    // formula whose value is that text, so that a spreadsheet keeps "+7…" and leading zeros; any
    // other as quoted text, made safe: its quotes doubled, a first character that would start a
    // formula (= + - @) behind an apostrophe, control characters shown by their pictures, so
    // nothing in it can start a formula or end a row.
    static QByteArray Cell(const QString &text);

private:
    std::optional<QString> open();
    // With the lock held: the header written into an empty file, or checked in another.
    std::optional<QString> checkHeader();
    std::optional<QString> writeHeader();
    std::optional<QString> writeRow(const Row &row);
    // With the lock held: the link the file's chain ends in.
    std::optional<QString> lastLink(ChainLink *link);

    std::function<std::unique_ptr<AppendFile>()> m_makeFile;
    std::unique_ptr<AppendFile> m_file;
    QString m_path;
    std::vector<Row> m_pending;
    std::function<void(const QString &line)> m_log;
    bool m_held = false;
    RecordForm m_form = RecordForm::Chained;
    int m_written = 0;
    // The link of the last row written here, and the file's size behind it: while the file keeps
    // that size, no other program has written a row since.
    std::optional<ChainLink> m_tip;
    qint64 m_tipAt = -1;
};

} // namespace provision
