// Colour integers and QColor; see uGuiColors.h.
#include "uGuiColors.h"

#include <QGuiApplication>
#include <QPalette>

namespace platform::gui {

namespace {

struct TSystemRole {
    QPalette::ColorGroup Group;
    QPalette::ColorRole Role;
};

// The palette entry standing in for each slot of the desktop's colour table.
TSystemRole systemRole(int index)
{
    using P = QPalette;
    switch (index) {
    case 0: // scroll bar
    case 10: // active border
    case 11: // inactive border
    case 15: // button face
        return {P::Active, P::Button};
    case 1: // desktop
    case 12: // application workspace
    case 16: // button shadow
        return {P::Active, P::Dark};
    case 2: // active caption
    case 13: // highlight
    case 27: // gradient of the active caption
    case 29: // highlighted menu item
        return {P::Active, P::Highlight};
    case 3: // inactive caption
    case 28: // gradient of the inactive caption
        return {P::Active, P::Mid};
    case 4: // menu
    case 30: // menu bar
        return {P::Active, P::Window};
    case 5: // window
        return {P::Active, P::Base};
    case 6: // window frame
    case 21: // dark 3-D shadow
        return {P::Active, P::Shadow};
    case 7: // menu text
        return {P::Active, P::WindowText};
    case 8: // window text
    case 19: // inactive caption text
        return {P::Active, P::Text};
    case 9: // caption text
    case 14: // highlighted text
        return {P::Active, P::HighlightedText};
    case 17: // grey text
        return {P::Disabled, P::Text};
    case 18: // button text
        return {P::Active, P::ButtonText};
    case 20: // button highlight
        return {P::Active, P::Light};
    case 22: // 3-D light
        return {P::Active, P::Midlight};
    case 23: // tooltip text
        return {P::Active, P::ToolTipText};
    case 24: // tooltip background
        return {P::Active, P::ToolTipBase};
    case 26: // hot-tracked item
        return {P::Active, P::Link};
    default:
        return {P::Active, P::Window};
    }
}

} // namespace

QColor ColorToQColor(TColor color, const QColor& defaultColor)
{
    if (color == clDefault)
        return defaultColor;
    if (IsRgbColor(color))
        return QColor::fromRgb(QRgb(0xFF000000u | uint32_t(ColorToRgb(color))));
    if (IsSystemColor(color) && (uint32_t(color) & 0x00FFFF00u) == 0) {
        const TSystemRole slot = systemRole(int(uint32_t(color) & 0xFF));
        return QGuiApplication::palette().color(slot.Group, slot.Role);
    }
    return {};
}

TColor QColorToColor(const QColor& color)
{
    if (!color.isValid())
        return clNone;
    return RgbToColor(int32_t(color.rgb() & 0xFFFFFFu));
}

int32_t ColorToRgbResolved(TColor color)
{
    const QColor resolved = ColorToQColor(color);
    return resolved.isValid() ? int32_t(resolved.rgb() & 0xFFFFFFu) : -1;
}

} // namespace platform::gui
