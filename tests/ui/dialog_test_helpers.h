// Helpers of the dialog tests: the scripted dialog seam, idle updates, screenshots under
// test-artifacts/dialogs, and finding a window's buttons by their text.
#pragma once

#include "uDialogSeam.h"
#include "uIdleHub.h"
#include "uWidgetTest.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QLabel>

namespace uitest {

// Runs the idle hub once, as the event loop would before it waits.
inline void Idle()
{
    platform::IdleHub::instance().runIdle();
}

// The picture of a window under <build>/test-artifacts/<folder>/<name>.png.
inline void Shot(QWidget& window, const QString& name, const QString& folder = QStringLiteral("dialogs"))
{
    QDir().mkpath(testsupport::ArtifactFolder()); // so that "../<folder>" resolves
    testsupport::SaveScreenshot(window, QStringLiteral("../%1/%2").arg(folder, name));
}

// The first visible button whose text (without "&") is `text`; null when none.
inline QAbstractButton* ButtonOf(QWidget& window, const QString& text)
{
    for (auto* button : window.findChildren<QAbstractButton*>()) {
        QString caption = button->text();
        caption.remove(u'&');
        if (caption == text && button->isVisible())
            return button;
    }
    return nullptr;
}

// The visible captions of a window's push buttons, right to left by position.
QStringList VisibleButtons(QWidget& window);

} // namespace uitest
