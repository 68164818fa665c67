// Cached updates: a deep copy edited under the caching node and applied back to its sources
// (values, deleted rows, new rows, child order), new cached rows placed under ApplyTo, dropping
// copies, undo of an apply, and saves that leave copies and utility rows out.
#include "sf_test_helpers.h"

#include "uFakeFileSystem.h"

namespace {
const QString kCachedDbPath = QStringLiteral("/db/cached.tdb");

// The test database with keyed items, a "Detail" sub-row table in the items' "Det" slot and a
// "Util" table for the caching node.
struct TCacheDb {
    TSFTestDb Base;
    TSFDataSet& Ds = Base.Ds;
    TSFClass* Detail;
    TSFRowField* Note;
    TSFRowField* Det;
    TSFClass* Util;
    TSFRowItem* Root = nullptr;
    TSFRowItem* Node = nullptr;

    explicit TCacheDb(const QString& databaseName = {})
    {
        Base.Item->SetKeyFields(QStringLiteral("Code"));
        Detail = TSFClass::CreateNew(&Ds, QStringLiteral("Detail"));
        Note = TSFRowField::CreateNew(Detail, sftShortString, rfoData, QStringLiteral("Note"), {}, 10);
        Det = TSFRowField::CreateNew(Base.Item, sftAggField, rfoData, QStringLiteral("Det"));
        Det->SetFieldAggClass(Detail);
        Util = TSFClass::CreateNew(&Ds, QStringLiteral("Util"));
        Ds.DatabaseName = databaseName;
        Root = Base.Open();
        Node = Ds.AddUtilityRow(Util);
        Ds.SetUtilityNode(nullptr, Node);
        Ds.EnableLog = true;
    }

    TSFRowItem* Add(TSFRowItem* parent, const QString& code, double qty = 0)
    {
        return Base.AddItem(parent, code, qty);
    }
    void Set(TSFRowItem* row, TSFRowField* field, const QString& value)
    {
        ASSERT_TRUE(Ds.Edit(row));
        row->SetPropAsString(field, value);
        ASSERT_EQ(Ds.Post(), 0);
    }
    TSFRowItem* SetNote(TSFRowItem* row, const QString& note)
    {
        TSFRowItem* sub = row->GetAggObj(Det);
        Set(sub, Note, note);
        return sub;
    }
    // The children of `row` as "code:qty{note}[children]" with Id64s when asked; utility rows
    // left out.
    QString Dump(TSFRowItem* row, bool ids = true)
    {
        QString text;
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* child = row->GetChildren(i);
            if (child->RowState().Has(rsUtilityRow))
                continue;
            text += child->GetPropAsString(Base.Code) + u':' + child->GetPropAsString(Base.Qty);
            if (ids)
                text += u'@' + QString::number(child->Id64());
            if (TSFRowItem* sub = child->QueryAggObj(Det)) {
                text += u'{' + sub->GetPropAsString(Note);
                if (ids)
                    text += u'@' + QString::number(sub->Id64());
                text += u'}';
            }
            if (child->Count())
                text += u'[' + Dump(child, ids) + u']';
            text += u' ';
        }
        return text;
    }
    void Begin() { ASSERT_TRUE(Ds.CmdMgr()->StartTransaction(QStringLiteral("apply"), nullptr, nullptr)); }
};
} // namespace

TEST(SFCached, CopyIsADeepCopyMarkedCached)
{
    TCacheDb db;
    TSFRowItem* a = db.Add(db.Root, QStringLiteral("A"), 1);
    db.Add(a, QStringLiteral("A1"), 2);
    db.SetNote(a, QStringLiteral("n"));
    const QString before = db.Dump(db.Root);

    TSFRowItem* copy = db.Ds.BeginCacheUpdate(a);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->SFParent(), db.Node);
    EXPECT_EQ(db.Ds.State(), sdsNormal);
    EXPECT_EQ(db.Dump(db.Node, false), QStringLiteral("A:1{n}[A1:2 ] "));
    for (TSFRowItem* row : {copy, copy->GetChildren(0), copy->QueryAggObj(db.Det)}) {
        EXPECT_TRUE(row->IsCachedObj());
        EXPECT_FALSE(row->RuntimeStates().Has(rrtEdited)); // cloning is no edit
    }
    EXPECT_NE(copy->Id64(), a->Id64());
    // Copies are no keyed rows: the key still leads to the source.
    EXPECT_EQ(db.Ds.FindObject(QStringLiteral("A"), false), a);
    // No copy of a copy, of the utility node, or of a row holding the caching node.
    for (TSFRowItem* refused : {copy, db.Node, db.Root})
        EXPECT_EQ(db.Ds.BeginCacheUpdate(refused), nullptr);
    EXPECT_EQ(db.Node->Count(), 1);
    EXPECT_EQ(db.Dump(db.Root), before);
}

