#pragma once

#include <QBuffer>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <QTextOption>

#include <memory>

// What the reports' documents share: pages of a PDF drawn in memory, measures in millimetres,
// text set in boxes, and the file saved whole.
namespace report {

class Document
{
public:
    Document(const QPageSize &size, QPageLayout::Orientation orientation, const QString &title);
    ~Document();
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    QPainter &painter() { return m_painter; }
    // Millimetres in the device's units.
    double mm(double millimetres) const { return millimetres * m_dotsPerMm; }
    // The whole page.
    QRectF page() const { return m_page; }
    void NewPage();
    // Ends the document; its bytes.
    QByteArray Finish();

    // How tall text stands set in width, wrapped at word boundaries (anywhere in a word longer than
    // the width).
    double TextHeight(const QFont &font, double width, const QString &text);
    // How tall lines lines of text stand in font.
    double LinesHeight(const QFont &font, double width, int lines);
    // Text as it fits into width and height: whole, or cut and ended with "…" (a cell of ten
    // thousand characters would run off the page).
    QString Fitted(const QFont &font, double width, double height, const QString &text);
    // Draws text in box, wrapped as textHeight measures it.
    void DrawText(const QRectF &box, const QFont &font, const QString &text,
        Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop);

private:
    QByteArray m_bytes;
    QBuffer m_buffer;
    std::unique_ptr<QPdfWriter> m_writer;
    QPainter m_painter;
    double m_dotsPerMm = 1;
    QRectF m_page;
    QTextOption m_wrap;
};

// Writes a finished document to path whole, or leaves the file there as it was. Throws
// ReportError (NotWritten) with the reason.
void SavePdf(const QString &path, const QByteArray &bytes);

} // namespace report
