// Main window of Tenvora.
#include "uFrmJsbMain.h"

#include <QMdiArea>
#include <QStatusBar>

QString ApplicationTitle() { return QStringLiteral("筑衡施工招投标编制工具"); }

TFrmJsbMain::TFrmJsbMain(QWidget* parent) : QMainWindow(parent), FMdiArea(new QMdiArea(this))
{
    setObjectName(QStringLiteral("FrmJsbMain"));
    setWindowTitle(ApplicationTitle());
    FMdiArea->setViewMode(QMdiArea::SubWindowView);
    FMdiArea->setBackground(QColor(0xE8, 0xEB, 0xEF));
    setCentralWidget(FMdiArea);
    statusBar()->showMessage(QStringLiteral("就绪"));
    resize(1280, 800);
}
