// The row events of the bill table: the changed-field capture around a post, the refresh of the
// children after the quantity changed, the general-rules bills of road-works files, the
// calculation tag and the road-works chapter flag of inserted bills.
#include "qd_test_fixture.h"
#include "uDeDataImp.h"

#include <gtest/gtest.h>

namespace {

using ClassId = file_schema::ClassId;

// The norm object, recording the rows whose quantities the bill refreshes.
class TRecordingDeImp final : public TDeDataImp {
public:
    using TDeDataImp::TDeDataImp;
    void UpdateSlByExpr(TSFRowItem* row, bool clear) override
    {
        Refreshed.append({row, clear});
        TDeDataImp::UpdateSlByExpr(row, clear);
    }
    QList<QPair<TSFRowItem*, bool>> Refreshed;
};

struct QdEvents : QdTest {
    std::shared_ptr<TRecordingDeImp> de;
    TFileDataImpRegistry recording = MakeRecordingRegistry();
    std::unique_ptr<TFileDataHandler> rp = NewProject(QStringLiteral("events.kys"), {}, &recording);
    TPricingProjectBuilder rb {*rp};
    TSFRowItem* rfb = rb.Fb(rb.DwGc(rb.DxGc(QStringLiteral("单项")), QStringLiteral("土建")), QStringLiteral("101"));

