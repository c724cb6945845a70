// The sheets of the sites: a page for each verified unit, for the site's owner, with a QR code
// for the centre.
#include "Document.h"
#include "Fonts.h"
#include "QrCode.h"
#include "ReportError.h"
#include "Reports.h"
#include "Texts.h"
#include "provision/Messages.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>

namespace report {

namespace {

using protocol::SettingsField;

QString text(const std::u16string &value)
{
    return QString::fromStdU16String(value);
}

// Sizes of a sheet: an A4 page, or an A6 label.
struct Look
{
    // margin and qr are millimetres, turned into the painter's units by Document::mm; the six
    // values between them are font sizes handed to ReportFont.
    QPageSize::PageSizeId size;
    double margin, title, subtitle, site, number, note, small, qr;
};

// The values are positional, so they must stay in the order of Look's fields: a sheet has a 20 mm
// margin and a 60 mm code, a label 6 mm and 34 mm.
constexpr Look kSheet {QPageSize::A4, 20, 30, 10, 12, 17, 9, 9.5, 60};
constexpr Look kLabel {QPageSize::A6, 6, 18, 6.5, 8, 10.5, 6, 6.5, 34};

// Why a unit got no sheet.
QString whyNot(const Unit &unit)
{
    return unit.result == Unit::Result::Differs ? kDiffersWhy : kSetAsideWhy;
}

// Turns the asked objects and list lines into indices of handover.units, objects first. The first
// request for which pick returns a reason throws, so the caller gets the whole set or an error,
// never a part of it. The entries of verified must be valid indices of handover.units.
std::set<std::size_t> chosen(
    const Handover &handover, const SheetChoice &choice, const std::vector<std::size_t> &verified)
{
    std::set<std::size_t> picked;
    // The verified units that are asked for, into picked; else why the last such unit is not.
    const auto pick
        = [&](const std::function<bool(const Unit &)> &asked) -> std::optional<QString> {
        const std::size_t before = picked.size();
        for (const std::size_t index : verified) {
            if (asked(handover.units[index]))
                picked.insert(index);
        }
        if (picked.size() > before)
            return std::nullopt;
        // The reason for a request that no unit answers at all. With a span of dates the unit may
        // simply lie outside it, so the text then names the dates.
        QString why
            = handover.dates.bounded() ? kNotFoundInDates.arg(handover.DatesPhrase()) : kNotFound;
        for (const Unit &unit : handover.units) {
            if (asked(unit))
                why = whyNot(unit);
        }
        return why;
    };
    // Numbers are compared as exact text: "12" does not find the object "0012".
    for (const QString &object : choice.objects) {
        if (const auto why
            = pick([&](const Unit &unit) { return text(unit.meant.objectNumber) == object; }))
            throw ReportError(ReportError::Kind::NotVerified, kNotVerified.arg(object, *why));
    }
    for (const int line : choice.lines) {
        int listIndex = -1;
        if (handover.list) {
            const auto &rows = handover.list->rows();
            const auto at = std::find_if(rows.begin(), rows.end(),
                [&](const provision::ListRow &row) { return row.line == line; });
            if (at != rows.end())
                listIndex = int(at - rows.begin());
        }
        // Must come before pick: -1 is no position in rows(), and the message below indexes rows()
        // with it.
        if (listIndex < 0)
            throw ReportError(ReportError::Kind::Usage, kNoSuchLine.arg(line));
        if (const auto why = pick([&](const Unit &unit) { return unit.listIndex == listIndex; })) {
            const QString object
                = text(handover.list->rows()[std::size_t(listIndex)].objectNumber());
            throw ReportError(ReportError::Kind::NotVerified,
                kLineNotVerified.arg(QString::number(line), object, *why));
        }
    }
    return picked;
}

// Draws one document, a page for each unit. It keeps references to the handover and the look, so
// both must outlive it; Finish ends the document, so a layout serves for a single draw.
class SheetLayout
{
public:
    SheetLayout(const Handover &handover, const Look &look)
        : m_handover(handover)
        , m_look(look)
        , m_doc(QPageSize(look.size), QPageLayout::Portrait, kSheetSubtitle)
        , m_title(ReportFont(look.title, true))
        , m_subtitle(ReportFont(look.subtitle))
        , m_site(ReportFont(look.site))
        , m_number(ReportFont(look.number, true))
        , m_note(ReportFont(look.note))
        , m_small(ReportFont(look.small))
    { }

