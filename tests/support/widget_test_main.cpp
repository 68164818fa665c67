// The main of widget test programs: one offscreen QApplication with a fixed look for the whole
// run, so every test and every screenshot sees the same style, scale and fonts. The real-X
// entries of a program ask for the xcb platform and get an X server of their own; where none
// can start they say why and run nothing (ctest reports them skipped).
#include "uFonts.h"
#include "uXUser.h"

#include <QApplication>
#include <QFont>
#include <QStyleFactory>
#include <cstdio>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testsupport::TXServer xServer;
    if (qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("xcb")) {
        QString unavailable = xServer.Start();
        // The entries that type through an input method name it: "ibus" or "fcitx5".
        const QString inputMethod = qEnvironmentVariable("TENVORA_REALX_INPUT");
        if (unavailable.isEmpty() && !inputMethod.isEmpty())
            unavailable = xServer.StartInputMethod(inputMethod);
        if (!unavailable.isEmpty()) {
            std::printf("%s\n", qPrintable(unavailable));
            return 0;
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("QT_SCALE_FACTOR", "1");
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    platform::gui::InstallFontSubstitutions();
    QApplication::setFont(QFont(QStringLiteral("微软雅黑"), 9));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
