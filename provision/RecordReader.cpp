/*
 * Turns a record, from a file or from bytes in memory, into rows one at a time, and finds which
 * rows of a list they speak of. Bytes go through fill and readLine into Cells; Next takes the
 * header from the first line that is not blank, then stops at each whole row. The row getters read
 * the cells Next last split, so they hold good only after it returned true and until it is called
 * again. Broken rows are counted and passed over, while a read error or a wrong header throws.
 * Values packed into nibbles are the key ReadListRecord searches by.
 */
#include "RecordReader.h"

#include "FileIo.h"
#include "Messages.h"
#include "RecordChain.h"

#include <QStringDecoder>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace provision {

namespace {

using protocol::SettingsField;

// Ends a field shorter than its limit: Text stops at the first nibble of this value. It must stay
// apart from the codes nibbleOf gives, 0 to 10.
constexpr std::uint8_t kNone = 0xF;
// Where each field's nibbles begin, by the field's number in SettingsField. A field may not
// outgrow the gap to the next offset, 3 nibbles for the first and 12 for the three after it, or it
// would overwrite its neighbour.
constexpr std::size_t kFieldOffsets[] = {0, 3, 15, 27, 39};

// A line longer than this is no row the program wrote; it is skipped unkept.
constexpr qint64 kLineLimit = 64 * 1024;

// The codes are 0 to 9 for the digits and 10 for '+'. Text turns them back, so the two must change
// together.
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
        // The range allowed for the second byte alone; the lead bytes below narrow it, and later
        // bytes may be anything from 80 to BF.
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            // E0 followed by less than A0 would be an overlong form of a two-byte character.
            if (c == 0xE0)
                low = 0xA0;
            // ED followed by more than 9F would be a surrogate, D800 and up.
            if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            // F0 followed by less than 90 would be overlong, and F4 followed by more than 8F would
            // pass U+10FFFF.
            if (c == 0xF0)
                low = 0x90;
            if (c == 0xF4)
                high = 0x8F;
        } else {
            // A continuation byte with no lead before it, the overlong leads C0 and C1, or F5 and
            // above.
            return false;
        }
        // The sequence is cut by the end of the bytes: a two-byte lead standing last has end - p
        // of 1 and more of 1. The test also keeps the reads below inside the view.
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
        // Only the count goes back to zero; the strings stay, so that their memory serves the next
        // line.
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
                    // A doubled quote stands for one quote and the cell goes on; a single one
                    // closes it.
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
            // After a closing quote this takes whatever stands before the separator, so "a"b gives
            // ab. An unquoted cell is taken here whole, with i at its start.
            const std::size_t stop = std::min(line.find(separator, i), line.size());
            cell.append(line.substr(i, stop - i));
            if (stop == line.size())
                return true;
            // A separator at the very end leads to one more round, which adds an empty cell: "a;"
            // splits into two cells.
            i = stop + 1;
        }
    }
    std::size_t size() const { return m_count; }
    // What a cell says: the record's ="…" is the text inside it.
    std::string_view text(std::size_t index) const
    {
        std::string_view cell = m_cells[index];
        // The record's ="007" is six characters, and the three from index 2 are its text. Three is
        // the least size, that of ="", which gives an empty text. The view points into the cell
        // and lasts until the next split.
        if (cell.size() >= 3 && cell.substr(0, 2) == "=\"" && cell.back() == '"')
            return cell.substr(2, cell.size() - 3);
        return cell;
    }

