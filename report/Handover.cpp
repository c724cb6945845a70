/*
 * Turns the rows of a record into the units of a handover, with their counts, dates, benches and
 * operators. BuildHandover first folds the rows into units, then matches all of them to the object
 * list when there is one, and only then drops those outside the dates. That order lets the match
 * and the count of list rows left see units the report itself does not show. It throws ReportError
 * when no unit matches the list or none remains.
 */
#include "Handover.h"

#include "ReportError.h"
#include "Texts.h"
#include "provision/Messages.h"

#include <map>

namespace report {

namespace {

using protocol::SettingsField;

void addOnce(QStringList &list, const QString &text)
{
    if (!text.isEmpty() && !list.contains(text))
        list << text;
}

// A read-back joins the unit on its bench.
void readBack(Unit &unit, const RecordRow &row)
{
    // The read-back becomes the deciding row: date, bench, operator and list line are taken from
    // it from now on, while meant and before stay as the unit got them.
    unit.decided = row;
    if (row.result == provision::RecordResult::Verified) {
        unit.result = Unit::Result::Verified;
        // An earlier read-back of the same unit may have left differences here.
        unit.differing.clear();
        unit.readBack = row.values;
        return;
    }
    unit.result = Unit::Result::Differs;
    unit.differing = row.differing;
    // A mismatch of the record's earlier form holds what was read back in its value cells.
    unit.readBack = row.valuesReadBack ? row.values : row.readBack;
}

std::vector<Unit> unitsOf(const RecordRows &record)
{
    // Rows are folded in record order. On one port, Written, mismatch, Verified make a single unit
    // that ends as Verified; another read-back after that changes nothing, and the next Written
    // row starts a second unit. A read-back on a bench with no unit yet makes a unit of its own,
    // with the row's values as those meant.
    std::vector<Unit> units;
    // The unit each bench works on, a PC's port: its last one.
    std::map<std::pair<QString, QString>, std::size_t> onBench;
    for (const RecordRow &row : record.rows) {
        const std::pair<QString, QString> bench {row.pc, row.port};
        const auto at = onBench.find(bench);
        if (row.result != provision::RecordResult::Written && at != onBench.end()) {
            Unit &unit = units[at->second];
            // Once matched, it holds what was meant: a later read-back on the port before the
            // next frame checks it again, or is the next unit's, read before it is written.
            if (unit.result != Unit::Result::Verified)
                readBack(unit, row);
            continue;
        }
        Unit unit;
        unit.line = row.recordLine;
        unit.meant = row.values;
        unit.before = row.before;
        unit.decided = row;
        if (row.result != provision::RecordResult::Written)
            readBack(unit, row);
        // An index, not a pointer, since the vector moves its units as it grows; taken before
        // push_back, the size is the new unit's place.
        onBench[bench] = units.size();
        units.push_back(std::move(unit));
    }
    return units;
}

// The list's row a unit was written from: the line the record names, else the row holding the
// five values meant; -1 when there is none.
int listRowOf(const Unit &unit, const std::map<int, int> &byLine,
    const std::map<std::u16string, std::vector<int>> &byObject, const provision::ObjectList &list)
{
    // A named line settles the matter: if that row is absent or holds other values, the answer is
    // -1 and the object number is not tried.
    if (unit.decided.line > 0) {
        const auto at = byLine.find(unit.decided.line);
        return at != byLine.end() && list.rows()[std::size_t(at->second)].values() == unit.meant
            ? at->second
            : -1;
    }
    const auto at = byObject.find(unit.meant.objectNumber);
    if (at == byObject.end())
        return -1;
    // Several rows may share an object number; the first in list order with all values equal is
    // taken.
    for (const int index : at->second) {
        if (list.rows()[std::size_t(index)].values() == unit.meant)
            return index;
    }
    return -1;
}

QString datesText(const Dates &dates, const QString &first, const QString &last)
{
    // A bound that was asked for goes before the first or last date found in the units, which only
    // fills in for a missing one.
    const QString from = dates.from ? dates.from->toString(Qt::ISODate) : first;
    const QString to = dates.to ? dates.to->toString(Qt::ISODate) : last;
    if (from.isEmpty())
        return kDateTo.arg(to);
    if (to.isEmpty())
        return kDateFrom.arg(from);
    return from == to ? from : kDateSpan.arg(from, to);
}

// The same in a sentence: "за" before a day or a span, none before "с …" or "по …".
QString datesPhrase(const Dates &dates, const QString &first, const QString &last)
{
    // Open means that one end has neither a bound nor a found date, the cases in which datesText
    // returns a one-sided text.
    const bool open = (!dates.from && first.isEmpty()) || (!dates.to && last.isEmpty());
    return (open ? QString() : QStringLiteral("за ")) + datesText(dates, first, last);
}

} // namespace

bool Dates::contains(const QString &date) const
{
    // Without bounds even a date that cannot be read passes; with one, such a date is refused.
    // Both end days are included.
    if (!bounded())
        return true;
    const QDate day = QDate::fromString(date, Qt::ISODate);
    return day.isValid() && (!from || day >= *from) && (!to || day <= *to);
}

QStringList Handover::SiteCells(const Unit &unit) const
{
    QStringList cells;
    // A unit without a list row gives no cells at all, not a set of empty ones, so the result can
    // be shorter than siteColumns.
    if (!list || unit.listIndex < 0)
        return cells;
    const QStringList &others = list->rows()[std::size_t(unit.listIndex)].others;
    // value gives an empty string where the row has fewer cells than the header.
    for (const int index : siteIndexes)
        cells << others.value(index);
    return cells;
}

QString Handover::DatesText() const
{
    return datesText(dates, firstDate, lastDate);
}

QString Handover::DatesPhrase() const
{
    return datesPhrase(dates, firstDate, lastDate);
}

Handover BuildHandover(Source source)
{
    Handover handover;
    handover.recordName = source.recordName;
    handover.listName = source.listName;
    handover.dates = source.dates;
    handover.tip = source.record.tip;
    handover.chain = source.record.chain;
    handover.chainBroken = source.record.chainBroken;
    handover.skipped = source.record.skipped;
    std::vector<Unit> all = unitsOf(source.record);

    if (source.list) {
        const provision::ObjectList &list = *source.list;
        std::map<int, int> byLine;
        std::map<std::u16string, std::vector<int>> byObject;
        for (int i = 0; i < list.size(); ++i) {
            // Places in the list are kept, not pointers to rows, so listIndex still holds after
            // the list is moved into the handover.
            byLine[list.rows()[std::size_t(i)].line] = i;
            byObject[list.rows()[std::size_t(i)].objectNumber()].push_back(i);
        }
        bool any = false;
        for (Unit &unit : all) {
            unit.listIndex = listRowOf(unit, byLine, byObject, list);
            any = any || unit.listIndex >= 0;
        }
        // One matching unit is enough to accept the list. An empty record passes here and is
        // refused at the end for having no units.
        if (!all.empty() && !any) {
            throw ReportError(ReportError::Kind::ListMismatch,
                kListDoesNotMatch.arg(source.listName, source.recordName));
        }
        // A list that is a record carries the record's own columns: they are no site's.
        const QStringList recordColumns = provision::RecordColumns();
        for (int i = 0; i < list.otherColumns().size(); ++i) {
            const QString &name = list.otherColumns()[i];
            if (!name.isEmpty() && !recordColumns.contains(name)) {
                // Names and indexes grow together: siteIndexes[i] is the column in others that
                // siteColumns[i] names.
                handover.siteColumns << name;
                handover.siteIndexes.push_back(i);
            }
        }
        // Left: the rows no unit verified up to the end of the dates.
        std::vector<bool> verified(std::size_t(list.size()), false);
        // Only the end of the dates counts here, so a row verified before their start is not left.
        // Rows are flagged, not counted: in a list of 10, three verified units on two rows leave
        // 8.
        for (const Unit &unit : all) {
            const QDate day = QDate::fromString(unit.decided.date, Qt::ISODate);
            if (unit.result == Unit::Result::Verified && unit.listIndex >= 0
                && (!source.dates.to || (day.isValid() && day <= *source.dates.to)))
                verified[std::size_t(unit.listIndex)] = true;
        }
        handover.left = int(std::count(verified.begin(), verified.end(), false));
        // Moved last, because the reference list above points into it.
        handover.list = std::move(source.list);
    }

    std::map<QString, QStringList> portsOf;
    for (Unit &unit : all) {
        // The deciding row's date is tested: a unit written one day and read back the next belongs
        // to the second day.
        if (!source.dates.contains(unit.decided.date))
            continue;
        const RecordRow &row = unit.decided;
        // Dates are compared as text, which for ISO dates is the order of the days.
        if (handover.firstDate.isEmpty() || row.date < handover.firstDate)
            handover.firstDate = row.date;
        if (row.date > handover.lastDate)
            handover.lastDate = row.date;
        addOnce(portsOf[row.pc], row.port);
        addOnce(handover.operators, row.operatorName);
        addOnce(handover.versions, row.version);
        switch (unit.result) {
        case Unit::Result::Verified:
            ++handover.verified;
            break;
        case Unit::Result::Differs:
            ++handover.differs;
            break;
        case Unit::Result::SetAside:
            ++handover.setAside;
            break;
        }
        // The move comes after the last use of row, which refers into this unit.
        handover.units.push_back(std::move(unit));
    }
    // The map sorts the benches by PC, while ports stay in the order they were met, as in
    // "office-pc: COM3, COM4".
    for (const auto &[pc, ports] : portsOf) {
        handover.benches << (pc.isEmpty()
                ? ports.join(QStringLiteral(", "))
                : pc + QStringLiteral(": ") + ports.join(QStringLiteral(", ")));
    }
    // The all vector keeps its size though units were moved out of it, so it still tells a record
    // without units from one whose units all fall outside the dates. In the second case no date
    // was found, and the phrase rests on the bounds alone.
    if (handover.units.empty()) {
        throw ReportError(ReportError::Kind::NoUnits,
            source.dates.bounded() && !all.empty()
                ? kNoUnitsInDates.arg(source.recordName, handover.DatesPhrase())
                : kNoUnits.arg(source.recordName));
    }
    return handover;
}

} // namespace report
