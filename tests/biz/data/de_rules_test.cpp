// The row rules of norms: marks from the mark text, quantities copied on change, quantity factors
// passed down after a post, and the rules of the over-height items and fee-coefficient details.
#include "de_test_fixture.h"

#include "uFileDataHelper_Codes.h"

using TDeRulesTest = DeTest;

namespace {

// A rule that records the removals it is asked about.
struct TDeRemoveRuleClass final : TBizClassDesc {
    mutable QList<QPair<TSFRowItem*, TSFRowItem*>> Asked;
    bool CanApplyOfRemoveChild(TSFRowItem* parent, TSFRowItem* child, TFileDataHandler*) const override
    {
        Asked << qMakePair(parent, child);
        return false;
    }
};

} // namespace

TEST_F(TDeRulesTest, RemovingAChildRunsTheRemovalRulesOfTheNorm)
{
    TDeRemoveRuleClass rule;
    RegisterBiz({.ID = BizID_ZjHs, .ObjClass = &rule, .Title = QStringLiteral("删除")});
    EnsureBizExtData(fd.get());
    TSFRowItem* de = Norm(qd, QStringLiteral("m3"), {{f.Sl, 1.0}});
    TSFRowItem* fx = b.FxGlj(de, QStringLiteral("R1"), {.Kind = 1});
    TIntf<TSBaseRowItem> hold(fx);
    de->DeleteItem(fx->Index());
    EXPECT_EQ(rule.Asked, (QList<QPair<TSFRowItem*, TSFRowItem*>> {qMakePair(de, fx)}));
    // Removing a norm from a bill is the bill's business: its own object asks the rules.
    rule.Asked.clear();
    TIntf<TSBaseRowItem> holdDe(de);
    qd->DeleteItem(de->Index());
    EXPECT_EQ(rule.Asked, (QList<QPair<TSFRowItem*, TSFRowItem*>> {qMakePair(qd, de)}));
    ClearBizRegistry();
}

TEST_F(TDeRulesTest, MarkTextSetsCompositeAndMachineMarks)
{
    TSFRowItem* de = Norm(qd, QStringLiteral("m3"), {{f.Sl, 1.0}});
    // A first child, so that collapsing means something.
    b.FxGlj(de, QStringLiteral("R1"), {.Kind = 1});
    de->SetExpanded(true);
    b.Set(de, {{f.Bj, QStringLiteral("h")}});
    EXPECT_TRUE(ReadDeMarks(de).Contains(dmZhDe));
    EXPECT_FALSE(ReadDeMarks(de).Contains(dmCalMmDe));
    EXPECT_FALSE(de->Expanded());
    b.Set(de, {{f.Bj, QStringLiteral("hm")}});
    EXPECT_TRUE(ReadDeMarks(de).Contains(dmZhDe));
    EXPECT_TRUE(ReadDeMarks(de).Contains(dmCalMmDe));
    // Other marks stay when the mark text changes.
    b.Set(de, {{f.Mark, int((ReadDeMarks(de) | TDeMarks {dmCustom}).ToBits())}});
    b.Set(de, {{f.Bj, QStringLiteral("*")}});
    EXPECT_FALSE(ReadDeMarks(de).Contains(dmZhDe));
    EXPECT_FALSE(ReadDeMarks(de).Contains(dmCalMmDe));
    EXPECT_TRUE(ReadDeMarks(de).Contains(dmCustom));
    // An edit that leaves the mark text alone leaves the marks alone.
    b.Set(de, {{f.Mark, int(TDeMarks {dmZhDe}.ToBits())}});
    b.Set(de, {{f.Mc, QStringLiteral("改名")}});
    EXPECT_EQ(ReadDeMarks(de), TDeMarks {dmZhDe});
}

TEST_F(TDeRulesTest, QuantitiesAreCopiedIntoTheirAdjustedFields)
{
    TSFRowItem* de = Norm(qd, QStringLiteral("m3"), {{f.Sl, 2.0}, {f.JxSl, 3.0}});
    EXPECT_DOUBLE_EQ(Num(de, f.TzSl), 2.0);
    EXPECT_DOUBLE_EQ(Num(de, f.JxTzSl), 3.0);
    b.Set(de, {{f.TzSl, 9.0}});
    b.Set(de, {{f.Sl, 4.0}});
    EXPECT_DOUBLE_EQ(Num(de, f.TzSl), 4.0);
}

