// The template-text memo editor over a fake container, saver and text parser: plain text and
// read-only dialogs, the three template modes, evaluation at idle after the last edit, used codes
// steering the grid, and the links between box and grid.
#include "params_test_helpers.h"
#include "uFraConfirmMemo.h"
#include "uFraPages.h"
#include "uFrmConfirm.h"
#include "uIdleHub.h"
#include "ui/dialog_test_helpers.h"

#include <QLabel>
#include <QRadioButton>
#include <QTextBlock>
#include <map>

using namespace panestest;
using panes::TFraConfirmMemo;

namespace {

// A memo editor started on a template, with a clock the test moves.
struct TMemoFixture {
    // Takes the written values when the fixture is made with a saver; otherwise the editor works
    // over Container, and value mode is not offered.
    TFakeSaver Saver;
    TFakeContainer Container;
    TFakeTextParser Parser;
    // The editor's clock in milliseconds. It moves only through IdleAfter, so no test waits in
    // real time.
    qint64 Ticks = 10000;
    std::unique_ptr<TFraConfirmMemo> Frame = std::make_unique<TFraConfirmMemo>();

    explicit TMemoFixture(
        const QString& expr, bool withSaver = true, const QString& delims = QStringLiteral("[,]"))
    {
        // Both containers are filled before Init, because the editor evaluates the template and
        // shows values as soon as it opens.
        Saver.Vars = PriceVars();
        Container.Vars = PriceVars();
        // Set before Init so that the editor has the test's clock from the start.
        Frame->TickSource = [this] { return Ticks; };
        // The cast gives both arms of the conditional a common pointer type; TFakeSaver* and
        // TFakeContainer* alone need not have one.
        Frame->Init(expr, &Parser, delims, withSaver ? static_cast<IVarContainer*>(&Saver) : &Container);
        Frame->show();
        QApplication::processEvents();
    }
    // The frame goes first because it works with the parser and containers above, and its clock
    // callback captures this fixture.
    ~TMemoFixture() { Frame.reset(); }

    // Types as a user at the end of the box (ASCII only; key clicks carry no Chinese).
    void TypeAtEnd(const QString& text)
    {
        Frame->mmo1->moveCursor(QTextCursor::End);
        QTest::keyClicks(Frame->mmo1, text);
    }
    // Replaces the box's text as a paste over everything does.
    void Replace(const QString& text)
    {
        // Inserting over the selection is an edit through the cursor, as a paste would be, unlike
        // setPlainText, which resets the document.
        Frame->mmo1->selectAll();
        Frame->mmo1->insertPlainText(text);
    }
    // Moves the clock and then runs the idle work once. With 0 it runs what is already due, such
    // as a grid refresh, without making the last edit any older.
    void IdleAfter(qint64 ms)
    {
        Ticks += ms;
        platform::IdleHub::instance().runIdle();
    }
    QString GridShown() const { return TParamsFixture::ShownOf(*Frame->FraParams()); }
    // Asks whether the label is shown within the frame, so the answer doesn't depend on the frame
    // being on screen.
    bool HintShown() const { return Frame->lblExprHint->isVisibleTo(Frame.get()); }
};

} // namespace

// With a lone writable variable the box edits the value itself. Typing "5" after 1000 writes 10005
// to the variable without waiting for idle, while the template stays as it was.
TEST(ConfirmMemo, SingleWritableVariableOpensInValueModeAndTypingReachesTheSaver)
{
    TMemoFixture f(QStringLiteral("[金额]"));
    EXPECT_EQ(f.Frame->Mode(), TFraConfirmMemo::mdValue);
    EXPECT_TRUE(f.Frame->rbValue->isChecked());
    EXPECT_EQ(f.Frame->mmo1->toPlainText(), QStringLiteral("1000"));
    EXPECT_FALSE(f.Frame->mmo1->isReadOnly());
    EXPECT_TRUE(f.Frame->FraPages()->PagesCollapsed());

    f.TypeAtEnd(QStringLiteral("5"));
    ASSERT_FALSE(f.Saver.Writes.empty());
    EXPECT_EQ(f.Saver.Writes.back(), std::pair(QStringLiteral("金额"), QStringLiteral("10005")));
    EXPECT_EQ(f.Frame->Text(), QStringLiteral("10005"));
    EXPECT_EQ(f.Frame->Expr(), QStringLiteral("[金额]")) << "the template stays";
}

