// The rows each picture of a grid showed and when it was painted, so that a click that reaches
// the program after the rows moved still goes to the item it was made on; and the window
// system's input clock, which dates clicks, keys and what an input method composes from keys.
#include "uSSGrid.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QInputEvent>
#include <QInputMethodEvent>
#include <QMutex>
#ifdef TENVORA_HAVE_QTDBUS
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif
#include <QScopedValueRollback>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <qguiapplication_platform.h>

#ifdef TENVORA_HAVE_XCB
#include <xcb/xcb.h>
#endif

// The toolkit's own way of offering a key to the focus and then to the shortcuts, as it does with
// each key from the window system (exported by QtGui; its test library declares it the same way).
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
    const QString& text = QString(), bool autorep = false, ushort count = 1);

namespace grid {

namespace {

// The held event being passed on.
const QEvent* gReplaying = nullptr;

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

// What the trace names an event's receiver by.
QString TraceName(const QObject* o)
{
    if (!o)
        return QStringLiteral("-");
    const QString name = o->objectName();
    return QLatin1String(o->metaObject()->className()) + (name.isEmpty() ? QString() : u':' + name);
}

// The head every X event has; a key press is event 2, its release 3, the time the server's.
struct TXEventHead {
    uint8_t ResponseType;
    uint8_t Detail;
    uint16_t Sequence;
    uint32_t Time;
};

// A key's press or release, or a press of one of the pointer's buttons, as read from the window
// system.
enum class TReadKind : uint8_t { Press, Release, Click };

// The window system's input clock against the steady clock. A key is handled some time after
// its stamp, never before, so the smallest gap seen between the two is the clocks' offset plus
// the quickest delivery. The estimate may rise by a millisecond a second, for a display whose
// clock runs slower than this machine's.
//
// An input method takes each key before any window sees it, works on it apart from the program,
// and answers later, in the order asked: what it composed of the key (undated), or the key
// itself, handed back with its time, where it does not take it. The toolkit's input method
// client asks about each key (its press and its release) with a pending call of its own, a child
// of the client while the answer is awaited. The clock notes which key each such call asks
// about, so that a composition is dated by the first key it was made from (the oldest key
// awaiting its answer as the composition shows); keys typed in the same millisecond are told
// apart by the order they were asked about. And a click comes straight from the server: one made
// after keys whose answers are still awaited is held until they have come, so that what the keys
// make goes where the keyboard was when they were typed, not where the click puts it. A key typed
// after the click does not hold it. An input method that is slow to answer on a busy machine
// holds the click as long as it goes on answering; one that answers nothing for a while lets it
// go.
// The toolkit's client takes an answer at once where it came before the client looked for it,
// and passes that key on straight away: on a busy machine a key typed after others the input
// method has not answered yet can come before them. Such a key waits for the answers to the keys
// before it, as a click does, and the keys that come after it wait behind it.
// The answers themselves may reach the client out of the order asked (fcitx5's answer to the
// release of Alt before the one to the letter typed with it, to a digit after those to the keys
// typed after it): the client would pass the keys on in that order, and the window's shortcuts
// and its menu bar take a key with Ctrl or Alt as it comes, before any window could hold it. An
// answer that comes before those to keys asked about earlier is held until they have been taken,
// so that the client hands the keys back in the order they were typed; one the input method does
// not answer for a while lets the answers after it go.
class TInputClock final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit TInputClock(QCoreApplication* parent)
        : QObject(parent)
    {
        parent->installEventFilter(this);
        parent->installNativeEventFilter(this);
        FHoldLimit.setSingleShot(true);
        FHoldLimit.setInterval(kMaxHoldMs);
        connect(&FHoldLimit, &QTimer::timeout, this, [this] {
            if (TSSCustomGrid::InputTraced())
                TSSCustomGrid::TraceInput(QStringLiteral("hold limit: %1 events go").arg(FHeld.size()));
            Replay();
        });
        FKeptCheck.setInterval(100);
        connect(&FKeptCheck, &QTimer::timeout, this, [this] { CheckKept(); });
        // Keys kept until a window has the keyboard go once one has it.
        const auto focusCame = [this] {
            if (!FKept.empty() && QGuiApplication::focusWindow())
                ReleaseKept();
        };
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, focusCame);
        connect(qGuiApp, &QGuiApplication::focusObjectChanged, this, focusCame);
        FAnswerLimit.setSingleShot(true);
        FAnswerLimit.setInterval(kMaxHoldMs);
        connect(&FAnswerLimit, &QTimer::timeout, this, [this] {
            if (TSSCustomGrid::InputTraced())
                TSSCustomGrid::TraceInput(
                    QStringLiteral("answer limit: %1 answers go").arg(FAnswersHeld.size()));
            GiveUpBeforeHeldAnswers();
            ReleaseAnswers();
        });
        if (TSSCustomGrid::InputTraced())
            connect(qGuiApp, &QGuiApplication::focusObjectChanged, this, [](QObject* focus) {
                QInputMethodQueryEvent query(Qt::ImEnabled);
                if (focus)
                    QCoreApplication::sendEvent(focus, &query);
                TSSCustomGrid::TraceInput(QStringLiteral("focus object %1 in window %2, input method %3")
                                              .arg(TraceName(focus), TraceName(qGuiApp->focusWindow()))
                                              .arg(query.value(Qt::ImEnabled).toBool() ? "on" : "off"));
            });
    }
    ~TInputClock() override
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    // The time of the oldest key the input method has not answered; the last key's when it
    // answered all.
    quint64 FirstUnsettledKey() const
    {
        const auto first = FirstUnanswered();
        return first == FAsked.end() ? FLastKey : first->Stamp;
    }
    // Its place among the events read (see PlaceOf).
    quint64 FirstUnsettledKeyPlace() const
    {
        const auto first = FirstUnanswered();
        return first == FAsked.end() ? FLastKeyPlace : first->Place;
    }
    // Whether a key press made at or after `stamp` has been read, or, where `place` is known,
    // one read after the event in that place.
    bool KeyReadSince(quint64 stamp, quint64 place) const
    {
        if (place != 0)
            return FLastKeyPlace > place;
        return FLastKey != 0 && !Before(FLastKey, stamp);
    }

    // The place among the events read of the key the window is being handed now: where its time
    // and code are those of several keys (one typed before a click and one after it, in one
    // millisecond), the one the input method handed back or this clock passed on.
    quint64 PlaceOfKey(const QKeyEvent* key) const
    {
        // (An event made later at the same address is another key.)
        if (key == FComing.Event && FComing.Place != 0 && key->timestamp() == FComing.Stamp
            && key->type() == FComing.Type && key->nativeScanCode() == FComing.Code)
            return FComing.Place;
        return PlaceOf(key->timestamp(),
            key->type() == QEvent::KeyPress ? TReadKind::Press : TReadKind::Release, key->nativeScanCode());
    }

