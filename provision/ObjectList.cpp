#include "ObjectList.h"

#include "FileIo.h"
#include "Messages.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string_view>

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

// How many bytes of a file are read at a time.
constexpr qint64 kPiece = 64 * 1024;

// How much of a file reads as UTF-8: whole characters of more than one byte, and bytes that
// are none, with the first one's line; how many lines it has, and whether a byte is NUL. The
// bytes come a piece at a time; a character or a CR LF cut between two pieces is taken whole.
class Utf8Scan
{
public:
    void Feed(QByteArrayView bytes, bool last);

    int whole = 0;
    int broken = 0;
    int firstBrokenLine = 0;
    int lines = 1;
    bool nul = false;

private:
    QByteArray m_held;
};

void Utf8Scan::Feed(QByteArrayView piece, bool last)
{
    const QByteArray joined = m_held + piece.toByteArray();
    const QByteArrayView bytes(joined);
    const qsizetype n = bytes.size();
    const auto at = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    qsizetype i = 0;
    while (i < n) {
        const unsigned c = at(i);
        if (c < 0x80) {
            if (c == '\r' && i + 1 == n && !last)
                break;
            if (c == '\n' || (c == '\r' && (i + 1 == n || at(i + 1) != '\n')))
                ++lines;
            nul = nul || c == 0;
            ++i;
            continue;
        }
        const int length = c >= 0xC2 && c <= 0xDF ? 2
            : c >= 0xE0 && c <= 0xEF              ? 3
            : c >= 0xF0 && c <= 0xF4              ? 4
                                                  : 0;
        if (length > 0 && i + length > n && !last)
            break;
        bool whole = length > 0 && i + length <= n;
        for (int k = 1; whole && k < length; ++k)
            whole = (at(i + k) & 0xC0) == 0x80;
        // Overlong forms, surrogates and what lies past U+10FFFF.
        if (whole
            && ((c == 0xE0 && at(i + 1) < 0xA0) || (c == 0xED && at(i + 1) > 0x9F)
                || (c == 0xF0 && at(i + 1) < 0x90) || (c == 0xF4 && at(i + 1) > 0x8F)))
            whole = false;
        if (whole) {
            ++this->whole;
            i += length;
        } else {
            if (broken++ == 0)
                firstBrokenLine = lines;
            ++i;
        }
    }
    m_held = joined.mid(i);
}

// What a list is written in: UTF-8, with or without a byte-order mark; UTF-16 behind its mark;
// else Windows-1251, as a Russian spreadsheet writes its CSV. Found by reading the file through
// once; a file that is none of them, or mostly UTF-8 with a few bytes that are not (read as
// Windows-1251 the rest would be garbled), or too big, is refused. No text holds a NUL: UTF-16
// without its mark, or no text at all.
struct Encoding
{
    enum class Kind { Utf8, Utf16LE, Utf16BE, Windows1251 };
    Kind kind = Kind::Utf8;
    // The byte-order mark's bytes, and all of them.
    qint64 mark = 0;
    qint64 size = 0;
    // As many rows as it can have at most.
    int lines = 1;
};

QStringDecoder decoderFor(Encoding::Kind kind)
{
    // UTF-16 is read from behind its mark; a UTF-8 file's text keeps what follows its mark.
    switch (kind) {
    case Encoding::Kind::Utf16LE:
        return QStringDecoder(QStringDecoder::Utf16LE);
    case Encoding::Kind::Utf16BE:
        return QStringDecoder(QStringDecoder::Utf16BE);
    default:
        return QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    }
}

void openList(FileReader &reader, const QString &path)
{
    if (const auto error = reader.Open(path))
        refuse(path, CannotOpenFile(FileErrorText(*error)));
}

// A piece of the file, as many bytes as it holds up to size; got is 0 at its end.
void readPiece(FileReader &reader, const QString &path, QByteArray *piece, qint64 size)
{
    piece->resize(size);
    qint64 filled = 0;
    while (filled < size) {
        qint64 got = 0;
        if (const auto error = reader.Read(piece->data() + filled, size - filled, &got))
            refuse(path, CannotOpenFile(FileErrorText(*error)));
        if (got == 0)
            break;
        filled += got;
    }
    piece->resize(filled);
}

