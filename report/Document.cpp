/*
 * Sets text on PDF pages held in memory and saves finished bytes to a file. The constructor links
 * painter, writer, buffer and byte array, so what is drawn runs down to m_bytes, which is complete
 * only once Finish has taken that chain apart. Measuring and drawing share m_wrap and the writer's
 * resolution, so a height from TextHeight holds for DrawText. Both belong between construction and
 * Finish.
 */
#include "Document.h"

#include "ReportError.h"
#include "Texts.h"
#include "provision/FileIo.h"
#include "provision/Messages.h"

#include <QCoreApplication>
#include <QFontMetricsF>

#include <algorithm>

namespace report {

namespace {

// Fine enough for text and QR codes, coarse enough for short numbers in the file.
constexpr int kDotsPerInch = 600;

} // namespace

Document::Document(
    const QPageSize &size, QPageLayout::Orientation orientation, const QString &title)
    : m_buffer(&m_bytes)
{
    m_buffer.open(QIODevice::WriteOnly);
    m_writer = std::make_unique<QPdfWriter>(&m_buffer);
    m_writer->setResolution(kDotsPerInch);
    m_writer->setPageLayout(QPageLayout(size, orientation, QMarginsF(0, 0, 0, 0)));
    m_writer->setTitle(title);
    m_writer->setCreator(QStringLiteral("velris-report ") + QCoreApplication::applicationVersion());
    m_dotsPerMm = kDotsPerInch / 25.4;
    // Resolution and layout are set before this, because begin opens the first page with them.
    m_painter.begin(m_writer.get());
    const QSizeF mmSize = size.size(QPageSize::Millimeter);
    const QSizeF laid = orientation == QPageLayout::Landscape ? mmSize.transposed() : mmSize;
    m_page = QRectF(0, 0, mm(laid.width()), mm(laid.height()));
    m_wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

Document::~Document()
{
    if (m_painter.isActive())
        m_painter.end();
}

void Document::NewPage()
{
    m_writer->newPage();
}

QByteArray Document::Finish()
{
    // The order matters: the painter must end before its device is destroyed, and the writer needs
    // the buffer open until then.
    m_painter.end();
    m_writer.reset();
    m_buffer.close();
    return m_bytes;
}

double Document::TextHeight(const QFont &font, double width, const QString &text)
{
    const QFontMetricsF metrics(font, m_writer.get());
    // Most cells take one line: measured without a layout.
    if (!text.contains(u'\n') && metrics.horizontalAdvance(text) <= width)
        return metrics.height();
    m_painter.setFont(font);
    return m_painter.boundingRect(QRectF(0, 0, width, 1e9), text, m_wrap).height();
}

double Document::LinesHeight(const QFont &font, double width, int lines)
{
    // Three lines are measured as "x\nx\nx"; zero or fewer count as one.
    return TextHeight(font, width, QStringLiteral("x\n").repeated(std::max(lines, 1) - 1) + u'x');
}

QString Document::Fitted(const QFont &font, double width, double height, const QString &text)
{
    if (TextHeight(font, width, text) <= height)
        return text;
    // The longest start of it that fits with the ellipsis.
    qsizetype fits = 0;
    // A binary search: over is a length known not to fit, fits one that does, or 0, which is never
    // measured. With 10 characters of which 4 fit, it tries 5, 2, 3, 4 and stops at 4. Where
    // nothing fits, the ellipsis is returned alone.
    qsizetype over = text.size();
    while (over - fits > 1) {
        const qsizetype middle = fits + (over - fits) / 2;
        if (TextHeight(font, width, text.left(middle) + u'…') <= height)
            fits = middle;
        else
            over = middle;
    }
    // Not half of a character that takes two.
    if (fits > 0 && text[fits - 1].isHighSurrogate())
        --fits;
    return text.left(fits) + u'…';
}

void Document::DrawText(
    const QRectF &box, const QFont &font, const QString &text, Qt::Alignment align)
{
    m_painter.setFont(font);
    m_painter.setPen(Qt::black);
    QTextOption option = m_wrap;
    option.setAlignment(align);
    m_painter.drawText(box, text, option);
}

void SavePdf(const QString &path, const QByteArray &bytes)
{
    if (const auto error = provision::ReplaceWholeFile(path, bytes)) {
        throw ReportError(ReportError::Kind::NotWritten,
            kNotWritten.arg(provision::ShownPath(path), provision::FileErrorText(*error)));
    }
}

} // namespace report