private:
    std::string &next()
    {
        // The reference returned may dangle once a later call grows the vector, so split uses it
        // only until it asks for the next cell.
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

// A line without the byte-order marks before it: one, or more when a program that did not know
// the file's mark put its own in front.
std::string_view withoutMark(std::string_view line)
{
    while (line.substr(0, 3) == "\xEF\xBB\xBF")
        line.remove_prefix(3);
    return line;
}

struct HeaderKind
{
    char separator;
    RecordForm form;
};

// The separator and the form of the record's header; nothing when the line is some other.
std::optional<HeaderKind> headerKind(std::string_view line, Cells &cells)
{
    line = withoutMark(line);
    const bool utf8 = validUtf8(line);
    // Each form is tried with each separator, and the names must match in number, order and
    // letters, spaces around them aside. On a match the cells are left split that way, which
    // readHeader's column count relies on.
    for (const RecordForm form : {RecordForm::Chained, RecordForm::Plain}) {
        const QStringList columns = RecordColumns(form);
        for (const char separator : {';', ','}) {
            if (!cells.split(line, separator) || cells.size() != std::size_t(columns.size()))
                continue;
            bool same = true;
            for (std::size_t i = 0; same && i < cells.size(); ++i)
                same = decoded(cells.text(i), utf8).trimmed() == columns[int(i)];
            if (same)
                return HeaderKind {separator, form};
        }
    }
    return std::nullopt;
}

// True of an empty line too, and so of one that was too long, whose text is not kept; callers must
// ask tooLong first.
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

// Whether the cells split are all empty: an empty row of a spreadsheet (";;;;"), which holds no
// value and is passed over as a blank line is.
bool noValue(const Cells &cells)
{
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (!trimmed(cells.text(i)).empty())
            return false;
    }
    return true;
}

// Where the cells of a row stand.
constexpr std::size_t kFirstValue = 3;
// The five values fill cells 3 to 7, so the result comes at 8, in both forms.
constexpr std::size_t kResultCell = 8;
// From this cell on only the chained form has cells: the operator at 9, the computer at 10, the
// version at 11.
constexpr std::size_t kOperatorCell = 9;
// The values before the writing fill cells 12 to 16, in the order of kSettingsFields.
constexpr std::size_t kFirstBefore = 12;

} // namespace

