// A user at the keyboard and mouse of a real X display, through the server's XTEST extension,
// for the window tests that need the desktop's timing: offscreen events arrive one by one with
// the event loop settled in between, while a real user's keys queue up as the program works.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QPoint>
#include <QString>
#include <Qt>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace testsupport {

// The display of the real-X window tests when the program runs on one: its real-X ctest entries
// ask for the xcb platform and the test main starts the display (TXServer). Empty on other
// platforms (the tests skip).
QString RealXDisplay();

// The X server of a test program's real-X entries: the display named in TENVORA_TEST_DISPLAY (to
// watch the tests on a display of one's choice), else an Xvfb of the program's own on a free
// display, with openbox to focus and raise a window on a click as the users' desktops do. Each
// program has its own, so the real-X entries run beside each other and beside any other test;
// both processes end with the program, also when it crashes.
class TXServer {
public:
    TXServer() = default;
    ~TXServer();
    TXServer(const TXServer&) = delete;
    TXServer& operator=(const TXServer&) = delete;
    // Starts the server and its window manager and points DISPLAY at it. Answers why the real-X
    // tests cannot run (no Xvfb or openbox installed, built without XTEST); empty when they can.
    QString Start();
    // Starts an input method on the display and has the program's window system use it, for
    // the entries that type through one: "ibus" (IBus with its pinyin engine) or "fcitx5" (fcitx5
    // with its pinyin engine, on a session bus of its own), in a home folder of its own (the
    // engine learns from what is typed; the user's settings stay out). Call before the
    // application is made. Answers why it cannot run; empty when it runs.
    QString StartInputMethod(const QString& which);

private:
    QString StartIBus();
    QString StartFcitx5();
    // A home folder of the input method's own, its variables set for it and the commands run.
    bool MakeInputMethodHome();
    std::vector<qint64> FChildren;
    QString FInputMethodHome;
};

// Whether the program types through the input method the test main started: a text is then typed
// as pinyin, each word committed with space.
bool TypingThroughInputMethod();
// The input method the test main started ("ibus", "fcitx5"), empty where none.
QString InputMethodName();
// fcitx5 makes an input context of its own for each window, once the window first takes the
// keyboard, and until it has one the toolkit passes the window's keys on as they are. The input
// contexts fcitx5 has, and a wait, running the event loop, until it has one not among `known` (a
// new window's); false on time-out. With IBus (one input context for the program) there is nothing
// to wait for.
QStringList InputContexts();
bool WaitForNewInputContext(const QStringList& known, int timeoutMs);

using TClock = std::chrono::steady_clock;

// Steps are collected first, then played on a thread and an X connection of their own, each
// after its pause, while the calling (GUI) thread runs the event loop: a busy window holds back
// none of the user's next keys, as on a desktop. Typed text needs no keyboard layout: each
// character is put on a spare key code before the play starts.
class TXUser {
public:
    TXUser();
    ~TXUser();
    TXUser(const TXUser&) = delete;
    TXUser& operator=(const TXUser&) = delete;

    // False when the display could not be opened or has no XTEST.
    bool IsOpen() const;

    // A left click at a point of the screen, with modifiers held (Ctrl, Alt, Shift) from just
    // before the press to just after the release. With `heldMs` the window manager, which takes
    // each click first to focus and raise the window, passes it on that much later, as a busy
    // desktop does, while the next keys go straight to the window.
    TXUser& Click(QPoint global, int pauseMs = 0, int heldMs = 0, Qt::KeyboardModifiers mods = {});
    // A left click at the point `where` answers just before the press, as a user aims at what the
    // screen shows then. It is called on the player's thread, while the program runs: it reads
    // what the program painted last, never the program's widgets.
    TXUser& ClickAt(std::function<QPoint()> where, int pauseMs = 0);
    // Whether clicks can be held: the window manager is the one the tests started.
    bool CanHoldClicks() const;
    // The text, one key per character, `KeyGapMs` apart.
    TXUser& Type(const QString& text, int pauseMs = 0);
    // A key (Qt::Key_Return, Qt::Key_S, ...) with modifiers held (Ctrl, Alt, Shift).
    TXUser& Key(int qtKey, Qt::KeyboardModifiers mods = {}, int pauseMs = 0);
    // Waits before the next step until `ready` answers true on the program's thread, as a user
    // waits to see a window before typing into it; at most `timeoutMs`. The pause of the next
    // step counts from then.
    TXUser& Until(std::function<bool()> ready, int timeoutMs = 10000);
    // Waits before the next step until the window manager has handled all the display told it so
    // far (a window that went is off the screen, its frame too), as a user sees a dialog go before
    // clicking where it was; at most `timeoutMs`.
    TXUser& Settled(int timeoutMs = 5000);

    // Plays the steps collected so far, running the event loop meanwhile and until the program
    // has handled every event they caused; then forgets them. Answers when each step was sent
    // (for a click, its press).
    std::vector<TClock::time_point> Play();

    // The pause between two typed characters.
    int KeyGapMs = 12;
    // The display's key code of a key (Qt::Key_Return, ...), 0 where it has none.
    unsigned KeyCodeOf(int qtKey) const;

private:
    struct TStep;
    struct TDisplay;
    std::vector<TStep> FSteps;
    std::unique_ptr<TDisplay> FDisplay;
};

// The order in which the program read the user's key and button presses from the display while
// alive: what reached the program, whatever it then did with them (an input method takes the keys
// first and hands some back later; a held event is passed on later).
class TXReads final : public QAbstractNativeEventFilter {
public:
    TXReads();
    ~TXReads() override;
    TXReads(const TXReads&) = delete;
    TXReads& operator=(const TXReads&) = delete;
    // The place of the first press of the key with the display's key code among the presses read,
    // and of the last press of a pointer button; -1 where none was read.
    int FirstKeyPress(unsigned keyCode) const;
    int LastClick() const;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override;

private:
    std::vector<unsigned> FRead; // the key codes in the order read, 0 for a button
};

// Runs the event loop for `ms` milliseconds, as the user waits.
void WaitMs(int ms);

// Watches the real-X display for the windows another program maps; made before the program
// starts, so that none of its windows is missed.
class TXWindowWatch {
public:
    TXWindowWatch();
    ~TXWindowWatch();
    TXWindowWatch(const TXWindowWatch&) = delete;
    TXWindowWatch& operator=(const TXWindowWatch&) = delete;
    // Waits until a window of the process (by its _NET_WM_PID) is mapped; false on time-out.
    bool WaitForMap(qint64 pid, int timeoutMs);

private:
    struct TDisplay;
    std::unique_ptr<TDisplay> FDisplay;
};

// The processor time a running process has used so far, all its threads, in seconds.
double ProcessCpuSeconds(qint64 pid);

} // namespace testsupport