// The variable must be writable, occur once and have nothing around it except trailing line
// breaks. Even the same variable twice falls back to template mode.
TEST(ConfirmMemo, ValueModeNeedsExactlyOneWritableVariableAlone)
{
    struct TCase {
        const char* Name;
        QString Expr;
        bool Saver;
        bool ValueMode;
    };
    const TCase cases[] = {
        {"one variable", QStringLiteral("[金额]"), true, true},
        {"trailing line breaks", QStringLiteral("[金额]\r\n\n"), true, true},
        {"read-only variable", QStringLiteral("[名称]"), true, false},
        {"two variables", QStringLiteral("[金额]*[单价]"), true, false},
        {"text around", QStringLiteral("合计[金额]元"), true, false},
        {"same variable twice", QStringLiteral("[金额][金额]"), true, false},
        {"no variable", QStringLiteral("固定文字"), true, false},
        {"unknown variable", QStringLiteral("[无此]"), true, false},
        {"no saver", QStringLiteral("[金额]"), false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMemoFixture f(c.Expr, c.Saver);
        EXPECT_EQ(f.Frame->Mode(), c.ValueMode ? TFraConfirmMemo::mdValue : TFraConfirmMemo::mdTemplate);
        // Visibility and enabling follow different rules: the choice is visible whenever there is
        // a saver, but enabled only if this template qualifies.
        EXPECT_EQ(f.Frame->rbValue->isVisibleTo(f.Frame.get()), c.Saver);
        EXPECT_EQ(f.Frame->rbValue->isEnabled(), c.ValueMode);
        if (!c.ValueMode) {
            EXPECT_EQ(f.Frame->mmo1->toPlainText(), c.Expr) << "template mode shows the template";
        }
    }
}

// The delay starts anew with each key. The second key comes at 600 ms, so the idle call at 1200 ms
// must not evaluate even though the first key is over a second old.
TEST(ConfirmMemo, TemplateEditIsEvaluatedOnceASecondAfterTheLastKey)
{
    TMemoFixture f(QStringLiteral("[金额]*[单价]"));
    ASSERT_EQ(f.Frame->Mode(), TFraConfirmMemo::mdTemplate);
    // Taken after opening, so that only evaluations caused by the edits below are counted.
    const int runs = f.Parser.Runs;
    f.TypeAtEnd(QStringLiteral("+"));
    f.IdleAfter(600);
    f.TypeAtEnd(QStringLiteral("1"));
    f.IdleAfter(600);
    // Exactly 1000 ms after the last key, which is still too early; the next idle call, at 1001
    // ms, is the first that may evaluate.
    f.IdleAfter(400);
    EXPECT_EQ(f.Parser.Runs, runs) << "nothing runs within a second of the last key";
    f.IdleAfter(1);
    EXPECT_EQ(f.Parser.Runs, runs + 1);
    EXPECT_EQ(f.Frame->Text(), QStringLiteral("1000*25+1"));
    // Much later, with no new edit, idle must not evaluate the same text again.
    f.IdleAfter(5000);
    EXPECT_EQ(f.Parser.Runs, runs + 1) << "one evaluation per edit";
}

TEST(ConfirmMemo, ExpressionErrorShowsInRedAndHidesOnceFixed)
{
    // 运费 is not among the fake variables, so the hint is there as soon as the editor opens, before
    // any idle call.
    TMemoFixture f(QStringLiteral("[金额]+[运费]"));
    EXPECT_TRUE(f.HintShown());
    EXPECT_EQ(f.Frame->lblExprHint->text(), QStringLiteral("变量未找到: 运费"));
    EXPECT_EQ(f.Frame->lblExprHint->palette().color(QPalette::WindowText), QColor(Qt::red));
    // Unbalanced brackets are an error of the same kind.
    f.Replace(QStringLiteral("[金额"));
    // One millisecond past the delay, so a single idle call evaluates the replaced text.
    f.IdleAfter(1001);
    EXPECT_TRUE(f.HintShown());
    EXPECT_EQ(f.Frame->lblExprHint->text(), QStringLiteral("表达式缺少“]”"));
    // A correct template must both hide the hint and yield a text again.
    f.Replace(QStringLiteral("[金额]+[单价]"));
    f.IdleAfter(1001);
    EXPECT_FALSE(f.HintShown());
    EXPECT_EQ(f.Frame->Text(), QStringLiteral("1000+25"));
}

// Two rules are kept apart here: the list remembers every code used since opening, while editing
// is allowed only for the codes in the present template.
TEST(ConfirmMemo, HiddenCodesShowOnlyWhatTheTemplateUsedSinceOpening)
{
    TMemoFixture f(QStringLiteral("[单价]*[金额]"));
    f.IdleAfter(0); // the grid's first refresh
    EXPECT_EQ(f.GridShown(), QStringLiteral("金额,单价,数量,名称"));
    f.Frame->actShowAllCodes->setChecked(false);
    // The codes stand in the grid's own order, not in the template's, which names 单价 first.
    EXPECT_EQ(f.GridShown(), QStringLiteral("金额,单价"));
    f.Replace(QStringLiteral("[数量]"));
    f.IdleAfter(1001);
    EXPECT_EQ(f.GridShown(), QStringLiteral("金额,单价,数量")) << "codes used before stay listed";
    // Only the codes the template uses now are enabled.
    EXPECT_TRUE(f.Frame->FraParams()->IsRowReadOnly(QStringLiteral("金额")));
    // 金额 became read-only above although its variable is writable, because the new template no
    // longer uses it.
    EXPECT_FALSE(f.Frame->FraParams()->IsRowReadOnly(QStringLiteral("数量")));
}

TEST(ConfirmMemo, ClickBetweenBracketsSelectsTheCodeAndGridDoubleClickInsertsOne)
{
    TMemoFixture f(QStringLiteral("合计：[金额] 元\n单价：[单价]"));
    f.IdleAfter(0);
    QPlainTextEdit* box = f.Frame->mmo1;
    QTextCursor at(box->document());
    // A separate cursor serves only to find the pixel position of a character; the box's own caret
    // moves when the click arrives.
    at.setPosition(QStringLiteral("合计：[金").size());
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, box->cursorRect(at).center());
    EXPECT_EQ(f.Frame->NeedLocateVarName(), QStringLiteral("金额"));
    // The click only notes the wanted code. The grid moves to its row at the next idle call.
    f.IdleAfter(0);
    EXPECT_EQ(f.Frame->FraParams()->GetCurrVarName(), QStringLiteral("金额"));
    // Outside any brackets nothing is marked.
    at.setPosition(1);
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, box->cursorRect(at).center());
    EXPECT_EQ(f.Frame->NeedLocateVarName(), QString());

    // A double click on the grid's 数量 row writes "[数量]" at the caret.
    grid::TSGrid& grid = *f.Frame->FraParams()->grdData;
    // The caret is placed first because the double click inserts there. It stands behind [单价], so
    // [数量] ends up at the very end.
    box->moveCursor(QTextCursor::End);
    // Makes the 数量 row current, which is why grid.Row() gives the cell to click below.
    ASSERT_TRUE(f.Frame->FraParams()->LocateVarName(QStringLiteral("数量")));
    const QRect cell = grid.CellRect(panes::TFraParams::kNameCol, grid.Row());
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(box->toPlainText(), QStringLiteral("合计：[金额] 元\n单价：[单价][数量]"));
    EXPECT_EQ(f.Frame->Expr(), box->toPlainText());
}

