// The table-rows editor over a document made from tests/data/document/table_editor.xml: loading,
// column widths, row commands as undo steps of the working copy, the clipboard, keys, the display
// rules, the type rules of typed cells, expression cells, the write-back as one document undo step
// and attached files.
#include "attachment_test_helpers.h"
#include "history_test_helpers.h"
#include "jsb_handler_test_helpers.h"
#include "uColor.h"
#include "uDesktop.h"
#include "uDiagnostics.h"
#include "uDmUndoRedo.h"
#include "uExtInplaceEdit.h"
#include "uFraTableData.h"
#include "uFrmConfirm.h"
#include "uIntf_KeyValues.h"
#include "uPopupMonthCalendar.h"
#include "uSFDataSet_Row.h"
#include "uSGrid.h"
#include "uTempFolder.h"
#include "ui/dialog_test_helpers.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using panes::TFraTableData;

namespace {

using panestest::TMemoryHistory;

// The document under every editor test. The fixture is read from the real disk, placed in the fake
// file system and loaded from there. An editor works on a pointer to sys, so the document is
// declared before its editors and outlives them.
struct TEditorDoc : doctest::HandlerDoc {
    TMemoryHistory History;

    TEditorDoc()
    {
        QFile fixture(doctest::FixturePath(QStringLiteral("table_editor.xml")));
        EXPECT_TRUE(fixture.open(QIODevice::ReadOnly));
        fs.setContent(doctest::kTemplate, fixture.readAll());
        // LoadFrom answers with an error text; empty means the template was loaded. The content
        // has to be in the fake file system by now.
        EXPECT_EQ(d->LoadFrom(doctest::kTemplate), QString());
        vf->sd.EnableLog = true;
        // The services point at this object's own history store, so a test can read what was
        // pushed or make a push fail.
        sys.Histories = &History;
        if (vf->sd.WorkPath.isEmpty())
            fs.makeDirectories(platform::PrivateTempFolder()); // the copy's undo log goes there
    }
};

// One editor over a table, with the captions of the working copy's undo steps recorded.
struct TEditor {
    std::unique_ptr<TFraTableData> Frame;
    QStringList Steps;

    TEditor(TEditorDoc& doc, const QString& table, const QString& defaultField = {})
    {
        // The step recorder is attached after LoadData, since TempData belongs to the loaded
        // table, and Steps therefore holds only later commands. The callback captures this, so an
        // editor must stay where it was built and not be moved.
        Frame = std::make_unique<TFraTableData>(nullptr, &doc.sys, defaultField);
        Frame->LoadData(doc.h.get(), doc.Row(table));
        Frame->TempData()->sd.CmdMgr()->SetOnStartTrans(
            [this](const QString& caption, void*) { Steps << caption; });
    }
    grid::TSGrid& Grid() const { return *Frame->grdData; }
    TDmlTableData& Copy() const { return *Frame->TempData(); }
    // The working row at data position `i` (0 = first data row).
    TSFRowItem* Data(int i) const { return Copy().Rows(i + 1); }
    // Row 0 of the copy is the code row, so it is left out of the count. With three data rows
    // RowCount is 4, and Data(0) to Data(2) are rows 1 to 3.
    int DataCount() const { return Copy().RowCount() - 1; }
    QString Text(int i, const QString& field) const { return Copy().FieldText(Data(i), field); }
    // One column of every data row, joined with ",".
    QString Column(const QString& field) const
    {
        // Empty cells keep their place between the commas: ",甲" means an unnamed row followed by
        // 甲.
        QStringList texts;
        for (int i = 0; i < DataCount(); ++i)
            texts << Text(i, field);
        return texts.join(u',');
    }
    void Select(int dataIndex, const QString& field = QStringLiteral("XM"))
    {
        // A field without a grid column falls back to column 1, the first after the indicator.
        const int col = Frame->GridColOf(field);
        Grid().GoToCell(col > 0 ? col : 1, Frame->GridRowOf(Data(dataIndex)), true, true);
    }
    // Replaces the marked rows and leaves the current cell alone. Commands that work on several
    // rows read these marks.
    void Mark(std::initializer_list<int> dataIndexes)
    {
        Grid().SelectList()->Clear();
        for (int i : dataIndexes)
            Grid().SelectList()->AddItem(Data(i));
    }
    void Show()
    {
        Frame->show();
        Frame->activateWindow();
        Grid().setFocus();
        QApplication::processEvents();
    }
    // What a cell draws and with which colours and style.
    struct TLook {
        QString Text;
        TColor Font;
        TColor Back;
        bool Bold;
        int Align;
    };
    // Takes a grid row, not a data index, so that the code row can be examined too: row 1 is the
    // code row and data row i is i + 2. The view list counts from 0, hence the minus one.
    TLook Look(int gridRow, const QString& field)
    {
        const int col = Frame->GridColOf(field);
        IBasicRow* obj = Grid().ViewList()->Items(gridRow - 1);
        TxFontRec font;
        TxDrawBackParam back;
        Grid().GetDrawParam(obj, Grid().GetBindField(obj, col).Get(), false, back, font, gridRow, col);
        return {
            Grid().GetCellDrawText(col, gridRow), font.Color, back.Color, (font.Style & 1) != 0, back.Align};
    }
};

} // namespace

// Covers a table that gets its rows on loading (CY) and one that brings its own (FY). Neither may
// leave anything to undo, or the first Ctrl+Z would take away rows the user never added.
TEST(TableEditor, LoadGivesLeastRowsNumberedDefaultRowsAndNothingToUndo)
{
    TEditorDoc doc;
    TEditor members(doc, QStringLiteral("CY"));
    EXPECT_EQ(members.DataCount(), 3);
    EXPECT_EQ(members.Column(QStringLiteral("XH")), QStringLiteral("1,2,3"));
    EXPECT_EQ(members.Copy().Rows(0), members.Frame->CodeRow());
    EXPECT_FALSE(members.Frame->CanUndo());
    EXPECT_EQ(members.Frame->DefaultFieldName(), QStringLiteral("XM"));

    uitest::Idle();
    EXPECT_EQ(members.Grid().Col(), members.Frame->GridColOf(QStringLiteral("XM")))
        << "the default column is selected at the first idle moment";
    // The cell is moved away and a second idle moment passes. If the default column were chosen at
    // every idle moment, the user's own move would be undone here.
    members.Grid().GoToCell(1, 2, true, true);
    uitest::Idle();
    EXPECT_EQ(members.Grid().Col(), 1) << "and only then";

    // The third argument names the default column, so JE is selected where the first editor
    // settled on XM.
    TEditor costs(doc, QStringLiteral("FY"), QStringLiteral("JE"));
    EXPECT_EQ(costs.Column(QStringLiteral("MC")), QStringLiteral("人工费,材料费"));
    // HJ is an expression over JE, already evaluated by the load: 100 becomes "100元".
    EXPECT_EQ(costs.Column(QStringLiteral("HJ")), QStringLiteral("100元,50元"));
    EXPECT_FALSE(costs.Frame->CanUndo());
    uitest::Idle();
    EXPECT_EQ(costs.Grid().Col(), costs.Frame->GridColOf(QStringLiteral("JE")));
}

