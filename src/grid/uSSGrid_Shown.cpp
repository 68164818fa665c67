// The rows each picture of a grid showed and when it was painted, so that a click that reaches
// the program after the rows moved still goes to the item it was made on; and the window
// system's input clock, which dates clicks, keys and what an input method composes from keys.
#include "uSSGrid.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QInputEvent>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>

namespace grid {

namespace {

// How long a picture replaced by a newer one is kept: longer than a busy desktop holds a click.
constexpr qint64 kShownKeepMs = 3000;
constexpr size_t kMaxShownRows = 32;

// X server times count milliseconds in 32 bits and wrap.
bool Before(quint64 a, quint64 b)
{
    return qint32(quint32(a) - quint32(b)) < 0;
}

qint64 SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The window system's input clock against the steady clock. A key is handled some time after
// its stamp, never before, so the smallest gap seen between the two is the clocks' offset plus
// the quickest delivery. The estimate may rise by a millisecond a second, for a display whose
// clock runs slower than this machine's.
//
// An input method takes the keys before any window sees them and hands on, later and undated,
// what it composed of them; a key it does not take, and each key's release, it hands back with
// its time once it is done with it. The clock reads each key as the program takes it from the X
// server, before the input method gets it, so that a composition is dated by the first key it was
// made from. And a click comes straight from the server: one made after keys the input method
// still works on is held until it has handed them on, so that what they make goes where the
// keyboard was when they were typed, not where the click puts it.
class TInputClock final : public QObject, public QAbstractNativeEventFilter {
public:
    explicit TInputClock(QCoreApplication* parent)
        : QObject(parent)
    {
        parent->installEventFilter(this);
        parent->installNativeEventFilter(this);
        FHoldLimit.setSingleShot(true);
        FHoldLimit.setInterval(kMaxHoldMs);
        connect(&FHoldLimit, &QTimer::timeout, this, [this] { Replay(); });
    }
    ~TInputClock() override
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    // The time of the first key the input method has not handed back; the last key's when it
    // handed back all.
    quint64 FirstUnsettledKey() const { return FUnsettled.empty() ? FLastKey : FUnsettled.front(); }
    quint64 LastKey() const { return FLastKey; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        // The head every X event has; a key press is event 2, its time the server's.
        struct TXEventHead {
            uint8_t ResponseType;
            uint8_t Detail;
            uint16_t Sequence;
            uint32_t Time;
        };
        if (eventType != "xcb_generic_event_t" || !message)
            return false;
        const auto* head = static_cast<const TXEventHead*>(message);
        if ((head->ResponseType & 0x7f) == 2 && head->Time != 0) {
            Note(head->Time);
            FLastKey = head->Time;
            if (FUnsettled.size() >= 256)
                FUnsettled.pop_front();
            FUnsettled.push_back(head->Time);
        }
        return false;
    }

    qint64 LocalTimeOf(quint64 stamp) const
    {
        if (!FKnown || stamp == 0)
            return 0;
        return Unwrapped(stamp) + FOffset;
    }

protected:
    bool eventFilter(QObject* receiver, QEvent* e) override
    {
        if (!e->spontaneous())
            return false;
        // Keys are the events the clock learns from: each is handled in the moments after it
        // was made, where a click may be held.
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
            const quint64 stamp = static_cast<QInputEvent*>(e)->timestamp();
            if (stamp == 0)
                return false;
            Note(stamp);
            // The input method handed back this key: it is done with every key before it.
            while (!FUnsettled.empty() && !Before(stamp, FUnsettled.front()))
                FUnsettled.pop_front();
            if (!FHeld.empty() && !KeysBefore(FHeldSince)) {
                // A key typed after the held click comes after it; one typed before, first.
                if (Before(stamp, FHeldSince))
                    QMetaObject::invokeMethod(
                        this, [this] { Replay(); }, Qt::QueuedConnection);
                else
                    Replay();
            }
            return false;
        }
        const bool mouse = e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease
            || e->type() == QEvent::MouseButtonDblClick || e->type() == QEvent::MouseMove;
        if (!mouse || !receiver->isWindowType())
            return false;
        const quint64 stamp = static_cast<QInputEvent*>(e)->timestamp();
        if (FHeld.empty()) {
            if (e->type() != QEvent::MouseButtonPress || stamp == 0 || !TSSCustomGrid::ClicksMayOvertake())
                return false;
            // A key never handed back (one the toolkit dropped) holds no click of much later.
            while (!FUnsettled.empty() && Before(FUnsettled.front() + kMaxHoldMs, stamp))
                FUnsettled.pop_front();
            if (!KeysBefore(stamp))
                return false;
            FHeldSince = stamp;
            FHoldLimit.start();
        }
        FHeld.push_back({receiver, std::unique_ptr<QEvent>(e->clone())});
        return true;
    }

private:
    // X server times count milliseconds in 32 bits and wrap: a stamp is read as the nearest
    // time to the last one seen.
    qint64 Unwrapped(quint64 stamp) const
    {
        return FLastStamp + qint32(quint32(stamp) - quint32(FLastStamp));
    }

