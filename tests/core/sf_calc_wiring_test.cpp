// The database's own task runner: posting a calculation sender queues the calculation of the
// nearest calculated ancestor, removing a row recalculates its parent, rows referring to a
// changed notification sender are told, a save waits for the queues and closing drops them.
#include "sf_test_helpers.h"
#include "uFakeFileSystem.h"

namespace {

// Records the rows it is asked to calculate and the items it is given.
class TRecordingCalcor final : public ISFCalcor {
public:
    QStringList Calls;
    TSFRowField* Code = nullptr;
    TSFDataSet* DataSet = nullptr;
    bool CalculatingSeen = false;

    QString NameOf(TSBaseRowItem* row) const
    {
        return row->ClassDef() == Code->DefClass() ? static_cast<TSFRowItem*>(row)->GetPropAsString(Code)
                                                   : QStringLiteral("root");
    }
    bool OnBeginCalc(TCalcTaskClass, uint16_t, TSBaseRowItem* destObj) override
    {
        CalculatingSeen = DataSet->Calculating();
        Calls << QStringLiteral("calc ") + NameOf(destObj);
        return true;
    }
    void OnCalcItem(TSBaseRowItem* curObj) override { Calls << QStringLiteral("item ") + NameOf(curObj); }
    void OnEndCalc(bool, int detailCount) override { Calls << QStringLiteral("end %1").arg(detailCount); }
};

// Items (keyed by Code; Qty a calculation and notification sender) under groups of the same
// table; the groups are the rows with children, so every item row can be calculated.
struct TCalcDb : TSFTestDb {
    std::shared_ptr<TRecordingCalcor> Calcor = std::make_shared<TRecordingCalcor>();
    TSFRowField* Ref;
    TSFRowField* RefQty;
    TCalcDb()
    {
        Item->SetKeyFields(QStringLiteral("Code"));
        static_cast<TSFRowField*>(Qty)->SetIsCalcSender(true);
        static_cast<TSFRowField*>(Qty)->SetIsNotifySender(true);
        Ref = TSFRowField::CreateNew(Item, sftShortString, rfoData, QStringLiteral("Ref"), {}, 10);
        RefQty = TSFRowField::CreateNew(Item, sftFloat, rfoLookup, QStringLiteral("RefQty"));
        RefQty->SetLookupKeyFields(QStringLiteral("Ref"));
        RefQty->SetLookupResultFields(QStringLiteral("Item.Qty"));
        Project->Calcor = Calcor;
        Calcor->Code = Code;
        Calcor->DataSet = &Ds;
    }
    void Set(TSFRowItem* row, TSFRowField* field, const QString& value)
    {
        ASSERT_TRUE(Ds.Edit(row));
        row->SetPropAsString(field, value);
        ASSERT_EQ(Ds.Post(), 0);
    }
};

TEST(SFCalcWiring, PostedSendersAndRemovedRowsRecalculateTheParent)
{
    TCalcDb db;
    TSFRowItem* root = db.Open();
    TSFRowItem* a = db.AddItem(root, QStringLiteral("A"), 1, 1);
    db.AddItem(root, QStringLiteral("B"), 2, 2);
    // Adding rows posted their quantities: the root (the nearest row with a calculator) waits.
    EXPECT_TRUE(db.Ds.HaveUnFinishedTask());
    db.Ds.DatabaseName = QString(); // never saved here: only the refusal is looked at
    EXPECT_EQ(db.Ds.SaveToDatabase(), TSFDataSet::TSaveResult::RefusedPendingWork);
    ASSERT_TRUE(db.Ds.ProcessTasks());
    EXPECT_FALSE(db.Ds.HaveUnFinishedTask());
    ASSERT_FALSE(db.Calcor->Calls.isEmpty()) << db.Ds.Tasks().ErrorMsgOfCalc().toStdString();
    EXPECT_EQ(db.Calcor->Calls.first(), QStringLiteral("calc root"));
    EXPECT_TRUE(db.Calcor->CalculatingSeen);
    EXPECT_FALSE(db.Ds.Calculating());

    db.Calcor->Calls.clear();
    db.Set(a, db.Qty, QStringLiteral("5"));
    ASSERT_TRUE(db.Ds.ProcessTasks());
    EXPECT_EQ(db.Calcor->Calls, (QStringList {"calc root", "item A", "item B", "end 2"}));

    db.Calcor->Calls.clear();
    db.Set(a, db.Name, QStringLiteral("no sender"));
    EXPECT_FALSE(db.Ds.HaveUnFinishedTask());

    root->DeleteItem(0);
    ASSERT_TRUE(db.Ds.HaveUnFinishedTask());
    ASSERT_TRUE(db.Ds.ProcessTasks());
    EXPECT_EQ(db.Calcor->Calls, (QStringList {"calc root", "item B", "end 1"}));

    // Closing drops what still waits.
    db.AddItem(root, QStringLiteral("C"), 3, 3);
    EXPECT_TRUE(db.Ds.HaveUnFinishedTask());
    db.Ds.Close();
    EXPECT_FALSE(db.Ds.HaveUnFinishedTask());
}

TEST(SFCalcWiring, ReferrersOfAChangedSenderAreNotified)
{
    TCalcDb db;
    db.Project->Calcor.reset();
    TSFRowItem* root = db.Open();
    TSFRowItem* a = db.AddItem(root, QStringLiteral("A"), 1, 1);
    TSFRowItem* x = db.AddItem(root, QStringLiteral("X"), 0, 2);
    db.Set(x, db.Ref, QStringLiteral("A"));
    std::vector<TSFRowItem*> told;
    db.Item->OnRefedNotify = [&](TSFRowItem* row) { told.push_back(row); };
    db.Set(a, db.Qty, QStringLiteral("7"));
    EXPECT_EQ(db.Ds.Tasks().IndependorNotifyQueue().Count(), 1); // one group: no independent table
    ASSERT_TRUE(db.Ds.ProcessTasks());
    EXPECT_EQ(told, std::vector<TSFRowItem*> {x});
    EXPECT_EQ(x->GetPropAsFloat(db.RefQty), 7);
}

// A key row that comes or goes tells its table (OnReferChange) and, through the queues, the
// rows that refer to it; so does a referrer that comes.
TEST(SFCalcWiring, KeyRowsComingAndGoingAreToldToReferrers)
{
    TCalcDb db;
    db.Project->Calcor.reset();
    TSFRowItem* root = db.Open();
    QStringList referChanged;
    QStringList told;
    db.Item->OnReferChange = [&](TSFRowItem* row) { referChanged << row->GetPropAsString(db.Code); };
    db.Item->OnRefedNotify = [&](TSFRowItem* row) { told << row->GetPropAsString(db.Code); };
    TSFRowItem* x = db.AddItem(root, QStringLiteral("X"), 0, 1);
    db.Set(x, db.Ref, QStringLiteral("A")); // refers to a key no row bears yet
    EXPECT_TRUE(referChanged.isEmpty());
    TSFRowItem* a = db.AddItem(root, QStringLiteral("A"), 3, 2);
    EXPECT_EQ(referChanged, QStringList {"A"});
    ASSERT_TRUE(db.Ds.ProcessTasks());
    told.removeDuplicates(); // the new key and the new notifying value each tell X
    EXPECT_EQ(told, QStringList {"X"});
    EXPECT_EQ(x->GetPropAsFloat(db.RefQty), 3);

    TSFRowItem* y = db.AddItem(root, QStringLiteral("Y"), 0, 3);
    db.Set(y, db.Ref, QStringLiteral("A"));
    EXPECT_EQ(referChanged, (QStringList {"A", "A"}));

    referChanged.clear();
    told.clear();
    root->DeleteItem(root->IndexOfItem(a));
    EXPECT_EQ(referChanged, QStringList {"A"});
    ASSERT_TRUE(db.Ds.ProcessTasks());
    told.removeDuplicates();
    told.sort();
    EXPECT_EQ(told, (QStringList {"X", "Y"}));
    EXPECT_EQ(db.Ds.GetReferCount(QStringLiteral("A")), 2);
}

// A referrer still on file is notified too: it loads when its notification runs.
TEST(SFCalcWiring, ReferrersStillOnFileLoadWhenNotified)
{
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope {fs};
    fs.makeDirectories(QStringLiteral("/db"));
    {
        TCalcDb db;
        db.Project->Calcor.reset();
        db.Ds.DatabaseName = QStringLiteral("/db/calc.tvd");
        TSFRowItem* root = db.Open();
        db.AddItem(root, QStringLiteral("A"), 1, 1);
        TSFRowItem* g = db.AddItem(root, QStringLiteral("G"), 0, 2);
        TSFRowItem* x = db.AddItem(g, QStringLiteral("X"), 0, 1);
        db.Set(x, db.Ref, QStringLiteral("A"));
        ASSERT_TRUE(db.Ds.Save());
    }
    TCalcDb db;
    db.Project->Calcor.reset();
    db.Ds.DatabaseName = QStringLiteral("/db/calc.tvd");
    db.Ds.Open();
    TSFRowItem* a = db.Ds.FindObject(QStringLiteral("A"), true);
    ASSERT_NE(a, nullptr);
    TSFRowItem* g = db.Ds.FindObject(QStringLiteral("G"), true);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->CountLoaded(), 0); // X is still on file
    std::vector<QString> told;
    db.Item->OnRefedNotify = [&](TSFRowItem* row) { told.push_back(row->GetPropAsString(db.Code)); };
    db.Set(a, db.Qty, QStringLiteral("7"));
    EXPECT_EQ(g->CountLoaded(), 0); // queued by id, not loaded yet
    ASSERT_TRUE(db.Ds.ProcessTasks());
    EXPECT_EQ(told, std::vector<QString> {QStringLiteral("X")});
    ASSERT_EQ(g->CountLoaded(), 1);
    EXPECT_EQ(g->GetChildren(0)->GetPropAsFloat(db.RefQty), 7);
}

} // namespace
