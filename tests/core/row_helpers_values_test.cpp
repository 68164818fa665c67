// Set-if-changed setters (no edit, post or undo record for an unchanged value), the float
// tolerance, the caller's edit, failures, and copying and comparing rows across databases.
#include "row_helpers_test_helpers.h"

#include <gtest/gtest.h>

namespace {

using H = TSFRowItemHelper;

// Checks that the value helpers write only what differs and that each write they start is closed
// by one post or one cancel. Tests build rows with the inherited builders, call a setter or
// copier, then read EditCount, Posts, Cancels and UndoRecords of the dataset next to the stored
// values. Setters report whether they wrote, and the multi-field and copying helpers mostly report
// a count. The later tests apply the same idea to blobs, aggregate sub-rows and whole subtrees,
// including copies between two databases.
class RowHelperValues : public ::testing::Test, public TRowHelperDb { };

TEST_F(RowHelperValues, UnchangedValuesLeaveNoUndoRecord)
{
    TSBaseRowItem* row = Item(root, QStringLiteral("a"), 1, 5);
    EXPECT_FALSE(H::SetIntValue(row, F(item, "Num"), 5));
    EXPECT_FALSE(H::SetStrValue(row, F(item, "Code"), QStringLiteral("a"), false));
    // Qty holds the float 1.0 and the value is the integer 1. They count as equal, so a difference
    // in type alone causes no write.
    EXPECT_FALSE(H::SetFieldValue(row, F(item, "Qty"), TSVariant(1)));
    EXPECT_EQ(
        H::SetFieldValues(row, {F(item, "Num"), F(item, "Qty")}, TVariantObject(QList<TSVariant> {5, 1.0})),
        0);
    // Not even an edit was opened, which is stricter than having posted nothing. The builder's own
    // writes do not count either.
    EXPECT_EQ(ds.EditCount, 0);
    EXPECT_TRUE(ds.UndoRecords.isEmpty());

    EXPECT_TRUE(H::SetIntValue(row, F(item, "Num"), 6));
    EXPECT_TRUE(H::SetStrValue(row, F(item, "Code"), QStringLiteral("a"), true)); // forced
    // One record belongs to the changed Num and one to the forced Code, whose text was the same as
    // before.
    EXPECT_EQ(ds.UndoRecords.size(), 2);
    EXPECT_EQ(row->GetPropAsIntegerByName(QStringLiteral("Num")), 6);
    EXPECT_EQ(ds.Editing, nullptr);
}

TEST_F(RowHelperValues, FloatToleranceRule)
{
    TSBaseRowItem* row = Item(root, QStringLiteral("a"), 1);
    struct Case {
        double current, value;
        bool sameValue, written;
    } cases[] = {
        {1, 1.0000000000001, true, false},
        {1, 1.0000000000001, false, true},
        {0, 1e-13, true, false},
        {0, 2e-12, true, true},
        {1e6, 1e6 + 1e-7, true, false},
        {1e6, 1e6 + 1e-5, true, true},
    };
    // The tolerance grows with the size of the value: a step of 1e-7 is ignored at 1e6, while the
    // much smaller 2e-12 is written at 0. With sameValue false, even the step of 1e-13 at 1 is
    // written.
    for (const Case& c : cases) {
        // The start value is set directly on the row, so no case depends on what the previous one
        // wrote.
        row->SetPropAsFloatByName(QStringLiteral("Qty"), c.current);
        EXPECT_EQ(H::SetFloatValue(row, F(item, "Qty"), c.sameValue, c.value), c.written)
            << c.current << " -> " << c.value;
    }
}

TEST_F(RowHelperValues, InsideTheCallersEditOnlyWrites)
{
    TSBaseRowItem* row = Group(root, QStringLiteral("g"));
    int calls = 0;
    auto callback = [&](TSBaseRowItem*) { ++calls; };
    // The caller opens the edit itself. The setter finds the row already in edit, so it stores the
    // value and leaves the callback and the post to the caller.
    ASSERT_TRUE(ds.HostEdit(row));
    EXPECT_TRUE(H::SetBoolValue(row, F(group, "Flag"), true, callback));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(ds.Posts, 0);
    EXPECT_EQ(ds.Editing, row);
    ds.HostPost();
    // No edit is open now, so the setter runs the whole transaction: it calls the callback once
    // and makes the second post after the caller's own.
    EXPECT_TRUE(H::SetBoolValue(row, F(group, "Flag"), false, callback));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ds.Posts, 2);
}

