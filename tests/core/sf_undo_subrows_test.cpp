// Undo and redo of deletes and inserts that involve aggregated sub-rows: the sub-rows come back
// in their slots with their Id64s, values and own children, and leave again on redo.
#include "sf_test_helpers.h"

#include "uSFDataSet_Undo.h"

#include <functional>

namespace {
// Items keyed by Code, with two aggregation slots "Det0" and "Det1" of the "Detail" table.
struct TSubRowDb {
    TSFTestDb Base;
    // A reference into Base, so Base must stay declared above it: members are initialized in
    // declaration order.
    TSFDataSet& Ds = Base.Ds;
    TSFClass* Detail;
    TSFRowField* Note;
    TSFRowField* Det0;
    TSFRowField* Det1;
    TSFRowItem* Root = nullptr;

    // Keys, the Detail table and both slots are defined before the database is opened. The key on
    // Code is what later lets FindObject look rows up by their code.
    TSubRowDb()
    {
        Base.Item->SetKeyFields(QStringLiteral("Code"));
        Detail = TSFClass::CreateNew(&Ds, QStringLiteral("Detail"));
        Note = TSFRowField::CreateNew(Detail, sftShortString, rfoData, QStringLiteral("Note"), {}, 10);
        Det0 = TSFRowField::CreateNew(Base.Item, sftAggField, rfoData, QStringLiteral("Det0"));
        Det0->SetFieldAggClass(Detail);
        Det1 = TSFRowField::CreateNew(Base.Item, sftAggField, rfoData, QStringLiteral("Det1"));
        Det1->SetFieldAggClass(Detail);
        Root = Base.Open();
        Ds.EnableLog = true;
    }

    // Fills the slot's row with a note and posts it. The slot may be empty beforehand: GetAggObj
    // is relied on to deliver a row either way, as its result is used without a null check.
    TSFRowItem* SubRow(TSFRowItem* row, TSFRowField* slot, const QString& note)
    {
        TSFRowItem* sub = row->GetAggObj(slot);
        EXPECT_TRUE(Ds.Edit(sub));
        sub->SetPropAsString(Note, note);
        EXPECT_EQ(Ds.Post(), 0);
        return sub;
    }
    // ASSERT_TRUE leaves only this helper when it fails; the calling test is marked failed but
    // runs on.
    void Begin() { ASSERT_TRUE(Ds.CmdMgr()->StartTransaction(QStringLiteral("t"), nullptr, nullptr)); }

    // The tree below `row`: children as "code@id64", each slot as "slot:note@id64", sub-rows
    // and children of sub-rows included.
    QString Dump(TSBaseRowItem* row)
    {
        QString text;
        // The slot index is part of the text, so a sub-row restored into the wrong slot changes
        // the dump. Empty slots add nothing: a row with only Det1 filled starts with "1:one@" and
        // the Id64.
        for (int i = 0; i < row->ClassDef()->AggFieldCount(); ++i)
            if (auto* sub = static_cast<TSFRowItem*>(row->GetExtChildren(i))) {
                text += QStringLiteral("%1:%2@%3").arg(i).arg(sub->GetPropAsString(Note)).arg(sub->Id64());
                // A row that sits in a slot without being flagged as a sub-row gets "!notsub", so
                // losing the flag on restore makes the comparison fail.
                text += (sub->IsExtChild() ? QString() : QStringLiteral("!notsub")) + u'{' + Dump(sub) + u'}';
            }
        for (int i = 0; i < row->Count(); ++i) {
            auto* child = static_cast<TSFRowItem*>(row->GetChildrenObj(i));
            text += QStringLiteral(" %1@%2").arg(child->GetPropAsString(Base.Code)).arg(child->Id64());
            text += u'[' + Dump(child) + u']';
        }
        return text;
    }
};
} // namespace

