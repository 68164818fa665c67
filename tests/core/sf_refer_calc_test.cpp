// A row whose calculation totals the rows that refer to it: every way a referrer comes or goes
// (a delete, a new key, the undo and redo of each) recalculates the row it left and the row it
// joined, so that after the tasks every total equals one worked out afresh from the tree.
#include "sf_test_helpers.h"
#include "uFakeFileSystem.h"
#include "uSFDataSet_Schema.h"

#include <functional>
#include <map>

namespace {

// Stocks, keyed by their code, and the uses that draw on a stock through its code; a stock's
// Total is the sum of its uses' quantities.
const char* const kStockSchema = R"json({
  "format": 1,
  "dataSet": {"name": "sdStock", "tag": "st", "id": 1, "fieldHashSize": "shsSmall", "viewZoomRatio": 1.0},
  "classes": [
    {"name": "Site", "caption": "工地", "recordSize": 34, "fields": [
      {"name": "Mc", "caption": "名称", "type": "string", "length": 16}
    ]},
    {"name": "Stock", "caption": "库存", "recordSize": 30, "key": "Code", "fields": [
      {"name": "Code", "caption": "编号", "type": "string", "length": 10},
      {"name": "Total", "caption": "用量合计", "type": "float"}
    ]},
    {"name": "Use", "caption": "用量", "recordSize": 30, "fields": [
      {"name": "Code", "caption": "编号", "type": "string", "length": 10},
      {"name": "Qty", "caption": "数量", "type": "float", "calcSender": true},
      {"name": "Stock", "caption": "库存行", "type": "aggregate", "option": "lookup", "lookupKey": "Code",
       "calcReceiver": true}
    ]}
  ]
})json";

// Totals a stock over the rows the runner hands it for a ctcRefer task: its referrers.
class TStockCalcor final : public ISFCalcor {
public:
    TSFDataSet* Ds = nullptr;
    TSFRowField* Total = nullptr;
    TSFRowField* Qty = nullptr;
    bool OnBeginCalc(TCalcTaskClass calcClass, uint16_t, TSBaseRowItem* destObj) override
    {
        FDest = static_cast<TSFRowItem*>(destObj);
        FSum = 0;
        return calcClass == ctcRefer;
    }
    void OnCalcItem(TSBaseRowItem* curObj) override
    {
        FSum += static_cast<TSFRowItem*>(curObj)->GetPropAsFloat(Qty);
    }
    void OnEndCalc(bool needDetail, int) override
    {
        if (!needDetail || FDest->GetPropAsFloat(Total) == FSum)
            return;
        ASSERT_TRUE(Ds->Edit(FDest));
        FDest->SetPropAsFloat(Total, FSum);
        ASSERT_EQ(Ds->Post(), 0);
    }

private:
    TSFRowItem* FDest = nullptr;
    double FSum = 0;
};

struct TStockDb {
    TSFDataSet Ds {QStringLiteral("StockDb")};
    TSFClass* Site = nullptr;
    TSFClass* Stock = nullptr;
    TSFClass* Use = nullptr;
    TSFRowField* StockCode = nullptr;
    TSFRowField* Total = nullptr;
    TSFRowField* UseCode = nullptr;
    TSFRowField* Qty = nullptr;
    std::shared_ptr<TStockCalcor> Calcor = std::make_shared<TStockCalcor>();
    TSFRowItem* Root = nullptr;
    QStringList ReferChanges; // the stock codes OnReferChange was told of

