#include "ObjectList.h"

#include "FileIo.h"
#include "Messages.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>
#include <tuple>

namespace provision {

namespace {

using protocol::SettingsField;

// A CSV record and the line it starts on.
struct Record
{
    int line;
    QStringList fields;
    // Whether a line end closed it; the last record of a file may lack one.
    bool ended = true;
    bool empty() const
    {
        return std::all_of(fields.begin(), fields.end(),
            [](const QString &field) { return field.trimmed().isEmpty(); });
    }
};

[[noreturn]] void refuse(const QString &path, const QString &reason)
{
    throw std::runtime_error(ListNotLoaded(reason, path).toStdString());
}

// How much of a file reads as UTF-8: whole characters of more than one byte, and bytes that
// are none, with the first one's line.
struct Utf8Scan
{
    int whole = 0;
    int broken = 0;
    int firstBrokenLine = 0;
};

Utf8Scan scanUtf8(QByteArrayView bytes)
{
    Utf8Scan scan;
    int line = 1;
    const qsizetype n = bytes.size();
    const auto at = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    for (qsizetype i = 0; i < n;) {
        const unsigned c = at(i);
        if (c < 0x80) {
            if (c == '\n' || (c == '\r' && (i + 1 == n || at(i + 1) != '\n')))
                ++line;
            ++i;
            continue;
        }
        const int length = c >= 0xC2 && c <= 0xDF ? 2
            : c >= 0xE0 && c <= 0xEF              ? 3
            : c >= 0xF0 && c <= 0xF4              ? 4
                                                  : 0;
        bool whole = length > 0 && i + length <= n;
        for (int k = 1; whole && k < length; ++k)
            whole = (at(i + k) & 0xC0) == 0x80;
        // Overlong forms, surrogates and what lies past U+10FFFF.
        if (whole
            && ((c == 0xE0 && at(i + 1) < 0xA0) || (c == 0xED && at(i + 1) > 0x9F)
                || (c == 0xF0 && at(i + 1) < 0x90) || (c == 0xF4 && at(i + 1) > 0x8F)))
            whole = false;
        if (whole) {
            ++scan.whole;
            i += length;
        } else {
            if (scan.broken++ == 0)
                scan.firstBrokenLine = line;
            ++i;
        }
    }
    return scan;
}

// The text of a list, or why there is none. UTF-8, with or without a byte-order mark; UTF-16
// behind its mark; else Windows-1251, as a Russian spreadsheet writes its CSV. A file mostly
// UTF-8 with a few bytes that are not is refused rather than read as Windows-1251, which would
// garble the rest.
struct Decoded
{
    QString text;
    QString fault;
};

Decoded decodeList(const QByteArray &bytes)
{
    Decoded decoded;
    const auto utf16 = [&](QStringDecoder::Encoding encoding) {
        QStringDecoder decoder(encoding);
        decoded.text = decoder(QByteArrayView(bytes).sliced(2));
        if (decoder.hasError() || bytes.size() % 2 != 0)
            decoded.fault = ListNotText();
    };
    if (bytes.startsWith("\xFF\xFE")) {
        utf16(QStringDecoder::Utf16LE);
    } else if (bytes.startsWith("\xFE\xFF")) {
        utf16(QStringDecoder::Utf16BE);
    } else {
        const bool marked = bytes.startsWith("\xEF\xBB\xBF");
        const QByteArrayView body = QByteArrayView(bytes).sliced(marked ? 3 : 0);
        const Utf8Scan scan = scanUtf8(body);
        if (scan.broken == 0) {
            decoded.text = QString::fromUtf8(body);
        } else if (marked || scan.whole > scan.broken) {
            decoded.fault = LineNotUtf8(scan.firstBrokenLine);
        } else {
            decoded.text = QString::fromStdU16String(
                protocol::FromWindows1251(std::string_view(body.data(), std::size_t(body.size()))));
        }
    }
    // No text holds a NUL: UTF-16 without its mark, or no text at all.
    if (decoded.fault.isEmpty() && decoded.text.contains(QChar(0)))
        decoded.fault = ListNotText();
    if (!decoded.fault.isEmpty())
        decoded.text.clear();
    return decoded;
}

// Text split into records, as far as it could be, and why not further.
struct Parsed
{
    std::vector<Record> records;
    QString fault;
};

// Splits text into records as RFC 4180 does, and as spreadsheets write it: a field in quotes may
// hold the separator, line ends and doubled quotes; a quote inside an unquoted field is a
// character like any other (the record's ="007"). Line ends are CR LF, LF or CR. A quote never
// closed, or closed before text other than blanks, ends it with a fault; so does a quoted field
// whose lines hold as many separators as a row of the header's: a stray quote that took in the
// rows after it. headerOnly stops at the first record with text.
Parsed records(const QString &text, QChar separator, bool headerOnly = false)
{
    Parsed parsed;
    std::vector<Record> &all = parsed.records;
    Record record {1, {}};
    QString field;
    int line = 1;
    bool quoted = false;
    bool closed = false;
    int quoteLine = 0;
    qsizetype fieldStart = 0;
    // The separators a row of the header's holds; 0 until the header is read.
    qsizetype rowSeparators = 0;
    const auto firstLine = [](const QString &cell) { return cell.left(cell.indexOf(u'\n')); };
    const auto endField = [&] {
        record.fields << field;
        field.clear();
        closed = false;
    };
    const auto endRecord = [&](bool ended) {
        endField();
        record.ended = ended;
        if (rowSeparators == 0 && !record.empty())
            rowSeparators = record.fields.size() - 1;
        all.push_back(std::move(record));
        record = Record {line, {}};
    };
    // A quoted field that spans rows the header's width.
    const auto tookInRows = [&] {
        if (rowSeparators == 0 || !field.contains(u'\n'))
            return false;
        const QStringList lines = field.split(u'\n');
        return std::any_of(lines.begin() + 1, lines.end(),
            [&](const QString &l) { return l.count(separator) >= rowSeparators; });
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool lineEnd = c == u'\n' || c == u'\r';
        const bool crLf = c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n';
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
                closed = true;
                if (tookInRows()) {
                    parsed.fault = QuoteNotClosed(quoteLine, u'"' + firstLine(field));
                    return parsed;
                }
            } else {
                field += lineEnd ? QChar(u'\n') : c;
                line += lineEnd;
                i += crLf;
            }
            continue;
        }
        if (closed && !lineEnd && c != separator) {
            if (c == u' ' || c == u'\t')
                continue;
            // A quote that opened a cell across lines was more likely the stray one.
            qsizetype cellEnd = i;
            while (cellEnd < text.size() && text[cellEnd] != separator && text[cellEnd] != u'\n'
                && text[cellEnd] != u'\r')
                ++cellEnd;
            const QString cell = text.mid(fieldStart, cellEnd - fieldStart);
            parsed.fault = field.contains(u'\n')
                ? QuoteNotClosed(quoteLine, u'"' + firstLine(field))
                : TextAfterQuote(line, cell);
            return parsed;
        }
        if (lineEnd) {
            i += crLf;
            ++line;
            endRecord(true);
            fieldStart = i + 1;
            if (headerOnly && !all.back().empty())
                return parsed;
        } else if (c == separator) {
            endField();
            fieldStart = i + 1;
        } else if (c == u'"' && field.trimmed().isEmpty() && !closed) {
            // Blanks before a quote that opens a cell are no part of it.
            field.clear();
            quoted = true;
            quoteLine = line;
        } else {
            field += c;
        }
    }
    if (quoted) {
        parsed.fault = QuoteNotClosed(quoteLine, u'"' + firstLine(field));
        return parsed;
    }
    if (!field.isEmpty() || !record.fields.isEmpty() || closed)
        endRecord(false);
    return parsed;
}

