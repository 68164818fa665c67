// Typing into the document window on a real X server at a clerk's pace. Keys and clicks go
// through the server (XTEST) while the program works, as on a desktop, where offscreen events
// arrive one at a time with the event loop settled in between: Enter then a click on another
// item and its keys, a long text that wraps then a click, a click made just before the rows are
// rebuilt, Enter then Ctrl+S, a save through the file dialog then a click, the save dialog's Return
// timed beside a bare Qt save dialog, Alt keys while an item is edited. Each scenario runs in each
// kind of document at pauses of 0, 50, 150 and 300 ms between the click and the keys, once each;
// TENVORA_REALX_TRIES=20 runs every pause 20 times. The entries
// with TENVORA_REALX_INPUT=ibus or fcitx5 type every text through that input method, as pinyin
// words each committed with space (each kind at one of the pauses, unless tries are asked for),
// and leave a composition open at a click; letters that reach the program raw fail the try.
// TENVORA_INPUT_TRACE=<file> writes the program's own trace of the input events.
#include "realx_test_helpers.h"

#include "uFrmJsbMain_Files.h"

#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QScopedValueRollback>
#include <QTimer>

#include <atomic>
#include <thread>

#include <sys/stat.h>

using namespace acceptance;
using namespace realx;

TEST_P(RealXTyping, EnterThenAClickAndKeysGoToTheClickedItem)
{
    const TRealXKind& kind = GetParam();
    EachTry("after the click", [&](int attempt, int pause) {
        const std::vector<QPoint> at = Bring({kind.First, kind.Second});
        const auto before = Values();
        const TRealXTyped first = Typed(kProjectName, attempt, pause);
        const TRealXTyped second = Typed(kLot, attempt, pause);
        TRealXComposing composing;
        TRealXClickWatch watch(Grid(), Pane().GridRowOf(Row(kind.Second)));
        User.Click(at[0]).Type(first.Keys, 150).Key(Qt::Key_Return);
        User.Click(at[1], kRealXToMouseMs).Type(second.Keys, pause).Key(Qt::Key_Return);
        const auto sent = User.Play();
        RecordClick(sent[StepsOf(first.Keys) + 2], watch);
        ScreenShot("enter_click_type", attempt, pause);
        WaitAfter(composing);
        ExpectTyped(before, {{RealXText(kind.First), first.Text}, {RealXText(kind.Second), second.Text}});
        EXPECT_FALSE(Grid().EditorMode() && Grid().InplaceEditor()->isVisible())
            << "Enter wrote the second item and left its editor";
    });
}

TEST_P(RealXTyping, AClickAfterALongWrappedTextTakesTheKeys)
{
    const TRealXKind& kind = GetParam();
    EachTry("after the click", [&](int attempt, int pause) {
        const std::vector<QPoint> at = Bring({kind.Long, kind.AfterLong});
        const auto before = Values();
        const TRealXTyped longText = WrappingText(kind.Long, attempt, pause);
        // Typed for a quarter of a second: at the longest pause it is still being typed when
        // the tender's rows are rebuilt.
        const TRealXTyped other = Typed(kJointBid, attempt, pause);
        TRealXComposing composing;
        TRealXClickWatch watch(Grid(), Pane().GridRowOf(Row(kind.AfterLong)));
        User.Click(at[0]).Type(longText.Keys, 150);
        User.Click(at[1], kRealXToMouseMs).Type(other.Keys, pause).Key(Qt::Key_Return);
        const auto sent = User.Play();
        RecordClick(sent[StepsOf(longText.Keys) + 1], watch);
        ScreenShot("long_text_click", attempt, pause);
        WaitAfter(composing);
        ExpectTyped(before, {{RealXText(kind.Long), longText.Text}, {RealXText(kind.AfterLong), other.Text}});
    });
}

