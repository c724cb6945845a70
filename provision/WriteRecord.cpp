#include "WriteRecord.h"

#include "Messages.h"
#include "RecordReader.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace provision {

namespace {

const QByteArray kLineEnd = "\r\n";
// As much of a file's head as its header may take.
constexpr qint64 kHeadSize = 4096;

bool startsFormula(QChar c)
{
    return c == u'=' || c == u'+' || c == u'-' || c == u'@';
}

} // namespace

// m_makeFile is declared before m_file, so it is ready when m_file is made from it.
WriteRecord::WriteRecord(std::function<std::unique_ptr<AppendFile>()> file)
    : m_makeFile(file ? std::move(file) : [] { return std::make_unique<AppendFile>(); })
    , m_file(m_makeFile())
{ }

void WriteRecord::Start(const QString &path)
{
    Stop();
    m_path = path;
    m_written = 0;
    if (const auto error = open()) {
        m_path.clear();
        throw std::runtime_error(FileNotDone(FileTask::StartRecord, *error).toStdString());
    }
}

std::optional<QString> WriteRecord::open()
{
    m_file = m_makeFile();
    m_tip.reset();
    m_tipAt = -1;
    bool created = false;
    if (const auto error = m_file->Open(m_path, &created))
        return FileErrorText(*error);
    // Under the lock, so that of two programs starting one record the header is written once.
    std::optional<QString> refused;
    if (const auto error = m_file->Lock()) {
        refused = FileErrorText(*error);
    } else {
        refused = checkHeader();
        m_file->Unlock();
    }
    if (!refused) {
        // A file made anew at the path is held as the one before was.
        if (m_held)
            m_file->HoldForRun();
        return std::nullopt;
    }
    m_file->Close();
    if (created && QFileInfo(m_path).size() == 0)
        QFile::remove(m_path);
    return refused;
}

std::optional<QString> WriteRecord::checkHeader()
{
    if (m_file->Size() == 0) {
        m_form = RecordForm::Chained;
        return writeHeader();
    }
    QByteArray head;
    if (const auto error = m_file->ReadAt(0, kHeadSize, &head))
        return FileErrorText(*error);
    const bool whole = head.size() < kHeadSize;
    while (head.startsWith("\xEF\xBB\xBF"))
        head.remove(0, 3);
    // Blank lines before the header are passed over, as the reader passes them over; a file of
    // nothing else is empty.
    qsizetype start = 0;
    while (start < head.size() && QByteArrayView(" \t\r\n").contains(head[start]))
        ++start;
    if (start == head.size()) {
        m_form = RecordForm::Chained;
        return whole ? writeHeader() : NotARecord(m_path);
    }
    const qsizetype end = head.indexOf('\n', start);
    QByteArray first = head.mid(start, end < 0 ? -1 : end - start);
    if (first.endsWith('\r'))
        first.chop(1);
    const std::optional<RecordForm> form = end < 0 ? std::nullopt : RecordHeaderForm(first);
    if (!form)
        return NotARecord(m_path);
    m_form = *form;
    return std::nullopt;
}

std::optional<QString> WriteRecord::writeHeader()
{
    const qint64 before = m_file->Size();
    qint64 written = 0;
    // The byte-order mark only at the file's start: behind a mark or blank lines left there it
    // would be part of the first cell. Behind them, the header starts a line of its own.
    QByteArray last;
    if (before > 0) {
        if (const auto error = m_file->ReadAt(std::max<qint64>(0, before - 3), 3, &last))
            return FileErrorText(*error);
    }
    const QByteArray start = before == 0                                 ? "\xEF\xBB\xBF"
        : last.endsWith('\n') || (before == 3 && last == "\xEF\xBB\xBF") ? ""
                                                                         : "\r\n";
    std::optional<FileError> error = m_file->Write(start + HeaderLine(m_form), &written);
    if (!error)
        error = m_file->Sync();
    if (!error)
        return std::nullopt;
    // A header cut short would stand at the head of the rows written behind it.
    if (written > 0)
        m_file->Truncate(before);
    return FileErrorText(*error);
}

