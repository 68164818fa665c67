// The shared canvas routines; see uSCommDef_Canvas.h. Texts are laid out line by line with
// QTextLayout so that wrapping, alignment and the hidden partial last line follow one rule.
#include "uSCommDef_Canvas.h"

#include "uGuiColors.h"
#include "uResources.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <QRegularExpression>
#include <QTextLayout>

#include <memory>
#include <vector>

namespace {

// Exclusive right and bottom edges, as the cell placements count them.
int rightEdge(const QRect& r)
{
    // Adds the width because QRect::right() is historically left + width - 1, one pixel less than
    // the placements need.
    return r.x() + r.width();
}

int bottomEdge(const QRect& r)
{
    return r.y() + r.height();
}

// Text broken into lines for a width: each paragraph (split at CR LF, CR or LF) one layout.
struct TCellTextLayout {
    // Held by pointer because a QTextLayout cannot be copied; the lines drawn later belong to
    // these objects, so they must live until drawing is done.
    std::vector<std::unique_ptr<QTextLayout>> Paragraphs;
    int LineCount = 0;
    qreal Width = 0; // the widest line
};

// Line positions count down from 0 through all paragraphs, relative to the text's own origin;
// drawCellTextLines adds the real origin. An empty paragraph still yields one line, so blank lines
// keep their height.
TCellTextLayout layOutCellText(
    const QFont& font, const QString& text, int width, int alignment, bool wordWrap, bool rightToLeft)
{
    // CR LF must come first in the alternation, or the pair would count as two breaks and add an
    // empty line.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    const QFontMetrics fm(font);
    QTextOption option;
    option.setWrapMode(wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setTabStopDistance(8 * fm.averageCharWidth());
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    TCellTextLayout result;
    int y = 0;
    for (const QString& paragraph : text.split(lineBreak)) {
        auto layout = std::make_unique<QTextLayout>(paragraph, font);
        layout->setTextOption(option);
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            // Without wrapping the line gets a practically unlimited width, and alignment is
            // worked out below from `width` instead. The lower bound of 1 covers areas with no
            // room left.
            line.setLineWidth(wordWrap ? std::max(1, width) : 1e6);
            const qreal natural = line.naturalTextWidth();
            qreal x = 0;
            if (alignment == kCellAlignRight)
                x = width - natural;
            else if (alignment == kCellAlignCenter)
                x = (width - natural) / 2;
            // Whole pixels, rounded to the left: width 50 and a natural width of 30.4 give 19.6
            // for right alignment, so 19. Text wider than the area gets a negative x and sticks
            // out on the left.
            line.setPosition(QPointF(std::floor(x), y));
            // The step is the font height, not the line's own, because drawCellTextLines and
            // DrawWrapText reckon with the same height.
            y += fm.height();
            result.Width = std::max(result.Width, natural);
            ++result.LineCount;
        }
        layout->endLayout();
        result.Paragraphs.push_back(std::move(layout));
    }
    return result;
}

// Draws laid-out lines from `origin`, clipped to `clip`; with `hidePartialLast`, a line after
// the first that would reach below the clip's bottom is left out, as an edit control does.
void drawCellTextLines(
    QPainter& p, const TCellTextLayout& text, QPoint origin, const QRect& clip, bool hidePartialLast)
{
    // The painter must still have the font the text was laid out in, or this height and the stored
    // positions disagree.
    const int lineHeight = QFontMetrics(p.font()).height();
    p.save();
    p.setClipRect(clip, Qt::IntersectClip);
    // Counts across paragraphs, so only the very first line of the whole text is exempt from the
    // partial-line rule.
    int index = 0;
    for (const auto& layout : text.Paragraphs) {
        for (int i = 0; i < layout->lineCount(); ++i, ++index) {
            const QTextLine line = layout->lineAt(i);
            const int top = origin.y() + int(line.y());
            // With 16-pixel lines and a clip 40 high, the lines at 0 and 16 are drawn and the one
            // at 32 is dropped, since it would end at 48. The break leaves one paragraph only, but
            // later ones lie lower and stop at the same tests.
            if (hidePartialLast && index > 0 && top + lineHeight > bottomEdge(clip))
                break;
            if (top >= bottomEdge(clip))
                break;
            line.draw(&p, origin);
        }
    }
    p.restore();
}

// Sets the given pixels in the pen colour, one pixel each, whatever the pen's width.
void setPixels(QPainter& p, const QPolygon& points)
{
    if (points.isEmpty())
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(p.pen().color(), 1));
    p.drawPoints(points);
    p.restore();
}

