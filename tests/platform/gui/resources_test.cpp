// The drawn resources: every name at its size, the check glyph table, the cursors, unknown
// names refused, and one sheet of all of them enlarged for a person to look at.
#include "uResources.h"
#include "uWidgetTest.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace platform::gui;

TEST(Resources, EveryBitmapHasItsSize)
{
    const struct {
        const char* name;
        int width, height;
    } cases[] = {
        {"COLLAPSE", 9, 9},
        {"EXPAND", 9, 9},
        {"COLLAPSEA", 11, 11},
        {"EXPANDA", 11, 11},
        {"SELECTMARK", 47, 44},
        {"GRAYUNCHECKED", 11, 11},
        {"RGRAYUNCHECKED", 11, 11},
        {"GRAYCHECKED", 11, 11},
        {"RGRAYCHECKED", 11, 11},
        {"UNCHECKED", 11, 11},
        {"RUNCHECKED", 11, 11},
        {"CHECKED", 11, 11},
        {"RCHECKED", 11, 11},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResourceBitmap(QLatin1String(c.name)).size(), QSize(c.width, c.height)) << c.name;
    for (const char* base : {"PagesTitle_Bg", "PagesTitle_Btn_Focus", "PagesTitle_Btn_Hot"}) {
        const int height = ResourceBitmap(QLatin1String(base) + QStringLiteral("_Center")).height();
        EXPECT_GE(height, 23) << base;
        for (const char* part : {"_Left", "_Right"})
            EXPECT_EQ(ResourceBitmap(QLatin1String(base) + QLatin1String(part)).height(), height)
                << base << part;
    }
    EXPECT_EQ(ResourceBitmapNames().size(), 13 + 9);
}

TEST(Resources, CheckGlyphTableFollowsEnabledCheckedRadio)
{
    const char* expected[] = {"GRAYUNCHECKED", "RGRAYUNCHECKED", "GRAYCHECKED", "RGRAYCHECKED", "UNCHECKED",
        "RUNCHECKED", "CHECKED", "RCHECKED"};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(CheckGlyphName(i & 4, i & 2, i & 1), QLatin1String(expected[i]));
    // A checked glyph differs from its unchecked one, and an enabled one from a greyed one.
    const auto image = [](bool e, bool c, bool r) { return CheckGlyph(e, c, r).toImage(); };
    for (bool radio : {false, true}) {
        EXPECT_NE(image(true, true, radio), image(true, false, radio));
        EXPECT_NE(image(true, true, radio), image(false, true, radio));
        EXPECT_NE(image(true, false, radio), image(true, false, !radio));
    }
}

TEST(Resources, CursorsAndUnknownNames)
{
    for (const char* name : {"DRAGCOPY", "DRAGCLIP", "RIGHTARROW", "DOWNARROW"}) {
        const QCursor cursor = ResourceCursor(QLatin1String(name));
        EXPECT_EQ(cursor.shape(), Qt::BitmapCursor) << name;
        EXPECT_EQ(cursor.pixmap().size(), QSize(32, 32)) << name;
        // The hot spot sits on a drawn pixel (the tip of the arrow).
        const QImage picture = cursor.pixmap().toImage();
        EXPECT_GT(qAlpha(picture.pixel(cursor.hotSpot())), 0) << name;
    }
    EXPECT_THROW(ResourceBitmap(QStringLiteral("NOSUCH")), std::logic_error);
    EXPECT_THROW(ResourceCursor(QStringLiteral("collapse")), std::logic_error);
}

// One sheet of every bitmap and cursor, four times enlarged under its name and size: each
// picture lies whole in its cell, pixel for pixel its resource over white, and shows something.
TEST(Resources, ScreenshotShowsEveryResourceEnlarged)
{
    constexpr int zoom = 4;
    constexpr int cellWidth = 240;
    const QStringList names = ResourceBitmapNames() + ResourceCursorNames();
    ASSERT_EQ(names.size(), 13 + 9 + 4);
    const int columns = 4;
    const int cellHeight = 44 * zoom + 24;
    QPixmap sheet(columns * cellWidth, int((names.size() + columns - 1) / columns) * cellHeight);
    sheet.fill(QColor(0xE8, 0xE8, 0xE8));
    QPainter p(&sheet);
    struct Shown {
        QString name;
        QImage picture; // the resource over white, at its own size
        QRect area; // where the sheet shows it enlarged
    };
    std::vector<Shown> shown;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        const QPixmap picture
            = ResourceCursorNames().contains(name) ? ResourceCursorPixmap(name) : ResourceBitmap(name);
        const QPoint cell(int(i % columns) * cellWidth, int(i / columns) * cellHeight);
        const QString caption
            = QStringLiteral("%1 (%2 × %3)").arg(name).arg(picture.width()).arg(picture.height());
        p.setPen(Qt::black);
        p.drawText(cell + QPoint(6, 16), caption);
        const QRect area(cell + QPoint(6, 22), picture.size() * zoom);
        p.fillRect(area, Qt::white);
        p.drawPixmap(area, picture);
        EXPECT_TRUE(QRect(cell, QSize(cellWidth, cellHeight)).contains(area)) << name.toStdString();
        EXPECT_LE(6 + p.fontMetrics().horizontalAdvance(caption), cellWidth) << name.toStdString();
        QImage overWhite(picture.size(), QImage::Format_RGB32);
        overWhite.fill(Qt::white);
        QPainter(&overWhite).drawPixmap(0, 0, picture);
        shown.push_back({name, overWhite, area});
    }
    p.end();
    QLabel label;
    label.setPixmap(sheet);
    label.resize(sheet.size());
    label.show();
    testsupport::SaveScreenshot(label, QStringLiteral("ui_basics/resources"));

    const QImage picture = label.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(picture.size(), sheet.size());
    for (const Shown& s : shown) {
        SCOPED_TRACE(s.name.toStdString());
        int drawn = 0;
        int mismatches = 0;
        for (int y = 0; y < s.picture.height(); ++y)
            for (int x = 0; x < s.picture.width(); ++x) {
                const QRgb expected = s.picture.pixel(x, y);
                drawn += expected != qRgb(255, 255, 255);
                // Every pixel of the resource is a block of zoom × zoom pixels of its colour.
                for (int dy = 0; dy < zoom; ++dy)
                    for (int dx = 0; dx < zoom; ++dx)
                        mismatches
                            += picture.pixel(s.area.left() + x * zoom + dx, s.area.top() + y * zoom + dy)
                            != expected;
            }
        EXPECT_GT(drawn, 0) << "nothing to see";
        EXPECT_EQ(mismatches, 0);
    }
}
