// Rows of an opened database come from the file when they are asked for: the root at open, a
// row's children on first use, a row by id or by key with just the path to it. Keys of rows
// still on file keep their uniqueness, a partly loaded tree saves whole, and looking at rows
// is not a change.
#include "sf_test_helpers.h"
#include "uFakeFileSystem.h"
#include "uSSException.h"

#include <functional>
#include <map>
#include <random>
#include <set>

namespace {

const QString kLazyDbPath = QStringLiteral("/db/lazy.tvd");

// Items keyed by Code. "Group" rows number their children across siblings.
struct TLazyDb : TSFTestDb {
    TSFClass* Group;
    TSFRowField* GroupCode;
    TSFClass* Util;
    TLazyDb()
    {
        Util = TSFClass::CreateNew(&Ds, QStringLiteral("Util"));
        Item->SetKeyFields(QStringLiteral("Code"));
        Group = TSFClass::CreateNew(&Ds, QStringLiteral("Group"));
        GroupCode = TSFRowField::CreateNew(Group, sftShortString, rfoData, QStringLiteral("Code"), {}, 10);
        Group->SetGlobalChildrenOrderNo(true);
        Ds.DatabaseName = kLazyDbPath;
        Ds.FiledHashSize = TSFDataSet::shsMini; // a few rows: saves need not write 400,000 buckets
    }
    TSFRowItem* AddGroup(TSFRowItem* parent, const QString& code)
    {
        TSFRowItem* row = parent->Add(Group);
        EXPECT_TRUE(Ds.Edit(row));
        row->SetPropAsString(GroupCode, code);
        EXPECT_EQ(Ds.Post(), 0);
        return row;
    }
    // The code of any row.
    QString CodeOf(TSFRowItem* row)
    {
        return row->SFClassDef() == Item ? row->GetPropAsString(Code)
            : row->SFClassDef() == Group ? row->GetPropAsString(GroupCode)
                                         : QStringLiteral("root");
    }
    // The whole tree (loading it): code and Id64 of every row, children in brackets.
    QString Dump(TSFRowItem* row)
    {
        QString text = CodeOf(row) + u'@' + QString::number(row->Id64());
        if (row->SFClassDef() == Item)
            text += u'=' + QString::number(row->GetPropAsFloat(Qty));
        if (row->Count() > 0) {
            text += u'[';
            for (int i = 0; i < row->Count(); ++i)
                text += Dump(row->GetChildren(i)) + u' ';
            text += u']';
        }
        return text;
    }
};

struct LazyLoadTest : ::testing::Test {
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope {fs};

    void SetUp() override { fs.makeDirectories(QStringLiteral("/db")); }

