// Painting text and drawing PDF pages need a GUI application: one offscreen for the whole
// benchmark program, with the program's font substitutions.
#pragma once

#include "uFonts.h"

#include <QGuiApplication>

namespace reportbench {

inline void EnsureGuiApp()
{
    static int argc = 1;
    static char name[] = "bench_report";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static QGuiApplication app(argc, argv);
        platform::gui::InstallFontSubstitutions();
    }
}

} // namespace reportbench