TEST_F(RowHelperValues, FailedPostCancelsTheSettersEditAndRefusedEditWritesNothing)
{
    TSBaseRowItem* row = Item(root, QStringLiteral("a"), 1, 1);
    ds.FailPost = true;
    // The failed post leaves Editing set, so the setter has to cancel before the error reaches the
    // caller. Otherwise the row would stay in edit.
    EXPECT_THROW(H::SetIntValue(row, F(item, "Num"), 2), SSException);
    EXPECT_EQ(ds.Cancels, 1);
    EXPECT_EQ(ds.Editing, nullptr);
    // Posting works again, so the next failure can only come from the callback. Num is nonzero at
    // this point, which makes false a real change that opens an edit.
    ds.FailPost = false;
    TSFRowItems none;
    // A callback that raises cancels too.
    EXPECT_THROW(
        H::SetBoolValue(row, F(item, "Num"), false, [](TSBaseRowItem*) { DataSetError("no"); }), SSException);
    EXPECT_EQ(ds.Cancels, 2);

    TRowHelperDb readOnly(QStringLiteral("Ro"));
    TSBaseRowItem* r = readOnly.Item(readOnly.root, QStringLiteral("r"), 1, 1);
    readOnly.ds.Close();
    readOnly.ds.SetReadOnly(true);
    TSBaseRowItem* reopened = readOnly.ds.OpenWithRoot(readOnly.group);
    // Adding a row and writing its fields directly still works on the read-only dataset. Only
    // HostEdit refuses, so the setter returns false and Num stays 1.
    TSBaseRowItem* child = readOnly.Item(reopened, QStringLiteral("c"), 1, 1);
    EXPECT_FALSE(H::SetIntValue(child, readOnly.F(readOnly.item, "Num"), 9));
    EXPECT_EQ(child->GetPropAsIntegerByName(QStringLiteral("Num")), 1);
    (void)r;
}

TEST_F(RowHelperValues, SetFieldValuesWritesOnlyTheDifferingFieldsInOneEdit)
{
    TSBaseRowItem* row = Item(root, QStringLiteral("a"), 0, 1);
    row->SetPropAsIntegerByName(QStringLiteral("Num"), 1);
    row->SetPropAsFloatByName(QStringLiteral("Qty"), 3);
    const TSFRowFieldArray fields {F(item, "Num"), F(item, "Qty")};
    // Num is already 1, so only Qty changes, from 3 to 2. The result counts written fields, and
    // the single undo record shows one edit for the whole call.
    EXPECT_EQ(H::SetFieldValues(row, fields, TVariantObject(QList<TSVariant> {1, 2})), 1);
    EXPECT_EQ(row->GetPropAsFloatByName(QStringLiteral("Qty")), 2);
    EXPECT_EQ(ds.UndoRecords.size(), 1);
    // For one field a plain value may stand in place of a list. With two fields, as on the next
    // line, a list of one value is an error.
    EXPECT_EQ(H::SetFieldValues(row, {F(item, "Num")}, TVariantObject(TSVariant(7))), 1);
    EXPECT_THROW(H::SetFieldValues(row, fields, TVariantObject(QList<TSVariant> {1})), SSException);
}

TEST_F(RowHelperValues, BaseDataSetIsDrivenThroughItsEditHooks)
{
    // This dataset does not implement the host interface, so the setter must work through the
    // dataset itself. The second call finds 4 already stored, and the edit count stays at 1.
    TMemDataSet plain;
    TSClass* cls = AddItemClass(plain);
    TSBaseRowItem* row = plain.Add(plain.OpenWithRoot(cls), cls);
    EXPECT_TRUE(H::SetIntValue(row, cls->GetFieldByName(QStringLiteral("Num")), 4));
    EXPECT_FALSE(H::SetIntValue(row, cls->GetFieldByName(QStringLiteral("Num")), 4));
    EXPECT_EQ(plain.EditCount, 1);
}

