// Entry point of the document tool Tenvora.
#include "uFonts.h"
#include "uFrmJsbMain.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    platform::gui::InstallFontSubstitutions();
    QApplication::setApplicationName(QStringLiteral("Tenvora"));
    QApplication::setApplicationVersion(QStringLiteral("24.1.1.24"));
    TFrmJsbMain mainWindow;
    mainWindow.show();
    return app.exec();
}