    // root: items A, B, C; under B a chain B1 > B11 > B111 > B1111 with a sibling at each
    // level (B2, B12, B112, B1112); groups G1 (g11, g12) and G2 (g21, g22, g23).
    std::string Build()
    {
        TLazyDb db;
        TSFRowItem* root = db.Open();
        db.AddItem(root, QStringLiteral("A"), 1, 1);
        TSFRowItem* parent = db.AddItem(root, QStringLiteral("B"), 2, 2);
        db.AddItem(root, QStringLiteral("C"), 3, 3);
        QString code = QStringLiteral("B");
        for (int depth = 0; depth < 4; ++depth) {
            TSFRowItem* next = db.AddItem(parent, code + u'1', depth, 1);
            db.AddItem(parent, code + u'2', depth, 2);
            parent = next;
            code += u'1';
        }
        TSFRowItem* g1 = db.AddGroup(root, QStringLiteral("G1"));
        TSFRowItem* g2 = db.AddGroup(root, QStringLiteral("G2"));
        for (const char* c : {"g11", "g12"})
            db.AddItem(g1, QString::fromLatin1(c));
        for (const char* c : {"g21", "g22", "g23"})
            db.AddItem(g2, QString::fromLatin1(c));
        EXPECT_TRUE(db.Ds.Save());
        return db.Dump(root).toStdString();
    }
};

TEST_F(LazyLoadTest, OpeningLoadsTheRootAndObjectByIdLoadsOnlyThePath)
{
    const std::string whole = Build();
    int deepId = -1;
    int64_t deepId64 = 0;
    {
        TLazyDb db;
        db.Ds.Open();
        TSFRowItem* deep = db.Ds.FindObject(QStringLiteral("B1111"), true);
        ASSERT_NE(deep, nullptr);
        deepId = deep->OrgRecNo();
        deepId64 = deep->Id64();
    }
    TLazyDb db;
    db.Ds.Open();
    TSFRowItem* root = db.Ds.SFRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(db.Ds.ObjCount(), 1); // the root alone
    EXPECT_TRUE(db.Ds.HasUnloadedRows());
    EXPECT_TRUE(db.Ds.SFState().Has(sfsRootLoaded));
    EXPECT_FALSE(db.Ds.LoadRootStub()); // once per opening
    EXPECT_EQ(db.Ds.AddRootItem(db.Project), nullptr); // a root is there

    TSFRowItem* deep = db.Ds.ObjectById(deepId);
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->Id64(), deepId64);
    EXPECT_EQ(db.CodeOf(deep), QStringLiteral("B1111"));
    // The root, its five children, and two rows under each of B, B1, B11 and B111.
    EXPECT_EQ(db.Ds.ObjCount(), 1 + 5 + 4 * 2);
    EXPECT_EQ(db.Ds.ObjectById(deepId), deep);
    for (TSFRowItem* row : {root->GetChildren(0), root->GetChildren(2), root->GetChildren(3)})
        EXPECT_EQ(row->CountLoaded(), 0) << db.CodeOf(row).toStdString();
    EXPECT_EQ(db.Ds.ObjectById(1 << 20), nullptr);
    EXPECT_FALSE(db.Ds.Edited());

    // Asking for the rest gives the tree as it was saved.
    EXPECT_EQ(db.Dump(root).toStdString(), whole);
    EXPECT_FALSE(db.Ds.HasUnloadedRows());
    EXPECT_FALSE(db.Ds.Edited());
    EXPECT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::NothingToSave);
}

TEST_F(LazyLoadTest, ChildrenNumberedAcrossSiblingsLoadWithTheirSiblingsChildren)
{
    Build();
    TLazyDb db;
    db.Ds.Open();
    TSFRowItem* root = db.Ds.SFRoot();
    TSFRowItem* g1 = root->GetChildren(3);
    TSFRowItem* g2 = root->GetChildren(4);
    ASSERT_EQ(db.CodeOf(g2), QStringLiteral("G2"));
    EXPECT_EQ(g2->CountLoaded(), 0);
    ASSERT_EQ(g1->Count(), 2);
    ASSERT_EQ(g2->CountLoaded(), 3); // came with G1's
    EXPECT_EQ(g1->GetChildren(0)->GlobalOrderNo(), 1);
    EXPECT_EQ(g1->GetChildren(1)->GlobalOrderNo(), 2);
    EXPECT_EQ(g2->GetChildren(0)->GlobalOrderNo(), 3);
    EXPECT_EQ(g2->GetChildren(2)->GlobalOrderNo(), 5);
    // Items do not number across siblings: B's children come alone.
    EXPECT_EQ(root->GetChildren(1)->Count(), 2);
    EXPECT_EQ(root->GetChildren(0)->CountLoaded(), 0);
}

// Loading the whole tree at once, or a subtree with everything below it, numbers the children
// across siblings as loading them on demand does.
TEST_F(LazyLoadTest, ChildrenNumberedAcrossSiblingsAreNumberedWhenTheirSubtreeLoadsAtOnce)
{
    Build();
    const std::function<void(TLazyDb&)> loads[] = {
        [](TLazyDb& db) { db.Ds.LoadAllStubs(); },
        [](TLazyDb& db) { db.Ds.SFRoot()->LoadStubs(true); },
    };
    for (const auto& load : loads) {
        TLazyDb db;
        db.Ds.Open();
        load(db);
        TSFRowItem* root = db.Ds.SFRoot();
        TSFRowItem* g1 = root->GetChildren(3);
        TSFRowItem* g2 = root->GetChildren(4);
        ASSERT_EQ(db.CodeOf(g2), QStringLiteral("G2"));
        QList<int> numbers;
        for (TSFRowItem* group : {g1, g2})
            for (int i = 0; i < group->CountLoaded(); ++i)
                numbers << group->GetChildren(i)->GlobalOrderNo();
        EXPECT_EQ(numbers, (QList<int> {1, 2, 3, 4, 5}));
    }
}

