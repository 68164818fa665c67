// Bill merge over small projects: the key under the rule sets, combining with the reuse count,
// a target bill without quantity, divisions joined or copied beside, the removal of emptied
// projects, scaling of expressions, bills held by a container itself, and failures.
#include "../file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uFileDataImpRegistry.h"
#include "uPricingProjectBuilder.h"
#include "uQdDataImp.h"
#include "uQdMerger.h"
#include "uSFDataSet.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using file_schema::ClassId;

namespace {

// The bill object with a fault planted: the n-th rescaling raises.
class TFailingQdImp final : public TQdDataImp {
public:
    using TQdDataImp::TQdDataImp;
    // Counts down over the calls: 0 makes the next rescaling raise, 1 lets one pass and raises on
    // the second. A negative value, the default, never raises.
    int FailAt = -1;
    void AdjustChildrenGcl(TSFRowItem* qdRow, double newQdSl) override
    {
        // The sign test comes first, so a disabled counter is not decremented. The call that
        // raises leaves the counter at -1, which makes the fault fire once. It raises before the
        // base method runs, so that call rescales nothing.
        if (FailAt >= 0 && FailAt-- == 0)
            throw EFDImpException(u"rule failed"_s);
        TQdDataImp::AdjustChildrenGcl(qdRow, newQdSl);
    }
};

// Members are initialised in the order they are declared, and the order matters: the factory in
// the registry assigns qdImp, the project takes a pointer to the registry, and the field
// references, the builder and the rows all need the project. On destruction the project goes
// before the registry it was given.
struct QdMergeTest : PricingProjectTest {
    // Set by the factory, so it refers to the bill object created last for any project made with
    // this registry.
    std::shared_ptr<TFailingQdImp> qdImp;
    TFileDataImpRegistry registry = MakeRegistry();
    std::unique_ptr<TFileDataHandler> fd = NewProject(u"merge.kys"_s, {}, &registry);
    const file_schema::TFields& fs = fd->Fields();
    const file_schema::TQdFields& q = fs.Qd;
    TPricingProjectBuilder b {*fd};
    TSFRowItem* dxA = Dx(u"一标段"_s);
    TSFRowItem* dxB = Dx(u"二标段"_s);
    // Both unit projects have the same kinds but sit in different single projects, which makes
    // them partners for a merge.
    TSFRowItem* u1 = b.DwGc(dxA, u"土建1"_s, {.Kind = 1, .QdKind = 1});
    TSFRowItem* u2 = b.DwGc(dxB, u"土建2"_s, {.Kind = 1, .QdKind = 1});

    // A single project with reuse count 1 (0 would add nothing).
    TSFRowItem* Dx(const QString& mc) { return b.Set(b.DxGc(mc), {{fs.DxGc.Fys, 1}}); }
    TFileDataImpRegistry MakeRegistry()
    {
        TFileDataImpRegistry r;
        InstallBizDataImps(r);
        // Registered after the standard set, so that the bill slot produces the object with the
        // planted fault. The lambda keeps a pointer to the fixture.
        r.Register<TFileDataSlot::Qd>([this](TFileDataHandler& f) {
            qdImp = std::make_shared<TFailingQdImp>(f);
            return qdImp;
        });
        return r;
    }
    // The full code is origBh plus "001", so two bills with the same origBh also share their full
    // code. The expression repeats the quantity as text, which means that a quantity of 0 gives
    // "0", not an empty expression.
    TSFRowItem* Bill(TSFRowItem* parent, const QString& origBh, const QString& mc, double sl, const QString& dw = u"m3"_s)
    {
        TSFRowItem* qd = b.Qd(parent, origBh + u"001"_s, {.Mc = mc, .Dw = dw, .OrigBh = origBh, .Sl = sl});
        return b.Set(qd, {{q.SlExpr, QString::number(sl)}});
    }
    TSFRowItem* Fb(TSFRowItem* dw, const QString& mc, double sl = 0)
    {
        TSFRowItem* fb = b.Fb(dw, mc, mc);
        return b.Set(fb, {{fs.Fb.Mc, mc}, {fs.Fb.Sl, sl}});
    }
    // An empty row list stands for both single projects and both unit projects, so a merge with no
    // rows at all cannot be requested through this helper.
    void Merge(TQdMergeRules rules = {}, QList<TSFRowItem*> rows = {})
    {
        if (rows.isEmpty())
            rows = {dxA, dxB, u1, u2};
        TQdMerger(fd->SysService(), rows, rules, *fd).Execute();
    }
    QList<TSFRowItem*> Bills(TSFRowItem* row) const
    {
        QList<TSFRowItem*> list;
        for (TSBaseRowItem* item : TSFRowItemHelper::GetChildRows(row, fd->Class(ClassId::Qd), true))
            list << static_cast<TSFRowItem*>(item);
        return list;
    }
    QString Text(TSFRowItem* row, TSFRowField* field) const { return row->GetPropAsString(field); }
    // Searches down from the root instead of from a kept row, so it still works after a merge has
    // removed rows.
    int Count(ClassId id) const { return int(TSFRowItemHelper::GetChildRows(fd->QtGc(), fd->Class(id), true).size()); }
};

} // namespace