// Nothing when a field is over its limit or holds a character other than a digit or '+'. The
// length is checked before any nibble is set, as a longer text would run into the next field.
std::optional<PackedSettings> PackedSettings::Of(const protocol::TDeviceSettings &values)
{
    PackedSettings packed;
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

// The same packing from raw bytes, with no decoding: a byte that is not an ASCII digit or '+'
// refuses the values whatever the encoding. The texts are taken by SettingsField's number.
std::optional<PackedSettings> PackedSettings::OfText(const std::array<std::string_view, 5> &texts)
{
    PackedSettings packed;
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
    for (const SettingsField field : protocol::kSettingsFields)
        protocol::FieldText(values, field) = Text(field);
    return values;
}

std::u16string PackedSettings::Text(SettingsField field) const
{
    std::u16string text;
    text.reserve(protocol::FieldSize(field));
    const std::size_t offset = kFieldOffsets[std::size_t(field)];
    // A field that fills its whole limit has no end mark, so the limit has to stop the loop as
    // well.
    for (std::size_t i = 0; i < protocol::FieldSize(field); ++i) {
        const std::uint8_t nibble = get(offset + i);
        if (nibble == kNone)
            break;
        text += nibble == 10 ? u'+' : char16_t(u'0' + nibble);
    }
    return text;
}

void PackedSettings::set(std::size_t index, std::uint8_t nibble)
{
    std::uint8_t &byte = m_bytes[index / 2];
    // An even index is the high half of its byte, an odd one the low half: index 3 is the low half
    // of byte 1, index 4 the high half of byte 2. The other half is kept, as it may belong to the
    // neighbouring field.
    byte = index % 2 == 0 ? std::uint8_t((byte & 0x0F) | (nibble << 4))
                          : std::uint8_t((byte & 0xF0) | nibble);
}

std::uint8_t PackedSettings::get(std::size_t index) const
{
    const std::uint8_t byte = m_bytes[index / 2];
    return index % 2 == 0 ? std::uint8_t(byte >> 4) : std::uint8_t(byte & 0x0F);
}

struct RecordReader::Impl
{
    QString path;
    // Null when the source is bytes in memory; fill goes by this.
    std::unique_ptr<FileReader> file;
    QByteArray bytes;
    bool bytesTaken = false;

    // The piece read, and where the next line starts in it.
    std::vector<char> buffer;
    // What is not yet read of the current piece, pointing into buffer or bytes, neither of which
    // may change while these are in use.
    const char *at = nullptr;
    const char *end = nullptr;
    bool atEnd = false;
    // The last piece ended in a carriage return, so a line feed opening the next one belongs to
    // the same line end and must not count as an empty line.
    bool afterCr = false;
    std::string line;
    bool tooLong = false;
    // Lines taken so far, blank and skipped ones included, so that it is the line number a text
    // editor shows.
    qint64 number = 0;

    bool headerSeen = false;
    bool takeChanged = false;
    bool headerChanged = false;
    HeaderKind header {';', RecordForm::Chained};
    qint64 headerLine = 0;
    QStringList headerCells;
    // The header's cell count, which every row must have; in the chained form the last of them is
    // the link.
    std::size_t columns = 0;

    Cells cells;
    // Judged anew for each row, so a record may hold rows of both encodings.
    bool utf8 = true;
    qint64 rowLine = 0;
    // The first line skipped since the row before, for the row Next went to.
    qint64 skippedBefore = 0;
    // Zero while no line was skipped since the last good row; line numbers begin at 1, so zero is
    // free for this.
    qint64 skippedSince = 0;
    RecordSkips skips;

    std::runtime_error refusal(const QString &reason) const
    {
        return std::runtime_error(FileNotDone(FileTask::ReadRecord, reason).toStdString());
    }
    // More of the source into at..end; false at its end.
    bool fill()
    {
        // Bytes in memory are handed out as one piece, once; a second call says the source is at
        // its end.
        if (!file) {
            if (bytesTaken)
                return false;
            bytesTaken = true;
            at = bytes.constData();
            end = at + bytes.size();
            return at != end;
        }
        // Made once, at the first read, and used again for each piece of at most 1 MiB.
        if (buffer.empty())
            buffer.resize(1024 * 1024);
        qint64 got = 0;
        if (const auto error = file->Read(buffer.data(), qint64(buffer.size()), &got))
            throw refusal(RecordFileError(path, *error));
        at = buffer.data();
        end = at + got;
        return got > 0;
    }
    // The next line into line, its line end left off; false at the end.
    bool readLine()
    {
        line.clear();
        tooLong = false;
        // Whether the line has had a character yet. It makes a last line without a line end count
        // as a line, while a file that ends in a line end gives no empty line after it.
        bool any = false;
        for (;;) {
            if (at == end) {
                if (atEnd || !fill()) {
                    atEnd = true;
                    if (!any)
                        return false;
                    ++number;
                    return true;
                }
                if (afterCr && *at == '\n')
                    ++at;
                afterCr = false;
                // The piece held nothing but that line feed, so another is needed.
                if (at == end)
                    continue;
            }
            const char *stop = std::find_if(at, end, [](char c) { return c == '\n' || c == '\r'; });
            if (!tooLong) {
                // A line of exactly 65536 bytes is still kept. Past that its text is dropped, and
                // the loop only runs on to its end, so memory stays bounded and the line numbers
                // stay right.
                if (qint64(line.size() + std::size_t(stop - at)) > kLineLimit) {
                    tooLong = true;
                    line.clear();
                } else {
                    line.append(at, std::size_t(stop - at));
                }
            }
            any = any || stop != at;
            // The line goes on in the next piece; what was found of it is already in line.
            if (stop == end) {
                at = end;
                continue;
            }
            at = stop + 1;
            // A line ends in LF, CR or CR LF. When CR is the last byte of the piece, whether LF
            // follows is known only after the next fill.
            if (*stop == '\r') {
                if (at == end)
                    afterCr = true;
                else if (*at == '\n')
                    ++at;
            }
            ++number;
            return true;
        }
    }
    // Only the first kNamed lines are kept by number, while the count goes on for all of them.
    void skip(qint64 line)
    {
        if (skips.named.size() < std::size_t(RecordSkips::kNamed))
            skips.named.push_back(line);
        ++skips.count;
    }
    // Called for the first line that is not blank. It either sets the header's fields or throws,
    // so Next never reads rows without knowing the separator and the column count.
    void readHeader(std::string_view bytes)
    {
        if (const std::optional<HeaderKind> kind
            = tooLong ? std::nullopt : headerKind(bytes, cells)) {
            header = *kind;
            headerSeen = true;
            headerLine = number;
            columns = cells.size();
            const std::string_view text = withoutMark(bytes);
            const bool asUtf8 = validUtf8(text);
            cells.split(text, header.separator);
            for (std::size_t i = 0; i < cells.size(); ++i)
                headerCells << decoded(cells.text(i), asUtf8);
            return;
        }
        // For the chain's check, a line with the chained form's number of cells passes for a
        // header with altered names. If its last cell reads as a link, it is a row whose header is
        // gone, and it is refused below.
        if (takeChanged && !tooLong) {
            const std::string_view text = withoutMark(bytes);
            const auto chained = std::size_t(RecordColumns(RecordForm::Chained).size());
            for (const char separator : {';', ','}) {
                if (!cells.split(text, separator) || cells.size() != chained
                    || ChainLink::Parse(decoded(trimmed(cells.text(chained - 1)), true)))
                    continue;
                header = {separator, RecordForm::Chained};
                headerSeen = true;
                headerChanged = true;
                headerLine = number;
                columns = chained;
                const bool asUtf8 = validUtf8(text);
                for (std::size_t i = 0; i < cells.size(); ++i)
                    headerCells << decoded(cells.text(i), asUtf8);
                return;
            }
        }
        // Rows with no header to say what they are: the header was lost, or the file is another
        // one.
        bool rowLike = false;
        if (!tooLong && cells.split(withoutMark(bytes), ';')) {
            for (const RecordForm form : {RecordForm::Chained, RecordForm::Plain})
                rowLike = rowLike || cells.size() == std::size_t(RecordColumns(form).size());
        }
        throw refusal(rowLike ? RecordHasNoHeader(path) : NotARecord(path));
    }
    // The cell with its spaces kept, as the chain's hash needs it; value drops the spaces around
    // it for reading.
    QString cell(std::size_t index) const { return decoded(cells.text(index), utf8); }
    QString value(std::size_t index) const { return decoded(trimmed(cells.text(index)), utf8); }
};

RecordReader::RecordReader(const QString &path)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->path = path;
    m_impl->file = std::make_unique<FileReader>();
    if (const auto error = m_impl->file->Open(path))
        throw m_impl->refusal(RecordFileError(path, *error));
}

