// Colour integers of the system (uColor.h) as QColor and back. System colours resolve through
// the application palette, so they follow the style the program runs with.
#pragma once

#include "uColor.h"

#include <QColor>

namespace platform::gui {

// The QColor of a colour integer: an RGB colour as it is, a system colour from the application
// palette, clDefault as `defaultColor`, and clNone (or any value that is none of these) as an
// invalid QColor ("no colour").
QColor ColorToQColor(TColor color, const QColor& defaultColor = {});
// The colour integer of a QColor (alpha dropped); clNone for an invalid QColor.
TColor QColorToColor(const QColor& color);
// 0xRRGGBB for file formats, system colours resolved; -1 for no colour.
int32_t ColorToRgbResolved(TColor color);

} // namespace platform::gui
