// Typing into the document window on a real X server at a clerk's pace. Keys and clicks go
// through the server (XTEST) while the program works, as on a desktop, where offscreen events
// arrive one at a time with the event loop settled in between: Enter then a click on another
// item and its keys, a long text that wraps then a click, Enter then Ctrl+S, Alt keys while an
// item is edited. Each scenario runs in each kind of document at pauses of 0, 50, 150 and 300 ms
// between the click and the keys, once each; TENVORA_REALX_TRIES=20 runs every pause 20 times.
#include "acceptance_test_helpers.h"

#include "uDmlData.h"
#include "uFraData.h"
#include "uFrmJsbChild.h"
#include "uFrmJsbMain.h"
#include "uFrmJsbMain_Files.h"
#include "uIdleHub.h"
#include "uSGrid.h"
#include "uWidgetTest.h"
#include "uXUser.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <map>

using namespace acceptance;
using testsupport::TClock;
using testsupport::WaitMs;

namespace {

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
};

const TRealXKind kRealXKinds[] = {
    {"Zb", vfkZb, u"新建招标", u"CZ01000087", u"CZ01000089", u"CZ02000011", u"CZ02000013", u"CZ01000090",
        u"CZ01000093", u"CZ01000091"},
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
void PrintTo(const TRealXKind& kind, std::ostream* out)
{
    *out << kind.Name;
}

const int kRealXPauses[] = {0, 50, 150, 300};

// How long the user's hand takes from the keyboard to the mouse, and the wait after a scenario
// for anything the program still has pending (a queued rebuild of the rows comes after 500 ms).
constexpr int kRealXToMouseMs = 120;
constexpr int kRealXAfterMs = 650;

int RealXTries()
{
    const int tries = qEnvironmentVariableIntValue("TENVORA_REALX_TRIES");
    return tries > 0 ? tries : 1;
}

QString RealXText(const char16_t* text)
{
    return QString::fromUtf16(text);
}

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

} // namespace

class RealXTyping : public AcceptanceSession, public ::testing::WithParamInterface<TRealXKind> {
protected:
    void SetUp() override
    {
        if (testsupport::RealXDisplay().isEmpty())
            GTEST_SKIP() << "runs on a real X display only (the realx ctest entries)";
        AcceptanceSession::SetUp();
        ASSERT_TRUE(User.IsOpen()) << "XTEST on " << testsupport::RealXDisplay().toStdString();
        // As in the program: idle work runs whenever the event loop is about to wait.
        platform::IdleHub::instance().attach();
        Window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
        ASSERT_TRUE(Window->CreateNewChild(GetParam().Kind, QString(), RealXText(GetParam().Caption)));
        Settle();
        ASSERT_NE(ActiveChild(), nullptr);
        WaitMs(100);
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
    // The time from a click to the moment its item takes the keys.
    void RecordClick(TClock::time_point sent, const TRealXClickWatch& watch)
    {
        if (watch.ReadyAt != TClock::time_point())
            ClickMs.push_back(std::chrono::duration<double, std::milli>(watch.ReadyAt - sent).count());
    }
    // What the X server shows (menus that pop up included), once per scenario and kind.
    void ScreenShot(const char* scenario, int attempt, int pause)
    {
        if (attempt > 0 || pause > 0)
            return;
        const QString path = testsupport::ArtifactFolder()
            + QStringLiteral("/realx/%1_%2.png").arg(QLatin1String(scenario), QLatin1String(GetParam().Name));
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(path)) << path.toStdString();
    }
    // Runs the scenario at every pause (after the click, or before the command), as often as
    // asked; `what` names the pause in the failure output.
    template <class F> void EachTry(const char* what, F&& scenario)
    {
        for (int attempt = 0; attempt < RealXTries(); ++attempt)
            for (const int pause : kRealXPauses) {
                SCOPED_TRACE(testing::Message() << "try " << attempt << ", " << pause << " ms " << what);
                scenario(attempt, pause);
            }
    }
    std::string Figures() const
    {
        if (ClickMs.empty())
            return {};
        std::vector<double> sorted = ClickMs;
        std::sort(sorted.begin(), sorted.end());
        return "click-to-editor over " + std::to_string(sorted.size()) + " clicks: median "
            + std::to_string(int(sorted[sorted.size() / 2])) + " ms, max "
            + std::to_string(int(sorted.back())) + " ms";
    }
    // A text long enough to wrap in the item's value cell at least once.
    QString WrappingText(const char16_t* code)
    {
        const QString sentence = QStringLiteral("符合国家现行工程施工质量验收规范合格标准");
        const int width = Grid().CellRect(Grid().ColCount() - 1, Pane().GridRowOf(Row(code))).width();
        QString text;
        while (Grid().fontMetrics().horizontalAdvance(text) < width * 3 / 2)
            text += sentence;
        return text;
    }
    // A text of this try and pause, so that a text left from an earlier try is never taken for it.
    static QString Tagged(const QString& text, int attempt, int pause)
    {
        return text + QString::number(attempt) + u'-' + QString::number(pause);
    }