    // A new database, or with `file` the one stored there when it exists.
    explicit TStockDb(const QString& file = {})
    {
        Ds.Options.Include(sfoMemory);
        Ds.DatabaseName = file;
        TSFSchema::Parse(QString::fromUtf8(kStockSchema))->Declare(Ds);
        auto cls = [&](const char* name) {
            return static_cast<TSFClass*>(Ds.GetSClassByName(QString::fromLatin1(name)));
        };
        Site = cls("Site");
        Stock = cls("Stock");
        Use = cls("Use");
        StockCode = Stock->GetFieldByName(QStringLiteral("Code"));
        Total = Stock->GetFieldByName(QStringLiteral("Total"));
        UseCode = Use->GetFieldByName(QStringLiteral("Code"));
        Qty = Use->GetFieldByName(QStringLiteral("Qty"));
        Stock->Calcor = Calcor;
        Stock->OnReferChange = [this](TSFRowItem* row) { ReferChanges << row->GetPropAsString(StockCode); };
        Calcor->Ds = &Ds;
        Calcor->Total = Total;
        Calcor->Qty = Qty;
        Ds.Open();
        Root = Ds.SFRoot() ? Ds.SFRoot() : Ds.CreateRoot(Site);
        Ds.Tasks().SetDisableTask(false);
    }
    TSFRowItem* Add(TSFClass* cls, TSFRowField* code, const QString& text, TSFRowField* number = nullptr,
        double value = 0, TSFRowItem* parent = nullptr)
    {
        TSFRowItem* row = (parent ? parent : Root)->Add(cls);
        EXPECT_TRUE(Ds.Edit(row));
        row->SetPropAsString(code, text);
        if (number)
            row->SetPropAsFloat(number, value);
        EXPECT_EQ(Ds.Post(), 0);
        return row;
    }
    void SetCode(TSFRowItem* use, const QString& code)
    {
        ASSERT_TRUE(Ds.Edit(use));
        use->SetPropAsString(UseCode, code);
        ASSERT_EQ(Ds.Post(), 0);
    }
    // Every row of the tree, depth first (rows still on file are loaded).
    void ForEach(TSFRowItem* row, const std::function<void(TSFRowItem*)>& visit) const
    {
        for (int i = 0; i < row->Count(); ++i) {
            visit(row->GetChildren(i));
            ForEach(row->GetChildren(i), visit);
        }
    }
    // Every stock's total as stored, and as the uses in the tree give it.
    std::map<QString, double> Stored() const
    {
        std::map<QString, double> totals;
        ForEach(Root, [&](TSFRowItem* row) {
            if (row->SFClassDef() == Stock)
                totals[row->GetPropAsString(StockCode)] = row->GetPropAsFloat(Total);
        });
        return totals;
    }
    std::map<QString, double> Recounted() const
    {
        std::map<QString, double> totals;
        for (const auto& [code, total] : Stored())
            totals[code] = 0;
        ForEach(Root, [&](TSFRowItem* row) {
            if (row->SFClassDef() == Use && totals.count(row->GetPropAsString(UseCode)))
                totals[row->GetPropAsString(UseCode)] += row->GetPropAsFloat(Qty);
        });
        return totals;
    }
    int IndexOfUse(const QString& code, double qty) const
    {
        for (int i = 0; i < Root->Count(); ++i) {
            TSFRowItem* row = Root->GetChildren(i);
            if (row->SFClassDef() == Use && row->GetPropAsString(UseCode) == code
                && row->GetPropAsFloat(Qty) == qty)
                return i;
        }
        return -1;
    }
};

// Stocks A and B; uses A 4, A 6 and B 2.
struct SFReferCalc : ::testing::Test {
    TStockDb db;
    void SetUp() override
    {
        for (const char* code : {"A", "B"})
            db.Add(db.Stock, db.StockCode, QString::fromLatin1(code));
        db.Add(db.Use, db.UseCode, QStringLiteral("A"), db.Qty, 4);
        db.Add(db.Use, db.UseCode, QStringLiteral("A"), db.Qty, 6);
        db.Add(db.Use, db.UseCode, QStringLiteral("B"), db.Qty, 2);
        ASSERT_TRUE(db.Ds.ProcessTasks());
        ASSERT_EQ(db.Stored(), (std::map<QString, double> {{"A", 10}, {"B", 2}}));
        db.Ds.EnableLog = true;
    }
    ::testing::AssertionResult TotalsSettle(const std::map<QString, double>& expected)
    {
        if (!db.Ds.ProcessTasks())
            return ::testing::AssertionFailure() << "the tasks did not run";
        auto text = [](const std::map<QString, double>& totals) {
            QStringList parts;
            for (const auto& [code, total] : totals)
                parts << QStringLiteral("%1=%2").arg(code).arg(total);
            return parts.join(u' ').toStdString();
        };
        if (db.Stored() != db.Recounted())
            return ::testing::AssertionFailure()
                << "stored " << text(db.Stored()) << ", recounted " << text(db.Recounted());
        if (db.Stored() != expected)
            return ::testing::AssertionFailure()
                << "stored " << text(db.Stored()) << ", worked out " << text(expected);
        return ::testing::AssertionSuccess();
    }
};