// The bytes are kept here, and source only names them in messages.
RecordReader::RecordReader(QByteArray bytes, const QString &source)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->path = source;
    m_impl->bytes = std::move(bytes);
}

// Defined here, where Impl is a whole type, as unique_ptr needs to delete it.
RecordReader::~RecordReader() = default;

// Goes on to the next whole row and leaves its cells split for the getters. False at the end, also
// when only blank lines were found; HeaderSeen then tells an empty source from a record without
// rows.
bool RecordReader::Next()
{
    Impl &d = *m_impl;
    while (d.readLine()) {
        // A first line that is too long goes to readHeader as well, which refuses it.
        if (!d.headerSeen) {
            if (d.tooLong || !blank(withoutMark(d.line)))
                d.readHeader(d.line);
            continue;
        }
        // A mark in front of a line is no part of its first cell: two records joined end to end
        // have one in front of the second one's header.
        const std::string_view bytes = withoutMark(d.line);
        if (!d.tooLong && blank(bytes))
            continue;
        // A line that was too long has an empty text by now, so it must be kept from being split
        // and taken for an empty row.
        const bool split = !d.tooLong && d.cells.split(bytes, d.header.separator);
        if (split && noValue(d.cells))
            continue;
        // Every cell of a row is written in quotes, its last one never empty: a row cut behind a
        // separator ends in an empty cell.
        // For the chain's check, a row whose link alone is empty is a row: one put in by hand.
        if (!split || d.cells.size() != d.columns
            || (trimmed(d.cells.text(d.columns - 1)).empty() && !d.takeChanged)) {
            d.skip(d.number);
            // Only the first of several skipped lines in a row is remembered; the next good row
            // takes it over and clears it.
            if (d.skippedSince == 0)
                d.skippedSince = d.number;
            continue;
        }
        d.rowLine = d.number;
        d.skippedBefore = std::exchange(d.skippedSince, 0);
        d.utf8 = validUtf8(bytes);
        return true;
    }
    return false;
}

