// References between rows: the reference lists kept as reference expressions change, the
// no-referrer event, notification of referrers when a key's row appears, and the rebuilds.
#include "sf_test_helpers.h"
#include "uDiagnostics.h"

namespace {
// Items keyed by Code; Expr is a reference expression naming other items' keys.
struct TRefDb : TSFTestDb {
    TSFShortStringField* Expr;
    // The key and the extra field are declared in the constructor, ahead of the Open() each test
    // calls, so the table has its full set of fields before any row exists.
    TRefDb()
    {
        Item->SetKeyFields(QStringLiteral("Code"));
        Expr = static_cast<TSFShortStringField*>(
            TSFRowField::CreateNew(Item, sftShortString, rfoData, QStringLiteral("Expr"), {}, 120));
        // This flag makes the text of Expr count as references: the part before the dot is the
        // key, so "A.Qty+B.Qty" refers to A and B, while "3" refers to nothing.
        Expr->SetIsRefCalcExpr(true);
    }
    // The reference lists are compared only after Post. A failed ASSERT here leaves just this
    // helper, so the calling test runs on to its own checks.
    void SetExpr(TSFRowItem* row, const QString& expr)
    {
        ASSERT_TRUE(Ds.Edit(row));
        row->SetPropAsString(Expr, expr);
        ASSERT_EQ(Ds.Post(), 0);
    }
};
} // namespace

TEST(SFRefsLists, ChangedExpressionMovesOnlyTheChangedReferences)
{
    TRefDb db;
    TSFRowItem* root = db.Open();
    TSFRowItem* x = db.AddItem(root, QStringLiteral("X"));
    db.SetExpr(x, QStringLiteral("A.Qty+B.Qty+A.Num")); // A twice: one reference
    EXPECT_EQ(db.Ds.GetReferCount(QStringLiteral("A")), 1);
    EXPECT_EQ(db.Ds.GetReferList(QStringLiteral("B")), std::vector<TSFRowItem*> {x});
    EXPECT_EQ(db.Ds.GetNamedObjCount(), 3); // X, A, B

    // A is dropped, B is kept and C is new, so the names are now X, B and C: again three, though
    // not the same three.
    db.SetExpr(x, QStringLiteral("B.Qty+C.Qty"));
    EXPECT_EQ(db.Ds.GetReferCount(QStringLiteral("A")), 0);
    EXPECT_EQ(db.Ds.GetReferCount(QStringLiteral("B")), 1);
    EXPECT_EQ(db.Ds.GetReferCount(QStringLiteral("C")), 1);
    EXPECT_EQ(db.Ds.GetNamedObjCount(), 3); // A had no row: dropped with its last referrer

    // Deleting x removes its own key and its references together. B and C have no rows and lose
    // their last referrer, so the count falls from 3 to 0.
    root->DeleteItem(root->IndexOfItem(x));
    EXPECT_EQ(db.Ds.GetNamedObjCount(), 0);

    // With NoReference set, the post still succeeds but enters no reference, so D stays at 0.
    db.Ds.NoReference = true;
    TSFRowItem* y = db.AddItem(root, QStringLiteral("Y"));
    db.SetExpr(y, QStringLiteral("D.Qty"));
    EXPECT_EQ(db.Ds.GetReferCount(QStringLiteral("D")), 0);
}