// A composition still open when the user clicks another item (a pinyin word typed, not yet
// committed) ends in the item it was typed into, as a click into a text box ends it: the input
// method's commit goes there. The click waits for nothing (the input method has no key left to
// answer), and the keys after it go to the item clicked.
TEST_P(RealXTyping, AnOpenCompositionEndsInItsItemWhenTheUserClicksElsewhere)
{
    const TRealXKind& kind = GetParam();
    if (!testsupport::TypingThroughInputMethod())
        GTEST_SKIP() << "composes only through an input method (the pinyin entries)";
    const QString open = QString::fromLatin1(kOpenPinyin);
    EachTry("after the click", [&](int attempt, int pause) {
        const std::vector<QPoint> at = Bring({kind.First, kind.Second});
        const auto before = Values();
        const TRealXTyped head = Typed(kProjectName, attempt, pause);
        const QString openText = ComposedUntilAClick(open);
        const TRealXTyped second = Typed(kLot, attempt, pause);
        TRealXComposing composing;
        User.Click(at[0]).Type(head.Keys + open, 150);
        User.Play();
        WaitAfter(composing, true);
        ASSERT_TRUE(composing.Open) << "the composition of \"" << open.toStdString() << "\" shows";
        TRealXClickPassed passed(Grid());
        TRealXClickWatch watch(Grid(), Pane().GridRowOf(Row(kind.Second)));
        User.Click(at[1], kRealXToMouseMs).Type(second.Keys, pause).Key(Qt::Key_Return);
        const auto sent = User.Play();
        RecordClick(sent[0], watch);
        ScreenShot("open_composition_click", attempt, pause);
        WaitAfter(composing);
        EXPECT_TRUE(passed.PressedFirst) << "the click was held though no key waited for the input method";
        ExpectTyped(
            before, {{RealXText(kind.First), head.Text + openText}, {RealXText(kind.Second), second.Text}});
    });
}

// An input method that answers nothing for longer than a click is held (stalled on a starved
// machine) gets the keys typed before the click done after the program handled it: what it makes
// of them still ends in the item they were typed into, and the keys after the click in the item
// clicked. The program here takes the click at once, and the user clicks as the last keys of a
// text go: staged where the input method still works on those keys as the click comes.
TEST_P(RealXTyping, WhatAnInputMethodMakesOfKeysTypedBeforeAClickEndsWhereTheyWereTyped)
{
    const TRealXKind& kind = GetParam();
    if (!testsupport::TypingThroughInputMethod())
        GTEST_SKIP() << "composes only through an input method (the pinyin entries)";
    const QScopedValueRollback<bool> atOnce(grid::TSSCustomGrid::ClicksWaitForInputMethod(), false);
    const bool staged = StagedTries("a click taken before the input method answered the keys before it",
        [&](int attempt, int staging) {
            const std::vector<QPoint> at = Bring({kind.First, kind.Second});
            const auto before = Values();
            const TRealXTyped first = Typed(kProjectName, attempt, staging);
            const TRealXTyped second = Typed(kLot, attempt, staging);
            TRealXComposing composing;
            TRealXArrivals arrivals([&composing] { return composing.Asking(); });
            User.Click(at[0]).Type(first.Keys, 150);
            // A few milliseconds after the last key: one in the click's own millisecond counts as
            // typed after it.
            User.Click(at[1], 5).Type(second.Keys, 150).Key(Qt::Key_Return);
            User.Play();
            WaitAfter(composing);
            ExpectTyped(before, {{RealXText(kind.First), first.Text}, {RealXText(kind.Second), second.Text}});
            if (arrivals.ShownAtPress)
                return true;
            NoteNotStaged("the input method had answered every key as the click came");
            return false;
        });
    if (!staged)
        GTEST_SKIP() << "not staged in any try: " << NotStaged;
}

