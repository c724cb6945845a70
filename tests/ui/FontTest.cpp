// The window font: Tahoma 8 pt, 11 px at 96 dpi, and what stands in for it.

#include "ui/Fonts.h"
#include "ui/Unit1.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

// Compares the family and pixel size from ui::WindowFontFor with one shared table, then checks the
// font a real TForm1 carries on the primary screen.
struct SizeRow
{
    double dpi;
    // Rounded to the nearest whole pixel: 96 * 8 / 72 = 10.67 gives 11, and 120 * 8 / 72 = 13.33
    // gives 13.
    int pixels;
};

// 8 pt is 8/72 of an inch, in whole pixels.
const SizeRow kSizes[] = {{96, 11}, {120, 13}, {144, 16}, {192, 21}};

TEST(WindowFont, IsTahoma8Pt)
{
    for (const SizeRow &row : kSizes) {
        SCOPED_TRACE(row.dpi);
        const QFont font = ui::WindowFontFor(row.dpi, true);
        EXPECT_EQ(font.family(), "Tahoma");
        EXPECT_EQ(font.pixelSize(), row.pixels);
    }
}

TEST(WindowFont, WithoutTahomaIsTheSystemFamilyAt8Pt)
{
    const QString system = QGuiApplication::font().family();
    for (const SizeRow &row : kSizes) {
        SCOPED_TRACE(row.dpi);
        const QFont font = ui::WindowFontFor(row.dpi, false);
        EXPECT_EQ(font.family(), system);
        EXPECT_EQ(font.pixelSize(), row.pixels);
    }
}

TEST(WindowFont, TheWindowShowsItOnThisScreen)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // The 11 px expected below holds at 96 dpi; at 120 the same font would be 13 px.
    if (screen->logicalDotsPerInchY() != 96)
        GTEST_SKIP() << "the screen has " << screen->logicalDotsPerInchY() << " dpi, not 96";
    TForm1 window;
    EXPECT_EQ(window.font().pixelSize(), 11);
    // Either family can be right, depending on whether Tahoma could be loaded here.
    EXPECT_EQ(window.font().family(),
        ui::LoadTahoma() ? QStringLiteral("Tahoma") : QGuiApplication::font().family());
}

} // namespace
