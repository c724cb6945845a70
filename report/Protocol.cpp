// The protocol for the centre: the head on the first page, then the table of units over as many
// pages as it needs. Every row is measured first, so that the pages are known before the first is
// drawn and each can say "стр. N из M".
#include "Document.h"
#include "Fonts.h"
#include "QrCode.h"
#include "Reports.h"
#include "Texts.h"
#include "provision/Messages.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFontMetricsF>

#include <algorithm>
#include <numeric>

namespace report {

namespace {

using protocol::SettingsField;

QString text(const std::u16string &value)
{
    return QString::fromStdU16String(value);
}

QString orDash(const QString &value)
{
    // An empty cell would look like a printing slip; a dash says there is no value.
    return value.isEmpty() ? QStringLiteral("—") : value;
}

// What differed, each field with what was read back: "НОМЕР 2 +70000000002".
QString differingText(const Unit &unit)
{
    QStringList fields;
    for (const SettingsField field : unit.differing) {
        const QString value = text(protocol::FieldText(unit.readBack, field));
        // A field that came back empty still gets a mark after its name, so the reader does not
        // see a name with nothing behind it.
        fields << provision::DifferingNames({field}) + u' '
                + (value.isEmpty() ? QStringLiteral("(пусто)") : provision::ShownText(value));
    }
    return fields.join(QStringLiteral(", "));
}

QString resultText(const Unit &unit)
{
    // There is no default case: SetAside leaves the switch for the return below it, so each path
    // gives a text.
    switch (unit.result) {
    case Unit::Result::Verified:
        return kVerifiedResult;
    case Unit::Result::Differs:
        return kDiffersResult.arg(differingText(unit));
    case Unit::Result::SetAside:
        break;
    }
    return kSetAsideResult;
}

// One cell of several lines: the object number first, a dash if it is empty, then the other fields
// that are not. A unit that held 007 and one phone number gives two lines. Skipped fields leave no
// gap, so a line's place does not tell which field it was.
QString beforeText(const Unit &unit)
{
    if (!unit.before)
        return QStringLiteral("—");
    QStringList lines {orDash(provision::ShownText(text(unit.before->objectNumber)))};
    for (const SettingsField field : protocol::kSettingsFields) {
        if (field != SettingsField::ObjectNumber) {
            const QString value = text(protocol::FieldText(*unit.before, field));
            if (!value.isEmpty())
                lines << provision::ShownText(value);
        }
    }
    return lines.join(u'\n');
}

// cell and marked differ only in weight. Bold runs wider, so column widths are taken from marked,
// and a row must be measured in the same one of the two it is drawn in.
struct Fonts
{
    QFont title = ReportFont(14, true);
    QFont head = ReportFont(9);
    QFont counts = ReportFont(9, true);
    QFont small = ReportFont(7);
    QFont cell = ReportFont(7);
    QFont marked = ReportFont(7, true);
    QFont footer = ReportFont(7.5);
};

// Lays the protocol out once: columns() sets the widths, rows() makes and measures the cells,
// paginate() picks the page breaks, and only then is anything drawn. Each step appends to the
// vectors the next one reads, so the order is fixed and draw() is for one call per object.
class ProtocolLayout
{
public:
    explicit ProtocolLayout(const Handover &handover)
        : m_handover(handover)
        , m_doc(QPageSize(QPageSize::A4), QPageLayout::Landscape, kProtocolTitle)
    {
        m_margin = m_doc.mm(12);
        m_top = m_doc.mm(10);
        m_pad = m_doc.mm(1);
        // Text and table both span this width: a page 297 mm wide leaves 273 mm between the two
        // margins.
        m_width = m_doc.page().width() - 2 * m_margin;
        // The lowest point a row may reach; the last 10 mm of the page belong to the footer.
        m_footerTop = m_doc.page().height() - m_doc.mm(10);
        // Taken once here, so that the footers of all pages show the same minute.
        m_madeBy = kMadeBy.arg(QCoreApplication::applicationVersion(),
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    }

    QByteArray draw(int *pages)
    {
        columns();
        rows();
        paginate();
        for (std::size_t page = 0; page < m_pageStarts.size(); ++page) {
            // The first page is drawn on without asking for it; only the later ones are opened
            // here.
            if (page > 0)
                m_doc.NewPage();
            double y = page == 0 ? drawHead() : m_top;
            // A page ends where the next one starts, the last one at the last row. With starts 0,
            // 12 and 30 and 40 rows, the pages draw rows 0–11, 12–29 and 30–39.
            const std::size_t end
                = page + 1 < m_pageStarts.size() ? m_pageStarts[page + 1] : m_cells.size();
            // A first page whose head left no room for the first row has no table.
            if (end > m_pageStarts[page] || m_cells.empty())
                y = drawTableHead(y);
            for (std::size_t row = m_pageStarts[page]; row < end; ++row)
                y = drawRow(row, y);
            drawFooter(int(page) + 1);
        }
        if (pages)
            *pages = int(m_pageStarts.size());
        return m_doc.Finish();
    }

private:
    // The width includes the padding on both sides; whoever measures or draws text in a column
    // takes 2 * m_pad off it.
    struct Column
    {
        QString head;
        double width = 0;
    };

    // The order of the columns here must be the order in which rows() appends its cells: the two
    // are matched by index alone.
    void columns()
    {
        // Measured for the device being painted, so that the advances come in the units the page
        // is drawn in.
        const QFontMetricsF metrics(m_fonts.marked, m_doc.painter().device());
        const double number
            = metrics.horizontalAdvance(QStringLiteral("+799999999999")) + 2 * m_pad;
        // Wide enough for the date alone, since the time goes on a second line of the cell.
        const double time = metrics.horizontalAdvance(QStringLiteral("2026-05-04")) + 2 * m_pad;
        // The line's head, its words whole ("протокола" is longer than a line's number needs).
        const QString lineHead = m_handover.list ? kListLineColumn : kRecordLineColumn;
        double lineWidth = m_doc.mm(13);
        for (const QString &word : lineHead.split(u' '))
            lineWidth = std::max(lineWidth, metrics.horizontalAdvance(word) + 2 * m_pad);
        m_columns.push_back({lineHead, lineWidth});
        m_columns.push_back({provision::FieldName(SettingsField::ObjectNumber), m_doc.mm(14)});
        // The site columns start with no width; they get theirs below, once the fixed ones are
        // summed.
        const std::size_t firstSite = m_columns.size();
        for (const QString &site : m_handover.siteColumns)
            m_columns.push_back({site, 0});
        for (const SettingsField field : protocol::kSettingsFields) {
            if (field != SettingsField::ObjectNumber)
                m_columns.push_back({provision::FieldName(field), number});
        }
        m_columns.push_back({kBeforeColumn, number});
        m_resultColumn = m_columns.size();
        m_columns.push_back({kResultColumn, m_doc.mm(38)});
        m_columns.push_back({kTimeColumn, time});
        m_columns.push_back({kOperatorColumn, m_doc.mm(20)});
        const double used = std::accumulate(m_columns.begin(), m_columns.end(), 0.0,
            [](double sum, const Column &column) { return sum + column.width; });
        // What the fixed columns leave over. If they take 213 mm of 273, three site columns get 20
        // mm each; without site columns the result, the longest text, takes all 60.
        const double rest = std::max(0.0, m_width - used);
        const std::size_t sites = m_handover.siteColumns.size();
        if (sites == 0) {
            m_columns[m_resultColumn].width += rest;
        } else {
            for (std::size_t i = 0; i < sites; ++i)
                m_columns[firstSite + i].width = rest / double(sites);
        }
    }

    void rows()
    {
        // A row takes a quarter of a page at most, however long a cell: it is cut. The longest
        // the program writes (what a unit held before, a mismatch of every field) take less.
        const double tallest = (m_footerTop - m_top - tableHeadHeight()) / 4;
        // The three vectors run in parallel: index i in each is unit i of the handover.
        m_cells.reserve(m_handover.units.size());
        m_heights.reserve(m_handover.units.size());
        m_marked.reserve(m_handover.units.size());
        for (const Unit &unit : m_handover.units) {
            QStringList cells;
            if (m_handover.list) {
                // With a list, the first column shows the line in the list; a unit that matches
                // none of its rows gets a dash. Without a list it is the record's line.
                cells << (unit.listIndex >= 0
                        ? QString::number(m_handover.list->rows()[std::size_t(unit.listIndex)].line)
                        : QStringLiteral("—"));
            } else {
                cells << QString::number(unit.line);
            }
            cells << provision::ShownText(text(unit.meant.objectNumber));
            const QStringList sites = m_handover.SiteCells(unit);
            // Counts over the columns and not over sites, which is empty for a unit without a list
            // row: every row must have as many cells as there are columns. With three site columns
            // such a unit gets the "not in the list" text and two blanks.
            for (int i = 0; i < m_handover.siteColumns.size(); ++i) {
                cells << (unit.listIndex < 0 ? (i == 0 ? kNotInList : QString())
                                             : provision::ShownText(sites.value(i)));
            }
            for (const SettingsField field : protocol::kSettingsFields) {
                if (field != SettingsField::ObjectNumber)
                    cells << provision::ShownText(text(protocol::FieldText(unit.meant, field)));
            }
            cells << beforeText(unit) << resultText(unit)
                  << unit.decided.date + u'\n' + unit.decided.time
                  << orDash(provision::ShownText(unit.decided.operatorName));
            // Both a mismatch and a unit never read back stand out; only a verified one is plain.
            const bool marked = unit.result != Unit::Result::Verified;
            // Must come before the cells are moved away, since it may shorten them in place.
            m_heights.push_back(rowHeight(cells, marked ? m_fonts.marked : m_fonts.cell, tallest));
            m_cells.push_back(std::move(cells));
            m_marked.push_back(marked);
        }
    }

    // The row's height; a cell taller than most is cut to it.
    double rowHeight(QStringList &cells, const QFont &font, double most)
    {
        double tallest = 0;
        for (int i = 0; i < cells.size(); ++i) {
            const double width = m_columns[std::size_t(i)].width - 2 * m_pad;
            double height = m_doc.TextHeight(font, width, cells[i]);
            if (height > most) {
                // The cut text replaces the cell, so drawRow() draws exactly what was measured. It
                // is measured again because the cut may end below the limit.
                cells[i] = m_doc.Fitted(font, width, most, cells[i]);
                height = m_doc.TextHeight(font, width, cells[i]);
            }
            tallest = std::max(tallest, height);
        }
        // The same 0.8 of the padding that drawRow() leaves above the text, here for top and
        // bottom: 1.6 mm in all with a padding of 1 mm.
        return tallest + 2 * m_pad * 0.8;
    }

    QStringList headLines() const
    {
        const QString list = m_handover.listName.isEmpty() ? kNoList : m_handover.listName;
        return {kListHead.arg(list), kRecordHead.arg(m_handover.recordName),
            kDatesHead.arg(m_handover.DatesText()),
            kBenchesHead.arg(m_handover.benches.join(QStringLiteral("; "))),
            kOperatorsHead.arg(m_handover.operators.isEmpty()
                    ? kNoOperators
                    : m_handover.operators.join(QStringLiteral(", "))),
            kVersionsHead.arg(m_handover.versions.isEmpty()
                    ? kNoVersion
                    : m_handover.versions.join(QStringLiteral(", ")))};
    }

    QString countsLine() const
    {
        // A negative count means there was no list to compare with; 0 is a real answer, nothing
        // left.
        const QString left = m_handover.left < 0 ? kLeftUnknown : QString::number(m_handover.left);
        return QStringList {kVerifiedCount.arg(m_handover.verified),
            kDiffersCount.arg(m_handover.differs), kSetAsideCount.arg(m_handover.setAside),
            kLeftCount.arg(left)}
            .join(QStringLiteral("    "));
    }

    QString tipLine() const
    {
        return m_handover.tip.isEmpty() ? kNoChain : kTipHead.arg(m_handover.tip);
    }

    // 0 stands for no code: head() then gives the text the full width and draws no square.
    double qrSide() const { return m_handover.tip.isEmpty() ? 0 : m_doc.mm(34); }

    // The head's blocks, in order, with their fonts; drawn or only measured.
    double head(bool draw)
    {
        const double gap = m_doc.mm(1.5);
        const double side = qrSide();
        // The text beside the code stops 5 mm short of it: 273 - 34 - 5 = 234 mm.
        const double textWidth = side > 0 ? m_width - side - m_doc.mm(5) : m_width;
        double y = m_top;
        // Measuring and drawing go through the same steps, so the height paginate() reckons with
        // is the height drawn. A block added to the head must go through here too.
        const auto block = [&](const QFont &font, const QString &line, double width) {
            const double height = m_doc.TextHeight(font, width, line);
            if (draw)
                m_doc.DrawText(QRectF(m_margin, y, width, height), font, line);
            y += height;
        };
        block(m_fonts.title, kProtocolTitle, textWidth);
        y += gap;
        // Each at most a few lines: a name of ten thousand characters would push the rest off.
        const double most = m_doc.LinesHeight(m_fonts.head, textWidth, 4);
        for (const QString &line : headLines())
            block(m_fonts.head, m_doc.Fitted(m_fonts.head, textWidth, most, line), textWidth);
        block(m_fonts.small, tipLine(), textWidth);
        // A chain that breaks is what the centre must not miss.
        if (!m_handover.chain.isEmpty())
            block(m_handover.chainBroken ? m_fonts.counts : m_fonts.small, m_handover.chain,
                textWidth);
        // Lines a spreadsheet or a full disk broke: the centre should know the table lacks them.
        if (m_handover.skipped > 0)
            block(m_fonts.counts, kSkippedHead.arg(m_handover.skipped), textWidth);
        // The counts and the legend run the full width, so they start below the code even where
        // the text beside it is shorter.
        y = std::max(y + gap, m_top + side);
        block(m_fonts.counts, countsLine(), m_width);
        block(m_fonts.small, kLegend, m_width);
        // The code is made only when drawing, since its side is known without it. Encode() may
        // throw ReportError, which then ends the whole protocol.
        if (draw && side > 0) {
            QrCode::Encode(m_handover.tip.toLatin1())
                .Draw(m_doc.painter(), QRectF(m_margin + m_width - side, m_top, side, side));
        }
        return y + m_doc.mm(3);
    }

    // Reads the widths, so columns() must have run. The head is as tall as its tallest wrapped
    // name.
    double tableHeadHeight()
    {
        double tallest = 0;
        for (const Column &column : m_columns) {
            tallest = std::max(
                tallest, m_doc.TextHeight(m_fonts.marked, column.width - 2 * m_pad, column.head));
        }
        return tallest + 2 * m_pad;
    }

    void paginate()
    {
        const double headHeight = tableHeadHeight();
        double y = head(false) + headHeight;
        // The first page exists even with no units, so the protocol has at least one.
        m_pageStarts.push_back(0);
        // Where the first row of a later page starts. A row standing there is not moved on, or it
        // would leave an empty page behind.
        const double top = m_top + headHeight;
        for (std::size_t row = 0; row < m_heights.size(); ++row) {
            // A row that does not fit goes onto the next page, which it fits: the first page's
            // head may leave less room than the others.
            if (y + m_heights[row] > m_footerTop && y > top) {
                // Row 0 can land here when the head fills the first page: the starts are then 0
                // and 0, and the first page holds no rows.
                m_pageStarts.push_back(row);
                y = m_top + headHeight;
            }
            y += m_heights[row];
        }
    }

    double drawHead() { return head(true); }

    double drawTableHead(double y)
    {
        const double height = tableHeadHeight();
        QPainter &painter = m_doc.painter();
        painter.fillRect(QRectF(m_margin, y, m_width, height), QColor(210, 210, 210));
        double x = m_margin;
        for (const Column &column : m_columns) {
            m_doc.DrawText(
                QRectF(x + m_pad, y + m_pad, column.width - 2 * m_pad, height - 2 * m_pad),
                m_fonts.marked, column.head);
            x += column.width;
        }
        painter.setPen(QPen(Qt::black, m_doc.mm(0.3)));
        // Without this the frame would be filled with whatever brush was set, over the names just
        // drawn.
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(m_margin, y, m_width, height));
        return y + height;
    }