// A plain copy of the bitmap's source area with the pixels of `key` made fully transparent.
QImage keyedOut(const QImage& source, QRgb key)
{
    // This format guarantees one QRgb per pixel, which the cast below relies on, also for
    // monochrome or palette sources.
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    // Alpha is left out of the comparison, so a pixel matches by colour alone.
    const QRgb rgbKey = key & 0xFFFFFF;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] & 0xFFFFFF) == rgbKey)
                line[x] = 0;
        }
    }
    return image;
}

} // namespace

void StretchDrawBitmapTransparent(QPainter& Dest, const QImage& Bitmap, TColor TransparentColor, int DstX,
    int DstY, int DstW, int DstH, int SrcX, int SrcY, int SrcW, int SrcH)
{
    if (Bitmap.isNull())
        return;
    // The default is the whole bitmap's size, even when only a part is drawn: a 16-pixel source
    // from a 64-pixel bitmap is then stretched to 64.
    if (DstW <= 0)
        DstW = Bitmap.width();
    if (DstH <= 0)
        DstH = Bitmap.height();
    // One missing dimension discards the whole source rectangle, its origin included.
    if (SrcW <= 0 || SrcH <= 0) {
        SrcX = 0;
        SrcY = 0;
        SrcW = Bitmap.width();
        SrcH = Bitmap.height();
    }
    const bool monochrome = Bitmap.depth() == 1;
    QImage source = Bitmap.copy(SrcX, SrcY, SrcW, SrcH);
    // The key is read from the full bitmap, not from the cut-out area, so `clDefault` gives the
    // same colour for each part of a picture strip.
    if (TransparentColor != clNone) {
        QRgb key = 0;
        if (monochrome)
            key = qRgb(255, 255, 255);
        else if (TransparentColor == clDefault)
            key = Bitmap.pixel(0, Bitmap.height() - 1);
        else
            key = platform::gui::ColorToQColor(TransparentColor).rgb();
        source = keyedOut(source, key);
    }
    Dest.save();
    // Smoothing would blend key-coloured edges into their neighbours after keying.
    Dest.setRenderHint(QPainter::SmoothPixmapTransform, false);
    Dest.drawImage(QRect(DstX, DstY, DstW, DstH), source);
    Dest.restore();
}

void DrawBitmapUnscaledTransparent(
    QPainter& Dest, int X, int Y, const QImage& Bitmap, TColor TransparentColor)
{
    StretchDrawBitmapTransparent(Dest, Bitmap, TransparentColor, X, Y, Bitmap.width(), Bitmap.height(), 0, 0,
        Bitmap.width(), Bitmap.height());
}

void WriteCellText(QPainter& Canvas, const QRect& Rect, int DX, int DY, const QString& Text, int Alignment,
    bool WordWrap, bool RightToLeft)
{
    const QBrush brush = Canvas.brush();
    const bool multiline = WordWrap || Text.contains(QLatin1Char('\r')) || Text.contains(QLatin1Char('\n'));
    // Only the brush's colour is used; a pattern is filled solid.
    if (brush.style() != Qt::NoBrush)
        Canvas.fillRect(Rect, QBrush(brush.color()));
    if (!multiline) {
        // DX matters for left alignment only. Right-aligned text 40 wide in a cell from 10 to 110
        // starts at 110 - 40 - 3 = 67.
        const int textWidth = QFontMetrics(Canvas.font()).horizontalAdvance(Text);
        int left = Rect.left() + DX;
        if (Alignment == kCellAlignRight)
            left = rightEdge(Rect) - textWidth - 3;
        else if (Alignment == kCellAlignCenter)
            left = Rect.left() + Rect.width() / 2 - textWidth / 2;
        // Laid out as left-aligned because `left` already holds the alignment.
        const TCellTextLayout text
            = layOutCellText(Canvas.font(), Text, textWidth, kCellAlignLeft, false, RightToLeft);
        drawCellTextLines(Canvas, text, QPoint(left, Rect.top() + DY), Rect, false);
        return;
    }
    // The text area runs from (DX, DY) to one pixel short of the cell's right and bottom edges.
    const int width = Rect.width() - 1 - DX;
    const TCellTextLayout text = layOutCellText(Canvas.font(), Text, width, Alignment, WordWrap, RightToLeft);
    // `width` may be negative in a narrow cell, so the clip area is held at zero or more.
    const QRect area(
        Rect.left() + DX, Rect.top() + DY, std::max(0, width), std::max(0, Rect.height() - 1 - DY));
    drawCellTextLines(Canvas, text, area.topLeft(), area, WordWrap);
}