// A window manager busy elsewhere passes a click on late: the text and the Enter typed after it
// reach the item left first, and the Enter writes them there. The click still takes them to the
// item clicked, and the item left keeps what it held before them: a text still in its editor
// (long, so that the editor covers the clicked row), or a text written by an Enter. Staged where
// the program read the Enter from the display before the click; where it never read the Enter,
// the events it was to get never came, and what it holds says nothing of it.
TEST_P(RealXTyping, AClickHeldPastTheEnterStillTakesTheKeys)
{
    const TRealXKind& kind = GetParam();
    if (!User.CanHoldClicks())
        GTEST_SKIP() << "holds clicks only with the window manager the tests started";
    // Longer than the keys and the Enter after the click take to type.
    constexpr int kHeldMs = 450;
    bool staged = false;
    for (const bool entered : {true, false})
        staged |= StagedTries(entered ? "Enter before the held click" : "a long text before the held click",
            [&](int attempt, int staging) {
                const char16_t* left = entered ? kind.First : kind.Long;
                const char16_t* clicked = entered ? kind.Second : kind.AfterLong;
                const std::vector<QPoint> at = Bring({left, clicked});
                const auto before = Values();
                const TRealXTyped first
                    = entered ? Typed(kProjectName, attempt, staging) : WrappingText(left, attempt, staging);
                const TRealXTyped second = Typed(kJointShort, attempt, staging);
                TRealXComposing composing;
                User.Click(at[0]).Type(first.Keys, 150);
                if (entered)
                    User.Key(Qt::Key_Return);
                User.Play();
                WaitAfter(composing);
                TRealXArrivals arrivals;
                testsupport::TXReads reads;
                User.Click(at[1], kRealXToMouseMs, kHeldMs).Type(second.Keys).Key(Qt::Key_Return);
                const auto sent = User.Play();
                WaitAfter(composing);
                const int enter = reads.FirstKeyPress(User.KeyCodeOf(Qt::Key_Return));
                const int click = reads.LastClick();
                if (enter < 0 || click < 0) {
                    NoteNotStaged(std::string("the program never read the ") + (click < 0 ? "click" : "Enter")
                        + " from the display");
                    return false;
                }
                ExpectTyped(before, {{RealXText(left), first.Text}, {RealXText(clicked), second.Text}});
                if (enter < click)
                    return true;
                NoteNotStaged("the click came " + std::to_string(int(Ms(arrivals.PressAt - sent[0])))
                    + " ms after it was made, before the Enter");
                return false;
            });
    if (!staged)
        GTEST_SKIP() << "not staged in any try: " << NotStaged;
}

// A click made just before the rows are rebuilt, on the item a row shown by the edit before it
// will cover, held by a busy window manager until after the rebuild: it goes to the item that
// was under the pointer when it was made, and so do the keys typed after it.
TEST_P(RealXTyping, AClickMadeBeforeARowIsShownGoesToTheItemThenUnderThePointer)
{
    const TRealXKind& kind = GetParam();
    if (!kind.Shows)
        GTEST_SKIP() << "no item of this kind shows a row when a text is typed into it";
    if (!User.CanHoldClicks())
        GTEST_SKIP() << "holds clicks only with the window manager the tests started";
    // Clicks 100-400 ms after the Enter, passed on about 800 ms after it: after the rebuild that
    // comes 500 ms after the edit.
    const int delays[] = {100, 200, 300, 400};
    const bool staged = StagedTries("a click held past the rebuild", [&](int attempt, int staging) {
        const int delay = delays[(attempt + staging) % std::size(delays)];
        // The shown row is hidden again from the last try, through the pane as an edit would;
        // the rebuild that hides it comes when a busy machine gets to it.
        if (!Pane().Data()->GetCodeValueStr(RealXText(kind.Shows)).isEmpty())
            Pane().SetFieldEditText(Row(kind.Shows), QString());
        for (int waited = 0; waited < 10000 && Pane().GridRowOf(Row(kind.Shown)) > 0; waited += 100)
            WaitMs(100);
        Settle();
        if (Pane().GridRowOf(Row(kind.Shown)) > 0) {
            NoteNotStaged("the row shown by the last try was not hidden again");
            return false;
        }
        const std::vector<QPoint> at = Bring({kind.Shows, kind.Covered});
        const auto before = Values();
        const TRealXTyped agreement = Typed(kAgreement, attempt, delay);
        if (!agreement.Text.contains(QStringLiteral("协议"))) {
            NoteNotStaged("the input method made \"" + agreement.Text.toStdString() + "\", without 协议");
            return false;
        }
        const TRealXTyped second = Typed(kLot, attempt, delay);
        TRealXComposing composing;
        // Staged when, as the click comes, the row is shown and another item is under the point.
        TRealXArrivals arrivals([&] {
            const QPoint point = Grid().viewport()->mapFromGlobal(at[1]);
            return Pane().GridRowOf(Row(kind.Shown)) > 0
                && Grid().MouseCoord(point.x(), point.y()).Y != Pane().GridRowOf(Row(kind.Covered));
        });
        TRealXClickWatch watch(Grid(), Pane().GridRowOf(Row(kind.Covered)) + 1);
        User.Click(at[0]).Type(agreement.Keys, 150).Key(Qt::Key_Return);
        User.Click(at[1], delay, 800 - delay).Type(second.Keys).Key(Qt::Key_Return);
        const auto sent = User.Play();
        const size_t click = StepsOf(agreement.Keys) + 2;
        RecordClick(sent[click], watch);
        ScreenShot("click_before_rebuild", attempt, staging);
        WaitAfter(composing);
        ExpectTyped(
            before, {{RealXText(kind.Shows), agreement.Text}, {RealXText(kind.Covered), second.Text}});
        if (arrivals.ShownAtPress)
            return true;
        NoteNotStaged("the click came " + std::to_string(int(Ms(arrivals.PressAt - sent[click])))
            + " ms after it was made, before the rows under it moved");
        return false;
    });
    if (!staged)
        GTEST_SKIP() << "not staged in any try: " << NotStaged;
}

