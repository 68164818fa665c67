// The advanced rich-text editor over a fake saver and text parser: the preview rendered only when
// its page is shown, codes collected a second after the last edit and steering the grid, the links
// between template and grid, the dialog's stream in and out, and broken input.
#include "params_test_helpers.h"
#include "uFraPages.h"
#include "uFraRichEdit.h"
#include "uFraRichEditAdv.h"
#include "uGuiColors.h"
#include "uIdleHub.h"
#include "uRtfReader.h"
#include "ui/dialog_test_helpers.h"

#include <QBuffer>
#include <QLabel>
#include <QTextBlock>
#include <QTextCursor>

using namespace panestest;

namespace {

// RTF of a template: "合计：" in bold, then the text given.
QByteArray BoldLeadRtf(const QString& text)
{
    // Goes through a real editor form, so the bytes have the shape the editor itself saves. The
    // two inserts differ only in weight, which lets a test tell the bold lead from whatever
    // replaces the text after it.
    TFraRichEdit form;
    QTextCursor cursor(form.Edit()->document());
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.insertText(QStringLiteral("合计："), bold);
    // An empty format is passed on purpose: without it the cursor would go on writing in the bold
    // of the text before it.
    cursor.insertText(text, QTextCharFormat());
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    form.SaveToStream(out);
    return out.data();
}

// True when the first occurrence of the text begins in bold. A text that is not found gives false,
// so an EXPECT_TRUE on this also proves the text is there.
bool BoldAt(QTextDocument& doc, const QString& text)
{
    const QTextCursor found = doc.find(text);
    QTextCursor at(&doc);
    // A cursor reports the format of the character before it, hence the + 1: for a text found at 0
    // the cursor goes to 1 and reads character 0.
    at.setPosition(found.selectionStart() + 1);
    return !found.isNull() && at.charFormat().fontWeight() == QFont::Bold;
}

// An editor started on a template (RTF or plain text), with a clock the test moves.
struct TAdvFixture {
    TFakeSaver Saver;
    TFakeTextParser Parser;
    // Milliseconds, read by the frame through TickSource and moved only by IdleAfter, so no test
    // waits for real time.
    qint64 Ticks = 10000;
    std::unique_ptr<TFraRichEditAdv> Frame = std::make_unique<TFraRichEditAdv>();

    explicit TAdvFixture(const QByteArray& content, bool withContainer = true)
    {
        Saver.Vars = PriceVars();
        // Set before Init so that the start already runs on the test's clock. The lambda captures
        // this, so the fixture must stay at its address while the frame lives.
        Frame->TickSource = [this] { return Ticks; };
        QBuffer stream;
        stream.setData(content);
        stream.open(QIODevice::ReadOnly);
        // The stream is local to this constructor, so Init has to finish reading it before
        // returning. The delimiter string is the opening and closing mark with a comma between; a
        // null saver stands for an editor without parameters.
        Frame->Init(&stream, &Parser, QStringLiteral("[,]"), withContainer ? &Saver : nullptr);
        Frame->show();
        // Lets the show and layout events run, so that cursor and cell rectangles are valid for
        // the simulated mouse clicks.
        QApplication::processEvents();
    }
    // The frame was given the addresses of Parser and Saver and reads Ticks, so it has to go
    // before them.
    ~TAdvFixture() { Frame.reset(); }

    QTextEdit& Template() const { return *Frame->RichTemplate()->Edit(); }
    QString Preview() const { return Frame->RichPreview()->toPlainText(); }
    void ShowPage(const QString& title) { Frame->FraEdits()->SetActivePageText(title); }
    void ShowPreview() { ShowPage(TFraRichEditAdv::PreviewPageText()); }
    void ShowTemplate() { ShowPage(TFraRichEditAdv::TemplatePageText()); }
    // Inserts text at the end of the template as typing does.
    void TypeAtEnd(const QString& text)
    {
        // Moves the editor's own caret first; textCursor() then returns a copy that stands at the
        // end, and inserting through the copy changes the shared document.
        Template().moveCursor(QTextCursor::End);
        Template().textCursor().insertText(text);
    }
    void IdleAfter(qint64 ms)
    {
        // The clock moves before the idle pass, so handlers see the new time. With 0 only the work
        // that needs no delay gets its turn.
        Ticks += ms;
        platform::IdleHub::instance().runIdle();
    }
    // A value typed into the grid, as the grid reports it.
    void SetParam(const QString& code, const QString& value)
    {
        // The container changes first and the event follows, because a listener reading the value
        // must find the new one. Needs a fixture with a container, since without one FraParams()
        // is null.
        Saver.SetVarValue(code, value);
        Frame->FraParams()->OnValueChanged(Frame->FraParams());
    }
    // Asks whether the label would be visible inside the frame, which does not depend on the
    // frame's window being on screen.
    bool HintShown() const { return Frame->lblExprHint->isVisibleTo(Frame.get()); }
    QString GridShown() const { return TParamsFixture::ShownOf(*Frame->FraParams()); }
};

} // namespace

