// The main window comes up with the application title.
#include "uFrmJsbMain.h"
#include "uWidgetTest.h"

#include <QApplication>
#include <QMdiArea>
#include <gtest/gtest.h>

TEST(MainWindow, ShowsTheApplicationTitle)
{
    TFrmJsbMain window;
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("筑衡施工招投标编制工具"));
    EXPECT_TRUE(window.mdiArea()->subWindowList().isEmpty());
    QApplication::processEvents();
    testsupport::SaveScreenshot(window, QStringLiteral("main_window"));
}
