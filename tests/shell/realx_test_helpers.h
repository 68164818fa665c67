// The real-X typing tests' fixture: the main window on a real X server, a clerk's keys and clicks
// through XTEST (TXUser), the texts an input method makes of pinyin words (probed once per run),
// the waits for what the program and its input method still have pending, and the values read
// back from the program's data. Shared by the scenario table and the randomized clerk.
#pragma once

#include "acceptance_test_helpers.h"

#include "uDmlData.h"
#include "uFraData.h"
#include "uFrmJsbChild.h"
#include "uFrmJsbMain.h"
#include "uIdleHub.h"
#include "uSGrid.h"
#include "uWidgetTest.h"
#include "uXUser.h"

#include <QApplication>
#ifdef TENVORA_HAVE_QTDBUS
#include <QDBusPendingCallWatcher>
#endif
#include <QDir>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace realx {

using acceptance::AcceptanceSession;
using testsupport::TClock;
using testsupport::WaitMs;

// The items each scenario types into, for one kind of document.
struct TRealXKind {
    const char* Name; // the test's name
    TValueFileKind Kind;
    const char16_t* Caption;
    const char16_t* First; // Enter, then a click on the second and its keys
    const char16_t* Second;
    // A long text that wraps, then a click on the other item. In the tender the long text goes
    // into an item that decides whether another is hidden: the rows are rebuilt half a second
    // later, while the other item is being typed into.
    const char16_t* Long;
    const char16_t* AfterLong;
    const char16_t* Saved; // Enter, then Ctrl+S; then Ctrl+S with the editor still open
    const char16_t* SavedOpen;
    const char16_t* AltTyped; // Alt+N and Alt+G while its editor is open
    // An item whose text shows a hidden row, the row it shows and the item that row then covers;
    // none where the kind has no free-text item that shows a row.
    const char16_t* Shows = nullptr;
    const char16_t* Shown = nullptr;
    const char16_t* Covered = nullptr;
};

inline const TRealXKind kRealXKinds[] = {
    {"Zb", vfkZb, u"新建招标", u"CZ01000087", u"CZ01000089", u"CZ02000011", u"CZ02000013", u"CZ01000090",
        u"CZ01000093", u"CZ01000091", u"CZ02000011", u"CZ02000012", u"CZ02000013"},
    {"Tb", vfkTb, u"新建投标", u"CT01000003", u"CT01000006", u"CT01000006", u"CT01000014", u"CT01000005",
        u"CT01000006", u"CT01000014"},
    {"ZgYs", vfkZgYs, u"新建资格预审", u"CY01020005", u"CY01000027", u"CY01000028", u"CY01000029",
        u"CY01000027", u"CY01000028", u"CY01000029"},
    {"ZgYsSq", vfkZgYsSq, u"新建资格预审申请", u"CS01000003", u"CS01000005", u"CS01000003", u"CS01000005",
        u"CS01000005", u"CS01000006", u"CS01000003"},
    {"ZbWithZgYs", vfkZbWithZgYs, u"新建招标(资格预审)", u"CZ01000087", u"CZ01000102", u"CZ01000087",
        u"CZ01000102", u"CZ01000102", u"CZ01000087", u"CZ01000087"},
};

// The kind's name in the test's output.
inline void PrintTo(const TRealXKind& kind, std::ostream* out)
{
    *out << kind.Name;
}

inline const int kRealXPauses[] = {0, 50, 150, 300};

// How long the user's hand takes from the keyboard to the mouse, and the wait after a scenario
// for anything the program still has pending (a queued rebuild of the rows comes after 500 ms).
inline constexpr int kRealXToMouseMs = 120;
inline constexpr int kRealXAfterMs = 650;
// How often a scenario whose staged events did not come as it needs is staged again.
inline constexpr int kRealXStagings = 3;

inline int RealXTries()
{
    const int tries = qEnvironmentVariableIntValue("TENVORA_REALX_TRIES");
    return tries > 0 ? tries : 1;
}

