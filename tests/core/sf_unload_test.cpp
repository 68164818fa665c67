// Rows taken out of memory: a row's children and aggregated sub-rows dropped while nothing is
// unsaved, the grids told, the record nodes let go, and everything loaded again from the stored
// tree as the file has it, keys, references and undo included.
#include "sf_test_helpers.h"
#include "uFakeFileSystem.h"
#include "uSSException.h"

#include <functional>

namespace {

const QString kUnloadDbPath = QStringLiteral("/db/unload.tvd");

// Items keyed by Code, with a reference expression (Expr) and a "Det" sub-row of table "Detail";
// "Group" rows number their children across siblings; "Util" for utility rows.
struct TUnloadDb : TSFTestDb {
    TSFShortStringField* Expr;
    TSFClass* Detail;
    TSFRowField* Note;
    TSFRowField* Det;
    TSFClass* Group;
    TSFRowField* GroupCode;
    TSFClass* Util;
    TUnloadDb()
    {
        Item->SetKeyFields(QStringLiteral("Code"));
        Expr = static_cast<TSFShortStringField*>(
            TSFRowField::CreateNew(Item, sftShortString, rfoData, QStringLiteral("Expr"), {}, 60));
        Expr->SetIsRefCalcExpr(true);
        Detail = TSFClass::CreateNew(&Ds, QStringLiteral("Detail"));
        Note = TSFRowField::CreateNew(Detail, sftShortString, rfoData, QStringLiteral("Note"), {}, 10);
        Det = TSFRowField::CreateNew(Item, sftAggField, rfoData, QStringLiteral("Det"));
        Det->SetFieldAggClass(Detail);
        Group = TSFClass::CreateNew(&Ds, QStringLiteral("Group"));
        GroupCode = TSFRowField::CreateNew(Group, sftShortString, rfoData, QStringLiteral("Code"), {}, 10);
        Group->SetGlobalChildrenOrderNo(true);
        Util = TSFClass::CreateNew(&Ds, QStringLiteral("Util"));
        Ds.DatabaseName = kUnloadDbPath;
    }
    void Set(TSFRowItem* row, TSFRowField* field, const QString& value)
    {
        ASSERT_TRUE(Ds.Edit(row));
        row->SetPropAsString(field, value);
        ASSERT_EQ(Ds.Post(), 0);
    }
    TSFRowItem* AddGroup(TSFRowItem* parent, const QString& code)
    {
        TSFRowItem* row = parent->Add(Group);
        Set(row, GroupCode, code);
        return row;
    }
    TSFRowItem* Row(const QString& code) { return Ds.FindObject(code, true); }
    QString CodeOf(TSFRowItem* row)
    {
        return row->SFClassDef() == Item ? row->GetPropAsString(Code)
            : row->SFClassDef() == Group ? row->GetPropAsString(GroupCode)
                                         : row->SFClassDef()->DefName();
    }
    // The tree below `row` as it reads (loading it): code, Id64, values, global order number,
    // sub-row and children.
    std::string Dump(TSFRowItem* row) { return DumpText(row).toStdString(); }
    QString DumpText(TSFRowItem* row)
    {
        QString text = CodeOf(row) + u'@' + QString::number(row->Id64()) + u'#'
            + QString::number(row->GlobalOrderNo());
        if (row->SFClassDef() == Item) {
            text += u'=' + row->GetPropAsString(Qty) + u';' + row->GetPropAsString(Expr);
            if (TSFRowItem* sub = row->QueryAggObj(Det))
                text += u'{' + sub->GetPropAsString(Note) + u'@' + QString::number(sub->Id64()) + u'}';
        }
        QString children;
        for (int i = 0; i < row->Count(); ++i)
            if (!row->GetChildren(i)->RowState().Has(rsUtilityRow))
                children += DumpText(row->GetChildren(i)) + u' ';
        if (!children.isEmpty())
            text += u'[' + children + u']';
        return text;
    }
};

struct UnloadTest : ::testing::Test {
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope {fs};