void WriteRecord::Stop()
{
    m_file->Close();
    m_path.clear();
    m_held = false;
}

std::optional<QString> WriteRecord::HoldForRun()
{
    if (!m_file->IsOpen())
        return std::nullopt;
    if (const auto error = m_file->HoldForRun())
        return error->kind == FileError::Kind::System && error->code == EAGAIN
            ? RecordHeldLine(m_path)
            : FileErrorText(*error);
    m_held = true;
    return std::nullopt;
}

std::optional<QString> WriteRecord::Add(const Row &row)
{
    if (!Active())
        return std::nullopt;
    m_pending.push_back(row);
    return Flush();
}

std::optional<QString> WriteRecord::Flush()
{
    if (!Active() || m_pending.empty())
        return std::nullopt;
    // A file that failed to open again is tried again; one deleted or replaced meanwhile is said.
    if (!m_file->IsOpen() || !m_file->StillAt(m_path)) {
        const bool replaced = m_file->IsOpen();
        if (const auto error = open())
            return error;
        if (replaced && m_log)
            m_log(RecordReplacedLine(m_path));
    }
    while (!m_pending.empty()) {
        if (const auto error = m_file->Lock())
            return FileErrorText(*error);
        const std::optional<QString> error = writeRow(m_pending.front());
        m_file->Unlock();
        if (error)
            return error;
        m_pending.erase(m_pending.begin());
        ++m_written;
    }
    // In the file now; whether or not the disk has it yet, writing it again would double it.
    if (const auto error = m_file->Sync())
        return FileErrorText(*error);
    return std::nullopt;
}

QStringList WriteRecord::WaitingLines()
{
    QStringList lines;
    std::optional<ChainLink> link;
    if (m_form == RecordForm::Chained) {
        ChainLink previous = HeaderLink(RecordColumns());
        if (m_file->IsOpen() && !m_file->Lock()) {
            lastLink(&previous);
            m_file->Unlock();
        }
        link = previous;
    }
    for (const Row &row : m_pending) {
        if (link) {
            QStringList cells;
            for (const QString &cell : RecordCells(row))
                cells << CellText(cell);
            link = NextLink(*link, cells);
        }
        lines << QString::fromUtf8(Line(row, m_form, link ? link->Text() : QString())).trimmed();
    }
    return lines;
}

std::optional<QString> WriteRecord::lastLink(ChainLink *link)
{
    const qint64 size = m_file->Size();
    if (m_tip && m_tipAt == size) {
        *link = *m_tip;
        return std::nullopt;
    }
    // The header, for reading the rows at the file's end; blank lines before it passed over.
    QByteArray head;
    if (const auto error = m_file->ReadAt(0, kHeadSize, &head))
        return FileErrorText(*error);
    qsizetype start = 0;
    while (head.mid(start, 3) == "\xEF\xBB\xBF")
        start += 3;
    while (start < head.size() && QByteArrayView(" \t\r\n").contains(head[start]))
        ++start;
    const qsizetype end = head.indexOf('\n', start);
    const QByteArray header = head.mid(start, end < 0 ? -1 : end - start) + "\r\n";
    // The last row whose link reads as one, looked for in ever more of the file's end.
    for (qint64 chunk = 64 * 1024;; chunk *= 4) {
        const qint64 from = std::max<qint64>(0, size - chunk);
        QByteArray tail;
        if (const auto error = m_file->ReadAt(from, size - from, &tail))
            return FileErrorText(*error);
        if (from > 0)
            tail = header + tail.mid(tail.indexOf('\n') + 1);
        RecordReader reader(tail, m_path);
        std::optional<ChainLink> found;
        try {
            while (reader.Next()) {
                if (const auto read = ChainLink::Parse(reader.LinkCell()))
                    found = read;
            }
        } catch (const std::runtime_error &) {
            // The header was checked when the file was opened: nothing here is a row.
        }
        if (found) {
            *link = *found;
            return std::nullopt;
        }
        if (from == 0) {
            *link = HeaderLink(reader.HeaderSeen() ? reader.HeaderCells() : RecordColumns());
            return std::nullopt;
        }
    }
}

