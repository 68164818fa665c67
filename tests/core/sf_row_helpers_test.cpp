// The row helpers on the file-backed database: an equal value is not written, a new one is
// posted as an edit the undo manager can take back and bring again.
#include "sf_test_helpers.h"
#include "uSFDataHelpers.h"

TEST(SFRowHelpers, SetIfChangedWritesOnlyNewValuesUndoably)
{
    TSFTestDb db;
    TSFRowItem* root = db.Open();
    TSFRowItem* a = db.AddItem(root, QStringLiteral("A"), 1.5, 1);
    db.Ds.EnableLog = true;

    ASSERT_TRUE(db.Ds.CmdMgr()->StartTransaction(QStringLiteral("edit"), nullptr, nullptr));
    EXPECT_FALSE(TSFRowItemHelper::SetStrValue(a, db.Code, QStringLiteral("A"), false));
    EXPECT_FALSE(TSFRowItemHelper::SetFloatValue(a, db.Qty, true, 1.5 + 1e-15));
    EXPECT_EQ(db.Ds.EditingObj(), nullptr); // no edit was opened or left open
    EXPECT_TRUE(TSFRowItemHelper::SetStrValue(a, db.Code, QStringLiteral("B"), false));
    EXPECT_EQ(db.Ds.EditingObj(), nullptr); // the helper posted its own edit
    ASSERT_TRUE(db.Ds.CmdMgr()->CanUndo());
    ASSERT_TRUE(db.Ds.CmdMgr()->Undo());
    EXPECT_EQ(a->GetPropAsString(db.Code), QStringLiteral("A"));
    ASSERT_TRUE(db.Ds.CmdMgr()->Redo());
    EXPECT_EQ(a->GetPropAsString(db.Code), QStringLiteral("B"));
}
