// Typing into the data-items pane as a fast typist does: clicks and keys go through the window,
// as the desktop delivers them, with no waiting in between.
#include "data_pane_test_helpers.h"
#include "uDialogSeam.h"
#include "uDmUndoRedo.h"
#include "uFraTableData.h"
#include "uWidgetTest.h"
#include "ui/dialog_test_helpers.h"

#include <QAbstractEventDispatcher>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QTest>
#include <QWindow>
#include <array>
#include <chrono>
#include <cstring>
#include <map>

using panestest::TPaneDoc;

namespace {

// The pane in a window of its own, shown and active, as the user sees it.
struct TShownPane : TPaneDoc {
    TShownPane()
    {
        KeyClockNow();
        Pane->show();
        Pane->activateWindow();
        QApplication::setActiveWindow(Pane.get());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Pane.get()));
    }
    QWindow* Window() const { return Pane->windowHandle(); }
    // The clock the window system stamps keys with, now. Mouse events QTest makes carry a clock
    // of their own; a click is stamped no earlier than this, as on a desktop, where one clock
    // stamps both.
    static quint64 KeyClockNow()
    {
        static const qint64 offset = [] {
            struct TStamp final : QObject {
                quint64 Time = 0;
                bool eventFilter(QObject*, QEvent* e) override
                {
                    if (e->type() == QEvent::KeyRelease)
                        Time = static_cast<QKeyEvent*>(e)->timestamp();
                    return false;
                }
            } stamp;
            QWindow window;
            qApp->installEventFilter(&stamp);
            QTest::sendKeyEvent(QTest::Release, &window, Qt::Key_Shift, QString(), {});
            qApp->removeEventFilter(&stamp);
            return SteadyMs() - qint64(stamp.Time);
        }();
        return quint64(SteadyMs() - offset);
    }
    static qint64 SteadyMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // The value cell of an item, in the window's coordinates, as the window shows it: the rows
    // are painted first, as they are on a screen before the user aims at them.
    QPoint ValueCell(const QString& code)
    {
        Grid().viewport()->repaint();
        const QRect cell = Grid().CellRect(3, Pane->GridRowOf(Row(code)));
        return Grid().viewport()->mapTo(Pane.get(), cell.center());
    }
    void Click(const QString& code)
    {
        QTest::lastMouseTimestamp = std::max(QTest::lastMouseTimestamp, int(KeyClockNow()));
        QTest::mouseClick(Window(), Qt::LeftButton, {}, ValueCell(code));
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = {})
    {
        QTest::sendKeyEvent(QTest::Click, Window(), key, QString(), mods);
    }
    // Each character as a key of its own, to whatever has the focus.
    void Type(const QString& text)
    {
        for (const QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, Window(), Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
    // Keys as typed; "\r" is an Enter.
    void Keys(const QString& text)
    {
        for (const QChar ch : text) {
            if (ch == u'\r')
                Key(Qt::Key_Return);
            else
                Type(ch);
        }
    }
    // A click that a window manager passed on late: `early` types the keys that reach the
    // program before it, `meanwhile` runs before the click comes, and the click carries the
    // time it was made, the time of the first of those keys. It is aimed at the item where the
    // window showed it then.
    void LateClick(
        const QString& code, const std::function<void()>& early, const std::function<void()>& meanwhile)
    {
        const QPoint at = ValueCell(code);
        struct TFirstKey final : QObject {
            quint64 Time = 0;
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (Time == 0 && e->type() == QEvent::KeyPress && e->spontaneous())
                    Time = static_cast<QKeyEvent*>(e)->timestamp();
                return false;
            }
        } firstKey;
        // Events carry milliseconds: the click is a moment after the keys typed before it.
        QTest::qSleep(5);
        qApp->installEventFilter(&firstKey);
        early();
        qApp->removeEventFilter(&firstKey);
        ASSERT_NE(firstKey.Time, 0u);
        QTest::qSleep(5);
        meanwhile();
        ClickAt(at, firstKey.Time);
    }
    // The press and release of a click made at `time` (the keys' clock) at a point of the window.
    void ClickAt(QPoint at, quint64 time)
    {
        const QPointF global = Window()->mapToGlobal(at);
        qt_handleMouseEvent(
            Window(), at, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress, {}, int(time));
        qt_handleMouseEvent(Window(), at, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
            {}, int(time + 1));
        // The clicks QTest makes next come later still.
        QTest::lastMouseTimestamp = std::max(QTest::lastMouseTimestamp, int(time) + 1000);
    }
    QString Value(const QString& code) { return d->FindCodeValue(code); }
};

} // namespace

