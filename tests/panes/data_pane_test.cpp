// The data-items pane over tests/data/document/data_pane.xml: display rules, edit styles, the
// value road per item class with its undo step, dependents and history, navigation and the
// hidden-item filter with its queued rebuild.
#include "data_pane_test_helpers.h"
#include "uColor.h"
#include "uDialogSeam.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <QAction>
#include <QApplication>
#include <gtest/gtest.h>

using panes::TFraData;

using panestest::TPaneDoc;

namespace {

// Expected font.Style values. They are compared with the whole style number, so a cell that is
// bold and also struck out matches neither constant.
constexpr int kBold = 1, kStrike = 8;
constexpr int kLeft = 0, kRight = 1;

// One document is put into all the states at once, then each look is asked from the grid's draw
// parameters. No pixels are read, so the test does not depend on fonts or screen.
TEST(DataPane, DisplayRules)
{
    TPaneDoc doc;
    // Hidden rows must be on display here, because Look() needs a grid row and several cases below
    // describe hidden chapters and items.
    doc.ShowAll(true);
    // Not a number, for the case that expects the value of GQ in red.
    doc.Set(QStringLiteral("GQ"), QStringLiteral("12x"));
    doc.Set(QStringLiteral("JE"), QStringLiteral("3.5"));
    doc.Set(QStringLiteral("FL"), QStringLiteral("0.5"));
    doc.Set(QStringLiteral("KGRQ"), QStringLiteral("2024-03-01"));
    doc.Set(QStringLiteral("DW"), QStringLiteral("某单位"));
    doc.Set(QStringLiteral("SFLH"), QStringLiteral("否"));
    // The value was stored through the document and not through the pane, so the test itself asks
    // the handler to update what depends on SFLH.
    doc.h->UpdateRelatedCells(QStringLiteral("SFLH"));
    doc.AddRecord(QStringLiteral("RY"), {QStringLiteral("ZC=工程师")});
    // The error belongs to the table as a whole. RY must turn red by it, while CK, which gets
    // neither a record nor an error here, stays gray.
    doc.vf->SetTableRecordErr(QStringLiteral("RY"), QStringLiteral("第1行：姓名不可为空"));
    doc.BoldCodes = {QStringLiteral("XMMC")};
    doc.Grid().viewport()->update();

    struct TCase {
        const char* What;
        TSFRowItem* Row;
        int Col;
        int Color;
        int Style;
        int Align; // -1: not checked
    };
    // The rows are looked up while the table below is built, so the document must be complete by
    // then.
    auto row = [&](const char* code) { return doc.Row(QString::fromUtf8(code)); };
    const int v = TFraData::kValueCol, c = TFraData::kCodeCol, n = TFraData::kNameCol;
    // Bold climbs from an item to its chapter: only XMMC is in BoldCodes, yet 基本信息 is expected
    // bold as well, while 人员 is not. For hidden and not-applicable rows the strike-out is expected
    // in the name, code and value columns alike.
    const TCase cases[] = {
        {"a hidden chapter", doc.Chapter(QStringLiteral("内部")), n, clGrayText, kStrike, -1},
        {"an item of a hidden chapter", row("NB"), v, clGrayText, kStrike, -1},
        {"a hidden item", row("LHT"), c, clGrayText, kStrike, -1},
        {"a not-applicable item", row("BSY"), v, clGrayText, kStrike, -1},
        {"an empty required text", row("XMMC"), v, clRed, 0, kRight},
        {"an empty optional text", row("BZ"), v, clGrayText, 0, kRight},
        {"a number in error", row("GQ"), v, clRed, 0, kRight},
        {"a number", row("JE"), v, clWindowText, 0, kRight},
        {"a number the dictionary aligns left", row("FL"), v, clWindowText, 0, kLeft},
        {"a date", row("KGRQ"), v, clWindowText, 0, kRight},
        {"an empty date-time", row("TBSJ"), v, clGrayText, 0, kRight},
        {"a table with a record error", row("RY"), v, clRed, 0, kRight},
        {"a table without an error", row("CK"), v, clGrayText, 0, kRight},
        {"a code on the current page", row("XMMC"), c, clWindowText, kBold, -1},
        {"its chapter", doc.Chapter(QStringLiteral("基本信息")), n, clWindowText, kBold, -1},
        {"a chapter without such codes", doc.Chapter(QStringLiteral("人员")), n, clWindowText, 0, -1},
        {"a read-only code", row("DW"), c, clGrayText, 0, -1},
        {"a read-only value", row("DW"), v, clGrayText, 0, -1},
    };
    for (const TCase& t : cases) {
        const TPaneDoc::TLook look = doc.Look(t.Row, t.Col);
        EXPECT_EQ(look.Color, t.Color) << t.What;
        EXPECT_EQ(look.Style, t.Style) << t.What;
        if (t.Align >= 0) {
            EXPECT_EQ(look.Align, t.Align) << t.What;
        }
    }
    // Being hidden changes the font of a chapter but not its background: 内部 is hidden, 人员 is not,
    // and both keep the chapter color.
    for (const char* chapter : {"内部", "人员"})
        EXPECT_EQ(doc.Look(doc.Chapter(QString::fromUtf8(chapter)), n).Back, TFraData::kChapterColor)
            << chapter;

    // BoldCodes still names XMMC, so the option alone must take the style from kBold to 0.
    doc.Pane->actBoldCodeOnCurrPage->setChecked(false);
    EXPECT_EQ(doc.Look(row("XMMC"), c).Style, 0) << "the bold option is off";

    // A bookmark is set by number, row path and code. Its number is drawn in column 0 of that row,
    // and a row without a bookmark draws nothing there.
    doc.vf->SetBookmarkRow(3, doc.d->FindPath(row("JE")), QStringLiteral("JE"));
    EXPECT_EQ(doc.Grid().GetCellDrawText(0, doc.Pane->GridRowOf(row("JE"))), QStringLiteral("3"));
    EXPECT_EQ(doc.Grid().GetCellDrawText(0, doc.Pane->GridRowOf(row("GQ"))), QString());
}

// Each cell is asked two separate things: which editor it shows, and whether typing is accepted. A
// read-only cell still opens its editor, so the full text can be looked at; the refusal comes from
// the grid's ReadOnly state and from SetFieldEditText.
TEST(DataPane, EditStylesAndWhatMayBeTyped)
{
    TPaneDoc doc;
    doc.Set(QStringLiteral("SFLH"), QStringLiteral("否"));
    doc.h->UpdateRelatedCells(QStringLiteral("SFLH"));
    using grid::TSSEditStyle;
    struct TCase {
        const char* Code;
        int Col;
        TSSEditStyle Style;
        // Expected opposite of the grid's ReadOnly(), not the value of `allow`, which must be true
        // in all cases.
        bool Writable;
    };
    const TCase cases[] = {
        {"XMMC", TFraData::kValueCol, TSSEditStyle::esPickList, true}, // keeps history
        {"BZ", TFraData::kValueCol, TSSEditStyle::esSimple, true},
        {"DZ", TFraData::kValueCol, TSSEditStyle::esEllipsis, true}, // longer than 10
        {"SM", TFraData::kValueCol, TSSEditStyle::esEllipsis, true}, // a blob
        {"DW", TFraData::kValueCol, TSSEditStyle::esEllipsis, false}, // read-only, longer than 20
        {"ZZ", TFraData::kValueCol, TSSEditStyle::esEllipsis, true}, // multi-select
        {"SFLH", TFraData::kValueCol, TSSEditStyle::esPickList, true}, // single choice
        {"KGRQ", TFraData::kValueCol, TSSEditStyle::esPickList, true},
        {"TBSJ", TFraData::kValueCol, TSSEditStyle::esPickList, true},
        {"GQ", TFraData::kValueCol, TSSEditStyle::esPickList, true}, // number with history
        {"JE", TFraData::kValueCol, TSSEditStyle::esSimple, true},
        {"RY", TFraData::kValueCol, TSSEditStyle::esEllipsis, false},
        {"BSY", TFraData::kValueCol, TSSEditStyle::esSimple, false}, // not applicable
        {"XMMC", TFraData::kCodeCol, TSSEditStyle::esSimple, false},
        {"XMMC", TFraData::kNameCol, TSSEditStyle::esSimple, false},
    };
    for (const TCase& t : cases) {
        TSFRowItem* row = doc.Row(QString::fromUtf8(t.Code));
        const int gridRow = doc.Pane->GridRowOf(row);
        // Row 0 is not a data row and the view list counts from 0, so the item of grid row n is
        // Items(n - 1). Going on with 0 would ask for index -1.
        ASSERT_GT(gridRow, 0) << t.Code;
        IBasicRow* obj = doc.Grid().ViewList()->Items(gridRow - 1);
        TIntf<ISRowField> field = doc.Grid().GetBindField(obj, t.Col);
        TxFontRec font;
        TxDrawBackParam back;
        EXPECT_EQ(int(doc.Grid().GetEditParam(obj, field.Get(), t.Col, gridRow, font, back)), int(t.Style))
            << t.Code << " column " << t.Col;
        // Starts as false so that a handler which leaves it untouched fails the check.
        bool allow = false;
        doc.Grid().OnFieldCanEdit(field.Get(), obj, allow);
        EXPECT_TRUE(allow) << "every cell opens its editor";
        // ReadOnly() is one state for the whole grid, so it has to be read right after the calls
        // for this cell, before the next case changes it.
        EXPECT_EQ(!doc.Grid().ReadOnly(), t.Writable) << t.Code << " column " << t.Col;
        if (!t.Writable) {
            // The call gets a row but no column. For the code and name cells of XMMC it must
            // therefore also return false while the grid is read-only, although the value cell of
            // the same row is writable.
            EXPECT_FALSE(doc.Pane->SetFieldEditText(row, QStringLiteral("1")));
        }
    }
    EXPECT_EQ(doc.Stored(QStringLiteral("DW")), QString()) << "a read-only item is never written";
    EXPECT_EQ(doc.Stored(QStringLiteral("BSY")), QString()) << "nor a not-applicable one";
}

// An edit through the pane must give one undo step, one value row in the table of its class and
// one change event. A single Undo then has to remove that row again.
TEST(DataPane, TypedValuesTakeOneStepPerClass)
{
    TPaneDoc doc;
    struct TCase {
        const char* Code;
        const char* Text;
        // Pointers to members choose the value table, so one loop serves integer, float, string
        // and blob items. Dates and date-times use the float table, like JE, but GetValue() still
        // gives them back as text.
        TSFRowField* TDmlValue::*CodeField;
        TSFRowField* TDmlValue::*AutoField;
        const char* Stored;
    };
    const TCase cases[] = {
        {"GQ", "120", &TDmlValue::sd_IntProp_Code, &TDmlValue::sd_IntProp_AutoInputed, "120"},
        {"JE", "3.5", &TDmlValue::sd_FloatProp_Code, &TDmlValue::sd_FloatProp_AutoInputed, "3.5"},
        {"KGRQ", "2024-05-06", &TDmlValue::sd_FloatProp_Code, &TDmlValue::sd_FloatProp_AutoInputed,
            "2024-05-06"},
        {"TBSJ", "2024-05-06 09:30:00", &TDmlValue::sd_FloatProp_Code, &TDmlValue::sd_FloatProp_AutoInputed,
            "2024-05-06 09:30:00"},
        {"BZ", "备注文字", &TDmlValue::sd_StrProp_Code, &TDmlValue::sd_StrProp_AutoInputed, "备注文字"},
        {"SM", "很长的说明", &TDmlValue::sd_BlobProp_Code, &TDmlValue::sd_BlobProp_AutoInputed, "很长的说明"},
    };
    for (const TCase& t : cases) {
        const QString code = QString::fromUtf8(t.Code);
        // Both records keep growing over the document's life, so they are emptied for the counts
        // to belong to this edit alone.
        doc.Steps.clear();
        doc.Changed.clear();
        doc.Pane->SetFieldEditText(doc.Row(code), QString::fromUtf8(t.Text));
        // Exactly one caption, also for JE, whose edit recalculates ZJE: updating dependents must
        // not start a step of its own.
        EXPECT_EQ(doc.Steps, QStringList {QStringLiteral("编辑数据项值")}) << t.Code;
        TSFRowItem* valueRow = doc.vf->FindPropRow(doc.vf->*t.CodeField, code);
        ASSERT_NE(valueRow, nullptr) << t.Code;
        EXPECT_EQ(doc.vf->GetValue(valueRow), QString::fromUtf8(t.Stored)) << t.Code;
        EXPECT_TRUE(valueRow->GetPropAsBoolean(doc.vf->*t.AutoField)) << t.Code;
        // Asserted, not just expected, because the next check reads element 0.
        ASSERT_EQ(doc.Changed.size(), 1u) << t.Code;
        EXPECT_EQ(doc.Changed[0].value(0), code) << "the edited item comes first";
        EXPECT_FALSE(doc.Pane->RowEditing());
        doc.vf->sd.CmdMgr()->Undo();
        // The row did not exist before the edit, so undo must take it out entirely, not leave it
        // with an empty value.
        EXPECT_EQ(doc.vf->FindPropRow(doc.vf->*t.CodeField, code), nullptr) << t.Code << " undone";
    }

    // The dependents come after the item, in the order the handler visits them.
    doc.Changed.clear();
    // The fixture gives ZJE the expression [JE*2], so typing 4 into JE stores 8 in ZJE, and the
    // event lists JE before ZJE.
    doc.Pane->SetFieldEditText(doc.Row(QStringLiteral("JE")), QStringLiteral("4"));
    EXPECT_EQ(doc.Changed.at(0), (QStringList {"JE", "ZJE"}));
    EXPECT_EQ(doc.Stored(QStringLiteral("ZJE")), QStringLiteral("8"));
    // A wait cursor set during the edits must have been taken off again.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(DataPane, AttachmentTextRenamesOrDropsTheFile)
{
    TPaneDoc doc;
    // Must exist before the first edit, so that the message lands in Messages, where the test can
    // read it.
    ui::TScriptedDialogs dialogs;
    // Without a file a typed name has nothing to rename: refused with a message, nothing written.
    doc.Pane->SetFieldEditText(doc.Row(QStringLiteral("FJ")), QStringLiteral("项目批文"));
    ASSERT_EQ(dialogs.Messages.size(), 1u);
    EXPECT_EQ(dialogs.Messages[0].Text, QStringLiteral("请选择附件"));
    EXPECT_EQ(doc.vf->FindPropRow(doc.vf->sd_StrProp_Code, QStringLiteral("FJ")), nullptr);

    // FindPropRow has just returned null for FJ; GetPropRow makes the row. An attachment is then
    // built by hand from three parts: the display name in the value row, the file name row and the
    // file data row that belong to it.
    TSFRowItem* valueRow = doc.vf->GetPropRow(doc.vf->sd_StrProp_Code, QStringLiteral("FJ"));
    doc.vf->PostValue(valueRow, QStringLiteral("资质.pdf"));
    doc.vf->PostValue(doc.vf->GetAsFileNameRow(valueRow), QStringLiteral("/t/资质.pdf"));
    doc.vf->sd.SaveBlobString(
        QStringLiteral("PDF"), doc.vf->GetAsFileDataRow(valueRow), doc.vf->sd_BlobProp_Value);

    // With a file present, typed text goes to the file name row, while the value row keeps 资质.pdf.
    doc.Pane->SetFieldEditText(doc.Row(QStringLiteral("FJ")), QStringLiteral("/t/新名.pdf"));
    EXPECT_EQ(doc.vf->GetValue(doc.vf->FindAsFileNameRow(valueRow)), QStringLiteral("/t/新名.pdf"));
    EXPECT_EQ(doc.vf->GetValue(valueRow), QStringLiteral("资质.pdf")) << "the display name stays";

    // Empty text deletes the attachment's value row. The old valueRow pointer is not used from
    // here on; the row is looked up again by code after the undo.
    doc.Pane->SetFieldEditText(doc.Row(QStringLiteral("FJ")), QString());
    EXPECT_EQ(doc.vf->FindPropRow(doc.vf->sd_StrProp_Code, QStringLiteral("FJ")), nullptr);
    doc.vf->sd.CmdMgr()->Undo();
    ASSERT_NE(doc.vf->FindPropRow(doc.vf->sd_StrProp_Code, QStringLiteral("FJ")), nullptr);
    // Still the one message from the refused edit at the start.
    EXPECT_EQ(dialogs.Messages.size(), 1u) << "an attachment with its file asks nothing";
}

// History is filed under the item's name, not its code. A value is kept only if the item uses
// history, has a name and shows no error once the edit is done.
TEST(DataPane, HistoryKeepsValuesWithoutErrorAndWithAName)
{
    TPaneDoc doc;
    struct TCase {
        const char* Code;
        const char* Text;
        bool Pushed;
    };
    // The order matters for XMMC: the first case gives it a text, so the second really empties a
    // value.
    const TCase cases[] = {
        {"XMMC", "道路工程", true},
        {"XMMC", "", true}, // an emptied value counts
        {"GQ", "90", true},
        {"GQ", "九十", false}, // an error after the edit
        {"BZ", "no history", false},
        {"WM", "nameless", false},
    };
    for (const TCase& t : cases) {
        const QString code = QString::fromUtf8(t.Code);
        // Emptied each time, otherwise 90 from the earlier GQ case would still be there when 九十 is
        // checked.
        doc.History.Values.clear();
        doc.Pane->SetFieldEditText(doc.Row(code), QString::fromUtf8(t.Text));
        const QString name = doc.d->GetRowName(doc.Row(code));
        // value() only reads and adds no key, so the isEmpty() check below is not disturbed by
        // this lookup.
        EXPECT_EQ(doc.History.Values.value(name).contains(QString::fromUtf8(t.Text)), t.Pushed)
            << t.Code << " " << t.Text;
        if (!t.Pushed) {
            // Looks at the whole history, so a value filed under some other name is caught too.
            EXPECT_TRUE(doc.History.Values.isEmpty()) << t.Code;
        }
    }
}

// The change event comes after the value has been written. An exception from it must reach the
// caller, but the editing flag and the cursor have to be restored on the way out.
TEST(DataPane, AFailingHandlerRestoresFlagsAndCursor)
{
    TPaneDoc doc;
    // Replaces the recording callback of the fixture, so doc.Changed gets nothing in this test.
    doc.Pane->OnRowValueChanged
        = [](TFraData*, const QList<TSFRowItem*>&) { throw Exception(QStringLiteral("坏")); };
    EXPECT_THROW(doc.Pane->SetFieldEditText(doc.Row(QStringLiteral("BZ")), QStringLiteral("x")), Exception);
    EXPECT_FALSE(doc.Pane->RowEditing());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(doc.Stored(QStringLiteral("BZ")), QStringLiteral("x")) << "the write stays in its step";
}

TEST(DataPane, LocateCodeFindsShownItemsAndTablesOnly)
{
    TPaneDoc doc;
    // Covers items of the string, blob, integer and float classes, dates and a table, since the
    // search must not depend on where a value is stored.
    for (const char* code : {"XMMC", "SM", "GQ", "JE", "KGRQ", "TBSJ", "RY"}) {
        EXPECT_TRUE(doc.Pane->LocateCode(QString::fromUtf8(code))) << code;
        EXPECT_EQ(doc.Pane->CurrCode(), QString::fromUtf8(code));
    }
    EXPECT_FALSE(doc.Pane->LocateCode(QStringLiteral("xmmc"))) << "codes compare exactly";
    EXPECT_FALSE(doc.Pane->LocateCode(QStringLiteral("基本信息"))) << "a chapter is never matched";
    EXPECT_FALSE(doc.Pane->LocateCode(QStringLiteral("LHT"))) << "a hidden item is not shown";

    const int chapterRow = doc.Pane->GridRowOf(doc.Chapter(QStringLiteral("人员")));
    // CK passes the filter but has no grid row while its chapter is collapsed. LocateCode must
    // report false and must not open the chapter to reach it.
    doc.Grid().ViewList()->Collapse(chapterRow - 1, false);
    EXPECT_FALSE(doc.Pane->LocateCode(QStringLiteral("CK"))) << "inside a collapsed chapter";
    EXPECT_FALSE(doc.Shown(doc.Row(QStringLiteral("CK"))));
}

TEST(DataPane, TabGoesToTheValueOfTheNextRow)
{
    TPaneDoc doc;
    ASSERT_TRUE(doc.Pane->LocateCode(QStringLiteral("GQ")));
    const int row = doc.Grid().Row();
    // Starts in the code column on purpose. A plain step to the right would stay in this row,
    // whereas the expected target is the last column of the row below.
    doc.Grid().GoToCell(TFraData::kCodeCol, row, true, true);
    // False is expected although the cell has already moved: the checks after it read the new
    // position.
    EXPECT_FALSE(doc.Grid().OnTabSelectCell());
    EXPECT_EQ(doc.Grid().Row(), row + 1);
    EXPECT_EQ(doc.Grid().Col(), doc.Grid().ColCount() - 1);
}

// An edit of a code that the filter depends on may change which rows are shown. The rebuild is put
// off to the idle service, so rows do not move while an edit is still running.
TEST(DataPane, ActionCodeEditsQueueOneRebuild)
{
    TPaneDoc doc;
    EXPECT_TRUE(doc.Pane->FilterActionCodes().contains(QStringLiteral("SFLH")));
    TSFRowItem* hidden = doc.Row(QStringLiteral("LHT"));
    EXPECT_FALSE(doc.Shown(hidden));
    ASSERT_TRUE(doc.Pane->LocateCode(QStringLiteral("SFLH")));
    const int before = doc.Pane->GridRowOf(doc.Row(QStringLiteral("SFLH")));

    // 否 and then 是: the rows must follow the last value, which brings LHT into view.
    doc.Pane->SetFieldEditText(doc.Row(QStringLiteral("SFLH")), QStringLiteral("否"));
    doc.Pane->SetFieldEditText(doc.Row(QStringLiteral("SFLH")), QStringLiteral("是"));
    // Appended notes each call, even a repeated one for the same responser, so a size of 1 proves
    // that the pane itself did not ask twice.
    ASSERT_EQ(doc.IdleService.Appended.size(), 1u) << "the second edit finds the rebuild queued";
    EXPECT_EQ(doc.IdleService.Appended[0].Delay, TFraData::kRefreshDelayMs);
    EXPECT_FALSE(doc.Shown(hidden)) << "nothing changes before the idle moment";

    doc.IdleService.RunAll();
    EXPECT_FALSE(doc.Pane->RefreshQueued());
    EXPECT_TRUE(doc.Shown(hidden));
    EXPECT_EQ(doc.Pane->CurrCode(), QStringLiteral("SFLH")) << "the edited row stays selected";
    // LHT has come in, but below SFLH, so the grid row of SFLH stays the same.
    EXPECT_EQ(doc.Pane->GridRowOf(doc.Row(QStringLiteral("SFLH"))), before);

    // Other items repaint only.
    doc.Pane->SetFieldEditText(doc.Row(QStringLiteral("BZ")), QStringLiteral("x"));
    // Appended does not shrink when the jobs run, so this 1 is the entry from before and BZ has
    // added none.
    EXPECT_EQ(doc.IdleService.Appended.size(), 1u);

    // Showing hidden codes shows them at once and queues nothing.
    EXPECT_FALSE(doc.Shown(doc.Row(QStringLiteral("NB"))));
    doc.Pane->actShowHideCodes->trigger();
    // NB lies in a hidden chapter, and Shown() also needs that chapter open. Expanding all leaves
    // only the filter to be tested.
    grid::TSGridUtils::ExpandAll(&doc.Grid());
    EXPECT_TRUE(doc.Shown(doc.Row(QStringLiteral("NB"))));
    doc.Pane->SetFieldEditText(doc.Row(QStringLiteral("SFLH")), QStringLiteral("否"));
    // With hidden codes on display the value of SFLH cannot change which rows are shown, so no
    // rebuild is needed.
    EXPECT_EQ(doc.IdleService.Appended.size(), 1u);
}

TEST(DataPane, TheRebuiltRowKeepsItsDistanceFromTheTop)
{
    TPaneDoc doc;
    // Low enough that the rows do not fit, otherwise the grid could not scroll and TopRow could
    // not move.
    doc.Pane->resize(600, 160);
    doc.Pane->show();
    ASSERT_TRUE(doc.Pane->LocateCode(QStringLiteral("KGRQ")));
    const int before = doc.Pane->GridRowOf(doc.Row(QStringLiteral("KGRQ")));
    // Puts KGRQ two rows below the top. If it stood at row 10 with top row 8, the inserted LHT
    // moves it to 11 and the top row must become 9.
    doc.Grid().SetTopRow(before - 2);
    // Read back, so that the later check compares with the top row the grid really took.
    const int top = doc.Grid().TopRow();
    doc.Pane->actShowHideCodes->trigger(); // LHT appears above KGRQ
    const int after = doc.Pane->GridRowOf(doc.Row(QStringLiteral("KGRQ")));
    EXPECT_EQ(after, before + 1);
    EXPECT_EQ(doc.Pane->CurrCode(), QStringLiteral("KGRQ"));
    EXPECT_EQ(doc.Grid().TopRow(), top + 1);
}

TEST(DataPane, CtrlExpandsEveryChapterOfTheLevel)
{
    TPaneDoc doc;
    doc.Pane->show();
    grid::TSGridUtils::CollapseAll(&doc.Grid());
    // Ctrl has to be down while Expand runs: one call for 基本信息 must then open 人员 too, which holds
    // RY.
    QTest::keyPress(&doc.Grid(), Qt::Key_Control, Qt::ControlModifier);
    doc.Grid().ViewList()->Expand(doc.Pane->GridRowOf(doc.Chapter(QStringLiteral("基本信息"))) - 1, false);
    // Released before the collapse below, which must act on one chapter only.
    QTest::keyRelease(&doc.Grid(), Qt::Key_Control, Qt::NoModifier);
    EXPECT_TRUE(doc.Shown(doc.Row(QStringLiteral("XMMC"))));
    EXPECT_TRUE(doc.Shown(doc.Row(QStringLiteral("RY")))) << "the other chapter of the level";

    // Without Ctrl only the one chapter changes.
    doc.Grid().ViewList()->Collapse(doc.Pane->GridRowOf(doc.Chapter(QStringLiteral("人员"))) - 1, false);
    EXPECT_FALSE(doc.Shown(doc.Row(QStringLiteral("RY"))));
    EXPECT_TRUE(doc.Shown(doc.Row(QStringLiteral("XMMC"))));
}

TEST(DataPane, AMegabyteValueIsDrawn)
{
    TPaneDoc doc;
    doc.Pane->show();
    // 1 << 20 is 1,048,576 characters, stored in full; drawing the cell must cope with that
    // length.
    doc.Pane->SetFieldEditText(doc.Row(QStringLiteral("SM")), QString(1 << 20, u'字'));
    QImage image(doc.Grid().viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // Declared after the image so that it is destroyed first; a QPainter must not outlive the
    // device it paints on. The pixels are not compared.
    QPainter painter(&image);
    doc.Grid().viewport()->render(&painter);
    EXPECT_EQ(doc.Stored(QStringLiteral("SM")).size(), 1 << 20);
}

TEST(DataPane, SelectionEventsTellRowFromColumn)
{
    TPaneDoc doc;
    int rows = 0, fields = 0;
    // Attached after the fixture has loaded the data, so selection events from loading are not
    // counted.
    doc.Pane->OnDataRowChanged = [&](TFraData*) { ++rows; };
    doc.Pane->OnDataFieldChanged = [&](TFraData*) { ++fields; };
    const int gq = doc.Pane->GridRowOf(doc.Row(QStringLiteral("GQ")));
    doc.Grid().GoToCell(TFraData::kValueCol, gq, true, true);
    EXPECT_EQ(rows, 1);
    doc.Grid().GoToCell(TFraData::kNameCol, gq, true, true);
    EXPECT_EQ(rows, 1);
    // The total after both moves: the first changed the row and raised no field event, the second
    // changed only the column.
    EXPECT_EQ(fields, 1);
    doc.Grid().GoToCell(TFraData::kNameCol, gq + 1, true, true);
    EXPECT_EQ(rows, 2);
}

} // namespace