Encoding encodingOf(const QString &path)
{
    FileReader reader;
    openList(reader, path);
    Encoding encoding;
    QByteArray piece;
    readPiece(reader, path, &piece, kPiece);
    const bool utf16 = piece.startsWith("\xFF\xFE") || piece.startsWith("\xFE\xFF");
    if (utf16)
        encoding.kind
            = piece.startsWith("\xFF") ? Encoding::Kind::Utf16LE : Encoding::Kind::Utf16BE;
    const bool marked = !utf16 && piece.startsWith("\xEF\xBB\xBF");
    encoding.mark = utf16 ? 2 : marked ? 3 : 0;
    QStringDecoder decoder = decoderFor(encoding.kind);
    Utf8Scan scan;
    bool nul = false;
    QByteArray next;
    for (qint64 offset = encoding.mark; !piece.isEmpty(); offset = 0) {
        encoding.size += piece.size();
        if (encoding.size > ObjectList::kSizeLimit)
            refuse(path, FileTooBig(ObjectList::kSizeLimit));
        const QByteArrayView body = QByteArrayView(piece).sliced(offset);
        // The next piece first: the scan takes a character cut at the end of this one whole.
        readPiece(reader, path, &next, kPiece);
        if (utf16) {
            const QString text = decoder(body);
            nul = nul || text.contains(QChar(0));
            encoding.lines += int(text.count(u'\n') + text.count(u'\r') - text.count(u"\r\n"));
        } else {
            scan.Feed(body, next.isEmpty());
        }
        piece.swap(next);
    }
    if (utf16) {
        if (decoder.hasError() || (encoding.size - encoding.mark) % 2 != 0 || nul)
            refuse(path, ListNotText());
        return encoding;
    }
    encoding.lines = scan.lines;
    if (scan.broken > 0 && (marked || scan.whole > scan.broken))
        refuse(path, LineNotUtf8(scan.firstBrokenLine));
    if (scan.broken > 0)
        encoding.kind = Encoding::Kind::Windows1251;
    if (scan.nul)
        refuse(path, ListNotText());
    return encoding;
}

// Reads the file from its start and hands on its text a piece at a time, while more says to go
// on.
void readText(
    const QString &path, const Encoding &encoding, const std::function<bool(QStringView)> &more)
{
    FileReader reader;
    openList(reader, path);
    QStringDecoder decoder = decoderFor(encoding.kind);
    QByteArray piece;
    readPiece(reader, path, &piece, encoding.mark);
    for (qint64 left = encoding.size - encoding.mark; left > 0; left -= piece.size()) {
        readPiece(reader, path, &piece, std::min(left, kPiece));
        if (piece.isEmpty())
            return;
        const QString text = encoding.kind == Encoding::Kind::Windows1251
            ? QString::fromStdU16String(protocol::FromWindows1251(
                std::string_view(piece.constData(), std::size_t(piece.size()))))
            : decoder(piece);
        if (!more(text))
            return;
    }
}

// Splits text into records as RFC 4180 does, and as spreadsheets write it: a field in quotes may
// hold the separator, line ends and doubled quotes; a quote inside an unquoted field is a
// character like any other (the record's ="007"). Line ends are CR LF, LF or CR. A quote never
// closed, or closed before text other than blanks, ends it with a fault; so does a quoted field
// whose lines hold as many separators as a row of the header's: a stray quote that took in the
// rows after it. The text comes a piece at a time, and each record is handed on as it ends.
class Splitter
{
public:
    // record is given each record, and says whether to go on.
    Splitter(QChar separator, std::function<bool(Record &&)> record)
        : m_separator(separator)
        , m_record(std::move(record))
    { }

