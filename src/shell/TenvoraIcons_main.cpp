// Writes the program's icon as PNG files at the sizes a desktop's icon theme holds, for the
// installation: "<folder>/<n>x<n>/apps/tenvora.png". The icon is drawn by the same code that
// gives the windows theirs, so the menu, the file manager and the title bars show one picture.
#include "uAppLook.h"
#include "uFonts.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: TenvoraIcons <folder>\n");
        return 2;
    }
    platform::gui::InstallFontSubstitutions();
    const QIcon icon = TenvoraIcon();
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(arguments[1]).arg(size);
        if (!QDir().mkpath(folder)
            || !icon.pixmap(size, size).save(folder + QStringLiteral("/tenvora.png"))) {
            std::fprintf(stderr, "TenvoraIcons: cannot write %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