    testsupport::TXUser User;
    std::vector<double> ClickMs;
};

TEST_P(RealXTyping, EnterThenAClickAndKeysGoToTheClickedItem)
{
    const TRealXKind& kind = GetParam();
    EachTry("after the click", [&](int attempt, int pause) {
        const std::vector<QPoint> at = Bring({kind.First, kind.Second});
        const auto before = Values();
        const QString first = Tagged(QStringLiteral("钱江新城市政配套工程"), attempt, pause);
        const QString second = Tagged(QStringLiteral("一标段"), attempt, pause);
        TRealXClickWatch watch(Grid(), Pane().GridRowOf(Row(kind.Second)));
        User.Click(at[0]).Type(first, 150).Key(Qt::Key_Return);
        User.Click(at[1], kRealXToMouseMs).Type(second, pause).Key(Qt::Key_Return);
        const auto sent = User.Play();
        RecordClick(sent[first.size() + 2], watch);
        ScreenShot("enter_click_type", attempt, pause);
        WaitMs(kRealXAfterMs);
        ExpectTyped(before, {{RealXText(kind.First), first}, {RealXText(kind.Second), second}});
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
        const QString longText = Tagged(WrappingText(kind.Long), attempt, pause);
        // Typed for a quarter of a second: at the longest pause it is still being typed when
        // the tender's rows are rebuilt.
        const QString other
            = Tagged(QStringLiteral("允许联合体投标，牵头人须具备施工总承包资质"), attempt, pause);
        TRealXClickWatch watch(Grid(), Pane().GridRowOf(Row(kind.AfterLong)));
        User.Click(at[0]).Type(longText, 150);
        User.Click(at[1], kRealXToMouseMs).Type(other, pause).Key(Qt::Key_Return);
        const auto sent = User.Play();
        RecordClick(sent[longText.size() + 1], watch);
        ScreenShot("long_text_click", attempt, pause);
        WaitMs(kRealXAfterMs);
        ExpectTyped(before, {{RealXText(kind.Long), longText}, {RealXText(kind.AfterLong), other}});
    });
}