TEST(RichEditAdv, OpensOnTheTemplateAndRendersThePreviewOnlyWhenItIsShown)
{
    TAdvFixture f(BoldLeadRtf(QStringLiteral("[金额] 元\n[单价]*[数量]")));
    EXPECT_EQ(f.Frame->FraEdits()->ActivePageText(), TFraRichEditAdv::TemplatePageText());
    // The preview page comes first in the order, yet the template page is the active one at the
    // start.
    EXPECT_EQ(f.Frame->FraEdits()->IndexTexts(0), TFraRichEditAdv::PreviewPageText());
    EXPECT_EQ(f.Frame->PreviewRenders(), 0);
    EXPECT_FALSE(f.HintShown());

    f.ShowPreview();
    EXPECT_EQ(f.Frame->PreviewRenders(), 1);
    // Only the bracketed parts are evaluated. The "*" between two of them is ordinary text, so the
    // line reads 25*40 and not 1000.
    EXPECT_EQ(f.Preview(), QStringLiteral("合计：1000 元\n25*40"));
    EXPECT_TRUE(BoldAt(*f.Frame->RichPreview()->document(), QStringLiteral("合计")));
    // The value takes the format of the expression it replaces, which was written without bold,
    // and not that of the bold lead before it.
    EXPECT_FALSE(BoldAt(*f.Frame->RichPreview()->document(), QStringLiteral("1000")));
    EXPECT_TRUE(f.Frame->RichPreview()->isReadOnly());
    EXPECT_EQ(
        f.Frame->RichPreview()->palette().color(QPalette::Base), platform::gui::ColorToQColor(clBtnFace));
    EXPECT_EQ(f.Template().toPlainText(), QStringLiteral("合计：[金额] 元\n[单价]*[数量]"))
        << "the template keeps its expressions";

    // A value changed while the template is shown waits for the preview page.
    f.ShowTemplate();
    f.SetParam(QStringLiteral("金额"), QStringLiteral("1200"));
    f.IdleAfter(0);
    // 2000 ms is well past the one-second delay of the code collection, so neither an idle pass
    // nor that collection may render a hidden preview.
    f.IdleAfter(2000);
    EXPECT_EQ(f.Frame->PreviewRenders(), 1);
    f.ShowPreview();
    EXPECT_EQ(f.Frame->PreviewRenders(), 2);
    EXPECT_EQ(f.Preview(), QStringLiteral("合计：1200 元\n25*40"));

    // Shown again with nothing changed: nothing is rendered.
    f.ShowTemplate();
    f.ShowPreview();
    EXPECT_EQ(f.Frame->PreviewRenders(), 2);

    // A value changed while the preview is shown is rendered at the next idle moment, once.
    f.SetParam(QStringLiteral("数量"), QStringLiteral("50"));
    f.IdleAfter(0);
    // The second idle pass shows that the first one used up the request: the count rises from 2 to
    // 3 and stays there.
    f.IdleAfter(0);
    EXPECT_EQ(f.Frame->PreviewRenders(), 3);
    EXPECT_EQ(f.Preview(), QStringLiteral("合计：1200 元\n25*50"));

    // A template edit shows in the preview the next time it is opened.
    f.ShowTemplate();
    f.TypeAtEnd(QStringLiteral("=[金额]"));
    // No idle pass runs between the typing and this, so opening the page has to pick up an edit
    // that is still younger than a second.
    f.ShowPreview();
    EXPECT_EQ(f.Preview(), QStringLiteral("合计：1200 元\n25*50=1200"));
}