    TFileDataImpRegistry MakeRecordingRegistry()
    {
        TFileDataImpRegistry r = MakeRegistry();
        r.Register<TFileDataSlot::De>([this](TFileDataHandler& project) {
            de = std::make_shared<TRecordingDeImp>(project);
            return de;
        });
        return r;
    }
    static void Post(TFileDataHandler& project, TSFRowItem* row, TSFRowField* field, const TSVariant& value)
    {
        project.sdFile().Edit(row);
        row->SetPropValue(field, value);
        project.sdFile().Post();
    }
};

TEST_F(QdEvents, AChangedQuantityRefreshesEveryChildAfterThePost)
{
    const auto& rf = rp->Fields().Qd;
    TSFRowItem* qd = AddPricedBill(rb, rfb, QStringLiteral("010101001001"), QStringLiteral("010101001"), 4);
    TSFRowItem* first = AddBillNorm(rb, qd, QStringLiteral("01-1-1"), QStringLiteral("m3"), 4, QStringLiteral("4"));
    TSFRowItem* second = AddBillNorm(rb, qd, QStringLiteral("01-1-2"), QStringLiteral("m3"), 1, QStringLiteral("1"));
    // A norm whose quantity was typed without an expression is left alone.
    TSFRowItem* typed = rb.De(qd, QStringLiteral("01-1-3"), {.Kind = 1, .Sl = 2});
    auto& bill = dynamic_cast<TQdDataImp&>(*rp->QdImp());
    de->Refreshed.clear();

    Post(*rp, qd, rf.Mc, QStringLiteral("挖土方"));
    EXPECT_TRUE(de->Refreshed.isEmpty());
    EXPECT_EQ(bill.ChangedData().Row, nullptr);

    // Every norm is asked; the norm object leaves the one without expression alone.
    Post(*rp, qd, rf.Sl, 6.0);
    ASSERT_EQ(de->Refreshed.size(), 3);
    EXPECT_EQ(de->Refreshed[0], qMakePair(first, false));
    EXPECT_EQ(de->Refreshed[1], qMakePair(second, false));
    EXPECT_EQ(de->Refreshed[2], qMakePair(typed, false));
    EXPECT_EQ(bill.ChangedData().Row, nullptr);
    EXPECT_DOUBLE_EQ(typed->GetPropAsFloat(rp->Fields().De.Sl), 2);

    // A quantity of 0 refreshes too, and the norms keep their expressions and quantities.
    de->Refreshed.clear();
    Post(*rp, qd, rf.Sl, 0.0);
    ASSERT_EQ(de->Refreshed.size(), 3);
    EXPECT_FALSE(de->Refreshed[0].second);
    EXPECT_EQ(first->GetPropAsString(rp->Fields().De.SlExpr), QStringLiteral("4"));
    EXPECT_DOUBLE_EQ(first->GetPropAsFloat(rp->Fields().De.Sl), 4);

    // While the project calculates, nothing is captured and nothing refreshed.
    de->Refreshed.clear();
    rp->sdFile().SetCalculating(true);
    Post(*rp, qd, rf.Sl, 3.0);
    rp->sdFile().SetCalculating(false);
    EXPECT_TRUE(de->Refreshed.isEmpty());
}

TEST_F(QdEvents, ARoadWorksGeneralRulesBillLosesItsChildren)
{
    SetPricingGroup(*rp, {.JjGf = jgk18GlQd});
    const auto& rf = rp->Fields().Qd;
    // The project type is calculated from the bill's fee template; here from its name.
    rf.GcLx->OnCalcField = [rf](TSFRowItem* row, TSFRowField*) {
        return TSVariant(row->GetPropAsString(rf.Mc) == QStringLiteral("总则") ? QStringLiteral("总则") : QString());
    };
    TSFRowItem* rules = AddPricedBill(rb, rfb, QStringLiteral("101-1"), {}, 1);
    AddBillNorm(rb, rules, QStringLiteral("01-1-1"), QStringLiteral("m3"), 1, QStringLiteral("1"));
    TSFRowItem* plain = AddPricedBill(rb, rfb, QStringLiteral("101-2"), {}, 1);
    AddBillNorm(rb, plain, QStringLiteral("01-1-1"), QStringLiteral("m3"), 1, QStringLiteral("1"));

    Post(*rp, rules, rf.Mc, QStringLiteral("总则"));
    EXPECT_EQ(rules->Count(), 0);
    Post(*rp, plain, rf.Mc, QStringLiteral("总则说明"));
    EXPECT_EQ(plain->Count(), 1);

    // Outside road-works files the project type means nothing here.
    SetPricingGroup(*rp, {.JjGf = jgk13Qd});
    Post(*rp, plain, rf.Mc, QStringLiteral("总则"));
    EXPECT_EQ(plain->Count(), 1);
    rf.GcLx->OnCalcField = nullptr;
}

TEST_F(QdEvents, CalculationTagOfDeletedBillsOfTheGeneralItemsChapter)
{
    TSFRowItem* d100 = b.Fb(dw, QStringLiteral("100"));
    TSFRowItem* inner = b.Fb(d100, QStringLiteral("101"));
    TSFRowItem* q100 = AddPricedBill(b, inner, QStringLiteral("101-1"), {}, 1);
    TSFRowItem* q101 = AddPricedBill(b, fb, QStringLiteral("010101001001"), {}, 1);
    const TSFOnGetCalcTagEvent& tagOf = fd->Class(ClassId::Qd)->OnGetCalcTag;
    ASSERT_TRUE(tagOf);
    fd->QdCalcTag = 0x105;
    const auto tag = [&](TSFRowItem* row) {
        uint8_t value = 0;
        tagOf(row->SFParent(), row, value);
        return int(value);
    };
    EXPECT_EQ(tag(q100), 5);
    q100->RuntimeStatesRef().Include(rrtDeleted);
    q101->RuntimeStatesRef().Include(rrtDeleted);
    EXPECT_EQ(tag(q100), 3);
    EXPECT_EQ(tag(q101), 5);
    q100->RuntimeStatesRef().Exclude(rrtDeleted);
    q101->RuntimeStatesRef().Exclude(rrtDeleted);
    // Without a fee-bill stage the dataset's own tag stays.
    fd->QdCalcTag = 0;
    uint8_t carried = 2;
    tagOf(fb, q101, carried);
    EXPECT_EQ(carried, 2);
}

TEST_F(QdEvents, RoadWorksBillsTakeTheChapterFlagOfTheirOutermostDivision)
{
    SetPricingGroup(*fd, {.JjGf = jgk18GlQd});
    TSFRowItem* d100 = b.Fb(dw, QStringLiteral("100"));
    TSFRowItem* d200 = b.Fb(dw, QStringLiteral("200"));
    TSFRowItem* d700 = b.Fb(dw, QStringLiteral("700"));
    TSFRowItem* in100 = imp.InsertAt(b.Fb(d100, QStringLiteral("101")), nullptr, false, -1, false, false);
    ASSERT_NE(in100, nullptr);
    // An empty bill stays blank: nothing more is done to it.
    EXPECT_TRUE(in100->RowState().Has(rsBlank) || !in100->GetPropAsBoolean(f.DyFx));

    TSFRowItem* source = AddPricedBill(b, d100, QStringLiteral("100-1"), {}, 1);
    TSFRowItem* to200 = imp.InsertAt(d200, source, false, -1, false, false);
    ASSERT_NE(to200, nullptr);
    EXPECT_TRUE(to200->GetPropAsBoolean(f.DyFx));
    TSFRowItem* back = imp.InsertAt(d100, to200, false, -1, false, false);
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->GetPropAsBoolean(f.DyFx));
    // Within one outermost division the flag is copied as it is; outside the six chapters too.
    b.Set(source, {{f.DyFx, true}});
    EXPECT_TRUE(imp.InsertAt(d100, source, false, -1, false, false)->GetPropAsBoolean(f.DyFx));
    EXPECT_TRUE(imp.InsertAt(d700, source, false, -1, false, false)->GetPropAsBoolean(f.DyFx));
    // Road-works bill files keep the copied code.
    EXPECT_EQ(Text(to200, f.Bh), QStringLiteral("100-1"));
}

} // namespace