// Covers the plain-text overload with an accept check, the string-list overload, and cancelling.
TEST(ConfirmMemo, ExecuteTextAndLinesWithTheAcceptCheck)
{
    ui::TScriptedDialogs script;
    // Queued before Execute, which doesn't return until the dialog is closed; the action drives
    // the dialog meanwhile.
    script.ModalActions.push_back([](QDialog& dialog) {
        auto* frame = dialog.findChild<TFraConfirmMemo*>();
        ASSERT_TRUE(frame);
        EXPECT_TRUE(frame->pnlTop->isHidden()) << "plain text shows no template panels";
        frame->mmo1->selectAll();
        frame->mmo1->insertPlainText(QStringLiteral("  第一行  "));
        uitest::ButtonOf(dialog, QStringLiteral("确定(O)"))->click();
        EXPECT_TRUE(dialog.isVisible()) << "the accept event refused";
        // Spaces and a line break surround the accepted word, to show that the check and the
        // result both get the trimmed text.
        frame->mmo1->setPlainText(QStringLiteral(" 通过 \n"));
        uitest::ButtonOf(dialog, QStringLiteral("确定(O)"))->click();
    });
    // Records each text handed to the check. It is asked once per press of OK: first the refused
    // 第一行, then 通过. A message filled in by the check is shown and keeps the dialog open.
    QStringList asked;
    QString value = QStringLiteral("原文");
    EXPECT_TRUE(
        TFraConfirmMemo::Execute(QStringLiteral("说明"), value, true, [&](const QString& text, QString& msg) {
            asked << text;
            if (text != u"通过")
                msg = QStringLiteral("请输入“通过”");
        }));
    EXPECT_EQ(value, QStringLiteral("通过"));
    EXPECT_EQ(asked, (QStringList {QStringLiteral("第一行"), QStringLiteral("通过")}));
    ASSERT_EQ(script.Messages.size(), 1u);
    EXPECT_EQ(script.Messages[0].Text, QStringLiteral("请输入“通过”"));

    script.ModalActions.push_back([](QDialog& dialog) {
        auto* frame = dialog.findChild<TFraConfirmMemo*>();
        frame->mmo1->moveCursor(QTextCursor::End);
        // The box holds one list item per line, so an added line comes back as a third item.
        frame->mmo1->insertPlainText(QStringLiteral("\n丙"));
        uitest::ButtonOf(dialog, QStringLiteral("确定(O)"))->click();
    });
    QStringList lines {QStringLiteral("甲"), QStringLiteral("乙")};
    EXPECT_TRUE(TFraConfirmMemo::Execute(QStringLiteral("清单"), lines));
    EXPECT_EQ(lines, (QStringList {QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")}));

    // Cancel leaves the value alone.
    script.ModalActions.push_back([](QDialog& dialog) {
        // The text is changed before Escape, so a cancel that still wrote back would be seen in
        // value, which holds 通过 from the first dialog.
        dialog.findChild<TFraConfirmMemo*>()->mmo1->setPlainText(QStringLiteral("改了"));
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    EXPECT_FALSE(TFraConfirmMemo::Execute(QStringLiteral("说明"), value));
    EXPECT_EQ(value, QStringLiteral("通过"));
}

TEST(ConfirmMemo, ExecuteReadOnlyOnlyCloses)
{
    ui::TScriptedDialogs script;
    // Set at the end of the action. Without it the test would pass even if no dialog opened and
    // none of the checks inside ran.
    bool checked = false;
    script.ModalActions.push_back([&](QDialog& dialog) {
        EXPECT_EQ(uitest::VisibleButtons(dialog), QStringList {QStringLiteral("关闭")});
        auto* frame = dialog.findChild<TFraConfirmMemo*>();
        EXPECT_TRUE(frame->mmo1->isReadOnly());
        EXPECT_EQ(frame->mmo1->toPlainText(), QStringLiteral("甲\n乙"));
        checked = true;
    });
    TFraConfirmMemo::ExecuteReadOnly(
        QStringLiteral("查看"), QStringList {QStringLiteral("甲"), QStringLiteral("乙")});
    EXPECT_TRUE(checked);
}

// The template and the value come back separately. Typing a value must leave the template
// unchanged, and editing the template must still deliver an evaluated value.
TEST(ConfirmMemo, ExecuteWidthParamsAnswersByTheModeOkWasPressedIn)
{
    struct TCase {
        const char* Name;
        QString Expr;
        std::function<void(TFraConfirmMemo&)> Act;
        QString WantExpr;
        QString WantValue;
    };
    // In the first case OK comes before the one-second delay has passed, so accepting must
    // evaluate the text itself: [金额]*[单价]+2 gives 1000*25+2. In the second, the space typed after
    // 2048 must be gone from the result.
    const TCase cases[] = {
        {"template edited, OK at once", QStringLiteral("[金额]*[单价]"),
            [](TFraConfirmMemo& f) {
                f.mmo1->moveCursor(QTextCursor::End);
                QTest::keyClicks(f.mmo1, "+2");
            },
            QStringLiteral("[金额]*[单价]+2"), QStringLiteral("1000*25+2")},
        {"value typed", QStringLiteral("[金额]"),
            [](TFraConfirmMemo& f) {
                f.mmo1->selectAll();
                QTest::keyClicks(f.mmo1, "2048 ");
            },
            QStringLiteral("[金额]"), QStringLiteral("2048")},
        {"preview", QStringLiteral("合计[金额]元"), [](TFraConfirmMemo& f) { f.rbPreview->click(); },
            QStringLiteral("合计[金额]元"), QStringLiteral("合计1000元")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ui::TScriptedDialogs script;
        TFakeSaver saver;
        saver.Vars = PriceVars();
        TFakeTextParser parser;
        script.ModalActions.push_back([&](QDialog& dialog) {
            auto* frame = dialog.findChild<TFraConfirmMemo*>();
            ASSERT_TRUE(frame);
            c.Act(*frame);
            uitest::ButtonOf(dialog, QStringLiteral("确定(O)"))->click();
        });
        QString value;
        // The expression goes in and comes out through the same argument, so each case works on a
        // copy.
        QString expr = c.Expr;
        EXPECT_TRUE(TFraConfirmMemo::ExecuteWidthParams(nullptr, QStringLiteral("设置表达式"), true, {},
            QStringLiteral("[,]"), &parser, &saver, value, expr));
        EXPECT_EQ(expr, c.WantExpr);
        EXPECT_EQ(value, c.WantValue);
    }
}

// Goes from value mode to template, preview and back to value. The template must survive the round
// trip, and a value changed on the way must be what the box shows in the end.
TEST(ConfirmMemo, ModeSwitchesKeepTemplateAndValue)
{
    TMemoFixture f(QStringLiteral("[金额]"));
    f.Frame->rbTemplate->click();
    EXPECT_EQ(f.Frame->mmo1->toPlainText(), QStringLiteral("[金额]"));
    EXPECT_FALSE(f.Frame->FraPages()->PagesCollapsed()) << "the first template visit opens the grid";
    // Moving the grid to the template's variable waits for idle, so it can only be checked after
    // this call.
    f.IdleAfter(0);
    EXPECT_EQ(f.Frame->FraParams()->GetCurrVarName(), QStringLiteral("金额"));
    f.Frame->rbPreview->click();
    EXPECT_EQ(f.Frame->mmo1->toPlainText(), QStringLiteral("1000"));
    EXPECT_TRUE(f.Frame->mmo1->isReadOnly());
    // The box shows the evaluated 1000 here, yet Value() still answers with the template.
    EXPECT_EQ(f.Frame->Value(), QStringLiteral("[金额]"));
    // A value typed in the grid while previewing is shown at the next idle moment.
    f.Saver.SetVarValue(QStringLiteral("金额"), QStringLiteral("1200"));
    // The value was written straight to the saver, which bypasses the grid, so the grid's change
    // event is raised by hand.
    f.Frame->FraParams()->OnValueChanged(f.Frame->FraParams());
    f.IdleAfter(0);
    EXPECT_EQ(f.Frame->mmo1->toPlainText(), QStringLiteral("1200"));
    f.Frame->rbValue->click();
    EXPECT_EQ(f.Frame->mmo1->toPlainText(), QStringLiteral("1200"));
    EXPECT_FALSE(f.Frame->mmo1->isReadOnly());
}

// The template editor in each mode and with a template naming an unknown variable, each picture
// with what it must show: the mode chosen and whether value mode is offered, the box's text and
// whether it takes typing, the hint whole in the dialog, the parameter page open under the box
// with the codes the template uses editable, and the dialog's buttons.
TEST(ConfirmMemo, Screenshots)
{
    struct Picture {
        const char* name;
        TFraConfirmMemo::TMode click; // mdNone: as the dialog opened
        TFraConfirmMemo::TMode mode;
        bool valueOffered;
        QString box;
        bool readOnly;
        QString hint; // empty: none shown
        QStringList editable; // the codes of the grid whose rows can be edited
    };
    // Several variables inside a sentence rule out value mode, and 运费 is unknown, so this one
    // template brings up the error hint as well.
    const QString sentence = QStringLiteral("本工程合同金额为[金额]元，综合单价[单价]元，运费[运费]元。");
    // Visited in this order within one dialog. Template comes first because that visit opens the
    // parameter page; a lone variable starts in value mode with the page collapsed, and the layout
    // checks need it open.
    const Picture single[] = {
        {"template", TFraConfirmMemo::mdTemplate, TFraConfirmMemo::mdTemplate, true, QStringLiteral("[金额]"),
            false, {}, {QStringLiteral("金额")}},
        {"preview", TFraConfirmMemo::mdPreview, TFraConfirmMemo::mdPreview, true, QStringLiteral("1000"),
            true, {}, {QStringLiteral("金额")}},
        {"value", TFraConfirmMemo::mdValue, TFraConfirmMemo::mdValue, true, QStringLiteral("1000"), false, {},
            {QStringLiteral("金额")}},
    };
    const Picture unknownVariable {"template_error", TFraConfirmMemo::mdNone, TFraConfirmMemo::mdTemplate,
        false, sentence, false, QStringLiteral("变量未找到: 运费"),
        {QStringLiteral("金额"), QStringLiteral("单价")}};

    // Works on a dialog that is already running, so it can be called several times for one dialog
    // or once for a new one.
    const auto shows = [](QDialog& dialog, const Picture& p) {
        SCOPED_TRACE(p.name);
        auto* frame = dialog.findChild<TFraConfirmMemo*>();
        ASSERT_NE(frame, nullptr);
        const std::map<TFraConfirmMemo::TMode, QRadioButton*> radios {
            {TFraConfirmMemo::mdTemplate, frame->rbTemplate}, {TFraConfirmMemo::mdPreview, frame->rbPreview},
            {TFraConfirmMemo::mdValue, frame->rbValue}};
        if (p.click != TFraConfirmMemo::mdNone)
            radios.at(p.click)->click();
        // Lets the layout settle after the mode change, so that the picture and the rectangles
        // measured below belong to the new state.
        QApplication::processEvents();
        testsupport::SaveScreenshot(dialog, QStringLiteral("memo/") + QLatin1String(p.name));

        EXPECT_EQ(frame->Mode(), p.mode);
        EXPECT_TRUE(radios.at(p.mode)->isChecked());
        EXPECT_EQ(frame->rbValue->isEnabled(), p.valueOffered);
        EXPECT_EQ(frame->mmo1->toPlainText(), p.box);
        EXPECT_EQ(frame->mmo1->isReadOnly(), p.readOnly);
        const QRect inDialog = dialog.rect();
        // Gives a widget's rectangle in dialog coordinates. The widgets may have different
        // parents, so their own geometries can't be compared directly.
        const auto placed = [&](QWidget* w) { return QRect(w->mapTo(&dialog, QPoint()), w->size()); };
        ASSERT_EQ(frame->lblExprHint->isVisibleTo(&dialog), !p.hint.isEmpty());
        if (!p.hint.isEmpty()) {
            EXPECT_EQ(frame->lblExprHint->text(), p.hint);
            EXPECT_TRUE(inDialog.contains(placed(frame->lblExprHint)));
            // A label can lie wholly inside the dialog and still cut off its text, so the width of
            // the text is checked as well.
            EXPECT_LE(
                frame->lblExprHint->fontMetrics().horizontalAdvance(p.hint), frame->lblExprHint->width());
        }
        // The box above the open parameter page, both whole in the dialog.
        ASSERT_FALSE(frame->FraPages()->PagesCollapsed());
        ASSERT_TRUE(frame->FraParams()->isVisibleTo(&dialog));
        const QRect box = placed(frame->mmo1);
        const QRect params = placed(frame->FraParams());
        EXPECT_TRUE(inDialog.contains(box));
        EXPECT_TRUE(inDialog.contains(params));
        EXPECT_LT(box.bottom(), params.top());
        // The box must take at least nine tenths of the dialog's width: 540 of 600 pixels, for
        // example.
        EXPECT_GE(box.width(), inDialog.width() * 9 / 10);
        // Goes through all the variables, so it catches a row wrongly left editable as well as one
        // wrongly locked.
        for (const TFakeVar& var : PriceVars())
            EXPECT_EQ(frame->FraParams()->IsRowReadOnly(var.Code), !p.editable.contains(var.Code))
                << var.Code.toStdString();
        for (const QString& button : {QStringLiteral("确定(O)"), QStringLiteral("取消(C)")})
            EXPECT_NE(uitest::ButtonOf(dialog, button), nullptr) << button.toStdString();
    };
    ui::TScriptedDialogs script;
    TFakeSaver saver;
    saver.Vars = PriceVars();
    TFakeTextParser parser;
    // One action handles all three pictures, so they share a single dialog and its state.
    script.ModalActions.push_back([&](QDialog& dialog) {
        for (const Picture& p : single)
            shows(dialog, p);
    });
    QString value;
    QString expr = QStringLiteral("[金额]");
    TFraConfirmMemo::ExecuteWidthParams(
        nullptr, QStringLiteral("设置表达式"), true, {}, QStringLiteral("[,]"), &parser, &saver, value, expr);
    // A second dialog is needed because its picture shows the state right after opening, with no
    // mode clicked.
    script.ModalActions.push_back([&](QDialog& dialog) { shows(dialog, unknownVariable); });
    expr = sentence;
    TFraConfirmMemo::ExecuteWidthParams(
        nullptr, QStringLiteral("设置表达式"), true, {}, QStringLiteral("[,]"), &parser, &saver, value, expr);
    // Both queued actions must have been used up; one left over would mean that its dialog never
    // ran and its pictures went unchecked.
    EXPECT_TRUE(script.ModalActions.empty());
}
