// The shared canvas routines checked on QImage pixels: dotted tree lines, check glyphs, cell text
// placement and wrapping, and transparent bitmaps.
#include "uResources.h"
#include "uSCommDef_Canvas.h"

#include <QPainter>
#include <gtest/gtest.h>
#include <set>

namespace {

const QColor kPaper(Qt::white);

// A new QImage has undefined pixels, so it must be filled before the helpers can tell ink from
// paper. Anything drawn in pure white goes unnoticed by them.
QImage Paper(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(kPaper);
    return image;
}

// Rows of column x that are not paper.
std::set<int> InkRows(const QImage& image, int x)
{
    std::set<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        if (image.pixelColor(x, y) != kPaper)
            rows.insert(y);
    }
    return rows;
}

// The smallest rectangle holding every pixel that is not paper; empty when there is none.
QRect InkBounds(const QImage& image)
{
    // A null rectangle united with another gives the other, so the first inked pixel starts the
    // bounds. QRect edges are inclusive: right is left + width - 1.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != kPaper)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// A pixel size keeps the text independent of the screen resolution. Where the family is not
// installed Qt picks another one, so the tests take line heights from QFontMetrics of this same
// font instead of fixed numbers.
QFont TestFont()
{
    QFont font(QStringLiteral("微软雅黑"));
    font.setPixelSize(12);
    return font;
}

} // namespace

TEST(CanvasRoutines, DotVertLineRows)
{
    struct Case {
        const char* name;
        int y1, y2;
        // The basic dots fall on rows that are 1 modulo 3, counted from the top of the image and
        // not from y1, so neighbouring pieces of a line join without a break. withFirst adds y1 if
        // it is 2 modulo 3, or in any case with firstAlways; withLast adds y2.
        bool firstAlways, withFirst, withLast;
        std::set<int> rows;
    };
    const Case cases[] = {
        {"no flags", 0, 6, false, false, false, {1, 4}},
        {"with last", 0, 6, false, false, true, {1, 4, 6}},
        {"with first, 0 is not 2 mod 3", 0, 6, false, true, false, {1, 4}},
        {"with first always", 0, 6, true, true, false, {0, 1, 4}},
        {"first always alone adds nothing", 0, 6, true, false, false, {1, 4}},
        {"from 2, with first", 2, 6, false, true, false, {2, 4}},
        {"reversed range", 6, 2, true, true, true, {}},
        {"one row, with last", 3, 3, false, false, true, {3}},
    };
    for (const Case& c : cases) {
        QImage image = Paper(4, 10);
        QPainter p(&image);
        p.setPen(QPen(Qt::black, 3)); // the pen width does not matter: one pixel each
        DrawDotVertLine(p, c.y1, c.y2, 2, c.firstAlways, c.withFirst, c.withLast);
        p.end();
        EXPECT_EQ(InkRows(image, 2), c.rows) << c.name;
        // The neighbouring columns must stay empty; a line drawn with the real pen width of 3
        // would spill into them.
        EXPECT_TRUE(InkRows(image, 1).empty() && InkRows(image, 3).empty()) << c.name;
    }
}

TEST(CanvasRoutines, DotHorzLineEveryOtherPixel)
{
    // Horizontal dots count from x1, unlike the vertical ones: they start at x1 + 2 and go on in
    // steps of 2 up to and including x2. So 1 to 6 gives 3 and 5, and 3 to 4 gives nothing.
    struct Case {
        int x1, x2;
        std::set<int> columns;
    };
    for (const Case& c : {Case {0, 6, {2, 4, 6}}, Case {1, 6, {3, 5}}, Case {3, 4, {}}, Case {3, 5, {5}}}) {
        QImage image = Paper(10, 3);
        QPainter p(&image);
        p.setPen(Qt::blue);
        DrawDotHorzLine(p, c.x1, c.x2, 1);
        p.end();
        std::set<int> columns;
        for (int x = 0; x < 10; ++x)
            if (image.pixelColor(x, 1) == QColor(Qt::blue))
                columns.insert(x);
        EXPECT_EQ(columns, c.columns) << c.x1 << ".." << c.x2;
        // A height of 1 shows that no other row was touched. With no dots the bounds are null and
        // their height is 0.
        EXPECT_EQ(InkBounds(image).height(), c.columns.empty() ? 0 : 1);
    }
}