    // The place among the events read of the latest key or click read with this time (and code:
    // a key's), 0 where it is not among those kept. Events made in the same millisecond are
    // told apart by it: the window system hands them over in the order they were made.
    quint64 PlaceOf(quint64 stamp, TReadKind kind, quint32 code = 0) const
    {
        const quint32 time = quint32(stamp);
        // Of clicks made in one millisecond, the one held and being passed on now, or else the one
        // handed to a window last.
        if (kind == TReadKind::Click && FPassingPress.first == time && FPassingPress.second != 0)
            return FPassingPress.second;
        if (kind == TReadKind::Click && FPressStamp == time && FPressPlace != 0)
            return FPressPlace;
        for (auto read = FReads.rbegin(); read != FReads.rend(); ++read)
            if (read->Stamp == time && read->Kind == kind && (kind == TReadKind::Click || read->Code == code))
                return read->Place;
        return 0;
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t" || !message)
            return false;
        const auto* head = static_cast<const TXEventHead*>(message);
        const int type = head->ResponseType & 0x7f;
        if ((type == 2 || type == 3) && head->Time != 0) {
            const TReadKind kind = type == 2 ? TReadKind::Press : TReadKind::Release;
            // (The window system marks the events a program sends: here a key kept for a click, back.)
            const quint64 keptPlace = (head->ResponseType & 0x80) != 0 ? KeptKeyBack(*head) : 0;
            Note(head->Time);
            if (keptPlace == 0 && KeepForClick(message, kind))
                return true;
            if (TSSCustomGrid::InputTraced())
                TSSCustomGrid::TraceInput(QStringLiteral("read key %1 code %2 at %3%4")
                                              .arg(type == 2 ? "press" : "release")
                                              .arg(head->Detail)
                                              .arg(head->Time)
                                              .arg(keptPlace != 0 ? " (kept for a click, back)" : ""));
            FKeyRead = head->Time;
            FKeyReadPress = type == 2;
            FKeyReadCode = head->Detail;
            FKeyReadPlace = keptPlace != 0 ? keptPlace : NoteRead(head->Time, kind, head->Detail);
            // The modifiers held (the state, at byte 28): Ctrl, Alt (Mod1) or Meta (Mod4).
            quint16 state = 0;
            std::memcpy(&state, static_cast<const char*>(message) + 28, sizeof state);
            FKeyReadCommand = (state & (0x4 | 0x8 | 0x40)) != 0;
            if (type == 2) {
                FLastKey = head->Time;
                FLastKeyPlace = FKeyReadPlace;
            }
            // The client asks about the key as the toolkit hands it over, before the next event is
            // read; any other call it makes (as the focus moves) is no question about a key.
            FKeyBeingAsked = true;
            return false;
        }
        FKeyBeingAsked = false;
        bool device = false;
        if (const quint64 stamp = ButtonPressTime(message, type, device)) {
            if (TSSCustomGrid::InputTraced())
                TSSCustomGrid::TraceInput(QStringLiteral("read click at %1 through the %2, %3 keys awaited")
                                              .arg(stamp)
                                              .arg(device ? "device" : "pointer")
                                              .arg(FAsked.size()));
            NoteClickRead(stamp, device, type == 4);
            TSSCustomGrid::ClickRead(stamp);
        }
        return false;
    }

    // Whether the input method still works on a key typed before `stamp` (before the event read
    // in `place`, where that is known: keys of the same millisecond too), or such a key waits
    // for it, here or in a grid.
    bool KeysBefore(quint64 stamp, quint64 place = 0) const
    {
        return AskedBefore(stamp, place) || (FHeldByGrid != 0 && Before(FHeldByGrid, stamp))
            || KeptBefore(stamp, place) || std::any_of(FHeld.begin(), FHeld.end(), [&](const THeld& held) {
                   return !held.Event->isPointerEvent() && Earlier(held.Stamp, held.Place, stamp, place);
               });
    }

    // A grid holds keys the input method handed back, from `stamp` on, until what it commits
    // before them has come (0: it holds none now): a click after them waits for them as well.
    void HeldByGrid(quint64 stamp)
    {
        FHeldByGrid = stamp;
        if (stamp == 0)
            PostReplay();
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
        if (TSSCustomGrid::InputTraced())
            Trace(receiver, e);
        if (e->type() == QEvent::MetaCall && !FAsked.empty()) {
            if (!AnswerHeld(receiver) && AnswerWaits(receiver)) {
                HoldAnswer(receiver);
                return true;
            }
            AnswerCame(receiver);
        }
        if ((e->type() == QEvent::ChildAdded || e->type() == QEvent::ChildRemoved)
            && InputMethodClient(receiver)) {
            QObject* call = static_cast<QChildEvent*>(e)->child();
            if (e->type() == QEvent::ChildRemoved)
                Answered(call);
            else
                Asked(call);
            return false;
        }
        if (e->type() == QEvent::Close && receiver->isWidgetType())
            HandKeyboardBack(static_cast<QWidget*>(receiver));
        // A key a shortcut takes reaches no window: the focus is offered it first.
        if (e->type() == QEvent::ShortcutOverride && !FKept.empty()) {
            const auto* key = static_cast<const QKeyEvent*>(e);
            KeptKeyHanded(PlaceOf(key->timestamp(), TReadKind::Press, key->nativeScanCode()));
        }
        if (!e->spontaneous())
            return false;
        // Keys are the events the clock learns from: each is handled in the moments after it
        // was made, where a click may be held.
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
            quint64 stamp = static_cast<QInputEvent*>(e)->timestamp();
            if (stamp == 0 && receiver->isWindowType())
                stamp = RestoreStamp(static_cast<QKeyEvent*>(e));
            if (stamp == 0)
                return false;
            Note(stamp);
            // The window passes the key on to its widgets as the same event: it counts once.
            if (!receiver->isWindowType())
                return false;
            // A key handed back has come, whether it goes on now or waits.
            const quint64 place = HandedBack(static_cast<QKeyEvent*>(e), stamp);
            FComing = {e, place, stamp, e->type(), static_cast<QKeyEvent*>(e)->nativeScanCode()};
            KeptKeyHanded(place);
            if (KeyWaits(static_cast<QKeyEvent*>(e), place)) {
                Hold(receiver, e, stamp, place);
                return true;
            }
            // A command typed after a held event comes after it, where that may go now.
            if (!FHeld.empty() && !Precedes(stamp, place, FHeld.front())
                && !KeysBefore(FHeld.front().Stamp, FHeld.front().Place))
                Replay(false);
            else
                PostReplay();
            return false;
        }
        const bool mouse = e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease
            || e->type() == QEvent::MouseButtonDblClick || e->type() == QEvent::MouseMove;
        if (!mouse || !receiver->isWindowType())
            return false;
        const quint64 stamp = static_cast<QInputEvent*>(e)->timestamp();
        if (e->type() == QEvent::MouseButtonPress)
            PressCame(stamp);
        auto [press, place] = HeldPress();
        // A press of its own (another click, of the same millisecond too) waits in its own turn.
        if (press != 0 && e->type() == QEvent::MouseButtonPress) {
            press = stamp;
            place = PlaceOf(stamp, TReadKind::Click);
        }
        if (press == 0) {
            if (e->type() != QEvent::MouseButtonPress || stamp == 0 || !TSSCustomGrid::ClicksMayOvertake()) {
                ReleaseKept();
                return false;
            }
            place = PlaceOf(stamp, TReadKind::Click);
            // (Keys kept from the window go before a click made after them in any case.)
            if (!(TSSCustomGrid::ClicksWaitForInputMethod() ? KeysBefore(stamp, place)
                                                            : KeptBefore(stamp, place))) {
                ReleaseKept();
                return false;
            }
            press = stamp;
        }
        // What the pointer does after a held press goes with it.
        Hold(receiver, e, press, place);
        return true;
    }

private slots:
    void CallAnswered() { Answered(sender()); }

