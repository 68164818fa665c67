// Row ids across saves: a row keeps its 32-bit id through save and reopening, so keys and
// references built from ids (an owner's hex id and a code) and ids kept in values name the same
// rows in the next session, before the rows are loaded and after, over several sessions with
// rows inserted in front and rows deleted in between.
#include "sf_test_helpers.h"
#include "uDiagnostics.h"
#include "uFakeFileSystem.h"

#include <map>

namespace sf_stable_ids {

const QString kPath = QStringLiteral("/db/ids.tvd");

// Items keyed "<parent's hex id>.<Code>"; Expr names items under the same parent by code
// ("A.Qty"), so both sides of a reference are built from the parent's id. Num of a "link" item
// holds another row's id, the way a value keeps a row.
struct TIdKeyedDb : TSFTestDb {
    TSFShortStringField* Expr;
    TIdKeyedDb()
    {
        Item->SetKeyFields(QStringLiteral("Code"));
        Item->OnBuildKey = [](TSFRowItem* row, const QString& key) {
            return key.isEmpty() || !row->SFParent() ? key : row->SFParent()->HexId() + u'.' + key;
        };
        Expr = static_cast<TSFShortStringField*>(
            TSFRowField::CreateNew(Item, sftShortString, rfoData, QStringLiteral("Expr"), {}, 60));
        Expr->SetIsRefCalcExpr(true);
        Expr->OnBuildLookupKey = [](TSFRowItem* row, TSFRowField*, const QString& key) {
            return row->SFParent() ? row->SFParent()->HexId() + u'.' + key : key;
        };
        Ds.DatabaseName = kPath;
        Ds.FiledHashSize = TSFDataSet::shsMini;
    }
    TSFRowItem* Insert(TSFRowItem* parent, int index, const QString& code, const QString& expr = {})
    {
        TSFRowItem* row = parent->Insert(index, Item);
        EXPECT_TRUE(Ds.Edit(row));
        row->SetPropAsString(Code, code);
        row->SetPropAsString(Expr, expr);
        EXPECT_EQ(Ds.Post(), 0);
        return row;
    }
    void SetNum(TSFRowItem* row, int value)
    {
        ASSERT_TRUE(Ds.Edit(row));
        row->SetPropAsInteger(Num, value);
        ASSERT_EQ(Ds.Post(), 0);
    }
    // The loaded rows by code ("G1/A": code of parent / code).
    std::map<QString, TSFRowItem*> Rows()
    {
        std::map<QString, TSFRowItem*> rows;
        ForEachLoadedRow(Ds.SFRoot(), [&](TSFRowItem* row) {
            if (row->SFClassDef() == Item && row->SFParent()->SFClassDef() == Item)
                rows[row->SFParent()->GetPropAsString(Code) + u'/' + row->GetPropAsString(Code)] = row;
            else if (row->SFClassDef() == Item)
                rows[row->GetPropAsString(Code)] = row;
        });
        return rows;
    }
    std::map<QString, int> Ids()
    {
        std::map<QString, int> ids;
        for (const auto& [name, row] : Rows())
            ids[name] = row->OrgRecNo();
        return ids;
    }
    // Saves once the notifications of the edits are handled.
    bool Save()
    {
        return Ds.ProcessTasks() && Ds.Save();
    }
    QStringList Referrers(const QString& key)
    {
        QStringList codes;
        for (TSFRowItem* row : Ds.GetReferList(key))
            codes << row->GetPropAsString(Code);
        codes.sort();
        return codes;
    }
};

struct StableIdsTest : ::testing::Test {
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope {fs};
    void SetUp() override { fs.makeDirectories(QStringLiteral("/db")); }
};

// The key of the item `code` under the group of id `groupId`.
QString KeyUnder(int groupId, const QString& code)
{
    return QString::number(groupId, 16).toUpper() + u'.' + code;
}

} // namespace sf_stable_ids

using namespace sf_stable_ids;