TEST_F(SFReferCalc, EveryWayAReferrerComesOrGoesRecalculatesTheRowsItLeftAndJoined)
{
    struct Case {
        const char* name;
        std::function<void()> change;
        std::map<QString, double> after;
    };
    const Case cases[] = {
        {"a referrer deleted", [&] { db.Root->DeleteItem(db.IndexOfUse(QStringLiteral("A"), 6)); },
            {{"A", 4}, {"B", 2}}},
        {"a referrer moved to another key by its key alone",
            [&] {
                db.SetCode(db.Root->GetChildren(db.IndexOfUse(QStringLiteral("A"), 6)), QStringLiteral("B"));
            },
            {{"A", 4}, {"B", 8}}},
        {"a referrer's key emptied",
            [&] { db.SetCode(db.Root->GetChildren(db.IndexOfUse(QStringLiteral("B"), 2)), {}); },
            {{"A", 10}, {"B", 0}}},
        {"the key row deleted and made again",
            [&] {
                db.Root->DeleteItem(db.Root->IndexOfItem(db.Ds.FindObject(QStringLiteral("B"), false)));
                db.Add(db.Stock, db.StockCode, QStringLiteral("B"));
            },
            {{"A", 10}, {"B", 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::map<QString, double> before = db.Stored();
        ASSERT_TRUE(db.Ds.CmdMgr()->StartTransaction(QString::fromLatin1(c.name), nullptr, nullptr));
        c.change();
        EXPECT_TRUE(TotalsSettle(c.after));
        ASSERT_TRUE(db.Ds.CmdMgr()->Undo());
        EXPECT_TRUE(TotalsSettle(before));
        ASSERT_TRUE(db.Ds.CmdMgr()->Redo());
        EXPECT_TRUE(TotalsSettle(c.after));
        ASSERT_TRUE(db.Ds.CmdMgr()->Undo());
        EXPECT_TRUE(TotalsSettle(before));
    }
}

// The row that lost a referrer is queued with calc class ctcRefer and the referrer's table as
// tag; the table's own rule runs for the user's change, not again while undo or redo replays it.
TEST_F(SFReferCalc, ALeavingReferrerQueuesItsKeyRowTaggedWithTheReferrersTable)
{
    TSFRowItem* a = db.Ds.FindObject(QStringLiteral("A"), false);
    ASSERT_NE(a, nullptr);
    db.ReferChanges.clear();
    ASSERT_TRUE(db.Ds.CmdMgr()->StartTransaction(QStringLiteral("delete"), nullptr, nullptr));
    db.Root->DeleteItem(db.IndexOfUse(QStringLiteral("A"), 4));
    TSBaseRowItem* dest = nullptr;
    TCalcTaskClass calcClass = ctcDefault;
    uint16_t tag = 0;
    ASSERT_TRUE(db.Ds.Tasks().PeekTask(dest, calcClass, tag));
    EXPECT_EQ(dest, a);
    EXPECT_EQ(calcClass, ctcRefer);
    EXPECT_EQ(tag, db.Use->ClassId());
    EXPECT_EQ(db.ReferChanges, QStringList {"A"});
    ASSERT_TRUE(db.Ds.ProcessTasks());

    ASSERT_TRUE(db.Ds.CmdMgr()->Undo());
    ASSERT_TRUE(db.Ds.Tasks().PeekTask(dest, calcClass, tag));
    EXPECT_EQ(dest, a);
    EXPECT_EQ(calcClass, ctcRefer);
    ASSERT_TRUE(db.Ds.CmdMgr()->Redo());
    EXPECT_EQ(db.ReferChanges, QStringList {"A"});
    EXPECT_TRUE(TotalsSettle({{"A", 6}, {"B", 2}}));
}

// Referrers that come together queue one calculation of the row they join: the posts of the
// same row, calc class and tag are one task.
TEST_F(SFReferCalc, ReferrersComingTogetherQueueOneCalculationOfTheirKeyRow)
{
    ASSERT_FALSE(db.Ds.HaveUnFinishedTask());
    for (double qty : {1.0, 2.0, 3.0})
        db.Add(db.Use, db.UseCode, QStringLiteral("B"), db.Qty, qty);
    EXPECT_EQ(db.Ds.Tasks().GetTaskCount(), 1);
    EXPECT_TRUE(TotalsSettle({{"A", 10}, {"B", 8}}));
}

// A stock still on file when a use of it goes is loaded and recalculated with the rest.
TEST(SFReferCalcStored, AKeyRowStillOnFileIsLoadedAndRecalculated)
{
    platform::FakeFileSystem fs;
    platform::ScopedFileSystem scope {fs};
    fs.makeDirectories(QStringLiteral("/db"));
    const QString file = QStringLiteral("/db/stock.tvd");
    {
        TStockDb db(file);
        TSFRowItem* shelf = db.Add(db.Stock, db.StockCode, QStringLiteral("G"));
        db.Add(db.Stock, db.StockCode, QStringLiteral("A"), nullptr, 0, shelf);
        db.Add(db.Use, db.UseCode, QStringLiteral("A"), db.Qty, 4);
        db.Add(db.Use, db.UseCode, QStringLiteral("A"), db.Qty, 6);
        ASSERT_TRUE(db.Ds.ProcessTasks());
        ASSERT_EQ(db.Stored(), (std::map<QString, double> {{"A", 10}, {"G", 0}}));
        ASSERT_TRUE(db.Ds.Save());
    }
    TStockDb db(file);
    TSFRowItem* shelf = db.Ds.FindObject(QStringLiteral("G"), true);
    ASSERT_NE(shelf, nullptr);
    ASSERT_EQ(shelf->CountLoaded(), 0); // A is still on file
    db.Root->DeleteItem(db.IndexOfUse(QStringLiteral("A"), 6));
    ASSERT_TRUE(db.Ds.ProcessTasks());
    EXPECT_EQ(db.Stored(), (std::map<QString, double> {{"A", 4}, {"G", 0}}));
    EXPECT_EQ(db.Stored(), db.Recounted());
}

} // namespace
