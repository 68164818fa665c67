// Drawing of the program's pictures; see uResources.h. Every picture is drawn once into a
// QImage and kept; pixmaps are made from it on request.
#include "uResources.h"

#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <functional>
#include <stdexcept>

namespace platform::gui {

namespace {

// Draws small pictures in code and hands them out by name. A bitmap request looks in a cache
// first, then finds the name's painter in a static list, runs it and keeps the QImage; each call
// converts that image to a new pixmap. Cursors come from a second list that pairs a hot spot with
// a drawing function. In both lookups a name must match exactly, and an unknown one throws
// std::logic_error. The check glyphs are numbered by three bits, and the name array, the painters
// and the name lookup all rely on that numbering.
const QColor kBlue(0x2B, 0x6C, 0xC4);
const QColor kDarkBlue(0x1A, 0x4A, 0x94);
const QColor kLightBlue(0xD6, 0xE7, 0xF8);
const QColor kGrey(0x9A, 0x9A, 0x9A);
const QColor kDarkGrey(0x78, 0x78, 0x78);
const QColor kPaleGrey(0xF0, 0xF0, 0xF0);

QImage blank(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so without this fill whatever a painter leaves
    // untouched would show as garbage.
    image.fill(Qt::transparent);
    return image;
}

// Lines drawn on the pixel grid: a 1-pixel pen with no antialiasing, so small glyphs stay crisp.
QPen pixelPen(const QColor& color)
{
    QPen pen(color, 1);
    // Cosmetic keeps the line one device pixel wide whatever transform the painter has.
    pen.setCosmetic(true);
    return pen;
}

// A tree node button: a framed square with a minus, plus a vertical bar for "collapsed".
QImage nodeButton(int size, bool collapsed, bool hot)
{
    QImage image = blank(size, size);
    QPainter p(&image);
    const int last = size - 1;
    // Sizes are odd (9 and 11), so the bars have a true centre: size 9 gives last 8 and mid 4, and
    // the minus runs from 2 to 6 with two pixels free at either end.
    const int mid = size / 2;
    if (hot) {
        QLinearGradient fill(0, 0, 0, size);
        fill.setColorAt(0, Qt::white);
        fill.setColorAt(1, kLightBlue);
        p.fillRect(1, 1, last - 1, last - 1, fill);
    } else {
        p.fillRect(1, 1, last - 1, last - 1, Qt::white);
    }
    p.setPen(pixelPen(hot ? kBlue : kGrey));
    // With a 1-pixel pen drawRect covers one pixel more than its width, so passing `last` (8 for
    // size 9) frames pixels 0 to 8; the fill above covers only 1 to 7.
    p.drawRect(0, 0, last, last);
    p.setPen(pixelPen(hot ? kDarkBlue : Qt::black));
    p.drawLine(2, mid, last - 2, mid);
    if (collapsed)
        p.drawLine(mid, 2, mid, last - 2);
    return image;
}

QImage selectMark()
{
    QImage image = blank(47, 44);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, 44);
    fill.setColorAt(0, QColor(0xF4, 0xF9, 0xFF));
    fill.setColorAt(0.5, QColor(0x9C, 0xC4, 0xF0));
    fill.setColorAt(1, kBlue);
    p.setBrush(fill);
    p.setPen(QPen(kDarkBlue, 1));
    // The half-pixel offset centres the 1-pixel outline on pixel centres, so with antialiasing it
    // fills whole pixels instead of smearing over two.
    p.drawRoundedRect(QRectF(0.5, 0.5, 46, 43), 3, 3);
    return image;
}

// Check box (square) or radio button (round), 11 × 11, by the state it shows.
QImage checkGlyph(bool enabled, bool checked, bool radio)
{
    QImage image = blank(11, 11);
    QPainter p(&image);
    const QColor frame = enabled ? kBlue : kGrey;
    const QColor mark = enabled ? kDarkBlue : kDarkGrey;
    if (radio) {
        // The round form needs antialiasing and half-pixel boxes; the square form below is drawn
        // on the pixel grid without it. Three concentric discs, 10, 6 and 4 wide, make the ring,
        // the white inside and the dot.
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(frame, 1));
        p.setBrush(enabled ? kLightBlue : kPaleGrey);
        p.drawEllipse(QRectF(0.5, 0.5, 10, 10));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(2.5, 2.5, 6, 6));
        if (checked) {
            p.setBrush(mark);
            p.drawEllipse(QRectF(3.5, 3.5, 4, 4));
        }
        return image;
    }
    p.fillRect(1, 1, 9, 9, enabled ? QColor(Qt::white) : kPaleGrey);
    p.setPen(pixelPen(frame));
    p.drawRect(0, 0, 10, 10);
    if (checked) {
        p.setPen(pixelPen(mark));
        // The tick is drawn twice, the second time one pixel lower, which makes it two pixels
        // thick: its corner lies at (4, 6) and then at (4, 7).
        for (int dy = 0; dy < 2; ++dy) {
            p.drawLine(2, 4 + dy, 4, 6 + dy);
            p.drawLine(4, 6 + dy, 8, 2 + dy);
        }
    }
    return image;
}

