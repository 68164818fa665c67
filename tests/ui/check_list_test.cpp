// The check-list frame: comma-text and list forms, "请选择", checking a multi-selection at once,
// moves and their pairs.
#include "dialog_test_helpers.h"
#include "uCommaText.h"
#include "uFraCheckList.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace ui;
using uitest::Idle;

namespace {

// The dialog must hold a check-list frame: the result of the search is dereferenced without a test
// for null.
TFraCheckList& Frame(QDialog& dialog)
{
    return *dialog.findChild<TFraCheckList*>();
}

// An unchecked cast, valid because TFraCheckList::Execute shows its frame in a TFrmConfirm.
TFrmConfirm& Confirm(QDialog& dialog)
{
    return static_cast<TFrmConfirm&>(dialog);
}

// Clears first, so the given rows are the whole selection afterwards. The rows must exist, as
// item() answers null beyond the end. The current row is not moved.
void SelectRows(QListWidget& box, std::initializer_list<int> rows)
{
    box.clearSelection();
    for (int row : rows)
        box.item(row)->setSelected(true);
}

} // namespace

TEST(CheckList, CommaTextsWithCommasAndBlanksSurviveAndAnUnchangedSelectionAnswersFalse)
{
    TScriptedDialogs script;
    // One item holds a comma and another a blank, the two characters that would split an item if
    // the comma text did not quote it.
    const QString items
        = CommaText({QStringLiteral("土方, 开挖"), QStringLiteral("混凝土 浇筑"), QStringLiteral("钢筋")});
    QString checked = CommaText({QStringLiteral("混凝土 浇筑")});
    const QString before = checked;
    script.ModalActions.push_back([](QDialog& dialog) {
        QListWidget* box = Frame(dialog).CheckListBox1;
        EXPECT_EQ(box->count(), 3);
        EXPECT_EQ(box->item(0)->text(), QStringLiteral("土方, 开挖"));
        EXPECT_EQ(box->item(1)->checkState(), Qt::Checked);
        Confirm(dialog).btnOk()->click();
    });
    // OK was pressed, yet the answer is false, because the checked set is the one passed in; true
    // therefore means "changed", not just "confirmed".
    EXPECT_FALSE(TFraCheckList::Execute(QStringLiteral("选择"), items, checked, false));
    EXPECT_EQ(checked, before);

    script.ModalActions.push_back([](QDialog& dialog) {
        // This run starts from the checked second item, so ticking the first makes two. The result
        // lists them in the order of the items, not of the ticks.
        Frame(dialog).CheckListBox1->item(0)->setCheckState(Qt::Checked);
        Confirm(dialog).btnOk()->click();
    });
    EXPECT_TRUE(TFraCheckList::Execute(QStringLiteral("选择"), items, checked, false));
    EXPECT_EQ(
        CommaItems(checked), (QStringList {QStringLiteral("土方, 开挖"), QStringLiteral("混凝土 浇筑")}));
}

