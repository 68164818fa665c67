// The program's own pictures: tree buttons, the selection mark, the check glyphs, the page
// title skins and the cursors, all drawn here with QPainter (nothing taken from any platform).
#pragma once

#include <QCursor>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace platform::gui {

// The bitmap of a resource name ("COLLAPSE", "CHECKED", "PagesTitle_Bg_Left"...), transparent
// where nothing is drawn. An unknown name is a programming error: throws std::logic_error.
QPixmap ResourceBitmap(const QString& name);
// Every bitmap name, in a fixed order.
QStringList ResourceBitmapNames();

// The cursor of a resource name ("DRAGCOPY", "DRAGCLIP", "RIGHTARROW", "DOWNARROW"), and its
// picture; an unknown name throws std::logic_error.
QCursor ResourceCursor(const QString& name);
QPixmap ResourceCursorPixmap(const QString& name);
QStringList ResourceCursorNames();

// The resource names of the eight check glyphs by table position Enabled × 4 + Checked × 2 + Radio.
QString CheckGlyphName(bool enabled, bool checked, bool radio);
// The glyph (11 × 11) at that position.
QPixmap CheckGlyph(bool enabled, bool checked, bool radio);

} // namespace platform::gui