void DrawCellText(QPainter& Grid, const QString& Text, const QRect& Rect, int Alignment,
    int VerticalPlacement, bool WordWrap)
{
    const int height = Rect.height();
    // One line's height even for wrapped text, which therefore starts where a single line would
    // and runs downwards. Centred, a 20-pixel cell with 15-pixel text gives dy 2; bottom gives 5.
    const int textHeight = QFontMetrics(Grid.font()).height();
    int dy = 2;
    if (VerticalPlacement == 1)
        dy = std::max((height - textHeight) / 2, 1);
    else if (VerticalPlacement != 0)
        dy = std::max(height - textHeight, 2);
    WriteCellText(Grid, Rect, 2, dy, Text, Alignment, WordWrap, false);
}

bool DrawWrapText(
    QPainter& Canvas, const QRect& Rect, int Alignment, const QString& Text, bool WordWrap, bool Shifted)
{
    const TCellTextLayout text
        = layOutCellText(Canvas.font(), Text, Rect.width(), Alignment, WordWrap, false);
    const int textHeight = text.LineCount * QFontMetrics(Canvas.font()).height();
    const int measuredRight = Rect.left() + int(std::ceil(text.Width));
    // Judged against the unmoved rectangle, so `Shifted` does not affect the result.
    const bool doesNotFit = textHeight > Rect.height() || measuredRight > rightEdge(Rect);
    QRect target = Rect;
    // The whole rectangle moves, not just the text origin, so the clip and the partial-line limit
    // move with it. Text of 30 in a height of 40 goes down by 5; taller text stays at the top.
    if (Rect.height() - textHeight > 0)
        target.translate(0, (Rect.height() - textHeight) / 2);
    if (Shifted)
        target.translate(1, 1);
    drawCellTextLines(Canvas, text, target.topLeft(), target, true);
    return doesNotFit;
}

void DrawGraphicCentered(QPainter& Grid, const QRect& Rect, const QPixmap& Graphic)
{
    if (Graphic.isNull())
        return;
    Grid.save();
    Grid.setClipRect(Rect, Qt::IntersectClip);
    // A graphic larger than the rectangle starts outside it and is trimmed on both sides by the
    // clip.
    Grid.drawPixmap((Rect.left() + rightEdge(Rect) - Graphic.width()) / 2,
        (Rect.top() + bottomEdge(Rect) - Graphic.height()) / 2, Graphic);
    Grid.restore();
}

void DrawCheckGlyph(QPainter& Canvas, const QRect& Rect, bool Enabled, bool Checked, bool Radio)
{
    const QPixmap glyph = platform::gui::CheckGlyph(Enabled, Checked, Radio);
    Canvas.save();
    Canvas.setClipRect(Rect, Qt::IntersectClip);
    // An 11-pixel glyph in a 20-pixel row leaves 4 pixels above and 5 below.
    Canvas.drawPixmap(Rect.left(), Rect.top() + (Rect.height() - glyph.height()) / 2, glyph);
    Canvas.restore();
}

void DrawDotHorzLine(QPainter& Canvas, int X1, int X2, int Y)
{
    QPolygon points;
    // The pattern hangs on X1, not on the canvas: X1 = 10 and X2 = 15 give dots at 12 and 14.
    for (int x = X1 + 2; x <= X2; x += 2)
        points << QPoint(x, Y);
    setPixels(Canvas, points);
}

// The pattern depends on the absolute y, so segments drawn separately for neighbouring rows join
// without a break in the rhythm.
void DrawDotVertLine(QPainter& Canvas, int Y1, int Y2, int X, bool FirstAlways, bool WithFirst, bool WithLast)
{
    // Rows above the canvas keep the same pattern as those below it.
    const auto mod3 = [](int y) { return ((y % 3) + 3) % 3; };
    QPolygon points;
    for (int y = Y1; y <= Y2; ++y) {
        // For Y1 = 5 and Y2 = 9 the pattern gives 7; `WithFirst` adds 5, as 5 mod 3 = 2, and
        // `WithLast` adds 9. From Y1 = 6 the first row needs `FirstAlways` too, since its
        // neighbour 7 is already a dot.
        const bool dot = mod3(y) == 1 || (WithFirst && y == Y1 && (FirstAlways || mod3(y) == 2))
            || (WithLast && y == Y2);
        if (dot)
            points << QPoint(X, y);
    }
    setPixels(Canvas, points);
}
