// Real key and mouse events through XTEST on the display of the real-X window tests; see uXUser.h.
#include "uXUser.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>

#ifdef TENVORA_HAVE_XTEST
// Xlib's macros (None, KeyPress, Bool, ...) clash with Qt's names: its headers come last.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace testsupport {

QString RealXDisplay()
{
#ifdef TENVORA_HAVE_XTEST
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return qEnvironmentVariable("DISPLAY");
#endif
    return {};
}

void WaitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct TXUser::TStep {
    enum { kClick, kKey, kChar, kUntil, kSettled } Kind;
    QPoint At;
    int Key = 0;
    Qt::KeyboardModifiers Mods;
    char32_t Char = 0;
    int PauseMs = 0;
    int HeldMs = 0;
    std::function<bool()> Ready;
    std::function<QPoint()> Where;
};

TXUser& TXUser::Click(QPoint global, int pauseMs, int heldMs, Qt::KeyboardModifiers mods)
{
    FSteps.push_back({TStep::kClick, global, 0, mods, 0, pauseMs, heldMs});
    return *this;
}

TXUser& TXUser::ClickAt(std::function<QPoint()> where, int pauseMs)
{
    FSteps.push_back({TStep::kClick, {}, 0, {}, 0, pauseMs, 0, {}, std::move(where)});
    return *this;
}

TXUser& TXUser::Type(const QString& text, int pauseMs)
{
    for (const char32_t ch : text.toUcs4()) {
        FSteps.push_back({TStep::kChar, {}, 0, {}, ch, pauseMs});
        pauseMs = KeyGapMs;
    }
    return *this;
}

TXUser& TXUser::Key(int qtKey, Qt::KeyboardModifiers mods, int pauseMs)
{
    FSteps.push_back({TStep::kKey, {}, qtKey, mods, 0, pauseMs});
    return *this;
}

TXUser& TXUser::Until(std::function<bool()> ready, int timeoutMs)
{
    FSteps.push_back({TStep::kUntil, {}, 0, {}, 0, 0, timeoutMs, std::move(ready)});
    return *this;
}

TXUser& TXUser::Settled(int timeoutMs)
{
    FSteps.push_back({TStep::kSettled, {}, 0, {}, 0, 0, timeoutMs});
    return *this;
}

#ifdef TENVORA_HAVE_XTEST