std::optional<QString> WriteRecord::writeRow(const Row &row)
{
    // A file emptied under the record gets its header again, so that its rows can be read.
    if (m_file->Size() == 0) {
        if (const auto error = writeHeader())
            return error;
    }
    // A last line without its line end (a part of a row that the file would not lose, a row a
    // spreadsheet saved last) is ended first, so that this row stands on a line of its own.
    QByteArray last;
    if (const auto error = m_file->ReadAt(m_file->Size() - 1, 1, &last))
        return FileErrorText(*error);
    if (last != "\n") {
        if (const auto error = m_file->Write(last == "\r" ? "\n" : kLineEnd, nullptr))
            return FileErrorText(*error);
    }
    std::optional<ChainLink> link;
    if (m_form == RecordForm::Chained) {
        ChainLink previous;
        if (const auto error = lastLink(&previous))
            return error;
        QStringList cells;
        for (const QString &cell : RecordCells(row))
            cells << CellText(cell);
        link = NextLink(previous, cells);
    }
    const QByteArray line = Line(row, m_form, link ? link->Text() : QString());
    const qint64 before = m_file->Size();
    qint64 written = 0;
    const auto error = m_file->Write(line, &written);
    if (!error) {
        m_tip = link;
        m_tipAt = before + written;
        return std::nullopt;
    }
    // Cut short: taken out again, to come whole with the next row. Should the file not shrink,
    // the part stays as a line of its own that a reader skips: the next row ends it first.
    if (written > 0)
        m_file->Truncate(before);
    return FileErrorText(*error);
}

QString WriteRecord::CellText(const QString &text)
{
    const std::u16string chars = text.toStdU16String();
    if (std::all_of(chars.begin(), chars.end(), protocol::IsPhoneChar))
        return text;
    QString safe;
    safe.reserve(text.size() + 1);
    if (startsFormula(text.front()))
        safe += u'\'';
    for (const QChar c : text) {
        if (c.unicode() < 0x20)
            safe += QChar(0x2400 + c.unicode());
        else if (c.unicode() == 0x7F)
            safe += QChar(0x2421);
        else if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
            || c.category() == QChar::Separator_Paragraph)
            safe += QChar(0xFFFD);
        else
            safe += c;
    }
    return safe;
}

QByteArray WriteRecord::Cell(const QString &text)
{
    const std::u16string chars = text.toStdU16String();
    if (std::all_of(chars.begin(), chars.end(), protocol::IsPhoneChar))
        return "=\"" + text.toUtf8() + '"';
    QString quoted = CellText(text);
    quoted.replace(u'"', QStringLiteral("\"\""));
    return '"' + quoted.toUtf8() + '"';
}

QByteArray WriteRecord::HeaderLine(RecordForm form)
{
    QByteArray line;
    for (const QString &column : RecordColumns(form))
        line += (line.isEmpty() ? "" : ";") + Cell(column);
    return line + kLineEnd;
}

QByteArray WriteRecord::Line(const Row &row, RecordForm form, const QString &link)
{
    return CellsLine(RecordCells(row, form),
        form == RecordForm::Chained ? std::optional<QString>(link) : std::nullopt);
}

QByteArray WriteRecord::CellsLine(const QStringList &cells, const std::optional<QString> &link)
{
    QByteArray line;
    for (const QString &cell : cells)
        line += (line.isEmpty() ? "" : ";") + Cell(cell);
    if (link)
        line += ';' + Cell(*link);
    return line + kLineEnd;
}

} // namespace provision