TEST(SFUndoSubRows, DeleteOfARowWithSubRowsComesBackInTheirSlots)
{
    TSubRowDb db;
    TSFRowItem* a = db.Base.AddItem(db.Root, QStringLiteral("A"), 1);
    db.Base.AddItem(db.Root, QStringLiteral("B"), 2);
    db.Base.AddItem(a, QStringLiteral("A1"), 3);
    TSFRowItem* sub = db.SubRow(a, db.Det1, QStringLiteral("one")); // slot 0 stays empty
    db.Base.AddItem(sub, QStringLiteral("S1"), 4); // a child of the sub-row
    TSFRowItem* inner = db.Base.AddItem(sub, QStringLiteral("S2"), 5);
    db.SubRow(inner, db.Det0, QStringLiteral("deep")); // a sub-row below a sub-row's child
    const QString before = db.Dump(db.Root);
    const int objCount = db.Ds.ObjCount();

    db.Begin();
    // Index 0 is A, so the whole branch goes and B moves up to index 0.
    db.Root->DeleteItem(0);
    const QString after = db.Dump(db.Root);
    // The six are A, A1, the sub-row "one", S1, S2 and the sub-row "deep".
    EXPECT_EQ(db.Ds.ObjCount(), objCount - 6);
    // The second round undoes a delete made by redo, on rows that were themselves restored, not
    // the first delete again.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(db.Ds.CmdMgr()->Undo());
        EXPECT_EQ(db.Dump(db.Root), before) << round;
        EXPECT_EQ(db.Ds.ObjCount(), objCount) << round;
        // Looked up by key again, because the pointers taken before the delete belong to rows that
        // were removed.
        TSFRowItem* s2 = db.Ds.FindObject(QStringLiteral("S2"), false);
        ASSERT_NE(s2, nullptr) << round;
        // Two steps up from S2: its parent is the sub-row in Det1, and that one's parent is A.
        EXPECT_EQ(s2->SFParent()->SFParent()->GetPropAsString(db.Base.Code), QStringLiteral("A"));
        EXPECT_FALSE(s2->SFParent()->RowState().Has(rsBlank));
        ASSERT_TRUE(db.Ds.CmdMgr()->Redo());
        EXPECT_EQ(db.Dump(db.Root), after) << round;
        EXPECT_EQ(db.Ds.FindObject(QStringLiteral("S2"), false), nullptr) << round;
    }
}

TEST(SFUndoSubRows, ClearedSubRowAndNewSubRowAreUndone)
{
    TSubRowDb db;
    TSFRowItem* a = db.Base.AddItem(db.Root, QStringLiteral("A"), 1);
    TSFRowItem* sub = db.SubRow(a, db.Det0, QStringLiteral("old"));
    const QString before = db.Dump(db.Root);

    // Clearing one slot, then filling the other.
    db.Begin();
    // Clearing and filling share one transaction, so a single Undo has to revert both and a single
    // Redo has to repeat both.
    a->ClearAggObj(sub);
    db.SubRow(a, db.Det1, QStringLiteral("new"));
    const QString after = db.Dump(db.Root);
    // Without a visible difference the undo and redo comparisons below would prove nothing.
    ASSERT_NE(after, before);
    ASSERT_TRUE(db.Ds.CmdMgr()->Undo());
    EXPECT_EQ(db.Dump(db.Root), before);
    EXPECT_EQ(a->GetExtChildren(1), nullptr);
    ASSERT_TRUE(db.Ds.CmdMgr()->Redo());
    EXPECT_EQ(db.Dump(db.Root), after);
}

TEST(SFUndoSubRows, UndeleteIntoABadSlotIsRefused)
{
    TSubRowDb db;
    TSFRowItem* a = db.Base.AddItem(db.Root, QStringLiteral("A"), 1);
    TSFRowItem* taken = db.SubRow(a, db.Det0, QStringLiteral("x"));
    const QByteArray record(db.Detail->RecordSize(), '\0');
    struct Case {
        const char* name;
        int slot;
        TSFClass* cls;
    };
    // Valid slots are 0 and 1, so 2 is the first index past the end and -1 the first below. The
    // last case uses slot 1, which is free and in range, leaving the class as the only thing
    // wrong.
    for (const Case c : {Case {"slot taken", 0, db.Detail}, Case {"slot beyond the table", 2, db.Detail},
             Case {"negative slot", -1, db.Detail},
             Case {"table of another slot class", 1, db.Base.Project}}) {
        TSFRowSData data;
        data.ParentId64 = a->Id64();
        data.Id64 = 999;
        data.ClassId = c.cls->ClassId();
        data.IsExtChild = true;
        data.ObjIndex = c.slot;
        // The record is sized for the case's own class, so a wrong length cannot be what causes
        // the refusal.
        const QByteArray bytes = c.cls == db.Detail ? record : QByteArray(c.cls->RecordSize(), '\0');
        try {
            db.Ds.UnDelete_RestoreFrom(data, bytes);
            ADD_FAILURE() << c.name;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Restore UnDelete Error!")) << c.name;
        }
        // A refusal must also leave no trace: the occupant of slot 0 is the same object, slot 1 is
        // still empty and Id64 999 leads to no row.
        EXPECT_EQ(a->GetExtChildren(0), taken) << c.name;
        EXPECT_EQ(a->GetExtChildren(1), nullptr) << c.name;
        EXPECT_EQ(db.Ds.SFObjectById64(999), nullptr) << c.name;
    }
}