// What a cell says: the record's ="…" is the text inside it.
QString cellText(const QString &field)
{
    if (field.size() >= 3 && field.startsWith(QStringLiteral("=\"")) && field.endsWith(u'"'))
        return field.mid(2, field.size() - 3);
    return field;
}

// The names a column of each value goes by. Built on first use: the Russian names are another
// file's constants, which need not be built yet while this file's statics are.
const std::array<QStringList, 5> &columnNames()
{
    static const std::array<QStringList, 5> names {
        QStringList {FieldName(SettingsField::ObjectNumber), QStringLiteral("ObjectNumber")},
        QStringList {FieldName(SettingsField::Number1), QStringLiteral("Number1")},
        QStringList {FieldName(SettingsField::Number2), QStringLiteral("Number2")},
        QStringList {FieldName(SettingsField::Number3), QStringLiteral("Number3")},
        QStringList {FieldName(SettingsField::Number4), QStringLiteral("Number4")},
    };
    return names;
}

// Where each value's column stands in the header, and the result's; -1 where there is none.
struct Columns
{
    std::array<int, 5> values {-1, -1, -1, -1, -1};
    int result = -1;
    int found() const
    {
        return int(std::count_if(values.begin(), values.end(), [](int c) { return c >= 0; }));
    }
};

