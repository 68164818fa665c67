// Cell editing of the tree grid (undo steps, cleared numbers, refused writes) and its clipboard
// work (rows, ranges, the parsed text, the row format of this process).
#include "sgrid_test_helpers.h"

#include "uExtInplaceEdit.h"
#include "uSCommand.h"

#include <QClipboard>
#include <QMimeData>

namespace {

using namespace sgridtest;

// Turns on the dataset's log for the undo steps and shows the grid so that its editor can become
// visible. Edit types into a cell and closes the editor, and closing is what writes the text;
// tests that need the editor still open call TypeIntoCell themselves. Column 2 is the name, column
// 3 the quantity.
struct TEditFixture : TGridFixture {
    explicit TEditFixture(const QString& tree)
        : TGridFixture(tree)
    {
        Db.Ds.EnableLog = true;
        Show();
    }
    // Types into a cell and leaves it.
    bool Edit(int col, int row, const QString& text)
    {
        if (!TypeIntoCell(col, row, text))
            return false;
        Grid->HideInplaceEditor();
        return true;
    }
    // The code must exist in the tree, as the result of Find is used at once.
    QString Text(const QString& code, TSFRowField* field) { return Db.Find(code)->GetPropAsString(field); }
};

// Records the caption of each transaction: two edits must give two captions, each made of the
// column's title and the typed text. One Undo then takes back B's name and leaves A's.
TEST(SGridEditing, EachEditIsOneUndoStepNamedAfterColumnAndText)
{
    TEditFixture f(QStringLiteral("A,B"));
    QStringList captions;
    f.Db.Ds.CmdMgr()->SetOnStartTrans([&](const QString& caption, void*) { captions << caption; });
    ASSERT_TRUE(f.Edit(2, 1, QStringLiteral("甲方")));
    ASSERT_TRUE(f.Edit(2, 2, QStringLiteral("乙方")));
    EXPECT_EQ(
        captions, (QStringList {QStringLiteral("名称列输入：甲方"), QStringLiteral("名称列输入：乙方")}));
    EXPECT_EQ(f.Text(QStringLiteral("A"), f.Db.Name), QStringLiteral("甲方"));
    ASSERT_TRUE(f.Db.Ds.CmdMgr()->Undo());
    EXPECT_EQ(f.Text(QStringLiteral("B"), f.Db.Name), QString());
    EXPECT_EQ(f.Text(QStringLiteral("A"), f.Db.Name), QStringLiteral("甲方")) << "one edit per step";
}

// An emptied number cell writes the text 0, an emptied text cell an empty string. The handler sees
// the value on its way to the field and returns true to let it through.
TEST(SGridEditing, ClearedNumberWritesZeroAndClearedTextWritesEmpty)
{
    TEditFixture f(QStringLiteral("A"));
    ASSERT_TRUE(f.Edit(3, 1, QStringLiteral("12.5")));
    EXPECT_EQ(f.Db.Find(QStringLiteral("A"))->GetPropAsFloat(f.Db.Qty), 12.5);
    QString written;
    f.Grid->OnSetFieldEditText = [&](ISRowField*, IBasicRow*, QString& value) {
        written = value;
        return true;
    };
    ASSERT_TRUE(f.Edit(3, 1, QString()));
    EXPECT_EQ(written, QStringLiteral("0"));
    EXPECT_EQ(f.Db.Find(QStringLiteral("A"))->GetPropAsFloat(f.Db.Qty), 0);
    // Typing x first makes written non-empty, so the empty value checked below must come from the
    // second write.
    ASSERT_TRUE(f.Edit(2, 1, QStringLiteral("x")));
    ASSERT_TRUE(f.Edit(2, 1, QString()));
    EXPECT_EQ(written, QString());
}

// Goes through three ways of leaving a cell without a write. The count of transaction starts stays
// 0 throughout, so a refused edit does not leave an empty undo step either.
TEST(SGridEditing, NothingIsWrittenDuringUndoOrUnmodifiedOrRefused)
{
    TEditFixture f(QStringLiteral("A"));
    int starts = 0;
    f.Db.Ds.CmdMgr()->SetOnStartTrans([&](const QString&, void*) { ++starts; });
    // Opened and left without typing.
    f.Grid->GoToCell(2, 1, true, true);
    QTest::keyClick(f.Grid.get(), Qt::Key_F2);
    ASSERT_TRUE(f.Grid->InplaceEditor()->isVisible());
    f.Grid->HideInplaceEditor();
    EXPECT_EQ(starts, 0);
    // Replaying.
    ASSERT_TRUE(f.TypeIntoCell(2, 1, QStringLiteral("x")));
    // The text is modified, so it is the undo state that holds back the write. General is restored
    // at once, or the refusal below would run under undo too.
    f.Db.Ds.CmdState = cdsUndo;
    f.Grid->HideInplaceEditor();
    f.Db.Ds.CmdState = cdsGeneral;
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(f.Text(QStringLiteral("A"), f.Db.Name), QString());
    // Refused by the host: the row keeps its text, editing ends.
    f.Grid->OnSetFieldEditText = [](ISRowField*, IBasicRow*, QString&) { return false; };
    ASSERT_TRUE(f.TypeIntoCell(2, 1, QStringLiteral("y")));
    f.Grid->HideInplaceEditor();
    EXPECT_EQ(f.Text(QStringLiteral("A"), f.Db.Name), QString());
    EXPECT_FALSE(f.Grid->IsEditing());
    EXPECT_EQ(starts, 0);
}

// The exception leaves through HideInplaceEditor, and the guard against re-entry must be cleared
// on that way out. The second edit proves it: with the guard still set, z would not be written.
TEST(SGridEditing, AThrowingHostEndsTheWriteWithTheGuardCleared)
{
    TEditFixture f(QStringLiteral("A"));
    // The return type is spelled out because a body that only throws is deduced as void, which
    // does not fit a handler returning bool.
    f.Grid->OnSetFieldEditText
        = [](ISRowField*, IBasicRow*, QString&) -> bool { throw Exception(QStringLiteral("refused")); };
    ASSERT_TRUE(f.TypeIntoCell(2, 1, QStringLiteral("x")));
    EXPECT_THROW(f.Grid->HideInplaceEditor(), Exception);
    f.Grid->OnSetFieldEditText = {};
    ASSERT_TRUE(f.Edit(2, 1, QStringLiteral("z")));
    EXPECT_EQ(f.Text(QStringLiteral("A"), f.Db.Name), QStringLiteral("z"))
        << "the next write is not taken for re-entry";
}

// Setting allow to false keeps the editor from opening at all. With the handler gone, a copy marks
// row 1, and opening an editor on row 2 clears the marks.
TEST(SGridEditing, FieldCanEditFalseNeverOpensAndOpeningDropsRowMarks)
{
    TEditFixture f(QStringLiteral("A,B"));
    f.Grid->OnFieldCanEdit = [](ISRowField*, IBasicRow*, bool& allow) { allow = false; };
    EXPECT_FALSE(f.TypeIntoCell(2, 1, QStringLiteral("x")));
    f.Grid->OnFieldCanEdit = {};
    f.Grid->GoToCell(2, 1, true, true);
    ASSERT_TRUE(f.Grid->CopySelectedDataToClipboard(true, false));
    EXPECT_TRUE(f.Grid->HaveObjOnClipboard());
    EXPECT_TRUE(f.TypeIntoCell(2, 2, QStringLiteral("x")));
    EXPECT_EQ(TGridPasteData::Instance().RowCount(), 0);
}

// Follows a picked value to the field: the style event makes the name cell a pick list, the list
// event fills it from comma-separated text, and the pick event may change the value before it
// enters the editor. Closing the editor then writes it like typed text.
TEST(SGridEditing, DropDownListAndPickedValueGoThroughTheFieldEvents)
{
    TEditFixture f(QStringLiteral("A,B"));
    f.Grid->OnGetFieldEditStyle = [&](ISRowField* field, IBasicRow*, grid::TSSEditStyle& style) {
        if (field == static_cast<ISRowField*>(f.Db.Name))
            style = grid::TSSEditStyle::esPickList;
    };
    std::vector<QString> asked;
    f.Grid->OnGetFieldPickList = [&](ISRowField*, IBasicRow* row, QWidget*&, int&, QString& simpleText) {
        asked.push_back(f.RowCode(row));
        simpleText = QStringLiteral("甲级,乙级,丙级");
    };
    std::vector<std::pair<int, QString>> picked;
    f.Grid->OnGetFieldPickValue
        = [&](ISRowField*, IBasicRow* row, int index, QString& value, bool accept, bool& setEditText) {
              EXPECT_EQ(f.RowCode(row), QStringLiteral("B"));
              // Recorded before the suffix is added, so picked holds 乙级 while the editor gets
              // 乙级资质.
              picked.emplace_back(index, value);
              if (accept)
                  value = value + QStringLiteral("资质");
              setEditText = true;
          };
    const int row = f.RowOf(QStringLiteral("B"));
    ASSERT_TRUE(f.TypeIntoCell(2, row, QStringLiteral("x")));
    auto* editor = dynamic_cast<TExtInplaceEdit*>(f.Grid->InplaceEditor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->EditStyle(), grid::TSSEditStyle::esPickList);
    // Alt+Down opens the list; pressed again below, it closes the list and takes the current row,
    // where 1 is the second entry.
    QTest::keyClick(editor, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(editor->ListVisible());
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), QStringLiteral("B"));
    editor->DefaultPickList()->setCurrentRow(1);
    QTest::keyClick(editor, Qt::Key_Down, Qt::AltModifier);
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0].first, 1);
    EXPECT_EQ(picked[0].second, QStringLiteral("乙级"));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("乙级资质"));
    f.Grid->HideInplaceEditor();
    EXPECT_EQ(f.Text(QStringLiteral("B"), f.Db.Name), QStringLiteral("乙级资质"));
}

