// A picture of a main window with one of its menus open, for the screenshots of the shell tests.
#pragma once

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>

namespace shelltest {

// Pops the menu up under its title, paints it over the window where it pops up, saves the
// picture as the PNG at `path` and closes the menu again. Answers whether the file was written.
inline bool SaveWindowWithMenu(QMainWindow* window, QMenu* popup, const QString& path)
{
    const QRect item = window->menuBar()->actionGeometry(popup->menuAction());
    popup->popup(window->menuBar()->mapToGlobal(item.bottomLeft()));
    QApplication::processEvents();
    QPixmap shot = window->grab();
    QPainter painter(&shot);
    painter.drawPixmap(window->mapFromGlobal(popup->pos()), popup->grab());
    painter.end();
    popup->hide();
    QDir().mkpath(QFileInfo(path).absolutePath());
    return shot.save(path);
}

} // namespace shelltest