const QString &RecordReader::Source() const
{
    return m_impl->path;
}

// To be called before the first Next, since the header is judged only once. It also lets rows with
// an empty link through, which would otherwise be skipped.
void RecordReader::TakeChangedHeader()
{
    m_impl->takeChanged = true;
}

bool RecordReader::HeaderChanged() const
{
    return m_impl->headerChanged;
}

RecordForm RecordReader::Form() const
{
    return m_impl->header.form;
}

bool RecordReader::HeaderSeen() const
{
    return m_impl->headerSeen;
}

qint64 RecordReader::HeaderLine() const
{
    return m_impl->headerLine;
}

QStringList RecordReader::HeaderCells() const
{
    return m_impl->headerCells;
}

const RecordSkips &RecordReader::Skips() const
{
    return m_impl->skips;
}

qint64 RecordReader::Line() const
{
    return m_impl->rowLine;
}

qint64 RecordReader::SkippedBefore() const
{
    return m_impl->skippedBefore;
}

RecordResult RecordReader::Result() const
{
    const QString text = m_impl->value(kResultCell);
    return RecordResultKind(text).value_or(RecordResult::Unknown);
}

// An invalid date when the cell is not of this form; WithinDates leaves such a row out as soon as
// either bound is set.
QDate RecordReader::Date() const
{
    return QDate::fromString(m_impl->value(0), QStringLiteral("yyyy-MM-dd"));
}