// A cached copy's rows answer the rows they were copied from (its sub-rows and children too);
// rows that are not cached copies answer themselves; copy rows without a source answer null.
TEST(SFCached, OrigObjOfACopyRowIsItsSource)
{
    TCacheDb db;
    TSFRowItem* a = db.Add(db.Root, QStringLiteral("A"), 1);
    TSFRowItem* a1 = db.Add(a, QStringLiteral("A1"), 2);
    TSFRowItem* a11 = db.Add(a1, QStringLiteral("A11"), 3);
    TSFRowItem* note = db.SetNote(a1, QStringLiteral("n"));
    TSFRowItem* b = db.Add(db.Root, QStringLiteral("B"), 4);
    TSFRowItem* getting = db.Ds.AddUtilityRow(db.Util);
    db.Ds.SetUtilityNode(getting, db.Node);
    TSFRowItem* fetched = db.Ds.GetObject(QStringLiteral("B"));
    ASSERT_NE(fetched, nullptr);

    TSFRowItem* copyA = db.Ds.BeginCacheUpdate(a);
    TSFRowItem* copyB = db.Ds.BeginCacheUpdate(b);
    TSFRowItem* fresh = db.Ds.BeginCacheUpdate(db.Base.Item);
    ASSERT_TRUE(copyA && copyB && fresh);
    TSFRowItem* copyA1 = copyA->GetChildren(0);
    TSFRowItem* added = db.Add(copyA1, QStringLiteral("A12"), 5); // new in the copy
    const struct {
        const char* Name;
        TSFRowItem* Row;
        TSFRowItem* Orig;
    } cases[] = {
        {"stored row", a1, a1},
        {"root", db.Root, db.Root},
        {"caching node", db.Node, db.Node},
        {"fetched copy", fetched, fetched},
        {"copy", copyA, a},
        {"copy's child", copyA1, a1},
        {"copy's grandchild", copyA1->GetChildren(0), a11},
        {"copy's sub-row", copyA1->QueryAggObj(db.Det), note},
        {"other copy", copyB, b},
        {"row new in the copy", added, nullptr},
        {"new cached row", fresh, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_NE(c.Row, nullptr);
        EXPECT_EQ(c.Row->GetOrigObj(), c.Orig);
    }
    // A dropped copy is paired with nothing any more.
    const TIntf<TSFRowItem> held(copyB);
    ASSERT_TRUE(db.Ds.CancelCacheUpdate(copyB));
    EXPECT_EQ(held->GetOrigObj(), nullptr);
}

TEST(SFCached, ApplyGivesValuesRemovesDeletedRowsAndReorders)
{
    TCacheDb db;
    TSFRowItem* a = db.Add(db.Root, QStringLiteral("A"), 1);
    db.Add(a, QStringLiteral("A1"), 1);
    TSFRowItem* a2 = db.Add(a, QStringLiteral("A2"), 2);
    db.Add(a, QStringLiteral("A3"), 3);
    db.SetNote(a, QStringLiteral("n"));
    db.Add(db.Root, QStringLiteral("B"), 9);
    const QString before = db.Dump(db.Root);

    TSFRowItem* copy = db.Ds.BeginCacheUpdate(a);
    ASSERT_NE(copy, nullptr);
    TSFRowItem* copyA2 = copy->GetChildren(1);
    ASSERT_TRUE(db.Ds.Edit(copyA2));
    copyA2->SetPropAsFloat(db.Base.Qty, 20);
    ASSERT_EQ(db.Ds.Post(), 0);
    db.Set(copy->QueryAggObj(db.Det), db.Note, QStringLiteral("n2"));
    copy->DeleteItem(0); // A1
    copy->ItemMoveTo(1, 0); // A3 first
    db.Add(copy, QStringLiteral("A4"), 4); // a new row in the copy
    // Nothing reaches the sources before applying.
    EXPECT_EQ(db.Dump(db.Root), before);
    EXPECT_EQ(db.Ds.FindObject(QStringLiteral("A4"), false), nullptr);

    db.Begin();
    // A2's value, the note, the new A4, the removed A1 and one move.
    EXPECT_EQ(db.Ds.ApplyCacheUpdate(copy), 5);
    EXPECT_EQ(db.Dump(db.Root, false), QStringLiteral("A:1{n2}[A3:3 A2:20 A4:4 ] B:9 "));
    EXPECT_EQ(db.Node->Count(), 0);
    EXPECT_EQ(a->GetChildren(1), a2); // the source row itself took the value
    EXPECT_EQ(db.Ds.FindObject(QStringLiteral("A1"), false), nullptr);
    TSFRowItem* a4 = db.Ds.FindObject(QStringLiteral("A4"), false);
    ASSERT_NE(a4, nullptr);
    EXPECT_FALSE(a4->IsCachedObj());
    EXPECT_EQ(a4->SFParent(), a);
    const QString after = db.Dump(db.Root);

    ASSERT_TRUE(db.Ds.CmdMgr()->Undo());
    EXPECT_EQ(db.Dump(db.Root), before);
    EXPECT_EQ(db.Ds.FindObject(QStringLiteral("A4"), false), nullptr);
    EXPECT_NE(db.Ds.FindObject(QStringLiteral("A1"), false), nullptr);
    ASSERT_TRUE(db.Ds.CmdMgr()->Redo());
    EXPECT_EQ(db.Dump(db.Root), after);
}

TEST(SFCached, DeletedSubtreeAndUneditedCopyRows)
{
    TCacheDb db;
    TSFRowItem* a = db.Add(db.Root, QStringLiteral("A"), 1);
    TSFRowItem* a1 = db.Add(a, QStringLiteral("A1"), 1);
    db.Add(a1, QStringLiteral("A11"), 1);
    db.SetNote(a1, QStringLiteral("x"));
    db.Add(a, QStringLiteral("A2"), 2);

    TSFRowItem* copy = db.Ds.BeginCacheUpdate(a);
    ASSERT_NE(copy, nullptr);
    copy->DeleteItem(0); // A1 with its child and sub-row: only A1 itself is removed by apply
    EXPECT_EQ(db.Ds.ApplyCacheUpdate(copy), 1);
    EXPECT_EQ(db.Dump(db.Root, false), QStringLiteral("A:1[A2:2 ] "));
    EXPECT_EQ(db.Ds.FindObject(QStringLiteral("A11"), false), nullptr);

    // A copy that nobody touched changes nothing.
    copy = db.Ds.BeginCacheUpdate(a);
    EXPECT_EQ(db.Ds.ApplyCacheUpdate(copy), 0);
    EXPECT_EQ(db.Dump(db.Root, false), QStringLiteral("A:1[A2:2 ] "));
    EXPECT_EQ(db.Node->Count(), 0);
}

TEST(SFCached, NewCachedRowIsPlacedUnderApplyTo)
{
    TCacheDb db;
    TSFRowItem* a = db.Add(db.Root, QStringLiteral("A"), 1);
    db.Add(a, QStringLiteral("A1"), 1);
    TSFRowItem* copy = db.Ds.BeginCacheUpdate(db.Base.Item);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->IsCachedObj());
    EXPECT_TRUE(copy->RowState().Has(rsBlank));
    ASSERT_TRUE(db.Ds.Edit(copy));
    copy->SetPropAsString(db.Base.Code, QStringLiteral("N"));
    copy->SetPropAsFloat(db.Base.Qty, 7);
    ASSERT_EQ(db.Ds.Post(), 0);
    db.Add(copy, QStringLiteral("N1"), 8);
    db.SetNote(copy, QStringLiteral("m"));

    db.Begin();
    EXPECT_EQ(db.Ds.ApplyCacheUpdate(copy, a), 3);
    EXPECT_EQ(db.Dump(db.Root, false), QStringLiteral("A:1[A1:1 N:7{m}[N1:8 ] ] "));
    EXPECT_EQ(a->Count(), 2);
    EXPECT_EQ(db.Node->Count(), 0);
    EXPECT_EQ(db.Ds.FindObject(QStringLiteral("N"), false), a->GetChildren(1));
    EXPECT_FALSE(a->GetChildren(1)->IsCachedObj());
    ASSERT_TRUE(db.Ds.CmdMgr()->Undo());
    EXPECT_EQ(db.Dump(db.Root, false), QStringLiteral("A:1[A1:1 ] "));
}