TEST_F(RowHelperValues, BlobTextsAndCopies)
{
    TSBaseRowItem* a = Group(root, QStringLiteral("a"));
    TSBaseRowItem* b = Group(root, QStringLiteral("b"));
    TSRowField* memo = F(group, "Memo");
    // A blob that was never written reads as an empty text rather than failing.
    EXPECT_EQ(H::GetBlobString(a, memo), QString());
    EXPECT_TRUE(H::SetStrValue(a, memo, QStringLiteral("说明"), false));
    EXPECT_EQ((ds.Blobs[{a->Id64(), QStringLiteral("Memo")}]), QByteArray("\xcb\xb5\xc3\xf7")); // ANSI bytes
    EXPECT_FALSE(H::SetStrValue(a, memo, QStringLiteral("说明"), false));
    EXPECT_EQ(ds.EditCount, 0); // blobs open no edit
    // The first copy changes b and returns true. The second finds the contents equal and returns
    // false, the same rule as for ordinary fields.
    EXPECT_TRUE(H::CopyBlobFrom(b, memo, memo, a));
    EXPECT_FALSE(H::CopyBlobFrom(b, memo, memo, a));
    EXPECT_EQ(H::GetBlobString(b, memo), QStringLiteral("说明"));
}

TEST_F(RowHelperValues, AssignFieldsCopiesSameNamedDataFieldsOnly)
{
    TSBaseRowItem* g = Group(root, QStringLiteral("g"), 12.5);
    TSBaseRowItem* i = Item(root, QStringLiteral("i"), 3, 4);
    i->SetPropAsStringByName(QStringLiteral("Note"), QStringLiteral("note"));
    EXPECT_EQ(H::AssignFields(g, i, false, false), 1); // only Code is shared
    EXPECT_EQ(Code(g), QStringLiteral("i"));
    // Item has no Total, so the value of the destination is kept and not reset.
    EXPECT_EQ(g->GetPropAsFloatByName(QStringLiteral("Total")), 12.5);
    EXPECT_EQ(H::AssignFields(g, i, false, false), 0);

    TSBaseRowItem* j = Item(root, QStringLiteral("j"));
    // Qty, Num and Note differ and are copied, which gives 3. Code is excluded, so j keeps its
    // own.
    EXPECT_EQ(H::AssignFieldsExcept(j, i, {F(item, "Code")}, false, false), 3);
    EXPECT_EQ(Code(j), QStringLiteral("j"));
    EXPECT_TRUE(H::SameFieldValues(j, i, {F(item, "Code")}));
    EXPECT_FALSE(H::SameFieldValues(j, i, {}));
    // The two field lists are paired by position, so one destination field against no source field
    // is an error.
    EXPECT_THROW(H::CopyFieldValues(j, {F(item, "Code")}, i, {}, false), SSException);
    // The source row has no Total, so only Code is copied, which changes g from i to j.
    EXPECT_EQ(H::CopyFieldsFrom(g, {F(group, "Code"), F(group, "Total")}, j, false), 1);
}

TEST_F(RowHelperValues, AggregateSubRowsAreCopiedAndCleared)
{
    TSRowField* agg = F(group, "Detail");
    TSBaseRowItem* source = Group(root, QStringLiteral("s"));
    // With true the sub-row is created when it is missing. With false, as used below, the call
    // only looks and may return null.
    TSBaseRowItem* sourceSub = source->AggObjOfField(agg, true);
    sourceSub->SetPropAsStringByName(QStringLiteral("Code"), QStringLiteral("sub"));
    Detail(sourceSub, QStringLiteral("d1"), 1);
    Detail(sourceSub, QStringLiteral("d2"), 2);

    TSBaseRowItem* dest = Group(root, QStringLiteral("d"));
    // The sub-row counts as one item however many children it brings along. Total is 0 on both
    // sides and adds nothing.
    EXPECT_EQ(H::AssignFields(dest, source, true, false), 2); // Code and the sub-row
    TSBaseRowItem* copied = dest->AggObjOfField(agg, false);
    ASSERT_TRUE(copied);
    EXPECT_EQ(Codes({copied->GetChildrenObj(0), copied->GetChildrenObj(1)}), QStringList({"d1", "d2"}));
    EXPECT_TRUE(H::SameAs(copied, sourceSub));

    // A null source means clearing. The result is true only because there was something to remove:
    // the sub-row created again below has no children, so that call returns false.
    EXPECT_TRUE(H::CopyAggFrom(dest, agg, nullptr, true, false)); // clears a sub-row with children
    EXPECT_EQ(dest->AggObjOfField(agg, false), nullptr);
    dest->AggObjOfField(agg, true);
    EXPECT_FALSE(H::CopyAggFrom(dest, agg, nullptr, true, false)); // an empty one stays
    H::ClearAggByName(source, QStringLiteral("Detail"));
    EXPECT_EQ(source->AggObjOfField(agg, false), nullptr);
}