TEST(RichEditAdv, ExpressionErrorsShowInTheRedLabel)
{
    // Two different faults in one text: 运费 is closed but unknown to the container, and the last
    // bracket never closes. Collecting codes reports the second, rendering reports the first.
    TAdvFixture f(QByteArray("运费[运费]元，金额[金额"));
    EXPECT_TRUE(f.HintShown()) << "codes collected at the start report the error";
    EXPECT_EQ(f.Frame->lblExprHint->text(), QStringLiteral("表达式缺少“]”"));
    EXPECT_EQ(f.Frame->lblExprHint->palette().color(QPalette::WindowText), QColor(Qt::red));

    f.ShowPreview();
    // The unknown expression is replaced by its own name, while the unclosed one is no expression
    // at all and keeps its bracket.
    EXPECT_EQ(f.Preview(), QStringLiteral("运费运费元，金额[金额"))
        << "the failing expression loses its brackets";
    EXPECT_EQ(f.Frame->lblExprHint->text(), QStringLiteral("变量未找到: 运费"));

    f.ShowTemplate();
    f.Template().selectAll();
    f.Template().textCursor().insertText(QStringLiteral("金额[金额]"));
    // 1001 and not 1000, because the collection runs only once more than a second has passed since
    // the edit.
    f.IdleAfter(1001);
    EXPECT_FALSE(f.HintShown());
    f.ShowPreview();
    EXPECT_EQ(f.Preview(), QStringLiteral("金额1000"));
    // Checked again because a render can set the label too; a render without failures must leave
    // it hidden.
    EXPECT_FALSE(f.HintShown());
}

TEST(RichEditAdv, CodesAreCollectedASecondAfterTheLastEditAndSteerTheGrid)
{
    TAdvFixture f(QByteArray("[单价]*[金额]"));
    // Used codes come in the order of the text, 单价 first. The grid below lists the same two in the
    // container's order, 金额 first.
    EXPECT_EQ(f.Frame->UsedCodes(), (QStringList {QStringLiteral("单价"), QStringLiteral("金额")}));
    f.IdleAfter(0); // the grid's first refresh and the first code selected
    EXPECT_EQ(f.Frame->FraParams()->GetCurrVarName(), QStringLiteral("单价"));
    f.Frame->actShowAllCodes->setChecked(false);
    EXPECT_EQ(f.GridShown(), QStringLiteral("金额,单价"));

    // The start has already run the parser, so the checks below compare with this count rather
    // than with zero.
    const int runs = f.Parser.Runs;
    f.Template().selectAll();
    f.Template().textCursor().insertText(QStringLiteral("[数"));
    // The first half of the code is 600 ms old when the second is typed. If the delay ran from the
    // first edit, the next step would reach 1600 ms and collect; counted from the last edit it
    // reaches exactly 1000 and does not.
    f.IdleAfter(600);
    f.TypeAtEnd(QStringLiteral("量]"));
    f.IdleAfter(1000);
    EXPECT_EQ(f.Parser.Runs, runs) << "nothing runs within a second of the last edit";
    f.IdleAfter(1);
    EXPECT_EQ(f.Parser.Runs, runs + 1);
    f.IdleAfter(5000);
    EXPECT_EQ(f.Parser.Runs, runs + 1) << "one collection per edit";
    EXPECT_EQ(f.Parser.AloneRuns, 0) << "the preview was never shown";
    EXPECT_EQ(f.Frame->UsedCodes(), QStringList {QStringLiteral("数量")});
    EXPECT_EQ(f.GridShown(), QStringLiteral("金额,单价,数量")) << "codes used before stay listed";
    // A code that has left the template stays listed but can no longer be edited, while the one in
    // use can.
    EXPECT_TRUE(f.Frame->FraParams()->IsRowReadOnly(QStringLiteral("金额")));
    EXPECT_FALSE(f.Frame->FraParams()->IsRowReadOnly(QStringLiteral("数量")));
    f.Frame->actShowAllCodes->setChecked(true);
    // 名称 was never used in the template, so it appears only when all codes are shown.
    EXPECT_EQ(f.GridShown(), QStringLiteral("金额,单价,数量,名称"));
}

