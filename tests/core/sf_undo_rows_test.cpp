// Undo and redo of row changes in the file-backed database: inserts, deletes of subtrees,
// multi-field edits, single-field edit commands and a mixed transaction, each checked for the
// same Id64s, values, positions and keys after undo and again after redo.
#include "sf_test_helpers.h"
#include "uBaseEditCommand.h"
#include "uSFDataSet_Undo.h"

namespace {
struct TUndoDb : TSFTestDb {
    TSFRowItem* Root = nullptr;
    TUndoDb()
    {
        // Makes Code the key, so FindObject finds rows by their code and the tests can check that
        // undo and redo keep the keys in step with the rows.
        Item->SetKeyFields(QStringLiteral("Code"));
        Root = Open();
        Ds.EnableLog = true;
    }
    void Begin(const QString& caption)
    {
        ASSERT_TRUE(Ds.CmdMgr()->StartTransaction(caption, nullptr, nullptr));
    }
    // The tree under `row` as text: "code:qty@id64[children]", children in order.
    QString Dump(TSFRowItem* row)
    {
        QString text;
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* child = row->GetChildren(i);
            text += QStringLiteral("%1:%2@%3")
                        .arg(child->GetPropAsString(Code), child->GetPropAsString(Qty))
                        .arg(child->Id64());
            // Brackets appear just for rows with children, and a space ends every entry: B with
            // the children B1 and B2 gives "B:2@id[B1:4@id B2:5@id ] ". Num is not part of the
            // text.
            if (child->Count())
                text += u'[' + Dump(child) + u']';
            text += u' ';
        }
        return text;
    }
};
} // namespace

TEST(SFUndoRows, InsertIsUndoneAndRedoneWithTheSameId64)
{
    TUndoDb db;
    db.Begin(QStringLiteral("insert"));
    // AddItem adds, edits and posts the row, all within the one step, so a single undo removes the
    // row and its values together.
    TSFRowItem* row = db.AddItem(db.Root, QStringLiteral("A"), 2);
    const int64_t id64 = row->Id64();
    const QString after = db.Dump(db.Root);
    ASSERT_TRUE(db.Ds.CmdMgr()->Undo());
    EXPECT_EQ(db.Root->Count(), 0);
    // The key has to go with the row, or the lookup would answer a row that is no longer in the
    // tree.
    EXPECT_EQ(db.Ds.FindObject(QStringLiteral("A"), false), nullptr);
    ASSERT_TRUE(db.Ds.CmdMgr()->Redo());
    EXPECT_EQ(db.Dump(db.Root), after);
    // Looked up by key and compared by Id64, not by pointer: the redo has to restore the identity
    // of the row, while `row` belongs to the insert that was undone.
    TSFRowItem* again = db.Ds.FindObject(QStringLiteral("A"), false);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Id64(), id64);
    ASSERT_TRUE(db.Ds.CmdMgr()->Undo());
    EXPECT_EQ(db.Dump(db.Root), QString());
}

TEST(SFUndoRows, DeleteOfASubtreeComesBackInPlace)
{
    TUndoDb db;
    TSFRowItem* a = db.AddItem(db.Root, QStringLiteral("A"), 1);
    TSFRowItem* b = db.AddItem(db.Root, QStringLiteral("B"), 2);
    db.AddItem(db.Root, QStringLiteral("C"), 3);
    db.AddItem(b, QStringLiteral("B1"), 4);
    TSFRowItem* b2 = db.AddItem(b, QStringLiteral("B2"), 5);
    db.AddItem(b2, QStringLiteral("B21"), 6);
    // Added last but under the first row, so the order in which the rows were made differs from
    // their order in the tree.
    db.AddItem(a, QStringLiteral("A1"), 7);
    const QString before = db.Dump(db.Root);

    db.Begin(QStringLiteral("delete"));
    // Index 1 is B, which takes B1, B2 and B21 with it; A with its child A1 and C stay.
    db.Root->DeleteItem(1);
    const QString after = db.Dump(db.Root);
    // B21 lies two levels below the deleted row: the keys of the whole subtree must go, and come
    // back with the undo.
    EXPECT_EQ(db.Ds.FindObject(QStringLiteral("B21"), false), nullptr);
    ASSERT_TRUE(db.Ds.CmdMgr()->Undo());
    EXPECT_EQ(db.Dump(db.Root), before);
    EXPECT_NE(db.Ds.FindObject(QStringLiteral("B21"), false), nullptr);
    ASSERT_TRUE(db.Ds.CmdMgr()->Redo());
    EXPECT_EQ(db.Dump(db.Root), after);
    ASSERT_TRUE(db.Ds.CmdMgr()->Undo());
    EXPECT_EQ(db.Dump(db.Root), before);
}