TEST_F(RowHelperValues, CopyChildrenAcrossDatabasesSkipsMissingClasses)
{
    TSBaseRowItem* g = Group(root, QStringLiteral("g"), 1);
    Item(g, QStringLiteral("i1"), 1, 1);
    TSBaseRowItem* sub = Group(g, QStringLiteral("sub"), 2);
    Group(sub, QStringLiteral("deep"), 3);
    TSBaseRowItem* blank = Group(g, QStringLiteral("blank"));
    MakeBlank(blank);

    TRowHelperDb target(QStringLiteral("Target"), false); // no "Item" class
    TSBaseRowItem* dest = target.Group(target.root, QStringLiteral("g"));
    // Of the three children, i1 is left out because the target has no class for it. The result
    // counts direct children only, so deep is copied but not counted.
    EXPECT_EQ(H::CopyChildrenFrom(dest, g, true, true), 2);
    ASSERT_EQ(dest->Count(), 2);
    EXPECT_EQ(Code(dest->GetChildrenObj(0)), QStringLiteral("sub"));
    EXPECT_EQ(Code(dest->GetChildrenObj(0)->GetChildrenObj(0)), QStringLiteral("deep"));
    EXPECT_EQ(Code(dest->GetChildrenObj(1)), QString()); // a blank source gets no values
    // The copy must belong to the target's own class object. A row still bound to the source class
    // would tie the two databases together.
    EXPECT_EQ(dest->GetChildrenObj(0)->ClassDef(), target.group);

    // Within one database every child is copied, and the copy is the same tree.
    TSBaseRowItem* copy = Group(root, QStringLiteral("g"), 1);
    EXPECT_EQ(H::CopyChildrenFrom(copy, g, true, false), 3);
    EXPECT_FALSE(H::SameAs(copy, g)); // the blank child was not assigned
    // Index 2 is the copy of the blank child. Filling in its fields removes the last difference
    // between the trees.
    H::AssignFields(copy->GetChildrenObj(2), blank, false, false);
    EXPECT_TRUE(H::SameAs(copy, g));
    // The changed row is deep, two levels below the copy, which shows that the comparison goes
    // down the whole tree.
    copy->GetChildrenObj(1)->GetChildrenObj(0)->SetPropAsStringByName(
        QStringLiteral("Code"), QStringLiteral("x"));
    EXPECT_FALSE(H::SameAs(copy, g));
    EXPECT_FALSE(H::SameAs(copy, nullptr));
    EXPECT_TRUE(H::SameAs(copy, copy));
}

TEST_F(RowHelperValues, CopyChildrenIntoItsOwnSubtreeEnds)
{
    TSBaseRowItem* g = Group(root, QStringLiteral("g"));
    TSBaseRowItem* a = Group(g, QStringLiteral("a"));
    Group(a, QStringLiteral("a1"));
    // The destination is itself the only child of the source. If the copier kept reading the
    // children of a while adding to them, it would copy its own copy without end.
    EXPECT_EQ(H::CopyChildrenFrom(a, g, false, false), 1);
    ASSERT_EQ(a->Count(), 2);
    TSBaseRowItem* copy = a->GetChildrenObj(1);
    EXPECT_EQ(Code(copy), QStringLiteral("a"));
    EXPECT_EQ(Codes({copy->GetChildrenObj(0)}), QStringList({"a1"}));
    // The new copy of a holds a1 and not a further copy of a, so it reflects the subtree as it was
    // before the call.
    EXPECT_EQ(copy->Count(), 1);
}

} // namespace