TEST(RichEditAdv, ClickBetweenBracketsSelectsTheCodeAndGridDoubleClickInsertsOne)
{
    TAdvFixture f(QByteArray("合计：[金额] 元\n单价：[单价]"));
    f.IdleAfter(0);
    QTextEdit& edit = f.Template();
    QTextCursor at(edit.document());
    // The length of the text up to the middle of the code is the position itself, as a line break
    // counts as one position: 10 for the first line with its break, 5 for "单价：[单", so 15, between
    // 单 and 价.
    at.setPosition(int(QStringLiteral("合计：[金额] 元\n单价：[单").size()));
    // cursorRect is in viewport coordinates, so the click is sent to the viewport and not to the
    // edit.
    QTest::mouseClick(edit.viewport(), Qt::LeftButton, {}, edit.cursorRect(at).center());
    EXPECT_EQ(f.Frame->NeedLocateVarName(), QStringLiteral("单价"));
    // The click only notes the wanted code; the grid moves to its row at the next idle moment.
    f.IdleAfter(0);
    EXPECT_EQ(f.Frame->FraParams()->GetCurrVarName(), QStringLiteral("单价"));

    // A double click on the 数量 row writes "[数量]" at the caret, in the caret's format.
    grid::TSGrid& grid = *f.Frame->FraParams()->grdData;
    QTextCursor caret(edit.document());
    caret.setPosition(2);
    edit.setTextCursor(caret);
    // Makes the row current, so that grid.Row() below gives the row to double-click. A failure
    // stops here rather than clicking another row.
    ASSERT_TRUE(f.Frame->FraParams()->LocateVarName(QStringLiteral("数量")));
    const QRect cell = grid.CellRect(panes::TFraParams::kNameCol, grid.Row());
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("合计[数量]：[金额] 元\n单价：[单价]"));

    // With the preview shown a double click inserts nothing.
    f.ShowPreview();
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("合计[数量]：[金额] 元\n单价：[单价]"));
}

TEST(RichEditAdv, ExecuteWritesTheTemplateBackOnlyOnAnAcceptedOk)
{
    // The long tail makes the edited template shorter than this one, so old bytes left behind the
    // new ones in the stream would be noticed.
    const QByteArray original = BoldLeadRtf(QStringLiteral("[金额] 元，附加说明很长很长的一段旧文字"));
    struct TCase {
        const char* Name;
        bool Accept; // OK pressed (after one refusal) rather than Cancel
    };
    for (const TCase c : {TCase {"OK", true}, TCase {"cancel", false}}) {
        SCOPED_TRACE(c.Name);
        ui::TScriptedDialogs script;
        TFakeSaver saver;
        saver.Vars = PriceVars();
        TFakeTextParser parser;
        QStringList asked;
        // Queued before the dialog opens, because the call below returns only after the dialog has
        // closed. The locals captured by reference outlive that call.
        script.ModalActions.push_back([&](QDialog& dialog) {
            auto* frame = dialog.findChild<TFraRichEditAdv*>();
            ASSERT_TRUE(frame);
            EXPECT_EQ(frame->FraEdits()->ActivePageText(), TFraRichEditAdv::TemplatePageText());
            QTextEdit& edit = *frame->RichTemplate()->Edit();
            QTextCursor cursor(edit.document());
            cursor.movePosition(QTextCursor::End);
            // The last 12 characters are 说明很长很长的一段旧文字. Inserting over the selection leaves the
            // text ending in 附加新, which the accept event refuses.
            cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor, 12);
            cursor.insertText(QStringLiteral("新"));
            if (!c.Accept) {
                // The edit is already made at this point, so the unchanged stream checked later
                // shows that Cancel drops it.
                QTest::keyClick(&dialog, Qt::Key_Escape);
                return;
            }
            uitest::ButtonOf(dialog, QStringLiteral("确定(O)"))->click();
            EXPECT_TRUE(dialog.isVisible()) << "the accept event refused";
            // The cursor still stands behind 新, so the text now ends in 附加新文字 and the second press
            // is accepted.
            cursor.insertText(QStringLiteral("文字"));
            uitest::ButtonOf(dialog, QStringLiteral("确定(O)"))->click();
        });
        QBuffer stream;
        stream.setData(original);
        stream.open(QIODevice::ReadOnly);
        const bool ok = TFraRichEditAdv::ExecuteWidthParams(
            nullptr, QStringLiteral("编辑格式文本"), true,
            [&](const QString& text, QString& msg) {
                // A message left empty accepts the text; any message refuses it and keeps the
                // dialog open.
                asked << text;
                if (!text.endsWith(u"文字"))
                    msg = QStringLiteral("请写完说明");
            },
            QStringLiteral("[,]"), &parser, &saver, stream);
        EXPECT_EQ(ok, c.Accept);
        if (!c.Accept) {
            EXPECT_EQ(stream.data(), original);
            continue;
        }
        // One entry for each press of OK, with the plain text of the whole template as it stood at
        // that press.
        EXPECT_EQ(asked,
            (QStringList {
                QStringLiteral("合计：[金额] 元，附加新"), QStringLiteral("合计：[金额] 元，附加新文字")}));
        ASSERT_TRUE(IsRtf(stream.data()));
        QTextDocument back;
        ReadRtf(stream.data(), back);
        EXPECT_EQ(back.toPlainText(), QStringLiteral("合计：[金额] 元，附加新文字"))
            << "the stream holds the new template only";
        EXPECT_TRUE(BoldAt(back, QStringLiteral("合计")));
    }
}

