// A user at the keyboard and mouse of a real X display, through the server's XTEST extension,
// for the window tests that need the desktop's timing: offscreen events arrive one by one with
// the event loop settled in between, while a real user's keys queue up as the program works.
#pragma once

#include <QPoint>
#include <QString>
#include <Qt>
#include <chrono>
#include <memory>
#include <vector>

namespace testsupport {

// The display of the real-X window tests when the program runs on one: its real-X ctest entries
// ask for the xcb platform and the test main takes the display from TENVORA_TEST_DISPLAY.
// Empty on other platforms (the tests skip).
QString RealXDisplay();
// Why a program asked for the xcb platform cannot run its real-X tests (no display given, or
// built without XTEST); empty when it can. The test main then says so and runs nothing.
QString RealXUnavailable();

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

    // A left click at a point of the screen.
    TXUser& Click(QPoint global, int pauseMs = 0);
    // The text, one key per character, `KeyGapMs` apart.
    TXUser& Type(const QString& text, int pauseMs = 0);
    // A key (Qt::Key_Return, Qt::Key_S, ...) with modifiers held (Ctrl, Alt, Shift).
    TXUser& Key(int qtKey, Qt::KeyboardModifiers mods = {}, int pauseMs = 0);

    // Plays the steps collected so far, running the event loop meanwhile and until the program
    // has handled every event they caused; then forgets them. Answers when each step was sent
    // (for a click, its press).
    std::vector<TClock::time_point> Play();

    // The pause between two typed characters.
    int KeyGapMs = 12;

private:
    struct TStep;
    struct TDisplay;
    std::vector<TStep> FSteps;
    std::unique_ptr<TDisplay> FDisplay;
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