QDateTime RecordReader::When() const
{
    // Read digit by digit: a resume asks it of every row a list's row has.
    const auto number = [](std::string_view text, std::size_t at, std::size_t digits) {
        int value = 0;
        for (std::size_t i = at; i < at + digits; ++i) {
            if (i >= text.size() || text[i] < '0' || text[i] > '9')
                return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const std::string_view date = trimmed(m_impl->cells.text(0));
    const std::string_view time = trimmed(m_impl->cells.text(1));
    // Fixes where the digits stand before any are read: "2024-03-05" is ten characters with dashes
    // at 4 and 7, "08:15:00" eight with colons at 2 and 5.
    if (date.size() != 10 || date[4] != '-' || date[7] != '-' || time.size() != 8 || time[2] != ':'
        || time[5] != ':')
        return {};
    const QDate day(number(date, 0, 4), number(date, 5, 2), number(date, 8, 2));
    const QTime at(number(time, 0, 2), number(time, 3, 2), number(time, 6, 2));
    if (!day.isValid() || !at.isValid())
        return {};
    // Without a time zone given, Qt takes this as local time.
    return QDateTime(day, at);
}

std::optional<PackedSettings> RecordReader::Packed() const
{
    std::array<std::string_view, 5> values;
    // The columns must stand in the order of SettingsField's numbers, by which OfText picks its
    // texts.
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = trimmed(m_impl->cells.text(kFirstValue + i));
    return PackedSettings::OfText(values);
}

RecordRow RecordReader::Row() const
{
    const Impl &d = *m_impl;
    RecordRow row;
    row.date = d.value(0);
    row.time = d.value(1);
    row.port = d.cell(2);
    for (std::size_t i = 0; i < protocol::kSettingsFields.size(); ++i) {
        protocol::FieldText(row.values, protocol::kSettingsFields[i])
            = d.value(kFirstValue + i).toStdU16String();
    }
    // Starts from the row's own values, so that only the fields the result names as different need
    // replacing below.
    row.readBack = row.values;
    row.result = RecordResult::Unknown;
    if (const std::optional<ReadResult> result = ReadRecordResult(d.value(kResultCell))) {
        row.result = result->result;
        row.differing = result->differing;
        // The result says the unit differed but names no values: the row's five values are then
        // the ones read back, and ReadListRecord must not match them to a list.
        row.valuesReadBack = result->result == RecordResult::Differs && !result->valuesNamed;
        if (result->valuesNamed) {
            for (const SettingsField field : row.differing)
                protocol::FieldText(row.readBack, field)
                    = protocol::FieldText(result->readBack, field);
        }
    }
    // A row that says only that the unit was written has nothing read back, so the copy made above
    // is cleared.
    if (row.result == RecordResult::Written)
        row.readBack = {};
    // The plain form ends with the result; the cells read below do not exist in it.
    if (d.header.form == RecordForm::Plain)
        return row;
    row.operatorName = d.cell(kOperatorCell);
    row.pc = d.cell(kOperatorCell + 1);
    row.version = d.cell(kOperatorCell + 2);
    protocol::TDeviceSettings before;
    // Not read means the mark in the first of the five cells and the other four empty. If any of
    // those holds a text, all five are kept as values, the mark among them.
    bool notRead = d.value(kFirstBefore) == RecordNotRead();
    for (std::size_t i = 0; i < protocol::kSettingsFields.size(); ++i) {
        const QString text = d.value(kFirstBefore + i);
        protocol::FieldText(before, protocol::kSettingsFields[i]) = text.toStdU16String();
        notRead = notRead && (i == 0 || text.isEmpty());
    }
    if (!notRead)
        row.before = before;
    row.link = d.value(d.columns - 1);
    return row;
}

// The cells the link is hashed over: all but the link itself, with their spaces, since trimming
// them would change the hash.
QStringList RecordReader::ChainCells() const
{
    const Impl &d = *m_impl;
    QStringList cells;
    const std::size_t count = d.header.form == RecordForm::Chained ? d.columns - 1 : d.columns;
    for (std::size_t i = 0; i < count; ++i)
        cells << d.cell(i);
    return cells;
}

ChainLink RecordReader::LinkAfter(const ChainLink &previous) const
{
    const Impl &d = *m_impl;
    const std::size_t count = d.header.form == RecordForm::Chained ? d.columns - 1 : d.columns;
    // A row of UTF-8 hashes as its bytes stand; one of Windows-1251, as its text in UTF-8.
    std::vector<std::string_view> cells;
    // Filled completely before any view of it is taken: a growing vector moves its strings, and a
    // view of a short one would be left pointing at the old place.
    std::vector<std::string> converted;
    if (!d.utf8) {
        for (std::size_t i = 0; i < count; ++i)
            converted.push_back(d.cell(i).toStdString());
    }
    for (std::size_t i = 0; i < count; ++i)
        cells.push_back(d.utf8 ? d.cells.text(i) : std::string_view(converted[i]));
    // Either way the hash sees UTF-8, so a record saved again in Windows-1251 keeps its links as
    // long as its text is kept.
    return NextLink(previous, cells);
}

QString RecordReader::LinkCell() const
{
    return m_impl->header.form == RecordForm::Chained ? m_impl->value(m_impl->columns - 1)
                                                      : QString();
}

QStringList RecordSkips::Lines() const
{
    QStringList lines;
    for (const qint64 line : named)
        lines << RecordLineSkippedLine(line);
    // With 25 lines skipped and 10 of them named, the last line speaks of the other 15.
    if (count > qint64(named.size()))
        lines << RecordLinesSkippedMoreLine(count - qint64(named.size()));
    return lines;
}

bool WithinDates(QDate date, QDate from, QDate to)
{
    // Without bounds a row passes even when its date cannot be read; with one, it must be valid.
    // Both bounds are included.
    if (from.isNull() && to.isNull())
        return true;
    return date.isValid() && (from.isNull() || date >= from) && (to.isNull() || date <= to);
}

std::vector<RecordRow> ReadRecordRows(const QString &path, QDate from, QDate to, RecordSkips *skips)
{
    RecordReader reader(path);
    std::vector<RecordRow> rows;
    while (reader.Next()) {
        if (WithinDates(reader.Date(), from, to))
            rows.push_back(reader.Row());
    }
    // Taken after the loop, as the reader adds to its skips while it goes.
    if (skips)
        *skips = reader.Skips();
    return rows;
}

std::vector<RowFromRecord> ReadListRecord(
    const QString &path, const std::vector<protocol::TDeviceSettings> &rows, RecordSkips *skips)
{
    return ReadListRecord(
        path, rows.size(), [&rows](std::size_t i) { return PackedSettings::Of(rows[i]); }, skips);
}

// Sorts the list by packed values once, then looks up each record row by binary search, so a long
// list is not walked for every row. The states returned stand in the list's order, whatever the
// sorting did.
std::vector<RowFromRecord> ReadListRecord(const QString &path, std::size_t count,
    const std::function<std::optional<PackedSettings>(std::size_t index)> &row, RecordSkips *skips)
{
    // The list's rows by their values, searched for each row of the record.
    std::vector<std::pair<PackedSettings, std::size_t>> byValues;
    byValues.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // A row whose values cannot be packed is left out of the search, and its state stays as it
        // began.
        if (const auto packed = row(i))
            byValues.emplace_back(*packed, i);
    }
    std::sort(byValues.begin(), byValues.end(),
        [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<RowFromRecord> states(count);
    RecordReader reader(path);
    while (reader.Next()) {
        const RecordResult result = reader.Result();
        if (result == RecordResult::Unknown)
            continue;
        const std::optional<PackedSettings> packed = reader.Packed();
        if (!packed)
            continue;
        // Only the values are compared, so the 0 beside the key means nothing. The range holds
        // every list row with the same five values.
        const auto [first, last] = std::equal_range(byValues.begin(), byValues.end(),
            std::make_pair(*packed, std::size_t(0)),
            [](const auto &a, const auto &b) { return a.first < b.first; });
        // Rows of other lists leave here, before Row, which is far dearer, is built for a
        // mismatch.
        if (first == last)
            continue;
        // A mismatch of the earlier rows holds what a unit reported, not a row of the list.
        if (result == RecordResult::Differs && reader.Row().valuesReadBack)
            continue;
        // Rows with equal values cannot be told apart by the record, so each of them gets the
        // state.
        for (auto it = first; it != last; ++it) {
            RowFromRecord &state = states[it->second];
            state.last = result;
            state.lastLine = reader.Line();
            if (result == RecordResult::Written)
                state.writtenAt = reader.When();
            state.verified = state.verified || result == RecordResult::Verified;
        }
    }
    if (skips)
        *skips = reader.Skips();
    return states;
}

bool IsRecordHeader(const QByteArray &line)
{
    return RecordHeaderForm(line).has_value();
}

// Judges a single line by the same rules as the reader's own header, byte-order marks and both
// separators included, but never accepts a header with changed names.
std::optional<RecordForm> RecordHeaderForm(const QByteArray &line)
{
    Cells cells;
    const auto kind
        = headerKind(std::string_view(line.constData(), std::size_t(line.size())), cells);
    return kind ? std::optional<RecordForm>(kind->form) : std::nullopt;
}

} // namespace provision