TEST(TableEditor, ColumnWidthsAndTheAutoAdjustedColumn)
{
    TEditorDoc doc;
    TEditor members(doc, QStringLiteral("CY"));
    struct TCase {
        const char* Field;
        int Width;
        const char* Why;
    };
    // Width is 13 per character with at most 20 characters counted: length 4 gives 52, length 10
    // gives 130, length 100 stops at 20 × 13 = 260. DH has a width of its own and skips the rule.
    const TCase cases[] = {
        {"XH", 52, "a text column: 13 × its length 4"},
        {"XM", 130, "13 × length 10"},
        {"DH", 120, "列宽"},
        {"ZW", 260, "a column without a type is 100 characters long: 20 are shown"},
        {"NL", 260, "a number's working field is 100 characters long too"},
        {"GZ", 260, "a decimal's length counts decimals, not characters"},
    };
    // BZ, a blob of 260, is the auto-adjusted column: it takes what the frame leaves.
    // XH XM ZW NL GZ RQ SJ ZS DH BZ, each plus 1, after the indicator's 15 + 1.
    const int sum = 16 + (52 + 1) + (130 + 1) + 6 * (260 + 1) + (120 + 1) + (260 + 1);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Why);
        const int col = members.Frame->GridColOf(QString::fromUtf8(c.Field));
        // Column 0 is the indicator, so a valid field is above 0. The assertion ends the test
        // before an unknown field is used as an index.
        ASSERT_GT(col, 0);
        EXPECT_EQ(members.Grid().ColDefs().Items(col)->Width(), c.Width);
    }
    EXPECT_EQ(members.Grid().ColDefs().Items(0)->Width(), 15);
    EXPECT_EQ(members.Grid().AutoAdjColFields(), QStringLiteral("CY.BZ"))
        << "the last wide text column without a value list that is no row number";
    const int screen = QGuiApplication::primaryScreen()->availableGeometry().width();
    // The columns add up to 16 + 53 + 131 + 1566 + 121 + 261 = 2148, so the frame asks for 2178. A
    // narrower screen caps it, which is why the expected width depends on the machine.
    EXPECT_EQ(members.Frame->width(), std::min(sum + 30, screen));
}