    // NewPage is called only between units, because the document starts with a page already open:
    // three units need two calls.
    QByteArray draw(const std::vector<const Unit *> &units)
    {
        for (std::size_t i = 0; i < units.size(); ++i) {
            if (i > 0)
                m_doc.NewPage();
            sheet(*units[i], int(i) + 1, int(units.size()));
        }
        return m_doc.Finish();
    }

private:
    // Lays out one page from the top down, with y as the running position. The part below the
    // site's cells is first measured, then the cells are cut to the room that is left, and only
    // then are both drawn, with the code last.
    void sheet(const Unit &unit, int page, int pages)
    {
        const double margin = m_doc.mm(m_look.margin);
        const double width = m_doc.page().width() - 2 * margin;
        const double side = m_doc.mm(m_look.qr);
        const double bottom = m_doc.page().height() - margin;
        double y = margin;
        // Set at y and below it, or only measured.
        bool draw = true;
        // y moves on whether or not anything is drawn. That is what lets the same code serve for
        // measuring and for drawing with equal heights.
        const auto line = [&](const QFont &font, const QString &text, double after = 0) {
            const double height = m_doc.TextHeight(font, width, text);
            if (draw)
                m_doc.DrawText(QRectF(margin, y, width, height), font, text);
            y += height + m_doc.mm(after);
        };
        // In millimetres, like line's after: 20 / 4 = 5 for a sheet and 6 / 4 = 1.5 for a label.
        // Where it is added to y directly it has to go through mm first.
        const double gap = m_look.margin / 4;
        line(m_title, kSheetTitle.arg(provision::ShownText(text(unit.meant.objectNumber))));
        line(m_subtitle, kSheetSubtitle, gap);
        const RecordRow &row = unit.decided;
        // Cut to two lines here, outside rest, so that a long name takes the same height in the
        // measuring and the drawing pass.
        const QString who = m_doc.Fitted(m_site, width, m_doc.LinesHeight(m_site, width, 2),
            kSheetOperator.arg(
                row.operatorName.isEmpty() ? kNobody : provision::ShownText(row.operatorName)));
        // What follows the site's cells: the numbers, the date and who wrote it.
        const auto rest = [&] {
            y += m_doc.mm(gap);
            for (const SettingsField field : protocol::kSettingsFields) {
                // The object number is already the title of the sheet.
                if (field == SettingsField::ObjectNumber)
                    continue;
                const QString value = text(protocol::FieldText(unit.meant, field));
                line(m_number,
                    kSheetNumber.arg(provision::FieldName(field),
                        value.isEmpty() ? kNoNumber : provision::ShownText(value)));
                // The notes have no entry for the object number, skipped above, so they are
                // shifted by one: the field with the value 1 takes entry 0.
                const std::u16string_view note = provision::kNumberNotes[std::size_t(field) - 1];
                line(m_note, QString::fromUtf16(note.data(), qsizetype(note.size())), gap / 2);
            }
            y += m_doc.mm(gap / 2);
            line(m_site, kSheetDate.arg(row.date, row.time));
            line(m_site, who);
            line(m_small, kSheetRecordLine.arg(row.recordLine), gap);
        };
        // The site's cells take what room the rest and the code leave, each a few lines at most:
        // a cell of ten thousand characters would push the numbers and the code off the page.
        const double sitesTop = y;
        draw = false;
        rest();
        // What is left between the cells' top and the code once the rest has its height. With
        // bottom at 277 mm, a code of 60, a rest of 120 and sitesTop at 40, that is 277 - 60 - 120
        // - 40 = 57 mm. On a crowded page it could fall to nothing or below, so one line's height
        // is the least.
        const double room = std::max(
            bottom - side - (y - sitesTop) - sitesTop, m_doc.LinesHeight(m_site, width, 1));
        // Back to where the cells begin; without this they would be drawn below the height that
        // was only measured.
        y = sitesTop;
        draw = true;
        const double most = m_doc.LinesHeight(m_site, width, 3);
        const QStringList cells = m_handover.SiteCells(unit);
        QStringList sites;
        // Cells and siteColumns run in parallel, one index for both. Blank cells are left out, so
        // no column name stands without a value.
        for (int i = 0; i < cells.size(); ++i) {
            if (!cells[i].trimmed().isEmpty()) {
                sites << m_doc.Fitted(m_site, width, most,
                    kSiteCell.arg(m_handover.siteColumns[i], provision::ShownText(cells[i])));
            }
        }
        // The limit of three lines holds for one cell only; ten long cells would still take thirty
        // lines. So the joined text is cut once more, to the room of them all.
        if (!sites.isEmpty())
            line(m_site, m_doc.Fitted(m_site, width, room, sites.join(u'\n')));
        rest();

        // The code, with what it holds beside it.
        const double top = std::max(y, bottom - side);
        // The code stands at the foot of the page unless the text above reaches lower; then it
        // moves down below the text instead of covering it.
        QrCode::Encode(SheetCode(unit)).Draw(m_doc.painter(), QRectF(margin, top, side, side));
        // Takes what the code leaves of the width: of 170 mm, a code of 60 and the 3 mm between
        // them leave 107.
        const QRectF beside(
            margin + side + m_doc.mm(3), top + m_doc.mm(2), width - side - m_doc.mm(3), side);
        // Prints the same SheetCode that the QR code holds, one entry to a line, so that it can be
        // read without a scanner. The arg calls apply to kPageOf alone, so a percent sign in a
        // value is not taken for a marker.
        m_doc.DrawText(beside, m_small,
            kSheetQrNote + u'\n' + QString::fromLatin1(SheetCode(unit)).replace(u';', u'\n')
                + QStringLiteral("\n\n") + kPageOf.arg(page).arg(pages));
    }

