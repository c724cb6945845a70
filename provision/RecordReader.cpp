#include "RecordReader.h"

#include "FileIo.h"
#include "Messages.h"

#include <QStringDecoder>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>
#include <string_view>

namespace provision {

namespace {

using protocol::SettingsField;

constexpr std::uint8_t kNone = 0xF;
constexpr std::size_t kFieldOffsets[] = {0, 3, 15, 27, 39};

// A line longer than this is no row the program wrote; it is skipped unkept.
constexpr qint64 kLineLimit = 64 * 1024;

std::optional<std::uint8_t> nibbleOf(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return std::uint8_t(c - u'0');
    if (c == u'+')
        return std::uint8_t(10);
    return std::nullopt;
}

// Whether bytes are UTF-8 as a strict decoder takes it: no overlong forms, no surrogates, nothing
// past U+10FFFF.
bool validUtf8(std::string_view bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0)
                low = 0xA0;
            if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0)
                low = 0x90;
            if (c == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (end - p <= more)
            return false;
        if (p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i <= more; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF)
                return false;
        }
        p += more + 1;
    }
    return true;
}

// A line split into its cells, as RFC 4180 does within one line: a cell in quotes may hold the
// separator and doubled quotes; a quote inside an unquoted cell is a character like any other
// (the record's ="007").
class Cells
{
public:
    // False when a quote is left open: the line is no whole row.
    bool split(std::string_view line, char separator)
    {
        m_count = 0;
        std::size_t i = 0;
        for (;;) {
            std::string &cell = next();
            if (i < line.size() && line[i] == '"') {
                ++i;
                bool closed = false;
                while (i < line.size()) {
                    const std::size_t quote = line.find('"', i);
                    if (quote == std::string_view::npos)
                        break;
                    cell.append(line.substr(i, quote - i));
                    if (quote + 1 < line.size() && line[quote + 1] == '"') {
                        cell += '"';
                        i = quote + 2;
                        continue;
                    }
                    i = quote + 1;
                    closed = true;
                    break;
                }
                if (!closed)
                    return false;
            }
            const std::size_t stop = std::min(line.find(separator, i), line.size());
            cell.append(line.substr(i, stop - i));
            if (stop == line.size())
                return true;
            i = stop + 1;
        }
    }
    std::size_t size() const { return m_count; }
    // What a cell says: the record's ="…" is the text inside it.
    std::string_view text(std::size_t index) const
    {
        std::string_view cell = m_cells[index];
        if (cell.size() >= 3 && cell.substr(0, 2) == "=\"" && cell.back() == '"')
            return cell.substr(2, cell.size() - 3);
        return cell;
    }

private:
    std::string &next()
    {
        if (m_count == m_cells.size())
            m_cells.emplace_back();
        std::string &cell = m_cells[m_count++];
        cell.clear();
        return cell;
    }

    std::vector<std::string> m_cells;
    std::size_t m_count = 0;
};

QString decoded(std::string_view bytes, bool utf8)
{
    if (utf8)
        return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    return QString::fromStdU16String(protocol::FromWindows1251(bytes));
}

std::string_view withoutMark(std::string_view line)
{
    return line.substr(0, 3) == "\xEF\xBB\xBF" ? line.substr(3) : line;
}

// The separator of the record's header; nothing when the line is some other.
std::optional<char> headerSeparator(std::string_view line, Cells &cells)
{
    line = withoutMark(line);
    const bool utf8 = validUtf8(line);
    const QStringList columns = RecordColumns();
    for (const char separator : {';', ','}) {
        if (!cells.split(line, separator) || cells.size() != std::size_t(columns.size()))
            continue;
        bool same = true;
        for (std::size_t i = 0; same && i < cells.size(); ++i)
            same = decoded(cells.text(i), utf8).trimmed() == columns[int(i)];
        if (same)
            return separator;
    }
    return std::nullopt;
}

