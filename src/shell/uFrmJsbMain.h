// The main window of the document tool: the frame in which every open project file gets
// its own child window.
#pragma once

#include <QMainWindow>

class QMdiArea;

class TFrmJsbMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TFrmJsbMain(QWidget* parent = nullptr);

    QMdiArea* mdiArea() const { return FMdiArea; }

private:
    QMdiArea* FMdiArea;
};

// The application title shown in the caption and in every message box.
QString ApplicationTitle();
