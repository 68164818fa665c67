// The calculators of the fee classes through the task runner: a changed item or template reaches
// the rows whose fee tables use it; fee rows total their referrers.
#include "calc_engine_test_helpers.h"
#include "uFyhCalc.h"

using file_schema::ClassId;

namespace {

// Records the rows it calculates.
class TRecordingRowCalc : public TCalcBase {
public:
    // In the order their tasks began; a row calculated twice is listed twice. Tests clear it
    // before the step they examine.
    std::vector<TSFRowItem*> Rows;
    // A row counts as calculated once its task begins, since it is noted here and the task is then
    // declined with false. The base call comes first because the destination is read from the
    // context afterwards.
    bool OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* dest) override
    {
        TCalcBase::OnBeginCalc(calcClass, tag, dest);
        Rows.push_back(FCtx.Dest);
        return false;
    }
};

// Builds a unit project with a one-item fee template and a fee table bound to it by key. The
// members initialise in declaration order and each uses earlier ones, so they must not be
// reordered.
struct FeeCalcsTest : CalcEngineTest {
    std::shared_ptr<TRecordingRowCalc> rec = std::make_shared<TRecordingRowCalc>();
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"));
    TSFRowItem* mb = b.FyMbb(dw, QStringLiteral("MB"));
    TSFRowItem* item = b.FyXm(mb, QStringLiteral("a"), QStringLiteral("E1"));
    TSFRowItem* fyb = b.Set(b.Fyb(dw), {{f.Fyb.MbKey, mb->GetKey()}});
    TSFDataSet& ds = fd->sdFile();

    FeeCalcsTest()
    {
        // One shared recorder replaces the calculators of these five classes, while the fee
        // classes keep their own, which are under test.
        for (ClassId id : {ClassId::DwGc, ClassId::DxGc, ClassId::QtGc, ClassId::Qd, ClassId::Fb})
            fd->Class(id)->Calcor = rec;
        // Tasks left from building the rows are run off and forgotten, so a test starts with an
        // empty record.
        ds.Tasks().SetDisableTask(false);
        EXPECT_TRUE(ds.Tasks().ProcessTasks());
        rec->Rows.clear();
    }
    // Runs before the members and the base fixture are destroyed, so tasks are already off during
    // teardown.
    ~FeeCalcsTest() override { ds.Tasks().SetDisableTask(true); }
    void Run(TSFRowItem* row, uint16_t tag = 0)
    {
        ds.Tasks().PostCalc(row, ctcDefault, tag, false);
        ASSERT_TRUE(ds.Tasks().ProcessTasks());
    }
    // Compares row pointers and tells only whether the row was reached, not how often.
    bool Calculated(TSFRowItem* row) const
    {
        return std::find(rec->Rows.begin(), rec->Rows.end(), row) != rec->Rows.end();
    }
};

} // namespace

TEST_F(FeeCalcsTest, AChangedItemReachesTheRowThatOwnsTheFeeTable)
{
    b.Set(mb, {{f.FyMbb.SyFw, QStringLiteral("-")}});
    rec->Rows.clear();
    Run(item);
    EXPECT_TRUE(Calculated(dw));
}

TEST_F(FeeCalcsTest, TheDefaultTemplateRecalculatesTheRowsOfItsTopLevelProjectRow)
{
    // The rows of every single project of the group are recalculated, and the recalculation
    // comes to an end although it passes the template's own items.
    TSFRowItem* qd = b.Qd(b.Fb(dw, QStringLiteral("1")), QStringLiteral("010101001001"));
    // This bill lies in another single project and unit project, and the test gives neither bill a
    // fee table, so no table binding links them to the template.
    TSFRowItem* otherQd = b.Qd(b.Fb(b.DwGc(b.DxGc(QStringLiteral("二")), QStringLiteral("安装")), QStringLiteral("1")),
        QStringLiteral("030101001001"));
    b.Set(mb, {{f.FyMbb.SyFw, QStringLiteral("default")}});
    // The tasks caused by the new scope are finished before the record is cleared, so the hits
    // below come from the item.
    ASSERT_TRUE(ds.Tasks().ProcessTasks());
    rec->Rows.clear();
    Run(item);
    EXPECT_TRUE(Calculated(qd));
    EXPECT_TRUE(Calculated(otherQd));
    EXPECT_FALSE(ds.Tasks().HaveUnFinishedTask());
}

TEST_F(FeeCalcsTest, FeeTablesPassOnlyTemplateAndTableChanges)
{
    // The tag carries the class that caused the change; a bill's class or no class at all must
    // stop at the fee table.
    const uint16_t tags[] = {fd->Class(ClassId::Qd)->ClassId(), 0};
    for (uint16_t tag : tags) {
        rec->Rows.clear();
        Run(fyb, tag);
        EXPECT_FALSE(Calculated(dw)) << tag;
    }
    for (ClassId id : {ClassId::FyMbb, ClassId::Fyb}) {
        rec->Rows.clear();
        Run(fyb, fd->Class(id)->ClassId());
        EXPECT_TRUE(Calculated(dw)) << int(id);
    }
    // Below a bill the owner is dispatched.
    TSFRowItem* qd = b.Qd(b.Fb(dw, QStringLiteral("1")), QStringLiteral("010101001001"));
    // This table is given no template key, yet it still passes the change to its owner.
    TSFRowItem* qdFyb = b.Fyb(qd);
    rec->Rows.clear();
    Run(qdFyb, fd->Class(ClassId::FyMbb)->ClassId());
    EXPECT_TRUE(Calculated(qd));
}

TEST_F(FeeCalcsTest, FeeRowsTotalTheirReferrersOnlyInReferTasks)
{
    TSFRowItem* table = b.Fyb(b.Qd(b.Fb(dw, QStringLiteral("1")), QStringLiteral("010101001001")));
    TSFRowItem* target = b.Set(b.Fyh(table, QStringLiteral("t")), {{f.Fyh.Jsz, 99.0}});
    TSFRowItem* r1 = b.Set(b.Fyh(table, QStringLiteral("r1")), {{f.Fyh.Jsz, 12.5}});
    TSFRowItem* r2 = b.Set(b.Fyh(table, QStringLiteral("r2")), {{f.Fyh.Jsz, 7.5}});
    auto calc = std::dynamic_pointer_cast<TFyhCalc>(CalcorOf(QStringLiteral("TFyhCalc")));
    ASSERT_NE(calc, nullptr);

    // A default task is refused, and ending it must still leave the stored 99 alone.
    EXPECT_FALSE(calc->OnBeginCalc(ctcDefault, 0, target));
    calc->OnEndCalc(false, 0);
    EXPECT_EQ(target->GetPropAsFloat(f.Fyh.Jsz), 99);
    Run(target); // through the runner as well
    EXPECT_EQ(target->GetPropAsFloat(f.Fyh.Jsz), 99);

    struct Case {
        std::vector<TSFRowItem*> referrers;
        double jsz;
    };
    // Referrers are handed over directly, so the rows need no formulas. 12.5 + 7.5 = 20 replaces
    // the 99; the empty case then starts from 20 and must give 0, which shows that neither the old
    // value nor the previous sum is carried over.
    for (const Case& c : {Case {{r1, r2}, 20}, Case {{}, 0}}) {
        ASSERT_TRUE(calc->OnBeginCalc(ctcRefer, 0, target));
        for (TSFRowItem* referrer : c.referrers)
            calc->OnCalcItem(referrer);
        calc->OnEndCalc(true, int(c.referrers.size()));
        EXPECT_EQ(target->GetPropAsFloat(f.Fyh.Jsz), c.jsz);
    }
}
