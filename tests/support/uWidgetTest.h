// Support for widget tests: the programs start from one main (an offscreen QApplication, the
// Fusion style, device pixel ratio 1, the font table), and pictures go into the build tree.
#pragma once

#include <QString>

class QWidget;

namespace testsupport {

// Writes the widget's picture (QWidget::grab) to <build>/test-artifacts/<test program>/<name>.png,
// creating the folders; `name` may hold "/" for a sub-folder. Prints and returns the path.
QString SaveScreenshot(QWidget& widget, const QString& name);

// The folder the pictures of this test program go to.
QString ArtifactFolder();

} // namespace testsupport