// The middle of some timings (the upper one of an even count).
inline double RealXMedian(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline QString RealXText(const char16_t* text)
{
    return QString::fromUtf16(text);
}

// A text as a clerk types it: its characters, or through an input method its pinyin words.
struct TRealXWords {
    const char16_t* Chars;
    const char* Pinyin;
};

inline const TRealXWords kProjectName {u"钱江新城市政配套工程", "qianjiang xincheng shizheng peitao gongcheng"};
inline const TRealXWords kLot {u"一标段", "yibiaoduan"};
inline const TRealXWords kQuality {u"符合国家现行工程施工质量验收规范合格标准",
    "fuhe guojia xianxing gongcheng shigong zhiliang yanshou guifan hege biaozhun"};
inline const TRealXWords kJointBid {u"允许联合体投标，牵头人须具备施工总承包资质",
    "yunxu lianheti toubiao qiantouren xu jubei shigong zongchengbao zizhi"};
inline const TRealXWords kJointShort {u"允许联合体投标", "yunxu lianheti toubiao"};
inline const TRealXWords kTenderer {
    u"杭州市钱江新城建设管理委员会", "hangzhoushi qianjiang xincheng jianshe guanli weiyuanhui"};
inline const TRealXWords kArea {u"占地约十二公顷", "zhandi yue shier gongqing"};
inline const TRealXWords kAgreement {u"联合体协议书另附", "lianheti xieyishu lingfu"};
inline const TRealXWords kYears {u"三年", "sannian"};
inline const TRealXWords kWithin {u"内完工", "nei wangong"};
// A pinyin word left composing at a click.
inline constexpr const char* kOpenPinyin = "sannian";

// The keys typed for a text and what the program holds once they are.
struct TRealXTyped {
    QString Keys;
    QString Text;
};

// The first moment after a click at which the clicked item is the current one and the keyboard
// is with the grid or its editor: the click-to-editor time.
class TRealXClickWatch final : public QObject {
public:
    TRealXClickWatch(grid::TSGrid& AGrid, int AGridRow)
        : FGrid(AGrid)
        , FRow(AGridRow)
    {
        qApp->installEventFilter(this);
    }
    ~TRealXClickWatch() override { qApp->removeEventFilter(this); }
    TClock::time_point ReadyAt;

protected:
    bool eventFilter(QObject*, QEvent*) override
    {
        if (ReadyAt == TClock::time_point()) {
            QWidget* focus = QApplication::focusWidget();
            if (FGrid.Row() == FRow && focus && (focus == &FGrid || FGrid.isAncestorOf(focus)))
                ReadyAt = TClock::now();
        }
        return false;
    }

private:
    grid::TSGrid& FGrid;
    int FRow;
};

// When the user's last click reached the program's window, and what the program showed then.
class TRealXArrivals final : public QObject {
public:
    explicit TRealXArrivals(std::function<bool()> AShownAtPress = {})
        : FShownAtPress(std::move(AShownAtPress))
    {
        qApp->installEventFilter(this);
    }
    ~TRealXArrivals() override { qApp->removeEventFilter(this); }
    TClock::time_point PressAt;
    bool ShownAtPress = false;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (!e->spontaneous())
            return false;
        if (e->type() == QEvent::MouseButtonPress) {
            PressAt = TClock::now();
            ShownAtPress = FShownAtPress && FShownAtPress();
        }
        return false;
    }

private:
    std::function<bool()> FShownAtPress;
};

// Whether a click reached the grid as soon as it reached the window: its press before the window
// got its release (a click the program holds back is held whole).
class TRealXClickPassed final : public QObject {
public:
    explicit TRealXClickPassed(grid::TSGrid& AGrid)
        : FGrid(AGrid)
    {
        qApp->installEventFilter(this);
    }
    ~TRealXClickPassed() override { qApp->removeEventFilter(this); }
    bool Released = false;
    bool PressedFirst = false;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonPress && o == FGrid.viewport() && !Released)
            PressedFirst = true;
        else if (e->type() == QEvent::MouseButtonRelease && e->spontaneous() && o->isWindowType())
            Released = true;
        return false;
    }

private:
    grid::TSGrid& FGrid;
};