// The rows are clicked as C, A1, A but come out as A, A1, C. The second argument of the copy marks
// them as cut, which the paste data hands back in asCut.
TEST(SGridClipboard, SelectedRowsCopyInTreeOrder)
{
    TEditFixture f(QStringLiteral("A(A1),B,C"));
    for (const char* code : {"C", "A1", "A"})
        f.Grid->ClickSelect(f.RowOf(QString::fromLatin1(code)) - 1, false);
    ASSERT_TRUE(f.Grid->CopySelectedDataToClipboard(false, true));
    const QStringList lines = QGuiApplication::clipboard()->text().split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("A\t")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("A1\t")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("C\t")));
    bool asCut = false;
    QString text;
    std::vector<TIntf<IBasicRow>> rows;
    f.Grid->GetPasteDataFromClipboard(asCut, text, rows);
    EXPECT_TRUE(asCut);
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_TRUE(TGridPasteData::Instance().AsPasteRow(f.Grid.get(), f.Db.Find(QStringLiteral("B"))) == false);
}

TEST(SGridClipboard, CellRangeEndingOnTheLastRowIncludesIt)
{
    TEditFixture f(QStringLiteral("A,B,C"));
    f.Grid->SetOptions(f.Grid->Options() | goRangeSelect);
    f.Grid->GoToCell(1, 2, true, true);
    // False as the third argument keeps the anchor at column 1, row 2 and stretches the range to
    // column 2, row 3. The names are empty, so each line is a code and a tab, and no line break
    // follows the last.
    f.Grid->GoToCell(2, 3, false, true);
    ASSERT_TRUE(f.Grid->CopySelectedDataToClipboard(false, false));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("B\t\r\nC\t"));
}