// A window manager busy elsewhere passes a click on late: the text and the Enter typed after it
// reach the item left first, and the Enter writes them there. The click still takes them to the
// item clicked, and the item left keeps what it held before them: a text still in its editor
// (long, so that the editor covers the clicked row), or a text written by an Enter.
TEST_P(RealXTyping, AClickHeldPastTheEnterStillTakesTheKeys)
{
    const TRealXKind& kind = GetParam();
    if (!User.CanHoldClicks())
        GTEST_SKIP() << "holds clicks only with the window manager the tests started";
    // Longer than the keys and the Enter after the click take to type.
    constexpr int kHeldMs = 450;
    struct TOrder final : QObject {
        bool EnterBeforeClick = false;
        bool Clicked = false;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::MouseButtonPress && e->spontaneous())
                Clicked = true;
            else if (e->type() == QEvent::KeyPress && e->spontaneous() && !Clicked
                && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Return)
                EnterBeforeClick = true;
            return false;
        }
    };
    for (int attempt = 0; attempt < RealXTries(); ++attempt)
        for (const bool entered : {true, false}) {
            SCOPED_TRACE(testing::Message()
                << "try " << attempt << (entered ? ", Enter" : ", a long text") << " before the held click");
            const char16_t* left = entered ? kind.First : kind.Long;
            const char16_t* clicked = entered ? kind.Second : kind.AfterLong;
            const std::vector<QPoint> at = Bring({left, clicked});
            const auto before = Values();
            const QString first
                = Tagged(entered ? QStringLiteral("钱江新城市政配套工程") : WrappingText(left), attempt, 0);
            const QString second = Tagged(QStringLiteral("允许联合体投标"), attempt, 0);
            User.Click(at[0]).Type(first, 150);
            if (entered)
                User.Key(Qt::Key_Return);
            User.Play();
            TOrder order;
            qApp->installEventFilter(&order);
            User.Click(at[1], kRealXToMouseMs, kHeldMs).Type(second).Key(Qt::Key_Return);
            User.Play();
            qApp->removeEventFilter(&order);
            WaitMs(kRealXAfterMs);
            EXPECT_TRUE(order.EnterBeforeClick) << "the Enter reached the program before the click";
            ExpectTyped(before, {{RealXText(left), first}, {RealXText(clicked), second}});
        }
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
        const QString entered = Tagged(QStringLiteral("杭州市钱江新城建设管理委员会"), attempt, pause);
        const QString open = Tagged(QStringLiteral("占地约十二公顷"), attempt, pause);
        // Enter, then Ctrl+S; then a text still in its editor, and Ctrl+S.
        User.Click(at[0]).Type(entered, 150).Key(Qt::Key_Return).Key(Qt::Key_S, Qt::ControlModifier, pause);
        User.Click(at[1], kRealXToMouseMs + 200).Type(open, 150).Key(Qt::Key_S, Qt::ControlModifier, pause);
        User.Play();
        WaitMs(kRealXAfterMs);
        ASSERT_EQ(ActiveChild()->FileName(), file);
        EXPECT_FALSE(ActiveChild()->Edited()) << "the document was saved with everything typed";
        ExpectTyped(before, {{RealXText(kind.Saved), entered}, {RealXText(kind.SavedOpen), open}});
        // What the file holds, read from a copy (the open document keeps the file locked).
        const QString copy = HomeFile(QStringLiteral("copy.kjsb"));
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(file, copy));
        TDmlValue saved;
        ASSERT_TRUE(OpenJsbValueFile(saved, copy));
        for (const auto& [code, text] :
            {std::pair {RealXText(kind.Saved), entered}, std::pair {RealXText(kind.SavedOpen), open}}) {
            TSFRowItem* row = saved.FindPropRow(saved.sd_StrProp_Code, code);
            if (!row) // a long text item keeps its value as a blob
                row = saved.FindPropRow(saved.sd_BlobProp_Code, code);
            EXPECT_EQ(row ? saved.GetValue(row).toStdString() : "<none>", text.toStdString())
                << code.toStdString() << " in the saved file";
        }
        saved.sd.Close();
    });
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
        const QString head = Tagged(QStringLiteral("三年"), attempt, pause);
        const QString tail = QStringLiteral("内完工");
        User.Click(at[0]).Type(head, 150).Key(Qt::Key_N, Qt::AltModifier, pause);
        User.Key(Qt::Key_G, Qt::AltModifier, 60);
        User.Play();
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
        User.Type(tail, 150).Key(Qt::Key_Return);
        User.Play();
        WaitMs(kRealXAfterMs);
        ExpectTyped(before, {{RealXText(kind.AltTyped), head + tail}});
    });
}

INSTANTIATE_TEST_SUITE_P(Kinds, RealXTyping, ::testing::ValuesIn(kRealXKinds),
    [](const ::testing::TestParamInfo<TRealXKind>& info) { return std::string(info.param.Name); });
