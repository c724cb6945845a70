#pragma once

#include <QByteArray>
#include <QRectF>

#include <vector>

class QPainter;

namespace report {

// A QR code of a text, made by libqrencode: its modules, and the code drawn as vector shapes, so
// that it prints and renders sharp at any size.
class QrCode
{
public:
    // The text as bytes (8-bit mode), error correction level M. Throws ReportError (NotWritten)
    // when libqrencode cannot encode it.
    static QrCode Encode(const QByteArray &text);

    // Modules a side, without the quiet zone.
    int size() const { return m_size; }
    bool dark(int x, int y) const { return m_dark[std::size_t(y * m_size + x)]; }
    // Draws the code filling square, its quiet zone of four modules inside it, in black on white.
    void Draw(QPainter &painter, const QRectF &square) const;

private:
    int m_size = 0;
    std::vector<bool> m_dark;
};

} // namespace report