TEST_F(LazyLoadTest, KeysOfRowsStillOnFileStayUnique)
{
    Build();
    {
        TLazyDb db;
        db.Ds.Open();
        TSFRowItem* root = db.Ds.SFRoot();
        // A new row may not take the key of a row that is still on file.
        TSFRowItem* row = root->Add(db.Item);
        ASSERT_TRUE(db.Ds.Edit(row));
        row->SetPropAsString(db.Code, QStringLiteral("B111"));
        EXPECT_EQ(db.Ds.TryPost(), sfpKeyViolation);
        ASSERT_NE(db.Ds.FindObject(QStringLiteral("B111"), false), nullptr); // loaded by the check
        root->DeleteItem(root->IndexOfItem(row));

        // Deleting B (its rows never loaded) frees all their keys.
        TSFRowItem* b = root->GetChildren(1);
        ASSERT_EQ(b->CountLoaded(), 2);
        TSFRowItem* c = root->GetChildren(2);
        EXPECT_EQ(c->CountLoaded(), 0);
        root->DeleteItem(1);
        for (const char* code : {"B", "B1", "B1111", "B1112", "B2"})
            EXPECT_EQ(db.Ds.FindObject(QString::fromLatin1(code), true), nullptr) << code;
        TSFRowItem* again = db.AddItem(root, QStringLiteral("B1111"), 7, 7);
        EXPECT_EQ(db.Ds.FindObject(QStringLiteral("B1111"), true), again);
        ASSERT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::Saved);
    }
    TLazyDb db;
    db.Ds.Open();
    TSFRowItem* found = db.Ds.FindObject(QStringLiteral("B1111"), true);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetPropAsFloat(db.Qty), 7);
    EXPECT_EQ(found->SFParent(), db.Ds.SFRoot());
    EXPECT_EQ(db.Ds.FindObject(QStringLiteral("B11"), true), nullptr);
    EXPECT_NE(db.Ds.FindObject(QStringLiteral("g23"), true), nullptr);
}

TEST_F(LazyLoadTest, PartlyLoadedTreeSavesWholeAndMovesCount)
{
    Build();
    std::string expected;
    {
        TLazyDb db;
        db.Ds.Open();
        TSFRowItem* root = db.Ds.SFRoot();
        TSFRowItem* b = root->GetChildren(1);
        ASSERT_EQ(b->Count(), 2);
        EXPECT_FALSE(db.Ds.Edited()); // looking is not a change
        b->ItemMoveTo(0, 1); // B2 before B1, the rows below still on file
        EXPECT_TRUE(db.Ds.Edited());
        ASSERT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::Saved);
        EXPECT_FALSE(db.Ds.HasUnloadedRows());
        expected = db.Dump(root).toStdString();
        EXPECT_NE(expected.find("B2@"), std::string::npos);
        EXPECT_LT(expected.find("B2@"), expected.find("B1@"));
    }
    TLazyDb db;
    db.Ds.Open();
    EXPECT_EQ(db.Dump(db.Ds.SFRoot()).toStdString(), expected);
}