TEST_F(QdMergeTest, TheRulesDecideWhichBillsShareAKey)
{
    struct Case {
        const char* name;
        TQdMergeRules rules;
        int billsLeft;
    };
    // The two bills have different names and full codes ending in 001 and 002, but share OrigBh,
    // unit and division name. Only the name rule keeps them apart. Under the code rule they still
    // combine, so the differing last digits do not count.
    const Case cases[] = {
        {"empty", {}, 1},
        {"name", {qmrMc}, 2},
        {"code", {qmrBh}, 1},
        {"divisions", {qmrFb}, 1},
        {"code and divisions", {qmrBh, qmrFb}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own project because a merge changes the rows. No reuse count is set
        // here, so the case checks only how many rows are left, not their quantities.
        auto project = NewProject(u"rules.kys"_s, {}, &registry);
        TPricingProjectBuilder pb {*project};
        TSFRowItem* a = pb.DwGc(pb.DxGc(u"A"_s), u"A1"_s, {.Kind = 1, .QdKind = 1});
        TSFRowItem* d = pb.DwGc(pb.DxGc(u"B"_s), u"B1"_s, {.Kind = 1, .QdKind = 1});
        pb.Qd(pb.Fb(a, u"1"_s, u"土方"_s), u"010101001001"_s, {.Mc = u"挖土方"_s, .Dw = u"m3"_s, .OrigBh = u"010101001"_s, .Sl = 5});
        pb.Qd(pb.Fb(d, u"1"_s, u"土方"_s), u"010101001002"_s, {.Mc = u"挖基坑土方"_s, .Dw = u"m3"_s, .OrigBh = u"010101001"_s, .Sl = 2});
        TQdMerger(project->SysService(), {a, d}, c.rules, *project).Execute();
        EXPECT_EQ(TSFRowItemHelper::GetChildRows(a, project->Class(ClassId::Qd), true).size(), size_t(c.billsLeft));
        // The second unit project is merged away (removed rows are freed: counted from the top).
        EXPECT_EQ(TSFRowItemHelper::GetChildRows(project->QtGc(), project->Class(ClassId::DwGc), true).size(), 1u);
    }
}

TEST_F(QdMergeTest, AddedQuantityIsScaledByTheReuseCountAndNormsFollowFirst)
{
    // The source counts three times: 5 + 2 × 3 = 11. The norm below the target then grows by 11 /
    // 5, from 2.5 to 5.5.
    b.Set(dxB, {{fs.DxGc.Fys, 3}});
    TSFRowItem* target = Bill(Fb(u1, u"土方"_s), u"010101001"_s, u"挖土方"_s, 5);
    TSFRowItem* norm = b.Set(b.De(target, u"1-1"_s, {.Kind = 1}), {{fs.De.SlExpr, u"2.5"_s}, {fs.De.Sl, 2.5}, {fs.De.Gcl, 2.5}});
    Bill(Fb(u2, u"土方"_s), u"010101001"_s, u"挖土方"_s, 2);
    fd->DeImp()->UpdateSlYz(target, true);
    // Read after the factors are updated, so the later comparison starts from the value the merge
    // itself finds.
    const double normSl = norm->GetPropAsFloat(fs.De.Sl);

    Merge();
    EXPECT_DOUBLE_EQ(target->GetPropAsFloat(q.Sl), 11);
    EXPECT_EQ(Text(target, q.SlExpr), u"11"_s);
    EXPECT_NE(Text(norm, fs.De.SlExpr), u"2.5"_s);
    EXPECT_NEAR(norm->GetPropAsFloat(fs.De.Sl), normSl * 11 / 5, 1e-9);
    EXPECT_EQ(Count(ClassId::DwGc), 1);
    EXPECT_EQ(Bills(fd->QtGc()).size(), 1);
}

TEST_F(QdMergeTest, ATargetWithoutQuantityTakesTheSourceAndItsScaledNorms)
{
    b.Set(dxB, {{fs.DxGc.Fys, 2}});
    TSFRowItem* target = Bill(Fb(u1, u"土方"_s), u"010101001"_s, u"挖土方"_s, 0);
    // Bill() wrote "0" as the expression; the case needs a target with no expression at all.
    b.Set(target, {{q.SlExpr, QString()}});
    TSFRowItem* source = Bill(Fb(u2, u"土方"_s), u"010101001"_s, u"挖土方"_s, 4);
    // With a reuse count of 2 the plain number 3 becomes 6, while the expression "q" of the next
    // norm stays as it is.
    b.Set(b.De(source, u"1-1"_s, {.Kind = 1}), {{fs.De.SlExpr, u"3"_s}, {fs.De.Sl, 3.0}});
    b.Set(b.De(source, u"1-2"_s, {.Kind = 1}), {{fs.De.SlExpr, u"q"_s}});
    b.Set(b.De(source, u"1-3"_s, {.Kind = 1}), {{fs.De.SlExpr, u"3+1"_s}});

    Merge();
    EXPECT_EQ(Text(target, q.SlExpr), u"4"_s);
    EXPECT_DOUBLE_EQ(target->GetPropAsFloat(q.Sl), 4);
    ASSERT_EQ(target->Count(), 3);
    EXPECT_EQ(Text(target->GetChildren(0), fs.De.SlExpr), u"6"_s);
    EXPECT_DOUBLE_EQ(target->GetChildren(0)->GetPropAsFloat(fs.De.Sl), 6);
    EXPECT_EQ(Text(target->GetChildren(1), fs.De.SlExpr), u"q"_s);
    EXPECT_EQ(Text(target->GetChildren(2), fs.De.SlExpr), u"3+1*2"_s);
}

TEST_F(QdMergeTest, DivisionsJoinOnNameAndQuantityAndOthersAreCopiedBeside)
{
    b.Set(dxB, {{fs.DxGc.Fys, 2}});
    TSFRowItem* fb1 = Fb(u1, u"土方"_s, 10);
    Bill(fb1, u"010101001"_s, u"挖土方"_s, 5);
    // Matches the first division on the quantities as entered, 10 and 10, not on the scaled 20.
    // Its bill finds no partner there and is added with 3 × 2 = 6.
    TSFRowItem* same = Fb(u2, u"土方"_s, 10);
    Bill(same, u"010101002"_s, u"回填"_s, 3);
    // Same name but quantity 7, so it becomes a division of its own, with its quantity scaled to 7
    // × 2 = 14.
    TSFRowItem* other = Fb(u2, u"土方"_s, 7);
    Bill(other, u"010101003"_s, u"运土"_s, 1);

    Merge();
    TSFRowItem* fbFx = fb1->SFParent();
    QStringList names;
    // Blank rows in the container are not divisions under test and are passed over.
    for (int i = 0; i < fbFx->Count(); ++i)
        if (!fbFx->GetChildren(i)->RowState().Has(rsBlank))
            names << Text(fbFx->GetChildren(i), fs.Fb.Mc) + u"/"_s + QString::number(fbFx->GetChildren(i)->GetPropAsFloat(fs.Fb.Sl));
    EXPECT_EQ(names, (QStringList {u"土方/10"_s, u"土方/14"_s}));
    const QList<TSFRowItem*> joined = Bills(fb1);
    ASSERT_EQ(joined.size(), 2);
    EXPECT_EQ(Text(joined[1], q.OrigBh), u"010101002"_s);
    EXPECT_DOUBLE_EQ(joined[1]->GetPropAsFloat(q.Sl), 6);
}

TEST_F(QdMergeTest, AnEmptiedSingleProjectIsRemovedAfterItsMeasuresMerged)
{
    Bill(b.DjCs(dxA), u"011701001"_s, u"脚手架"_s, 5, u"m2"_s);
    TSFRowItem* measure = Bill(b.DjCs(dxB), u"011701001"_s, u"脚手架"_s, 2, u"m2"_s);
    Bill(Fb(u1, u"土方"_s), u"010101001"_s, u"挖土方"_s, 5);
    Bill(Fb(u2, u"土方"_s), u"010101001"_s, u"挖土方"_s, 2);
    // Its unit project is of kind 2 and has no partner, so this single project is not emptied and
    // must survive.
    TSFRowItem* dxC = Dx(u"三标段"_s);
    TSFRowItem* u3 = b.DwGc(dxC, u"安装"_s, {.Kind = 2, .QdKind = 2});

    Merge({}, {dxA, dxB, dxC, u1, u2, u3});
    (void)measure;
    // The second single project is gone; the third still holds its unit project of another kind.
    EXPECT_EQ(Count(ClassId::DxGc), 2);
    EXPECT_EQ(dxC->SFParent(), fd->QtGc());
    EXPECT_EQ(u3->SFParent(), dxC);
    // Asking the builder again gives the container that already holds the merged measure: 5 + 2 ×
    // 1 = 7.
    const QList<TSFRowItem*> measures = Bills(b.DjCs(dxA));
    ASSERT_EQ(measures.size(), 1);
    EXPECT_DOUBLE_EQ(measures[0]->GetPropAsFloat(q.Sl), 7);
}

TEST_F(QdMergeTest, ABillHeldByTheContainerItselfIsRemovedOnlyWhenCombined)
{
    TSFRowItem* fbFx1 = b.FbFx(u1);
    TSFRowItem* fbFx2 = b.FbFx(u2);
    TSFRowItem* kept = Bill(fbFx1, u"010101001"_s, u"挖土方"_s, 5);
    Bill(fbFx2, u"010101001"_s, u"挖土方"_s, 2);
    // Has no partner in the first container, so it must turn up there as a further bill instead of
    // being lost with the combined one.
    Bill(fbFx2, u"010101009"_s, u"其他"_s, 4);

    Merge();
    EXPECT_DOUBLE_EQ(kept->GetPropAsFloat(q.Sl), 7);
    QStringList codes;
    for (TSFRowItem* bill : Bills(fbFx1))
        codes << Text(bill, q.OrigBh);
    EXPECT_EQ(codes, (QStringList {u"010101001"_s, u"010101009"_s}));
}

TEST_F(QdMergeTest, NothingToMergeLeavesTheProjectAlone)
{
    TSFRowItem* one = Bill(Fb(u1, u"土方"_s), u"010101001"_s, u"挖土方"_s, 5);
    // Shares its code with the first bill, but both belong to the one unit project passed in, so
    // there is nothing to merge it with.
    TSFRowItem* two = Bill(Fb(u1, u"土方2"_s), u"010101001"_s, u"挖土方"_s, 2);
    Merge({}, {u1});
    EXPECT_DOUBLE_EQ(one->GetPropAsFloat(q.Sl), 5);
    EXPECT_DOUBLE_EQ(two->GetPropAsFloat(q.Sl), 2);
    EXPECT_EQ(Count(ClassId::Qd), 2);

    // Two unit projects without bills.
    Merge({}, {b.DwGc(dxA, u"空"_s, {.Kind = 1, .QdKind = 3}), b.DwGc(dxB, u"空2"_s, {.Kind = 1, .QdKind = 3})});
    EXPECT_EQ(Bills(u1).size(), 2);
}

TEST_F(QdMergeTest, AFailureHalfWayLeavesTheProjectAsItWas)
{
    // Two pairs of matching bills give at least two rescalings, so the fault can strike after the
    // first has gone through.
    Bill(Fb(u1, u"土方"_s), u"010101001"_s, u"挖土方"_s, 5);
    Bill(Fb(u1, u"回填"_s), u"010101002"_s, u"回填"_s, 1);
    Bill(Fb(u2, u"土方"_s), u"010101001"_s, u"挖土方"_s, 2);
    Bill(Fb(u2, u"回填"_s), u"010101002"_s, u"回填"_s, 3);
    // The quantities of every bill by unit project, read from the tree (an undo may replace rows).
    auto state = [&] {
        // One entry for each unit project, such as "土建1:010101001=5,010101002=1".
        QStringList list;
        TSFRowItem* group = fd->QtGc();
        for (TSBaseRowItem* dwItem : TSFRowItemHelper::GetChildRows(group, fd->Class(ClassId::DwGc), true)) {
            auto* dw = static_cast<TSFRowItem*>(dwItem);
            QStringList bills;
            for (TSFRowItem* qd : Bills(dw))
                bills << qd->GetPropAsString(q.OrigBh) + u"="_s + qd->GetPropAsString(q.SlExpr);
            list << dw->GetPropAsString(fs.DwGc.Mc) + u":"_s + bills.join(u',');
        }
        return list;
    };
    const QStringList before = state();
    // Guards the comparison below: two empty lists would also be equal.
    ASSERT_EQ(before.size(), 2);
    // The merge is one step of the command log, taken back on failure.
    fd->sdFile().EnableLog = true;
    // Lets the first rescaling pass and raises on the second, so there is work to take back.
    qdImp->FailAt = 1;

    EXPECT_THROW(Merge(), EFDImpException);
    // The exception must leave neither a business state set nor a row open for editing.
    EXPECT_TRUE(fd->BizStates().IsEmpty());
    EXPECT_EQ(fd->sdFile().EditingObj(), nullptr);
    EXPECT_EQ(state(), before);
    EXPECT_FALSE(fd->sdFile().GetCmdMgr()->CanRedo()); // the half merge cannot be redone
}