bool blank(std::string_view line)
{
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Reads the record's rows behind its header: the matched rows' values into contents, or, with a
// visitor, every whole row's cells to it.
class Rows
{
public:
    Rows(const QString &path, RecordContents &contents, const RecordRowVisitor &visit = nullptr)
        : m_path(path)
        , m_contents(contents)
        , m_matched(RecordReadBackResult({}))
        , m_matchedUtf8(m_matched.toStdString())
        , m_columns(std::size_t(RecordColumns().size()))
        , m_visit(visit)
    { }

    void line(std::string_view bytes, qint64 number, bool tooLong)
    {
        if (!tooLong && blank(withoutMark(bytes)))
            return;
        if (!m_headerSeen) {
            const std::optional<char> separator
                = tooLong ? std::nullopt : headerSeparator(bytes, m_cells);
            if (separator) {
                m_separator = *separator;
                m_headerSeen = true;
                return;
            }
            // Rows with no header to say what they are: the header was lost, or the file is
            // another one.
            const bool rowLike
                = !tooLong && m_cells.split(withoutMark(bytes), ';') && m_cells.size() == m_columns;
            throw std::runtime_error(FileNotDone(
                FileTask::ReadRecord, rowLike ? RecordHasNoHeader(m_path) : NotARecord(m_path))
                                         .toStdString());
        }
        // Every cell of a row is written in quotes, the result never empty: a row cut behind a
        // separator ends in an empty cell.
        if (tooLong || !m_cells.split(bytes, m_separator) || m_cells.size() != m_columns
            || trimmed(m_cells.text(m_columns - 1)).empty()) {
            skip(number);
            return;
        }
        const bool utf8 = validUtf8(bytes);
        if (m_visit) {
            QStringList cells;
            for (std::size_t i = 0; i < m_columns; ++i)
                cells << decoded(m_cells.text(i), utf8);
            m_visit(int(std::min<qint64>(number, INT_MAX)), cells);
            return;
        }
        const std::string_view result = trimmed(m_cells.text(m_columns - 1));
        if (utf8 ? result != m_matchedUtf8 : decoded(result, false) != m_matched)
            return;
        // The header is the record's own: the five values stand behind date, time and port.
        std::array<std::string_view, 5> values;
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = m_cells.text(m_columns - 1 - values.size() + i);
        // Values no unit stores cannot be a unit's: passed over.
        if (const auto packed = PackedSettings::OfText(values))
            m_contents.verified.push_back({*packed, int(std::min<qint64>(number, INT_MAX))});
    }

private:
    void skip(qint64 number)
    {
        if (m_contents.named.size() < std::size_t(RecordContents::kNamedSkips))
            m_contents.named.push_back(number);
        ++m_contents.skipped;
    }

    QString m_path;
    RecordContents &m_contents;
    QString m_matched;
    std::string m_matchedUtf8;
    std::size_t m_columns;
    char m_separator = ';';
    bool m_headerSeen = false;
    Cells m_cells;
    RecordRowVisitor m_visit;
};

} // namespace

std::optional<PackedSettings> PackedSettings::Of(const protocol::TDeviceSettings &values)
{
    PackedSettings packed;
    packed.m_bytes.fill(0xFF);
    for (const SettingsField field : protocol::kSettingsFields) {
        const std::u16string &text = protocol::FieldText(values, field);
        if (text.size() > protocol::FieldSize(field))
            return std::nullopt;
        const std::size_t offset = kFieldOffsets[std::size_t(field)];
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto nibble = nibbleOf(text[i]);
            if (!nibble)
                return std::nullopt;
            packed.set(offset + i, *nibble);
        }
    }
    return packed;
}

std::optional<PackedSettings> PackedSettings::OfText(const std::array<std::string_view, 5> &texts)
{
    PackedSettings packed;
    packed.m_bytes.fill(0xFF);
    for (const SettingsField field : protocol::kSettingsFields) {
        const std::string_view text = texts[std::size_t(field)];
        if (text.size() > protocol::FieldSize(field))
            return std::nullopt;
        const std::size_t offset = kFieldOffsets[std::size_t(field)];
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto nibble = nibbleOf(char16_t(static_cast<unsigned char>(text[i])));
            if (!nibble)
                return std::nullopt;
            packed.set(offset + i, *nibble);
        }
    }
    return packed;
}