TEST(SFCached, MismatchedApplyOnlyDropsTheCopy)
{
    TCacheDb db;
    TSFRowItem* a = db.Add(db.Root, QStringLiteral("A"), 1);
    const QString before = db.Dump(db.Root);
    struct Case {
        const char* name;
        bool ofRow; // a copy of A, else a new cached row
        bool applyTo;
    };
    for (const Case c : {Case {"copy of a row with ApplyTo", true, true},
             Case {"new cached row without ApplyTo", false, false}}) {
        TSFRowItem* copy = c.ofRow ? db.Ds.BeginCacheUpdate(a) : db.Ds.BeginCacheUpdate(db.Base.Item);
        ASSERT_NE(copy, nullptr) << c.name;
        db.Set(copy, db.Base.Code, QStringLiteral("Z"));
        EXPECT_EQ(db.Ds.ApplyCacheUpdate(copy, c.applyTo ? db.Root : nullptr), 0) << c.name;
        EXPECT_EQ(db.Node->Count(), 0) << c.name;
        EXPECT_EQ(db.Dump(db.Root), before) << c.name;
    }
    // A row that is no copy under the caching node is neither applied nor removed.
    EXPECT_EQ(db.Ds.ApplyCacheUpdate(a), 0);
    EXPECT_EQ(db.Dump(db.Root), before);
}