TEST(SFUndoRows, MixedTransactionAndSingleFieldEdits)
{
    TUndoDb db;
    TSFRowItem* a = db.AddItem(db.Root, QStringLiteral("A"), 1);
    db.AddItem(db.Root, QStringLiteral("B"), 2);
    const QString before = db.Dump(db.Root);

    // Four changes in one step: C is added, A changes its key and quantity, the new C is edited,
    // and B is deleted. They build on each other, so the undo has to take them back from the last
    // to the first: the edit of C needs C to be there still.
    db.Begin(QStringLiteral("mixed"));
    TSFRowItem* c = db.AddItem(db.Root, QStringLiteral("C"), 3);
    ASSERT_TRUE(db.Ds.Edit(a));
    a->SetPropAsString(db.Code, QStringLiteral("A2"));
    a->SetPropAsFloat(db.Qty, 10);
    ASSERT_EQ(db.Ds.Post(), 0);
    ASSERT_TRUE(db.Ds.Edit(c));
    c->SetPropAsFloat(db.Qty, 30);
    ASSERT_EQ(db.Ds.Post(), 0);
    db.Root->DeleteItem(1); // B
    const QString after = db.Dump(db.Root);

    ASSERT_TRUE(db.Ds.CmdMgr()->Undo());
    EXPECT_EQ(db.Dump(db.Root), before);
    // A was edited, not deleted, so the lookup must answer the same object, now under its old key;
    // after the redo "A2" finds it and "A" was given up.
    EXPECT_EQ(db.Ds.FindObject(QStringLiteral("A"), false), a);
    EXPECT_EQ(db.Ds.FindObject(QStringLiteral("A2"), false), nullptr);
    ASSERT_TRUE(db.Ds.CmdMgr()->Redo());
    EXPECT_EQ(db.Dump(db.Root), after);
    EXPECT_EQ(db.Ds.FindObject(QStringLiteral("A2"), false), a);

    // A single-field edit command through the manager.
    auto edit = std::make_shared<TSEditParam>(&db.Ds, cdsGeneral);
    // The command names its target by Id64 and field id and takes the value as text, which becomes
    // the number 42.5 in the float field.
    edit->SetEditValue(a->Id64(), db.Qty->FieldId(), QStringLiteral("42.5"));
    // Passing the command to StartTransaction also carries it out: the quantity is changed without
    // Edit or Post.
    ASSERT_TRUE(db.Ds.CmdMgr()->StartTransaction(QStringLiteral("cell"), nullptr, edit));
    EXPECT_EQ(a->GetPropAsFloat(db.Qty), 42.5);
    ASSERT_TRUE(db.Ds.CmdMgr()->Undo());
    // The value before this step is the 10 from the redone mixed step, not the 1 the row began
    // with.
    EXPECT_EQ(a->GetPropAsFloat(db.Qty), 10);
    ASSERT_TRUE(db.Ds.CmdMgr()->Redo());
    EXPECT_EQ(a->GetPropAsFloat(db.Qty), 42.5);
}

