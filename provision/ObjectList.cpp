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

// The text of a list: UTF-8, with or without a byte-order mark, or else Windows-1251, as a
// Russian spreadsheet writes its CSV.
QString decode(const QByteArray &bytes)
{
    const QByteArray body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(body);
    if (!utf8.hasError())
        return text;
    return QString::fromStdU16String(
        protocol::FromWindows1251(std::string_view(body.constData(), std::size_t(body.size()))));
}

// Splits text into records as RFC 4180 does, and as spreadsheets write it: a field in quotes may
// hold the separator, line ends and doubled quotes; a quote inside an unquoted field is a
// character like any other (the record's ="007"). Line ends are CR LF, LF or CR. Nothing when a
// quote is never closed; unclosedAt then says where it opened.
std::optional<std::vector<Record>> records(const QString &text, QChar separator, int *unclosedAt)
{
    std::vector<Record> all;
    Record record {1, {}};
    QString field;
    int line = 1;
    bool quoted = false;
    bool wasQuoted = false;
    int quoteLine = 0;
    const auto endField = [&] {
        record.fields << field;
        field.clear();
        wasQuoted = false;
    };
    const auto endRecord = [&] {
        endField();
        all.push_back(std::move(record));
        record = Record {line, {}};
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool lineEnd = c == u'\n' || c == u'\r';
        if (lineEnd && c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += lineEnd ? QChar(u'\n') : c;
                line += lineEnd;
            }
            continue;
        }
        if (lineEnd) {
            ++line;
            endRecord();
        } else if (c == separator) {
            endField();
        } else if (c == u'"' && field.isEmpty() && !wasQuoted) {
            quoted = wasQuoted = true;
            quoteLine = line;
        } else {
            field += c;
        }
    }
    if (quoted) {
        *unclosedAt = quoteLine;
        return std::nullopt;
    }
    if (!field.isEmpty() || !record.fields.isEmpty())
        endRecord();
    return all;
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
        const QString name = header[i].trimmed();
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
// names more of the columns, ';' when both do as well.
struct Table
{
    std::vector<Record> records;
    Columns columns;
};

std::optional<Table> table(const QString &text, QString *unclosed)
{
    std::optional<Table> best;
    for (const QChar separator : {QChar(u';'), QChar(u',')}) {
        int quoteLine = 0;
        std::optional<std::vector<Record>> all = records(text, separator, &quoteLine);
        if (!all) {
            *unclosed = QString::number(quoteLine);
            continue;
        }
        all->erase(
            std::remove_if(all->begin(), all->end(), [](const Record &r) { return r.empty(); }),
            all->end());
        if (all->empty())
            continue;
        Table candidate {std::move(*all), {}};
        candidate.columns = columnsOf(candidate.records.front().fields);
        if (!best || candidate.columns.found() > best->columns.found())
            best = std::move(candidate);
        // No other separator can name more: the second reading, and the memory it takes, are
        // spared.
        if (best->columns.found() == int(best->columns.values.size()))
            break;
    }
    return best;
}

} // namespace

ObjectList ObjectList::Load(const QString &path)
{
    QByteArray bytes;
    if (const auto error = ReadWholeFile(path, kSizeLimit, &bytes))
        refuse(path, CannotOpenFile(FileErrorText(*error)));
    if (bytes.size() > kSizeLimit)
        refuse(path, FileTooBig(kSizeLimit));
    QString unclosed;
    const std::optional<Table> read = table(decode(bytes), &unclosed);
    if (!read)
        refuse(path, unclosed.isEmpty() ? ListHasNoHeader() : QuoteNotClosed(unclosed.toInt()));
    for (const SettingsField field : protocol::kSettingsFields) {
        if (read->columns.values[std::size_t(field)] < 0)
            refuse(path, NoColumn(FieldName(field)));
    }
    if (read->records.size() - 1 > std::size_t(kRowLimit))
        refuse(path, TooManyRows(kRowLimit));

    ObjectList list;
    list.m_path = path;
    for (std::size_t r = 1; r < read->records.size(); ++r) {
        const Record &record = read->records[r];
        ListRow row;
        row.line = record.line;
        for (const SettingsField field : protocol::kSettingsFields) {
            const QString value
                = cellText(record.fields.value(read->columns.values[std::size_t(field)]));
            const std::u16string chars = value.toStdU16String();
            if (!std::all_of(chars.begin(), chars.end(), protocol::IsPhoneChar))
                refuse(path, ListCellRefused(record.line, field, NotStorable()));
            if (chars.size() > protocol::FieldSize(field))
                refuse(path, ListCellRefused(record.line, field, LongerThan(field)));
            protocol::FieldText(row.values, field) = chars;
        }
        list.m_rows.push_back(std::move(row));
    }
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

void ObjectList::MarkVerified(std::vector<VerifiedRow> verified)
{
    // Sorted once and searched: a record as long as the list is then no slower to mark from than
    // to read.
    const auto before
        = [](const VerifiedRow &a, const VerifiedRow &b) { return a.values < b.values; };
    std::sort(verified.begin(), verified.end(), before);
    for (ListRow &row : m_rows) {
        const std::optional<PackedSettings> packed = PackedSettings::Of(row.values);
        if (packed
            && std::binary_search(verified.begin(), verified.end(), VerifiedRow {*packed}, before))
            row.state = RowState::Verified;
    }
}

void ObjectList::MarkVerified(const std::vector<protocol::TDeviceSettings> &verified)
{
    std::vector<VerifiedRow> rows;
    for (const protocol::TDeviceSettings &values : verified) {
        if (const auto packed = PackedSettings::Of(values))
            rows.push_back({*packed});
    }
    MarkVerified(std::move(rows));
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
