// The program's icon, the windows' font families and the Chinese texts of Qt's own dialogs.
#include "uAppLook.h"
#include "uFonts.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTranslator>

namespace {

constexpr int kGlyphPixels = 184; // the character's size in the largest tile

// The character of the icon as an outline, laid out once: a font looked up and a glyph laid out
// for each of the seven sizes cost more than the rest of the program's start.
const QPainterPath& IconGlyph()
{
    static const QPainterPath glyph = [] {
        // The installed face that stands for "微软雅黑" holds the character: named directly and
        // without merging, no fontconfig search for fallback fonts runs for it.
        QFont font(platform::gui::ResolveFontFamily(QStringLiteral("微软雅黑")));
        font.setPixelSize(kGlyphPixels);
        font.setBold(true);
        font.setStyleStrategy(QFont::NoFontMerging);
        QPainterPath path;
        path.addText(0, 0, font, QStringLiteral("筑"));
        return path;
    }();
    return glyph;
}

QPixmap IconTile(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(0.5, 0.5, size - 1.0, size - 1.0);
    QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
    fill.setColorAt(0, QColor(0x2f, 0x7c, 0xd3));
    fill.setColorAt(1, QColor(0x1a, 0x4f, 0x96));
    QPainterPath path;
    path.addRoundedRect(tile, size * 0.18, size * 0.18);
    painter.fillPath(path, fill);
    // The character at 72% of the tile's size, its ink centred.
    const QPainterPath& glyph = IconGlyph();
    const qreal scale = std::max(9.0, size * 0.72) / kGlyphPixels;
    const QRectF ink = glyph.boundingRect();
    painter.translate(tile.center());
    painter.scale(scale, scale);
    painter.translate(-ink.center());
    painter.fillPath(glyph, Qt::white);
    return pixmap;
}

} // namespace

QIcon TenvoraIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(IconTile(size));
    return icon;
}

bool InstallAppLook(QApplication& app)
{
    QApplication::setWindowIcon(TenvoraIcon());
    // The windows' texts in the installed families the font table gives "Tahoma": Latin from the
    // first, Chinese from the next. Named families, not an alias such as "Sans Serif", spare each
    // new font of the windows a fontconfig search for the alias and for fallback fonts.
    const QStringList families = QFont::substitutes(QStringLiteral("Tahoma"));
    if (!families.isEmpty()) {
        QFont font = QApplication::font();
        font.setFamilies(families);
        QApplication::setFont(font);
    }
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    auto* translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
            QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QApplication::installTranslator(translator);
    return true;
}