TEST_F(LazyLoadTest, GetObjectFetchesACopyThatReleaseObjectRemoves)
{
    Build();
    TLazyDb db;
    db.Ds.Open();
    EXPECT_FALSE(db.Ds.Edited());
    TSFRowItem* node = db.Ds.AddUtilityRow(db.Util);
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(db.Ds.Edited());

    EXPECT_EQ(db.Ds.GetObject(QStringLiteral("B11")), nullptr); // no fetching node yet
    db.Ds.SetUtilityNode(node, nullptr);
    EXPECT_EQ(db.Ds.GetObject(QStringLiteral("nobody")), nullptr);

    TSFRowItem* copy = db.Ds.GetObject(QStringLiteral("B11"));
    ASSERT_NE(copy, nullptr);

    EXPECT_TRUE(copy->IsGettedObj());
    EXPECT_FALSE(copy->IsCachedObj());
    EXPECT_EQ(copy->SFParent(), node);
    EXPECT_EQ(db.CodeOf(copy), QStringLiteral("B11"));
    ASSERT_EQ(copy->Count(), 2); // with its subtree
    EXPECT_TRUE(copy->GetChildren(0)->IsGettedObj());
    EXPECT_EQ(db.CodeOf(copy->GetChildren(0)->GetChildren(0)), QStringLiteral("B1111"));
    TSFRowItem* source = db.Ds.FindObject(QStringLiteral("B11"), false);
    ASSERT_NE(source, nullptr);
    EXPECT_NE(source, copy); // the copy bears no key

    EXPECT_FALSE(db.Ds.ReleaseObject(source));
    EXPECT_TRUE(db.Ds.ReleaseObject(copy));
    EXPECT_EQ(node->Count(), 0);
    EXPECT_FALSE(db.Ds.Edited());
}

TEST_F(LazyLoadTest, AddRootItemTakesOnlyThisDatabasesTableAndOneRoot)
{
    TLazyDb other;
    TLazyDb db;
    db.Ds.Open();
    other.Ds.Options.Include(sfoMemory);
    EXPECT_FALSE(db.Ds.SFState().Has(sfsRootLoaded));
    EXPECT_EQ(db.Ds.AddRootItem(nullptr), nullptr);
    EXPECT_EQ(db.Ds.AddRootItem(other.Project), nullptr);
    TSFRowItem* root = db.Ds.AddRootItem(db.Project);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(db.Ds.SFRoot(), root);
    EXPECT_TRUE(db.Ds.SFState().Has(sfsRootLoaded));
    EXPECT_EQ(db.Ds.ObjectById(root->OrgRecNo()), root);
    EXPECT_EQ(db.Ds.ObjectById64(root->Id64()), root);
    const int id = root->OrgRecNo();
    db.Ds.ClearItems();
    EXPECT_FALSE(db.Ds.SFState().Has(sfsRootLoaded));
    EXPECT_EQ(db.Ds.ObjectById(id), nullptr);
}

TEST_F(LazyLoadTest, DeleteChecksOfTheEditedRowAndOfCalculations)
{
    TLazyDb db;
    db.Group->SkipLog = true;
    TSFRowItem* root = db.Open();
    TSFRowItem* a = db.AddItem(root, QStringLiteral("A"));
    db.AddGroup(root, QStringLiteral("G"));
    ASSERT_TRUE(db.Ds.Edit(a));
    try {
        root->DeleteItem(0);
        ADD_FAILURE() << "deleted the row under edit";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Can not Delete When It's In Editting!"));
    }
    db.Ds.CancelEdit();
    db.Ds.SetCalculating(true);
    root->DeleteItem(0); // a logged table's row stays
    EXPECT_EQ(root->Count(), 2);
    root->DeleteItem(1); // a row of a table that skips the log goes
    EXPECT_EQ(root->Count(), 1);
    db.Ds.SetCalculating(false);
    root->DeleteItem(0);
    EXPECT_EQ(root->Count(), 0);
}

} // namespace

