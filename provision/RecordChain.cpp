#include "RecordChain.h"

#include "Messages.h"

#include <QCryptographicHash>

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace provision {

namespace {

ChainLink link(
    qint64 number, const QByteArray &previous, const std::vector<std::string_view> &cells)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::number(number) + '\n' + previous + '\n');
    for (const std::string_view cell : cells) {
        hash.addData(QByteArray::number(qsizetype(cell.size())) + ':');
        hash.addData(QByteArrayView(cell.data(), qsizetype(cell.size())));
    }
    return {number, hash.result().toHex()};
}

ChainLink link(qint64 number, const QByteArray &previous, const QStringList &cells)
{
    std::vector<QByteArray> bytes;
    std::vector<std::string_view> views;
    for (const QString &cell : cells)
        bytes.push_back(cell.toUtf8());
    for (const QByteArray &cell : bytes)
        views.emplace_back(cell.constData(), std::size_t(cell.size()));
    return link(number, previous, views);
}

// A row that breaks the chain, kept until what follows it tells how.
struct Suspect
{
    qint64 line = 0;
    std::optional<ChainLink> link;
    // The first line before it that was no whole row: where rows missing before it went.
    qint64 skippedBefore = 0;
    // The header of a record, among the rows: another record put in.
    bool header = false;
};

// Whether the row's cells are those of the record's header.
bool isHeader(const RecordReader &reader)
{
    QStringList cells = reader.ChainCells() << reader.LinkCell();
    for (QString &cell : cells)
        cell = cell.trimmed();
    return cells == RecordColumns();
}

} // namespace

QString ChainLink::Text() const
{
    return QString::number(number) + u':' + QString::fromLatin1(hash);
}

std::optional<ChainLink> ChainLink::Parse(QStringView text)
{
    const qsizetype colon = text.indexOf(u':');
    if (colon <= 0 || text.size() - colon - 1 != 64)
        return std::nullopt;
    bool number = false;
    const qint64 n = text.left(colon).toLongLong(&number);
    if (!number || n < 0 || !std::all_of(text.begin(), text.begin() + colon, [](QChar c) {
            return c >= u'0' && c <= u'9';
        }))
        return std::nullopt;
    QByteArray hash;
    for (const QChar c : text.mid(colon + 1)) {
        const QChar low = c.toLower();
        if (!((low >= u'0' && low <= u'9') || (low >= u'a' && low <= u'f')))
            return std::nullopt;
        hash += char(low.unicode());
    }
    return ChainLink {n, hash};
}

ChainLink HeaderLink(const QStringList &cells)
{
    return link(0, {}, cells);
}

ChainLink NextLink(const ChainLink &previous, const QStringList &cells)
{
    return link(previous.number + 1, previous.hash, cells);
}

ChainLink NextLink(const ChainLink &previous, const std::vector<std::string_view> &cells)
{
    return link(previous.number + 1, previous.hash, cells);
}

ChainCheck CheckRecordChain(RecordReader &reader, const std::optional<ChainLink> &tip)
{
    using Kind = ChainBreak::Kind;
    reader.TakeChangedHeader();
    ChainCheck check;
    ChainLink previous;
    bool started = false;
    std::optional<ChainLink> tipRow;
    qint64 tipLine = 0;
    const auto start = [&] {
        if (started)
            return;
        started = true;
        if (!reader.HeaderSeen())
            throw std::runtime_error(
                FileNotDone(FileTask::ReadRecord, NotARecord(reader.Source())).toStdString());
        if (reader.Form() != RecordForm::Chained)
            throw std::runtime_error(RecordNotChained(reader.Source()).toStdString());
        previous = HeaderLink(reader.HeaderCells());
        check.tip = previous;
        if (tip && tip->number == 0) {
            tipRow = previous;
            tipLine = reader.HeaderLine();
        }
    };
    // The line each row number stands on, for telling a row moved from one removed.
    std::unordered_map<qint64, qint64> lineOf;
    std::optional<Suspect> suspect;
    qint64 lastLine = 0;
    const auto broken = [&](Kind kind, qint64 line, qint64 rows = 0, qint64 other = 0) {
        check.broken = ChainBreak {kind, line, rows, other};
    };
    while (reader.Next()) {
        start();
        lastLine = reader.Line();
        const std::optional<ChainLink> link = ChainLink::Parse(reader.LinkCell());
        if (link)
            lineOf.emplace(link->number, reader.Line());
        if (check.broken
            || (suspect && suspect->link && suspect->link->number != previous.number + 1))
            continue;
        const ChainLink after = reader.LinkAfter(previous);
        const bool follows = link && *link == after;
        if (suspect) {
            // The row after it links to the one before it, or it is a header: it was put in.
            // Else it was changed.
            broken(follows || suspect->header ? Kind::Inserted : Kind::Edited, suspect->line);
            continue;
        }
        if (follows) {
            previous = *link;
            ++check.rows;
            check.tip = previous;
            if (tip && link->number == tip->number) {
                tipRow = link;
                tipLine = reader.Line();
            }
            continue;
        }
        // The header changed: its first row still links to the header as the program writes it.
        if (check.rows == 0
            && (reader.HeaderChanged()
                || (link && *link == reader.LinkAfter(HeaderLink(RecordColumns()))))) {
            broken(Kind::Header, reader.HeaderLine());
            continue;
        }
        // Its cells as they were, its number alone changed.
        if (link && link->hash == after.hash) {
            broken(Kind::Edited, reader.Line());
            continue;
        }
        suspect = Suspect {reader.Line(), link, reader.SkippedBefore(), isHeader(reader)};
    }
    start();
    if (!check.broken && reader.HeaderChanged())
        broken(Kind::Header, reader.HeaderLine());
    if (suspect && !check.broken) {
        const qint64 expected = previous.number + 1;
        if (suspect->header) {
            broken(Kind::Inserted, suspect->line);
        } else if (!suspect->link || suspect->link->number == expected) {
            broken(Kind::Edited, suspect->line);
        } else if (suspect->link->number > expected) {
            // Rows missing here that stand further on were moved; a line before it that is no
            // whole row is where the missing row was changed; others were removed.
            const auto later = lineOf.find(expected);
            if (later != lineOf.end() && later->second > suspect->line)
                broken(Kind::Moved, suspect->line, 0, later->second);
            else if (suspect->skippedBefore > 0)
                broken(Kind::Edited, suspect->skippedBefore);
            else
                broken(Kind::Removed, suspect->line, suspect->link->number - expected);
        } else {
            // A row of a number seen before: a copy put in; else one that belongs further up.
            const auto earlier = lineOf.find(suspect->link->number);
            if (earlier != lineOf.end() && earlier->second < suspect->line)
                broken(Kind::Inserted, suspect->line);
            else
                broken(
                    Kind::Moved, suspect->line, 0, lineOf.count(expected) ? lineOf[expected] : 0);
        }
    }
    if (tip && !check.broken) {
        if (tip->number > check.tip.number)
            broken(Kind::Cut, std::max(lastLine, reader.HeaderLine()) + 1,
                tip->number - check.tip.number);
        else if (!tipRow || *tipRow != *tip)
            broken(Kind::Tip, tipRow ? tipLine : reader.HeaderLine());
        else
            check.afterTip = check.tip.number - tip->number;
    }
    check.skips = reader.Skips();
    return check;
}

} // namespace provision