// Counts what an input method hands the program, to wait until it has no more to give: the
// toolkit's input method client asks about each key with a call of its own, a child of the client
// (IBus) or of the client's object for the window (fcitx5) until answered.
class TRealXComposing final : public QObject {
public:
    TRealXComposing() { qApp->installEventFilter(this); }
    ~TRealXComposing() override { qApp->removeEventFilter(this); }
    int Events = 0;
    bool Open = false; // a composition shows
    bool Asking() const
    {
        return std::any_of(FCalls.begin(), FCalls.end(), [](const QPointer<QObject>& call) {
#ifdef TENVORA_HAVE_QTDBUS
            const auto* watcher = qobject_cast<const QDBusPendingCallWatcher*>(call.data());
            return watcher && !watcher->isFinished();
#else
            return call && call->inherits("QDBusPendingCallWatcher");
#endif
        });
    }

protected:
    bool eventFilter(QObject* receiver, QEvent* e) override
    {
        if (e->type() == QEvent::InputMethod) {
            ++Events;
            Open = !static_cast<QInputMethodEvent*>(e)->preeditString().isEmpty();
        } else if ((e->type() == QEvent::ChildAdded || e->type() == QEvent::ChildRemoved)
            && OfInputMethodClient(receiver)) {
            QObject* call = static_cast<QChildEvent*>(e)->child();
            // (A child goes unannounced where its parent goes first: the pointer then turns null.)
            std::erase_if(FCalls, [call](const QPointer<QObject>& known) { return !known || known == call; });
            if (e->type() == QEvent::ChildAdded)
                FCalls.emplace_back(call);
        }
        return false;
    }

private:
    static bool OfInputMethodClient(const QObject* o)
    {
        for (; o; o = o->parent())
            if (o->inherits("QPlatformInputContext"))
                return true;
        return false;
    }
    std::vector<QPointer<QObject>> FCalls;
};

// Letters that reached a window as keys while typing through an input method: the toolkit passed
// them by it (the pinyin engine takes every letter), so the program got no chance to compose them.
class TRealXRawLetters final : public QObject {
public:
    TRealXRawLetters() { qApp->installEventFilter(this); }
    ~TRealXRawLetters() override { qApp->removeEventFilter(this); }
    int Count = 0;

protected:
    bool eventFilter(QObject* receiver, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress && e->spontaneous() && receiver->isWindowType()) {
            const auto* key = static_cast<QKeyEvent*>(e);
            if (key->modifiers() == Qt::NoModifier && key->text().size() == 1 && key->text().at(0) >= u'a'
                && key->text().at(0) <= u'z')
                ++Count;
        }
        return false;
    }
};