TEST_F(StableIdsTest, KeysBuiltFromIdsFindTheirRowsAndReferrersAfterEachReopening)
{
    std::map<QString, int> ids;
    {
        TIdKeyedDb db;
        TSFRowItem* root = db.Open();
        // Groups made out of tree order: G2 first, G1 inserted in front of it later, rows below
        // each made after both, and a group deleted, so ids follow neither the tree nor a count.
        TSFRowItem* g2 = db.Insert(root, 0, QStringLiteral("G2"));
        TSFRowItem* gone = db.Insert(root, 1, QStringLiteral("GX"));
        db.Insert(gone, 0, QStringLiteral("A"));
        TSFRowItem* g1 = db.Insert(root, 0, QStringLiteral("G1"));
        db.Insert(g2, 0, QStringLiteral("R"), QStringLiteral("A.Qty*2"));
        db.Insert(g2, 0, QStringLiteral("A"));
        db.Insert(g1, 0, QStringLiteral("A"));
        db.Insert(g1, 1, QStringLiteral("R"), QStringLiteral("A.Qty+B.Qty"));
        db.Insert(g1, 0, QStringLiteral("B"));
        root->DeleteItem(gone->Index());
        TSFRowItem* link = db.Insert(root, 2, QStringLiteral("L"));
        db.SetNum(link, db.Rows().at(QStringLiteral("G2/A"))->OrgRecNo());
        ASSERT_EQ(db.Referrers(KeyUnder(g1->OrgRecNo(), QStringLiteral("A"))), QStringList {"R"});
        ids = db.Ids();
        ASSERT_TRUE(db.Save());
    }
    for (int session = 0; session < 3; ++session) {
        SCOPED_TRACE(session);
        platform::CollectingDiagnostics diagnostics;
        TIdKeyedDb db;
        db.Ds.Open();
        EXPECT_TRUE(diagnostics.texts().isEmpty()) << diagnostics.texts().join(u'\n').toStdString();
        // Only the root is loaded: the stored dictionary answers under the ids of last session.
        const int g1 = ids.at(QStringLiteral("G1"));
        const int g2 = ids.at(QStringLiteral("G2"));
        EXPECT_EQ(db.Ds.GetReferCount(KeyUnder(g1, QStringLiteral("B"))), 1);
        EXPECT_EQ(db.Referrers(KeyUnder(g2, QStringLiteral("A"))), QStringList {"R"});
        TSFRowItem* a1 = db.Ds.FindObject(KeyUnder(g1, QStringLiteral("A")), true);
        ASSERT_NE(a1, nullptr);
        EXPECT_EQ(a1->OrgRecNo(), ids.at(QStringLiteral("G1/A")));
        EXPECT_EQ(db.Referrers(KeyUnder(g1, QStringLiteral("A"))), QStringList {"R"});
        // An id kept in a value names the same row.
        TSFRowItem* link = db.Ds.FindObject(KeyUnder(db.Ds.SFRoot()->OrgRecNo(), QStringLiteral("L")), true);
        ASSERT_NE(link, nullptr);
        TSFRowItem* linked = db.Ds.ObjectById(link->GetPropAsInteger(db.Num));
        ASSERT_NE(linked, nullptr);
        EXPECT_EQ(linked->GetPropAsString(db.Code), QStringLiteral("A"));
        EXPECT_EQ(linked->SFParent()->GetPropAsString(db.Code), QStringLiteral("G2"));

        db.Ds.LoadAllStubs();
        EXPECT_EQ(db.Ids(), ids);
        for (const auto& [name, row] : db.Rows())
            EXPECT_EQ(db.Ds.FindObject(row->GetKey(), false), row) << name.toStdString();
        EXPECT_TRUE(diagnostics.texts().isEmpty()) << diagnostics.texts().join(u'\n').toStdString();

        // The next session: a group in front with a referrer to a new item, and an item deleted.
        TSFRowItem* root = db.Ds.SFRoot();
        const QString g = QStringLiteral("N%1").arg(session);
        TSFRowItem* fresh = db.Insert(root, 0, g);
        db.Insert(fresh, 0, QStringLiteral("R"), QStringLiteral("A.Qty"));
        db.Insert(fresh, 0, QStringLiteral("A"));
        if (session == 1) {
            TSFRowItem* b = db.Rows().at(QStringLiteral("G1/B"));
            b->SFParent()->DeleteItem(b->Index());
        }
        ids = db.Ids();
        ASSERT_TRUE(db.Save());
        EXPECT_EQ(db.Ids(), ids) << "a save leaves the ids of the session alone";
        if (session == 1) {
            // B's referrer R keeps the key without row.
            EXPECT_EQ(db.Ds.FindObject(KeyUnder(g1, QStringLiteral("B")), true), nullptr);
        }
    }
}

// A deleted row's id is not given to a row of a later session: a value that kept it names no row.
TEST_F(StableIdsTest, IdsOfDeletedRowsStayUnused)
{
    int deletedId = -1;
    {
        TIdKeyedDb db;
        TSFRowItem* root = db.Open();
        db.Insert(root, 0, QStringLiteral("A"));
        TSFRowItem* b = db.Insert(root, 1, QStringLiteral("B"));
        db.Insert(root, 2, QStringLiteral("C"));
        deletedId = b->OrgRecNo();
        root->DeleteItem(b->Index());
        ASSERT_TRUE(db.Save());
    }
    TIdKeyedDb db;
    db.Ds.Open();
    db.Ds.LoadAllStubs();
    EXPECT_EQ(db.Ds.ObjectById(deletedId), nullptr);
    TSFRowItem* d = db.Insert(db.Ds.SFRoot(), 0, QStringLiteral("D"));
    EXPECT_NE(d->OrgRecNo(), deletedId);
    EXPECT_EQ(db.Ds.ObjectById(deletedId), nullptr);
    ASSERT_TRUE(db.Save());
    db.Ds.Close();
    db.Ds.Open();
    db.Ds.LoadAllStubs();
    EXPECT_EQ(db.Ds.SFRoot()->Count(), 3);
    EXPECT_EQ(db.Ds.ObjectById(deletedId), nullptr);
}
