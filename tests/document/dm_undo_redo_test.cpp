// The undo/redo module over the value file's real command manager: entries per transaction,
// the limit, menus newest first, several steps per menu entry, receivers told once, and an
// undo whose manager raises.
#include "jsb_handler_test_helpers.h"
#include "uDmUndoRedo.h"
#include "uSSException.h"

#include <gtest/gtest.h>

namespace {

struct CountingReceiver : IUndoRedoReceiver {
    int Undos = 0;
    int Redos = 0;
    void AfterUndo() override { ++Undos; }
    void AfterRedo() override { ++Redos; }
};

// Now is the path handed out when the module asks where the user is; a test changes it between
// edits. Visited records the jumps in order, and a jump leaves Now as it is.
struct ScriptedView : IDataUndoRedoView {
    QString Now = QStringLiteral("章1");
    QStringList Visited;
    void GetViewPath(QString& APath) override { APath = Now; }
    void GotoViewPath(const QString& APath) override { Visited << APath; }
};

// The template is loaded and logging switched on before the undo module is attached, so the tests'
// edits are the first transactions it sees.
struct UndoDoc : doctest::HandlerDoc {
    TdmlUndoRedo undo;
    ScriptedView view;
    UndoDoc()
    {
        Load(QStringLiteral(R"(<项 数据项代码="A" 数据类型="string"/>)"));
        vf->sd.EnableLog = true;
        undo.Init(&vf->sd, &view);
    }
    // One transaction that stores `value` in A.
    void Edit(const QString& caption, const QString& value)
    {
        // Nothing here closes the transaction; the next Edit simply starts another. A failed
        // ASSERT leaves only Edit, not the test that called it.
        ASSERT_TRUE(vf->sd.CmdMgr()->StartTransaction(caption, nullptr, nullptr));
        Set("A", value);
    }
};

TEST(DmUndoRedo, FreshModuleIsEmpty)
{
    UndoDoc doc;
    EXPECT_EQ(doc.undo.LastTran(), QString());
    EXPECT_EQ(doc.undo.LastUndoTran(), QString());
    EXPECT_TRUE(doc.undo.UndoMenuCaptions().isEmpty());
    CountingReceiver receiver;
    doc.undo.RegisterReceiver(&receiver);
    // With empty lists both calls must do nothing, and receivers must not be told of an undo or
    // redo that did not happen.
    doc.undo.Undo();
    doc.undo.Redo();
    EXPECT_EQ(receiver.Undos + receiver.Redos, 0);
}

TEST(DmUndoRedo, LimitAndMenusNewestFirst)
{
    UndoDoc doc;
    // One edit more than the limit of 20: 步1 drops out and 步2 becomes the oldest. FileTrans runs
    // from oldest to newest, the menu the other way round, and the menu stops at ten entries: 步21
    // down to 步12.
    for (int i = 1; i <= 21; ++i)
        doc.Edit(QStringLiteral("步%1").arg(i), QString::number(i));
    EXPECT_EQ(doc.undo.TranCount(), 20);
    EXPECT_EQ(doc.undo.FileTrans().front().Caption, QStringLiteral("步2"));
    EXPECT_EQ(doc.undo.LastTran(), QStringLiteral("步21"));
    const QStringList menu = doc.undo.UndoMenuCaptions();
    ASSERT_EQ(menu.size(), 10);
    EXPECT_EQ(menu.first(), QStringLiteral("步21"));
    EXPECT_EQ(menu.last(), QStringLiteral("步12"));
    EXPECT_EQ(doc.undo.FileTrans().back().ViewPath, QStringLiteral("章1"));
}

TEST(DmUndoRedo, MenuEntryUndoesSeveralStepsAndTellsEachReceiverOnce)
{
    UndoDoc doc;
    CountingReceiver first;
    CountingReceiver second;
    doc.undo.RegisterReceiver(&first);
    // The same receiver is registered twice on purpose; its count of 1 further down shows that it
    // is still told once.
    doc.undo.RegisterReceiver(&first);
    doc.undo.RegisterReceiver(&second);
    for (int i = 1; i <= 4; ++i) {
        doc.view.Now = QStringLiteral("章%1").arg(i);
        doc.Edit(QStringLiteral("步%1").arg(i), QString::number(i));
    }
    // The argument is a menu index counted from 0, so 2 undoes three steps: 步4, 步3 and 步2. That
    // leaves A at 1 and one entry to undo.
    doc.undo.UndoSteps(2); // the third entry of the menu
    EXPECT_EQ(doc.Stored("A"), QStringLiteral("1"));
    EXPECT_EQ(doc.undo.TranCount(), 1);
    // The redo menu begins with the step undone last, which is the next one to redo. The view was
    // led to the path of each undone step, newest first.
    EXPECT_EQ(doc.undo.RedoMenuCaptions(), QStringList({"步2", "步3", "步4"}));
    EXPECT_EQ(doc.view.Visited, QStringList({"章4", "章3", "章2"}));
    EXPECT_EQ(first.Undos, 1);
    EXPECT_EQ(second.Undos, 1);

    doc.undo.Redo();
    EXPECT_EQ(doc.Stored("A"), QStringLiteral("2"));
    EXPECT_EQ(doc.undo.LastTran(), QStringLiteral("步2"));
    EXPECT_EQ(doc.undo.LastUndoTran(), QStringLiteral("步3"));
    EXPECT_EQ(first.Redos, 1);

    // A new transaction discards the redo history.
    doc.undo.UnregisterReceiver(&second);
    doc.Edit(QStringLiteral("新"), QStringLiteral("n"));
    EXPECT_TRUE(doc.undo.RedoMenuCaptions().isEmpty());
    EXPECT_EQ(doc.undo.UndoMenuCaptions(), QStringList({"新", "步2", "步1"}));
    // Undoes 新. The unregistered receiver stays at 1 while the other goes from 1 to 2.
    doc.undo.Undo();
    EXPECT_EQ(second.Undos, 1);
    EXPECT_EQ(first.Undos, 2);

    // Clearing the manager's stacks empties the lists.
    doc.vf->sd.CmdMgr()->ClearUndoRedo();
    EXPECT_EQ(doc.undo.TranCount(), 0);
    EXPECT_EQ(doc.undo.UndoTranCount(), 0);
}

TEST(DmUndoRedo, ChangesTakenBackLeaveNoStepToUndoOrRedo)
{
    UndoDoc doc;
    CountingReceiver receiver;
    doc.undo.RegisterReceiver(&receiver);
    doc.Edit(QStringLiteral("步1"), QStringLiteral("1"));
    // The mark is taken after 步1, so taking back to it removes 步2 and 步3 and keeps 步1.
    const quint64 mark = doc.undo.Mark();
    doc.Edit(QStringLiteral("步2"), QStringLiteral("2"));
    doc.Edit(QStringLiteral("步3"), QStringLiteral("3"));
    ASSERT_TRUE(doc.undo.TakeBackSince(mark));
    EXPECT_EQ(doc.Stored("A"), QStringLiteral("1"));
    EXPECT_EQ(doc.undo.UndoMenuCaptions(), QStringList({"步1"}));
    EXPECT_TRUE(doc.undo.RedoMenuCaptions().isEmpty());
    // The manager's own redo stack has to be empty as well as the module's list, or the changes
    // taken back could still be redone through it.
    EXPECT_FALSE(doc.vf->sd.CmdMgr()->CanRedo());
    EXPECT_TRUE(doc.view.Visited.isEmpty()) << "the view stays where the user is";
    EXPECT_EQ(receiver.Undos, 1);
    // Taking back returns the mark to its earlier value, so the same mark can be used again; the
    // next call then finds no changes and still succeeds.
    EXPECT_EQ(doc.undo.Mark(), mark);
    EXPECT_TRUE(doc.undo.TakeBackSince(mark)) << "nothing to take back";
    EXPECT_EQ(receiver.Undos, 1) << "and no window refreshed for it";

    // Changes the history no longer holds are not taken back, nor any of those after them.
    doc.vf->sd.CmdMgr()->ClearUndoRedo();
    doc.Edit(QStringLiteral("步4"), QStringLiteral("4"));
    // This mark reaches back past 步1, which the cleared history has lost. The call has to refuse
    // before undoing anything, so 步4, which could be undone, stays in place.
    EXPECT_FALSE(doc.undo.TakeBackSince(mark - 1));
    EXPECT_EQ(doc.Stored("A"), QStringLiteral("4"));
    EXPECT_EQ(doc.undo.TranCount(), 1);
}

TEST(DmUndoRedo, UndoingTheCreationOfAValueRowForgetsIt)
{
    UndoDoc doc;
    doc.Edit(QStringLiteral("一"), QStringLiteral("1"));
    doc.Edit(QStringLiteral("二"), QStringLiteral("2"));
    EXPECT_EQ(doc.Field("A", "SrcValue"), QStringLiteral("2"));
    // Index 1 means two steps, so this also undoes the edit that created the value row of A. The
    // handler must then answer null and an empty value, not a row it remembers from before.
    doc.undo.UndoSteps(1);
    EXPECT_EQ(doc.h->FindValueRow(doc.Row("A")), nullptr);
    EXPECT_EQ(doc.Field("A", "SrcValue"), QString());
    doc.undo.RedoSteps(1);
    EXPECT_EQ(doc.Field("A", "SrcValue"), QStringLiteral("2"));
    // Writing after the redo checks that the value reaches the row that was brought back.
    doc.Set("A", "3");
    EXPECT_EQ(doc.Stored("A"), QStringLiteral("3"));
}

TEST(DmUndoRedo, AnUndoThatRaisesStillMovesWhatWasUndone)
{
    UndoDoc doc;
    CountingReceiver receiver;
    doc.undo.RegisterReceiver(&receiver);
    doc.Edit(QStringLiteral("一"), QStringLiteral("1"));
    doc.Edit(QStringLiteral("二"), QStringLiteral("2"));
    // The callback runs once the manager has reverted the data, as A being 1 below shows, so the
    // error arrives after a step that did take effect.
    doc.vf->sd.CmdMgr()->SetOnFinishUndoRedo([](void*) { throw Exception(QStringLiteral("刷新失败")); });
    try {
        doc.undo.UndoSteps(1); // two steps asked; the first one raises and ends the run
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("刷新失败"))) << e.Message().toStdString();
    }
    EXPECT_EQ(doc.Stored("A"), QStringLiteral("1"));
    // The lists have to follow the data despite the error: 二 moves to the redo side, 一 stays to be
    // undone, and the receiver is still told once.
    EXPECT_EQ(doc.undo.LastTran(), QStringLiteral("一"));
    EXPECT_EQ(doc.undo.LastUndoTran(), QStringLiteral("二"));
    EXPECT_EQ(receiver.Undos, 1);
}

} // namespace