TEST_P(RealXTyping, CtrlSSavesTheValueJustTyped)
{
    const TRealXKind& kind = GetParam();
    const QString file
        = HomeFile(QStringLiteral("docs/") + QLatin1String(kind.Name) + QStringLiteral(".kjsb"));
    Dialogs.FileAnswers.push_back([file](ui::TFileRequest&, QStringList& files) {
        files = {file};
        return true;
    });
    EachTry("before Ctrl+S", [&](int attempt, int pause) {
        const std::vector<QPoint> at = Bring({kind.Saved, kind.SavedOpen});
        const auto before = Values();
        const TRealXTyped entered = Typed(kTenderer, attempt, pause);
        const TRealXTyped open = Typed(kArea, attempt, pause);
        TRealXComposing composing;
        // Enter, then Ctrl+S; then a text still in its editor, and Ctrl+S.
        User.Click(at[0])
            .Type(entered.Keys, 150)
            .Key(Qt::Key_Return)
            .Key(Qt::Key_S, Qt::ControlModifier, pause);
        User.Click(at[1], kRealXToMouseMs + 200)
            .Type(open.Keys, 150)
            .Key(Qt::Key_S, Qt::ControlModifier, pause);
        User.Play();
        WaitAfter(composing);
        ASSERT_EQ(ActiveChild()->FileName(), file);
        ExpectTyped(before, {{RealXText(kind.Saved), entered.Text}, {RealXText(kind.SavedOpen), open.Text}});
        EXPECT_FALSE(ActiveChild()->Edited()) << "the document was saved with everything typed";
        // What the file holds, read from a copy (the open document keeps the file locked).
        const QString copy = HomeFile(QStringLiteral("copy.kjsb"));
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(file, copy));
        TDmlValue saved;
        ASSERT_TRUE(OpenJsbValueFile(saved, copy));
        for (const auto& [code, text] : {std::pair {RealXText(kind.Saved), entered.Text},
                 std::pair {RealXText(kind.SavedOpen), open.Text}}) {
            TSFRowItem* row = saved.FindPropRow(saved.sd_StrProp_Code, code);
            if (!row) // a long text item keeps its value as a blob
                row = saved.FindPropRow(saved.sd_BlobProp_Code, code);
            EXPECT_EQ(row ? saved.GetValue(row).toStdString() : "<none>", text.toStdString())
                << code.toStdString() << " in the saved file";
        }
        saved.sd.Close();
    });
}