namespace {

// Sorting the children of a row whose children are still on file is undone into their order.
TEST_F(LazyLoadTest, ResortOfChildrenStillOnFileIsUndone)
{
    {
        TLazyDb db;
        TSFRowItem* root = db.Open();
        TSFRowItem* p = db.AddItem(root, QStringLiteral("P"));
        for (int num : {3, 1, 2})
            db.AddItem(p, QStringLiteral("P%1").arg(num), 0, num);
        ASSERT_TRUE(db.Ds.Save());
    }
    fs.makeDirectories(QStringLiteral("/work/undo"));
    TLazyDb db;
    db.Ds.WorkPath = QStringLiteral("/work/undo");
    db.Ds.Open();
    const QString before = db.Dump(db.Ds.SFRoot()); // loads every row: opened again below
    db.Ds.Close();
    db.Ds.Open();
    db.Ds.EnableLog = true;
    TSFRowItem* p = db.Ds.FindObject(QStringLiteral("P"), true);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->CountLoaded(), 0);
    ASSERT_TRUE(db.Ds.CmdMgr()->StartTransaction(QStringLiteral("sort"), nullptr, nullptr));
    p->ReSort();
    EXPECT_EQ(db.CodeOf(p->GetChildren(0)), QStringLiteral("P1"));
    ASSERT_TRUE(db.Ds.CmdMgr()->Undo());
    EXPECT_EQ(db.Dump(db.Ds.SFRoot()), before);
}

// Closing a database ends its undo log: reopened, with its rows on file or loaded, it has nothing
// to undo, and no change of the earlier opening is replayed onto the rows of the file.
TEST_F(LazyLoadTest, ReopenedDatabaseHasNothingToUndo)
{
    const std::string built = Build();
    fs.makeDirectories(QStringLiteral("/work/reopen"));
    for (const bool loadAll : {false, true}) {
        TLazyDb db;
        db.Ds.WorkPath = QStringLiteral("/work/reopen");
        db.Ds.Open();
        db.Ds.EnableLog = true;
        TSFRowItem* row = db.Ds.FindObject(QStringLiteral("B111"), true);
        ASSERT_NE(row, nullptr);
        ASSERT_TRUE(db.Ds.CmdMgr()->StartTransaction(QStringLiteral("edit"), nullptr, nullptr));
        ASSERT_TRUE(db.Ds.Edit(row));
        row->SetPropAsFloat(db.Qty, 99);
        ASSERT_EQ(db.Ds.Post(), 0);
        ASSERT_TRUE(db.Ds.CmdMgr()->CanUndo());
        db.Ds.Close(); // the edit is not saved
        db.Ds.Open();
        db.Ds.EnableLog = true;
        if (loadAll)
            db.Ds.LoadAllStubs();
        EXPECT_FALSE(db.Ds.CmdMgr()->CanUndo()) << loadAll;
        EXPECT_FALSE(db.Ds.CmdMgr()->Undo()) << loadAll;
        EXPECT_EQ(db.Dump(db.Ds.SFRoot()).toStdString(), built) << loadAll;
        EXPECT_FALSE(db.Ds.Edited()) << loadAll;
    }
}