TEST(CanvasRoutines, CheckGlyphByStateAtLeftCentredVertically)
{
    // The three low bits run through all eight combinations; 5, for example, is an enabled,
    // unchecked radio glyph.
    for (int position = 0; position < 8; ++position) {
        const bool enabled = position & 4, checked = position & 2, radio = position & 1;
        QImage image = Paper(30, 21);
        QPainter p(&image);
        DrawCheckGlyph(p, QRect(3, 2, 20, 17), enabled, checked, radio);
        p.end();
        // Left edge at 3, top at 2 + (17 - 11) / 2 = 5.
        QImage expected = Paper(30, 21);
        QPainter q(&expected);
        q.drawPixmap(
            3, 5, platform::gui::ResourceBitmap(platform::gui::CheckGlyphName(enabled, checked, radio)));
        q.end();
        // Comparing whole images also catches stray pixels away from the glyph.
        EXPECT_EQ(image, expected) << position;
    }
    // The loop uses CheckGlyphName on the expected side too, so it would not notice a wrong name.
    // This line ties one name to a literal.
    EXPECT_EQ(platform::gui::CheckGlyphName(false, true, true), "RGRAYCHECKED");

    // A cell lower than the glyph shows only what lies inside it.
    QImage image = Paper(20, 20);
    QPainter p(&image);
    // The cell is 5 high and the glyph 11, so centring puts its top at 5 + (5 - 11) / 2 = 2, above
    // the cell. Clipping must limit it to rows 5 to 9.
    DrawCheckGlyph(p, QRect(0, 5, 20, 5), true, true, false);
    p.end();
    const QRect ink = InkBounds(image);
    // This also fails if nothing was drawn, as the top of empty bounds is 0.
    EXPECT_GE(ink.top(), 5);
    EXPECT_LE(ink.bottom(), 9);
}

TEST(CanvasRoutines, WrapTextAnswersWhetherItFits)
{
    struct Case {
        const char* name;
        QString text;
        bool wordWrap;
        // The routine returns true when the text does not fit, so true is the bad case.
        bool doesNotFit;
    };
    const Case cases[] = {
        {"short line", QStringLiteral("工程"), false, false},
        {"line wider than the rectangle", QStringLiteral("招标文件编制说明与投标须知"), false, true},
        {"wrapped, fits in three lines", QStringLiteral("招标文件编制说明"), true, false},
        {"wrapped, taller than the rectangle", QString(40, QChar(0x5DE5)), true, true},
        {"two lines without wrap", QStringLiteral("一\n二"), false, false},
    };
    for (const Case& c : cases) {
        QImage image = Paper(120, 80);
        QPainter p(&image);
        p.setFont(TestFont());
        p.setPen(Qt::black);
        const QRect rect(10, 10, 60, 60);
        EXPECT_EQ(DrawWrapText(p, rect, kCellAlignLeft, c.text, c.wordWrap, false), c.doesNotFit) << c.name;
        p.end();
        const QRect ink = InkBounds(image);
        // Text that does not fit must be clipped, not drawn over its surroundings. A null
        // rectangle is not contained in another, so drawing nothing fails here as well.
        EXPECT_TRUE(rect.contains(ink)) << c.name << ": drawn outside its rectangle";
    }
}

TEST(CanvasRoutines, WrapTextIsCentredAndShifted)
{
    // Returns only the bounds of the ink, so that two placements can be compared directly.
    auto draw = [](bool shifted, int alignment) {
        QImage image = Paper(120, 80);
        QPainter p(&image);
        p.setFont(TestFont());
        p.setPen(Qt::black);
        DrawWrapText(p, QRect(10, 10, 100, 60), alignment, QStringLiteral("工程量"), true, shifted);
        p.end();
        return InkBounds(image);
    };
    const QRect plain = draw(false, kCellAlignLeft);
    const int lineHeight = QFontMetrics(TestFont()).height();
    const int top = 10 + (60 - lineHeight) / 2;
    EXPECT_GE(plain.top(), top);
    EXPECT_LT(plain.bottom(), top + lineHeight);
    EXPECT_LE(plain.left(), 11);
    // The shift moves the same pixels one to the right and one down, and must not change how the
    // text is laid out.
    EXPECT_EQ(draw(true, kCellAlignLeft), plain.translated(1, 1));
    const QRect right = draw(false, kCellAlignRight);
    // The last column of the rectangle is 10 + 100 - 1 = 109. The few pixels of slack allow for
    // the margin and the blank edge of the last glyph.
    EXPECT_GE(right.right(), 105);
    EXPECT_LE(right.right(), 109);
    const QRect centred = draw(false, kCellAlignCenter);
    EXPECT_NEAR(centred.center().x(), 60, 2);
}