namespace {

KeySym KeySymOf(int qtKey)
{
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return XK_a + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return XK_0 + (qtKey - Qt::Key_0);
    switch (qtKey) {
    case Qt::Key_Return:
        return XK_Return;
    case Qt::Key_Enter:
        return XK_KP_Enter;
    case Qt::Key_Escape:
        return XK_Escape;
    case Qt::Key_Tab:
        return XK_Tab;
    case Qt::Key_Backspace:
        return XK_BackSpace;
    case Qt::Key_Delete:
        return XK_Delete;
    case Qt::Key_Space:
        return XK_space;
    case Qt::Key_Up:
        return XK_Up;
    case Qt::Key_Down:
        return XK_Down;
    case Qt::Key_Left:
        return XK_Left;
    case Qt::Key_Right:
        return XK_Right;
    case Qt::Key_Home:
        return XK_Home;
    case Qt::Key_End:
        return XK_End;
    case Qt::Key_F2:
        return XK_F2;
    default:
        return NoSymbol;
    }
}

// A character's key symbol: Latin-1 symbols are the code points, others the Unicode range.
KeySym KeySymOfChar(char32_t ch)
{
    return (ch >= 0x20 && ch <= 0x7E) || (ch >= 0xA0 && ch <= 0xFF) ? KeySym(ch) : KeySym(0x01000000 | ch);
}

// The key of each character typed so far, and the key codes given new symbols for them: the
// server keeps both for later plays.
struct TCharKeys {
    std::map<char32_t, KeyCode> Keys;
    std::set<KeyCode> Remapped;
};

TCharKeys& CharKeys()
{
    static TCharKeys keys;
    return keys;
}

// The window manager the tests started (TXServer), 0 when the display is another's.
pid_t gRealXWindowManager = 0;

// Stops a process and answers once it no longer runs.
void StopProcess(pid_t pid)
{
    kill(pid, SIGSTOP);
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    for (int i = 0; i < 500 && stat.open(QIODevice::ReadOnly); ++i) {
        // The state follows the program's name in parentheses.
        const QByteArray line = stat.readAll();
        stat.close();
        if (line.mid(line.lastIndexOf(')') + 2, 1) == "T")
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Starts a program whose standard error is thrown away and which is killed when the test
// program ends; `keepFd` stays open in it; its standard output goes to `outFd` where one is given.
// Answers its process id, or -1.
pid_t StartChild(const std::vector<std::string>& args, int keepFd = -1, int outFd = -1)
{
    // Only calls safe between fork and exec in the child: its arguments are made before.
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        _exit(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    dup2(outFd >= 0 ? outFd : null, STDOUT_FILENO);
    if (keepFd >= 0)
        fcntl(keepFd, F_SETFD, 0);
    execvp(argv[0], argv.data());
    _exit(127);
}

// Waits until a window manager has taken the display (it names its check window on the root).
bool WaitForWindowManager(Display* dpy, int timeoutMs)
{
    const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
    const TClock::time_point end = TClock::now() + std::chrono::milliseconds(timeoutMs);
    while (TClock::now() < end) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool found = XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, XA_WINDOW,
                               &type, &format, &count, &after, &data)
                == Success
            && count == 1;
        if (data)
            XFree(data);
        if (found)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Waits until the window manager has handled every event the display sent it so far: it
// answers a request for the frame of a window not yet mapped by setting the window's
// _NET_FRAME_EXTENTS, after the events before it. A window manager busy reading a changed
// keyboard holds the clicks it has grabbed to focus a window, while the keys pass.
void WaitForWindowManagerIdle(Display* dpy, int timeoutMs)
{
    const Window root = DefaultRootWindow(dpy);
    const Window window = XCreateSimpleWindow(dpy, root, 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(dpy, window, PropertyChangeMask);
    XEvent request {};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = XInternAtom(dpy, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(dpy);
    const TClock::time_point end = TClock::now() + std::chrono::milliseconds(timeoutMs);
    XEvent event;
    while (TClock::now() < end && !XCheckTypedWindowEvent(dpy, window, PropertyNotify, &event))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    XDestroyWindow(dpy, window);
    XSync(dpy, False);
}

} // namespace

struct TXUser::TDisplay {
    Display* Dpy = nullptr;
    std::vector<KeyCode> Spare; // key codes without any symbol on the server's keyboard

    ~TDisplay()
    {
        if (Dpy)
            XCloseDisplay(Dpy);
    }

    void FindSpareCodes()
    {
        int minCode = 0, maxCode = 0, perCode = 0;
        XDisplayKeycodes(Dpy, &minCode, &maxCode);
        KeySym* map = XGetKeyboardMapping(Dpy, KeyCode(minCode), maxCode - minCode + 1, &perCode);
        // Spare: keys without symbols, keys earlier plays (of any program) gave a character,
        // and the vendor keys (volume, mail, ...) no test presses.
        const auto spareSym = [](KeySym sym) {
            return sym == NoSymbol || (sym >= 0x01000000 && sym <= 0x0110FFFF)
                || (sym >= 0x10080000 && sym <= 0x1008FFFF);
        };
        for (int code = minCode; code <= maxCode; ++code) {
            bool spare = true;
            for (int i = 0; i < perCode; ++i)
                spare = spare && spareSym(map[(code - minCode) * perCode + i]);
            if (spare || CharKeys().Remapped.count(KeyCode(code)))
                Spare.push_back(KeyCode(code));
        }
        XFree(map);
    }

    // Gives every character of `chars` a key: its own unshifted one, or a spare key code with
    // its symbol; characters of earlier plays not needed now give their spare code up when the
    // others run out. Answers false when the characters outnumber the spare codes; `changed`
    // tells whether the keyboard's map changed.
    bool MapChars(const std::set<char32_t>& chars, bool& changed)
    {
        if (Spare.empty())
            FindSpareCodes();
        TCharKeys& known = CharKeys();
        std::set<KeyCode> used;
        for (const auto& [ch, code] : known.Keys)
            used.insert(code);
        std::map<KeyCode, KeySym> assigned;
        for (const char32_t ch : chars) {
            if (known.Keys.count(ch))
                continue;
            // (A spare code may still carry a character from an earlier program: never its own.)
            const KeySym sym = KeySymOfChar(ch);
            const KeyCode own = XKeysymToKeycode(Dpy, sym);
            if (own != 0 && std::find(Spare.begin(), Spare.end(), own) == Spare.end()
                && XkbKeycodeToKeysym(Dpy, own, 0, 0) == sym) {
                known.Keys[ch] = own;
                continue;
            }
            KeyCode code = 0;
            for (const KeyCode spare : Spare)
                if (!used.count(spare)) {
                    code = spare;
                    break;
                }
            if (code == 0)
                for (auto it = known.Keys.begin(); it != known.Keys.end(); ++it)
                    if (known.Remapped.count(it->second) && !chars.count(it->first)) {
                        code = it->second;
                        known.Keys.erase(it);
                        break;
                    }
            if (code == 0)
                return false;
            assigned[code] = sym;
            known.Keys[ch] = code;
            known.Remapped.insert(code);
            used.insert(code);
        }
        // One change per run of neighbouring codes: every change makes each client (the
        // window manager too) read the keyboard again.
        for (auto run = assigned.begin(); run != assigned.end();) {
            std::vector<KeySym> syms;
            auto it = run;
            for (KeyCode next = run->first; it != assigned.end() && it->first == next; ++it, ++next)
                syms.insert(syms.end(), {it->second, it->second});
            XChangeKeyboardMapping(Dpy, run->first, 2, syms.data(), int(syms.size() / 2));
            run = it;
        }
        changed = !assigned.empty();
        if (changed)
            XSync(Dpy, False);
        return true;
    }

    // Presses the modifiers' keys, or releases them in the reverse order.
    void Modifiers(Qt::KeyboardModifiers mods, bool press)
    {
        std::vector<KeyCode> held;
        for (const auto& [flag, sym] : {std::pair {Qt::ControlModifier, XK_Control_L},
                 std::pair {Qt::AltModifier, XK_Alt_L}, std::pair {Qt::ShiftModifier, XK_Shift_L}})
            if (mods & flag)
                held.push_back(XKeysymToKeycode(Dpy, sym));
        if (!press)
            std::reverse(held.begin(), held.end());
        for (const KeyCode modifier : held)
            XTestFakeKeyEvent(Dpy, modifier, press, CurrentTime);
    }

    void KeyStroke(KeyCode code, Qt::KeyboardModifiers mods)
    {
        Modifiers(mods, true);
        XTestFakeKeyEvent(Dpy, code, True, CurrentTime);
        XTestFakeKeyEvent(Dpy, code, False, CurrentTime);
        Modifiers(mods, false);
    }
};

TXUser::TXUser()
    : FDisplay(std::make_unique<TDisplay>())
{
    const QString name = RealXDisplay();
    if (name.isEmpty())
        return;
    FDisplay->Dpy = XOpenDisplay(name.toLocal8Bit().constData());
    int event = 0, error = 0, major = 0, minor = 0;
    if (FDisplay->Dpy && !XTestQueryExtension(FDisplay->Dpy, &event, &error, &major, &minor)) {
        XCloseDisplay(FDisplay->Dpy);
        FDisplay->Dpy = nullptr;
    }
}

TXUser::~TXUser() = default;

bool TXUser::IsOpen() const
{
    return FDisplay->Dpy != nullptr;
}

bool TXUser::CanHoldClicks() const
{
    return IsOpen() && gRealXWindowManager > 0;
}

unsigned TXUser::KeyCodeOf(int qtKey) const
{
    return IsOpen() ? XKeysymToKeycode(FDisplay->Dpy, KeySymOf(qtKey)) : 0;
}

std::vector<TClock::time_point> TXUser::Play()
{
    std::vector<TStep> steps;
    steps.swap(FSteps);
    std::vector<TClock::time_point> sent(steps.size());
    if (!IsOpen())
        return sent;
    std::set<char32_t> chars;
    for (const TStep& step : steps)
        if (step.Kind == TStep::kChar)
            chars.insert(step.Char);
    bool remapped = false;
    if (!FDisplay->MapChars(chars, remapped)) {
        qWarning("more characters to type than spare key codes on the display");
        return sent;
    }
    if (remapped) {
        // The program and the window manager read the new keyboard before the user starts.
        WaitForWindowManagerIdle(FDisplay->Dpy, 5000);
        QGuiApplication::sync();
        WaitMs(50);
    }
    Display* dpy = FDisplay->Dpy;
    QEventLoop loop;
    std::thread player([&] {
        std::vector<std::thread> resumes;
        for (size_t i = 0; i < steps.size(); ++i) {
            const TStep& step = steps[i];
            if (step.PauseMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(step.PauseMs));
            switch (step.Kind) {
            case TStep::kClick: {
                const QPoint at = step.Where ? step.Where() : step.At;
                XTestFakeMotionEvent(dpy, -1, at.x(), at.y(), CurrentTime);
                if (step.HeldMs > 0 && CanHoldClicks()) {
                    XSync(dpy, False);
                    StopProcess(gRealXWindowManager);
                    resumes.emplace_back([held = step.HeldMs] {
                        std::this_thread::sleep_for(std::chrono::milliseconds(held));
                        kill(gRealXWindowManager, SIGCONT);
                    });
                }
                FDisplay->Modifiers(step.Mods, true);
                XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
                XFlush(dpy);
                sent[i] = TClock::now();
                XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
                FDisplay->Modifiers(step.Mods, false);
                break;
            }
            case TStep::kKey:
                sent[i] = TClock::now();
                FDisplay->KeyStroke(XKeysymToKeycode(dpy, KeySymOf(step.Key)), step.Mods);
                break;
            case TStep::kChar:
                sent[i] = TClock::now();
                FDisplay->KeyStroke(CharKeys().Keys[step.Char], {});
                break;
            case TStep::kSettled:
                WaitForWindowManagerIdle(dpy, step.HeldMs);
                sent[i] = TClock::now();
                break;
            case TStep::kUntil: {
                // (HeldMs is the wait's limit.) The program's thread answers between two of its
                // events, a modal window's loop included.
                const TClock::time_point end = TClock::now() + std::chrono::milliseconds(step.HeldMs);
                bool ready = false;
                while (!ready && TClock::now() < end) {
                    QMetaObject::invokeMethod(
                        qApp, [&] { ready = step.Ready(); }, Qt::BlockingQueuedConnection);
                    if (!ready)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                sent[i] = TClock::now();
                break;
            }
            }
            XFlush(dpy);
        }
        XSync(dpy, False);
        if (!resumes.empty()) {
            // Every held click is passed on before the play ends.
            for (std::thread& resume : resumes)
                resume.join();
            WaitForWindowManagerIdle(dpy, 5000);
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    player.join();
    // After a round trip every event the steps caused is in the program's queue.
    QGuiApplication::sync();
    QCoreApplication::processEvents();
    WaitMs(20);
    return sent;
}

struct TXWindowWatch::TDisplay {
    Display* Dpy = nullptr;
    ~TDisplay()
    {
        if (Dpy)
            XCloseDisplay(Dpy);
    }
    qint64 PidOf(Window window)
    {
        const Atom pidAtom = XInternAtom(Dpy, "_NET_WM_PID", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        qint64 pid = -1;
        if (XGetWindowProperty(
                Dpy, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
                == Success
            && data && count == 1 && format == 32)
            pid = qint64(*reinterpret_cast<unsigned long*>(data));
        if (data)
            XFree(data);
        return pid;
    }
};

TXWindowWatch::TXWindowWatch()
    : FDisplay(std::make_unique<TDisplay>())
{
    const QString name = RealXDisplay();
    if (name.isEmpty())
        return;
    FDisplay->Dpy = XOpenDisplay(name.toLocal8Bit().constData());
    if (FDisplay->Dpy) {
        XSelectInput(FDisplay->Dpy, DefaultRootWindow(FDisplay->Dpy), SubstructureNotifyMask);
        XSync(FDisplay->Dpy, False);
    }
}

TXWindowWatch::~TXWindowWatch() = default;

bool TXWindowWatch::WaitForMap(qint64 pid, int timeoutMs)
{
    Display* dpy = FDisplay->Dpy;
    if (!dpy)
        return false;
    const TClock::time_point end = TClock::now() + std::chrono::milliseconds(timeoutMs);
    while (TClock::now() < end) {
        while (XPending(dpy)) {
            XEvent event;
            XNextEvent(dpy, &event);
            // A new window is watched itself, as a window manager puts it into a frame before
            // it is mapped; one already shown counts at once.
            if (event.type == CreateNotify) {
                const Window window = event.xcreatewindow.window;
                XSelectInput(dpy, window, StructureNotifyMask | PropertyChangeMask);
                XWindowAttributes attributes;
                if (XGetWindowAttributes(dpy, window, &attributes) && attributes.map_state == IsViewable
                    && FDisplay->PidOf(window) == pid)
                    return true;
            } else if (event.type == MapNotify && FDisplay->PidOf(event.xmap.window) == pid) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TXServer::~TXServer()
{
    gRealXWindowManager = 0;
    for (auto it = FChildren.rbegin(); it != FChildren.rend(); ++it) {
        kill(pid_t(*it), SIGTERM);
        waitpid(pid_t(*it), nullptr, 0);
    }
    if (!FInputMethodHome.isEmpty())
        QDir(FInputMethodHome).removeRecursively();
}

namespace {

QString gInputMethod; // the input method started, empty where none

// Runs a program to its end and answers what it wrote to its standard output; it is killed when
// it does not end in time.
QByteArray ChildOutput(const std::vector<std::string>& args, int timeoutMs)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = StartChild(args, -1, fds[1]);
    close(fds[1]);
    QByteArray output;
    const TClock::time_point end = TClock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd wait {fds[0], POLLIN, 0};
    char buffer[256];
    while (pid > 0 && TClock::now() < end && poll(&wait, 1, 100) >= 0) {
        if (!(wait.revents & (POLLIN | POLLHUP)))
            continue;
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        output.append(buffer, got);
    }
    close(fds[0]);
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return output;
}

} // namespace

bool TypingThroughInputMethod()
{
    return !gInputMethod.isEmpty();
}

QString InputMethodName()
{
    return gInputMethod;
}

namespace {

// fcitx5's input contexts: from its lines "  IC [<id>] program:<name> frontend:<name> ...".
QStringList Fcitx5InputContexts()
{
    const QByteArray info = ChildOutput({"dbus-send", "--session", "--print-reply", "--dest=org.fcitx.Fcitx5",
                                            "/controller", "org.fcitx.Fcitx.Controller1.DebugInfo"},
        5000);
    QStringList contexts;
    for (const QByteArray& line : info.split('\n')) {
        const qsizetype open = line.indexOf("IC ["), close = line.indexOf(']');
        if (open >= 0 && close > open)
            contexts << QString::fromLatin1(line.mid(open + 4, close - open - 4));
    }
    return contexts;
}

} // namespace

QStringList InputContexts()
{
    return gInputMethod == QLatin1String("fcitx5") ? Fcitx5InputContexts() : QStringList();
}

bool WaitForNewInputContext(const QStringList& known, int timeoutMs)
{
    if (gInputMethod != QLatin1String("fcitx5"))
        return true;
    const TClock::time_point end = TClock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        for (const QString& id : Fcitx5InputContexts())
            if (!known.contains(id))
                return true;
        WaitMs(50);
    } while (TClock::now() < end);
    return false;
}

QString TXServer::StartInputMethod(const QString& which)
{
    return which == QLatin1String("fcitx5") ? StartFcitx5() : StartIBus();
}

bool TXServer::MakeInputMethodHome()
{
    char folder[] = "/tmp/tenvora-ime-XXXXXX";
    if (!mkdtemp(folder))
        return false;
    FInputMethodHome = QString::fromLocal8Bit(folder);
    const QByteArray home(folder);
    // The input method, its engine and the commands below inherit these.
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/config");
    qputenv("XDG_CACHE_HOME", home + "/cache");
    qputenv("XDG_DATA_HOME", home + "/data");
    qputenv("GSETTINGS_BACKEND", "memory");
    return true;
}

QString TXServer::StartIBus()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("ibus-daemon"));
    QString memoryConfig;
    for (const char* folder : {"/usr/libexec", "/usr/lib/ibus"})
        if (QFile::exists(QLatin1String(folder) + QStringLiteral("/ibus-memconf")))
            memoryConfig = QLatin1String(folder) + QStringLiteral("/ibus-memconf");
    if (daemon.isEmpty() || memoryConfig.isEmpty()
        || !QFile::exists(QStringLiteral("/usr/share/ibus/component/libpinyin.xml")))
        return QStringLiteral("no input method for the real-X tests: IBus with its pinyin engine is not "
                              "installed (scripts/setup.sh installs ibus and ibus-libpinyin)");
    if (!MakeInputMethodHome())
        return QStringLiteral("no input method for the real-X tests: no temporary folder");
    const QByteArray address = "unix:path=" + FInputMethodHome.toLocal8Bit() + "/bus";
    qputenv("IBUS_ADDRESS", address);
    const pid_t pid = StartChild({daemon.toStdString(), "--panel=disable", "--emoji-extension=disable",
        "--config=" + memoryConfig.toStdString(), "--address=" + address.toStdString()});
    if (pid > 0)
        FChildren.push_back(pid);
    // The engine starts on the first request, slowly on a busy machine.
    bool ready = false;
    const TClock::time_point end = TClock::now() + std::chrono::seconds(90);
    while (!ready && TClock::now() < end) {
        // Setting the engine may answer a failure while it still starts: what counts is the
        // engine the daemon names afterwards.
        ChildOutput({"ibus", "engine", "libpinyin"}, 30000);
        ready = ChildOutput({"ibus", "engine"}, 10000).trimmed() == "libpinyin";
        if (!ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (!ready)
        return QStringLiteral("no input method for the real-X tests: the IBus pinyin engine did not start");
    qputenv("QT_IM_MODULE", "ibus");
    gInputMethod = QStringLiteral("ibus");
    return {};
}

QString TXServer::StartFcitx5()
{
    const QString fcitx5 = QStandardPaths::findExecutable(QStringLiteral("fcitx5"));
    const QString busDaemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    const QString busSend = QStandardPaths::findExecutable(QStringLiteral("dbus-send"));
    const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath)
        + QStringLiteral("/platforminputcontexts/libfcitx5platforminputcontextplugin.so");
    if (fcitx5.isEmpty() || !QFile::exists(QStringLiteral("/usr/share/fcitx5/addon/pinyin.conf"))
        || !QFile::exists(plugin))
        return QStringLiteral(
            "no input method for the real-X tests: fcitx5 with its pinyin engine and its Qt 6 "
            "client is not installed (scripts/setup.sh installs fcitx5, "
            "fcitx5-chinese-addons and fcitx5-frontend-qt6)");
    if (busDaemon.isEmpty() || busSend.isEmpty())
        return QStringLiteral("no input method for the real-X tests: fcitx5 needs a D-Bus session bus and "
                              "dbus-daemon is not installed (scripts/setup.sh installs dbus)");
    if (!MakeInputMethodHome())
        return QStringLiteral("no input method for the real-X tests: no temporary folder");
    // Pinyin the input method of every new window, on from the start; each window its own state.
    const QString config = FInputMethodHome + QStringLiteral("/config/fcitx5");
    QDir().mkpath(config);
    for (const auto& [name, text] : {std::pair {"/profile",
                                         "[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=pinyin\n\n"
                                         "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
                                         "[Groups/0/Items/1]\nName=pinyin\nLayout=\n\n"
                                         "[GroupOrder]\n0=Default\n"},
             std::pair {"/config", "[Behavior]\nActiveByDefault=True\nShareInputState=No\n"}}) {
        QFile file(config + QLatin1String(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0)
            return QStringLiteral("no input method for the real-X tests: its settings cannot be written");
    }
    // A session bus of this display's own: the toolkit's fcitx5 client talks to it there.
    const QByteArray address = "unix:path=" + FInputMethodHome.toLocal8Bit() + "/bus";
    const pid_t bus = StartChild({busDaemon.toStdString(), "--session", "--nofork", "--nopidfile",
        "--address=" + address.toStdString()});
    if (bus > 0)
        FChildren.push_back(bus);
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    const auto ask = [&](const char* method, const char* argument = nullptr) {
        std::vector<std::string> args {busSend.toStdString(), "--session", "--print-reply",
            "--dest=org.fcitx.Fcitx5", "/controller", std::string("org.fcitx.Fcitx.Controller1.") + method};
        if (argument)
            args.push_back(argument);
        return ChildOutput(args, 10000);
    };
    // The addons that would reach out of the display or the machine stay off.
    const pid_t pid = StartChild({fcitx5.toStdString(),
        "--disable=ibusfrontend,xim,cloudpinyin,notificationitem,kimpanel,wayland,waylandim,classicui,"
        "fcitx4frontend"});
    if (pid > 0)
        FChildren.push_back(pid);
    bool ready = false;
    const TClock::time_point end = TClock::now() + std::chrono::seconds(90);
    while (!ready && TClock::now() < end) {
        ready = ask("InputMethodGroupInfo", "string:Default").contains("\"pinyin\"")
            && ask("AddonForIM", "string:pinyin").contains("\"pinyin\"");
        if (!ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (!ready)
        return QStringLiteral(
            "no input method for the real-X tests: fcitx5 with its pinyin engine did not start");
    qputenv("QT_IM_MODULE", "fcitx");
    qputenv("XMODIFIERS", "@im=fcitx");
    gInputMethod = QStringLiteral("fcitx5");
    return {};
}

QString TXServer::Start()
{
    QByteArray display = qgetenv("TENVORA_TEST_DISPLAY");
    if (display.isEmpty()) {
        // Xvfb writes the number of the free display it took into the pipe.
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return QStringLiteral("no X display for the real-X tests: no pipe");
        const pid_t xvfb = StartChild({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                          "1600x1000x24", "-nolisten", "tcp"},
            fds[1]);
        close(fds[1]);
        if (xvfb > 0)
            FChildren.push_back(xvfb);
        QByteArray number;
        pollfd wait {fds[0], POLLIN, 0};
        char ch = 0;
        while (poll(&wait, 1, 30000) == 1 && read(fds[0], &ch, 1) == 1 && ch != '\n')
            number += ch;
        close(fds[0]);
        if (number.isEmpty())
            return QStringLiteral("no X display for the real-X tests: Xvfb did not start (scripts/setup.sh "
                                  "installs it)");
        display = ':' + number;
    }
    qputenv("DISPLAY", display);
    Display* dpy = XOpenDisplay(display.constData());
    if (!dpy)
        return QStringLiteral("no X display for the real-X tests: %1 does not open")
            .arg(QLatin1String(display));
    int event = 0, error = 0, major = 0, minor = 0;
    const bool xtest = XTestQueryExtension(dpy, &event, &error, &major, &minor);
    bool managed = WaitForWindowManager(dpy, 0);
    if (!managed) {
        const pid_t wm = StartChild({"openbox", "--sm-disable"});
        if (wm > 0) {
            FChildren.push_back(wm);
            gRealXWindowManager = wm;
        }
        managed = WaitForWindowManager(dpy, 20000);
    }
    XCloseDisplay(dpy);
    if (!xtest)
        return QStringLiteral("no X display for the real-X tests: %1 has no XTEST")
            .arg(QLatin1String(display));
    if (!managed)
        return QStringLiteral("no X display for the real-X tests: openbox did not start (scripts/setup.sh "
                              "installs it)");
    return {};
}

#else

TXServer::~TXServer() = default;
QString TXServer::Start()
{
    return QStringLiteral("no real-X tests: built without libXtst (scripts/setup.sh installs libxtst-dev)");
}
QString TXServer::StartInputMethod(const QString&)
{
    return Start();
}
bool TypingThroughInputMethod()
{
    return false;
}
QString InputMethodName()
{
    return {};
}
QStringList InputContexts()
{
    return {};
}
bool WaitForNewInputContext(const QStringList&, int)
{
    return true;
}

struct TXUser::TDisplay { };
TXUser::TXUser() = default;
TXUser::~TXUser() = default;
bool TXUser::IsOpen() const
{
    return false;
}
bool TXUser::CanHoldClicks() const
{
    return false;
}
unsigned TXUser::KeyCodeOf(int) const
{
    return 0;
}
std::vector<TClock::time_point> TXUser::Play()
{
    std::vector<TClock::time_point> sent(FSteps.size());
    FSteps.clear();
    return sent;
}

struct TXWindowWatch::TDisplay { };
TXWindowWatch::TXWindowWatch() = default;
TXWindowWatch::~TXWindowWatch() = default;
bool TXWindowWatch::WaitForMap(qint64, int)
{
    return false;
}

#endif

TXReads::TXReads()
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

TXReads::~TXReads()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool TXReads::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !message)
        return false;
    // A core key press (event 2, its key code at byte 1) or button press (4, its button at byte
    // 1), or the input extension's button press (a generic event, 35, of type 4 at byte 8, its
    // button at 16). The wheel's "buttons" are no clicks.
    const auto* bytes = static_cast<const unsigned char*>(message);
    const int type = bytes[0] & 0x7f;
    quint16 extensionType = 0;
    quint32 extensionButton = 0;
    std::memcpy(&extensionType, bytes + 8, sizeof extensionType);
    std::memcpy(&extensionButton, bytes + 16, sizeof extensionButton);
    if (type == 2)
        FRead.push_back(bytes[1]);
    else if ((type == 4 && bytes[1] >= 1 && bytes[1] <= 3)
        || (type == 35 && extensionType == 4 && extensionButton >= 1 && extensionButton <= 3))
        FRead.push_back(0);
    return false;
}

int TXReads::FirstKeyPress(unsigned keyCode) const
{
    const auto it = std::find(FRead.begin(), FRead.end(), keyCode);
    return keyCode == 0 || it == FRead.end() ? -1 : int(it - FRead.begin());
}

int TXReads::LastClick() const
{
    const auto it = std::find(FRead.rbegin(), FRead.rend(), 0u);
    return it == FRead.rend() ? -1 : int(FRead.rend() - it) - 1;
}

double ProcessCpuSeconds(qint64 pid)
{
    // Each thread's run time in nanoseconds is the first field of its schedstat.
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    qint64 nanoseconds = 0;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (stat.open(QIODevice::ReadOnly))
            nanoseconds += stat.readAll().split(' ').value(0).toLongLong();
    }
    return nanoseconds / 1e9;
}

} // namespace testsupport