// Undo and redo reach rows by Id64: after the delete none of the branch's rows is found, after
// each undo every one of them is found again in its place, after each redo none again.
TEST(SFUndoSubRows, RowsAreFoundByTheirId64AcrossDeleteUndoAndRedo)
{
    TSubRowDb db;
    TSFRowItem* a = db.Base.AddItem(db.Root, QStringLiteral("A"), 1);
    db.Base.AddItem(db.Root, QStringLiteral("B"), 2);
    db.Base.AddItem(a, QStringLiteral("A1"), 3);
    TSFRowItem* sub = db.SubRow(a, db.Det1, QStringLiteral("one"));
    TSFRowItem* inner = db.Base.AddItem(sub, QStringLiteral("S2"), 5);
    db.SubRow(inner, db.Det0, QStringLiteral("deep"));
    std::vector<std::pair<int64_t, QString>> branch;
    // A std::function rather than auto, since the lambda calls itself by name. It stores each
    // row's Id64 with the dump of everything below it.
    std::function<void(TSBaseRowItem*)> collect = [&](TSBaseRowItem* row) {
        branch.emplace_back(row->Id64(), db.Dump(row));
        for (int i = 0; i < row->ClassDef()->AggFieldCount(); ++i)
            if (TSBaseRowItem* slot = row->GetExtChildren(i))
                collect(slot);
        for (int i = 0; i < row->CountLoaded(); ++i)
            collect(row->GetChildrenObj(i));
    };
    collect(a);
    // A, the sub-row "one", S2, the sub-row "deep" and A1; the count keeps the loops below from
    // passing on an incomplete list.
    ASSERT_EQ(branch.size(), 5u);
    const int64_t b = db.Root->GetChildren(1)->Id64();
    db.Begin();
    db.Root->DeleteItem(0);
    for (int round = 0; round < 2; ++round) {
        // In round 0 this checks the delete itself, in round 1 the redo that ended round 0.
        for (const auto& [id64, dump] : branch)
            EXPECT_EQ(db.Ds.SFObjectById64(id64), nullptr) << round << ' ' << dump.toStdString();
        ASSERT_TRUE(db.Ds.CmdMgr()->Undo());
        for (const auto& [id64, dump] : branch) {
            TSFRowItem* row = db.Ds.SFObjectById64(id64);
            ASSERT_NE(row, nullptr) << round << ' ' << dump.toStdString();
            EXPECT_EQ(row->Id64(), id64);
            EXPECT_EQ(db.Dump(row), dump) << round;
            TSFRowItem* top = row;
            // Climbing to the top shows the found row hangs in the live tree, not merely in the
            // Id64 lookup.
            while (top->SFParent())
                top = top->SFParent();
            EXPECT_EQ(top, db.Root) << round;
        }
        ASSERT_TRUE(db.Ds.CmdMgr()->Redo());
        // B, second before the delete, is the first child once A is gone, and its Id64 must still
        // lead to it.
        EXPECT_EQ(db.Ds.SFObjectById64(b), db.Root->GetChildren(0)) << round;
    }
    EXPECT_EQ(db.Ds.SFObjectById64(db.Root->Id64()), db.Root);
    EXPECT_EQ(db.Ds.SFObjectById64(0), nullptr);
}