TEST(FastTyping, KeysAfterAClickGoToTheClickedItem)
{
    // Enter writes the value and moves on to the next item; the click on another item and
    // every key after it reach the clicked item.
    TShownPane pane;
    const QString first = QStringLiteral("钱江新城市政配套工程");
    const QString second = QStringLiteral("一标段");
    pane.Click(QStringLiteral("BZ"));
    pane.Type(first);
    pane.Key(Qt::Key_Return);
    EXPECT_EQ(pane.Value(QStringLiteral("BZ")), first) << "Enter wrote the value";
    pane.Click(QStringLiteral("SM"));
    pane.Type(second);
    pane.Key(Qt::Key_Return);
    testsupport::SaveScreenshot(*pane.Pane, QStringLiteral("fast_typing/after_enter_click"));
    pane.Click(QStringLiteral("DZ"));
    EXPECT_EQ(pane.Value(QStringLiteral("BZ")), first);
    EXPECT_EQ(pane.Value(QStringLiteral("SM")), second);
    EXPECT_EQ(pane.Value(QStringLiteral("DZ")), QString());
    // Each edit is one step of its own, and undoing the last brings back only that item.
    EXPECT_EQ(pane.Steps, (QStringList {QStringLiteral("编辑数据项值"), QStringLiteral("编辑数据项值")}));
    pane.vf->sd.CmdMgr()->Undo();
    EXPECT_EQ(pane.Value(QStringLiteral("SM")), QString());
    EXPECT_EQ(pane.Value(QStringLiteral("BZ")), first);
}