TEST(RichEditAdv, BrokenInputNeverCrashes)
{
    struct TCase {
        const char* Name;
        QByteArray Content;
        bool Container;
        QString Preview;
    };
    // 60 bytes end before any text of the template, so the reader meets a header without a body.
    const QByteArray cut = BoldLeadRtf(QStringLiteral("[金额] 元")).left(60);
    const TCase cases[] = {
        {"truncated RTF keeps what was read", BoldLeadRtf(QStringLiteral("[金额] 元")).chopped(3), true,
            QStringLiteral("合计：1000")},
        {"no container: no grid, expressions fail", QByteArray("[金额]"), false, QStringLiteral("金额")},
        {"empty template", QByteArray(), true, QString()},
        {"RTF cut in its header", cut, true, QString()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TAdvFixture f(c.Content, c.Container);
        EXPECT_EQ(f.Frame->FraParams() != nullptr, c.Container);
        EXPECT_EQ(f.Frame->pnlParams->isVisibleTo(f.Frame.get()), c.Container);
        f.IdleAfter(0);
        f.ShowPreview();
        // A null expectation means the row only has to survive loading and rendering. The others
        // compare the beginning, since a cut file may lose its end.
        if (!c.Preview.isNull()) {
            EXPECT_TRUE(f.Preview().startsWith(c.Preview)) << f.Preview().toStdString();
        }
    }

    // A 1 MB value goes into the preview whole.
    TAdvFixture big(QByteArray("[金额]"));
    // Entry 0 is 金额. It can be changed without an event because nothing has been rendered yet, so
    // the first showing reads the new value.
    big.Saver.Vars[0].Value = QString(1 << 20, u'额');
    big.ShowPreview();
    EXPECT_EQ(big.Preview().size(), 1 << 20);
}

TEST(RichEditAdv, Screenshots)
{
    ui::TScriptedDialogs script;
    TFakeSaver saver;
    saver.Vars = PriceVars();
    TFakeTextParser parser;
    script.ModalActions.push_back([&](QDialog& dialog) {
        auto* frame = dialog.findChild<TFraRichEditAdv*>();
        EXPECT_EQ(uitest::VisibleButtons(dialog),
            (QStringList {QStringLiteral("取消(&C)"), QStringLiteral("确定(&O)")}))
            << "without an accept event the dialog still confirms";
        dialog.resize(820, 560);
        // Lets the grid do its idle refresh before the picture is taken; the scripted dialog does
        // not wait for it.
        platform::IdleHub::instance().runIdle();
        QApplication::processEvents();
        testsupport::SaveScreenshot(dialog, QStringLiteral("rich_edit/adv_template"));
        frame->FraEdits()->SetActivePageText(TFraRichEditAdv::PreviewPageText());
        QApplication::processEvents();
        testsupport::SaveScreenshot(dialog, QStringLiteral("rich_edit/adv_preview"));
    });
    QBuffer stream;
    stream.setData(
        BoldLeadRtf(QStringLiteral("本工程合同金额为[金额]元，综合单价[单价]元。\n运费[运费]元。")));
    stream.open(QIODevice::ReadOnly);
    // The script takes its pictures and never presses OK, so the call has to report that nothing
    // was accepted.
    EXPECT_FALSE(TFraRichEditAdv::ExecuteWidthParams(
        nullptr, QStringLiteral("编辑格式文本"), true, {}, QStringLiteral("[,]"), &parser, &saver, stream));
}