TEST(SFRefsLists, NoReferFiresOnceAndNotDuringReplay)
{
    TRefDb db;
    TSFRowItem* root = db.Open();
    TSFRowItem* b = db.AddItem(root, QStringLiteral("B"));
    TSFRowItem* x = db.AddItem(root, QStringLiteral("X"));
    std::vector<TSFRowItem*> noRefer;
    db.Item->OnNoRefer = [&](TSFRowItem* row) { noRefer.push_back(row); };
    // Logging starts after both rows are added, so the undo steps hold only the two expression
    // edits, one transaction each.
    db.Ds.EnableLog = true;
    ASSERT_TRUE(db.Ds.CmdMgr()->StartTransaction(QStringLiteral("refer"), nullptr, nullptr));
    db.SetExpr(x, QStringLiteral("B.Qty*2"));
    ASSERT_TRUE(db.Ds.CmdMgr()->StartTransaction(QStringLiteral("unrefer"), nullptr, nullptr));
    // The new text names no key, so B goes from one referrer to none and the event fires with B's
    // row.
    db.SetExpr(x, QStringLiteral("3"));
    EXPECT_EQ(noRefer, std::vector<TSFRowItem*> {b});
    ASSERT_TRUE(db.Ds.CmdMgr()->Undo()); // refers to B again
    EXPECT_EQ(db.Ds.GetReferCount(QStringLiteral("B")), 1);
    ASSERT_TRUE(db.Ds.CmdMgr()->Redo()); // drops it again, silently
    EXPECT_EQ(db.Ds.GetReferCount(QStringLiteral("B")), 0);
    // Redo took B to zero referrers a second time; a size still at 1 shows that the replay did not
    // raise the event.
    EXPECT_EQ(noRefer.size(), 1u);
    EXPECT_EQ(db.Ds.FindObject(QStringLiteral("B"), false), b); // a key with a row stays
}

TEST(SFRefsLists, KeyRowAppearingNotifiesItsReferrers)
{
    TRefDb db;
    TSFRowItem* root = db.Open();
    TSFRowItem* x = db.AddItem(root, QStringLiteral("X"));
    TSFRowItem* y = db.AddItem(root, QStringLiteral("Y"));
    // K has no row yet. Both references are entered under the bare key and wait there until a row
    // with that key is posted.
    db.SetExpr(x, QStringLiteral("K.Qty"));
    db.SetExpr(y, QStringLiteral("K.Qty+1"));
    std::vector<std::pair<TSFRowItem*, TSFRowItem*>> notified;
    db.Ds.OnNotifyReferrer
        = [&](TSFRowItem* referrer, TSFRowItem* keyRow) { notified.emplace_back(referrer, keyRow); };
    TSFRowItem* k = db.AddItem(root, QStringLiteral("K"));
    ASSERT_EQ(notified.size(), 2u);
    EXPECT_EQ(notified[0].second, k);
    // The order in which referrers are told is left open; the test asks only that the two calls
    // name different rows.
    EXPECT_NE(notified[0].first, notified[1].first);
    EXPECT_EQ(db.Ds.FindObject(QStringLiteral("K"), false), k);

    notified.clear();
    root->DeleteItem(root->IndexOfItem(k)); // the key stays, referred to, without row
    EXPECT_EQ(db.Ds.FindObject(QStringLiteral("K"), false), nullptr);
    EXPECT_EQ(db.Ds.GetReferCount(QStringLiteral("K")), 2);
    // The list was cleared above, so 2 means that x and y were both told again, this time for a
    // new row under the same key.
    db.AddItem(root, QStringLiteral("K"));
    EXPECT_EQ(notified.size(), 2u);
}