TEST(FastTyping, AClickOnARowUnderAGrownEditorEndsTheEditAndTakesTheKeys)
{
    // A long text wraps and the editor grows over the rows below it. A click on one of those
    // rows straight after typing is a click on that row: the text is written to its own item
    // and the keys that follow reach the clicked one. The editor also keeps its height when a
    // long text it opened on is replaced by a short one, shown in the middle of the editor.
    const QString longText = QString(QStringLiteral("质量要求符合国家现行验收规范，")).repeated(6);
    const struct {
        const char* Name;
        QString Earlier; // written to the item before the editor opens on it
        QString Typed;
    } cases[] = {
        {"a long text typed", QString(), longText},
        {"a long text replaced by a short one", longText, QStringLiteral("合格")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TShownPane pane;
        if (!c.Earlier.isEmpty()) {
            pane.Click(QStringLiteral("SM"));
            pane.Type(c.Earlier);
            pane.Click(QStringLiteral("XMMC"));
        }
        pane.Click(QStringLiteral("SM"));
        pane.Type(c.Typed);
        const QWidget* editor = pane.Grid().InplaceEditor();
        ASSERT_TRUE(editor && editor->isVisible());
        const QPoint below
            = pane.Grid().CellRect(3, pane.Pane->GridRowOf(pane.Row(QStringLiteral("DZ")))).center();
        ASSERT_TRUE(editor->geometry().contains(below)) << "the editor covers the next row";
        pane.Click(QStringLiteral("DZ"));
        pane.Type(QStringLiteral("允许"));
        if (c.Earlier.isEmpty())
            testsupport::SaveScreenshot(*pane.Pane, QStringLiteral("fast_typing/click_under_grown_editor"));
        pane.Key(Qt::Key_Return);
        pane.Click(QStringLiteral("XMMC"));
        EXPECT_EQ(pane.Value(QStringLiteral("SM")), c.Typed);
        EXPECT_EQ(pane.Value(QStringLiteral("DZ")), QStringLiteral("允许"));
        EXPECT_EQ(pane.Steps.size(), c.Earlier.isEmpty() ? 2 : 3);
    }
}

TEST(FastTyping, AClickThatCameAfterItsKeysStillTakesThem)
{
    // Keys typed after a click on BZ reached the program before it and went on into SM, the item
    // being typed into: Enters among them wrote SM and the item after it, and a rebuild of the
    // rows (SFLH's value shows LHT, above both) came before the click. The click takes them all
    // to BZ and the items after it, and SM and DZ keep what they held before them. With the
    // document's history, as in the program, what the keys wrote leaves no steps: one undo
    // takes back the last value typed. Without one, the texts from before them are written back.
    const QString gqEmpty = QStringLiteral("0"); // an integer item reads 0 when empty
    const struct {
        const char* Name;
        QString Late; // "\r" is an Enter
        bool Rebuilt;
        QString AfterClick;
        QString Gq;
        bool History;
    } cases[] = {
        {"an Enter, the rows rebuilt", QStringLiteral("一标段\r"), true, QString(), gqEmpty, true},
        {"a text still in the editor, the rows rebuilt", QStringLiteral("一标段"), true, QStringLiteral("\r"),
            gqEmpty, true},
        {"two Enters", QStringLiteral("一标段\r120\r"), false, QString(), QStringLiteral("120"), true},
        {"two Enters, the rows rebuilt", QStringLiteral("一标段\r120\r"), true, QString(),
            QStringLiteral("120"), true},
        {"two Enters, the rows rebuilt, no history", QStringLiteral("一标段\r120\r"), true, QString(),
            QStringLiteral("120"), false},
    };
    const QScopedValueRollback<bool> late(grid::TSSCustomGrid::ClicksMayOvertake(), true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TShownPane pane;
        pane.Pane->SetFieldEditText(pane.Row(QStringLiteral("SFLH")), QStringLiteral("是"));
        TdmlUndoRedo history;
        if (c.History) {
            history.Init(&pane.vf->sd, nullptr);
            pane.Grid().OnChangeMark = [&history] { return history.Mark(); };
            pane.Grid().OnTakeBackChanges = [&history](quint64 mark) { return history.TakeBackSince(mark); };
        }
        pane.Click(QStringLiteral("SM"));
        pane.Type(QStringLiteral("钱江"));
        pane.LateClick(
            QStringLiteral("BZ"), [&] { pane.Keys(c.Late); },
            [&] {
                if (c.Rebuilt)
                    pane.IdleService.RunAll();
            });
        pane.Keys(c.AfterClick);
        ASSERT_TRUE(pane.Shown(pane.Row(QStringLiteral("LHT"))) == c.Rebuilt);
        pane.Click(QStringLiteral("XMMC"));
        EXPECT_EQ(pane.Value(QStringLiteral("SM")), QStringLiteral("钱江"));
        EXPECT_EQ(pane.Value(QStringLiteral("DZ")), QString());
        EXPECT_EQ(pane.Value(QStringLiteral("BZ")), QStringLiteral("一标段"));
        EXPECT_EQ(pane.Value(QStringLiteral("GQ")), c.Gq);
        if (!c.History)
            continue;
        // SM, BZ and GQ were typed into, each one step.
        EXPECT_EQ(history.TranCount(), c.Gq == gqEmpty ? 2 : 3);
        history.Undo();
        EXPECT_EQ(pane.Value(QStringLiteral("SM")), QStringLiteral("钱江"));
        EXPECT_EQ(pane.Value(QStringLiteral("BZ")), c.Gq == gqEmpty ? QString() : QStringLiteral("一标段"));
        EXPECT_EQ(pane.Value(QStringLiteral("GQ")), gqEmpty);
    }
}

TEST(FastTyping, AClickMadeBeforeTheRowsWereRebuiltGoesToTheItemThenUnderThePointer)
{
    // SFLH's new value shows LHT when the queued rebuild runs, and the rows below it move down
    // (XMMC, being typed into, keeps its place). A click on BZ made before reaches the program
    // after the rebuild, when another item is where BZ was: the click and its keys go to BZ,
    // whether the keys came after the click or before it.
    const struct {
        const char* Name;
        bool KeysFirst;
    } cases[] = {{"the keys after the click", false}, {"the keys before the click", true}};
    const QScopedValueRollback<bool> late(grid::TSSCustomGrid::ClicksMayOvertake(), true);
    const QStringList codes {QStringLiteral("XMMC"), QStringLiteral("SFLH"), QStringLiteral("LHT"),
        QStringLiteral("BSY"), QStringLiteral("BZ"), QStringLiteral("GQ"), QStringLiteral("SM"),
        QStringLiteral("DZ")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TShownPane pane;
        std::map<QString, QString> expected;
        for (const QString& code : codes)
            expected[code] = pane.Value(code);
        pane.Pane->SetFieldEditText(pane.Row(QStringLiteral("SFLH")), QStringLiteral("是"));
        pane.Click(QStringLiteral("XMMC"));
        pane.Keys(QStringLiteral("钱江"));
        ASSERT_FALSE(pane.Shown(pane.Row(QStringLiteral("LHT")))) << "the rebuild is still to come";
        const QPoint bz = pane.ValueCell(QStringLiteral("BZ"));
        QTest::qSleep(5);
        const quint64 clickTime = TShownPane::KeyClockNow();
        QTest::qSleep(5);
        if (c.KeysFirst)
            pane.Keys(QStringLiteral("一标段"));
        pane.IdleService.RunAll();
        ASSERT_TRUE(pane.Shown(pane.Row(QStringLiteral("LHT"))));
        pane.Grid().viewport()->repaint();
        const QPoint inGrid = pane.Grid().viewport()->mapFrom(pane.Pane.get(), bz);
        ASSERT_NE(pane.Grid().MouseCoord(inGrid.x(), inGrid.y()).Y,
            pane.Pane->GridRowOf(pane.Row(QStringLiteral("BZ"))))
            << "another item is where BZ was";
        pane.ClickAt(bz, clickTime);
        if (!c.KeysFirst)
            pane.Keys(QStringLiteral("一标段"));
        pane.Keys(QStringLiteral("\r"));
        testsupport::SaveScreenshot(*pane.Pane, QStringLiteral("fast_typing/click_before_rebuild"));
        expected[QStringLiteral("SFLH")] = QStringLiteral("是");
        expected[QStringLiteral("XMMC")] = QStringLiteral("钱江");
        expected[QStringLiteral("BZ")] = QStringLiteral("一标段");
        for (const QString& code : codes)
            EXPECT_EQ(pane.Value(code), expected[code]) << code.toStdString();
    }
}

TEST(FastTyping, TheTableDialogTakesClicksTabsAndKeysInOrder)
{
    // In the table dialog: a click on a cell, keys, Enter, a click on the next cell and keys at
    // once; then Tab moves on to the next cell of the row, as in every table.
    TShownPane pane;
    ui::TScriptedDialogs dialogs;
    QString first, second;
    dialogs.ModalActions.push_back([&](QDialog& dialog) {
        dialog.activateWindow();
        QApplication::setActiveWindow(&dialog);
        auto* table = dialog.findChild<panes::TFraTableData*>();
        ASSERT_NE(table, nullptr);
        grid::TSGrid& g = *table->grdData;
        QWindow* window = dialog.windowHandle();
        const auto cell = [&](int col) {
            return g.viewport()->mapTo(&dialog, g.CellRect(col, g.RowCount() - 1).center());
        };
        const auto type = [&](const QString& text) {
            for (const QChar ch : text)
                QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        };
        const int nameCol = g.ColCount() - 2, titleCol = g.ColCount() - 1;
        QTest::mouseClick(window, Qt::LeftButton, {}, cell(nameCol));
        type(QStringLiteral("张三"));
        QTest::sendKeyEvent(QTest::Click, window, Qt::Key_Return, QString(), {});
        QTest::mouseClick(window, Qt::LeftButton, {}, cell(titleCol));
        type(QStringLiteral("高工"));
        QTest::mouseClick(window, Qt::LeftButton, {}, cell(nameCol));
        QTest::sendKeyEvent(QTest::Click, window, Qt::Key_Tab, QString(), {});
        EXPECT_EQ(g.Col(), titleCol) << "Tab moves to the next cell of the row";
        QWidget* focus = QApplication::focusWidget();
        EXPECT_TRUE(focus == &g || g.isAncestorOf(focus)) << "Tab stays in the table";
        testsupport::SaveScreenshot(dialog, QStringLiteral("fast_typing/table_dialog"));
        TSFRowItem* row = table->TempData()->Rows(1);
        first = table->TempData()->FieldText(row, QStringLiteral("XM"));
        second = table->TempData()->FieldText(row, QStringLiteral("ZC"));
        dialog.reject();
    });
    pane.Pane->ShowAsTable(pane.Row(QStringLiteral("RY")));
    EXPECT_EQ(first, QStringLiteral("张三"));
    EXPECT_EQ(second, QStringLiteral("高工"));
}

// An input method that ends a composition with a key the user typed (space) may hand back the
// keys typed after it (digits, an Enter) before it sends what it commits: they come after the
// committed text all the same. Where it drops the composition instead, they come as typed.
TEST(FastTyping, KeysAnInputMethodHandsBackBeforeItsCommitComeAfterIt)
{
    const struct {
        const char* Name;
        QString Commit; // empty: the composition is dropped
        QString Early; // keys handed back while the composition still shows; "\r" is an Enter
        QString Late; // after the commit
        QString Sm;
        QString Dz; // the item after it, where an Enter moves
    } cases[] = {
        {"digits", QStringLiteral("占地"), QStringLiteral("20"), QStringLiteral("\r"), QStringLiteral("占地20"),
            QString()},
        {"digits and an Enter", QStringLiteral("占地"), QStringLiteral("20\r"), QString(),
            QStringLiteral("占地20"), QString()},
        {"digits, an Enter and more", QStringLiteral("占地"), QStringLiteral("20\r一"), QStringLiteral("\r"),
            QStringLiteral("占地20"), QStringLiteral("一")},
        {"the composition dropped", QString(), QStringLiteral("20"), QStringLiteral("\r"), QStringLiteral("20"),
            QString()},
    };
    const QScopedValueRollback<bool> late(grid::TSSCustomGrid::ClicksMayOvertake(), true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TShownPane pane;
        pane.Click(QStringLiteral("SM"));
        const auto send = [](const QString& preedit, const QString& commit) {
            QInputMethodEvent event(preedit, {});
            event.setCommitString(commit);
            QCoreApplication::sendEvent(QGuiApplication::focusObject(), &event);
        };
        send(QStringLiteral("zhan di"), QString());
        pane.Keys(c.Early);
        send(QString(), c.Commit);
        pane.Keys(c.Late);
        EXPECT_EQ(pane.Value(QStringLiteral("SM")), c.Sm);
        EXPECT_EQ(pane.Value(QStringLiteral("DZ")), c.Dz);
    }
}

TEST(FastTyping, WhatWasTypedBeforeAClickStaysWhereItWasTypedWhateverOrderItCameIn)
{
    // What an input method commits is dated by the key it was made from, as the window system
    // reads the keys and clicks. Each case reads keys and a click on BZ made at the moments given
    // (milliseconds from a start), in the order given, and commits a text after each key: what
    // was typed before the click stays in SM, in the order typed, and the rest goes to BZ. Keys
    // of the click's own millisecond are told apart by the order the window system hands them
    // over, where the click was read first through one of its devices; unless a key made after
    // the click was read before it (a window manager held the click on its way): then keys of
    // its millisecond may have been made after it, and they go with it.
    enum TWhat { Key, Click, ClickAgain }; // ClickAgain: the click read through its other device
    struct TStep {
        int At;
        TWhat What;
        QString Commit = {};
    };
    const struct {
        const char* Name;
        std::vector<TStep> Read;
        QString Sm, Bz;
    } cases[] = {
        {"keys in order",
            {{0, Key, QStringLiteral("钱江")}, {5, Key, QStringLiteral("0")}, {10, Click}, {10, ClickAgain},
                {15, Key, QStringLiteral("一标段")}},
            QStringLiteral("钱江0"), QStringLiteral("一标段")},
        {"a key before the click comes after one typed since",
            {{0, Key, QStringLiteral("钱江")}, {15, Key, QStringLiteral("允许")}, {5, Key, QStringLiteral("0")},
                {10, Click}, {10, ClickAgain}},
            QStringLiteral("钱江0"), QStringLiteral("允许")},
        {"a key of the click's millisecond read before it",
            {{0, Key, QStringLiteral("钱江")}, {10, Key, QStringLiteral("0")}, {10, Click}, {10, ClickAgain},
                {12, Key, QStringLiteral("一标段")}},
            QStringLiteral("钱江0"), QStringLiteral("一标段")},
        {"a key of the click's millisecond read between its two readings",
            {{0, Key, QStringLiteral("钱江")}, {10, Click}, {10, Key, QStringLiteral("一")}, {10, ClickAgain},
                {12, Key, QStringLiteral("标段")}},
            QStringLiteral("钱江"), QStringLiteral("一标段")},
        {"a click held on its way, read after a key made after it",
            {{0, Key, QStringLiteral("钱江")}, {10, Key, QStringLiteral("0")}, {11, Key, QStringLiteral("一标段")},
                {10, Click}, {10, ClickAgain}},
            QStringLiteral("钱江"), QStringLiteral("0一标段")},
    };
    const QScopedValueRollback<bool> late(grid::TSSCustomGrid::ClicksMayOvertake(), true);
    // As the window system hands them over: the head of a key press (2) or a button press (4),
    // with its key code or button and its time.
    const auto read = [](uint8_t type, uint8_t detail, quint32 time) {
        std::array<char, 32> event {};
        event[0] = char(type);
        event[1] = char(detail);
        std::memcpy(event.data() + 4, &time, sizeof time);
        qintptr result = 0;
        QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", event.data(), &result);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TShownPane pane;
        pane.Click(QStringLiteral("SM"));
        const QPoint bz = pane.ValueCell(QStringLiteral("BZ"));
        // Moments just past, as the window system's clock counts: the click goes to the item it
        // shows now.
        const quint32 start = quint32(TShownPane::KeyClockNow() - 2000);
        for (const TStep& step : c.Read) {
            const quint32 time = start + quint32(step.At);
            if (step.What == Key) {
                read(2, 38, time);
                QInputMethodEvent commit;
                commit.setCommitString(step.Commit);
                QCoreApplication::sendEvent(QGuiApplication::focusObject(), &commit);
            } else {
                read(4, 1, time);
                // The program takes the click once it has read it through both devices.
                if (step.What == ClickAgain)
                    pane.ClickAt(bz, time);
            }
        }
        pane.Click(QStringLiteral("XMMC"));
        EXPECT_EQ(pane.Value(QStringLiteral("SM")), c.Sm);
        EXPECT_EQ(pane.Value(QStringLiteral("BZ")), c.Bz);
    }
}

TEST(FastTyping, AnEditStillOpenWhenThePaneGoesReachesNoOneAfterItsOwner)
{
    // The program quits while an item is being typed into: the window's parts that follow the
    // pane's changes go first, and the edit written as the grid goes must not call them.
    TShownPane pane;
    pane.Click(QStringLiteral("SM"));
    pane.Type(QStringLiteral("未完"));
    auto owner = std::make_unique<QStringList>();
    int late = 0;
    pane.Pane->OnRowValueChanged
        = [&late, listener = owner.get()](panes::TFraData*, const QList<TSFRowItem*>&) {
              ++late;
              listener->append(QStringLiteral("changed"));
          };
    owner.reset();
    pane.Pane.reset();
    EXPECT_EQ(late, 0);
}