    double drawRow(std::size_t row, double y)
    {
        QPainter &painter = m_doc.painter();
        // The height from rows(), not measured anew, so that the rows end where paginate()
        // expected.
        const double height = m_heights[row];
        const bool marked = m_marked[row];
        if (marked) {
            // Grey in print, and hatched, beside the marks and the bold capitals.
            painter.fillRect(QRectF(m_margin, y, m_width, height), QColor(232, 232, 232));
            painter.fillRect(
                QRectF(m_margin, y, m_doc.mm(1.2), height), QBrush(Qt::black, Qt::SolidPattern));
        }
        double x = m_margin;
        const QStringList &cells = m_cells[row];
        for (int i = 0; i < cells.size(); ++i) {
            const double width = m_columns[std::size_t(i)].width;
            m_doc.DrawText(QRectF(x + m_pad, y + m_pad * 0.8, width - 2 * m_pad, height),
                marked ? m_fonts.marked : m_fonts.cell, cells[i]);
            x += width;
        }
        painter.setPen(QPen(QColor(120, 120, 120), m_doc.mm(0.15)));
        painter.drawLine(QPointF(m_margin, y + height), QPointF(m_margin + m_width, y + height));
        return y + height;
    }

    void drawFooter(int page)
    {
        // Of the 10 mm strip the box takes 6, with 2 mm free above and below.
        const double height = m_doc.page().height() - m_footerTop - m_doc.mm(4);
        const QRectF box(m_margin, m_footerTop + m_doc.mm(2), m_width, height);
        m_doc.DrawText(box, m_fonts.footer, m_madeBy);
        // Shares the box with the line on the left, aligned to the right. The total is known
        // because paginate() is done before the first page is drawn.
        m_doc.DrawText(box, m_fonts.footer, kPageOf.arg(page).arg(m_pageStarts.size()),
            Qt::AlignRight | Qt::AlignTop);
    }

    // Held by reference: the handover must outlive the layout, as it does in ProtocolPdf().
    const Handover &m_handover;
    Document m_doc;
    Fonts m_fonts;
    double m_margin = 0, m_top = 0, m_pad = 0, m_width = 0, m_footerTop = 0;
    QString m_madeBy;
    std::vector<Column> m_columns;
    std::size_t m_resultColumn = 0;
    std::vector<QStringList> m_cells;
    std::vector<double> m_heights;
    std::vector<bool> m_marked;
    // The first row of each page.
    std::vector<std::size_t> m_pageStarts;
};

} // namespace

// A fresh layout for each call, used for its one draw().
QByteArray ProtocolPdf(const Handover &handover, int *pages)
{
    return ProtocolLayout(handover).draw(pages);
}

} // namespace report