private:
    // The toolkit's input method client, or an object of it its calls are made through: IBus's
    // client asks itself, fcitx5's through an object of its own for each window.
    static bool InputMethodClient(const QObject* o)
    {
        for (; o; o = o->parent())
            if (o->inherits("QPlatformInputContext"))
                return true;
        return false;
    }

    // fcitx5's client hands a key back without its time. The keys handed back come in the order
    // they were answered: this one is the first of its key still to come, and gets its time
    // back, so that it is dated as IBus's are.
    quint64 RestoreStamp(QKeyEvent* key) const
    {
        const bool press = key->type() == QEvent::KeyPress;
        const quint32 code = key->nativeScanCode();
        const qint64 now = SteadyMs();
        const auto first = std::find_if(FAsked.begin(), FAsked.end(), [&](const TAsked& asked) {
            return asked.ReturnBy >= now && asked.Press == press && asked.Code == code;
        });
        if (first == FAsked.end())
            return 0;
        key->setTimestamp(first->Stamp);
        if (TSSCustomGrid::InputTraced())
            TSSCustomGrid::TraceInput(
                QStringLiteral("the key handed back without its time is the one at %1").arg(first->Stamp));
        return first->Stamp;
    }

    void Trace(const QObject* receiver, const QEvent* e) const
    {
        QString line;
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto* key = static_cast<const QKeyEvent*>(e);
            line = QStringLiteral("key %1 %2 \"%3\" at %4%5")
                       .arg(e->type() == QEvent::KeyPress ? "press" : "release")
                       .arg(key->key(), 0, 16)
                       .arg(key->text())
                       .arg(key->timestamp())
                       .arg(e->spontaneous()     ? ""
                               : gReplaying == e ? " (held, passed on)"
                                                 : " (sent)");
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            if (!receiver->isWindowType())
                return;
            line = QStringLiteral("mouse %1 at %2%3")
                       .arg(e->type() == QEvent::MouseButtonPress ? "press" : "release")
                       .arg(static_cast<const QInputEvent*>(e)->timestamp())
                       .arg(e->spontaneous()     ? ""
                               : gReplaying == e ? " (held, passed on)"
                                                 : " (sent)");
            break;
        case QEvent::InputMethod: {
            const auto* im = static_cast<const QInputMethodEvent*>(e);
            line = QStringLiteral("input method: commit \"%1\" preedit \"%2\" replace %3/%4")
                       .arg(im->commitString(), im->preeditString())
                       .arg(im->replacementStart())
                       .arg(im->replacementLength());
            break;
        }
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            line = QStringLiteral("focus %1, reason %2")
                       .arg(e->type() == QEvent::FocusIn ? "in" : "out")
                       .arg(static_cast<const QFocusEvent*>(e)->reason());
            break;
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            if (!receiver->isWindowType())
                return;
            line = e->type() == QEvent::WindowActivate ? QStringLiteral("window active")
                                                       : QStringLiteral("window inactive");
            break;
        case QEvent::ChildAdded:
        case QEvent::ChildRemoved:
            if (!InputMethodClient(receiver))
                return;
            line
                = QStringLiteral("%1 call %2, %3 keys awaited")
                      .arg(e->type() == QEvent::ChildAdded ? "input method asked:" : "input method answered:")
                      .arg(quintptr(static_cast<const QChildEvent*>(e)->child()), 0, 16)
                      .arg(FAsked.size());
            break;
        default:
            return;
        }
        TSSCustomGrid::TraceInput(line + QStringLiteral(" -> ") + TraceName(receiver));
    }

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

    // The input method client began a call about the key just read. It is being made as the
    // event comes: its answer is taken once it is whole, before the answer can be delivered
    // (that comes through the event queue, after this).
    void Asked(QObject* call)
    {
        if (FKeyRead == 0 || !std::exchange(FKeyBeingAsked, false))
            return;
        if (FAsked.size() >= kMaxAsked)
            FAsked.pop_front();
        FAsked.push_back(
            {call, FKeyRead, FKeyReadPress, FKeyReadCode, FKeyReadCommand, SteadyMs(), ++FAskedCount,
                FKeyReadPlace, QGuiApplication::focusWindow(), QGuiApplication::focusWindow() != nullptr});
        // (A key kept that came back is waited for as a key asked about from here.)
        KeptKeyHanded(FKeyReadPlace);
        TakeRead(FKeyReadPlace);
        DropLateReturns();
        QMetaObject::invokeMethod(
            this,
            [this, call = QPointer<QObject>(call)] {
                // (A call goes with its client's object for the window, unannounced, when the window
                // goes: fcitx5's, as a dialog closes. Its key is answered by no one.)
                DropLateReturns();
                const bool asked = call
                    && std::any_of(FAsked.begin(), FAsked.end(),
                        [&call](const TAsked& key) { return key.Call == call; });
                if (!asked)
                    return;
                if (call->metaObject()->indexOfSignal("finished(QDBusPendingCallWatcher*)") >= 0) {
                    connect(call, SIGNAL(finished(QDBusPendingCallWatcher*)), this, SLOT(CallAnswered()));
                } else {
                    // Another object of the client's (a window's input context, its candidate
                    // list): no question.
                    FAsked.erase(std::find_if(FAsked.begin(), FAsked.end(),
                        [&call](const TAsked& key) { return key.Call == call; }));
                    PostReplay();
                    PostAnswerRelease();
                }
            },
            Qt::QueuedConnection);
    }

    // The answer to a call is there, about to be handed to the client (a call tells its client
    // through an event of its own): whether the input method took the key. One it does not take
    // (or an error) the client passes on as a new event of the window system.
    void AnswerCame(const QObject* call)
    {
#ifdef TENVORA_HAVE_QTDBUS
        const auto it = std::find_if(
            FAsked.begin(), FAsked.end(), [call](const TAsked& key) { return key.Call == call; });
        const auto* watcher = qobject_cast<const QDBusPendingCallWatcher*>(call);
        if (it == FAsked.end() || !watcher || !watcher->isFinished())
            return;
        // The client takes it now: the answers after it may follow, also where what the client
        // does with it (a command's dialog) waits for the user.
        it->Given = true;
        PostAnswerRelease();
        // A command is settled as its answer is given: the client hands it on to the window's
        // shortcuts straight away, and where the input method takes it nothing is composed. It
        // counts from now on, not from the end of the call: IBus's client runs the command
        // inside its handling of the answer, before the call ends, and a dialog the command
        // opens holds it there until the dialog closes; the keys typed into that dialog wait
        // for no answer.
        if (it->Command) {
            Answered(call);
            return;
        }
        if (it->ReturnBy != 0)
            return;
        if (HandsBack(*watcher))
            it->ReturnBy = SteadyMs() + kMaxReturnMs;
#else
        Q_UNUSED(call);
#endif
    }

    // The answer to a call came, or the call went. A key the input method hands back is still to
    // come: the client passes it on as a new event of the
    // window system, after those already waiting there (a click made just after the key among
    // them), so it counts as unanswered until it has come, or for a while at most.
    void Answered(const QObject* call)
    {
        const auto it = std::find_if(
            FAsked.begin(), FAsked.end(), [call](const TAsked& key) { return key.Call == call; });
        if (it == FAsked.end())
            return;
        const bool returning = it->ReturnBy != 0;
        if (TSSCustomGrid::InputTraced())
            TSSCustomGrid::TraceInput(QStringLiteral("input method answered the key at %1 (%2): %3")
                                          .arg(it->Stamp)
                                          .arg(it->Press ? "press" : "release")
                                          .arg(returning        ? "handed back"
                                                  : it->Command ? "a command, settled"
                                                                : "taken"));
        // (fcitx5 may answer a key before one typed earlier: each answer settles its own key.)
        if (!returning)
            FAsked.erase(it);
        DropLateReturns();
        Progressed();
        PostReplay();
        if (!FAnswersHeld.empty())
            FAnswerLimit.start();
        PostAnswerRelease();
    }

    // Whether the answer to a call has come before the answer to a key asked about earlier, one
    // the client has not been given yet.
    bool AnswerWaits(const QObject* call) const
    {
#ifdef TENVORA_HAVE_QTDBUS
        const auto own = std::find_if(
            FAsked.begin(), FAsked.end(), [call](const TAsked& key) { return key.Call == call; });
        const auto* watcher = qobject_cast<const QDBusPendingCallWatcher*>(call);
        if (own == FAsked.end() || !watcher || !watcher->isFinished() || own->Given)
            return false;
        return std::any_of(FAsked.begin(), FAsked.end(),
            [&](const TAsked& other) { return other.Order < own->Order && !other.Given; });
#else
        Q_UNUSED(call);
        return false;
#endif
    }