// Spaces stay inside a cell, tabs part cells, and CR, LF and CRLF each end a row. Inside quotes a
// line break is kept and a doubled quote stands for one; two tabs in a row leave an empty cell
// between them.
TEST(SGridClipboard, ParsedTextKeepsBlanksAndQuotedCells)
{
    struct TCase {
        QString Text;
        std::vector<QStringList> Rows;
    };
    const TCase cases[] = {
        {QStringLiteral("a b\tc\r\nd\te f"),
            {{QStringLiteral("a b"), QStringLiteral("c")}, {QStringLiteral("d"), QStringLiteral("e f")}}},
        {QStringLiteral("x\ry\nz"), {{QStringLiteral("x")}, {QStringLiteral("y")}, {QStringLiteral("z")}}},
        {QStringLiteral("\"line\r\nbreak\"\t\"say \"\"hi\"\"\""),
            {{QStringLiteral("line\r\nbreak"), QStringLiteral("say \"hi\"")}}},
        {QStringLiteral("a\t\tb"), {{QStringLiteral("a"), QString(), QStringLiteral("b")}}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TGridPasteData::ParseText(c.Text), c.Rows) << c.Text.toStdString();
}

// Replaces the clipboard twice, once with a foreign format and once with plain text. Both times
// the row marks must go, and the plain text comes back as text without rows.
TEST(SGridClipboard, OutsideTextOrAnotherRunsFormatDropsTheMarks)
{
    TEditFixture f(QStringLiteral("A,B"));
    f.Grid->GoToCell(2, 1, true, true);
    ASSERT_TRUE(f.Grid->CopySelectedDataToClipboard(true, false));
    ASSERT_TRUE(f.Grid->HaveObjOnClipboard());
    auto* other = new QMimeData();
    other->setData(QStringLiteral("{00000000-0000-0000-0000-000000000001}"), QByteArray(34, '\0'));
    // The clipboard takes ownership of the QMimeData, so nothing here deletes it.
    QGuiApplication::clipboard()->setMimeData(other);
    EXPECT_FALSE(TGridPasteData::Instance().CheckClipboard()) << "another run's format is not ours";
    EXPECT_EQ(TGridPasteData::Instance().RowCount(), 0);
    // Marks a row again, since the check above has just dropped the marks and the second half
    // needs some to lose.
    ASSERT_TRUE(f.Grid->CopySelectedDataToClipboard(true, false));
    QGuiApplication::clipboard()->setText(QStringLiteral("outside"));
    EXPECT_FALSE(f.Grid->HaveObjOnClipboard());
    bool asCut = true;
    QString text;
    std::vector<TIntf<IBasicRow>> rows;
    f.Grid->GetPasteDataFromClipboard(asCut, text, rows);
    EXPECT_EQ(text, QStringLiteral("outside"));
    EXPECT_TRUE(rows.empty());
}

} // namespace

