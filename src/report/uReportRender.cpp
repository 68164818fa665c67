// The page renderer: background, fills, frames, wrapped aligned clipped text, pictures, rich
// documents, check glyphs and lines of a prepared page, in units scaled onto the device.
#include "uReportRender.h"

#include "uPdfPageView.h"
#include "uRtfReader.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

#include <algorithm>

namespace {

// Point sizes are meant on a 96-dpi device: on another the size is corrected so the painter's
// unit scale alone decides the text's size.
QFont DeviceFont(QPainter& APainter, const QFont& AFont)
{
    // The painter turns points into pixels by the device's dpi, and the unit scale then multiplies
    // that again. At 1200 dpi a 12 pt font becomes 0.96 pt, which the device resolves to 16 units,
    // the same as 12 pt at 96 dpi. Without a device, 96 dpi is assumed and the font stays as it
    // is.
    QFont font = AFont;
    const int dpi = APainter.device() ? APainter.device()->logicalDpiY() : 96;
    if (dpi > 0 && dpi != 96)
        font.setPointSizeF(AFont.pointSizeF() * 96.0 / dpi);
    return font;
}

// Empty or unparsable text gives an invalid colour, which the callers test with isValid(): fills
// and frames are then skipped, while a line falls back to black.
QColor ColorOf(const QString& AText)
{
    return AText.isEmpty() ? QColor() : QColor::fromString(AText);
}

void DrawMemo(QPainter& APainter, const TPreparedObject& AObject)
{
    const QFont font = ReportMemoFont(AObject.FontName, AObject.FontSize, AObject.FontBold);
    const QRectF inner
        = AObject.Rect.adjusted(ReportMemoPadding, ReportMemoPadding, -ReportMemoPadding, -ReportMemoPadding);
    // Lines are broken with the uncorrected font, because the rectangle is in units; only the
    // drawing below takes DeviceFont.
    const QStringList lines = ReportTextLines(AObject.Text, font, inner.width(), AObject.WordWrap);
    const double lineHeight = ReportLineHeight(font);
    const double textHeight = lines.size() * lineHeight;
    // Text taller than the box gives a negative offset: with 40 units inside and 60 of text,
    // centring starts 10 above the top, so both ends overflow equally, while bottom alignment
    // keeps the last lines.
    double y = inner.top();
    if (AObject.VAlign == vaCenter)
        y += (inner.height() - textHeight) / 2;
    else if (AObject.VAlign == vaBottom)
        y += inner.height() - textHeight;
    // No word-wrap flag, as the lines are already broken. TextDontClip keeps a line's own
    // rectangle from cutting its glyphs; the clip set below does the cutting, at the object's edge
    // rather than at the padding.
    int flags = Qt::AlignVCenter | Qt::TextDontClip;
    switch (AObject.HAlign) {
    case haCenter:
        flags |= Qt::AlignHCenter;
        break;
    case haRight:
        flags |= Qt::AlignRight;
        break;
    case haJustify:
        flags |= Qt::AlignJustify;
        break;
    default:
        flags |= Qt::AlignLeft;
    }
    APainter.save();
    APainter.setClipRect(AObject.Rect, Qt::IntersectClip);
    APainter.setFont(DeviceFont(APainter, font));
    APainter.setPen(Qt::black);
    for (const QString& line : lines) {
        APainter.drawText(QRectF(inner.left(), y, inner.width(), lineHeight), flags, line);
        y += lineHeight;
    }
    APainter.restore();
}

void DrawPicture(
    QPainter& APainter, const QRectF& ARect, const QByteArray& ABytes, bool AKeepAspect, bool ACenter)
{
    QImage image;
    // Missing or undecodable bytes draw nothing; the object's fill and frame still appear.
    if (ABytes.isEmpty() || !image.loadFromData(ABytes))
        return;
    QRectF target = ARect;
    if (AKeepAspect) {
        QSizeF size = image.size();
        // Fits the picture inside the rectangle, enlarging it if needed: 400x200 in 100x100
        // becomes 100x50, moved down 25 when centred and left at the top otherwise.
        size.scale(ARect.size(), Qt::KeepAspectRatio);
        target.setSize(size);
        if (ACenter)
            target.moveCenter(ARect.center());
    }
    APainter.save();
    APainter.setClipRect(ARect, Qt::IntersectClip);
    APainter.setRenderHint(QPainter::SmoothPixmapTransform);
    APainter.drawImage(target, image);
    APainter.restore();
}

void DrawRich(QPainter& APainter, const TPreparedObject& AObject)
{
    QTextDocument document;
    document.setDocumentMargin(ReportMemoPadding);
    document.setDefaultFont(DeviceFont(APainter, ReportRichDefaultFont()));
    // The layout must measure by the same device whose dpi DeviceFont corrected for, or the
    // default font would come out at the wrong size.
    document.documentLayout()->setPaintDevice(APainter.device());
    SetRichText(document, AObject.RichHtml);
    document.setTextWidth(AObject.Rect.width());
    APainter.save();
    // The layout draws from its own origin, so the painter moves first and the clip below is given
    // in document coordinates.
    APainter.translate(AObject.Rect.topLeft());
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(QPointF(0, 0), AObject.Rect.size());
    APainter.setClipRect(context.clip, Qt::IntersectClip);
    document.documentLayout()->draw(&APainter, context);
    APainter.restore();
}

void DrawCheck(QPainter& APainter, const TPreparedObject& AObject)
{
    const double side = std::min(AObject.Rect.width(), AObject.Rect.height());
    QRectF box(0, 0, side, side);
    box.moveCenter(AObject.Rect.center());
    APainter.save();
    APainter.setPen(QPen(Qt::black, 1));
    APainter.setBrush(Qt::NoBrush);
    APainter.drawRect(box);
    if (AObject.Checked) {
        QPainterPath tick;
        tick.moveTo(box.left() + side * 0.2, box.top() + side * 0.5);
        tick.lineTo(box.left() + side * 0.42, box.top() + side * 0.75);
        tick.lineTo(box.left() + side * 0.8, box.top() + side * 0.25);
        // The stroke grows with the box but never drops below 1 unit: a side of 16 gives 2, a side
        // under 8 gives 1.
        APainter.setPen(QPen(Qt::black, std::max(1.0, side / 8), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        APainter.drawPath(tick);
    }
    APainter.restore();
}

void DrawLine(QPainter& APainter, const TPreparedObject& AObject)
{
    QColor color = ColorOf(AObject.Color);
    APainter.save();
    APainter.setPen(QPen(color.isValid() ? color : QColor(Qt::black), AObject.LineWidth));
    const QRectF& r = AObject.Rect;
    if (AObject.Diagonal)
        APainter.drawLine(r.topLeft(), r.bottomRight());
    else if (r.width() >= r.height())
        APainter.drawLine(QPointF(r.left(), r.top()), QPointF(r.right(), r.top()));
    else
        APainter.drawLine(QPointF(r.left(), r.top()), QPointF(r.left(), r.bottom()));
    APainter.restore();
}

} // namespace

void RenderPreparedPage(QPainter& APainter, const TPreparedPage& APage, double AScale)
{
    APainter.save();
    APainter.scale(AScale, AScale);
    APainter.setRenderHint(QPainter::Antialiasing);
    APainter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF paper(0, 0, APage.WidthUnits(), APage.HeightUnits());
    const QColor background = ColorOf(APage.BackgroundColor);
    if (background.isValid())
        APainter.fillRect(paper, background);
    if (!APage.BackgroundPicture.isEmpty())
        DrawPicture(APainter, paper, APage.BackgroundPicture, false, false);
    // List order is stacking order: later objects cover earlier ones. Within an object the fill
    // comes first and the frame last, so the content cannot hide the frame.
    for (const TPreparedObject& object : APage.Objects) {
        const QColor fill = ColorOf(object.FillColor);
        if (fill.isValid())
            APainter.fillRect(object.Rect, fill);
        switch (object.Kind) {
        case pkMemo:
            DrawMemo(APainter, object);
            break;
        case pkCheckBox:
            DrawCheck(APainter, object);
            break;
        case pkPicture:
            DrawPicture(APainter, object.Rect, object.Picture, object.KeepAspectRatio, object.Center);
            break;
        case pkRich:
            DrawRich(APainter, object);
            break;
        case pkPageSet:
            DrawPageSetObject(APainter, object);
            break;
        case pkLine:
            DrawLine(APainter, object);
            break;
        }
        const QColor frame = ColorOf(object.FrameColor);
        if (frame.isValid() && object.Kind != pkLine) {
            APainter.save();
            APainter.setPen(QPen(frame, 1));
            APainter.setBrush(Qt::NoBrush);
            APainter.drawRect(object.Rect);
            APainter.restore();
        }
    }
    APainter.restore();
}

QImage RenderPreparedPageImage(const TPreparedPage& APage, double AZoom)
{
    // Rounded up so that a fraction of a pixel at the right or bottom is not lost: 992.5 becomes
    // 993.
    const QSize size(qCeil(APage.WidthUnits() * AZoom), qCeil(APage.HeightUnits() * AZoom));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // The resolution follows the zoom, and DeviceFont reads it back as the dpi: at zoom 2 a 12 pt
    // font is set to 6 pt at 192 dpi, 16 units, which the scale doubles to 32 pixels.
    image.setDotsPerMeterX(qRound(96 * AZoom / 0.0254));
    image.setDotsPerMeterY(qRound(96 * AZoom / 0.0254));
    // A new QImage holds uninitialised pixels, and a page without a background colour paints none
    // of its own.
    image.fill(Qt::white);
    QPainter painter(&image);
    RenderPreparedPage(painter, APage, AZoom);
    // Ends painting before the image is handed to the caller.
    painter.end();
    return image;
}