TEST(SFRefsLists, RebuildRefRestoresLostListsAndFailsOnOverlongKeys)
{
    TRefDb db;
    // Ref holds up to 60 characters, so the 40-character key used below fits the field and its
    // refusal comes from the key, not from the field.
    TSFRowField* ref
        = TSFRowField::CreateNew(db.Item, sftShortString, rfoData, QStringLiteral("Ref"), {}, 60);
    // RefQty looks up Qty in the Item row whose key stands in Ref; this lookup is what turns the
    // content of Ref into a reference.
    TSFRowField* look = TSFRowField::CreateNew(db.Item, sftFloat, rfoLookup, QStringLiteral("RefQty"));
    look->SetLookupKeyFields(QStringLiteral("Ref"));
    look->SetLookupResultFields(QStringLiteral("Item.Qty"));
    TSFRowItem* root = db.Open();
    TSFRowItem* x = db.AddItem(root, QStringLiteral("X"));
    db.SetExpr(x, QStringLiteral("A.Qty+B.Qty"));
    // This empties the reference lists while x's Expr still names A and B, so the rebuild has to
    // recover them from the rows.
    db.Ds.NamedObjs().ClearReferences();
    EXPECT_EQ(db.Ds.GetReferCount(QStringLiteral("A")), 0);
    EXPECT_TRUE(db.Ds.RebuildRef());
    EXPECT_EQ(db.Ds.GetReferCount(QStringLiteral("A")), 1);
    EXPECT_EQ(db.Ds.GetReferCount(QStringLiteral("B")), 1);
    EXPECT_TRUE(db.Ds.IntegrityValid());

    // A referred key longer than a key may be is refused, never stored cut; the post goes on
    // and tells the table's after-post handler that a reference failed.
    std::vector<TSFPostStatus> statuses;
    db.Item->AfterPost = [&](TSFRowItem*, TSFPostStatus status) { statuses.push_back(status); };
    const QString longKey(40, u'L');
    ASSERT_TRUE(db.Ds.Edit(x));
    x->SetPropAsString(ref, longKey);
    ASSERT_EQ(db.Ds.Post(), 0);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_TRUE(statuses[0].Has(psBuildRefFailed));
    EXPECT_EQ(db.Ds.GetReferCount(longKey), 0);
    // A key stored cut would turn up under its first characters, so the shortened form is looked
    // up as well as the whole one.
    EXPECT_EQ(db.Ds.GetReferCount(longKey.left(32)), 0);
    platform::CollectingDiagnostics diagnostics;
    // x still holds the long key in Ref, so a rebuild from the rows meets it again and fails. The
    // integrity state stays invalid until a later rebuild succeeds.
    EXPECT_FALSE(db.Ds.RebuildRef());
    EXPECT_FALSE(db.Ds.IntegrityValid());
    EXPECT_FALSE(db.Ds.IntegrityError().isEmpty());

    ASSERT_TRUE(db.Ds.Edit(x));
    x->SetPropAsString(ref, QStringLiteral("A"));
    ASSERT_EQ(db.Ds.Post(), 0);
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_FALSE(statuses[1].Has(psBuildRefFailed));
    EXPECT_TRUE(db.Ds.RebuildRef());
    // x now names A in both Expr and Ref, yet counts as one referrer.
    EXPECT_EQ(db.Ds.GetReferCount(QStringLiteral("A")), 1);
    EXPECT_TRUE(db.Ds.IntegrityValid());
}

TEST(SFRefsLists, ReBuildKeyReentersLostKeys)
{
    TRefDb db;
    TSFRowItem* root = db.Open();
    TSFRowItem* a = db.AddItem(root, QStringLiteral("A"));
    db.AddItem(root, QStringLiteral("B"));
    // Clear() drops the keys themselves, not just their reference lists; the rows stay in the
    // tree, and ReBuildKey finds them there.
    db.Ds.NamedObjs().Clear();
    EXPECT_EQ(db.Ds.FindObject(QStringLiteral("A"), false), nullptr);
    EXPECT_TRUE(db.Ds.ReBuildKey());
    EXPECT_EQ(db.Ds.FindObject(QStringLiteral("A"), false), a);
    EXPECT_EQ(db.Ds.GetNamedObjCount(), 2);
}