    // root: A[A1, A2], B[B1 (refers to A1)[B11], B2 {note}], K (refers to B1 and A2), groups
    // G1[g11, g12] and G2[g21]. Answers the tree as saved.
    std::string Build()
    {
        fs.makeDirectories(QStringLiteral("/db"));
        TUnloadDb db;
        TSFRowItem* root = db.Open();
        TSFRowItem* a = db.AddItem(root, QStringLiteral("A"), 1);
        db.AddItem(a, QStringLiteral("A1"), 2);
        db.AddItem(a, QStringLiteral("A2"), 3);
        TSFRowItem* b = db.AddItem(root, QStringLiteral("B"), 4);
        TSFRowItem* b1 = db.AddItem(b, QStringLiteral("B1"), 5);
        db.Set(b1, db.Expr, QStringLiteral("A1.Qty*2"));
        db.AddItem(b1, QStringLiteral("B11"), 6);
        TSFRowItem* b2 = db.AddItem(b, QStringLiteral("B2"), 7);
        db.Set(b2->GetAggObj(db.Det), db.Note, QStringLiteral("n2"));
        TSFRowItem* k = db.AddItem(root, QStringLiteral("K"), 8);
        db.Set(k, db.Expr, QStringLiteral("B1.Qty+A2.Qty"));
        TSFRowItem* g1 = db.AddGroup(root, QStringLiteral("G1"));
        TSFRowItem* g2 = db.AddGroup(root, QStringLiteral("G2"));
        db.AddItem(g1, QStringLiteral("g11"));
        db.AddItem(g1, QStringLiteral("g12"));
        db.AddItem(g2, QStringLiteral("g21"));
        EXPECT_TRUE(db.Ds.Save());
        return db.Dump(root);
    }