    // The text's next piece; false once it has stopped, at a fault or as record said.
    bool Feed(QStringView text);
    // The text has ended.
    void Finish();
    bool stopped() const { return m_stopped; }
    // Why the text is no table, as far as it was read; empty when it is one.
    const QString &fault() const { return m_fault; }

private:
    // Takes c, and the character after it when there is one; returns how many it took.
    int take(QChar c, const QChar *next);
    void endField();
    void endRecord(bool ended);
    // A quoted field that spans rows the header's width.
    bool tookInRows() const;
    void fail(const QString &fault)
    {
        m_fault = fault;
        m_stopped = true;
    }
    QString quoteNotClosed() const
    {
        return QuoteNotClosed(m_quoteLine, u'"' + m_field.left(m_field.indexOf(u'\n')));
    }

    QChar m_separator;
    std::function<bool(Record &&)> m_record;
    Record m_current {1, {}};
    QString m_field;
    // A cell that opened with a quote as the text has it, blanks and quotes included: what a
    // fault after its closing quote shows.
    QString m_raw;
    int m_line = 1;
    bool m_quoted = false;
    bool m_closed = false;
    int m_quoteLine = 0;
    // Text came after a closing quote: the rest of the cell is gathered to be shown.
    bool m_afterQuote = false;
    // The separators a row of the header's holds; 0 until the header is read.
    qsizetype m_rowSeparators = 0;
    // The last character of a piece waits for the next one, which may belong to it.
    QChar m_held;
    bool m_holding = false;
    bool m_stopped = false;
    QString m_fault;
};

bool Splitter::Feed(QStringView text)
{
    qsizetype i = 0;
    if (m_holding && !m_stopped && !text.isEmpty()) {
        m_holding = false;
        const QChar next = text[0];
        i = take(m_held, &next) - 1;
    }
    while (!m_stopped && i < text.size()) {
        if (i + 1 == text.size()) {
            m_held = text[i];
            m_holding = true;
            break;
        }
        const QChar next = text[i + 1];
        i += take(text[i], &next);
    }
    return !m_stopped;
}

void Splitter::Finish()
{
    if (m_holding && !m_stopped) {
        m_holding = false;
        take(m_held, nullptr);
    }
    if (m_stopped)
        return;
    if (m_afterQuote)
        return fail(TextAfterQuote(m_line, m_raw));
    if (m_quoted)
        return fail(quoteNotClosed());
    if (!m_field.isEmpty() || !m_current.fields.isEmpty() || m_closed)
        endRecord(false);
}

int Splitter::take(QChar c, const QChar *next)
{
    const bool lineEnd = c == u'\n' || c == u'\r';
    const bool crLf = c == u'\r' && next != nullptr && *next == u'\n';
    if (m_afterQuote) {
        if (lineEnd || c == m_separator)
            fail(TextAfterQuote(m_line, m_raw));
        else
            m_raw += c;
        return 1;
    }
    if (m_quoted) {
        m_raw += c;
        if (c == u'"' && next != nullptr && *next == u'"') {
            m_field += c;
            m_raw += c;
            return 2;
        }
        if (c == u'"') {
            m_quoted = false;
            m_closed = true;
            if (tookInRows())
                fail(quoteNotClosed());
            return 1;
        }
        m_field += lineEnd ? QChar(u'\n') : c;
        m_line += lineEnd;
        if (crLf)
            m_raw += u'\n';
        return crLf ? 2 : 1;
    }
    if (m_closed && !lineEnd && c != m_separator) {
        m_raw += c;
        if (c == u' ' || c == u'\t')
            return 1;
        // A quote that opened a cell across lines was more likely the stray one.
        if (m_field.contains(u'\n'))
            fail(quoteNotClosed());
        else
            m_afterQuote = true;
        return 1;
    }
    if (lineEnd) {
        ++m_line;
        endRecord(true);
        return crLf ? 2 : 1;
    }
    if (c == m_separator) {
        endField();
    } else if (c == u'"' && m_field.trimmed().isEmpty() && !m_closed) {
        // Blanks before a quote that opens a cell are no part of it.
        m_raw = m_field + c;
        m_field.clear();
        m_quoted = true;
        m_quoteLine = m_line;
    } else {
        m_field += c;
    }
    return 1;
}