    void Note(quint64 stamp)
    {
        const qint64 now = SteadyMs();
        if (!FKnown) {
            FLastStamp = qint64(quint32(stamp));
            FOffset = now - FLastStamp;
            FKnown = true;
        } else {
            FLastStamp = std::max(FLastStamp, Unwrapped(stamp));
            FOffset = std::min(now - Unwrapped(stamp), FOffset + (now - FLastSampleAt) / 1000);
        }
        FLastSampleAt = now;
    }

    // Whether the input method still has a key typed before `stamp`.
    bool KeysBefore(quint64 stamp) const { return !FUnsettled.empty() && Before(FUnsettled.front(), stamp); }
    // Passes the held mouse events on, in the order they came.
    void Replay()
    {
        FHoldLimit.stop();
        std::vector<THeld> held;
        held.swap(FHeld);
        for (THeld& event : held)
            if (event.Receiver)
                QCoreApplication::sendEvent(event.Receiver, event.Event.get());
    }

    // Longer than an input method on a busy machine takes for the keys of a word.
    static constexpr int kMaxHoldMs = 2000;
    struct THeld {
        QPointer<QObject> Receiver;
        std::unique_ptr<QEvent> Event;
    };
    std::vector<THeld> FHeld;
    quint64 FHeldSince = 0;
    QTimer FHoldLimit;
    bool FKnown = false;
    quint64 FLastKey = 0;
    std::deque<quint64> FUnsettled; // keys read, oldest first, not yet known to be handled
    qint64 FLastStamp = 0;
    qint64 FOffset = 0;
    qint64 FLastSampleAt = 0;
};

TInputClock* InputClock()
{
    static QPointer<TInputClock> clock;
    if (!clock && QCoreApplication::instance())
        clock = new TInputClock(QCoreApplication::instance());
    return clock;
}

} // namespace

quint64 TSSCustomGrid::FirstUnsettledKeyTime()
{
    const TInputClock* clock = InputClock();
    return clock ? clock->FirstUnsettledKey() : 0;
}

bool TSSCustomGrid::KeyReadSince(quint64 stamp)
{
    const TInputClock* clock = ClicksMayOvertake() ? InputClock() : nullptr;
    return clock && clock->LastKey() != 0 && !Before(clock->LastKey(), stamp);
}

qint64 TSSCustomGrid::LocalTimeOfInput(quint64 stamp)
{
    const TInputClock* clock = InputClock();
    return clock ? clock->LocalTimeOf(stamp) : 0;
}

std::shared_ptr<const void> TSSCustomGrid::ItemShownIn(int)
{
    return {};
}

int TSSCustomGrid::RowShowingItem(const void*)
{
    return -1;
}

void TSSCustomGrid::NoteShownRows(const TSSGridDrawInfo& info)
{
    if (!ClicksMayOvertake())
        return;
    InputClock(); // the clock learns from the first events on
    const TSSGridAxisDrawInfo& vert = info.Vert;
    TShownRows shown;
    shown.Top = vert.FixedBoundary;
    for (size_t k = 0; k < vert.GridStarts.size(); ++k) {
        shown.Ends.push_back(k + 1 < vert.GridStarts.size() ? vert.GridStarts[k + 1] : vert.GridBoundary);
        shown.Items.push_back(ItemShownIn(vert.FirstGridCell + int(k)));
        if (!shown.Items.back())
            return; // a grid that cannot tell its items
    }
    if (!FShownRows.empty()) {
        const TShownRows& last = FShownRows.back();
        if (last.Top == shown.Top && last.Ends == shown.Ends
            && std::equal(last.Items.begin(), last.Items.end(), shown.Items.begin(), shown.Items.end(),
                [](const auto& a, const auto& b) { return a.get() == b.get(); }))
            return; // the same picture, on screen since it was first painted
    }
    const qint64 now = SteadyMs();
    shown.PaintedAt = now;
    FShownRows.push_back(std::move(shown));
    // A picture goes once the one after it has been on screen longer than any click is held.
    while (FShownRows.size() > kMaxShownRows
        || (FShownRows.size() > 1 && FShownRows[1].PaintedAt < now - kShownKeepMs))
        FShownRows.erase(FShownRows.begin());
}

TSSGridCoord TSSCustomGrid::CellShownAt(QPoint pt, quint64 stamp)
{
    const TSSGridCoord now = MouseCoord(pt.x(), pt.y());
    const qint64 at = FShownRows.empty() || !ClicksMayOvertake() ? 0 : LocalTimeOfInput(stamp);
    if (at == 0)
        return now;
    const auto after = std::upper_bound(FShownRows.begin(), FShownRows.end(), at,
        [](qint64 time, const TShownRows& shown) { return time < shown.PaintedAt; });
    if (after == FShownRows.begin() || pt.y() < std::prev(after)->Top)
        return now; // before every picture kept, or on the title rows
    const TShownRows& shown = *std::prev(after);
    const auto end = std::upper_bound(shown.Ends.begin(), shown.Ends.end(), pt.y());
    if (end == shown.Ends.end())
        return {-1, -1}; // below the rows then shown
    const int row = RowShowingItem(shown.Items[size_t(end - shown.Ends.begin())].get());
    if (row < 0 || now.X < 0)
        return {-1, -1};
    return {now.X, row};
}

} // namespace grid