TEST(SFUndoRows, EditIsRefusedWhileReplaying)
{
    TUndoDb db;
    TSFRowItem* a = db.AddItem(db.Root, QStringLiteral("A"), 1);
    db.Begin(QStringLiteral("edit"));
    ASSERT_TRUE(db.Ds.Edit(a));
    a->SetPropAsFloat(db.Qty, 5);
    ASSERT_EQ(db.Ds.Post(), 0);
    // Starts as true, so the test also fails when the hook is not called at all.
    bool editDuringReplay = true;
    // Runs in the middle of the undo and tries to edit the row being replayed. Edit must answer
    // false there, and the refused try must not keep the undo from restoring Qty to 1.
    db.Item->BeforeUndoRedoPost = [&](TSFRowItem* row, bool) { editDuringReplay = db.Ds.Edit(row); };
    ASSERT_TRUE(db.Ds.CmdMgr()->Undo());
    EXPECT_FALSE(editDuringReplay);
    EXPECT_EQ(a->GetPropAsFloat(db.Qty), 1);
}

TEST(SFUndoRows, MoveAndResortComeBackInOrder)
{
    TUndoDb db;
    // Num runs 3, 1, 2 against the order of adding, so the later sort by Num has to change the
    // order.
    db.AddItem(db.Root, QStringLiteral("A"), 1, 3);
    db.AddItem(db.Root, QStringLiteral("B"), 2, 1);
    db.AddItem(db.Root, QStringLiteral("C"), 3, 2);
    const QString before = db.Dump(db.Root);
    // Kept rather than assumed: the undo of the move has to restore the sorted flag to whatever it
    // was, along with the order.
    const bool sortedBefore = db.Root->RowState().Has(rsIsSorted);

    db.Begin(QStringLiteral("move"));
    db.Root->ItemMoveTo(0, 2);
    const QString moved = db.Dump(db.Root);
    ASSERT_NE(moved, before);
    ASSERT_TRUE(db.Ds.CmdMgr()->Undo());
    EXPECT_EQ(db.Dump(db.Root), before);
    EXPECT_EQ(db.Root->RowState().Has(rsIsSorted), sortedBefore);
    ASSERT_TRUE(db.Ds.CmdMgr()->Redo());
    EXPECT_EQ(db.Dump(db.Root), moved);

    db.Begin(QStringLiteral("sort"));
    db.Root->ReSort(); // by Num: B C A
    const QString sorted = db.Dump(db.Root);
    EXPECT_TRUE(sorted.startsWith(u'B')) << sorted.toStdString();
    EXPECT_TRUE(db.Root->RowState().Has(rsIsSorted));
    // Goes back to the moved order, not to the first one, and must clear the sorted flag as well:
    // a flag left set would call the moved rows sorted.
    ASSERT_TRUE(db.Ds.CmdMgr()->Undo());
    EXPECT_EQ(db.Dump(db.Root), moved);
    EXPECT_FALSE(db.Root->RowState().Has(rsIsSorted));
    ASSERT_TRUE(db.Ds.CmdMgr()->Redo());
    EXPECT_EQ(db.Dump(db.Root), sorted);
    EXPECT_TRUE(db.Root->RowState().Has(rsIsSorted));
}

TEST(SFUndoRows, RecordKindsCarryTheirCaptions)
{
    TUndoDb db;
    // Pairs a command class with the caption its commands must show. Field edits and row formats
    // share one caption, so a caption alone does not tell the kind.
    const struct {
        TSCommandClass cls;
        const char* caption;
    } kinds[] = {
        {TMEditCommand::Class(), "Edit Fields Value"},
        {TUnDeleteCommand::Class(), "UnDelete"},
        {TDeleteCommand::Class(), "Delete"},
        {TRowFormatCommand::Class(), "Edit Fields Value"},
        {TItemMoveCommand::Class(), "Item Move..."},
        {TResortCommand::Class(), "Resort..."},
        {TBlobEditCommand::Class(), "Blob Edit"},
    };
    for (const auto& kind : kinds) {
        // The class object makes both the parameters and the command, and nothing is filled in:
        // the caption has to come from the kind itself, without a row or a value.
        auto command = kind.cls->CreateCommand(kind.cls->CreateParams(&db.Ds, cdsGeneral));
        EXPECT_EQ(command->GetCaption(), QString::fromLatin1(kind.caption));
    }
}