void Splitter::endField()
{
    m_current.fields << m_field;
    m_field.clear();
    m_raw.clear();
    m_closed = false;
}

void Splitter::endRecord(bool ended)
{
    endField();
    m_current.ended = ended;
    if (m_rowSeparators == 0 && !m_current.empty())
        m_rowSeparators = m_current.fields.size() - 1;
    Record done = std::move(m_current);
    m_current = Record {m_line, {}};
    if (!m_record(std::move(done)))
        m_stopped = true;
}

bool Splitter::tookInRows() const
{
    if (m_rowSeparators == 0 || !m_field.contains(u'\n'))
        return false;
    const QStringList lines = m_field.split(u'\n');
    return std::any_of(lines.begin() + 1, lines.end(),
        [&](const QString &l) { return l.count(m_separator) >= m_rowSeparators; });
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
    // The first of the five values whose column the header names more than once; -1 for none.
    int twice = -1;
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
            const bool known
                = std::any_of(names[v].begin(), names[v].end(), [&](const QString &alike) {
                      return name.compare(alike, Qt::CaseInsensitive) == 0;
                  });
            if (known && columns.values[v] < 0)
                columns.values[v] = i;
            else if (known && columns.twice < 0)
                columns.twice = int(v);
        }
        if (columns.result < 0 && name.compare(RecordResultColumn(), Qt::CaseInsensitive) == 0)
            columns.result = i;
    }
    return columns;
}

// The header of a list file and where its columns stand, and the separator: the one whose
// header names more of the columns, ';' before ',' before a tab when they do as well. Refuses a
// file that has no header.
struct Header
{
    QStringList names;
    Columns columns;
    QChar separator;
};

Header headerOf(const QString &path, const Encoding &encoding)
{
    struct Try
    {
        QChar separator;
        std::optional<QStringList> header;
        std::unique_ptr<Splitter> splitter;
    };
    std::array<Try, 3> tries {{{u';', {}, {}}, {u',', {}, {}}, {u'\t', {}, {}}}};
    for (Try &attempt : tries) {
        attempt.splitter
            = std::make_unique<Splitter>(attempt.separator, [&attempt](Record &&record) {
                  if (record.empty())
                      return true;
                  attempt.header = std::move(record.fields);
                  return false;
              });
    }
    readText(path, encoding, [&](QStringView text) {
        bool more = false;
        for (const Try &attempt : tries)
            more = (!attempt.splitter->stopped() && attempt.splitter->Feed(text)) || more;
        return more;
    });
    std::optional<Header> best;
    QString fault;
    for (const Try &attempt : tries) {
        attempt.splitter->Finish();
        if (!attempt.header) {
            if (fault.isEmpty())
                fault = attempt.splitter->fault();
            continue;
        }
        const Columns columns = columnsOf(*attempt.header);
        if (!best || columns.found() > best->columns.found())
            best = Header {*attempt.header, columns, attempt.separator};
    }
    if (!best)
        refuse(path, fault.isEmpty() ? ListHasNoHeader() : fault);
    return *best;
}

// A value as the settings file reads one: blanks around it, and around the record's ="…", are
// not part of it.
QString valueText(const QString &cell)
{
    return cellText(cell.trimmed()).trimmed();
}