TEST(TableEditor, RowCommandsAreUndoStepsOfTheCopy)
{
    TEditorDoc doc;
    TEditor e(doc, QStringLiteral("CY"));
    // The three names make the row order readable. They are written before the loop, and each case
    // must return to exactly this order with one undo.
    e.Copy().WriteField(e.Data(0), QStringLiteral("XM"), QStringLiteral("甲"));
    e.Copy().WriteField(e.Data(1), QStringLiteral("XM"), QStringLiteral("乙"));
    e.Copy().WriteField(e.Data(2), QStringLiteral("XM"), QStringLiteral("丙"));
    struct TCase {
        const char* Name;
        std::function<void(TEditor&)> Prepare;
        std::function<void(TFraTableData&)> Run;
        const char* Step;
        const char* Names; // XM of every data row afterwards
    };
    // Each case gives the selection to prepare, the command, the caption of its one undo step and
    // the names afterwards. Inserting on the code row puts the new row first, so the list begins
    // with a comma; appending puts it last, so the list ends with one.
    const TCase cases[] = {
        {"insert on the code row", [](TEditor& t) { t.Grid().GoToCell(1, 1, true, true); },
            [](TFraTableData& f) { f.InsertRow(); }, "插入行", ",甲,乙,丙"},
        {"insert before a row", [](TEditor& t) { t.Select(1); }, [](TFraTableData& f) { f.InsertRow(); },
            "插入行", "甲,,乙,丙"},
        {"append", [](TEditor& t) { t.Select(0); }, [](TFraTableData& f) { f.AppendRow(); }, "添加行",
            "甲,乙,丙,"},
        {"delete skips the code row",
            [](TEditor& t) {
                // The code row is marked together with 乙. Only 乙 may go: 甲 and 丙 stay, and the
                // code row is not a data row to delete.
                t.Mark({1});
                t.Grid().SelectList()->AddItem(t.Frame->CodeRow());
            },
            [](TFraTableData& f) { f.DeleteRows(); }, "删除行", "甲,丙"},
        {"two adjacent rows move down in order",
            [](TEditor& t) {
                // Moving down has to start with the lower row. From 甲乙丙, moving 甲 first gives 乙甲丙,
                // and moving 乙 next gives 甲乙丙 again, so the block would not move at all. Taking 乙
                // first gives 甲丙乙 and then 丙甲乙.
                t.Mark({0, 1});
            },
            [](TFraTableData& f) { f.MoveDown(); }, "向下移动", "丙,甲,乙"},
        {"two adjacent rows move up in order",
            [](TEditor& t) {
                // Moving up is the mirror case and starts with the upper row: 乙 first gives 乙甲丙,
                // then 丙 gives 乙丙甲.
                t.Mark({1, 2});
            },
            [](TFraTableData& f) { f.MoveUp(); }, "向上移动", "乙,丙,甲"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Dropping earlier captions lets the comparison below prove that this command opened
        // exactly one step.
        e.Steps.clear();
        c.Prepare(e);
        c.Run(*e.Frame);
        EXPECT_EQ(e.Steps, QStringList {QString::fromUtf8(c.Step)});
        EXPECT_EQ(e.Column(QStringLiteral("XM")), QString::fromUtf8(c.Names));
        // The marks are dropped before the undo, so the next case starts with just what its own
        // Prepare selects.
        e.Grid().SelectList()->Clear();
        e.Frame->Undo();
        EXPECT_EQ(e.Column(QStringLiteral("XM")), QStringLiteral("甲,乙,丙")) << "one undo";
    }
    e.Grid().SelectList()->Clear();
    e.Grid().GoToCell(1, 0, false, false);

    e.Select(0);
    e.Frame->InsertRow();
    // The new row goes before the first one and is numbered 1. Existing rows keep their numbers,
    // so 1 appears twice; an insert does not renumber the table.
    EXPECT_EQ(e.Column(QStringLiteral("XH")), QStringLiteral("1,1,2,3"))
        << "numbered after the previous data row, none here";
    // The redo brings the fourth row back, and the last undo returns the copy to three rows.
    e.Frame->Undo();
    e.Frame->Redo();
    EXPECT_EQ(e.DataCount(), 4);
    e.Frame->Undo();
}

// Actions get their state in UpdateActions, so it is called after every change of the selection;
// without it the checks would read the state of the previous row.
TEST(TableEditor, MovesAreDisabledAtTheEndsAndTabAddsANumberedRow)
{
    TEditorDoc doc;
    TEditor e(doc, QStringLiteral("CY"));
    e.Select(0);
    e.Frame->UpdateActions();
    EXPECT_FALSE(e.Frame->actMoveUp->isEnabled());
    EXPECT_TRUE(e.Frame->actMoveDown->isEnabled());
    e.Select(2);
    e.Frame->UpdateActions();
    EXPECT_TRUE(e.Frame->actMoveUp->isEnabled());
    EXPECT_FALSE(e.Frame->actMoveDown->isEnabled());
    // Grid row 1 is the code row, which can be neither deleted nor moved.
    e.Grid().GoToCell(1, 1, true, true);
    e.Frame->UpdateActions();
    EXPECT_FALSE(e.Frame->actDelete->isEnabled()) << "the code row";
    EXPECT_FALSE(e.Frame->actMoveUp->isEnabled());

    e.Show();
    const int lastCol = e.Grid().ColCount() - 1;
    // Row 4 is the last data row (one code row plus three) and the start is one column before the
    // last. The first Tab only steps right; the second leaves the final cell and adds row 5, with
    // the selection back in column 1.
    e.Grid().GoToCell(lastCol - 1, 4, true, true);
    QTest::keyClick(&e.Grid(), Qt::Key_Tab);
    EXPECT_EQ(e.Grid().Col(), lastCol) << "Tab elsewhere moves one column right";
    QTest::keyClick(&e.Grid(), Qt::Key_Tab);
    EXPECT_EQ(e.DataCount(), 4);
    EXPECT_EQ(e.Text(3, QStringLiteral("XH")), QStringLiteral("4"));
    EXPECT_EQ(e.Grid().Row(), 5);
    EXPECT_EQ(e.Grid().Col(), 1);
}

// The rows travel through the clipboard alone. The second editor loads its own working copy from
// the document, where the source's names were never written, so any name it shows must have been
// pasted.
TEST(TableEditor, CopiedRowsPasteIntoASecondEditorInCopiedOrder)
{
    TEditorDoc doc;
    TEditor source(doc, QStringLiteral("CY"));
    source.Copy().WriteField(source.Data(0), QStringLiteral("XM"), QStringLiteral("甲"));
    source.Copy().WriteField(source.Data(2), QStringLiteral("XM"), QStringLiteral("丙"));
    // The marks are set as 2, 0, yet the rows are pasted as 甲, 丙: copying follows the order of the
    // table, not the order of marking.
    source.Mark({2, 0});
    source.Frame->CopyRows();

    TEditor target(doc, QStringLiteral("CY"));
    target.Grid().SelectList()->Clear();
    target.Grid().GoToCell(1, 1, true, true); // the code row: index 0 becomes 1
    target.Frame->PasteRows();
    // Two pasted rows and three empty ones make five entries, which gives four commas.
    EXPECT_EQ(target.Column(QStringLiteral("XM")), QStringLiteral("甲,丙,,,"));
    EXPECT_EQ(target.Steps, QStringList {QStringLiteral("粘贴")});
    EXPECT_EQ(target.Grid().Row(), 2) << "the first pasted row";

    // Data index 3 is the second empty row after the first paste. The pair lands before it,
    // leaving one empty row above and two below, seven rows in all.
    target.Select(3);
    target.Frame->PasteRows(); // before the selected row
    EXPECT_EQ(target.Column(QStringLiteral("XM")), QStringLiteral("甲,丙,,甲,丙,,"));
}

// Empty text and text without rows are answered with a message box, text the loader cannot accept
// with a reported error. No case may leave a partly pasted row behind.
TEST(TableEditor, BadClipboardTextAddsNoRow)
{
    TEditorDoc doc;
    TEditor e(doc, QStringLiteral("CY"));
    ui::TScriptedDialogs dialogs;
    platform::CollectingDiagnostics reported;
    const struct {
        const char* Name;
        QString Text;
        const char* Message; // a message box, or empty for the loader's error
    } cases[] = {
        {"empty", QString(), "剪切板中无数据"},
        {"no rows", QStringLiteral("<数据行/>"), "剪切板没有数据表行"},
        {"malformed", QStringLiteral("<数据行><数据行子目>"), ""},
        {"doctype", QStringLiteral("<!DOCTYPE x [<!ENTITY a \"b\">]><数据行/>"), ""},
        {"oversized",
            QStringLiteral("<数据行>") + QString(65 * 1024 * 1024, u'x') + QStringLiteral("</数据行>"), ""},
    };
    // Both records are emptied for every case, so a message left by an earlier one cannot satisfy
    // the check. The oversized text holds 65 × 1024 × 1024 = 68157440 characters between its tags.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        dialogs.Messages.clear();
        reported.entries.clear();
        QGuiApplication::clipboard()->setText(c.Text);
        // Triggering the action takes the user's route, on which a loader error ends up in the
        // diagnostics instead of being thrown at the caller.
        e.Frame->actPaste->trigger();
        EXPECT_EQ(e.DataCount(), 3);
        if (*c.Message) {
            ASSERT_EQ(dialogs.Messages.size(), 1u);
            EXPECT_EQ(dialogs.Messages[0].Text, QString::fromUtf8(c.Message));
        } else {
            EXPECT_EQ(reported.entries.size(), 1u) << "the loader's error is shown";
        }
    }
}

