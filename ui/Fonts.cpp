/*
 * Picks the window font and measures text by the font's own Windows metrics. WindowFont combines
 * the screen's dpi with LoadTahoma's answer, and without Tahoma the application's default family
 * is used at the same pixel size.
 */
#include "Fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QRawFont>
#include <QScreen>
#include <QtEndian>

#include <cmath>

namespace ui {

static const QString kTahoma = QStringLiteral("Tahoma");

bool LoadTahoma()
{
    // Once the family is registered, later calls end here and do not add the file again.
    if (QFontDatabase::hasFamily(kTahoma))
        return true;
    static const char *const places[] = {
        "/usr/share/wine/fonts/tahoma.ttf",
        "/usr/lib/wine/fonts/tahoma.ttf",
        "/opt/wine-stable/share/wine/fonts/tahoma.ttf",
    };
    for (const char *place : places) {
        const QString path = QString::fromLatin1(place);
        if (QFile::exists(path) && QFontDatabase::addApplicationFont(path) >= 0)
            return QFontDatabase::hasFamily(kTahoma);
    }
    return false;
}

// Converts 8 points to pixels: 96 dpi gives 10.67, so 11, and 120 dpi gives 13.33, so 13.
QFont WindowFontFor(double dpi, bool tahoma)
{
    QFont font = tahoma ? QFont(kTahoma) : QGuiApplication::font();
    // Whole pixels, as the layout's own 11 px at 96 dpi.
    font.setPixelSize(qMax(1, qRound(8.0 * dpi / 72.0)));
    return font;
}

QFont WindowFont()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double dpi = screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
    return WindowFontFor(dpi, LoadTahoma());
}

int TextHeight(const QFont &font)
{
    const QRawFont raw = QRawFont::fromFont(font);
    const QByteArray os2 = raw.fontTable("OS/2");
    const QByteArray head = raw.fontTable("head");
    // usWinAscent and usWinDescent at 74 and 76, unitsPerEm at 18.
    if (raw.isValid() && os2.size() >= 78 && head.size() >= 20) {
        const auto u16 = [](const QByteArray &table, int offset) {
            return qFromBigEndian<quint16>(table.constData() + offset);
        };
        const double unitsPerEm = u16(head, 18);
        if (unitsPerEm > 0) {
            const double pixels = raw.pixelSize();
            // Ascent and descent are rounded separately: at 11 px and 2048 units per em, 2049 and
            // 423 give 11 and 2, so 13.
            const long ascent = std::lround(u16(os2, 74) * pixels / unitsPerEm);
            const long descent = std::lround(u16(os2, 76) * pixels / unitsPerEm);
            if (ascent + descent > 0)
                return int(ascent + descent);
        }
    }
    // Reached when the tables are missing, too short or hold zeros.
    return QFontMetrics(font).height();
}

int Scaled(int value, double scale)
{
    // Halves round away from zero: 10 at 1.25 gives 13.
    return int(std::lround(value * scale));
}

} // namespace ui
