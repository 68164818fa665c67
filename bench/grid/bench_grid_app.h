// The one offscreen application object of the grid benchmarks, made on first use: Fusion style,
// the program's font table and its 9 pt default face, as the grid tests paint.
#pragma once

#include "uFonts.h"

#include <QApplication>
#include <QFont>
#include <QStyleFactory>

inline QApplication& BenchGridApp()
{
    static int argc = 1;
    static char name[] = "bench_grid";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
            return existing;
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* a = new QApplication(argc, argv);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        platform::gui::InstallFontSubstitutions();
        QApplication::setFont(QFont(QStringLiteral("微软雅黑"), 9));
        return a;
    }();
    return *app;
}
