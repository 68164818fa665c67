// What the whole program looks like before its first window: the program's icon, its font and the
// Chinese texts of Qt's own dialogs (file dialogs, standard buttons, context menus).
#pragma once

#include <QIcon>

class QApplication;

// The program's icon, drawn: a blue tile bearing "筑" in white.
QIcon TenvoraIcon();

// Sets the icon for every window, the families of the font table's "Tahoma" (needs
// platform::gui::InstallFontSubstitutions first) as the windows' font and, when Qt's Chinese
// translation is installed, makes Qt's own dialogs speak Chinese. Returns whether the
// translation was loaded.
bool InstallAppLook(QApplication& app);