    // The tree a fresh open of the file reads.
    std::string FileTree()
    {
        TUnloadDb db;
        db.Ds.Open();
        return db.Dump(db.Ds.SFRoot());
    }
};

// The Part's own case among them: unsaved changes keep the children where they are.
TEST_F(UnloadTest, UnloadAnswersFalseAndKeepsTheRowsWhileAnythingIsUnsavedOrPending)
{
    Build();
    const struct {
        const char* Name;
        // Prepares the open database; answers the row to unload.
        std::function<TSFRowItem*(TUnloadDb&)> Prepare;
        bool SubRowsMayGo = false; // only the children lead to what stops the unload
    } cases[] = {
        {"unsaved changes",
            [](TUnloadDb& db) {
                db.Set(db.Row(QStringLiteral("A1")), db.Name, QStringLiteral("changed"));
                return db.Row(QStringLiteral("A"));
            }},
        {"unfinished tasks",
            [](TUnloadDb& db) {
                EXPECT_TRUE(db.Ds.NotifyReferrers(QStringLiteral("A1"), 0, false, false));
                EXPECT_TRUE(db.Ds.HaveUnFinishedTask());
                return db.Row(QStringLiteral("B"));
            }},
        {"work the owner reports pending",
            [](TUnloadDb& db) {
                db.Ds.OnQueryPendingWork = [] { return true; };
                return db.Row(QStringLiteral("B"));
            }},
        {"a row under edit",
            [](TUnloadDb& db) {
                EXPECT_TRUE(db.Ds.Edit(db.Row(QStringLiteral("B11"))));
                return db.Row(QStringLiteral("B1"));
            }},
        {"a cached copy of a row below",
            [](TUnloadDb& db) {
                db.Ds.SetUtilityNode(nullptr, db.Ds.AddUtilityRow(db.Util));
                EXPECT_NE(db.Ds.BeginCacheUpdate(db.Row(QStringLiteral("B11"))), nullptr);
                return db.Row(QStringLiteral("B"));
            },
            true},
        {"a cached copy",
            [](TUnloadDb& db) {
                db.Ds.SetUtilityNode(nullptr, db.Ds.AddUtilityRow(db.Util));
                return db.Ds.BeginCacheUpdate(db.Row(QStringLiteral("B")));
            }},
        {"a utility row", [](TUnloadDb& db) { return db.Ds.AddUtilityRow(db.Util); }},
        {"a fetched copy",
            [](TUnloadDb& db) {
                db.Ds.SetUtilityNode(db.Ds.AddUtilityRow(db.Util), nullptr);
                return db.Ds.GetObject(QStringLiteral("B"));
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TUnloadDb db;
        db.Ds.Open();
        const std::string whole = db.Dump(db.Ds.SFRoot());
        TSFRowItem* row = c.Prepare(db);
        ASSERT_NE(row, nullptr);
        const int count = row->CountLoaded();
        const TSFRowItem* sub = row->SFClassDef() == db.Item ? row->QueryAggObj(db.Det) : nullptr;
        const int objects = db.Ds.ObjCount();
        EXPECT_FALSE(row->UnloadStubs());
        EXPECT_FALSE(row->UnloadChildrenStubs());
        EXPECT_EQ(row->UnloadAggFieldsStubs(), c.SubRowsMayGo);
        EXPECT_EQ(row->CountLoaded(), count);
        EXPECT_TRUE(row->RuntimeStates().Has(rrtChildrenLoaded));
        EXPECT_NE(row->RuntimeStates().Has(rrtAggFieldsLoaded), c.SubRowsMayGo);
        if (sub)
            EXPECT_EQ(row->QueryAggObj(db.Det), sub);
        EXPECT_EQ(db.Ds.ObjCount(), objects);
        EXPECT_FALSE(db.Ds.HasUnloadedRows());
        db.Ds.CancelEdit();
        db.Ds.OnQueryPendingWork = nullptr;
        db.Ds.ProcessTasks();
        EXPECT_EQ(db.Dump(db.Ds.SFRoot()), whole);
    }
    // A row of no database.
    TUnloadDb db;
    db.Ds.Open();
    const TIntf<TSFRowItem> loose(new TSFRowItem(db.Item));
    EXPECT_FALSE(loose->UnloadStubs());
    EXPECT_FALSE(loose->UnloadChildrenStubs());
    EXPECT_FALSE(loose->UnloadAggFieldsStubs());
}

// Unloaded rows load again, when next asked for, as the file has them: the rows, their values,
// sub-rows, ids and order numbers. Meanwhile their keys and references still count from the file,
// the database stays unchanged, and a new row cannot take an unloaded row's key. The same after
// the rows were read from the opened file and after a save of this session (which loaded them
// all).
TEST_F(UnloadTest, UnloadedRowsLoadAgainAsTheFileHasThem)
{
    Build();
    for (bool savedHere : {false, true}) {
        SCOPED_TRACE(savedHere ? "saved in this session" : "as opened");
        std::string whole;
        {
            TUnloadDb db;
            db.Ds.Open();
            TSFRowItem* root = db.Ds.SFRoot();
            if (savedHere) {
                db.Set(db.Row(QStringLiteral("B11")), db.Name, QStringLiteral("saved"));
                db.Set(db.Row(QStringLiteral("B2"))->GetAggObj(db.Det), db.Note, QStringLiteral("s2"));
                ASSERT_TRUE(db.Ds.Save());
            }
            whole = db.Dump(root);
            TSFRowItem* b = db.Row(QStringLiteral("B"));
            const int objects = db.Ds.ObjCount();

            ASSERT_TRUE(b->UnloadStubs());
            EXPECT_EQ(b->CountLoaded(), 0);
            EXPECT_FALSE(b->RuntimeStates().Has(rrtChildrenLoaded));
            EXPECT_FALSE(b->RuntimeStates().Has(rrtAggFieldsLoaded));
            EXPECT_EQ(db.Ds.ObjCount(), objects - 4); // B1, B11, B2 and its note
            EXPECT_TRUE(db.Ds.HasUnloadedRows());
            EXPECT_FALSE(db.Ds.Edited());
            // Keys and references of the rows that went still count, from the file.
            EXPECT_EQ(db.Ds.FindObject(QStringLiteral("B1"), false), nullptr);
            EXPECT_EQ(db.Ds.GetReferCount(QStringLiteral("A1")), 1); // B1
            EXPECT_EQ(db.Ds.GetReferCount(QStringLiteral("B1")), 1); // K, still in memory
            EXPECT_TRUE(db.Ds.HaveRefer(db.Row(QStringLiteral("A1"))));
            EXPECT_EQ(b->CountLoaded(), 0);
            TSFRowItem* fresh = root->Add(db.Item);
            ASSERT_TRUE(db.Ds.Edit(fresh));
            fresh->SetPropAsString(db.Code, QStringLiteral("B11"));
            EXPECT_EQ(db.Ds.TryPost(), sfpKeyViolation); // B11 loads for the check
            EXPECT_EQ(b->CountLoaded(), 2);
            root->DeleteItem(root->IndexOfItem(fresh));
            EXPECT_TRUE(db.Ds.Edited());
            // A row found by its key loads with the path to it.
            EXPECT_EQ(db.Dump(root), whole);
        }
        {
            TUnloadDb db;
            db.Ds.Open();
            TSFRowItem* root = db.Ds.SFRoot();
            if (savedHere) {
                db.Set(db.Row(QStringLiteral("A2")), db.Name, QStringLiteral("named"));
                ASSERT_TRUE(db.Ds.Edited());
                ASSERT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::Saved);
            }
            ASSERT_EQ(db.Dump(root), whole);
            // The whole tree below the root, and sub-rows alone.
            ASSERT_TRUE(root->UnloadChildrenStubs());
            EXPECT_EQ(db.Ds.ObjCount(), 1);
            EXPECT_EQ(db.Ds.GetReferCount(QStringLiteral("B1")), 1);
            EXPECT_EQ(db.Ds.GetReferList(QStringLiteral("A1")).size(), 1u);
            EXPECT_EQ(db.Dump(root), whole);
            TSFRowItem* b2 = db.Row(QStringLiteral("B2"));
            const int64_t noteId = b2->QueryAggObj(db.Det)->Id64();
            ASSERT_TRUE(b2->UnloadAggFieldsStubs());
            EXPECT_EQ(b2->GetExtChildren(0), nullptr);
            EXPECT_EQ(b2->CountLoaded(), 0);
            ASSERT_NE(b2->QueryAggObj(db.Det), nullptr);
            EXPECT_EQ(b2->QueryAggObj(db.Det)->Id64(), noteId);
            // Again and again: the keys and references are not counted twice.
            for (int round = 0; round < 3; ++round) {
                ASSERT_TRUE(db.Row(QStringLiteral("B"))->UnloadChildrenStubs());
                EXPECT_EQ(db.Ds.GetReferCount(QStringLiteral("A1")), 1);
                EXPECT_EQ(db.Ds.GetReferCount(QStringLiteral("B1")), 1);
                EXPECT_EQ(db.Row(QStringLiteral("B1"))->GetPropAsFloat(db.Qty), 5);
            }
            EXPECT_EQ(db.Dump(root), whole);
            EXPECT_FALSE(db.Ds.Edited());
            EXPECT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::NothingToSave);
        }
        EXPECT_EQ(FileTree(), whole);
    }
}

// Children numbered across siblings: the siblings' children are numbered on without the rows
// that went, and as before once they are back.
TEST_F(UnloadTest, GlobalOrderNumbersComeBackWithTheRows)
{
    const std::string whole = Build();
    TUnloadDb db;
    db.Ds.Open();
    TSFRowItem* root = db.Ds.SFRoot();
    ASSERT_EQ(db.Dump(root), whole);
    TSFRowItem* g1 = root->GetChildren(3);
    ASSERT_EQ(db.Row(QStringLiteral("g21"))->GlobalOrderNo(), 3);
    ASSERT_TRUE(g1->UnloadChildrenStubs());
    EXPECT_EQ(root->GetChildren(4)->GetChildren(0)->GlobalOrderNo(), 1);
    EXPECT_EQ(db.Dump(root), whole);
    EXPECT_FALSE(db.Ds.Edited());
}

// Unloading tells the linked grids that the rows go (in the unloading state, where a grid keeps
// no row of them) and that the children are back; every record node of a row that went is
// let go, flagged as detached and released.
TEST_F(UnloadTest, UnloadTellsTheGridsAndLetsTheRecordNodesGo)
{
    Build();
    TUnloadDb db;
    db.Ds.Open();
    TSFRowItem* root = db.Ds.SFRoot();
    db.Dump(root);
    TSFRowItem* b = db.Row(QStringLiteral("B"));
    // Every row below B holds a record node.
    int holding = 0;
    ForEachLoadedRow(b, [&](TSFRowItem* row) {
        if (row != b && row->SFClassDef() == db.Item) {
            row->RecordData();
            holding += row->HoldsRecord();
        }
    });
    ASSERT_EQ(holding, 3);
    const auto flagged = [&db] {
        TRowDataMemorier& ring = db.Item->DataMemorier();
        int detached = 0;
        for (int32_t position = 0; position <= ring.Tail(); ++position) {
            const uint8_t flags = rownode::Flags(ring.NodeAt(position));
            const uint8_t both = rownode::Detached | rownode::Released;
            detached += (flags & both) == both && !rownode::Row(ring.NodeAt(position));
        }
        return detached;
    };
    ASSERT_EQ(flagged(), 0);
    TMockGrid grid;
    grid.SetDataSet(&db.Ds);
    grid.Calls.clear();

    ASSERT_TRUE(b->UnloadChildrenStubs());
    EXPECT_EQ(grid.Calls,
        (QStringList {QStringLiteral("Hide(B,clear)"), QStringLiteral("Removing(B2,L4,delete)"),
            QStringLiteral("Reshow(B)")}));
    EXPECT_EQ(flagged(), holding);

    TSFRowItem* b2 = db.Row(QStringLiteral("B2"));
    b2->QueryAggObj(db.Det);
    grid.Calls.clear();
    ASSERT_TRUE(b2->UnloadAggFieldsStubs());
    EXPECT_EQ(grid.Calls, (QStringList {QStringLiteral("Removing(B2,L4,delete)")}));
    grid.SetDataSet(nullptr);
    EXPECT_FALSE(db.Ds.Edited());
}

// A children list is loaded whole or not at all: the root's children, among which utility rows
// hang, stay; a row's below them go and come back, the fetched and cached copies of rows elsewhere
// untouched.
TEST_F(UnloadTest, ChildrenWithUtilityRowsStayAndCopiesElsewhereAreUntouched)
{
    const std::string whole = Build();
    TUnloadDb db;
    db.Ds.Open();
    TSFRowItem* root = db.Ds.SFRoot();
    ASSERT_EQ(db.Dump(root), whole);
    TSFRowItem* getting = db.Ds.AddUtilityRow(db.Util);
    TSFRowItem* caching = db.Ds.AddUtilityRow(db.Util);
    db.Ds.SetUtilityNode(getting, caching);
    TSFRowItem* fetched = db.Ds.GetObject(QStringLiteral("A"));
    TSFRowItem* copy = db.Ds.BeginCacheUpdate(db.Row(QStringLiteral("K")));
    ASSERT_TRUE(fetched && copy);
    ASSERT_FALSE(db.Ds.Edited()); // utility rows and copies are never saved
    const int count = root->CountLoaded();

    EXPECT_FALSE(root->UnloadChildrenStubs());
    EXPECT_FALSE(root->UnloadStubs());
    EXPECT_EQ(root->CountLoaded(), count);
    TSFRowItem* a = db.Row(QStringLiteral("A"));
    ASSERT_TRUE(a->UnloadStubs());
    EXPECT_EQ(fetched->CountLoaded(), 2); // the copy of A keeps its copies of A1 and A2
    EXPECT_EQ(copy->GetOrigObj(), db.Row(QStringLiteral("K")));
    EXPECT_EQ(db.Ds.ApplyCacheUpdate(copy), 0);
    ASSERT_TRUE(db.Ds.ReleaseObject(fetched));
    EXPECT_FALSE(db.Ds.Edited());
    EXPECT_EQ(db.Dump(root), whole);
}

// Undo and redo reach rows taken out of memory: they load again to take the logged change.
TEST_F(UnloadTest, UndoAndRedoReachUnloadedRows)
{
    const std::string whole = Build();
    fs.makeDirectories(QStringLiteral("/work/undo")); // the undo log's files
    TUnloadDb db;
    db.Ds.WorkPath = QStringLiteral("/work/undo");
    db.Ds.Open();
    db.Ds.EnableLog = true;
    TSFRowItem* root = db.Ds.SFRoot();
    ASSERT_TRUE(db.Ds.CmdMgr()->StartTransaction(QStringLiteral("edit"), nullptr, nullptr));
    db.Set(db.Row(QStringLiteral("B11")), db.Qty, QStringLiteral("60"));
    ASSERT_TRUE(db.Ds.CmdMgr()->StartTransaction(QStringLiteral("note"), nullptr, nullptr));
    db.Set(db.Row(QStringLiteral("B2"))->GetAggObj(db.Det), db.Note, QStringLiteral("u2"));
    ASSERT_TRUE(db.Ds.Save());
    const std::string edited = db.Dump(root);
    ASSERT_TRUE(db.Row(QStringLiteral("B"))->UnloadStubs());

    ASSERT_TRUE(db.Ds.CmdMgr()->Undo());
    ASSERT_FALSE(db.Row(QStringLiteral("B"))->UnloadStubs()); // unsaved again
    ASSERT_TRUE(db.Ds.CmdMgr()->Undo());
    EXPECT_EQ(db.Dump(root), whole);
    ASSERT_TRUE(db.Ds.Save());
    ASSERT_TRUE(root->UnloadChildrenStubs());
    ASSERT_TRUE(db.Ds.CmdMgr()->Redo());
    ASSERT_TRUE(db.Ds.CmdMgr()->Redo());
    EXPECT_EQ(db.Dump(root), edited);
}

} // namespace