// The first save of a new document asks for its file: the file dialog, a modal window of the
// program's own, accepted with Enter. The keyboard comes back to the document window with its
// input method: a click on another item and pinyin typed there compose as before the dialog.
TEST_P(RealXTyping, TypingAfterTheFileDialogOfASaveComposesAsBefore)
{
    const TRealXKind& kind = GetParam();
    // The dialog shown as the program shows it, accepted by the user's Enter once it has the keyboard.
    testsupport::TXUser dialogUser;
    bool dialogShown = false;
    const auto realDialog = [&](const QString& file) {
        return [&, file](ui::TFileRequest& request, QStringList& files) {
            request.InitialDir = QFileInfo(file).absolutePath();
            request.FileName = QFileInfo(file).fileName();
            QTimer::singleShot(0, [&] {
                const TClock::time_point end = TClock::now() + std::chrono::seconds(10);
                while (TClock::now() < end
                    && !(QApplication::activeModalWidget()
                        && QApplication::activeModalWidget()->isActiveWindow()
                        && QApplication::focusWidget()))
                    WaitMs(20);
                dialogShown = QApplication::activeModalWidget() != nullptr;
                WaitMs(150);
                dialogUser.Key(Qt::Key_Return);
                dialogUser.Play();
            });
            ui::setDialogs(nullptr);
            const bool chosen = ui::dialogs().FileDialog(request, files);
            ui::setDialogs(&Dialogs);
            return chosen;
        };
    };
    EachTry("after the click", [&](int attempt, int pause) {
        // A new document: its first save asks where to.
        ASSERT_TRUE(Window->CreateNewChild(kind.Kind, QString(), RealXText(kind.Caption)));
        Settle();
        const QString file = HomeFile(
            QStringLiteral("docs/%1_%2_%3.kjsb").arg(QLatin1String(kind.Name)).arg(attempt).arg(pause));
        QDir().mkpath(QFileInfo(file).absolutePath());
        Dialogs.FileAnswers.push_back(realDialog(file));
        dialogShown = false;
        const std::vector<QPoint> at = Bring({kind.First, kind.Second});
        const auto before = Values();
        const TRealXTyped first = Typed(kProjectName, attempt, pause);
        const TRealXTyped second = Typed(kLot, attempt, pause);
        TRealXComposing composing;
        User.Click(at[0]).Type(first.Keys, 150).Key(Qt::Key_Return).Key(Qt::Key_S, Qt::ControlModifier, 100);
        User.Play();
        WaitAfter(composing);
        ASSERT_TRUE(dialogShown) << "the file dialog showed";
        ASSERT_EQ(ActiveChild()->FileName(), file);
        TRealXClickWatch watch(Grid(), Pane().GridRowOf(Row(kind.Second)));
        User.Click(at[1], kRealXToMouseMs + 200).Type(second.Keys, pause).Key(Qt::Key_Return);
        const auto sent = User.Play();
        RecordClick(sent[0], watch);
        ScreenShot("file_dialog_click_type", attempt, pause);
        WaitAfter(composing);
        ExpectTyped(before, {{RealXText(kind.First), first.Text}, {RealXText(kind.Second), second.Text}});
        ActiveChild()->close();
        Settle();
    });
}

namespace {

// When a file dialog went from the screen.
class TRealXDialogGone final : public QObject {
public:
    TRealXDialogGone() { qApp->installEventFilter(this); }
    ~TRealXDialogGone() override { qApp->removeEventFilter(this); }
    TClock::time_point GoneAt;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Hide && o->inherits("QFileDialog"))
            GoneAt = TClock::now();
        return false;
    }
};

// When a file is written: it appears, or a save puts a new file in its place. Looked for beside
// the program, not in its turns, whatever the program goes on to do in the turn that wrote it.
class TFileWritten {
public:
    explicit TFileWritten(const QString& file)
        : FPath(QFile::encodeName(file).toStdString())
        , FInode(Inode())
        , FWatch([this] {
            while (!FStop && Inode() == FInode)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!FStop)
                FAt = TClock::now().time_since_epoch().count();
        })
    {
    }
    ~TFileWritten()
    {
        FStop = true;
        FWatch.join();
    }
    // The time it was written, none yet.
    TClock::time_point At() const { return TClock::time_point(TClock::duration(FAt.load())); }