    const Handover &m_handover;
    const Look &m_look;
    Document m_doc;
    QFont m_title, m_subtitle, m_site, m_number, m_note, m_small;
};

} // namespace

// The pointers lead into handover.units, so they hold only while the handover lives and its units
// are not changed.
std::vector<const Unit *> SheetUnits(const Handover &handover, const SheetChoice &choice)
{
    // A unit read back twice, or written twice with the same values, is one sheet: its last.
    std::vector<std::size_t> verified;
    for (std::size_t i = 0; i < handover.units.size(); ++i) {
        const Unit &unit = handover.units[i];
        if (unit.result != Unit::Result::Verified)
            continue;
        // The list row counts as well as the values: equal settings written for two rows remain
        // two sheets. When a repeat is found the earlier index gives way to the later: with units
        // 0 and 3 alike, 0 and 1 become 1 and 3.
        const auto same = std::find_if(verified.begin(), verified.end(), [&](std::size_t other) {
            return handover.units[other].meant == unit.meant
                && handover.units[other].listIndex == unit.listIndex;
        });
        if (same != verified.end())
            verified.erase(same);
        verified.push_back(i);
    }
    std::sort(verified.begin(), verified.end());
    // Only objects and lines narrow the choice; labels changes the page, not the units.
    const bool all = choice.objects.isEmpty() && choice.lines.empty();
    // Units asked for are named, verified or not.
    if (verified.empty() && all) {
        throw ReportError(ReportError::Kind::NoUnits, kNoneVerified.arg(handover.recordName));
    }
    const std::set<std::size_t> picked
        = all ? std::set<std::size_t>() : chosen(handover, choice, verified);
    std::vector<const Unit *> units;
    // Goes by verified and not by the request, so sheets come in the order of the handover's units
    // however they were asked for.
    for (const std::size_t index : verified) {
        if (all || picked.count(index))
            units.push_back(&handover.units[index]);
    }
    return units;
}

// Entries are joined by semicolons: OBJ= first, then N and the field's own value for each other
// setting, then HASH= with the link of the record's row. An empty setting keeps its entry, such as
// "N2=", so the number of entries does not depend on what is set. Latin-1 gives one byte to a
// character.
QByteArray SheetCode(const Unit &unit)
{
    QStringList parts {QStringLiteral("OBJ=") + text(unit.meant.objectNumber)};
    for (const SettingsField field : protocol::kSettingsFields) {
        if (field != SettingsField::ObjectNumber) {
            parts << QStringLiteral("N%1=").arg(int(field))
                    + text(protocol::FieldText(unit.meant, field));
        }
    }
    parts << QStringLiteral("HASH=") + unit.decided.link;
    return parts.join(u';').toLatin1();
}

QString NotMade(bool sheets, const ReportError &error)
{
    QString reason = QString::fromUtf8(error.what());
    // The reason follows a colon in both texts, hence the small first letter. An empty string has
    // no first character to change.
    if (!reason.isEmpty())
        reason[0] = reason[0].toLower();
    return (sheets ? kSheetsNotMade : kProtocolNotMade).arg(reason);
}

QByteArray SheetsPdf(
    const Handover &handover, const std::vector<const Unit *> &units, bool labels, int *sheets)
{
    // The count is optional, and is one sheet to a unit. It is set before drawing, so it is filled
    // even if draw throws.
    if (sheets)
        *sheets = int(units.size());
    return SheetLayout(handover, labels ? kLabel : kSheet).draw(units);
}

} // namespace report