// The same random changes made to a database opened lazily and to the same file with every
// row loaded at once give the same tree; the fully loaded copy is the model of what the lazy
// one must hold. Saves and reopenings come now and then: what a save wrote, opened afresh, is
// that tree; between saves the lazy database says it was edited whenever its tree differs
// from the saved one (a move or a sort among them); and each reopening puts rows back on file,
// where the next changes find them (a child inserted among the others before anything looked
// below its parent). Budget: TENVORA_LAZY_WALK_SEEDS walks (2 unless set) of
// TENVORA_LAZY_WALK_STEPS steps (300 unless set), from the seed TENVORA_LAZY_WALK_SEED (1
// unless set).
TEST_F(LazyLoadTest, RandomChangesMatchAFullyLoadedCopy)
{
    auto budget = [](const char* name, int fallback) {
        bool ok = false;
        const int value = qEnvironmentVariableIntValue(name, &ok);
        return ok && value > 0 ? value : fallback;
    };
    const int seeds = budget("TENVORA_LAZY_WALK_SEEDS", 2);
    const int steps = budget("TENVORA_LAZY_WALK_STEPS", 300);
    const int firstSeed = budget("TENVORA_LAZY_WALK_SEED", 1);
    Build();
    const QByteArray built = *fs.content(kLazyDbPath);
    const QString fullPath = QStringLiteral("/db/full.tvd");
    // The undo logs keep their files in the work paths.
    fs.makeDirectories(QStringLiteral("/work/lazy"));
    fs.makeDirectories(QStringLiteral("/work/full"));
    for (int seed = firstSeed; seed < firstSeed + seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        fs.setContent(kLazyDbPath, built);
        fs.setContent(fullPath, built);
        TLazyDb lazy;
        lazy.Ds.WorkPath = QStringLiteral("/work/lazy");
        TLazyDb full;
        full.Ds.WorkPath = QStringLiteral("/work/full");
        full.Ds.DatabaseName = fullPath;
        // Both open the lazy database's file: the full copy loads every row of it at once.
        auto open = [&] {
            fs.setContent(fullPath, *fs.content(kLazyDbPath));
            lazy.Ds.Open();
            full.Ds.Open();
            full.Ds.LoadAllStubs();
            lazy.Ds.EnableLog = full.Ds.EnableLog = true;
        };
        // What the lazy database's file holds, opened afresh (a copy: the lazy one keeps it in use).
        auto saved = [&] {
            fs.setContent(QStringLiteral("/db/saved.tvd"), *fs.content(kLazyDbPath));
            TLazyDb fresh;
            fresh.Ds.DatabaseName = QStringLiteral("/db/saved.tvd");
            fresh.Ds.Open();
            return fresh.Dump(fresh.Ds.SFRoot()).toStdString();
        };
        open();
        std::string savedTree = saved();
        QStringList codes {"A", "B", "C", "B1", "B2", "B11", "B12", "B111", "B112", "B1111", "B1112", "g11",
            "g12", "g21", "g22", "g23"};
        std::mt19937 random(uint32_t(seed) * 20261213u);
        int made = 0;
        int undone = 0;
        int unseenInserts = 0;
        int reopenings = 0;
        for (int step = 0; step < steps; ++step) {
            const unsigned op = random() % 12;
            QString code = codes[int(random() % unsigned(codes.size()))];
            const int pick = int(random() % 7);
            int insertAt = 0;
            if (op == 8) { // aimed at rows with children, which may still be on file
                QStringList parents;
                for (const QString& candidate : codes)
                    if (TSFRowItem* row = full.Ds.FindObject(candidate, true); row && row->CountLoaded() > 0)
                        parents << candidate;
                if (!parents.isEmpty())
                    code = parents[int(random() % unsigned(parents.size()))];
                // A place after the first child, as a window showing the children would offer it.
                if (TSFRowItem* row = full.Ds.FindObject(code, true); row && row->CountLoaded() > 0)
                    insertAt = 1 + pick % row->CountLoaded();
            }
            SCOPED_TRACE(std::to_string(step) + " " + code.toStdString() + " op " + std::to_string(op));
            if (op == 9 || op == 10) { // a save, and a reopening of both
                const auto result = lazy.Ds.SaveToDatabase();
                ASSERT_TRUE(result == TSFDataSet::TSaveResult::Saved
                    || result == TSFDataSet::TSaveResult::NothingToSave);
                const auto fullResult = full.Ds.SaveToDatabase();
                ASSERT_TRUE(fullResult == TSFDataSet::TSaveResult::Saved
                    || fullResult == TSFDataSet::TSaveResult::NothingToSave);
                const std::string expected = full.Dump(full.Ds.SFRoot()).toStdString();
                savedTree = saved();
                ASSERT_EQ(savedTree, expected);
                ASSERT_EQ(lazy.Dump(lazy.Ds.SFRoot()).toStdString(), expected);
                EXPECT_FALSE(lazy.Ds.Edited());
                if (op == 10) {
                    lazy.Ds.Close();
                    full.Ds.Close();
                    open();
                    ++reopenings;
                }
                continue;
            }
            for (TLazyDb* db : {&lazy, &full}) {
                if (op == 5 || op == 6) { // undo or redo of the last changes
                    const bool done = op == 5 ? db->Ds.CmdMgr()->Undo() : db->Ds.CmdMgr()->Redo();
                    undone += done && db == &lazy;
                    continue;
                }
                TSFRowItem* row = db->Ds.FindObject(code, true);
                if (!row)
                    continue;
                TSFRowItem* parent = row->SFParent();
                ASSERT_TRUE(
                    db->Ds.CmdMgr()->StartTransaction(QStringLiteral("step %1").arg(step), nullptr, nullptr));
                switch (op) {
                case 0: // a new last child
                    db->AddItem(row, QStringLiteral("N%1").arg(made), pick, pick);
                    break;
                case 8: { // a new child among the others, nothing below the row looked at first
                    unseenInserts += db == &lazy && !row->RuntimeStates().Has(rrtChildrenLoaded);
                    TSFRowItem* child = row->Insert(insertAt, db->Item);
                    ASSERT_NE(child, nullptr);
                    ASSERT_TRUE(db->Ds.Edit(child));
                    child->SetPropAsString(db->Code, QStringLiteral("N%1").arg(made));
                    child->SetPropAsFloat(db->Qty, pick);
                    child->SetPropAsInteger(db->Num, pick);
                    ASSERT_EQ(db->Ds.Post(), 0);
                    break;
                }
                case 1: // a new value
                    ASSERT_TRUE(db->Ds.Edit(row));
                    row->SetPropAsFloat(db->Qty, step);
                    ASSERT_EQ(db->Ds.Post(), 0);
                    break;
                case 2: // removal with whatever hangs below
                    if (parent)
                        parent->DeleteItem(parent->IndexOfItem(row));
                    break;
                case 3: // a move among its siblings
                    if (parent && parent->Count() > 1)
                        parent->ItemMoveTo(parent->IndexOfItem(row), pick % parent->Count());
                    break;
                case 7: // its children sorted (by Num)
                    row->ReSort();
                    break;
                default: // only a look below
                    row->Count();
                    break;
                }
            }
            if ((op == 0 || op == 8) && lazy.Ds.FindObject(code, true))
                codes << QStringLiteral("N%1").arg(made++);
            ASSERT_EQ(lazy.Ds.Edited(), full.Ds.Edited());
            if (full.Dump(full.Ds.SFRoot()).toStdString() != savedTree)
                ASSERT_TRUE(lazy.Ds.Edited()) << "the tree differs from the saved one";
        }
        EXPECT_GT(undone, steps / 40);
        EXPECT_GT(reopenings, 0);
        EXPECT_GT(unseenInserts, 0);
        const std::string expected = full.Dump(full.Ds.SFRoot()).toStdString();
        EXPECT_EQ(lazy.Dump(lazy.Ds.SFRoot()).toStdString(), expected);
        const auto result = lazy.Ds.SaveToDatabase();
        ASSERT_TRUE(
            result == TSFDataSet::TSaveResult::Saved || result == TSFDataSet::TSaveResult::NothingToSave);
        lazy.Ds.Close();
        TLazyDb reopened;
        reopened.Ds.Open();
        EXPECT_EQ(reopened.Dump(reopened.Ds.SFRoot()).toStdString(), expected);
        for (const QString& code : codes) {
            TSFRowItem* inFull = full.Ds.FindObject(code, true);
            TSFRowItem* inReopened = reopened.Ds.FindObject(code, true);
            EXPECT_EQ(inFull ? inFull->Id64() : -1, inReopened ? inReopened->Id64() : -1)
                << code.toStdString();
        }
    }
}

} // namespace

