// The shared part of the modal hosts; see uModalHost.h.
#include "uModalHost.h"

#include "uDialogSeam.h"
#include "uIdleHub.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QRandomGenerator>

namespace ui {

// Runs a dialog around content borrowed from the caller. ShowModal registers an idle callback,
// enters the modal loop and unregisters it on return or throw. The idle and double-click callbacks
// run through Guarded, which stores the first exception in FError and closes the dialog, so
// ShowModal can rethrow it after the loop.
TModalHost::TModalHost(QWidget* owner)
    : QDialog(owner)
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);
}

TModalHost::~TModalHost()
{
    SetDblControl(nullptr);
    // Must happen before QWidget's destructor deletes the children; content since moved to another
    // window is left alone.
    if (FContent && FContent->window() == this) {
        FContent->hide();
        FContent->setParent(nullptr);
    }
}

void TModalHost::LendContent(QWidget* content, QWidget* slot)
{
    FContent = content;
    content->setParent(slot);
    // setParent hides a widget, so it has to be shown again.
    content->show();
}

int TModalHost::ShowModal()
{
    FError = nullptr;
    // Not Guarded: an error here goes straight to the caller, before the idle callback is
    // registered.
    UpdateActions();
    const int idleId = platform::IdleHub::instance().add([host = QPointer<TModalHost>(this)] {
        if (host && host->isVisible())
            host->Guarded([&] { host->UpdateActions(); });
        return false;
    });
    int result = 0;
    try {
        result = dialogs().ShowModal(*this);
    } catch (...) {
        platform::IdleHub::instance().remove(idleId);
        throw;
    }
    platform::IdleHub::instance().remove(idleId);
    if (FError)
        std::rethrow_exception(std::exchange(FError, nullptr));
    return result;
}

void TModalHost::SetDblControl(QWidget* control)
{
    if (FDblTarget)
        FDblTarget->removeEventFilter(this);
    FDblControl = control;
    FDblTarget = control;
    // A scroll area's mouse events arrive at its viewport, so the filter must sit there.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(control))
        FDblTarget = area->viewport();
    if (FDblTarget)
        FDblTarget->installEventFilter(this);
}

QWidget* TModalHost::GetDefaultOwner()
{
    QWidget* active = QApplication::activeModalWidget();
    if (!active)
        active = QApplication::activeWindow();
    return active ? active->window() : nullptr;
}

void TModalHost::Guarded(const std::function<void()>& callback)
{
    try {
        callback();
    } catch (...) {
        // Later errors are dropped.
        if (!FError)
            FError = std::current_exception();
        done(QDialog::Rejected);
    }
}

bool TModalHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FDblTarget && event->type() == QEvent::MouseButtonDblClick) {
        bool taken = true; // a click whose handling failed goes nowhere else
        Guarded([&] { taken = OnContentDblClick(); });
        return taken;
    }
    return QDialog::eventFilter(watched, event);
}

QString RandomHostName(const QString& base)
{
    // bounded excludes its limit, so the suffix is 0 to 9999; two calls can return the same name.
    return base + QString::number(QRandomGenerator::global()->bounded(10000));
}

} // namespace ui