struct TSkinStyle {
    QColor Top, Bottom, Border;
    int Height;
    bool OpenBottom; // a tab: its bottom edge joins the page below
};

// One skin drawn whole (caps of 6 pixels and a middle of 8), then cut into its three parts.
QImage skinPart(const TSkinStyle& style, const QString& part)
{
    constexpr int cap = 6;
    constexpr int middle = 8;
    QImage whole = blank(cap * 2 + middle, style.Height);
    {
        // The inner scope ends the painter before parts are copied out of the image.
        QPainter p(&whole);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient fill(0, 0, 0, style.Height);
        fill.setColorAt(0, style.Top);
        fill.setColorAt(1, style.Bottom);
        const QRectF box(0.5, 0.5, whole.width() - 1, style.Height - (style.OpenBottom ? 0 : 1));
        QPainterPath path;
        // An open bottom pushes the box 4 pixels down, the corner radius. At height 23 its lower
        // edge lies at 27.5, so the bottom line and round corners fall outside the image and the
        // sides run straight to the last row.
        path.addRoundedRect(box.adjusted(0, 0, 0, style.OpenBottom ? 4 : 0), 4, 4);
        p.setClipRect(0, 0, whole.width(), style.Height);
        p.setBrush(fill);
        p.setPen(QPen(style.Border, 1));
        p.drawPath(path);
    }
    if (part == u"_Left")
        return whole.copy(0, 0, cap, style.Height);
    if (part == u"_Right")
        return whole.copy(cap + middle, 0, cap, style.Height);
    // Any other part name gets the centre: 4 columns from 6 + 4 - 2 = 8, clear of the round
    // corners, which end within the 6-pixel caps. The fill changes only vertically, so this strip
    // can be repeated or stretched sideways.
    return whole.copy(cap + middle / 2 - 2, 0, 4, style.Height);
}

const QHash<QString, TSkinStyle>& skins()
{
    // The keys must equal the base names used in `bitmapPainters`, which looks them up with
    // `value` and so gets an empty style, not an error, for a missing key.
    static const QHash<QString, TSkinStyle> table = {
        {QStringLiteral("PagesTitle_Bg"),
            {QColor(0xF6, 0xF9, 0xFD), QColor(0xD9, 0xE5, 0xF3), QColor(0xA9, 0xBF, 0xD9), 26, false}},
        {QStringLiteral("PagesTitle_Btn_Focus"),
            {Qt::white, QColor(0xF7, 0xFA, 0xFE), QColor(0x7F, 0x9D, 0xC6), 23, true}},
        {QStringLiteral("PagesTitle_Btn_Hot"),
            {QColor(0xFF, 0xF8, 0xE4), QColor(0xFF, 0xE3, 0x9B), QColor(0xE2, 0xB0, 0x4A), 23, true}},
    };
    return table;
}

// Indexed by enabled * 4 + checked * 2 + radio, so the order is fixed: 5 (enabled, not checked,
// radio) is "RUNCHECKED".
const char* const kCheckNames[8] = {"GRAYUNCHECKED", "RGRAYUNCHECKED", "GRAYCHECKED", "RGRAYCHECKED",
    "UNCHECKED", "RUNCHECKED", "CHECKED", "RCHECKED"};

using TPainter = std::function<QImage()>;

const QList<std::pair<QString, TPainter>>& bitmapPainters()
{
    static const QList<std::pair<QString, TPainter>> list = [] {
        // "COLLAPSE" names the state of the node, not the action: it draws the plus. The names
        // ending in A are the hot forms, 11 pixels instead of 9.
        QList<std::pair<QString, TPainter>> out = {
            {QStringLiteral("COLLAPSE"), [] { return nodeButton(9, true, false); }},
            {QStringLiteral("EXPAND"), [] { return nodeButton(9, false, false); }},
            {QStringLiteral("COLLAPSEA"), [] { return nodeButton(11, true, true); }},
            {QStringLiteral("EXPANDA"), [] { return nodeButton(11, false, true); }},
            {QStringLiteral("SELECTMARK"), [] { return selectMark(); }},
        };
        // The painters run long after these loops have ended, so they capture the index and the
        // names by value. Here the bits of `i` are taken apart again: 6 is enabled and checked,
        // not radio.
        for (int i = 0; i < 8; ++i)
            out.append({QLatin1String(kCheckNames[i]), [i] { return checkGlyph(i & 4, i & 2, i & 1); }});
        for (const char* base : {"PagesTitle_Bg", "PagesTitle_Btn_Focus", "PagesTitle_Btn_Hot"}) {
            for (const char* part : {"_Left", "_Right", "_Center"}) {
                const QString name = QLatin1String(base);
                const QString suffix = QLatin1String(part);
                out.append({name + suffix, [name, suffix] { return skinPart(skins().value(name), suffix); }});
            }
        }
        return out;
    }();
    return list;
}