TEST_F(TDeRulesTest, PostedQuantityPassesTheFactorDownAndReevaluatesChildren)
{
    TSFRowItem* de = Norm(qd, QStringLiteral("m3"), {{f.Sl, 1.0}, {f.SlYz, 2.0}});
    TSFRowItem* fx = b.FxGlj(de, QStringLiteral("R1"), {.Kind = 1});
    b.Set(fx, {{fs.FxGlj.TzHl, 0.5}});
    TSFRowItem* child = Norm(de, QStringLiteral("100m3"), {{f.SlExpr, QStringLiteral("250")}}, QStringLiteral("1-2"));
    TSFRowItem* grandChild = b.FxGlj(child, QStringLiteral("R2"), {.Kind = 1});
    b.Blank(de, ClassId::FxGlj);

    b.Set(de, {{f.Sl, 3.0}});
    // 3 x 2 for the direct children; the child norm's expression read again: 250 / 100.
    EXPECT_DOUBLE_EQ(Num(fx, fs.FxGlj.SlYz), 6.0);
    EXPECT_DOUBLE_EQ(Num(child, f.SlYz), 6.0);
    EXPECT_DOUBLE_EQ(Num(child, f.Sl), 2.5);
    EXPECT_DOUBLE_EQ(Num(grandChild, fs.FxGlj.SlYz), 2.5 * 6.0);
    // A directly typed quantity passes itself on.
    b.Set(de, {{f.IsSrSl, true}, {f.SrSl, 7.0}});
    EXPECT_DOUBLE_EQ(Num(fx, fs.FxGlj.SlYz), 7.0);
    // A post of another field passes nothing.
    b.Set(fx, {{fs.FxGlj.SlYz, 1.0}});
    b.Set(de, {{f.Mc, QStringLiteral("改名")}});
    EXPECT_DOUBLE_EQ(Num(fx, fs.FxGlj.SlYz), 1.0);
}

TEST_F(TDeRulesTest, OverHeightItemsAndFeeCoefficientDetails)
{
    TSFRowItem* de = Norm(qd, QStringLiteral("m3"), {{f.Sl, 1.0}});
    TSFRowItem* xs = b.AddTo(de, f.FyXs, ClassId::DeFyXsMx,
        {{fs.DeFyXsMx.XsRgf, 1.5}, {fs.DeFyXsMx.XsClf, 2.0}, {fs.DeFyXsMx.XsJxf, 0.25}});
    EXPECT_DOUBLE_EQ(Num(xs, fs.DeFyXsMx.XsZjf), 3.75);
    // The chapter-norm reference of a detail is keyed under the nearest bill when it has a level.
    EXPECT_EQ(fs.DeFyXsMx.CzXsZm->OnBuildLookupKey(xs, fs.DeFyXsMx.CzXsZm, QStringLiteral("1-1")), QString());
    b.Set(xs, {{fs.DeFyXsMx.JsCc, 1}});
    EXPECT_EQ(fs.DeFyXsMx.CzXsZm->OnBuildLookupKey(xs, fs.DeFyXsMx.CzXsZm, QStringLiteral("1-1")),
        BuildDeFyXsMxKey(*fd, xs, QStringLiteral("1-1")));
    EXPECT_FALSE(BuildDeFyXsMxKey(*fd, xs, QStringLiteral("1-1")).isEmpty());
    TSFRowItem* cg = b.AddTo(de, f.CgXm, ClassId::CgXm, {{fs.CgXm.CgBfb, 5.0}});
    EXPECT_EQ(fs.CgXm.CgZm->OnBuildLookupKey(cg, fs.CgXm.CgZm, QStringLiteral("1-1")),
        BuildCgXmKey(*fd, cg, QStringLiteral("1-1")));
    // Norm keys follow the key kind.
    TSFClass* deClass = fd->Class(ClassId::De);
    EXPECT_FALSE(deClass->OnCanHaveKey(de));
    b.Set(de, {{f.Key, QStringLiteral("K")}, {f.KeyKind, 2}});
    EXPECT_TRUE(deClass->OnCanHaveKey(de));
    EXPECT_EQ(deClass->OnBuildKey(de, QStringLiteral("K")), BuildDeKey(*fd, de, QStringLiteral("K")));
}