TEST(SFCached, CancelDropsTheCopyOnly)
{
    TCacheDb db;
    TSFRowItem* a = db.Add(db.Root, QStringLiteral("A"), 1);
    db.Add(a, QStringLiteral("A1"), 1);
    const QString before = db.Dump(db.Root);
    TSFRowItem* copy = db.Ds.BeginCacheUpdate(a);
    ASSERT_NE(copy, nullptr);
    db.Set(copy, db.Base.Code, QStringLiteral("Z"));
    copy->DeleteItem(0);
    EXPECT_TRUE(db.Ds.CancelCacheUpdate(copy));
    EXPECT_EQ(db.Node->Count(), 0);
    EXPECT_EQ(db.Dump(db.Root), before);
    EXPECT_EQ(db.Ds.FindObject(QStringLiteral("Z"), false), nullptr);
    // A row that is no copy stays in place: refused while copies are open.
    ASSERT_NE(db.Ds.BeginCacheUpdate(a), nullptr);
    EXPECT_FALSE(db.Ds.CancelCacheUpdate(a));
    EXPECT_EQ(db.Dump(db.Root), before);
    EXPECT_EQ(db.Node->Count(), 1);
}

TEST(SFCached, CachingNodeMustBeAUtilityNodeOfTheDatabase)
{
    TCacheDb db;
    TSFRowItem* a = db.Add(db.Root, QStringLiteral("A"), 1);
    TCacheDb other;
    struct Case {
        const char* name;
        TSFRowItem* node;
    };
    for (const Case c :
        {Case {"plain row", a}, Case {"another database's node", other.Node}, Case {"none", nullptr}}) {
        db.Ds.SetUtilityNode(nullptr, c.node);
        EXPECT_EQ(db.Ds.UtilityNodeForCaching(), nullptr) << c.name;
        EXPECT_EQ(db.Ds.BeginCacheUpdate(a), nullptr) << c.name;
        EXPECT_EQ(db.Ds.BeginCacheUpdate(db.Base.Item), nullptr) << c.name;
        EXPECT_FALSE(db.Ds.CancelCacheUpdate(a)) << c.name;
    }
    // Changing the node drops the copies under the old one.
    db.Ds.SetUtilityNode(nullptr, db.Node);
    ASSERT_NE(db.Ds.BeginCacheUpdate(a), nullptr);
    db.Ds.SetUtilityNode(nullptr, db.Ds.AddUtilityRow(db.Util));
    EXPECT_EQ(db.Node->Count(), 0);
}

