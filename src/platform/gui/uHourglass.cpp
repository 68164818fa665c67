// The wait cursor scope guard; see uHourglass.h.
#include "uHourglass.h"

#include <QCursor>
#include <QGuiApplication>

namespace platform::gui {

THourglass::THourglass()
    : FActive(QGuiApplication::instance() != nullptr)
{
    if (FActive)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

THourglass::~THourglass()
{
    if (FActive && QGuiApplication::instance())
        QGuiApplication::restoreOverrideCursor();
}

} // namespace platform::gui