// Rows read from the file are reached by Id64 as soon as they are loaded; deleting a branch,
// clearing a row's children and inserting a row, then undoing and redoing each step, never
// leave a look-up answering a row that is no longer in the tree (or a freed one), and a closed
// and reopened dataset answers only its own rows.
TEST_F(LazyLoadTest, RowsById64FollowDeletesClearsInsertsUndoRedoAndReopening)
{
    Build();
    fs.makeDirectories(QStringLiteral("/work/ids"));
    TLazyDb db;
    db.Ds.WorkPath = QStringLiteral("/work/ids");
    db.Ds.Open();
    db.Ds.EnableLog = true;
    TSFRowItem* root = db.Ds.SFRoot();
    db.Dump(root); // loads every row
    std::map<int64_t, QString> codes;
    std::function<void(TSFRowItem*)> collect = [&](TSFRowItem* row) {
        codes[row->Id64()] = db.CodeOf(row);
        for (int i = 0; i < row->CountLoaded(); ++i)
            collect(row->GetChildren(i));
    };
    collect(root);
    ASSERT_EQ(codes.size(), 1u + 3 + 8 + 2 + 5);

    // Every row of the tree is found as itself (its code, under the root); no other id is.
    auto check = [&](const std::map<int64_t, QString>& expected, const char* step) {
        std::set<int64_t> ids;
        for (const auto& entry : codes)
            ids.insert(entry.first);
        for (const auto& entry : expected)
            ids.insert(entry.first);
        for (const int64_t id64 : ids) {
            TSFRowItem* row = db.Ds.SFObjectById64(id64);
            const auto it = expected.find(id64);
            if (it == expected.end()) {
                EXPECT_EQ(row, nullptr) << step << ' ' << id64;
                continue;
            }
            ASSERT_NE(row, nullptr) << step << ' ' << it->second.toStdString();
            EXPECT_EQ(row->Id64(), id64) << step;
            EXPECT_EQ(db.CodeOf(row), it->second) << step;
            TSFRowItem* top = row;
            while (top->SFParent())
                top = top->SFParent();
            EXPECT_EQ(top, root) << step << ' ' << it->second.toStdString();
        }
    };
    auto treeNow = [&] {
        std::map<int64_t, QString> now;
        std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* row) {
            now[row->Id64()] = db.CodeOf(row);
            for (int i = 0; i < row->CountLoaded(); ++i)
                walk(row->GetChildren(i));
        };
        walk(root);
        return now;
    };
    check(codes, "loaded");

    std::vector<std::map<int64_t, QString>> states {codes};
    auto step = [&](const char* caption, const std::function<void()>& edit) {
        ASSERT_TRUE(db.Ds.CmdMgr()->StartTransaction(QString::fromLatin1(caption), nullptr, nullptr));
        edit();
        states.push_back(treeNow());
        check(states.back(), caption);
    };
    step("delete B", [&] { root->DeleteItem(1); });
    ASSERT_EQ(states.back().size(), codes.size() - 9);
    step("clear G2", [&] { db.Ds.SFRoot()->GetChildren(3)->ClearItems(); });
    ASSERT_EQ(states.back().size(), codes.size() - 12);
    step("insert N", [&] { db.AddItem(db.Ds.SFRoot()->GetChildren(2), QStringLiteral("N"), 9, 9); });
    ASSERT_EQ(states.back().size(), codes.size() - 11);
    const std::map<int64_t, QString> withN = states.back();

    for (int round = 0; round < 2; ++round) {
        for (size_t i = states.size() - 1; i > 0; --i) {
            ASSERT_TRUE(db.Ds.CmdMgr()->Undo()) << round << ' ' << i;
            check(states[i - 1], "undo");
            EXPECT_EQ(treeNow(), states[i - 1]) << round << ' ' << i;
        }
        for (size_t i = 1; i < states.size(); ++i) {
            ASSERT_TRUE(db.Ds.CmdMgr()->Redo()) << round << ' ' << i;
            check(states[i], "redo");
        }
    }

    // Closed: nothing; reopened without saving: the rows of the file, none of the session's.
    db.Ds.Close();
    EXPECT_EQ(db.Ds.SFObjectById64(codes.begin()->first), nullptr);
    db.Ds.Open();
    root = db.Ds.SFRoot();
    ASSERT_NE(root, nullptr);
    db.Dump(root);
    check(codes, "reopened");
    for (const auto& entry : withN)
        if (!codes.count(entry.first)) {
            EXPECT_EQ(db.Ds.SFObjectById64(entry.first), nullptr) << entry.second.toStdString();
        }
}
