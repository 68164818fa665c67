// The parameter grid over fake containers: rows and live values, the read-only rules, typing
// through the saver, showing and selecting, the confirm dialog, bad containers and its picture.
#include "params_test_helpers.h"
#include "uDiagnostics.h"
#include "uFrmConfirm.h"
#include "ui/dialog_test_helpers.h"

using namespace panestest;
using panes::TFraParams;

namespace {

constexpr int kName = TFraParams::kNameCol;
constexpr int kDesc = TFraParams::kDescCol;
constexpr int kValue = TFraParams::kValueCol;

// Moves the table into a new fake and hands over ownership. TParamsFixture takes a raw pointer, so
// each test keeps the returned object in a local declared before the fixture: locals are destroyed
// in reverse order, and the grid goes before the container it reads.
template <class T> std::unique_ptr<T> MakeVars(std::vector<TFakeVar> vars)
{
    auto fake = std::make_unique<T>();
    fake->Vars = std::move(vars);
    return fake;
}

} // namespace

// Init builds the rows, then the test changes the table behind the grid's back. No refresh comes
// between the change and the next read, so a value kept by the grid would show up as the old text.
TEST(ParamsGrid, RowsFollowTheContainerInIndexOrderAndValuesAreNeverCached)
{
    auto saver = MakeVars<TFakeSaver>(SampleVars());
    TParamsFixture f(saver.get());
    f.Frame->Init();
    EXPECT_EQ(f.Shown(), QStringLiteral("XMMC,ZBR,TBJ,GQ,ZLBZ,XMJL,BZJ,TBRQ"));
    EXPECT_EQ(f.Text(QStringLiteral("TBJ"), kName), QStringLiteral("TBJ"));
    EXPECT_EQ(f.Text(QStringLiteral("TBJ"), kDesc), QStringLiteral("投标报价（元）"));
    EXPECT_EQ(f.Text(QStringLiteral("TBJ"), kValue), QStringLiteral("1280000.00"));
    EXPECT_EQ(f.Grid().Col(), kValue) << "Init selects the value column";

    // Index 2 is TBJ. The value is set in the table itself, not through SetVarValue, so the grid
    // gets no sign of the change and must ask again when it draws.
    saver->Vars[2].Value = QStringLiteral("1300000.00");
    EXPECT_EQ(f.Text(QStringLiteral("TBJ"), kValue), QStringLiteral("1300000.00"));
    TSVariant value;
    ASSERT_TRUE(f.Frame->FindVarValue(QStringLiteral("XMJL"), value));
    EXPECT_EQ(value.ToString(), QStringLiteral("王建国"));
    // An unknown code answers false instead of throwing.
    EXPECT_FALSE(f.Frame->FindVarValue(QStringLiteral("无此代码"), value));
}