// The usual pointer (tip at 1, 1), in black with a white outline.
void drawPointer(QPainter& p)
{
    const QPointF arrow[] = {{1, 1}, {1, 17}, {5, 13}, {8, 20}, {11, 19}, {8, 12}, {13, 12}};
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(Qt::black);
    p.drawPolygon(arrow, 7);
}

// A thick arrow pointing right across a 32 × 32 picture, its tip in pixel (23, 16).
void drawRightArrow(QPainter& p)
{
    const QPointF arrow[] = {{6, 13}, {16, 13}, {16, 8}, {24, 16}, {16, 24}, {16, 19}, {6, 19}};
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(Qt::black);
    p.drawPolygon(arrow, 7);
}

struct TCursorShape {
    QPoint HotSpot;
    std::function<void(QPainter&)> Draw;
};

const QList<std::pair<QString, TCursorShape>>& cursorShapes()
{
    static const QList<std::pair<QString, TCursorShape>> list = {
        {QStringLiteral("DRAGCOPY"),
            {{1, 1},
                [](QPainter& p) {
                    drawPointer(p);
                    // The caller turns antialiasing on for the pointer; it goes off here so the
                    // box and its plus stay sharp.
                    p.setRenderHint(QPainter::Antialiasing, false);
                    p.setPen(pixelPen(Qt::black));
                    p.setBrush(Qt::white);
                    p.drawRect(15, 19, 10, 10);
                    p.drawLine(18, 24, 22, 24);
                    p.drawLine(20, 22, 20, 26);
                }}},
        {QStringLiteral("DRAGCLIP"),
            {{1, 1},
                [](QPainter& p) {
                    drawPointer(p);
                    p.setRenderHint(QPainter::Antialiasing, false);
                    QPen dashed = pixelPen(Qt::black);
                    dashed.setDashPattern({2, 2});
                    p.setPen(dashed);
                    p.setBrush(Qt::white);
                    p.drawRect(15, 19, 10, 10);
                }}},
        {QStringLiteral("RIGHTARROW"), {{23, 16}, [](QPainter& p) { drawRightArrow(p); }}},
        {QStringLiteral("DOWNARROW"),
            {{15, 23},
                [](QPainter& p) {
                    // The right arrow turned a quarter clockwise: (x, y) → (32 − y, x).
                    p.translate(32, 0);
                    // The rotation acts on the points first, then the translation: the tip (24,
                    // 16) becomes (-16, 24) and then (16, 24). The hot spot is a pixel, not a
                    // point: pixel (23, 16) spans 16 to 17 down, which turns into 15 to 16 across,
                    // hence (15, 23).
                    p.rotate(90);
                    drawRightArrow(p);
                }}},
    };
    return list;
}

// The reference points into the static list, so it stays valid after the call.
const TCursorShape& cursorShape(const QString& name)
{
    for (const auto& [key, shape] : cursorShapes()) {
        if (key == name)
            return shape;
    }
    throw std::logic_error("unknown cursor resource: " + name.toStdString());
}

QImage cachedImage(const QString& name)
{
    static QHash<QString, QImage> cache;
    if (auto it = cache.constFind(name); it != cache.constEnd())
        return *it;
    for (const auto& [key, paint] : bitmapPainters()) {
        // Painting happens on the first request only. The returned QImage shares its data with the
        // cached one until either is changed, so the copy is cheap.
        if (key == name)
            return *cache.insert(name, paint());
    }
    throw std::logic_error("unknown bitmap resource: " + name.toStdString());
}

} // namespace

QPixmap ResourceBitmap(const QString& name)
{
    return QPixmap::fromImage(cachedImage(name));
}

QStringList ResourceBitmapNames()
{
    QStringList names;
    // Reads only the names, so listing them draws nothing; the order is that of the painter list.
    for (const auto& entry : bitmapPainters())
        names.append(entry.first);
    return names;
}

QPixmap ResourceCursorPixmap(const QString& name)
{
    const TCursorShape& shape = cursorShape(name);
    QImage image = blank(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    shape.Draw(p);
    // Ends painting explicitly, since the painter would otherwise still be active on the image
    // while it is converted.
    p.end();
    return QPixmap::fromImage(image);
}

QCursor ResourceCursor(const QString& name)
{
    // The name is looked up again for the pixmap; an unknown one already throws here.
    const QPoint hot = cursorShape(name).HotSpot;
    return QCursor(ResourceCursorPixmap(name), hot.x(), hot.y());
}

QStringList ResourceCursorNames()
{
    QStringList names;
    for (const auto& entry : cursorShapes())
        names.append(entry.first);
    return names;
}

QString CheckGlyphName(bool enabled, bool checked, bool radio)
{
    return QLatin1String(kCheckNames[int(enabled) * 4 + int(checked) * 2 + int(radio)]);
}

QPixmap CheckGlyph(bool enabled, bool checked, bool radio)
{
    // The name is always found, because all eight combinations are registered from the same array.
    return ResourceBitmap(CheckGlyphName(enabled, checked, radio));
}

} // namespace platform::gui
