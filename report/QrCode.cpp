#include "QrCode.h"

#include "ReportError.h"
#include "Texts.h"

#include <QPainter>
#include <QPainterPath>
#include <qrencode.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace report {

namespace {

// The white border a reader needs around the code, in modules.
constexpr int kQuietZone = 4;

} // namespace

QrCode QrCode::Encode(const QByteArray &text)
{
    const std::unique_ptr<QRcode, void (*)(QRcode *)> code(
        QRcode_encodeData(int(text.size()),
            reinterpret_cast<const unsigned char *>(text.constData()), 0, QR_ECLEVEL_M),
        QRcode_free);
    if (!code) {
        throw ReportError(ReportError::Kind::NotWritten,
            kQrNotMade.arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    QrCode made;
    made.m_size = code->width;
    made.m_dark.resize(std::size_t(code->width) * std::size_t(code->width));
    for (std::size_t i = 0; i < made.m_dark.size(); ++i)
        made.m_dark[i] = (code->data[i] & 1) != 0;
    return made;
}

void QrCode::Draw(QPainter &painter, const QRectF &square) const
{
    const double module = square.width() / (m_size + 2 * kQuietZone);
    const QPointF origin = square.topLeft() + QPointF(kQuietZone * module, kQuietZone * module);
    // One path of the runs of dark modules along each row, filled at once: no seams between
    // neighbouring modules where a renderer smooths edges.
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (int y = 0; y < m_size; ++y) {
        for (int x = 0; x < m_size;) {
            if (!dark(x, y)) {
                ++x;
                continue;
            }
            int end = x;
            while (end < m_size && dark(end, y))
                ++end;
            path.addRect(QRectF(
                origin.x() + x * module, origin.y() + y * module, (end - x) * module, module));
            x = end;
        }
    }
    painter.save();
    painter.fillRect(square, Qt::white);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawPath(path);
    painter.restore();
}

} // namespace report