// Variable A holds an invalid value, B is empty with a blank hint.
TEST(ParamsGrid, ReadOnlyRules)
{
    // None leaves the event unset. RefusesA answers true for B and false for A. LeavesFlag never
    // touches the flag, so both rows stay read-only: a handler has to enable a row explicitly.
    enum TEnabledHandler { None, RefusesA, LeavesFlag };
    struct TCase {
        const char* Name;
        bool Saver;
        bool AMarkedReadOnly;
        TEnabledHandler Handler;
        bool AReadOnly;
        bool BReadOnly;
    };
    // After the name come the inputs (saver or plain container, A's own mark, the handler) and
    // then the expected read-only state of A and of B. In "marked read-only" A is closed by its
    // mark while B, from the same saver, stays open.
    const TCase cases[] = {
        {"no saver", false, false, None, true, true},
        {"marked read-only", true, true, None, true, false},
        {"enabled event refuses", true, false, RefusesA, true, false},
        {"enabled event leaves the flag", true, false, LeavesFlag, true, true},
        {"all writable", true, false, None, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<TFakeVar> vars = {
            {QStringLiteral("A"), QStringLiteral("甲"), QStringLiteral("坏值!"), c.AMarkedReadOnly},
            {QStringLiteral("B"), QStringLiteral("乙"), QString(), false, QStringLiteral("请填写乙")},
        };
        // Both fakes get the same table but one of them goes to the grid. In the "no saver" case
        // the saver stands aside and its write list simply stays empty.
        auto saver = MakeVars<TFakeSaver>(vars);
        auto container = MakeVars<TFakeContainer>(vars);
        // The two fakes are unrelated classes, so one branch is cast to the shared interface to
        // give the conditional expression a single type.
        TParamsFixture f(c.Saver ? static_cast<IVarContainer*>(saver.get()) : container.get());
        if (c.Handler == RefusesA)
            f.Frame->OnItemEnabled
                = [](TFraParams*, const QString& name, bool& enabled) { enabled = name != u"A"; };
        else if (c.Handler == LeavesFlag)
            f.Frame->OnItemEnabled = [](TFraParams*, const QString&, bool&) {};
        f.Frame->Init();
        // OpenEditor counts an editor as open only when it is visible, and a child of a hidden
        // window never is, so the frame has to be shown first.
        f.Show();
        for (const auto& [code, readOnly] :
            {std::pair {QStringLiteral("A"), c.AReadOnly}, {QStringLiteral("B"), c.BReadOnly}}) {
            SCOPED_TRACE(code.toStdString());
            EXPECT_EQ(f.Frame->IsRowReadOnly(code), readOnly);
            for (int col : {kName, kDesc, kValue}) {
                // Only read-only cells have one fixed look in all three columns. A writable cell
                // may be grey for a blank hint or red for a bad value, which the checks after the
                // loop cover.
                if (readOnly) {
                    EXPECT_EQ(f.Look(code, col).Back, clBtnFace);
                    EXPECT_EQ(f.Look(code, col).Font, clGrayText);
                }
            }
            EXPECT_EQ(f.OpenEditor(code) != nullptr, !readOnly);
            // The editor is closed untouched before the next row is tried. Closing it without
            // typing must not write, as the empty write list at the end of the case confirms.
            f.Grid().HideInplaceEditor();
        }
        // The blank hint invites typing, so it is drawn only where B can be edited; a read-only B
        // shows its real, empty text.
        EXPECT_EQ(f.Text(QStringLiteral("B"), kValue), c.BReadOnly ? QString() : QStringLiteral("请填写乙"));
        if (!c.BReadOnly) {
            EXPECT_EQ(f.Look(QStringLiteral("B"), kValue).Font, clGrayText);
        }
        // A holds a "!" in every case, but red appears only when the user could correct it. On a
        // read-only row the grey look wins.
        EXPECT_EQ(f.Look(QStringLiteral("A"), kValue).Font == clRed, !c.AReadOnly);
        EXPECT_TRUE(saver->Writes.empty());
    }
}

// Follows a typed text from the editor to SetVarValue and back to the drawn cell. Writes records
// each call, so a value sent twice, or not at all, changes its size.
TEST(ParamsGrid, TypedValueGoesOnceThroughTheSaverAndIsNotStored)
{
    auto saver = MakeVars<TFakeSaver>(SampleVars());
    TParamsFixture f(saver.get());
    int changed = 0;
    f.Frame->OnValueChanged = [&](TFraParams*) { ++changed; };
    f.Frame->Init();
    f.Show();

    ASSERT_TRUE(f.Type(QStringLiteral("XMJL"), QStringLiteral("李明")));
    ASSERT_EQ(saver->Writes.size(), 1u);
    EXPECT_EQ(saver->Writes[0], std::pair(QStringLiteral("XMJL"), QStringLiteral("李明")));
    EXPECT_EQ(changed, 1);
    // The cell shows what the container holds, not a copy kept by the grid.
    saver->Vars[5].Value = QStringLiteral("赵强");
    // Index 5 is XMJL. Had the grid kept the typed text, the cell would still show the value
    // written a moment ago.
    EXPECT_EQ(f.Text(QStringLiteral("XMJL"), kValue), QStringLiteral("赵强"));

    // A value that fails the check is still written, drawn red, and its message is the hint.
    ASSERT_TRUE(f.Type(QStringLiteral("BZJ"), QStringLiteral("两万!")));
    EXPECT_EQ(saver->Writes.back(), std::pair(QStringLiteral("BZJ"), QStringLiteral("两万!")));
    EXPECT_EQ(f.Look(QStringLiteral("BZJ"), kValue).Font, clRed);
    // The cell is made current and the frame painted before the hint is read, so the hint belongs
    // to BZJ and not to the row edited earlier.
    f.Grid().GoToCell(kValue, f.RowOf(QStringLiteral("BZJ")), true, true);
    f.Frame->grab();
    EXPECT_EQ(f.Grid().LastHint(), BadValueMessage());
    QString msg;
    EXPECT_FALSE(f.Frame->CheckCurrValue(msg));
    EXPECT_EQ(msg, BadValueMessage());

    // The editor over the red value has the plain look.
    QPlainTextEdit* editor = f.OpenEditor(QStringLiteral("BZJ"));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->palette().color(QPalette::Text), QApplication::palette().color(QPalette::WindowText));
    EXPECT_EQ(editor->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
    f.Grid().HideInplaceEditor();

    // Only the value column opens for typing.
    EXPECT_FALSE(f.OpenEditor(QStringLiteral("XMJL"), kName));
    EXPECT_FALSE(f.OpenEditor(QStringLiteral("XMJL"), kDesc));
    // Two typed values give two events. Opening the BZJ editor and closing it unchanged adds none,
    // nor do the refused name and description cells.
    EXPECT_EQ(changed, 2);
}

// The code has 30 characters and the caption 13 × 9 = 117. Shortening either one on its way
// through the row would break the comparison, and a shortened code would also miss its variable
// when the value is saved.
TEST(ParamsGrid, LongCodeIsEditedAndSavedUnderItsWholeName)
{
    const QString code = QStringLiteral("ZB_XMJBXX_TBRMC_FDDBR_SFZHM_01"); // 30 characters
    const QString caption = QStringLiteral("投标人法定代表人身份证号码").repeated(9); // past 100
    ASSERT_EQ(code.size(), 30);
    auto saver = MakeVars<TFakeSaver>({{code, caption, QString()}});
    TParamsFixture f(saver.get());
    f.Frame->Init();
    f.Show();
    EXPECT_EQ(f.Text(code, kName), code);
    EXPECT_EQ(f.Text(code, kDesc), caption);
    ASSERT_TRUE(f.Type(code, QStringLiteral("110101198001010011")));
    ASSERT_EQ(saver->Writes.size(), 1u);
    EXPECT_EQ(saver->Writes[0].first, code);
    EXPECT_TRUE(f.Frame->LocateVarName(code));
}

// Tries two ways past the limit, one large insert and one more key, and then compares the written
// value with the text left in the editor.
TEST(ParamsGrid, ValuePastTheEditLimitIsRefusedByTheEditor)
{
    auto saver = MakeVars<TFakeSaver>({{QStringLiteral("SM"), QStringLiteral("说明"), QString()}});
    TParamsFixture f(saver.get());
    f.Frame->Init();
    f.Show();
    QPlainTextEdit* editor = f.OpenEditor(QStringLiteral("SM"));
    ASSERT_TRUE(editor);
    editor->selectAll();
    // The insert is 20 characters too long. It is cut to the limit rather than dropped, so the
    // editor ends up exactly full and the next key has no room.
    editor->insertPlainText(QString(TFraParams::kValueEditLimit + 20, u'字'));
    EXPECT_EQ(editor->toPlainText().size(), TFraParams::kValueEditLimit);
    QTest::keyClick(editor, Qt::Key_A);
    EXPECT_EQ(editor->toPlainText().size(), TFraParams::kValueEditLimit) << "a key past the limit is refused";
    f.Grid().HideInplaceEditor();
    ASSERT_EQ(saver->Writes.size(), 1u);
    EXPECT_EQ(saver->Writes[0].second, editor->toPlainText()) << "what the user saw is what was written";
}

// The visibility handler captures the hidden list by reference, so assigning a new list changes
// the rule, but the rows follow only when RefreshGrid asks again.
TEST(ParamsGrid, VisibilityRefreshAndLocate)
{
    auto saver = MakeVars<TFakeSaver>(SampleVars());
    TParamsFixture f(saver.get());
    QStringList hidden {QStringLiteral("ZBR")};
    f.Frame->OnItemVisible
        = [&](TFraParams*, const QString& name, bool& visible) { visible = !hidden.contains(name); };
    f.Frame->Init();
    f.Show();
    EXPECT_EQ(f.Shown(), QStringLiteral("XMMC,TBJ,GQ,ZLBZ,XMJL,BZJ,TBRQ"));

    ASSERT_TRUE(f.Frame->LocateVarName(QStringLiteral("XMJL")));
    EXPECT_EQ(f.Frame->GetCurrVarName(), QStringLiteral("XMJL"));
    EXPECT_EQ(f.Grid().Col(), kValue);

    // Unknown and hidden codes leave the selection alone.
    f.Grid().GoToCell(kDesc, f.RowOf(QStringLiteral("TBJ")), true, true);
    for (const QString& code : {QStringLiteral("无此代码"), QStringLiteral("ZBR")}) {
        EXPECT_FALSE(f.Frame->LocateVarName(code)) << code.toStdString();
        EXPECT_EQ(f.Frame->GetCurrVarName(), QStringLiteral("TBJ"));
        EXPECT_EQ(f.Grid().Col(), kDesc);
    }

    // A refresh applies the rule again and keeps the selected row and column.
    hidden = QStringList {QStringLiteral("XMMC"), QStringLiteral("GQ")};
    f.Frame->RefreshGrid();
    EXPECT_EQ(f.Shown(), QStringLiteral("ZBR,TBJ,ZLBZ,XMJL,BZJ,TBRQ"));
    EXPECT_EQ(f.Frame->GetCurrVarName(), QStringLiteral("TBJ"));
    EXPECT_EQ(f.Grid().Col(), kDesc);
    // A selected row that goes away leaves some row selected, and nothing breaks.
    hidden = QStringList {QStringLiteral("TBJ")};
    f.Frame->RefreshGrid();
    // Which row takes over is left open; the check is only that the vanished code is no longer
    // current.
    EXPECT_NE(f.Frame->GetCurrVarName(), QStringLiteral("TBJ"));
}

// CheckCurrValue judges the current row, so LocateVarName comes before each call. ZLBZ holds a "!"
// and fails, XMJL passes and leaves the message empty.
TEST(ParamsGrid, CheckCurrValueTabAndDoubleClick)
{
    auto saver = MakeVars<TFakeSaver>(SampleVars());
    TParamsFixture f(saver.get());
    int doubleClicks = 0;
    f.Frame->OnGridDblClick = [&](TFraParams*) { ++doubleClicks; };
    f.Frame->Init();
    f.Show();

    QString msg;
    ASSERT_TRUE(f.Frame->LocateVarName(QStringLiteral("ZLBZ")));
    EXPECT_FALSE(f.Frame->CheckCurrValue(msg));
    EXPECT_EQ(msg, BadValueMessage());
    msg.clear();
    ASSERT_TRUE(f.Frame->LocateVarName(QStringLiteral("XMJL")));
    EXPECT_TRUE(f.Frame->CheckCurrValue(msg));
    EXPECT_TRUE(msg.isEmpty());

    // Tab walks down the value column and stops on the last row.
    QTest::keyClick(&f.Grid(), Qt::Key_Tab);
    EXPECT_EQ(f.Frame->GetCurrVarName(), QStringLiteral("BZJ"));
    QTest::keyClick(&f.Grid(), Qt::Key_Tab);
    // Starting from XMJL, the first Tab reaches BZJ and the second TBRQ, the eighth and last row.
    // This third one has nowhere to go and must neither wrap nor leave the column.
    QTest::keyClick(&f.Grid(), Qt::Key_Tab);
    EXPECT_EQ(f.Frame->GetCurrVarName(), QStringLiteral("TBRQ"));
    EXPECT_EQ(f.Grid().Col(), kValue);

    // The click lands in the name column, away from the value cell, and goes to the viewport
    // because that is the widget that receives a scroll area's mouse events.
    const QRect cell = f.Grid().CellRect(kName, f.RowOf(QStringLiteral("GQ")));
    QTest::mouseDClick(f.Grid().viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(doubleClicks, 1);
}

TEST(ParamsGrid, ExecuteRefusesOkWhileTheValueFailsAndAnswersTrueOnOk)
{
    ui::TScriptedDialogs script;
    auto saver = MakeVars<TFakeSaver>(SampleVars());
    // The actions are queued before Execute, which does not return until its dialog closes; the
    // first serves the first call, the next the second. An ASSERT in here leaves the lambda, not
    // the test.
    script.ModalActions.push_back([](QDialog& dialog) {
        auto* frame = dialog.findChild<TFraParams*>();
        ASSERT_TRUE(frame);
        auto* ok = uitest::ButtonOf(dialog, QStringLiteral("确定(O)"));
        ASSERT_TRUE(ok);
        ASSERT_TRUE(frame->LocateVarName(QStringLiteral("ZLBZ")));
        ok->click();
        EXPECT_TRUE(dialog.isVisible()) << "OK is refused while the value fails";
        // OK checks the current row, so moving from the failing ZLBZ to the valid XMMC is enough
        // to let the second click through, although ZLBZ still holds its bad value.
        ASSERT_TRUE(frame->LocateVarName(QStringLiteral("XMMC")));
        ok->click();
    });
    script.ModalActions.push_back([](QDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); });
    EXPECT_TRUE(TFraParams::Execute(nullptr, saver.get(), QStringLiteral("模板参数")));
    // The single message comes from the refused click. The accepted OK shows nothing.
    ASSERT_EQ(script.Messages.size(), 1u);
    EXPECT_EQ(script.Messages[0].Text, BadValueMessage());
    EXPECT_FALSE(TFraParams::Execute(nullptr, saver.get(), QStringLiteral("模板参数")));
    EXPECT_EQ(script.ModalTitles, (QStringList {QStringLiteral("模板参数"), QStringLiteral("模板参数")}));
}

TEST(ParamsGrid, WithoutContainerTheGridIsEmptyAndEveryLookupFails)
{
    TParamsFixture f(nullptr);
    f.Frame->Init();
    f.Show();
    f.Frame->grab();
    EXPECT_EQ(f.Shown(), QString());
    EXPECT_FALSE(f.Frame->LocateVarName(QStringLiteral("XMMC")));
    EXPECT_EQ(f.Frame->GetCurrVarName(), QString());
    TSVariant value;
    EXPECT_FALSE(f.Frame->FindVarValue(QStringLiteral("XMMC"), value));
    QString msg;
    // With no current variable there is nothing to refuse, so the check passes.
    EXPECT_TRUE(f.Frame->CheckCurrValue(msg));
    f.Frame->RefreshGrid();
}

// Throwing is set after Init, so the row already exists when its lookups start to fail. Code and
// caption are read by index and keep working; value, read-only, hint and check lookups go through
// Find and throw.
TEST(ParamsGrid, FailingContainerDrawsTheCellEmptyAndReportsOnce)
{
    platform::CollectingDiagnostics diagnostics;
    auto saver = MakeVars<TFakeSaver>(SampleVars());
    TParamsFixture f(saver.get());
    f.Frame->Init();
    f.Show();
    saver->Throwing = QStringLiteral("TBJ"); // removed while shown
    EXPECT_EQ(f.Text(QStringLiteral("TBJ"), kValue), QString());
    EXPECT_EQ(f.Text(QStringLiteral("XMJL"), kValue), QStringLiteral("王建国"));
    ASSERT_TRUE(f.Frame->LocateVarName(QStringLiteral("TBJ")));
    EXPECT_NO_THROW(f.Frame->grab());
    EXPECT_NO_THROW(f.Frame->grab());
    QString msg;
    // A value that cannot be read does not count as a bad one, so a removed variable would not
    // block an OK.
    EXPECT_TRUE(f.Frame->CheckCurrValue(msg));
    // Pending events run before the count, so a report still waiting in the event loop is
    // included. The text read, two paintings and the check together leave one message.
    QApplication::processEvents();
    EXPECT_EQ(diagnostics.texts(), QStringList {QStringLiteral("变量已被删除：TBJ")});
}

TEST(ParamsGrid, Screenshot)
{
    auto saver = MakeVars<TFakeSaver>(SampleVars());
    TParamsFixture f(saver.get());
    f.Frame->Init();
    f.Frame->resize(600, 240);
    f.Show();
    // The picture is taken with the editor open and holding unsaved text; it is closed only
    // afterwards.
    QPlainTextEdit* editor = f.OpenEditor(QStringLiteral("XMJL"));
    ASSERT_TRUE(editor);
    editor->selectAll();
    editor->insertPlainText(QStringLiteral("李明"));
    testsupport::SaveScreenshot(*f.Frame, QStringLiteral("params/grid"));
    f.Grid().HideInplaceEditor();
}