inline double Ms(TClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

class RealXTyping : public AcceptanceSession, public ::testing::WithParamInterface<TRealXKind> {
protected:
    void SetUp() override
    {
        if (testsupport::RealXDisplay().isEmpty())
            GTEST_SKIP() << "runs on a real X display only (the realx ctest entries)";
        const QStringList known = testsupport::InputContexts();
        AcceptanceSession::SetUp();
        ASSERT_TRUE(User.IsOpen()) << "XTEST on " << testsupport::RealXDisplay().toStdString();
        // As in the program: idle work runs whenever the event loop is about to wait.
        platform::IdleHub::instance().attach();
        // The main window takes the focus only once the X server has mapped it; a request that
        // came before is dropped, so on a busy machine it is asked again: staging, not the program.
        const bool shown = QTest::qWaitForWindowExposed(Window.get());
        bool active = false;
        for (int attempt = 0; shown && attempt < 3 && !active; ++attempt) {
            Window->activateWindow();
            active = QTest::qWaitForWindowActive(Window.get());
        }
        if (!active)
            GTEST_SKIP()
                << "the X server did not show and activate the main window within three tries of 5 s";
        ASSERT_TRUE(testsupport::WaitForNewInputContext(known, 30000))
            << "the input method composes for the window";
        ASSERT_TRUE(Window->CreateNewChild(GetParam().Kind, QString(), RealXText(GetParam().Caption)));
        Settle();
        ASSERT_NE(ActiveChild(), nullptr);
        WaitMs(100);
        ProbeTexts();
    }
    void TearDown() override
    {
        if (!ClickMs.empty())
            std::printf("%s\n", Figures().c_str());
        AcceptanceSession::TearDown();
    }

    panes::TFraData& Pane() { return *ActiveChild()->DataPane(); }
    grid::TSGrid& Grid() { return *Pane().grdData; }
    TSFRowItem* Row(const char16_t* code)
    {
        TSFRowItem* row = Pane().Data()->FindPropRow(RealXText(code));
        EXPECT_NE(row, nullptr) << RealXText(code).toStdString();
        return row;
    }
    // Brings the items into view, as the user scrolls to them, and answers where their value
    // cells are on the screen.
    std::vector<QPoint> Bring(std::initializer_list<const char16_t*> codes)
    {
        for (auto it = std::rbegin(codes); it != std::rend(codes); ++it)
            EXPECT_TRUE(Pane().InnerLocateRow(Row(*it))) << RealXText(*it).toStdString();
        Settle();
        WaitMs(30);
        std::vector<QPoint> points;
        for (const char16_t* code : codes) {
            const QRect cell = Grid().CellRect(Grid().ColCount() - 1, Pane().GridRowOf(Row(code)));
            EXPECT_FALSE(cell.isEmpty()) << RealXText(code).toStdString() << " is in view";
            points.push_back(Grid().viewport()->mapToGlobal(cell.center()));
        }
        return points;
    }
    // Every item's value, to see that typed text went nowhere else.
    std::map<QString, QString> Values()
    {
        std::map<QString, QString> values;
        TDmlData& data = *Pane().Data();
        std::vector<TSFRowItem*> rows {data.sd.SFRoot()};
        while (!rows.empty()) {
            TSFRowItem* row = rows.back();
            rows.pop_back();
            for (int i = 0; i < row->Count(); ++i)
                rows.push_back(row->GetChildren(i));
            if (data.IsItemRow(row) && !data.IsReadOnly(row))
                values[data.GetRowCode(row)] = data.GetCodeValueStr(data.GetRowCode(row));
        }
        return values;
    }
    // The values after a scenario: `typed` where typed, the rest as before.
    void ExpectTyped(const std::map<QString, QString>& before, const std::map<QString, QString>& typed)
    {
        EXPECT_FALSE(Bypassed()) << Raw->Count
                                 << " letters reached the program raw: its window had no input method to "
                                    "type through";
        std::map<QString, QString> expected = before;
        for (const auto& [code, text] : typed)
            expected[code] = text;
        const std::map<QString, QString> after = Values();
        for (const auto& [code, value] : expected) {
            const auto found = after.find(code);
            EXPECT_TRUE(found != after.end() && found->second == value)
                << code.toStdString() << " holds \""
                << (found == after.end() ? "?" : found->second.toStdString()) << "\" instead of \""
                << value.toStdString() << "\"";
        }
    }
    // Waits for what the program still has pending after a scenario; through an input method
    // also until it has handed on everything composed from the keys (with `open`, until it has
    // shown all it makes of them, a composition left open).
    void WaitAfter(const TRealXComposing& composing, bool open = false)
    {
        WaitMs(kRealXAfterMs);
        if (!testsupport::TypingThroughInputMethod())
            return;
        // A starved input method may answer nothing for a while, with keys still to answer.
        const TClock::time_point end = TClock::now() + std::chrono::seconds(20);
        for (int seen = -1; TClock::now() < end
             && (seen != composing.Events || composing.Asking() || (composing.Open && !open));) {
            seen = composing.Events;
            WaitMs(300);
        }
    }
    // The time from a click to the moment its item takes the keys.
    void RecordClick(TClock::time_point sent, const TRealXClickWatch& watch)
    {
        if (watch.ReadyAt != TClock::time_point())
            ClickMs.push_back(Ms(watch.ReadyAt - sent));
    }
    // What the X server shows (menus that pop up included), once per scenario and kind.
    void ScreenShot(const char* scenario, int attempt, int pause)
    {
        if (attempt > 0 || pause > 0)
            return;
        const QString path = testsupport::ArtifactFolder()
            + QStringLiteral("/realx/%1_%2%3.png")
                  .arg(QLatin1String(scenario), QLatin1String(GetParam().Name),
                      testsupport::TypingThroughInputMethod() ? u'_' + testsupport::InputMethodName()
                                                              : QString());
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(path)) << path.toStdString();
    }
    // The pauses a scenario runs at. Through an input method a scenario costs several times as
    // much processor time: unless tries are asked for, each kind runs at one of the pauses, the
    // kinds together at all of them.
    std::vector<int> Pauses() const
    {
        if (!testsupport::TypingThroughInputMethod() || qEnvironmentVariableIsSet("TENVORA_REALX_TRIES"))
            return {std::begin(kRealXPauses), std::end(kRealXPauses)};
        const char* name = GetParam().Name;
        const auto kind = std::find_if(std::begin(kRealXKinds), std::end(kRealXKinds),
            [name](const TRealXKind& known) { return std::strcmp(known.Name, name) == 0; });
        return {kRealXPauses[size_t(kind - std::begin(kRealXKinds)) % std::size(kRealXPauses)]};
    }
    // Runs the scenario at every pause (after the click, or before the command), as often as
    // asked; `what` names the pause in the failure output.
    template <class F> void EachTry(const char* what, F&& scenario)
    {
        for (int attempt = 0; attempt < RealXTries(); ++attempt)
            for (const int pause : Pauses()) {
                SCOPED_TRACE(testing::Message() << "try " << attempt << ", " << pause << " ms " << what);
                StartTry(QStringLiteral("try %1, %2 ms %3").arg(attempt).arg(pause).arg(QLatin1String(what)));
                scenario(attempt, pause);
            }
    }
    // Stages a scenario that needs its events to reach the program in an order a busy desktop
    // makes but cannot be made to: `stage` plays it once, checks what the program did and answers
    // whether the order came as needed. A try whose order never came is not staged; that is no
    // fault of the program's. Answers whether any try was staged. `count`: how many tries, where
    // not as many as asked for.
    template <class F> bool StagedTries(const char* what, F&& stage, int count = 0)
    {
        if (count <= 0)
            count = RealXTries();
        int tries = 0, notStaged = 0;
        for (int attempt = 0; attempt < count && !HasFailure(); ++attempt, ++tries) {
            SCOPED_TRACE(testing::Message() << "try " << attempt << ", " << what);
            bool staged = false;
            for (int staging = 0; staging < kRealXStagings && !staged && !HasFailure(); ++staging) {
                StartTry(QStringLiteral("try %1, staging %2, %3")
                             .arg(attempt)
                             .arg(staging)
                             .arg(QLatin1String(what)));
                staged = stage(attempt, staging);
            }
            notStaged += staged ? 0 : 1;
        }
        std::printf("%s: %d of %d tries not staged%s\n", what, notStaged, tries,
            NotStaged.empty() ? "" : ("; staged again after: " + NotStaged).c_str());
        return notStaged < tries;
    }
    // Notes why a staging did not come as needed, with its timing.
    void NoteNotStaged(const std::string& why)
    {
        if (!NotStaged.empty())
            NotStaged += "; ";
        NotStaged += why;
    }
    std::string Figures() const
    {
        if (ClickMs.empty())
            return {};
        return "click-to-editor over " + std::to_string(ClickMs.size()) + " clicks: median "
            + std::to_string(int(RealXMedian(ClickMs))) + " ms, max "
            + std::to_string(int(*std::max_element(ClickMs.begin(), ClickMs.end()))) + " ms";
    }
    // What an input method makes of pinyin words, each committed with space: typed once into a
    // text box of its own, where nothing else can happen to it.
    QString Composed(const QString& pinyin) { return Probed(Words(pinyin), false); }
    // What an input method commits of a pinyin word whose composition is still open when the
    // user clicks into another text box: typed into a text box of its own, then the other clicked.
    QString ComposedUntilAClick(const QString& pinyin) { return Probed(pinyin, true); }
    QString Probed(const QString& keys, bool clicked)
    {
        const auto known = Probes().find(keys);
        if (known != Probes().end())
            return known->second;
        // Probing opens windows of the harness's own: a try never does, its texts are probed first.
        EXPECT_FALSE(FTrying) << "\"" << keys.toStdString() << "\" probed during a try";
        // Words committed with space come out as Chinese alone. On a busy desktop the input
        // method may take up the probe's text box a few keys late and let the first letters
        // through as they are ("li按合体…" of "lianheti"): that probe is the harness's, and is
        // typed again.
        static const QRegularExpression latin(QStringLiteral("[A-Za-z ]"));
        QString text;
        for (int probe = 0; probe < 3; ++probe) {
            text = ProbedOnce(keys, clicked);
            // (A composition ended by the click commits Chinese, or the pinyin whole: fcitx5's,
            // spaced into syllables. One whose first letters the input method missed, "o n g
            // cheng" of "gongcheng", is typed again.)
            if (clicked ? !text.contains(latin) || QString(text).remove(QLatin1Char(' ')) == keys
                        : !text.contains(latin))
                break;
            std::printf("the input method took up the probe late: \"%s\" of %s, probed again\n",
                text.toStdString().c_str(), keys.toStdString().c_str());
        }
        // (What a composition left open commits is the input method's: fcitx5 commits the pinyin.)
        EXPECT_FALSE(text.isEmpty() || (!clicked && text.contains(latin)))
            << "the input method composed \"" << text.toStdString() << "\" of " << keys.toStdString();
        return Probes()[keys] = text;
    }
    QString ProbedOnce(const QString& keys, bool clicked)
    {
        const QStringList contexts = testsupport::InputContexts();
        QWidget box;
        QPlainTextEdit probe(&box);
        QPlainTextEdit other(&box);
        probe.setGeometry(0, 0, 800, 120);
        other.setGeometry(0, 130, 800, 120);
        box.resize(800, 250);
        box.show();
        box.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&box));
        probe.setFocus();
        EXPECT_TRUE(testsupport::WaitForNewInputContext(contexts, 30000))
            << "the input method composes for the probe";
        TRealXComposing composing;
        User.Type(keys);
        User.Play();
        WaitAfter(composing, clicked);
        if (clicked) {
            User.Click(other.viewport()->mapToGlobal(QPoint(400, 60)));
            User.Play();
            WaitAfter(composing);
        }
        const QString text = probe.toPlainText();
        box.close();
        return text;
    }
    // Every text a scenario of this kind types, probed before the window is used.
    void ProbeTexts()
    {
        if (!testsupport::TypingThroughInputMethod())
            return;
        for (const TRealXWords* words : {&kProjectName, &kLot, &kQuality, &kJointBid, &kJointShort,
                 &kTenderer, &kArea, &kAgreement, &kYears, &kWithin})
            Typed(*words);
        WrappingText(GetParam().Long, 0, 0);
        ComposedUntilAClick(QString::fromLatin1(kOpenPinyin));
        Window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(Window.get()));
        // The window manager may pass the focus around once more as the probe goes.
        const TClock::time_point end = TClock::now() + std::chrono::seconds(3);
        for (TClock::time_point steadySince = TClock::now(); TClock::now() < end;) {
            WaitMs(50);
            if (!Window->isActiveWindow() || !QGuiApplication::focusObject())
                steadySince = TClock::now();
            else if (TClock::now() - steadySince >= std::chrono::milliseconds(300))
                break;
        }
        Settle();
    }
    // What the input method made of each text probed, for the whole run.
    static std::map<QString, QString>& Probes()
    {
        static std::map<QString, QString> probes;
        return probes;
    }
    // The keys of pinyin words, each followed by space.
    static QString Words(const QString& pinyin) { return pinyin.split(u' ').join(u' ') + u' '; }
    // A text of this try and pause, so that a text left from an earlier try is never taken for
    // it: as the user types it, and what the program holds once it is typed.
    TRealXTyped Typed(const TRealXWords& words, int attempt, int pause, int repeat = 1)
    {
        return Typed(words, QString::number(attempt * 1000 + pause), repeat);
    }
    TRealXTyped Typed(const TRealXWords& words, const QString& tag = {}, int repeat = 1)
    {
        if (testsupport::TypingThroughInputMethod()) {
            const QString pinyin = QStringList(repeat, QLatin1String(words.Pinyin)).join(u' ');
            return {Words(pinyin) + tag, Composed(pinyin) + tag};
        }
        const QString chars = RealXText(words.Chars).repeated(repeat) + tag;
        return {chars, chars};
    }
    // A text long enough to wrap in the item's value cell at least once.
    TRealXTyped WrappingText(const char16_t* code, int attempt, int pause)
    {
        const int width = Grid().CellRect(Grid().ColCount() - 1, Pane().GridRowOf(Row(code))).width();
        int repeat = 1;
        // (Without the try's tag, which only makes it longer: the same text is probed for each try.)
        while (
            Grid().fontMetrics().horizontalAdvance(Typed(kQuality, QString(), repeat).Text) < width * 3 / 2)
            ++repeat;
        return Typed(kQuality, attempt, pause, repeat);
    }
    // The place of a click among the steps played: after the keys typed before it.
    static size_t StepsOf(const QString& keys) { return size_t(keys.toUcs4().size()); }

    // Whether this try's letters went by the input method (see TRealXRawLetters).
    bool Bypassed() const { return Raw && Raw->Count > 0; }
    // Marks the try in the program's input trace, so that a failure's events can be found there.
    void StartTry(const QString& which)
    {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        grid::TSSCustomGrid::TraceInput(
            QStringLiteral("test %1: %2").arg(QLatin1String(test->name()), which));
        FTrying = true;
        if (testsupport::TypingThroughInputMethod())
            Raw = std::make_unique<TRealXRawLetters>();
    }

    testsupport::TXUser User;
    std::unique_ptr<TRealXRawLetters> Raw;
    std::vector<double> ClickMs;
    std::string NotStaged;
    bool FTrying = false;
};

} // namespace realx