protocol::TDeviceSettings PackedSettings::Values() const
{
    protocol::TDeviceSettings values;
    for (const SettingsField field : protocol::kSettingsFields) {
        std::u16string &text = protocol::FieldText(values, field);
        const std::size_t offset = kFieldOffsets[std::size_t(field)];
        for (std::size_t i = 0; i < protocol::FieldSize(field); ++i) {
            const std::uint8_t nibble = get(offset + i);
            if (nibble == kNone)
                break;
            text += nibble == 10 ? u'+' : char16_t(u'0' + nibble);
        }
    }
    return values;
}

void PackedSettings::set(std::size_t index, std::uint8_t nibble)
{
    std::uint8_t &byte = m_bytes[index / 2];
    byte = index % 2 == 0 ? std::uint8_t((byte & 0x0F) | (nibble << 4))
                          : std::uint8_t((byte & 0xF0) | nibble);
}

std::uint8_t PackedSettings::get(std::size_t index) const
{
    const std::uint8_t byte = m_bytes[index / 2];
    return index % 2 == 0 ? std::uint8_t(byte >> 4) : std::uint8_t(byte & 0x0F);
}

QStringList RecordContents::SkippedLines() const
{
    QStringList lines;
    for (const qint64 line : named)
        lines << RecordLineSkippedLine(line);
    if (skipped > qint64(named.size()))
        lines << RecordLinesSkippedMoreLine(skipped - qint64(named.size()));
    return lines;
}

// Reads the record a line at a time; see ReadRecord and VisitRecordRows.
static RecordContents readRecord(const QString &path, const RecordRowVisitor &visit)
{
    const auto refuse = [&path](const FileError &error) {
        return std::runtime_error(
            FileNotDone(FileTask::ReadRecord, RecordFileError(path, error)).toStdString());
    };
    FileReader file;
    if (const auto error = file.Open(path))
        throw refuse(*error);
    RecordContents contents;
    Rows rows(path, contents, visit);

    std::vector<char> buffer(1024 * 1024);
    std::string line;
    bool tooLong = false;
    bool afterCr = false;
    qint64 number = 1;
    const auto endLine = [&] {
        rows.line(line, number, tooLong);
        line.clear();
        tooLong = false;
        ++number;
    };
    for (;;) {
        qint64 got = 0;
        if (const auto error = file.Read(buffer.data(), qint64(buffer.size()), &got))
            throw refuse(*error);
        if (got == 0)
            break;
        const char *p = buffer.data();
        const char *end = p + got;
        if (afterCr && *p == '\n')
            ++p;
        afterCr = false;
        while (p < end) {
            const char *stop = std::find_if(p, end, [](char c) { return c == '\n' || c == '\r'; });
            if (!tooLong) {
                if (qint64(line.size() + std::size_t(stop - p)) > kLineLimit) {
                    tooLong = true;
                    line.clear();
                } else {
                    line.append(p, std::size_t(stop - p));
                }
            }
            if (stop == end)
                break;
            endLine();
            p = stop + 1;
            if (*stop == '\r') {
                if (p == end)
                    afterCr = true;
                else if (*p == '\n')
                    ++p;
            }
        }
    }
    if (!line.empty() || tooLong)
        endLine();
    return contents;
}

RecordContents ReadRecord(const QString &path)
{
    return readRecord(path, nullptr);
}

qint64 VisitRecordRows(const QString &path, const RecordRowVisitor &visit)
{
    return readRecord(path, visit).skipped;
}

bool IsRecordHeader(const QByteArray &line)
{
    Cells cells;
    return headerSeparator(std::string_view(line.constData(), std::size_t(line.size())), cells)
        .has_value();
}

} // namespace provision