TEST(CanvasRoutines, CellTextPlacement)
{
    const int lineHeight = QFontMetrics(TestFont()).height();
    struct Case {
        const char* name;
        int alignment;
        // 0 is top, 1 centred and 2 bottom. Top placement keeps a margin of 2 pixels, while bottom
        // placement puts the line box right on the cell's edge.
        int vertical;
        int lineTop; // where the text's line box starts
    };
    const QRect cell(5, 5, 100, 40);
    const Case cases[] = {
        {"top", kCellAlignLeft, 0, 5 + 2},
        {"centred", kCellAlignLeft, 1, 5 + (40 - lineHeight) / 2},
        {"bottom", kCellAlignLeft, 2, 5 + 40 - lineHeight},
        {"right", kCellAlignRight, 1, 5 + (40 - lineHeight) / 2},
    };
    for (const Case& c : cases) {
        QImage image = Paper(120, 60);
        QPainter p(&image);
        p.setFont(TestFont());
        p.setPen(Qt::black);
        DrawCellText(p, QStringLiteral("投标"), cell, c.alignment, c.vertical, false);
        p.end();
        const QRect ink = InkBounds(image);
        // Stops here when nothing was drawn, since positions read from empty bounds would only
        // mislead.
        ASSERT_FALSE(ink.isEmpty()) << c.name;
        EXPECT_GE(ink.top(), c.lineTop) << c.name;
        EXPECT_LT(ink.bottom(), c.lineTop + lineHeight) << c.name;
        if (c.alignment == kCellAlignLeft) {
            // The text starts 2 pixels inside the cell; 2 more are allowed because glyphs seldom
            // begin at the very edge of their box.
            EXPECT_GE(ink.left(), 5 + 2) << c.name;
            EXPECT_LE(ink.left(), 5 + 4) << c.name;
        } else {
            EXPECT_LE(ink.right(), 105 - 3) << c.name;
            EXPECT_GE(ink.right(), 105 - 6) << c.name;
        }
    }
}

TEST(CanvasRoutines, CellTextFillsWithTheBrushAndWrapsWithinTheCell)
{
    // A word-wrapped text and a text with a line break both stay inside their cell, also in a
    // cell larger than any drawn before.
    for (const QRect& cell : {QRect(2, 2, 50, 50), QRect(2, 2, 300, 200)}) {
        for (bool wordWrap : {true, false}) {
            QImage image = Paper(320, 220);
            QPainter p(&image);
            p.setFont(TestFont());
            p.setPen(Qt::black);
            p.setBrush(QColor(255, 255, 200));
            // The long text has 48 characters, about 576 pixels at this font size, so it has to
            // wrap even in the 300-pixel cell. The short one gets its second line from the line
            // break alone.
            const QString text = wordWrap ? QStringLiteral("土方开挖及回填工程量计算规则说明").repeated(3)
                                          : QStringLiteral("第一行\r\n第二行");
            WriteCellText(p, cell, 2, 2, text, kCellAlignLeft, wordWrap, false);
            p.end();
            SCOPED_TRACE(
                QStringLiteral("cell width %1, word wrap %2").arg(cell.width()).arg(wordWrap).toStdString());
            // The brush colour is not paper, so the bounds must equal the cell exactly: smaller
            // means a gap in the fill, larger means something was drawn outside.
            EXPECT_EQ(InkBounds(image), cell) << "the brush fills the whole cell";
            int textRows = 0;
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = cell.left(); x <= cell.right(); ++x)
                    if (qGray(image.pixel(x, y)) < 128) {
                        ++textRows;
                        // Each row is counted once, however many dark pixels it has. More dark
                        // rows than one line is high can only come from a second line.
                        break;
                    }
            EXPECT_GT(textRows, QFontMetrics(TestFont()).height()) << "more than one line of text";
        }
    }
    // Without a brush nothing is filled.
    QImage image = Paper(100, 30);
    QPainter p(&image);
    p.setFont(TestFont());
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    WriteCellText(p, QRect(0, 0, 100, 30), 2, 2, QStringLiteral("abc"), kCellAlignLeft, false, false);
    p.end();
    // The three letters are much narrower than 40 pixels, whereas a filled cell would give a width
    // of 100.
    EXPECT_LT(InkBounds(image).width(), 40);
}

