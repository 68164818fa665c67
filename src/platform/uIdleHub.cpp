// The idle hub; see uIdleHub.h.
#include "uIdleHub.h"

#include "uDiagnostics.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimerEvent>
#include <exception>

namespace platform {

IdleHub& IdleHub::instance()
{
    // Never deleted, so no destructor runs at exit, when the application object may already be
    // gone.
    static IdleHub* hub = new IdleHub; // lives as long as the program
    return *hub;
}

int IdleHub::add(IdleHandler handler)
{
    int id = FNextId++;
    FHandlers.emplace(id, std::move(handler));
    FMoreWork = true;
    return id;
}

void IdleHub::remove(int id) { FHandlers.erase(id); }

bool IdleHub::runIdle()
{
    bool more = false;
    // Copy the ids first: a handler may add or remove handlers.
    std::vector<int> ids;
    ids.reserve(FHandlers.size());
    for (const auto& [id, handler] : FHandlers)
        ids.push_back(id);
    for (int id : ids) {
        // Looked up again by id, as a handler run earlier in this pass may have removed this one.
        auto it = FHandlers.find(id);
        if (it == FHandlers.end())
            continue;
        // The copy keeps the callable alive if the handler removes itself while it runs.
        IdleHandler handler = it->second;
        try {
            // The call stands left of ||, so an earlier true cannot skip it.
            more = handler() || more;
        } catch (const std::exception& e) {
            reportError(QString::fromUtf8(e.what()));
        } catch (...) {
            reportError(QStringLiteral("Unknown error in idle handler"));
        }
    }
    FMoreWork = more;
    return more;
}

void IdleHub::attach()
{
    if (FAttached)
        return;
    auto* dispatcher = QAbstractEventDispatcher::instance();
    // Leaves FAttached false, so a call made before the application exists can be repeated later.
    if (!dispatcher || !QCoreApplication::instance())
        return;
    FAttached = true;
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &IdleHub::aboutToBlock);
    QCoreApplication::instance()->installEventFilter(this);
}

bool IdleHub::eventFilter(QObject* watched, QEvent* event)
{
    if (!(watched == this && event->type() == QEvent::Timer))
        FDirty = true;
    // False lets the event go on to its receiver; the filter only takes note of it.
    return false;
}

void IdleHub::aboutToBlock()
{
    if (FTimerId == 0 && (FDirty || FMoreWork))
        FTimerId = startTimer(0);
}

void IdleHub::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != FTimerId)
        return;
    killTimer(FTimerId);
    FTimerId = 0;
    // Cleared before the handlers run, so that events they cause mark the hub dirty again.
    FDirty = false;
    runIdle();
}

} // namespace platform
