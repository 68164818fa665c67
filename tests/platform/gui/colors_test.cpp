// Colour integers and QColor: plain colours both ways, system colours through the palette,
// and the values that mean no colour or the default one.
#include "uGuiColors.h"

#include <QApplication>
#include <QPalette>
#include <gtest/gtest.h>

using namespace platform::gui;

TEST(GuiColors, ConvertsToRgbAndBack)
{
    const struct {
        TColor color;
        int r, g, b;
        int32_t rgb;
    } cases[] = {
        {10910515, 51, 123, 166, 0x337BA6},
        {10932221, 253, 207, 166, 0xFDCFA6},
        {16579836, 252, 252, 252, 0xFCFCFC},
        {0x00FFFF, 255, 255, 0, 0xFFFF00}, // yellow
        {255, 255, 0, 0, 0xFF0000}, // red
        {0, 0, 0, 0, 0x000000},
    };
    for (const auto& c : cases) {
        const QColor q = ColorToQColor(c.color);
        EXPECT_EQ(q, QColor(c.r, c.g, c.b)) << c.color;
        EXPECT_EQ(QColorToColor(q), c.color);
        EXPECT_EQ(ColorToRgb(c.color), c.rgb) << c.color;
        EXPECT_EQ(RgbToColor(c.rgb), c.color);
        EXPECT_EQ(ColorToRgbResolved(c.color), c.rgb);
    }
    // The palette-relative form carries the same red, green and blue.
    EXPECT_EQ(ColorToQColor(0x02000000 | 10910515), QColor(51, 123, 166));
}

TEST(GuiColors, SystemColoursFollowThePalette)
{
    const QPalette saved = QApplication::palette();
    QPalette palette = saved;
    palette.setColor(QPalette::Active, QPalette::Highlight, QColor(10, 20, 30));
    palette.setColor(QPalette::Active, QPalette::Base, QColor(250, 240, 230));
    QApplication::setPalette(palette);
    EXPECT_EQ(ColorToQColor(clHighlight), QColor(10, 20, 30));
    EXPECT_EQ(ColorToQColor(clWindow), QColor(250, 240, 230));
    EXPECT_EQ(ColorToRgbResolved(clHighlight), 0x0A141E);
    EXPECT_EQ(ColorToRgb(clHighlight), -1); // file formats need the palette to resolve it
    QApplication::setPalette(saved);
    EXPECT_EQ(ColorToQColor(clHighlight), saved.color(QPalette::Active, QPalette::Highlight));
}

TEST(GuiColors, NoneAndDefaultAreNotColours)
{
    EXPECT_FALSE(ColorToQColor(clNone).isValid());
    EXPECT_FALSE(ColorToQColor(clNone, Qt::red).isValid());
    EXPECT_EQ(ColorToQColor(clDefault, Qt::red), QColor(Qt::red));
    EXPECT_FALSE(ColorToQColor(clDefault).isValid());
    EXPECT_EQ(QColorToColor(QColor()), clNone);
    EXPECT_EQ(ColorToRgb(clNone), -1);
    EXPECT_EQ(ColorToRgbResolved(clNone), -1);
    EXPECT_FALSE(ColorToQColor(TColor(0x05123456)).isValid()); // no colour form at all
}
