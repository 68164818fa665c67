// Whether a row is still referred to, leaving one referrer (and optionally its subtree) or
// referrers of other tables out: the question asked before a row that only it used goes.
#include "sf_test_helpers.h"

namespace {
// Items keyed by Code that refer to other items through a reference expression; notes (a
// second table) refer the same way.
struct TReferQueryDb : TSFTestDb {
    TSFShortStringField* Expr;
    TSFClass* Note;
    TSFShortStringField* NoteExpr;
    TReferQueryDb()
    {
        Item->SetKeyFields(QStringLiteral("Code"));
        Expr = static_cast<TSFShortStringField*>(
            TSFRowField::CreateNew(Item, sftShortString, rfoData, QStringLiteral("Expr"), {}, 120));
        Expr->SetIsRefCalcExpr(true);
        Note = TSFClass::CreateNew(&Ds, QStringLiteral("Note"));
        NoteExpr = static_cast<TSFShortStringField*>(
            TSFRowField::CreateNew(Note, sftShortString, rfoData, QStringLiteral("Expr"), {}, 120));
        NoteExpr->SetIsRefCalcExpr(true);
    }
    TSFRowItem* Refer(TSFRowItem* parent, TSFClass* cls, TSFShortStringField* field, const QString& expr)
    {
        TSFRowItem* row = parent->Add(cls);
        EXPECT_TRUE(Ds.Edit(row));
        row->SetPropAsString(field, expr);
        EXPECT_EQ(Ds.Post(), 0);
        return row;
    }
};
} // namespace

TEST(SFHaveRefer, AnswersForReferrersOtherThanTheExcludedOne)
{
    TReferQueryDb db;
    TSFRowItem* root = db.Open();
    TSFRowItem* a = db.AddItem(root, QStringLiteral("A"));
    TSFRowItem* lone = db.AddItem(root, QStringLiteral("L"));
    TSFRowItem* group = db.AddItem(root, QStringLiteral("G"));
    TSFRowItem* x = db.Refer(root, db.Item, db.Expr, QStringLiteral("A.Qty"));
    TSFRowItem* inGroup = db.Refer(group, db.Item, db.Expr, QStringLiteral("A.Qty*2"));
    TSFRowItem* note = db.Refer(root, db.Note, db.NoteExpr, QStringLiteral("L.Num"));
    ASSERT_EQ(db.Ds.GetReferCount(QStringLiteral("A")), 2);

    struct TCase {
        const char* name;
        TSFRowItem* row;
        TSFClass* referClass;
        TSFRowItem* excluded;
        bool excludeAncestor;
        bool expected;
    };
    const TCase cases[] = {
        {"any referrer", a, nullptr, nullptr, false, true},
        {"the other referrer remains", a, nullptr, x, false, true},
        {"excluding the group leaves x", a, nullptr, group, true, true},
        {"a row below the excluded one is not the excluded one", a, nullptr, group, false, true},
        {"a row nobody refers to", group, nullptr, nullptr, false, false},
        {"only a note refers to L", lone, db.Item, nullptr, false, false},
        {"the note counts for its own table", lone, db.Note, nullptr, false, true},
        {"the note excluded", lone, nullptr, note, false, false},
        {"no row", nullptr, nullptr, nullptr, false, false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(db.Ds.HaveRefer(c.row, c.referClass, c.excluded, c.excludeAncestor), c.expected) << c.name;

    // With x gone, the only referrer left lies in the group.
    root->DeleteItem(root->IndexOfItem(x));
    EXPECT_TRUE(db.Ds.HaveRefer(a));
    EXPECT_FALSE(db.Ds.HaveRefer(a, nullptr, inGroup));
    EXPECT_FALSE(db.Ds.HaveRefer(a, nullptr, group, true));
    EXPECT_TRUE(db.Ds.HaveRefer(a, nullptr, group, false));
}
