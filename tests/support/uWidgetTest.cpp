// Screenshots of widget tests into the build tree; see uWidgetTest.h.
#include "uWidgetTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QWidget>
#include <cstdio>

namespace testsupport {

// Saves pictures of widgets as PNG files in a folder named after the running test program.
QString ArtifactFolder()
{
    return QStringLiteral(TENVORA_TEST_ARTIFACTS "/") + QCoreApplication::applicationName();
}

QString SaveScreenshot(QWidget& widget, const QString& name)
{
    const QString path = ArtifactFolder() + u'/' + name + QStringLiteral(".png");
    // Made from the full path, so sub-folders in `name` are created too.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A failed save is only printed; the path is returned either way.
    const bool saved = widget.grab().save(path, "PNG");
    std::printf("screenshot %s: %s\n", saved ? "written" : "NOT written", qPrintable(path));
    return path;
}

} // namespace testsupport