TEST(SFCached, SaveLeavesCopiesAndUtilityRowsOut)
{
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope {fs};
    fs.makeDirectories(QStringLiteral("/db"));
    QString saved;
    {
        TCacheDb db(kCachedDbPath);
        TSFRowItem* a = db.Add(db.Root, QStringLiteral("A"), 1);
        db.Add(a, QStringLiteral("A1"), 2);
        db.SetNote(a, QStringLiteral("n"));
        TSFRowItem* copy = db.Ds.BeginCacheUpdate(a);
        ASSERT_NE(copy, nullptr);
        db.Set(copy, db.Base.Qty, QStringLiteral("5"));
        ASSERT_NE(db.Ds.BeginCacheUpdate(db.Base.Item), nullptr);
        saved = db.Dump(db.Root);
        ASSERT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::Saved);
        // Copies stay open across the save and can still be applied.
        EXPECT_EQ(db.Ds.ApplyCacheUpdate(copy), 1);
        EXPECT_EQ(a->GetPropAsFloat(db.Base.Qty), 5);
    }
    TSFTestDb db;
    TSFClass* detail = TSFClass::CreateNew(&db.Ds, QStringLiteral("Detail"));
    TSFRowField::CreateNew(detail, sftShortString, rfoData, QStringLiteral("Note"), {}, 10);
    TSFRowField* det = TSFRowField::CreateNew(db.Item, sftAggField, rfoData, QStringLiteral("Det"));
    det->SetFieldAggClass(detail);
    TSFClass::CreateNew(&db.Ds, QStringLiteral("Util"));
    db.Ds.DatabaseName = kCachedDbPath;
    db.Ds.Open();
    TSFRowItem* root = db.Ds.SFRoot();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->Count(), 1); // no utility row, no copy
    db.Ds.LoadAllStubs();
    EXPECT_EQ(db.Ds.ObjCount(), 4); // root, A, A1 and A's sub-row
    TSFRowItem* a = root->GetChildren(0);
    EXPECT_EQ(a->GetPropAsFloat(db.Qty), 1);
    EXPECT_FALSE(a->IsCachedObj());
    EXPECT_TRUE(saved.startsWith(QStringLiteral("A:1@%1").arg(a->Id64())));
}

TEST(SFCached, KeyViolationDropsTheCopyAndLeavesNoEditOpen)
{
    TCacheDb db;
    TSFRowItem* a = db.Add(db.Root, QStringLiteral("A"), 1);
    db.Add(a, QStringLiteral("A1"), 1);
    db.Add(db.Root, QStringLiteral("B"), 2);
    TSFRowItem* copy = db.Ds.BeginCacheUpdate(a);
    ASSERT_NE(copy, nullptr);
    db.Set(copy->GetChildren(0), db.Base.Code, QStringLiteral("B")); // B's key: refused on apply
    try {
        db.Ds.ApplyCacheUpdate(copy);
        ADD_FAILURE() << "no key violation";
    } catch (const SSException& e) {
        EXPECT_EQ(e.ErrorCode(), sfpKeyViolation);
    }
    EXPECT_EQ(db.Ds.EditingObj(), nullptr);
    EXPECT_EQ(db.Node->Count(), 0);
    EXPECT_EQ(db.Dump(db.Root, false), QStringLiteral("A:1[A1:1 ] B:2 "));
}

TEST(SFCached, SourcesRemovedMeanwhileAreLeftAlone)
{
    TCacheDb db;
    TSFRowItem* a = db.Add(db.Root, QStringLiteral("A"), 1);
    db.Add(a, QStringLiteral("A1"), 1);
    db.Add(a, QStringLiteral("A2"), 2);
    TSFRowItem* copy = db.Ds.BeginCacheUpdate(a);
    ASSERT_NE(copy, nullptr);
    db.Set(copy->GetChildren(0), db.Base.Qty, QStringLiteral("10"));
    db.Add(copy->GetChildren(0), QStringLiteral("A11"), 3); // under a source that goes
    db.Set(copy->GetChildren(1), db.Base.Qty, QStringLiteral("20"));
    a->DeleteItem(0); // A1 leaves before the apply
    EXPECT_EQ(db.Ds.ApplyCacheUpdate(copy), 1);
    EXPECT_EQ(db.Dump(db.Root, false), QStringLiteral("A:1[A2:20 ] "));
    EXPECT_EQ(db.Ds.FindObject(QStringLiteral("A11"), false), nullptr);
}