TEST(CanvasRoutines, TransparentBitmaps)
{
    // A 4 × 3 bitmap: red, with a green bottom-left pixel and a blue top-right one.
    QImage bitmap(4, 3, QImage::Format_RGB32);
    bitmap.fill(Qt::red);
    bitmap.setPixelColor(0, 2, Qt::green);
    bitmap.setPixelColor(3, 0, Qt::blue);

    // Zero sizes draw the whole bitmap at its own size; the default colour keys on bottom-left.
    QImage image = Paper(10, 10);
    QPainter p(&image);
    StretchDrawBitmapTransparent(p, bitmap, clDefault, 2, 3, 0, 0, 0, 0, 0, 0);
    p.end();
    // The bounds keep the full 4 × 3 size although one corner is left out, because its row and its
    // column both hold other visible pixels.
    EXPECT_EQ(InkBounds(image), QRect(2, 3, 4, 3));
    EXPECT_EQ(image.pixelColor(2, 5), kPaper) << "the bottom-left colour is transparent";
    EXPECT_EQ(image.pixelColor(5, 3), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(3, 4), QColor(Qt::red));

    // An explicit colour (0x00BBGGRR: pure red) leaves out every red pixel; no colour keeps all.
    image = Paper(10, 10);
    p.begin(&image);
    DrawBitmapUnscaledTransparent(p, 0, 0, bitmap, clRed);
    p.end();
    EXPECT_EQ(image.pixelColor(1, 1), kPaper);
    EXPECT_EQ(image.pixelColor(0, 2), QColor(Qt::green));
    image = Paper(10, 10);
    p.begin(&image);
    DrawBitmapUnscaledTransparent(p, 0, 0, bitmap, clNone);
    p.end();
    EXPECT_EQ(image.pixelColor(1, 1), QColor(Qt::red));

    // A source area stretched to twice its size keeps whole pixels.
    image = Paper(10, 10);
    p.begin(&image);
    // The destination is 4 × 4 at the origin and the source 2 × 2 from (2, 0). The blue pixel at
    // (3, 0) thus covers columns 2 to 3 and rows 0 to 1; smooth scaling would blend it with the
    // red beside it.
    StretchDrawBitmapTransparent(p, bitmap, clNone, 0, 0, 4, 4, 2, 0, 2, 2);
    p.end();
    EXPECT_EQ(image.pixelColor(3, 0), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(2, 1), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(1, 1), QColor(Qt::red));
    EXPECT_EQ(InkBounds(image), QRect(0, 0, 4, 4));
}

TEST(CanvasRoutines, GraphicCentredAndClipped)
{
    // A QPixmap needs a running QGuiApplication, so this test cannot run under a plain test main.
    QPixmap graphic(6, 4);
    graphic.fill(Qt::black);
    QImage image = Paper(20, 20);
    QPainter p(&image);
    DrawGraphicCentered(p, QRect(2, 2, 10, 10), graphic);
    p.end();
    // Centred: 2 + (10 - 6) / 2 = 4 across and 2 + (10 - 4) / 2 = 5 down.
    EXPECT_EQ(InkBounds(image), QRect(4, 5, 6, 4));
    image = Paper(20, 20);
    p.begin(&image);
    DrawGraphicCentered(p, QRect(2, 2, 4, 2), graphic);
    p.end();
    // A graphic larger than its cell is cut and not scaled down. It is solid black, so the visible
    // part must fill the cell exactly.
    EXPECT_EQ(InkBounds(image), QRect(2, 2, 4, 2)) << "larger than its cell: clipped";
}
