// The shared canvas routines every grid paints its cells with: transparent bitmaps, cell texts,
// wrapped texts, centred pictures, check glyphs and the dotted lines of tree views.
#pragma once

#include "uColor.h"

#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QString>

class QPainter;

// Alignment values of these routines: 0 left, 1 right, 2 centre (the core's `TAlignment`
// values convert as they are).
constexpr int kCellAlignLeft = 0;
constexpr int kCellAlignRight = 1;
constexpr int kCellAlignCenter = 2;

// Draws the source rectangle of `Bitmap`, stretched to the destination rectangle, leaving the
// destination visible where the source has `TransparentColor`. A destination width or height of
// 0 or less takes the bitmap's; a source width or height of 0 or less takes the whole bitmap.
// `clNone` draws a plain copy; `clDefault` keys on the bitmap's bottom-left pixel; a monochrome
// bitmap always keys on white. Stretching keeps whole pixels (no smoothing).
void StretchDrawBitmapTransparent(QPainter& Dest, const QImage& Bitmap, TColor TransparentColor, int DstX,
    int DstY, int DstW, int DstH, int SrcX, int SrcY, int SrcW, int SrcH);
// The whole bitmap, unscaled, at (X, Y), with its transparent colour left out.
void DrawBitmapUnscaledTransparent(
    QPainter& Dest, int X, int Y, const QImage& Bitmap, TColor TransparentColor);

// Writes `Text` clipped to `Rect`, DX pixels from the left and DY from the top, in the painter's
// font and pen colour, over the painter's brush (no fill for Qt::NoBrush). One line without
// word wrap: left at Rect.left + DX, right ending 3 pixels before the right edge, or centred on
// the rectangle. Wrapped text, or text holding a line break, is laid out in the area from
// (DX, DY) to one pixel short of the rectangle's right and bottom edges, long words broken as an
// edit control breaks them, and a last line that would show only in part is left out.
void WriteCellText(QPainter& Canvas, const QRect& Rect, int DX, int DY, const QString& Text, int Alignment,
    bool WordWrap, bool RightToLeft);
// `WriteCellText` with DX 2 and DY by `VerticalPlacement`: 0 top (2), 1 centred on one line's
// height (at least 1), anything else bottom (at least 2).
void DrawCellText(QPainter& Grid, const QString& Text, const QRect& Rect, int Alignment,
    int VerticalPlacement, bool WordWrap);
// Draws `Text` in `Rect`, centred vertically when it is lower than the rectangle and moved by
// (1, 1) when `Shifted` (a pressed button); clipped to that rectangle. Returns true when the text
// does not fit: taller than the rectangle, or (without word wrap) wider.
bool DrawWrapText(
    QPainter& Canvas, const QRect& Rect, int Alignment, const QString& Text, bool WordWrap, bool Shifted);
// The graphic unscaled, centred on the rectangle and clipped to it.
void DrawGraphicCentered(QPainter& Grid, const QRect& Rect, const QPixmap& Graphic);
// The check box or radio glyph of that state, its left edge at Rect.left, centred vertically,
// clipped to the rectangle.
void DrawCheckGlyph(QPainter& Canvas, const QRect& Rect, bool Enabled, bool Checked, bool Radio);
// Every other pixel of row Y in the pen colour, from X1 + 2 to X2 inclusive; nothing when
// X2 < X1 + 2.
void DrawDotHorzLine(QPainter& Canvas, int X1, int X2, int Y);
// The pixels (X, y) for y from Y1 to Y2 in the pen colour where y mod 3 = 1; the first row too
// when `WithFirst` and (`FirstAlways` or Y1 mod 3 = 2); the last row too when `WithLast`.
void DrawDotVertLine(
    QPainter& Canvas, int Y1, int Y2, int X, bool FirstAlways, bool WithFirst, bool WithLast);
