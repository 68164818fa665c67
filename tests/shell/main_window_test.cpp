// The main window comes up with the application title.
#include "uFrmJsbMain.h"

#include <QApplication>
#include <QMdiArea>
#include <gtest/gtest.h>

TEST(MainWindow, ShowsTheApplicationTitle)
{
    int argc = 1;
    char name[] = "tests_shell";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    TFrmJsbMain window;
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("筑衡施工招投标编制工具"));
    EXPECT_TRUE(window.mdiArea()->subWindowList().isEmpty());
    QApplication::processEvents();
    if (const char* out = std::getenv("TENVORA_SCREENSHOT"))
        window.grab().save(QString::fromLocal8Bit(out));
}