private:
    ino_t Inode() const
    {
        struct stat st { };
        return ::stat(FPath.c_str(), &st) == 0 ? st.st_ino : 0;
    }
    const std::string FPath;
    const ino_t FInode;
    std::atomic<bool> FStop {false};
    std::atomic<TClock::rep> FAt {0};
    std::thread FWatch;
};

bool FileDialogHasTheKeyboard()
{
    QWidget* modal = QApplication::activeModalWidget();
    return modal && modal->inherits("QFileDialog") && modal->isActiveWindow() && QApplication::focusWidget()
        && modal->isAncestorOf(QApplication::focusWidget());
}

qint64 SteadyMsOf(TClock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

std::string Listed(const std::vector<double>& values)
{
    std::string out;
    for (const double value : values)
        out += (out.empty() ? "" : " ") + std::to_string(int(value));
    return out;
}

} // namespace

// The first save of a new document asks for its file. The clerk types its name over the one the
// dialog proposes and presses Return: the dialog goes and the file is written as soon as a bare
// Qt save dialog with the same options goes and writes its file, with the same input method and
// keys (a program of its own, run beside the program's in each try, so that a busy machine slows
// both alike), or within a quarter of a second.
TEST_P(RealXTyping, TheSaveDialogGoesWithItsReturnAsABareOneDoes)
{
    const TRealXKind& kind = GetParam();
    if (std::strcmp(kind.Name, "Zb") != 0)
        GTEST_SKIP()
            << "the save dialog is the same for every kind of document: timed in the tender's entries";
    constexpr double kBoundMs = 250, kMarginMs = 150;
    const QString folder = HomeFile(QStringLiteral("docs"));
    QDir().mkpath(folder);
    // The dialog as the program shows it; its request, to show the bare one with the same options.
    std::optional<ui::TFileRequest> asked;
    const auto programDialog = [&](ui::TFileRequest& request, QStringList& files) {
        request.InitialDir = folder;
        asked = request;
        // A dialog the staging never got the keyboard to is closed, so that the try ends.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->inherits("QFileDialog"))
                modal->close();
        });
        guard.start(20000);
        ui::setDialogs(nullptr);
        const bool chosen = ui::dialogs().FileDialog(request, files);
        ui::setDialogs(&Dialogs);
        return chosen;
    };
    std::vector<double> programMs, bareMs, saveMs;
    // The program's dialog: a new document, an item typed, Enter, Ctrl+S, the name, Return. Answers
    // the time to gone and written, and the time of its save with Ctrl+S after it.
    const auto program = [&](const QString& name) -> std::optional<std::pair<double, double>> {
        if (!Window->CreateNewChild(kind.Kind, QString(), RealXText(kind.Caption))) {
            ADD_FAILURE() << "a new document";
            return std::nullopt;
        }
        Settle();
        TFrmJsbChild* child = ActiveChild();
        const std::vector<QPoint> at = Bring({kind.First});
        const TRealXTyped typed = Typed(kLot, name);
        const QString file = folder + u'/' + name + QStringLiteral(".kjsb");
        Dialogs.FileAnswers.push_back(programDialog);
        TRealXComposing composing;
        TRealXDialogGone gone;
        TFileWritten written(file);
        User.Click(at[0]).Type(typed.Keys, 150).Key(Qt::Key_Return).Key(Qt::Key_S, Qt::ControlModifier, 100);
        bool hadKeyboard = false;
        User.Until([&hadKeyboard] { return hadKeyboard = FileDialogHasTheKeyboard(); });
        User.Key(Qt::Key_A, Qt::ControlModifier, 200).Type(name, 100).Key(Qt::Key_Return, {}, 150);
        // (The click, the item's keys, Enter, Ctrl+S, the wait, Ctrl+A and the name come first.)
        const size_t returnStep = 5 + StepsOf(typed.Keys) + StepsOf(name);
        User.Until([] { return !QApplication::activeModalWidget(); }, 5000);
        const auto sent = User.Play();
        WaitAfter(composing);
        const TClock::time_point writtenAt = written.At();
        Dialogs.FileAnswers.clear();
        const bool done = child->FileName() == file && writtenAt != TClock::time_point();
        EXPECT_TRUE(done || !hadKeyboard)
            << "the dialog with the keyboard took the name and the Return: the document's file is \""
            << child->FileName().toStdString() << "\", not " << file.toStdString();
        // The same document saved again without a dialog (an item changed, Ctrl+S): how long the
        // program's own save takes at this moment on this machine.
        std::optional<double> again;
        if (done) {
            TFileWritten rewritten(file);
            const QString digit = QStringLiteral("9");
            User.Click(at[0]).Type(digit, 150).Key(Qt::Key_Return).Key(Qt::Key_S, Qt::ControlModifier, 150);
            User.Until([&rewritten] { return rewritten.At() != TClock::time_point(); }, 5000);
            const auto resent = User.Play();
            if (const TClock::time_point at = rewritten.At(); at != TClock::time_point())
                again = Ms(at - resent[2 + StepsOf(digit)]);
        }
        child->close();
        Settle();
        if (!hadKeyboard) {
            NoteNotStaged("the program's dialog did not get the keyboard within 10 s");
            return std::nullopt;
        }
        if (!done)
            return std::nullopt;
        if (!again) {
            NoteNotStaged("the save with Ctrl+S after the dialog's wrote no file within 5 s");
            return std::nullopt;
        }
        return std::pair {Ms(std::max(gone.GoneAt, writtenAt) - sent[returnStep]), *again};
    };
    // The bare dialog, in a program of its own, with the same keys.
    const auto bare = [&](const QString& name) -> std::optional<double> {
        QProcess dialog;
        dialog.setProcessChannelMode(QProcess::SeparateChannels);
        dialog.start(QStringLiteral(TENVORA_BARE_FILE_DIALOG),
            {asked->Title, folder, asked->Filter, asked->DefExt, QString::number(asked->FilterIndex),
                asked->FileName});
        const auto line = [&](const char* head, int timeoutMs) -> std::optional<qint64> {
            const TClock::time_point end = TClock::now() + std::chrono::milliseconds(timeoutMs);
            while (TClock::now() < end) {
                while (dialog.canReadLine()) {
                    const QList<QByteArray> words = dialog.readLine().trimmed().split(' ');
                    if (words.size() >= 2 && words[0] == head)
                        return words[1].toLongLong();
                }
                if (dialog.state() == QProcess::NotRunning && !dialog.canReadLine())
                    return std::nullopt;
                dialog.waitForReadyRead(10);
                QCoreApplication::processEvents();
            }
            return std::nullopt;
        };
        std::optional<double> ms;
        if (!line("shown", 20000)) {
            NoteNotStaged("the bare dialog did not get the keyboard within 20 s");
        } else {
            User.Key(Qt::Key_A, Qt::ControlModifier, 200).Type(name, 100).Key(Qt::Key_Return, {}, 150);
            const auto sent = User.Play();
            if (const std::optional<qint64> closed = line("closed", 10000))
                ms = double(*closed - SteadyMsOf(sent.back()));
            else
                NoteNotStaged("the bare dialog did not take the keys typed into it");
        }
        if (!dialog.waitForFinished(5000)) {
            dialog.kill();
            dialog.waitForFinished(5000);
        }
        // The keyboard back to the program's window for the next try.
        for (int attempt = 0; attempt < 3 && !Window->isActiveWindow(); ++attempt) {
            Window->activateWindow();
            (void)QTest::qWaitForWindowActive(Window.get());
        }
        Settle();
        // The bare dialog is only the measure: where it took the name otherwise than typed (an
        // input method on a busy machine may), the try is not staged.
        if (ms && !QFileInfo::exists(folder + u'/' + name + QStringLiteral(".kjsb"))) {
            NoteNotStaged("the bare dialog wrote another file than " + name.toStdString() + ".kjsb");
            ms.reset();
        }
        return ms;
    };
    const int tries = std::max(3, RealXTries());
    const bool staged = StagedTries(
        "the save dialog's Return, the program's then a bare one",
        [&](int attempt, int staging) {
            const QString name = QStringLiteral("%1%2").arg(attempt + 1).arg(staging);
            const std::optional<std::pair<double, double>> own = program(name + u'1');
            if (!own || !asked)
                return false;
            const std::optional<double> plain = bare(name + u'2');
            if (!plain)
                return false;
            programMs.push_back(own->first);
            saveMs.push_back(own->second);
            bareMs.push_back(*plain);
            return true;
        },
        tries);
    if (!staged)
        GTEST_SKIP() << "not staged in any try: " << NotStaged;
    const double own = RealXMedian(programMs), plain = RealXMedian(bareMs), save = RealXMedian(saveMs);
    std::printf("save dialog, Return to gone and written (%s): the program's median %d ms (%s), a bare "
                "Qt dialog's %d ms (%s); the program's save with Ctrl+S %d ms (%s)\n",
        testsupport::TypingThroughInputMethod() ? qPrintable(testsupport::InputMethodName())
                                                : "no input method",
        int(own), Listed(programMs).c_str(), int(plain), Listed(bareMs).c_str(), int(save),
        Listed(saveMs).c_str());
    // The dialog adds nothing the bare one does not to the save itself, which a busy machine
    // slows as it slows the rest of the program.
    EXPECT_LE(own, std::max(kBoundMs, std::max(plain, save) + kMarginMs))
        << "the program's save dialog goes " << int(own) << " ms after its Return, a bare one " << int(plain)
        << " ms after, the save with Ctrl+S takes " << int(save) << " ms";
}