Columns columnsOf(const QStringList &header)
{
    const std::array<QStringList, 5> &names = columnNames();
    Columns columns;
    for (int i = 0; i < header.size(); ++i) {
        // Blanks in a name, non-breaking ones among them, are as one space.
        const QString name = header[i].simplified();
        for (std::size_t v = 0; v < names.size(); ++v) {
            for (const QString &known : names[v]) {
                if (columns.values[v] < 0 && name.compare(known, Qt::CaseInsensitive) == 0)
                    columns.values[v] = i;
            }
        }
        if (columns.result < 0 && name.compare(RecordResultColumn(), Qt::CaseInsensitive) == 0)
            columns.result = i;
    }
    return columns;
}

// The records of a list file and where its columns stand: the separator is the one whose header
// names more of the columns, ';' before ',' before a tab when they do as well.
struct Table
{
    std::vector<Record> records;
    Columns columns;
    QChar separator;
};

void dropEmpty(std::vector<Record> &all)
{
    all.erase(std::remove_if(all.begin(), all.end(), [](const Record &r) { return r.empty(); }),
        all.end());
}

// Nothing when the text is no table; fault then says why, or is empty when it has no header.
std::optional<Table> table(const QString &text, QString *fault)
{
    std::optional<Table> best;
    for (const QChar separator : {QChar(u';'), QChar(u','), QChar(u'\t')}) {
        Parsed header = records(text, separator, true);
        dropEmpty(header.records);
        if (header.records.empty()) {
            if (fault->isEmpty())
                *fault = header.fault;
            continue;
        }
        const Columns columns = columnsOf(header.records.front().fields);
        if (!best || columns.found() > best->columns.found())
            best = Table {{}, columns, separator};
    }
    if (!best)
        return std::nullopt;
    Parsed all = records(text, best->separator);
    if (!all.fault.isEmpty()) {
        *fault = all.fault;
        return std::nullopt;
    }
    dropEmpty(all.records);
    best->records = std::move(all.records);
    return best;
}

// A value as the settings file reads one: blanks around it, and around the record's ="…", are
// not part of it.
QString valueText(const QString &cell)
{
    return cellText(cell.trimmed()).trimmed();
}