// Row commands and text editing share keys such as Ctrl+C, Ctrl+V and Ctrl+Z. Visibility and
// shortcuts switch at an idle moment, so the test idles after opening the editor and again after
// closing it.
TEST(TableEditor, EditorKeysBelongToTheOpenEditorUntilItCloses)
{
    TEditorDoc doc;
    TEditor e(doc, QStringLiteral("CY"));
    e.Show();
    e.Select(0);
    uitest::Idle();
    EXPECT_TRUE(e.Frame->actCopy->isVisible());
    EXPECT_EQ(e.Frame->actUndo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));

    QTest::keyClick(&e.Grid(), Qt::Key_F2);
    ASSERT_TRUE(e.Grid().EditorMode());
    uitest::Idle();
    // An action that kept its shortcut would take the key before the editor saw it, and Ctrl+V
    // would try to paste rows instead of text.
    for (QAction* action :
        {e.Frame->actCopy, e.Frame->actPaste, e.Frame->actSelectAll, e.Frame->actUndo, e.Frame->actRedo}) {
        EXPECT_FALSE(action->isVisible()) << action->text().toStdString();
        EXPECT_TRUE(action->shortcut().isEmpty());
    }
    QGuiApplication::clipboard()->setText(QStringLiteral("张三"));
    QTest::keyClick(e.Grid().InplaceEditor(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(e.Grid().InplaceEditor()->toPlainText(), QStringLiteral("张三"))
        << "Ctrl+V pasted into the editor";
    // The row count shows that the row paste did not run as well.
    EXPECT_EQ(e.DataCount(), 3);
    QTest::keyClick(e.Grid().InplaceEditor(), Qt::Key_Return);
    e.Grid().HideInplaceEditor();
    EXPECT_EQ(e.Text(0, QStringLiteral("XM")), QStringLiteral("张三"));

    // Until this idle moment the undo action has no shortcut, and the Ctrl+Z below would not reach
    // it.
    uitest::Idle();
    EXPECT_TRUE(e.Frame->actUndo->isVisible());
    QTest::keyClick(&e.Grid(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(e.Text(0, QStringLiteral("XM")), QString()) << "Ctrl+Z reaches the undo command";
    e.Select(0);
    // The clipboard is emptied first, so the name found there afterwards can only come from this
    // Ctrl+C.
    QGuiApplication::clipboard()->clear();
    e.Copy().WriteField(e.Data(0), QStringLiteral("XM"), QStringLiteral("李四"));
    QTest::keyClick(&e.Grid(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("李四")));
}

// Looks are read by grid row: 2, 3 and 4 are data rows 0, 1 and 2, and row 5 appears once a blank
// row is added. Values are written straight into the copy, so the type rules for typed text do not
// interfere.
TEST(TableEditor, DisplayRules)
{
    TEditorDoc doc;
    TEditor e(doc, QStringLiteral("CY"));
    e.Copy().WriteField(e.Data(0), QStringLiteral("XM"), QStringLiteral("王五"));
    e.Copy().WriteField(e.Data(0), QStringLiteral("NL"), QStringLiteral("三十"));
    e.Copy().WriteField(e.Data(0), QStringLiteral("ZS"), QStringLiteral("证书.pdf"));
    e.Copy().WriteField(e.Data(2), QStringLiteral("XM"), QStringLiteral("赵六"));

    const auto code = e.Look(1, QStringLiteral("XM"));
    // A variable column shows its code in brackets on the code row, while an ordinary one such as
    // NL shows the bare code.
    EXPECT_EQ(code.Text, QStringLiteral("[XM]"));
    EXPECT_EQ(code.Back, clBtnFace);
    EXPECT_EQ(code.Align, int(taCenter));
    EXPECT_EQ(e.Look(1, QStringLiteral("NL")).Text, QStringLiteral("NL"));

    const auto bold = e.Look(2, QStringLiteral("XM"));
    EXPECT_TRUE(bold.Bold) << "a variable column within the first two rows";
    EXPECT_FALSE(e.Look(4, QStringLiteral("XM")).Bold) << "row three is past the variable rows";
    EXPECT_EQ(e.Look(2, QStringLiteral("NL")).Font, clRed) << "an integer column holding text";
    // ZS names a file but none is attached, so the cell counts as wrong, and its hint asks the
    // user to choose one.
    EXPECT_EQ(e.Look(2, QStringLiteral("ZS")).Font, clRed);
    e.Select(0, QStringLiteral("ZS"));
    EXPECT_EQ(e.Frame->FindCurrHint(), QStringLiteral("请选择附件"));
    e.Select(0, QStringLiteral("DH"));
    EXPECT_EQ(e.Frame->FindCurrHint(), QString()) << "an empty cell";

    // Adds a row without writing a field, so it counts as never edited. All of its cells are grey,
    // whereas an edited row marks its missing values.
    e.Copy().Root()->Add(e.Copy().TempDef());
    EXPECT_EQ(e.Look(5, QStringLiteral("XM")).Font, clGrayText) << "a row never edited is grey";
    // With one value in the row its empty cells turn into prompts: the required XM in red, the
    // optional ZS in grey.
    e.Copy().WriteField(e.Data(1), QStringLiteral("DH"), QStringLiteral("123"));
    const auto required = e.Look(3, QStringLiteral("XM"));
    EXPECT_EQ(required.Text, QStringLiteral("(请输入姓名|必填)"));
    EXPECT_EQ(required.Font, clRed);
    const auto optional = e.Look(3, QStringLiteral("ZS"));
    EXPECT_EQ(optional.Text, QStringLiteral("(可附证书扫描件)"));
    EXPECT_EQ(optional.Font, clGrayText);
}

// Every case puts a start value into the cell, types over it through SetCellEditText and compares
// what is stored. The start value shows whether a refused text leaves the old content in place or
// clears it.
TEST(TableEditor, TypeRulesOfTypedCells)
{
    TEditorDoc doc;
    TEditor e(doc, QStringLiteral("CY"));
    struct TCase {
        const char* Field;
        const char* Start;
        const char* Typed;
        const char* Stored;
    };
    // NL refuses "1x" and keeps 12, and GZ refuses words and keeps 7. SJ needs a time and stays
    // empty for a bare date. RQ drops the time from a full one, but stores words such as 明天 as
    // they are and can be emptied.
    const TCase cases[] = {
        {"NL", "", "12", "12"},
        {"NL", "12", "1x", "12"},
        {"GZ", "", "1234.26", "1234.5"},
        {"GZ", "7", "七千", "7"},
        {"SJ", "", "2024-03-05", ""},
        {"SJ", "", "2024-03-05T08:30:00", "2024-03-05T08:30:00"},
        {"RQ", "", "2024-03-05 08:30:00", "2024-03-05"},
        {"RQ", "", "明天", "明天"},
        {"RQ", "2024-03-05", "", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Field) + " <- " + c.Typed);
        const QString field = QString::fromUtf8(c.Field);
        // The start value is written directly and the captions are cleared after it, so Steps
        // holds the typed edit alone.
        e.Copy().WriteField(e.Data(0), field, QString::fromUtf8(c.Start));
        e.Steps.clear();
        e.Frame->SetCellEditText(e.Data(0), field, QString::fromUtf8(c.Typed));
        EXPECT_EQ(e.Text(0, field), QString::fromUtf8(c.Stored));
        // A step is recorded even when the text is refused and the cell keeps its value, as with
        // "1x".
        EXPECT_EQ(e.Steps, QStringList {QStringLiteral("编辑数据")});
    }

    // History for a non-empty text only; a blank row (never edited, as in a table without
    // row numbers) is numbered on its first edit.
    e.Copy().Root()->Add(e.Copy().TempDef());
    // Confirms that the added row really is blank, since the numbering below depends on it. Its
    // first edit gives it 4, following the three numbered rows.
    ASSERT_TRUE(e.Copy().IsBlankRow(e.Data(3)));
    e.Frame->SetCellEditText(e.Data(3), QStringLiteral("XM"), QStringLiteral("钱七"));
    EXPECT_EQ(e.Text(3, QStringLiteral("XH")), QStringLiteral("4"));
    EXPECT_TRUE(e.Copy().IsManuValued(e.Data(3), QStringLiteral("XM")));
    e.Frame->SetCellEditText(e.Data(3), QStringLiteral("XM"), QString());
    // The store is keyed by the column's caption, not its code. The emptied text came second and
    // left no entry.
    EXPECT_EQ(doc.History.Values.value(QStringLiteral("姓名")), QStringList {QStringLiteral("钱七")});

    // Emptying a cell drops its file.
    QBuffer file;
    file.setData("scan");
    file.open(QIODevice::ReadOnly);
    // The file is attached directly to the copy, so the edit that follows is the only thing that
    // can remove it.
    e.Copy().SetFile(e.Data(0), QStringLiteral("ZS"), file);
    e.Frame->SetCellEditText(e.Data(0), QStringLiteral("ZS"), QString());
    EXPECT_FALSE(e.Copy().HasFile(e.Data(0), QStringLiteral("ZS")));
}

// What typing does depends on the expression behind the cell: one variable passes the text to its
// source, several make the text the new expression. The steps build on each other, so the pending
// XMMC from the second shows up in the evaluations of the third.
TEST(TableEditor, ExpressionCells)
{
    TEditorDoc doc;
    doc.Set(QStringLiteral("XMMC"), QStringLiteral("城南管网"));
    doc.Set(QStringLiteral("FL"), QStringLiteral("A"));
    TEditor e(doc, QStringLiteral("FY"));
    platform::CollectingDiagnostics reported;

    // One row-field variable: the field is written and the cell re-evaluated.
    EXPECT_EQ(e.Frame->CellEditText(e.Data(0), QStringLiteral("HJ")), QStringLiteral("100"));
    // CellEditText offers 100 without the 元 because the user edits the variable, not the result.
    // The typed 120 goes to JE, and HJ is evaluated again to "120元".
    e.Frame->SetCellEditText(e.Data(0), QStringLiteral("HJ"), QStringLiteral("120"));
    EXPECT_EQ(e.Text(0, QStringLiteral("JE")), QStringLiteral("120"));
    EXPECT_EQ(e.Text(0, QStringLiteral("HJ")), QStringLiteral("120元"));

    // One item variable: pending until OK.
    EXPECT_EQ(e.Frame->CellEditText(e.Data(0), QStringLiteral("XM")), QStringLiteral("城南管网"));
    e.Frame->SetCellEditText(e.Data(0), QStringLiteral("XM"), QStringLiteral("城北管网"));
    EXPECT_EQ(e.Frame->CodeValueDict().value(QStringLiteral("XMMC")), QStringLiteral("城北管网"));
    EXPECT_EQ(e.Text(0, QStringLiteral("XM")), QStringLiteral("城北管网"));
    // The new name is visible in the cell and in CodeValueDict while the document still has the
    // old one. Closing without OK therefore needs no rollback.
    EXPECT_EQ(doc.Stored(QStringLiteral("XMMC")), QStringLiteral("城南管网"));

    // A read-only item shows the expression; typing leaves the item alone.
    EXPECT_EQ(e.Frame->CellEditText(e.Data(0), QStringLiteral("BH")), QStringLiteral("[XMBH]"));
    e.Frame->SetCellEditText(e.Data(0), QStringLiteral("BH"), QStringLiteral("X-1"));
    // The refused text must not become pending either, or a later OK would write to a read-only
    // item.
    EXPECT_FALSE(e.Frame->CodeValueDict().contains(QStringLiteral("XMBH")));

    // Two variables: the typed text becomes the expression.
    EXPECT_EQ(e.Frame->CellEditText(e.Data(0), QStringLiteral("SM")), QStringLiteral("[MC]:[JE]"));
    e.Frame->SetCellEditText(e.Data(0), QStringLiteral("SM"), QStringLiteral("[MC]/[XMMC]"));
    EXPECT_EQ(e.Copy().FindCellExpr(e.Data(0), QStringLiteral("SM")), QStringLiteral("[MC]/[XMMC]"));
    // MC comes from the row and XMMC from the pending values, which take precedence over the
    // document's 城南管网.
    EXPECT_EQ(e.Text(0, QStringLiteral("SM")), QStringLiteral("人工费/城北管网"));

    // A failing expression: "?" and the message.
    e.Frame->SetCellEditText(e.Data(0), QStringLiteral("SM"), QStringLiteral("[NOSUCH]"));
    EXPECT_EQ(e.Text(0, QStringLiteral("SM")), QStringLiteral("?"));
    // The collector has been listening since the start, so a count of one also shows that the
    // earlier edits reported nothing.
    EXPECT_EQ(reported.entries.size(), 1u);
    EXPECT_EQ(doc.Stored(QStringLiteral("XMMC")), QStringLiteral("城南管网"));
}

// The cacher presents one row and the document as a single container. Reads look at its own
// pending values first, then the row, then the document; writes wait until SubmitCache passes them
// on.
TEST(TableEditor, RowCacherOffersTheRowThenTheDocument)
{
    TEditorDoc doc;
    doc.Set(QStringLiteral("XMMC"), QStringLiteral("城南管网"));
    TEditor e(doc, QStringLiteral("FY"));
    QHash<QString, QString> pending;
    // The cacher is given the address of the pending table and puts document values there on
    // submit, so that table is declared first and outlives it.
    panes::TTableRowCacher cacher(e.Frame.get(),
        std::static_pointer_cast<IVarContainSaver>(doc.h->CreateValuesCacher()), &pending, e.Data(0));
    EXPECT_EQ(cacher.GetVarName(0), QStringLiteral("XH"));
    EXPECT_EQ(cacher.GetVarCaption(2), QStringLiteral("金额"));
    EXPECT_GT(cacher.GetVarCount(), 7);
    TSVariant value;
    ASSERT_TRUE(cacher.FindVarValue(QStringLiteral("JE"), value));
    EXPECT_EQ(value.ToString(), QStringLiteral("100"));
    ASSERT_TRUE(cacher.FindVarValue(QStringLiteral("XMMC"), value));
    EXPECT_EQ(value.ToString(), QStringLiteral("城南管网"));
    EXPECT_FALSE(cacher.IsReadOnly(QStringLiteral("JE")));
    EXPECT_TRUE(cacher.IsReadOnly(QStringLiteral("XMBH")));
    QString msg;
    EXPECT_TRUE(cacher.CheckValue(QStringLiteral("JE"), QString(), msg));
    e.Copy().WriteField(e.Data(0), QStringLiteral("JE"), QStringLiteral("一百"));
    // The same call passed a moment ago with the same empty argument. Only the row's cell has
    // changed, so the verdict comes from the stored value and not from the value handed in.
    EXPECT_FALSE(cacher.CheckValue(QStringLiteral("JE"), QString(), msg)) << "the column's check of the row";
    EXPECT_FALSE(msg.isEmpty());
    // JE is put back to 100, the value the row must still show while 80 is pending.
    e.Copy().WriteField(e.Data(0), QStringLiteral("JE"), QStringLiteral("100"));

    cacher.SetVarValue(QStringLiteral("JE"), QStringLiteral("80"));
    cacher.SetVarValue(QStringLiteral("XMMC"), QStringLiteral("城东管网"));
    EXPECT_TRUE(cacher.HasCachedValue());
    ASSERT_TRUE(cacher.FindVarValue(QStringLiteral("JE"), value));
    EXPECT_EQ(value.ToString(), QStringLiteral("80")) << "pending values first";
    EXPECT_EQ(e.Text(0, QStringLiteral("JE")), QStringLiteral("100"));
    // Submitting splits the values by their home: JE goes into the row, XMMC into the pending
    // table, where it waits like a name typed into a cell.
    cacher.SubmitCache();
    EXPECT_FALSE(cacher.HasCachedValue());
    EXPECT_EQ(e.Text(0, QStringLiteral("JE")), QStringLiteral("80"));
    EXPECT_EQ(pending.value(QStringLiteral("XMMC")), QStringLiteral("城东管网"));
}

TEST(TableEditor, SetExpressionThroughTheMemoEditor)
{
    TEditorDoc doc;
    TEditor e(doc, QStringLiteral("FY"));
    ui::TScriptedDialogs dialogs;
    // SetExpr opens a modal dialog and returns only after it closes, so the answer is queued
    // beforehand.
    dialogs.ModalActions.push_back([](QDialog& dialog) {
        auto* memo = dialog.findChild<QPlainTextEdit*>();
        ASSERT_NE(memo, nullptr);
        memo->setPlainText(QStringLiteral("[MC]共[JE]"));
        uitest::ButtonOf(dialog, QStringLiteral("确定(O)"))->click();
    });
    // SetExpr takes no cell as argument; it works on the current one, here SM of the second row.
    e.Select(1, QStringLiteral("SM"));
    e.Frame->SetExpr();
    ASSERT_EQ(dialogs.ModalTitles.size(), 1);
    EXPECT_EQ(dialogs.ModalTitles[0], QStringLiteral("文本"));
    EXPECT_EQ(e.Copy().FindCellExpr(e.Data(1), QStringLiteral("SM")), QStringLiteral("[MC]共[JE]"));
    // The row supplies both parts, 材料费 and 50, around the fixed 共.
    EXPECT_EQ(e.Text(1, QStringLiteral("SM")), QStringLiteral("材料费共50"));
    EXPECT_EQ(e.Steps, QStringList {QStringLiteral("设置表达式")});
}

// First an editor closed without OK, then one that is confirmed. The second changes an item and a
// table cell, so the test can tell whether both end up in a single document step.
TEST(TableEditor, ConfirmIsOneDocumentStepWithChangedCodes)
{
    TEditorDoc doc;
    doc.Set(QStringLiteral("XMMC"), QStringLiteral("城南管网"));
    TdmlUndoRedo undo;
    // The undo list is attached after XMMC is set, so that preparation is not among the steps
    // counted later.
    undo.Init(&doc.vf->sd, nullptr);
    {
        // The inner scope destroys this editor without a confirm. Its pending name goes with it,
        // and the document does not even have a row for the table.
        TEditor cancelled(doc, QStringLiteral("FY"));
        cancelled.Frame->SetCellEditText(cancelled.Data(0), QStringLiteral("XM"), QStringLiteral("城北管网"));
    }
    EXPECT_EQ(doc.Stored(QStringLiteral("XMMC")), QStringLiteral("城南管网")) << "closing without OK";
    EXPECT_EQ(doc.vf->FindTableRow(QStringLiteral("FY")), nullptr);

    TEditor e(doc, QStringLiteral("FY"));
    e.Frame->SetCellEditText(e.Data(0), QStringLiteral("XM"), QStringLiteral("城北管网"));
    e.Frame->SetCellEditText(e.Data(1), QStringLiteral("MC"), QStringLiteral("机械费"));
    // The list starts with a foreign code to show that ConfirmTempData adds to it and keeps what
    // the caller had collected.
    QStringList changed {QStringLiteral("OTHER")};
    const int before = undo.TranCount();
    e.Frame->ConfirmTempData(&changed);
    EXPECT_EQ(undo.TranCount(), before + 1);
    EXPECT_EQ(undo.LastTran(), QStringLiteral("编辑数表记录"));
    EXPECT_EQ(doc.Stored(QStringLiteral("XMMC")), QStringLiteral("城北管网"));
    EXPECT_TRUE(changed.contains(QStringLiteral("XMMC")));
    EXPECT_TRUE(changed.contains(QStringLiteral("FY")));
    EXPECT_EQ(changed.first(), QStringLiteral("OTHER"));
    ASSERT_NE(doc.vf->FindTableRow(QStringLiteral("FY")), nullptr);
    // Two data rows are written; the code row of the working copy is not one of them.
    EXPECT_EQ(doc.vf->FindTableRow(QStringLiteral("FY"))->Count(), 2);

    undo.Undo();
    EXPECT_EQ(doc.Stored(QStringLiteral("XMMC")), QStringLiteral("城南管网"));
    // After the undo the table row may be gone or may remain without children. Both count as
    // undone.
    TSFRowItem* table = doc.vf->FindTableRow(QStringLiteral("FY"));
    EXPECT_TRUE(!table || table->Count() == 0) << "one undo removes the whole write-back";
}

// The history store refuses one push, which makes the first confirm throw. The working copy must
// survive that, so that the same frame can be confirmed again.
TEST(TableEditor, AFailingConfirmRaisesAndASecondOkSucceeds)
{
    TEditorDoc doc;
    TdmlUndoRedo undo;
    undo.Init(&doc.vf->sd, nullptr);
    TEditor e(doc, QStringLiteral("CY"));
    e.Frame->SetCellEditText(e.Data(0), QStringLiteral("XM"), QStringLiteral("孙八"));
    // Names recorded while typing are cleared, so what the store holds at the end comes from the
    // confirm.
    doc.History.Values.clear();
    doc.History.FailPushes = 1;
    EXPECT_THROW(e.Frame->ConfirmTempData(nullptr), Exception);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the hourglass is restored";
    EXPECT_EQ(undo.LastTran(), QStringLiteral("编辑数表记录"));
    // The failed attempt has already left a step with the usual caption, so counting starts after
    // it and the retry must add exactly one.
    const int steps = undo.TranCount();
    e.Frame->ConfirmTempData(nullptr);
    EXPECT_EQ(undo.TranCount(), steps + 1);
    // Three rows, not six: the second confirm replaces what the first one wrote instead of adding
    // to it.
    EXPECT_EQ(doc.vf->FindTableRow(QStringLiteral("CY"))->Count(), 3);
    EXPECT_EQ(doc.History.Values.value(QStringLiteral("姓名")), QStringList {QStringLiteral("孙八")});
}

// Runs one cell through choosing a file, replacing it, failing to read one and saving a copy. The
// steps depend on each other, since each starts from the name the previous one left.
TEST(TableEditor, AttachmentsAreReadWholeAndSavedAtomically)
{
    TEditorDoc doc;
    TEditor e(doc, QStringLiteral("CY"));
    ui::TScriptedDialogs dialogs;
    platform::gui::RecordingDesktop desktop;
    doc.fs.makeDirectories(QStringLiteral("/scan"));
    doc.fs.setContent(QStringLiteral("/scan/证书.pdf"), QByteArray("%PDF-1"));
    doc.fs.setContent(QStringLiteral("/scan/新证书.pdf"), QByteArray("%PDF-2"));
    const auto pick = panestest::PickFile;

    // The answer is queued before the call that asks for it. The cell then shows the bare file
    // name, while the copy remembers the whole path it came from.
    dialogs.FileAnswers.push_back(pick(QStringLiteral("/scan/证书.pdf")));
    e.Frame->SelectCellFile(e.Data(0), QStringLiteral("ZS"));
    EXPECT_EQ(dialogs.FileRequests.back().Title, QStringLiteral("选择证书"));
    EXPECT_EQ(e.Text(0, QStringLiteral("ZS")), QStringLiteral("证书.pdf"));
    EXPECT_EQ(e.Copy().FindFileName(e.Data(0), QStringLiteral("ZS")), QStringLiteral("/scan/证书.pdf"));
    EXPECT_TRUE(dialogs.ModalTitles.isEmpty()) << "the same name asks nothing";

    // Another name asks "附件名称"; the new name is taken.
    dialogs.FileAnswers.push_back(pick(QStringLiteral("/scan/新证书.pdf")));
    // The name dialog is accepted unchanged, so the name it proposes, that of the new file, ends
    // up in the cell.
    dialogs.ModalActions.push_back([](QDialog& dialog) { dialog.accept(); });
    e.Frame->SelectCellFile(e.Data(0), QStringLiteral("ZS"));
    EXPECT_EQ(dialogs.ModalTitles, QStringList {QStringLiteral("附件名称")});
    EXPECT_EQ(e.Text(0, QStringLiteral("ZS")), QStringLiteral("新证书.pdf"));

    // A vanished file: a message and the cell unchanged.
    dialogs.FileAnswers.push_back(pick(QStringLiteral("/scan/新证书.pdf")));
    // The answer above is already queued, so the file dialog still returns this path and the
    // failure comes when the file is read.
    doc.fs.remove(QStringLiteral("/scan/新证书.pdf"));
    e.Frame->SelectCellFile(e.Data(0), QStringLiteral("ZS"));
    EXPECT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(e.Text(0, QStringLiteral("ZS")), QStringLiteral("新证书.pdf"));

    // Save-as: asks before overwriting, then offers the folder.
    e.Select(0, QStringLiteral("ZS"));
    // The shared helper decides when the command runs, so it gets the call as a lambda. The cell
    // selected above tells FileSaveAs which attachment to save.
    panestest::ExpectAttachmentSaveAs(doc.fs, dialogs, desktop, [&] { e.Frame->FileSaveAs(); });
}

// A choice from the value list has to act like a typed edit: it fills the cell, marks it as
// entered by hand and numbers a row that was blank.
TEST(TableEditor, MultiSelectChoiceNumbersABlankRow)
{
    TEditorDoc doc;
    TEditor e(doc, QStringLiteral("CY"));
    ui::TScriptedDialogs dialogs;
    e.Copy().Root()->Add(e.Copy().TempDef()); // a blank row
    dialogs.ModalActions.push_back([](QDialog& dialog) {
        auto* list = dialog.findChild<QListWidget*>();
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count(), 3);
        // Items 0 and 2 are checked and 1 is skipped, so the stored text shows that checked items
        // are joined by a comma in list order.
        list->item(0)->setCheckState(Qt::Checked);
        list->item(2)->setCheckState(Qt::Checked);
        uitest::ButtonOf(dialog, QStringLiteral("确定(O)"))->click();
    });
    e.Frame->ShowAsValueList(e.Data(3), QStringLiteral("ZW"));
    EXPECT_EQ(dialogs.ModalTitles, QStringList {QStringLiteral("选择职务")});
    EXPECT_EQ(e.Text(3, QStringLiteral("ZW")), QStringLiteral("项目经理,安全员"));
    EXPECT_EQ(e.Text(3, QStringLiteral("XH")), QStringLiteral("4"));
    EXPECT_TRUE(e.Copy().IsManuValued(e.Data(3), QStringLiteral("ZW")));
}

TEST(TableEditor, Screenshots)
{
    TEditorDoc doc;
    TEditor e(doc, QStringLiteral("CY"));
    e.Copy().WriteField(e.Data(0), QStringLiteral("XM"), QStringLiteral("王建国"));
    e.Copy().WriteField(e.Data(0), QStringLiteral("NL"), QStringLiteral("四十"));
    e.Copy().WriteField(e.Data(0), QStringLiteral("GZ"), QStringLiteral("8500"));
    e.Copy().WriteField(e.Data(1), QStringLiteral("XM"), QStringLiteral("李工"));
    e.Copy().WriteField(e.Data(1), QStringLiteral("ZW"), QStringLiteral("技术负责人"));
    e.Frame->resize(900, 260);
    e.Show();
    e.Select(1, QStringLiteral("RQ"));
    QTest::keyClick(&e.Grid(), Qt::Key_F2);
    // The grid hands out its editor as a plain text edit; DropDown exists only on the extended
    // type, so a date column without it stops the test here.
    auto* editor = dynamic_cast<grid::TExtInplaceEdit*>(e.Grid().InplaceEditor());
    ASSERT_NE(editor, nullptr);
    editor->DropDown();
    ui::TPopupMonthCalendar* picker = e.Frame->DatePicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->isVisible());
    // The drop-down floats in its own window: drawn over the frame's picture where it shows.
    QPixmap picture = e.Frame->grab();
    {
        // The painter lives in its own block so that it has finished with the picture before the
        // picture is saved.
        QPainter painter(&picture);
        // The calendar's corner is turned into a screen position and then into the frame's
        // coordinates, so it lands where the user would see it.
        painter.drawPixmap(e.Frame->mapFromGlobal(picker->mapToGlobal(QPoint(0, 0))), picker->grab());
    }
    // Saving a picture does not create missing folders.
    QDir().mkpath(testsupport::ArtifactFolder() + QStringLiteral("/table_editor"));
    EXPECT_TRUE(picture.save(testsupport::ArtifactFolder() + QStringLiteral("/table_editor/dialog.png")));
    e.Grid().HideInplaceEditor();

    // The menu shows the state of the actions, so they are brought up to date first. popup returns
    // at once, unlike exec, and the events are processed so that the menu is painted before its
    // picture is taken.
    e.Frame->UpdateActions();
    e.Frame->pm1->popup(e.Frame->mapToGlobal(QPoint(40, 40)));
    QApplication::processEvents();
    testsupport::SaveScreenshot(*e.Frame->pm1, QStringLiteral("table_editor/popup"));
    e.Frame->pm1->close();
}