TEST(SGridEditing, AnEmptyCellWithoutCheckBoxesOpensAFullWidthEditor)
{
    // Every field owns a (by default visible, centred) check-box list; with no boxes in it, an
    // empty cell must still give its editor the cell's width, and every typed key must arrive.
    TEditFixture f(QStringLiteral("A"));
    f.Grid->GoToCell(2, 1, true, true);
    const QRect cell = f.Grid->CellRect(2, 1);
    QTest::keyClick(f.Grid.get(), Qt::Key_F2);
    QPlainTextEdit* editor = f.Grid->InplaceEditor();
    ASSERT_TRUE(editor && editor->isVisible());
    // Half the cell's width leaves room for margins but fails for an editor squeezed to the width
    // of a character.
    EXPECT_GE(editor->width(), cell.width() / 2);
    const QString text = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123");
    QTest::keyClicks(editor, text);
    EXPECT_EQ(editor->toPlainText(), text);
    EXPECT_LE(editor->height(), 3 * cell.height()) << "one line of text, not a character per line";
    f.Grid->HideInplaceEditor();
    EXPECT_EQ(f.Text(QStringLiteral("A"), f.Db.Name), text);
}

TEST(SGridEditing, EnterWritesTheEditAndMovesOnAltLettersNeverType)
{
    // In the tree grid's editor Enter moves on as Tab does, the text written; Ctrl+Enter stays
    // the line break, and a letter with Alt is a menu's hot key, never text.
    TEditFixture f(QStringLiteral("A,B"));
    ASSERT_TRUE(f.TypeIntoCell(2, 1, QStringLiteral("ab")));
    QPlainTextEdit* editor = f.Grid->InplaceEditor();
    // Neither Alt letter may change ab; Ctrl+Enter then breaks the line and c lands on the second
    // one.
    QTest::keyClick(editor, Qt::Key_G, Qt::AltModifier);
    QTest::keyClick(editor, Qt::Key_N, Qt::AltModifier);
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral("c"));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("ab\nc"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_FALSE(f.Grid->EditorMode());
    EXPECT_EQ(f.Text(QStringLiteral("A"), f.Db.Name), QStringLiteral("ab\nc"));
    // The row stays the same because column 3 still follows column 2 in it.
    EXPECT_EQ(f.Grid->Row(), 1);
    EXPECT_EQ(f.Grid->Col(), 3) << "on to the next cell, as Tab";
}