#ifdef TENVORA_HAVE_QTDBUS
    // Whether the input method's answer hands the key back: it did not take it (or failed).
    static bool HandsBack(const QDBusPendingCallWatcher& answer)
    {
        const QDBusPendingReply<bool> reply(answer);
        return reply.isError() || !reply.value();
    }
#endif

    bool AnswerHeld(const QObject* call) const
    {
        return std::any_of(FAnswersHeld.begin(), FAnswersHeld.end(),
            [call](const THeldAnswer& held) { return held.Call == call; });
    }

    // Keeps the answer to a call (its call event, swallowed) until the answers before it have
    // been taken: the client gets it as the call's signal then.
    void HoldAnswer(QObject* call)
    {
        const auto own = std::find_if(
            FAsked.begin(), FAsked.end(), [call](const TAsked& key) { return key.Call == call; });
        if (TSSCustomGrid::InputTraced())
            TSSCustomGrid::TraceInput(
                QStringLiteral("the answer %1 about the key at %2 (%3) waits for the answers before it")
                    .arg(quintptr(call), 0, 16)
                    .arg(own->Stamp)
                    .arg(own->Press ? "press" : "release"));
        const auto at = std::find_if(FAnswersHeld.begin(), FAnswersHeld.end(),
            [&](const THeldAnswer& held) { return own->Order < held.Order; });
        FAnswersHeld.insert(at, {call, own->Order});
        if (!FAnswerLimit.isActive())
            FAnswerLimit.start();
    }

    // Hands the client the answers held whose earlier answers have all been taken, in the order
    // asked; every answer held where the input method stopped answering the keys before them.
    void ReleaseAnswers()
    {
#ifdef TENVORA_HAVE_QTDBUS
        while (!FAnswersHeld.empty()) {
            const QPointer<QObject> call = FAnswersHeld.front().Call;
            if (call && AnswerWaits(call))
                break;
            FAnswersHeld.erase(FAnswersHeld.begin());
            auto* watcher = qobject_cast<QDBusPendingCallWatcher*>(call.data());
            if (!watcher)
                continue;
            if (TSSCustomGrid::InputTraced())
                TSSCustomGrid::TraceInput(
                    QStringLiteral("the answer held %1 goes on").arg(quintptr(watcher), 0, 16));
            AnswerCame(watcher);
            emit watcher->finished(watcher);
        }
#endif
        if (FAnswersHeld.empty())
            FAnswerLimit.stop();
    }

    // Releases the answers held once the answer being given now has been taken.
    void PostAnswerRelease()
    {
        if (FAnswersHeld.empty() || FAnswerReleasePosted)
            return;
        FAnswerReleasePosted = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                FAnswerReleasePosted = false;
                ReleaseAnswers();
            },
            Qt::QueuedConnection);
    }

    // The keys asked about before the last answer held whose answers never came are no longer
    // waited for.
    void GiveUpBeforeHeldAnswers()
    {
        const quint64 last = FAnswersHeld.back().Order;
        const auto held = [this](const TAsked& key) {
            return std::any_of(FAnswersHeld.begin(), FAnswersHeld.end(),
                [&key](const THeldAnswer& answer) { return answer.Order == key.Order; });
        };
        FAsked.erase(std::remove_if(FAsked.begin(), FAsked.end(),
                         [&](const TAsked& key) { return key.Order < last && !key.Given && !held(key); }),
            FAsked.end());
    }

    // Keys handed back that never came (their window went), and questions never answered or whose
    // call went: no longer waited for.
    void DropLateReturns()
    {
        const qint64 now = SteadyMs();
        FAsked.erase(std::remove_if(FAsked.begin(), FAsked.end(),
                         [now](const TAsked& key) {
                             return key.ReturnBy != 0 ? key.ReturnBy < now
                                                      : !key.Call || key.AskedAt < now - kMaxAnswerMs;
                         }),
            FAsked.end());
    }

    // The input method handed a key back, and it came: that key is settled. Keys typed in the
    // same millisecond are told apart by their codes and by the order they were read in.
    // Answers the key's place among the events read, 0 where it is not known.
    quint64 HandedBack(const QKeyEvent* key, quint64 stamp)
    {
        const bool press = key->type() == QEvent::KeyPress;
        const quint32 code = key->nativeScanCode();
        const auto own = std::find_if(FAsked.begin(), FAsked.end(), [&](const TAsked& asked) {
            return asked.Stamp == quint64(quint32(stamp)) && asked.Press == press && asked.Code == code;
        });
        if (own == FAsked.end())
            return ComingKeyPlace(stamp, press ? TReadKind::Press : TReadKind::Release, code);
        const quint64 place = own->Place;
        FAsked.erase(own);
        Progressed();
        return place;
    }

    // The place among the events read of a key the window system hands a window straight (no input
    // method asked): of the keys read with its time and code, the first not handed over yet. Two
    // such keys in one millisecond are one typed before a click and one after it (the last letter
    // of a word and the first of the next, the click between): the latter, kept for the click, is
    // read before the former is handed over.
    quint64 ComingKeyPlace(quint64 stamp, TReadKind kind, quint32 code)
    {
        const quint32 time = quint32(stamp);
        const auto first = std::find_if(FReads.begin(), FReads.end(), [&](const TRead& read) {
            return read.Stamp == time && read.Kind == kind && read.Code == code && !read.Taken;
        });
        if (first == FReads.end())
            return PlaceOf(stamp, kind, code);
        first->Taken = true;
        return first->Place;
    }
    void TakeRead(quint64 place)
    {
        for (TRead& read : FReads)
            if (read.Place == place && place != 0)
                read.Taken = true;
    }

    // The time of a press of one of the pointer's buttons, 0 for any other event: a core press
    // (event 4: its button at byte 1, its time at 4) or, where the toolkit takes the pointer
    // through the input extension, that extension's press (a generic event, 35, of type 4 at
    // byte 8: its time at 12, its button at 16). The wheel's "buttons" are no clicks.
    static quint64 ButtonPressTime(const void* message, int type, bool& device)
    {
        const auto* bytes = static_cast<const char*>(message);
        const auto read16 = [bytes](int at) {
            quint16 value;
            std::memcpy(&value, bytes + at, sizeof value);
            return value;
        };
        const auto read32 = [bytes](int at) {
            quint32 value;
            std::memcpy(&value, bytes + at, sizeof value);
            return value;
        };
        quint32 button = 0, time = 0;
        if (type == 4) {
            button = bytes[1];
            time = read32(4);
        } else if (type == 35 && read16(8) == 4) {
            button = read32(16);
            time = read32(12);
            // Through the device that made it (the device is its own source: at 10 and 56), or
            // through the pointer it moves.
            device = read16(10) == read16(56);
        }
        return button >= 1 && button <= 3 ? time : 0;
    }

    // The input method answered a key: while it goes on answering those typed before the held
    // click, the click waits for them; only one that stops answering lets it go.
    void Progressed()
    {
        if (!FHeld.empty())
            FHoldLimit.start();
    }

    // Whether a key that came now waits: one typed after keys the input method has not answered
    // yet came before their answers, or one typed after an event held. A key the input method
    // was asked about waits for the keys read before it (`place`, its place among the events
    // read), those of its own millisecond too. A key with Ctrl, Alt or Meta that gets here was
    // left by the window's shortcuts to the widget with the keyboard (an editor's undo): it waits
    // as the keys do, and is offered to the shortcuts again as it goes on (see Replay).
    bool KeyWaits(const QKeyEvent* key, quint64 place) const
    {
        if (!TSSCustomGrid::ClicksMayOvertake())
            return false;
        const quint64 stamp = key->timestamp();
        const qint64 now = SteadyMs();
        const bool askedEarlier = place == 0
            ? AskedBefore(stamp)
            : std::any_of(FAsked.begin(), FAsked.end(),
                [&](const TAsked& other) { return other.Place < place && other.Awaited(now); });
        return askedEarlier || std::any_of(FHeld.begin(), FHeld.end(), [&](const THeld& held) {
            return !Precedes(stamp, place, held);
        });
    }

    // Whether the input method has not answered a key typed before `stamp` (before the event
    // read in `place`, where that is known) yet.
    bool AskedBefore(quint64 stamp, quint64 place = 0) const
    {
        // (A key handed back that did not come in time is no longer waited for.)
        const qint64 now = SteadyMs();
        return std::any_of(FAsked.begin(), FAsked.end(), [&](const TAsked& key) {
            return Earlier(key.Stamp, key.Place, stamp, place) && key.Awaited(now);
        });
    }

    // The time and place of the last press held with the pointer's events after it, 0 where none
    // is held.
    std::pair<quint64, quint64> HeldPress() const
    {
        const auto press = std::find_if(
            FHeld.rbegin(), FHeld.rend(), [](const THeld& held) { return held.Event->isPointerEvent(); });
        return press == FHeld.rend() ? std::pair<quint64, quint64> {}
                                     : std::pair {press->Stamp, press->Place};
    }

    // Holds an event until the input method has answered the keys typed before `stamp` (and
    // `place`): after the events held that were made before it.
    void Hold(QObject* receiver, const QEvent* e, quint64 stamp, quint64 place)
    {
        const auto at = std::find_if(
            FHeld.begin(), FHeld.end(), [&](const THeld& held) { return Precedes(stamp, place, held); });
        FHeld.insert(at, {receiver, std::unique_ptr<QEvent>(e->clone()), stamp, place});
        if (TSSCustomGrid::InputTraced())
            TSSCustomGrid::TraceInput(QStringLiteral(
                "held event %1 until the keys before %2 are answered (%3 awaited, the first at %4 code %5%6)")
                                          .arg(e->type())
                                          .arg(stamp)
                                          .arg(FAsked.size())
                                          .arg(FAsked.empty() ? 0 : FAsked.front().Stamp)
                                          .arg(FAsked.empty() ? 0 : FAsked.front().Code)
                                          .arg(FAsked.empty() || FAsked.front().ReturnBy == 0
                                                  ? ""
                                                  : ", handed back"));
        if (!FHoldLimit.isActive())
            FHoldLimit.start();
        PostReplay();
    }

    // Passes the events held on once the input method has answered the keys before them, after
    // what it made of them. What it composed is in the program's event queue already; a key it
    // handed back is in the window system's queue, which the toolkit empties between two turns
    // of its event loop, not before the program's own events of the same turn: the events go on
    // a turn later.
    void PostReplay(int turns = 2)
    {
        if (FHeld.empty() || KeysBefore(FHeld.front().Stamp, FHeld.front().Place) || FReplayPosted)
            return;
        FReplayPosted = true;
        QMetaObject::invokeMethod(
            this,
            [this, turns] {
                FReplayPosted = false;
                if (turns > 1)
                    PostReplay(turns - 1);
                else
                    Replay(false);
            },
            Qt::QueuedConnection);
    }

    // Passes the events held on, in the order they were made: those the input method answered
    // every key before, or all of them (`all`: an input method that stopped answering).
    void Replay(bool all = true)
    {
        while (!FHeld.empty() && (all || !KeysBefore(FHeld.front().Stamp, FHeld.front().Place))) {
            THeld event = std::move(FHeld.front());
            FHeld.erase(FHeld.begin());
            if (!event.Receiver)
                continue;
            // A key goes on as the user's, through the window as it came. A command the widget
            // with the keyboard took from the shortcuts as it came goes to them first: the widget
            // may no longer take it (an editor an Enter held before it has closed), and the
            // window's command then does, as it would have had the keys come in time.
            const QScopedValueRollback<const QEvent*> replaying(gReplaying, event.Event.get());
            const QScopedValueRollback<std::pair<quint32, quint64>> passing(FPassingPress,
                event.Event->type() == QEvent::MouseButtonPress ? std::pair {quint32(event.Stamp), event.Place}
                                                                : FPassingPress);
            if (TakenByShortcut(event.Receiver, *event.Event))
                continue;
            if (event.Event->type() == QEvent::KeyPress || event.Event->type() == QEvent::KeyRelease)
                FComing = {event.Event.get(), event.Place, event.Stamp, event.Event->type(),
                    static_cast<QKeyEvent*>(event.Event.get())->nativeScanCode()};
            QCoreApplication::sendEvent(event.Receiver, event.Event.get());
        }
        ReleaseKept();
        if (FHeld.empty())
            FHoldLimit.stop();
        else
            PostReplay();
    }

    // Offers a held press of a key with Ctrl, Alt or Meta (not such a modifier alone) to the
    // focus and the shortcuts, as the toolkit does with a key from the window system; answers
    // whether a shortcut took it.
    static bool TakenByShortcut(QObject* receiver, const QEvent& e)
    {
        if (e.type() != QEvent::KeyPress)
            return false;
        const auto& key = static_cast<const QKeyEvent&>(e);
        const bool modifierAlone = key.key() == Qt::Key_Control || key.key() == Qt::Key_Alt
            || key.key() == Qt::Key_Meta || key.key() == Qt::Key_Shift || key.key() == Qt::Key_AltGr;
        if (modifierAlone || !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            return false;
        const bool taken = ::qt_sendShortcutOverrideEvent(receiver, ulong(key.timestamp()), key.key(),
            key.modifiers(), key.text(), key.isAutoRepeat(), ushort(key.count()));
        if (taken && TSSCustomGrid::InputTraced())
            TSSCustomGrid::TraceInput(
                QStringLiteral("held command at %1 taken by a shortcut").arg(key.timestamp()));
        return taken;
    }

    // Longer than an input method on a busy machine takes to answer a key: the longest a held
    // click waits for an input method that answers nothing.
    static constexpr int kMaxHoldMs = 2000;
    // More keys than a clerk types ahead of a slow input method (each press and release asks).
    static constexpr size_t kMaxAsked = 4096;
    struct THeld {
        QPointer<QObject> Receiver;
        std::unique_ptr<QEvent> Event;
        quint64 Stamp; // what the input method must have answered the keys before
        quint64 Place; // its place among the events read, 0 where not known
    };
    // Whether an event made at `stamp` and read in `place` (0: not known) was made before one
    // made at `thanStamp` and read in `thanPlace`: events of the same millisecond in the order
    // the window system handed them over.
    static bool Earlier(quint64 stamp, quint64 place, quint64 thanStamp, quint64 thanPlace)
    {
        return TSSCustomGrid::InputBefore(stamp, place, thanStamp, thanPlace);
    }
    static bool Precedes(quint64 stamp, quint64 place, const THeld& held)
    {
        return Earlier(stamp, place, held.Stamp, held.Place);
    }
    struct TAsked {
        QPointer<const QObject> Call; // null once the call went unanswered
        quint64 Stamp; // the key's
        bool Press;
        quint32 Code; // the key's code
        bool Command; // typed with Ctrl, Alt or Meta
        qint64 AskedAt; // the steady clock's time
        quint64 Order; // its place among the questions
        quint64 Place; // the key's among the events read
        QPointer<QWindow> Window; // the window with the keyboard when it was asked
        bool InWindow = false; // a window had the keyboard then
        qint64 ReturnBy = 0; // handed back: the steady clock's time by which it comes at the latest
        bool Given = false; // its answer given to the client
        // Whether its answer still counts: a key typed into a window that has gone since (a dialog
        // closed with it) is answered there or nowhere (fcitx5 drops the questions of a window's
        // input context as the window goes), never where the keyboard is now.
        bool Awaited(qint64 now) const
        {
            return Call && (!InWindow || (Window && Window->isVisible()))
                && (ReturnBy == 0 || ReturnBy >= now);
        }
    };
    // Longer than a key handed back takes to come on a busy machine, and than a starved input
    // method takes to answer.
    static constexpr qint64 kMaxReturnMs = 1000;
    static constexpr qint64 kMaxAnswerMs = 30000;
    std::vector<THeld> FHeld; // in the order they were made
    bool FReplayPosted = false;
    QTimer FHoldLimit;
    struct THeldAnswer {
        QPointer<QObject> Call;
        quint64 Order; // its key's place among the questions
    };
    std::vector<THeldAnswer> FAnswersHeld; // in the order asked
    bool FAnswerReleasePosted = false;
    QTimer FAnswerLimit;
    bool FKnown = false;
    quint64 FLastKey = 0; // the last key press read
    quint64 FLastKeyPlace = 0;
    quint64 FKeyRead = 0; // the last key press or release read
    bool FKeyReadPress = false;
    quint32 FKeyReadCode = 0; // its key code
    bool FKeyReadCommand = false; // typed with Ctrl, Alt or Meta
    quint64 FKeyReadPlace = 0;
    bool FKeyBeingAsked = false; // the last event read is that key, not asked about yet
    quint64 FHeldByGrid = 0;
    std::deque<TAsked> FAsked; // the oldest first
    std::deque<TAsked>::const_iterator FirstUnanswered() const
    {
        // (A key handed back has been answered: what the input method composes is of later keys; so
        // has one whose call went, its answer given, though it is still among those asked until the
        // next question clears them. So too a key whose answer came, handing it back, and waits
        // for the answers before it.)
        const qint64 now = SteadyMs();
        return std::find_if(FAsked.begin(), FAsked.end(),
            [&](const TAsked& key) { return key.ReturnBy == 0 && key.Awaited(now) && !HandedBackHeld(key); });
    }
    // Whether the answer to a key came, handing the key back, and is held for the answers before
    // it (see HoldAnswer).
    bool HandedBackHeld(const TAsked& key) const
    {
#ifdef TENVORA_HAVE_QTDBUS
        const auto* watcher = qobject_cast<const QDBusPendingCallWatcher*>(key.Call.data());
        return watcher && watcher->isFinished() && AnswerHeld(watcher) && HandsBack(*watcher);
#else
        Q_UNUSED(key);
        return false;
#endif
    }
    // The keys and clicks read last, each with its place in the order they were read.
    struct TRead {
        quint32 Stamp;
        TReadKind Kind;
        quint32 Code;
        quint64 Place;
        qint64 ReadAt; // the steady clock's time
        bool Taken = false; // a key handed to a window or to the input method
    };
    // More than are read while an input method keeps a click waiting.
    static constexpr size_t kMaxReads = 1024;
    std::deque<TRead> FReads;
    quint64 FReadCount = 0;
    // The toolkit takes a click from each of the pointer devices it listens to: through the
    // device that made it, as it was made, and through the pointer, once the window manager has
    // let it pass (it takes each click first, to focus and raise the window), which may be after
    // keys typed since. A click has the place where it was read first: a reading through the
    // pointer is the earliest click of its time read through its device alone so far, or a click
    // of its own where there is none (two clicks of one millisecond are two).
    void NoteClickRead(quint64 stamp, bool device, bool core)
    {
        // (The window system's own reading of a click, where the toolkit takes no other, is the
        // same click each time it is read.)
        if (core && std::any_of(FReads.begin(), FReads.end(), [stamp](const TRead& read) {
                return read.Kind == TReadKind::Click && read.Stamp == quint32(stamp);
            }))
            return;
        if (!device) {
            const auto first = std::find_if(FReads.begin(), FReads.end(), [stamp](const TRead& read) {
                return read.Kind == TReadKind::Click && read.Stamp == quint32(stamp)
                    && read.Code == kThroughDevice;
            });
            if (first != FReads.end()) {
                first->Code = kThroughPointer;
                FPointerClicks.push_back({quint32(stamp), first->Place, SteadyMs()});
                return;
            }
        }
        const quint64 place = NoteRead(stamp, TReadKind::Click, device ? kThroughDevice : kThroughPointer);
        if (!device)
            FPointerClicks.push_back({quint32(stamp), place, SteadyMs()});
    }
    // The toolkit hands a window the presses read through the pointer, in the order read: the
    // press made at `stamp` is the first of those of its time.
    void PressCame(quint64 stamp)
    {
        const auto own = std::find_if(FPointerClicks.begin(), FPointerClicks.end(),
            [stamp](const TPointerClick& click) { return click.Stamp == quint32(stamp); });
        FPressStamp = quint32(stamp);
        FPressPlace = own == FPointerClicks.end() ? 0 : own->Place;
        if (own != FPointerClicks.end())
            FPointerClicks.erase(FPointerClicks.begin(), own + 1);
    }
    struct TPointerClick {
        quint32 Stamp;
        quint64 Place;
        qint64 ReadAt; // the steady clock's time
    };
    std::deque<TPointerClick> FPointerClicks; // read through the pointer, not yet handed over
    quint32 FPressStamp = 0; // the last press handed to a window, and its place
    quint64 FPressPlace = 0;
    std::pair<quint32, quint64> FPassingPress {0, 0}; // a held press being passed on: its time and place
    static constexpr quint32 kThroughDevice = 1, kThroughPointer = 2;

    // The toolkit's input method client asks about each key as the key is read from the window
    // system, and a key typed after a click may be read before the click has reached the window:
    // the toolkit reads every event waiting before it hands any of them to a window, and the
    // window manager holds each click a moment (it reads it first, to focus and raise the window)
    // while the keys typed after it come straight. The input method is then asked in its context
    // of the text the keyboard was in before the click, and the click, moving the keyboard, ends
    // what it made of those keys there: the letters come out raw in the text left, go there, or
    // are dropped. Such keys are kept from the toolkit and sent to the window again once the click
    // has reached it (or this clock has passed it on): the window system hands them over again
    // after it, and the input method is asked where the click put the keyboard. Without an input
    // method the keys would go to the pane the keyboard was in before the click. The keys read
    // while some are kept go the same way behind them, and a click made after keys kept waits for
    // them until the window has been handed them: one read after they came back is read before
    // them, as the toolkit reads every event waiting before it hands any over.
    struct TKeptKey {
        std::array<char, 32> Event; // as read
        quint64 Place; // its place among the events read
        qint64 Since = 0; // the steady clock's time it was sent again, 0 while kept
        bool Back = false; // it came back, and the window has still to be handed it
        qint64 ForFocusUntil = 0; // read while no window had the keyboard: kept until one has it, or this time
    };
    std::deque<TKeptKey> FKept; // in the order read
    // The key a window was handed last, and its place among the events read.
    struct TComing {
        const QEvent* Event = nullptr;
        quint64 Place = 0;
        quint64 Stamp = 0;
        QEvent::Type Type = QEvent::None;
        quint32 Code = 0;
    };
    TComing FComing;
    QTimer FKeptCheck;
    // Longer than the toolkit takes from reading a click to handing it to a window on a busy
    // machine: a click it never hands over (one on a window a dialog blocks) keeps no key longer.
    static constexpr qint64 kMaxClickToComeMs = 1000;
    // Longer than a key sent again takes to come back on a busy machine; one sent to a window that
    // has gone never comes.
    static constexpr qint64 kMaxKeptReturnMs = 3000;

    static quint32 KeptTime(const TKeptKey& key)
    {
        return reinterpret_cast<const TXEventHead*>(key.Event.data())->Time;
    }

    // Whether a click read before the event read in `place` has not reached a window yet: the
    // window manager holds it (it has been read through its device alone), the toolkit has still
    // to hand it over, or this clock holds it.
    bool ClickToComeBefore(quint64 place) const
    {
        const qint64 since = SteadyMs() - kMaxClickToComeMs;
        const auto before = [place](quint64 clickPlace) { return clickPlace == 0 || clickPlace < place; };
        return std::any_of(FReads.begin(), FReads.end(), [&](const TRead& read) {
            return read.Kind == TReadKind::Click && read.Code == kThroughDevice && read.ReadAt >= since
                && before(read.Place);
        }) || std::any_of(FPointerClicks.begin(), FPointerClicks.end(), [&](const TPointerClick& click) {
            return click.ReadAt >= since && before(click.Place);
        }) || std::any_of(FHeld.begin(), FHeld.end(), [&](const THeld& held) {
            return held.Event->isPointerEvent() && before(held.Place);
        });
    }

    // Whether a key kept from the window was typed before `stamp` (read before `place`).
    bool KeptBefore(quint64 stamp, quint64 place) const
    {
        return std::any_of(FKept.begin(), FKept.end(),
            [&](const TKeptKey& key) { return Earlier(KeptTime(key), key.Place, stamp, place); });
    }

    // Keeps a key just read from the toolkit where a click read before it has not reached its
    // window yet, or keys are kept already. So too a key read while none of the program's windows
    // has the keyboard, as when a dialog has just gone and the window under it is still to be
    // told it has the keyboard again: the toolkit would hand the key over without asking the
    // input method, and its letter would come raw.
    bool KeepForClick(const void* message, TReadKind kind)
    {
        if (!TSSCustomGrid::ClicksMayOvertake() || !CanSendAgain())
            return false;
        const auto* head = static_cast<const TXEventHead*>(message);
        const bool clickToCome = ClickToComeBefore(std::numeric_limits<quint64>::max());
        // (A key read after those that came back is read after them too.)
        const bool keptAhead
            = std::any_of(FKept.begin(), FKept.end(), [](const TKeptKey& key) { return !key.Back; });
        const bool focusToCome
            = !QGuiApplication::focusWindow() && WindowOf(EventWindow(static_cast<const char*>(message)));
        if (!clickToCome && !keptAhead && !focusToCome)
            return false;
        TKeptKey key;
        std::memcpy(key.Event.data(), message, key.Event.size());
        key.Place = NoteRead(head->Time, kind, head->Detail);
        if (focusToCome)
            key.ForFocusUntil = SteadyMs() + kMaxClickToComeMs;
        if (TSSCustomGrid::InputTraced())
            TSSCustomGrid::TraceInput(QStringLiteral("read key %1 code %2 at %3: kept for %4")
                                          .arg(kind == TReadKind::Press ? "press" : "release")
                                          .arg(head->Detail)
                                          .arg(head->Time)
                                          .arg(clickToCome ? "the click before it"
                                                  : keptAhead ? "the keys kept before it"
                                                              : "a window to have the keyboard"));
        FKept.push_back(key);
        FKeyBeingAsked = false;
        ReleaseKept();
        if (!FKeptCheck.isActive())
            FKeptCheck.start();
        return true;
    }

    // Sends the keys kept to their window again, in the order read, up to the first read after
    // a click that has not reached a window yet, or while no window has the keyboard where none
    // has it yet.
    void ReleaseKept()
    {
        const qint64 now = SteadyMs();
        for (TKeptKey& key : FKept) {
            if (key.Since != 0)
                continue;
            if (ClickToComeBefore(key.Place) || (key.ForFocusUntil > now && !QGuiApplication::focusWindow()))
                break;
            key.Since = now;
            SendAgain(key.Event.data());
        }
    }

    // A key sent again came back: its place among the events read, 0 where it is none of those.
    quint64 KeptKeyBack(const TXEventHead& head)
    {
        const auto own = std::find_if(FKept.begin(), FKept.end(), [&](const TKeptKey& key) {
            const auto* kept = reinterpret_cast<const TXEventHead*>(key.Event.data());
            return key.Since != 0 && !key.Back && kept->Time == head.Time && kept->Detail == head.Detail
                && (kept->ResponseType & 0x7f) == (head.ResponseType & 0x7f);
        });
        if (own == FKept.end())
            return 0;
        const quint64 place = own->Place;
        // (A window a dialog blocks is handed no key: none is waited for.)
        if (BlockedByDialog(EventWindow(own->Event.data()))) {
            FKept.erase(own);
            if (FKept.empty())
                FKeptCheck.stop();
            PostReplay();
            return place;
        }
        own->Back = true;
        own->Since = SteadyMs();
        return place;
    }

    // The window a key event was made for (at 12).
    static quint32 EventWindow(const char* event)
    {
        quint32 window = 0;
        std::memcpy(&window, event + 12, sizeof window);
        return window;
    }

    // The program's window of that id, none where it is another program's.
    static const QWindow* WindowOf(quint32 window)
    {
        const QWindowList windows = QGuiApplication::allWindows();
        const auto own = std::find_if(windows.begin(), windows.end(),
            [&](const QWindow* w) { return w->handle() && w->winId() == WId(window); });
        return own == windows.end() ? nullptr : *own;
    }

    // A modal window with the keyboard that closes (a dialog answered with Return or Escape)
    // hands the keyboard to the window under it as it goes. Left to itself, the window system
    // takes the keyboard from a window that goes and the window manager hands it on a moment
    // later: keys typed in that moment reach no window of the program's, and are lost. Where the
    // window does not go after all (its close refused), it takes the keyboard back.
    static void HandKeyboardBack(QWidget* closing)
    {
#ifdef TENVORA_HAVE_XCB
        QWindow* window = closing->isWindow() ? closing->windowHandle() : nullptr;
        if (!window || window != QGuiApplication::focusWindow() || window->modality() == Qt::NonModal
            || !closing->isVisible())
            return;
        QWindow* under = window->transientParent();
        if (!under || !under->isVisible() || !under->handle() || !CanSendAgain())
            return;
        const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* connection = x11->connection();
        xcb_set_input_focus(
            connection, XCB_INPUT_FOCUS_PARENT, xcb_window_t(under->winId()), XCB_CURRENT_TIME);
        xcb_flush(connection);
        if (TSSCustomGrid::InputTraced())
            TSSCustomGrid::TraceInput(QStringLiteral("the keyboard goes to %1 as %2 closes")
                                          .arg(TraceName(under), TraceName(window)));
        QMetaObject::invokeMethod(
            qApp,
            [closing = QPointer<QWidget>(closing)] {
                if (closing && closing->isVisible() && closing->windowHandle())
                    closing->windowHandle()->requestActivate();
            },
            Qt::QueuedConnection);
#else
        Q_UNUSED(closing);
#endif
    }

    static bool BlockedByDialog(quint32 window)
    {
        const QWindow* modal = QGuiApplication::modalWindow();
        if (!modal)
            return false;
        const QWindow* w = WindowOf(window);
        return !w || !(w == modal || modal->isAncestorOf(w));
    }

    // The window is being handed the key read in `place`: the keys kept that came back up to it
    // are no longer waited for.
    void KeptKeyHanded(quint64 place)
    {
        if (place == 0 || FKept.empty())
            return;
        const auto handed = std::remove_if(
            FKept.begin(), FKept.end(), [place](const TKeptKey& key) { return key.Back && key.Place <= place; });
        if (handed == FKept.end())
            return;
        FKept.erase(handed, FKept.end());
        if (FKept.empty())
            FKeptCheck.stop();
        // (A click held for it goes on now, or waits for the input method's answer.)
        PostReplay();
    }

    // Sends the keys kept for a click that never came, and stops waiting for keys sent again to a
    // window that went, or never handed to one.
    void CheckKept()
    {
        const qint64 since = SteadyMs() - kMaxKeptReturnMs;
        FKept.erase(std::remove_if(FKept.begin(), FKept.end(),
                        [since](const TKeptKey& key) { return key.Since != 0 && key.Since < since; }),
            FKept.end());
        ReleaseKept();
        if (FKept.empty())
            FKeptCheck.stop();
        PostReplay();
    }

    static bool CanSendAgain()
    {
#ifdef TENVORA_HAVE_XCB
        const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        return x11 && x11->connection();
#else
        return false;
#endif
    }

    static void SendAgain(const char* event)
    {
#ifdef TENVORA_HAVE_XCB
        if (TSSCustomGrid::InputTraced())
            TSSCustomGrid::TraceInput(QStringLiteral("key %1 code %2 at %3 sent again")
                                          .arg((event[0] & 0x7f) == 2 ? "press" : "release")
                                          .arg(quint8(event[1]))
                                          .arg(reinterpret_cast<const TXEventHead*>(event)->Time));
        const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
        if (!connection)
            return;
        // To the window it was made for: without an event mask the
        // window system sends it to the program that made the window.
        xcb_send_event(connection, 0, EventWindow(event), 0, event);
        xcb_flush(connection);
#else
        Q_UNUSED(event);
#endif
    }

    quint64 NoteRead(quint64 stamp, TReadKind kind, quint32 code = 0)
    {
        quint64 place = ++FReadCount;
        // A click read after a key made later than it was held on its way (a window manager
        // takes a click before the window does): the keys of its millisecond read before it may
        // have been made after it as well, and are not told apart from it by their place.
        if (kind == TReadKind::Click && std::any_of(FReads.begin(), FReads.end(), [stamp](const TRead& read) {
                return read.Kind != TReadKind::Click && Before(stamp, read.Stamp);
            }))
            place = 0;
        if (FReads.size() >= kMaxReads)
            FReads.pop_front();
        FReads.push_back({quint32(stamp), kind, code, place, SteadyMs()});
        return place;
    }
    quint64 FAskedCount = 0;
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

namespace {

struct TInputTrace {
    QFile File;
    QMutex Lock;
    TInputTrace()
    {
        const QString name = qEnvironmentVariable("TENVORA_INPUT_TRACE");
        if (name == QLatin1String("-"))
            (void)File.open(stderr, QIODevice::WriteOnly);
        else if (!name.isEmpty()) {
            File.setFileName(name);
            (void)File.open(QIODevice::Append | QIODevice::Text);
        }
    }
};

TInputTrace& InputTrace()
{
    static TInputTrace trace;
    return trace;
}

} // namespace

bool TSSCustomGrid::InputTraced()
{
    return InputTrace().File.isOpen();
}

void TSSCustomGrid::TraceInput(const QString& line)
{
    TInputTrace& trace = InputTrace();
    if (!trace.File.isOpen())
        return;
    const QMutexLocker locker(&trace.Lock);
    trace.File.write(QStringLiteral("%1 %2\n").arg(SteadyMs()).arg(line).toUtf8());
    trace.File.flush();
}

bool TSSCustomGrid::FromUser(const QEvent* e)
{
    return e->spontaneous() || (gReplaying && e == gReplaying);
}

void TSSCustomGrid::KeysHeldSince(quint64 stamp)
{
    if (TInputClock* clock = InputClock())
        clock->HeldByGrid(stamp);
}

bool& TSSCustomGrid::ClicksWaitForInputMethod()
{
    static bool wait = true;
    return wait;
}

quint64 TSSCustomGrid::FirstUnsettledKeyTime()
{
    const TInputClock* clock = InputClock();
    return clock ? clock->FirstUnsettledKey() : 0;
}

quint64 TSSCustomGrid::FirstUnsettledKeyPlace()
{
    const TInputClock* clock = InputClock();
    return clock ? clock->FirstUnsettledKeyPlace() : 0;
}

quint64 TSSCustomGrid::KeyPlace(const QKeyEvent* e)
{
    const TInputClock* clock = InputClock();
    return clock && e->timestamp() != 0 ? clock->PlaceOfKey(e) : 0;
}

quint64 TSSCustomGrid::ClickPlace(quint64 stamp)
{
    const TInputClock* clock = InputClock();
    return clock && stamp != 0 ? clock->PlaceOf(stamp, TReadKind::Click) : 0;
}

bool TSSCustomGrid::InputBefore(quint64 time, quint64 place, quint64 thanTime, quint64 thanPlace)
{
    return Before(time, thanTime)
        || (quint32(time) == quint32(thanTime) && place != 0 && thanPlace != 0 && place < thanPlace);
}

bool TSSCustomGrid::KeysAwaitedBefore(quint64 clickTime)
{
    const TInputClock* clock = ClicksMayOvertake() ? InputClock() : nullptr;
    return clock && clock->KeysBefore(clickTime, ClickPlace(clickTime));
}

bool TSSCustomGrid::KeyReadSince(quint64 clickTime)
{
    const TInputClock* clock = ClicksMayOvertake() ? InputClock() : nullptr;
    return clock && clock->KeyReadSince(clickTime, ClickPlace(clickTime));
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

#include "uSSGrid_Shown.moc"