// Values a spreadsheet changed, a message a column naming their lines:
// - object numbers that lost the zeros in front ("007" to "7", "010" to "10"): in a column of
//   object numbers of more than one width, every one of digits alone shorter than the field;
// - numbers shorter than most of their column, for the same reason;
// - numbers without the '+' that the other numbers of their column have (at least as many of
//   them have it as not).
QStringList columnWarnings(const std::vector<ListRow> &rows)
{
    const auto allDigits = [](std::u16string_view digits) {
        return std::all_of(
            digits.begin(), digits.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
    };
    QStringList said;
    for (const SettingsField field : protocol::kSettingsFields) {
        std::map<qsizetype, int> widths;
        int values = 0;
        int plus = 0;
        for (const ListRow &row : rows) {
            const std::u16string value = row.packedValues().Text(field);
            if (value.empty())
                continue;
            ++values;
            plus += value.front() == u'+';
            ++widths[qsizetype(value.size()) - (value.front() == u'+')];
        }
        qsizetype width = 0;
        if (field == SettingsField::ObjectNumber) {
            if (widths.size() > 1)
                width = qsizetype(protocol::FieldSize(field));
        } else {
            const auto most = std::max_element(widths.begin(), widths.end(),
                [](const auto &a, const auto &b) { return a.second < b.second; });
            if (most != widths.end() && most->second * 2 > values)
                width = most->first;
        }
        const bool plusWanted = plus > 0 && plus * 2 >= values;
        std::vector<int> shorter;
        std::vector<int> withoutPlus;
        for (const ListRow &row : rows) {
            const std::u16string value = row.packedValues().Text(field);
            if (value.empty())
                continue;
            const bool signed_ = value.front() == u'+';
            const auto digits = std::u16string_view(value).substr(signed_);
            if (qsizetype(digits.size()) < width && allDigits(digits))
                shorter.push_back(row.line);
            if (plusWanted && !signed_)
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
    const Encoding encoding = encodingOf(path);
    const Header header = headerOf(path, encoding);

    ObjectList list;
    list.m_path = path;
    // Pages of rows never built are never touched: reserving what the file's lines could hold
    // costs nothing more.
    list.m_rows.reserve(std::size_t(std::min(encoding.lines, kRowLimit)));
    std::vector<QStringList> missing;
    for (const SettingsField field : protocol::kSettingsFields) {
        if (header.columns.values[std::size_t(field)] < 0)
            missing.push_back(columnNames()[std::size_t(field)]);
    }
    std::vector<int> others;
    // A row must have a cell for every column the header names; columns with no name at its end
    // it may leave out.
    int named = 0;
    for (int c = 0; c < header.names.size(); ++c) {
        const auto &values = header.columns.values;
        if (std::find(values.begin(), values.end(), c) == values.end()) {
            others.push_back(c);
            list.m_otherColumns << header.names[c].trimmed();
        }
        if (!header.names[c].trimmed().isEmpty())
            named = c + 1;
    }
    // A record read as a list: what its read-backs matched is what was meant.
    const bool isRecord = header.columns.result >= 0;

    // Each record becomes its row as it is read. The whole file is read all the same: what
    // refuses it first is said, in this order, whatever its place: a fault of the text, a column
    // named twice, a column missing, too many rows, then the first row refused.
    bool headerRead = false;
    int rows = 0;
    QString rowFault;
    const auto takeRecord = [&](Record &&record) {
        if (record.empty())
            return true;
        if (!headerRead) {
            headerRead = true;
            return true;
        }
        if (++rows > kRowLimit || !missing.empty() || header.columns.twice >= 0
            || !rowFault.isEmpty())
            return true;
        const int cells = int(record.fields.size());
        if (cells < named) {
            rowFault = record.ended ? RowTooShort(record.line, cells, named, record.fields.last())
                                    : RowCutShort(record.line, cells, named, record.fields.last());
            return true;
        }
        if (isRecord
            && RecordResultKind(valueText(record.fields.value(header.columns.result)))
                != RecordResult::Verified)
            return true;
        ListRow row;
        row.line = record.line;
        for (const int c : others)
            row.others << cellText(record.fields.value(c));
        bool anyValue = false;
        protocol::TDeviceSettings values;
        for (const SettingsField field : protocol::kSettingsFields) {
            const QString cell = record.fields.value(header.columns.values[std::size_t(field)]);
            const QString value = valueText(cell);
            std::u16string chars = value.toStdU16String();
            if (const auto why = protocol::WhyNotStored(chars, field)) {
                rowFault = ListCellRefused(record.line, field,
                    *why == protocol::Unstorable::TooLong ? LongerThan(field) : NotStorable(),
                    cell);
                return true;
            }
            anyValue = anyValue || !chars.empty();
            protocol::FieldText(values, field) = std::move(chars);
        }
        // What a unit stores packs: the check above is the packing's own.
        row.SetValues(values);
        if (!anyValue)
            ++list.m_skipped;
        else
            list.m_rows.push_back(std::move(row));
        return true;
    };
    Splitter splitter(header.separator, takeRecord);
    readText(path, encoding, [&](QStringView text) { return splitter.Feed(text); });
    splitter.Finish();
    if (!splitter.fault().isEmpty())
        refuse(path, splitter.fault());
    if (header.columns.twice >= 0)
        refuse(path, ColumnTwice(FieldName(protocol::kSettingsFields[header.columns.twice])));
    if (!missing.empty())
        refuse(path, NoColumns(missing));
    if (rows > kRowLimit)
        refuse(path, TooManyRows(kRowLimit));
    if (!rowFault.isEmpty())
        refuse(path, rowFault);

    if (isRecord) {
        // Each object number once, from its last match.
        std::map<std::u16string, int> last;
        for (const ListRow &row : list.m_rows)
            last[row.objectNumber()] = row.line;
        list.m_rows.erase(
            std::remove_if(list.m_rows.begin(), list.m_rows.end(),
                [&](const ListRow &row) { return last[row.objectNumber()] != row.line; }),
            list.m_rows.end());
    }
    list.m_warnings = columnWarnings(list.m_rows);
    return list;
}

bool ListRow::SetValues(const protocol::TDeviceSettings &values)
{
    const std::optional<PackedSettings> packed = PackedSettings::Of(values);
    if (packed)
        m_values = *packed;
    return packed.has_value();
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
    // The rows in the order of their object numbers, each number's in the file's order: no
    // second copy of the numbers.
    std::vector<int> byObject(m_rows.size());
    for (std::size_t i = 0; i < byObject.size(); ++i)
        byObject[i] = int(i);
    const auto object = [this](int index) { return m_rows[std::size_t(index)].objectNumber(); };
    std::stable_sort(
        byObject.begin(), byObject.end(), [&](int a, int b) { return object(a) < object(b); });
    // Each number on more than one row, by its first row.
    std::vector<std::pair<std::size_t, std::size_t>> shared;
    for (std::size_t from = 0; from < byObject.size();) {
        std::size_t to = from + 1;
        while (to < byObject.size() && object(byObject[to]) == object(byObject[from]))
            ++to;
        if (to - from > 1 && !object(byObject[from]).empty())
            shared.emplace_back(from, to);
        from = to;
    }
    std::sort(shared.begin(), shared.end(),
        [&](const auto &a, const auto &b) { return byObject[a.first] < byObject[b.first]; });
    QStringList said;
    for (const auto &[from, to] : shared) {
        if (said.size() == kNamedObjectsLimit) {
            said << MoreObjectsOnRowsLine(int(shared.size()) - kNamedObjectsLimit);
            break;
        }
        std::vector<int> lines;
        for (std::size_t i = from; i < to; ++i)
            lines.push_back(m_rows[std::size_t(byObject[i])].line);
        said << ObjectOnRowsLine(QString::fromStdU16String(object(byObject[from])), lines);
    }
    return said;
}

QString ObjectList::BenchOf(int index) const
{
    const auto bench = m_benches.find(index);
    return bench != m_benches.end() ? bench->second : QString();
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
        if (std::binary_search(packed.begin(), packed.end(), row.packedValues()))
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
    // Values no unit stores are no row's.
    const std::optional<PackedSettings> packed = PackedSettings::Of(values);
    for (int i = 0; packed && i < size(); ++i) {
        const ListRow &row = m_rows[std::size_t(i)];
        if (i != except && row.done() && row.packedValues() == *packed)
            return i;
    }
    return std::nullopt;
}

} // namespace provision