TEST(SFRefsLists, RebuildsReportRisingProgressEndingAt100)
{
    TRefDb db;
    TSFRowItem* root = db.Open();
    for (int i = 0; i < 250; ++i)
        db.AddItem(root, QStringLiteral("K%1").arg(i));
    std::vector<int> refSteps, keySteps;
    db.Ds.OnRebuildRefProgress = [&](int percent) { refSteps.push_back(percent); };
    db.Ds.OnRebuildKeyProgress = [&](int percent) { keySteps.push_back(percent); };
    EXPECT_TRUE(db.Ds.RebuildRef());
    EXPECT_TRUE(db.Ds.ReBuildKey());
    for (const std::vector<int>* steps : {&refSteps, &keySteps}) {
        ASSERT_GT(steps->size(), 10u);
        // Equal neighbours pass is_sorted, so a percentage may be reported twice but may never
        // fall.
        EXPECT_TRUE(std::is_sorted(steps->begin(), steps->end()));
        EXPECT_EQ(steps->back(), 100);
    }
    // Root holds only these rows, in the order they were added, so K249 is the child at index 249.
    EXPECT_EQ(db.Ds.FindObject(QStringLiteral("K249"), false), root->GetChildren(249));
}

// A referrer naming many keys: each edit, its undo and redo leave exactly the lists a rebuild
// from the rows makes, and the referrer's removal leaves no key without a row behind.
TEST(SFRefsLists, ManyKeysOfOneReferrerFollowEditsUndoAndRedo)
{
    TRefDb db;
    TSFRowItem* root = db.Open();
    // C is the only one of the six keys with a row of its own, which is why it alone outlives x at
    // the end.
    TSFRowItem* c = db.AddItem(root, QStringLiteral("C"));
    TSFRowItem* x = db.AddItem(root, QStringLiteral("X"));
    const QStringList keys {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"),
        QStringLiteral("E"), QStringLiteral("F")};
    auto counts = [&] {
        std::vector<int> n;
        for (const QString& key : keys)
            n.push_back(db.Ds.GetReferCount(key));
        return n;
    };
    // Compares the counts kept by the edits with those a rebuild makes. It leaves the rebuilt
    // lists in place, so the next undo or redo works on them.
    auto rebuilt = [&] {
        const std::vector<int> before = counts();
        db.Ds.NamedObjs().ClearReferences();
        EXPECT_TRUE(db.Ds.RebuildRef());
        return before == counts();
    };
    // The counts stand in the order A to F: five refers to A through E, three to A, C and F.
    const std::vector<int> five {1, 1, 1, 1, 1, 0}, three {1, 0, 1, 0, 0, 1};
    db.Ds.EnableLog = true;
    ASSERT_TRUE(db.Ds.CmdMgr()->StartTransaction(QStringLiteral("five"), nullptr, nullptr));
    db.SetExpr(x, QStringLiteral("A.Qty+B.Qty+C.Qty+D.Qty+E.Qty"));
    EXPECT_EQ(counts(), five);
    db.SetExpr(x, QStringLiteral("A.Qty+B.Qty+C.Qty+D.Qty+E.Qty*2")); // the same keys again
    EXPECT_EQ(counts(), five);
    ASSERT_TRUE(db.Ds.CmdMgr()->StartTransaction(QStringLiteral("three"), nullptr, nullptr));
    db.SetExpr(x, QStringLiteral("F.Qty+C.Qty+A.Qty"));
    EXPECT_EQ(counts(), three);
    EXPECT_TRUE(rebuilt());
    ASSERT_TRUE(db.Ds.CmdMgr()->Undo());
    EXPECT_EQ(counts(), five);
    EXPECT_TRUE(rebuilt());
    ASSERT_TRUE(db.Ds.CmdMgr()->Redo());
    EXPECT_EQ(counts(), three);
    EXPECT_TRUE(rebuilt());
    // The counts alone don't say who refers, so C's list is checked for x itself.
    EXPECT_EQ(db.Ds.GetReferList(QStringLiteral("C")), std::vector<TSFRowItem*> {x});

    root->DeleteItem(root->IndexOfItem(x));
    EXPECT_EQ(counts(), std::vector<int>(keys.size(), 0));
    EXPECT_EQ(db.Ds.GetNamedObjCount(), 1); // C, which has its row
    EXPECT_EQ(db.Ds.FindObject(QStringLiteral("C"), false), c);
}