// Hosted as the item dialogs host it: the hint line follows FindCurrHint, OK writes the table
// back, and an OK whose write-back fails keeps the dialog and the working copy open.
TEST(TableEditor, HostedInTheConfirmDialog)
{
    TEditorDoc doc;
    TEditor e(doc, QStringLiteral("CY"));
    e.Copy().WriteField(e.Data(0), QStringLiteral("XM"), QStringLiteral("周九"));
    e.Copy().WriteField(e.Data(0), QStringLiteral("ZS"), QStringLiteral("证书.pdf"));
    // WriteField alone does not make a value count as typed. The mark sends XM to the history on
    // confirm, and that push is the one set to fail.
    e.Copy().SetAsManuValued(e.Data(0), QStringLiteral("XM"));
    doc.History.FailPushes = 1;
    ui::TScriptedDialogs dialogs;
    QString hint;
    // The lambda runs while Execute is still waiting, so the captured hint, editor and document
    // are all alive. The hint is copied out here because the dialog is gone when it is compared.
    dialogs.ModalActions.push_back([&](QDialog& dialog) {
        auto& host = static_cast<ui::TFrmConfirm&>(dialog);
        e.Select(0, QStringLiteral("ZS"));
        host.UpdateActions();
        hint = host.lblHint()->text();
        host.PressOk(); // the history store fails: the dialog stays
        EXPECT_TRUE(dialog.isVisible());
        // The single failure is used up, so this OK writes the table and closes the dialog.
        host.PressOk();
    });
    const bool ok = ui::TFrmConfirm::Execute<TFraTableData>(
        QStringLiteral("项目成员"), e.Frame.get(),
        [](TFraTableData* frame, bool&, QString& text) { text = frame->FindCurrHint(); },
        [](TFraTableData* frame, QString& message) {
            // The host expects a text, not an exception: a message that is not empty is shown and
            // keeps the dialog open, an empty one lets it close.
            try {
                frame->ConfirmTempData(nullptr);
            } catch (const std::exception& error) {
                message = QString::fromUtf8(error.what());
            }
        });
    EXPECT_TRUE(ok);
    EXPECT_EQ(hint, QStringLiteral("请选择附件"));
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Text, QStringLiteral("历史记录文件无法写入"));
    ASSERT_NE(doc.vf->FindTableRow(QStringLiteral("CY")), nullptr);
    // The failed write-back followed by the successful one still leaves three rows.
    EXPECT_EQ(doc.vf->FindTableRow(QStringLiteral("CY"))->Count(), 3);
}