// Values a spreadsheet changed: shorter than most of their column (the zeros in front of a
// number taken away), or without the '+' most of it has. The lines are named, a message a column.
QStringList columnWarnings(const std::vector<ListRow> &rows)
{
    QStringList said;
    for (const SettingsField field : protocol::kSettingsFields) {
        std::map<qsizetype, int> widths;
        int values = 0;
        int plus = 0;
        for (const ListRow &row : rows) {
            const std::u16string &value = protocol::FieldText(row.values, field);
            if (value.empty())
                continue;
            ++values;
            plus += value.front() == u'+';
            ++widths[qsizetype(value.size()) - (value.front() == u'+')];
        }
        const auto most = std::max_element(widths.begin(), widths.end(),
            [](const auto &a, const auto &b) { return a.second < b.second; });
        const qsizetype width = most != widths.end() && most->second * 2 > values ? most->first : 0;
        std::vector<int> shorter;
        std::vector<int> withoutPlus;
        for (const ListRow &row : rows) {
            const std::u16string &value = protocol::FieldText(row.values, field);
            if (value.empty())
                continue;
            const bool signed_ = value.front() == u'+';
            const auto digits = std::u16string_view(value).substr(signed_);
            if (qsizetype(digits.size()) < width
                && std::all_of(digits.begin(), digits.end(),
                    [](char16_t c) { return c >= u'0' && c <= u'9'; }))
                shorter.push_back(row.line);
            if (plus * 2 > values && !signed_)
                withoutPlus.push_back(row.line);
        }
        if (!shorter.empty())
            said << ShorterThanOthersLine(field, shorter);
        if (!withoutPlus.empty())
            said << WithoutPlusLine(field, withoutPlus);
    }
    return said;
}

} // namespace

ObjectList ObjectList::Load(const QString &path)
{
    QByteArray bytes;
    if (const auto error = ReadWholeFile(path, kSizeLimit, &bytes))
        refuse(path, CannotOpenFile(FileErrorText(*error)));
    if (bytes.size() > kSizeLimit)
        refuse(path, FileTooBig(kSizeLimit));
    const Decoded text = decodeList(bytes);
    if (!text.fault.isEmpty())
        refuse(path, text.fault);
    QString fault;
    const std::optional<Table> read = table(text.text, &fault);
    if (!read)
        refuse(path, fault.isEmpty() ? ListHasNoHeader() : fault);
    for (const SettingsField field : protocol::kSettingsFields) {
        if (read->columns.values[std::size_t(field)] < 0)
            refuse(path, NoColumn(FieldName(field)));
    }
    if (read->records.size() - 1 > std::size_t(kRowLimit))
        refuse(path, TooManyRows(kRowLimit));

    ObjectList list;
    list.m_path = path;
    const QStringList &header = read->records.front().fields;
    std::vector<int> others;
    // A row must have a cell for every column the header names; columns with no name at its end
    // it may leave out.
    int named = 0;
    for (int c = 0; c < header.size(); ++c) {
        const auto &values = read->columns.values;
        if (std::find(values.begin(), values.end(), c) == values.end()) {
            others.push_back(c);
            list.m_otherColumns << header[c].trimmed();
        }
        if (!header[c].trimmed().isEmpty())
            named = c + 1;
    }
    // A record read as a list: what its read-backs matched is what was meant.
    const bool isRecord = read->columns.result >= 0;
    for (std::size_t r = 1; r < read->records.size(); ++r) {
        const Record &record = read->records[r];
        const int cells = int(record.fields.size());
        if (cells < named) {
            refuse(path,
                record.ended ? RowTooShort(record.line, cells, named, record.fields.last())
                             : RowCutShort(record.line, cells, named, record.fields.last()));
        }
        if (isRecord
            && RecordResultKind(valueText(record.fields.value(read->columns.result)))
                != RecordResult::Verified)
            continue;
        ListRow row;
        row.line = record.line;
        for (const int c : others)
            row.others << cellText(record.fields.value(c));
        bool anyValue = false;
        for (const SettingsField field : protocol::kSettingsFields) {
            const QString cell = record.fields.value(read->columns.values[std::size_t(field)]);
            const QString value = valueText(cell);
            const std::u16string chars = value.toStdU16String();
            if (const auto why = protocol::WhyNotStored(chars, field)) {
                refuse(path,
                    ListCellRefused(record.line, field,
                        *why == protocol::Unstorable::TooLong ? LongerThan(field) : NotStorable(),
                        cell));
            }
            protocol::FieldText(row.values, field) = chars;
            anyValue = anyValue || !chars.empty();
        }
        if (!anyValue) {
            ++list.m_skipped;
            continue;
        }
        list.m_rows.push_back(std::move(row));
    }
    if (isRecord) {
        // Each object number once, from its last match.
        std::map<std::u16string, int> last;
        for (const ListRow &row : list.m_rows)
            last[row.values.objectNumber] = row.line;
        list.m_rows.erase(
            std::remove_if(list.m_rows.begin(), list.m_rows.end(),
                [&](const ListRow &row) { return last[row.values.objectNumber] != row.line; }),
            list.m_rows.end());
    }
    list.m_warnings = columnWarnings(list.m_rows);
    return list;
}