TEST(CheckList, NothingCheckedRefusesOkAndCheckAllCoversOnlyAMultiSelection)
{
    TScriptedDialogs script;
    const QStringList items {QStringLiteral("第一章 招标公告"), QStringLiteral("第二章 投标人须知"),
        QStringLiteral("第三章 评标办法"), QStringLiteral("第四章 合同条款"),
        QStringLiteral("第五章 工程量清单")};
    QStringList checked {QStringLiteral("第二章 投标人须知")};
    script.ModalActions.push_back([](QDialog& dialog) {
        TFraCheckList& frame = Frame(dialog);
        QListWidget* box = frame.CheckListBox1;
        // The 3 passed to Execute below is the row that starts out current and selected.
        EXPECT_EQ(box->currentRow(), 3);
        EXPECT_TRUE(box->item(3)->isSelected());
        // Only row 3 is selected, and a single selection stands for the whole list, so the tick of
        // row 1 goes too and nothing is left checked.
        frame.CheckAll(false);
        // The OK button and its hint follow the ticks when the event loop is idle, so they are
        // read after that.
        Idle();
        EXPECT_FALSE(Confirm(dialog).btnOk()->isEnabled());
        EXPECT_EQ(Confirm(dialog).lblHint()->text(), QStringLiteral("请选择"));
        SelectRows(*box, {0, 2});
        frame.CheckAll(true);
        EXPECT_EQ(CheckedTexts(*box),
            (QStringList {QStringLiteral("第一章 招标公告"), QStringLiteral("第三章 评标办法")}));
        box->item(2)->setCheckState(Qt::Unchecked); // a click on one box of the selection
        // Rows 0 and 2 are selected together, so a change to one box is carried over to the other,
        // in both directions.
        EXPECT_EQ(box->item(0)->checkState(), Qt::Unchecked);
        box->item(0)->setCheckState(Qt::Checked);
        EXPECT_EQ(box->item(2)->checkState(), Qt::Checked);
        Idle();
        EXPECT_TRUE(Confirm(dialog).btnOk()->isEnabled());
        EXPECT_FALSE(Confirm(dialog).lblHint()->isVisible());
        SelectRows(*box, {4});
        frame.CheckAll(true);
        EXPECT_EQ(CheckedTexts(*box).size(), 5) << "a single selection checks every item";
        // Row 4 is the only one selected, so these two changes stay with their own rows and leave
        // 0, 2 and 4 checked.
        box->item(1)->setCheckState(Qt::Unchecked);
        box->item(3)->setCheckState(Qt::Unchecked);
        SelectRows(*box, {2});
        // SelectRows leaves the current row alone, so it is set separately for the screenshot.
        box->setCurrentRow(2, QItemSelectionModel::Current);
        uitest::Shot(dialog, QStringLiteral("check_list"));
        Confirm(dialog).btnOk()->click();
    });
    EXPECT_TRUE(TFraCheckList::Execute(QStringLiteral("选择导出章节"), items, checked, false, 3));
    EXPECT_EQ(checked,
        (QStringList {QStringLiteral("第一章 招标公告"), QStringLiteral("第三章 评标办法"),
            QStringLiteral("第五章 工程量清单")}));
}

TEST(CheckList, MovesKeepOnePairPerItemWithItsLatestIndex)
{
    TScriptedDialogs script;
    TItemMoveList moves;
    QStringList checked;
    script.ModalActions.push_back([](QDialog& dialog) {
        TFraCheckList& frame = Frame(dialog);
        QListWidget* box = frame.CheckListBox1;
        EXPECT_TRUE(frame.actMoveUp->isVisible());
        SelectRows(*box, {0});
        EXPECT_FALSE(frame.actMoveUp->isEnabled());
        EXPECT_TRUE(frame.actMoveDown->isEnabled());
        SelectRows(*box, {3});
        // The moved item stays selected, so the second call takes 丁 on from row 2 to row 1.
        frame.MoveUp();
        frame.MoveUp();
        // The selection is now 丁 and 丙. As 丙 is in the last row the whole move is refused, and 丁
        // stays at row 1 too.
        SelectRows(*box, {1, 3});
        frame.MoveDown();
        EXPECT_EQ(box->item(3)->text(), QStringLiteral("丙")) << "nothing moves down past the end";
        SelectRows(*box, {0, 2});
        frame.MoveDown();
        Confirm(dialog).btnOk()->click();
    });
    EXPECT_TRUE(TFraCheckList::Execute(QStringLiteral("排序"),
        QStringList {QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙"), QStringLiteral("丁")},
        checked, true, -1, &moves));
    // 甲乙丙丁 → 甲丁乙丙 (丁 up twice) → 丁甲丙乙 (乙 at 2 and 甲 at 0 each down one)
    const TItemMoveList expected {
        {QStringLiteral("丁"), 1}, {QStringLiteral("乙"), 3}, {QStringLiteral("甲"), 1}};
    EXPECT_EQ(moves, expected);
}

TEST(CheckList, WithoutAMoveListTheMoveActionsAreHidden)
{
    // Built directly, without Execute, so no move list was ever given to the frame.
    TFraCheckList frame;
    EXPECT_FALSE(frame.actMoveUp->isVisible());
    EXPECT_FALSE(frame.actMoveDown->isVisible());
}