TEST_P(RealXTyping, AltKeysNeverTypeIntoTheEditor)
{
    const TRealXKind& kind = GetParam();
    QMenu* zgYs = Menu("mnuZgYs");
    ASSERT_NE(zgYs, nullptr);
    Window->UpdateActions();
    const bool zgYsMenu = zgYs->menuAction()->isEnabled();
    EachTry("before the Alt keys", [&](int attempt, int pause) {
        const std::vector<QPoint> at = Bring({kind.AltTyped});
        const auto before = Values();
        const TRealXTyped head = Typed(kYears, attempt, pause);
        const TRealXTyped tail = Typed(kWithin);
        TRealXComposing composing;
        User.Click(at[0]).Type(head.Keys, 150).Key(Qt::Key_N, Qt::AltModifier, pause);
        User.Key(Qt::Key_G, Qt::AltModifier, 60);
        User.Play();
        WaitAfter(composing);
        // Alt+G opens the prequalification menu where the document has one, and takes the
        // menu bar where it is greyed; Esc closes the menu, the next leaves the menu bar,
        // and the keys go on into the editor. The user sees each Esc done before the next:
        // one that overtook the menu would reach the editor and undo the typing.
        EXPECT_EQ(QApplication::activePopupWidget() == zgYs, zgYsMenu);
        ScreenShot("alt_g", attempt, pause);
        if (zgYsMenu) {
            User.Key(Qt::Key_Escape, {}, 100);
            User.Play();
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "Esc closed the menu";
        }
        User.Key(Qt::Key_Escape, {}, 100);
        User.Play();
        User.Type(tail.Keys, 150).Key(Qt::Key_Return);
        User.Play();
        WaitAfter(composing);
        ExpectTyped(before, {{RealXText(kind.AltTyped), head.Text + tail.Text}});
    });
}

INSTANTIATE_TEST_SUITE_P(Kinds, RealXTyping, ::testing::ValuesIn(kRealXKinds),
    [](const ::testing::TestParamInfo<TRealXKind>& info) { return std::string(info.param.Name); });