ObjectList ObjectList::FromRows(
    const QString &source, const QStringList &otherColumns, std::vector<ListRow> rows)
{
    ObjectList list;
    list.m_path = source;
    list.m_otherColumns = otherColumns;
    list.m_rows = std::move(rows);
    return list;
}

QStringList ObjectList::DuplicateLines() const
{
    std::map<std::u16string, std::vector<int>> lines;
    std::vector<std::u16string> order;
    for (const ListRow &row : m_rows) {
        auto &seen = lines[row.values.objectNumber];
        if (seen.empty())
            order.push_back(row.values.objectNumber);
        seen.push_back(row.line);
    }
    QStringList said;
    for (const std::u16string &object : order) {
        if (!object.empty() && lines[object].size() > 1)
            said << ObjectOnRowsLine(QString::fromStdU16String(object), lines[object]);
    }
    return said;
}

void ObjectList::MarkFromRecord(const std::vector<RowFromRecord> &record)
{
    for (std::size_t i = 0; i < m_rows.size() && i < record.size(); ++i) {
        ListRow &row = m_rows[i];
        if (record[i].verified)
            row.state = RowState::Verified;
        else if (row.state == RowState::None && record[i].last == RecordResult::Written)
            row.state = RowState::Written;
        else if (row.state == RowState::None && record[i].last == RecordResult::Differs)
            row.state = RowState::Differs;
    }
}

void ObjectList::MarkVerified(const std::vector<protocol::TDeviceSettings> &verified)
{
    std::vector<PackedSettings> packed;
    for (const protocol::TDeviceSettings &values : verified) {
        if (const auto p = PackedSettings::Of(values))
            packed.push_back(*p);
    }
    std::sort(packed.begin(), packed.end());
    for (ListRow &row : m_rows) {
        const std::optional<PackedSettings> p = PackedSettings::Of(row.values);
        if (p && std::binary_search(packed.begin(), packed.end(), *p))
            row.state = RowState::Verified;
    }
}

std::optional<int> ObjectList::NextNotDone(
    int from, const std::function<bool(int index)> &passOver) const
{
    const int count = size();
    for (int i = 0; i < count; ++i) {
        const int index = (from + i) % count;
        if (!m_rows[std::size_t(index)].done() && !(passOver && passOver(index)))
            return index;
    }
    return std::nullopt;
}

int ObjectList::DoneCount() const
{
    return int(
        std::count_if(m_rows.begin(), m_rows.end(), [](const ListRow &row) { return row.done(); }));
}

std::optional<int> ObjectList::DoneElsewhere(
    const protocol::TDeviceSettings &values, int except) const
{
    for (int i = 0; i < size(); ++i) {
        const ListRow &row = m_rows[std::size_t(i)];
        if (i != except && row.done() && row.values == values)
            return i;
    }
    return std::nullopt;
}

} // namespace provision
