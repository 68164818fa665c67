// A row whose calculation totals the rows that refer to it: every way a referrer comes or goes
// (a delete, a new key, the undo and redo of each) recalculates the row it left and the row it
// joined, so that after the tasks every total equals one worked out afresh from the tree; also
// when an undo or a rolled-back unit of work takes back an edit of the row made while its
// calculation was still queued, and whatever a random walk of changes, undos, redos and
// rollbacks leaves queued.
#include "sf_test_helpers.h"
#include "uFakeFileSystem.h"
#include "uSFDataSet_Schema.h"

#include <functional>
#include <map>
#include <random>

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
    {"name": "Stock", "caption": "库存", "recordSize": 52, "key": "Code", "fields": [
      {"name": "Code", "caption": "编号", "type": "string", "length": 10},
      {"name": "Mc", "caption": "名称", "type": "string", "length": 10},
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
    TSFRowField* StockMc = nullptr;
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
        StockMc = Stock->GetFieldByName(QStringLiteral("Mc"));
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
    void SetCode(TSFRowItem* use, const QString& code) { Set(use, UseCode, code); }
    void Set(TSFRowItem* row, TSFRowField* field, const TSVariant& value)
    {
        ASSERT_TRUE(Ds.Edit(row));
        row->SetPropValue(field, value);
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

// Use B 2 leaves stock B; B's calculation is still queued when B itself is renamed, and the
// calculation runs inside that transaction or unit of work (B's total 0). Taking the rename back
// puts back B's name, not the total B's record had when the rename was logged: a total of 2
// with no use left would stay for good, since nothing changed that queues B again.
TEST_F(SFReferCalc, TakingBackAnEditNeverBringsBackATotalOlderThanItsQueuedCalculation)
{
    ISCommandMgr& mgr = *db.Ds.CmdMgr();
    auto stockB = [&] { return db.Ds.FindObject(QStringLiteral("B"), false); };
    auto leaveB = [&] {
        ASSERT_TRUE(mgr.StartTransaction(QStringLiteral("delete"), nullptr, nullptr));
        db.Root->DeleteItem(db.IndexOfUse(QStringLiteral("B"), 2));
        ASSERT_TRUE(db.Ds.Tasks().HaveUnFinishedTask());
        ASSERT_EQ(stockB()->GetPropAsFloat(db.Total), 2);
    };
    auto renameB = [&] {
        db.Set(stockB(), db.StockMc, QStringLiteral("砂石"));
        ASSERT_TRUE(db.Ds.ProcessTasks());
        ASSERT_EQ(stockB()->GetPropAsFloat(db.Total), 0);
    };
    struct Case {
        const char* name;
        std::function<void()> takeBack;
    };
    const Case cases[] = {
        {"the rename's transaction undone",
            [&] {
                ASSERT_TRUE(mgr.StartTransaction(QStringLiteral("rename"), nullptr, nullptr));
                renameB();
                ASSERT_TRUE(mgr.Undo());
            }},
        {"the rename's unit of work rolled back",
            [&] {
                TSUndoTransaction unit(&mgr, QStringLiteral("rename"));
                renameB();
                unit.RollBack();
            }},
        {"an inner unit rolled back inside the transaction that goes on",
            [&] {
                TSUndoTransaction outer(&mgr, QStringLiteral("import"));
                {
                    TSUndoTransaction inner(&mgr, QStringLiteral("rename"));
                    renameB();
                    inner.RollBack();
                }
                outer.Commit();
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(leaveB());
        ASSERT_NO_FATAL_FAILURE(c.takeBack());
        EXPECT_EQ(stockB()->GetPropAsString(db.StockMc), QString());
        EXPECT_EQ(stockB()->GetPropAsFloat(db.Total), 0);
        EXPECT_TRUE(TotalsSettle({{"A", 10}, {"B", 0}}));
        // The way back to the start: the use comes back and B counts it again.
        while (mgr.CanUndo())
            ASSERT_TRUE(mgr.Undo());
        EXPECT_TRUE(TotalsSettle({{"A", 10}, {"B", 2}}));
        mgr.ClearUndoRedo();
    }
}

// Random changes of uses and stocks (a use added, deleted, moved to another stock, its quantity
// retyped, a stock renamed or added), one transaction or unit of work each, some rolled back,
// undos and redos of one or several steps, with the queued calculations run after some steps
// only: whenever they ran, every stock's total is its uses' sum. Budget: TENVORA_REFER_CALC_SEEDS
// walks (40 unless set) of TENVORA_REFER_CALC_STEPS steps (60 unless set), from the seed
// TENVORA_REFER_CALC_SEED (1 unless set).
TEST_F(SFReferCalc, EveryTotalIsItsUsesSumWhateverTheCalculationsLeftQueued)
{
    auto budget = [](const char* name, int fallback) {
        bool ok = false;
        const int value = qEnvironmentVariableIntValue(name, &ok);
        return ok && value > 0 ? value : fallback;
    };
    const int seeds = budget("TENVORA_REFER_CALC_SEEDS", 40);
    const int steps = budget("TENVORA_REFER_CALC_STEPS", 60);
    const int firstSeed = budget("TENVORA_REFER_CALC_SEED", 1);
    ISCommandMgr& mgr = *db.Ds.CmdMgr();
    for (int seed = firstSeed; seed < firstSeed + seeds; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng {uint32_t(seed)};
        auto below = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
        // Stocks renamed and undos weigh more: an undo of a rename logged while a use's change
        // still waited to be counted is what once brought back a total older than the uses.
        std::discrete_distribution<int> kinds({2, 1, 2, 2, 3, 3, 1, 4, 1});
        auto rowsOf = [&](TSFClass* cls) {
            std::vector<TSFRowItem*> rows;
            db.ForEach(db.Root, [&](TSFRowItem* row) {
                if (row->SFClassDef() == cls)
                    rows.push_back(row);
            });
            return rows;
        };
        const QString codes[] = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QString()};
        QStringList done;
        for (int step = 0; step < steps; ++step) {
            const std::vector<TSFRowItem*> uses = rowsOf(db.Use);
            const std::vector<TSFRowItem*> stocks = rowsOf(db.Stock);
            const int kind = kinds(rng);
            if (kind == 7 || kind == 8) {
                const int times = 1 + below(3);
                for (int i = 0; i < times; ++i)
                    if (kind == 7 ? !mgr.Undo() : !mgr.Redo())
                        break;
                done << QStringLiteral("%1 x%2").arg(kind == 7 ? u"undo" : u"redo").arg(times);
            } else {
                const bool rollBack = below(5) == 0;
                TSUndoTransaction unit(&mgr, QStringLiteral("step"));
                TSFRowItem* use = uses.empty() ? nullptr : uses[size_t(below(int(uses.size())))];
                TSFRowItem* stock = stocks[size_t(below(int(stocks.size())))];
                const QString code = codes[below(4)];
                const int change = use ? kind : 0;
                switch (change) {
                case 0:
                    db.Add(db.Use, db.UseCode, code, db.Qty, 1 + below(9));
                    break;
                case 1:
                    db.Root->DeleteItem(use->Index());
                    break;
                case 2:
                    db.SetCode(use, code);
                    break;
                case 3:
                    db.Set(use, db.Qty, double(1 + below(9)));
                    break;
                case 4:
                case 5:
                    db.Set(stock, db.StockMc, QStringLiteral("名称%1").arg(below(100)));
                    break;
                default:
                    if (!db.Ds.FindObject(QStringLiteral("C"), false))
                        db.Add(db.Stock, db.StockCode, QStringLiteral("C"));
                    break;
                }
                // A calculation can run inside the unit, before it is kept or taken back.
                if (below(3) == 0) {
                    ASSERT_TRUE(db.Ds.ProcessTasks());
                }
                if (rollBack)
                    unit.RollBack();
                else
                    unit.Commit();
                static const char* const names[] = {"use added", "use deleted", "use to another stock",
                    "use quantity", "stock renamed", "stock renamed", "stock C added"};
                done << QString::fromLatin1(names[change])
                        + (rollBack ? QStringLiteral(", rolled back") : QString());
            }
            if (below(2) == 0 || step + 1 == steps) {
                done << QStringLiteral("calculations run");
                ASSERT_TRUE(db.Ds.ProcessTasks());
                ASSERT_EQ(db.Stored(), db.Recounted()) << done.join(u", ").toStdString();
            }
        }
        while (mgr.CanUndo())
            ASSERT_TRUE(mgr.Undo());
        mgr.ClearUndoRedo();
        ASSERT_TRUE(db.Ds.ProcessTasks());
        ASSERT_EQ(db.Stored(), db.Recounted());
    }
}

} // namespace
