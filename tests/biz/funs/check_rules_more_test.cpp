// Check rules on their smallest failing projects and passing twins: answered quantities of bid
// tender materials, the cancelled statutory fees at each project level, the price of summary
// rows, and repeated GUIDs of rows other than bills.
#include "check_test_helpers.h"
#include "uPricingProjectBuilder_Fees.h"

namespace check_rules_more {

const QString kBillPath = kQdPath + QStringLiteral("010101001001 挖土");
const QString kMaterialPath = kBillPath + QStringLiteral("\\C001 水泥");
const QString kGfCancelled = QStringLiteral("依据沪建招[2023]8号文, 应取消规费列项");

// A resource used by a bill, summed up to the group's summary, with its price (typed and
// computed) and its tender-material mark.
TSFRowItem* UsedResource(CheckRules& t, double srDj, double dj, int mark = 0)
{
    TSFRowItem* qd = t.PlainBill();
    TSFRowItem* de = t.b->De(qd, QStringLiteral("1-1"), {.Kind = 1, .Mc = QStringLiteral("挖土方"), .Sl = 1});
    const file_schema::TGljFields& r = t.f().Glj;
    AddResource(*t.b, QStringLiteral("C001"),
        {{r.Mc, QStringLiteral("水泥")}, {r.Dw, QStringLiteral("t")}, {r.GljMark, mark}, {r.SrDj, srDj}, {r.Dj, dj},
            {r.Kind, 2}});
    TSFRowItem* line = AddFxGljLine(*t.b, de, QStringLiteral("C001"), 2);
    t.b->Set(line, {{t.f().FxGlj.Hl, 1.0}, {t.f().FxGlj.HlExpr, QStringLiteral("1")}});
    EXPECT_TRUE(t.fd->GljHzImp()->AddToUpLevelHz(line));
    return line;
}

// A tender material of the plain bill answered by a line of its norm: the bill's summary row
// (quantity `sl`, tender quantity `zbSl`) refers to the line.
TSFRowItem* AnsweredMaterial(CheckRules& t, double sl, double zbSl)
{
    TSFRowItem* line = UsedResource(t, 300, 300, 1);
    TSFRowItem* qd = line->SFParent()->SFParent();
    TSFRowItem* row = t.fd->GljHzImp()->FindHzRow(qd->QueryAggObj(t.f().Qd.GljHz), QStringLiteral("C001"));
    EXPECT_NE(row, nullptr);
    if (row)
        t.b->Set(row, {{t.f().GljHz.Sl, sl}, {t.f().GljHz.ZbSl, zbSl}});
    return row;
}

TEST_F(CheckRules, AnsweredQuantitiesOfBidTenderMaterials)
{
    std::vector<RuleCase> cases = {
        {"T5 nothing answered", {.WorkKind = fwkTb}, cwkTb,
            [](CheckRules& t, bool fail) { AnsweredMaterial(t, fail ? 0 : 1, 0); },
            QStringLiteral("招标材料的响应量为空"), crkError, kMaterialPath},
        {"T6 less answered than tendered (water works)", {.WorkKind = fwkTb, .QdGf = 1}, cwkTb,
            [](CheckRules& t, bool fail) { AnsweredMaterial(t, 5, fail ? 10 : 5); },
            QStringLiteral("招标材料的响应量小于招标数量"), crkError, kMaterialPath},
    };
    Verify(cases);
    // Both are bid rules: a tender file of the same projects says nothing of answers.
    for (const bool waterWorks : {false, true}) {
        SCOPED_TRACE(waterWorks);
        Open({.QdGf = waterWorks ? 1 : 0});
        AnsweredMaterial(*this, waterWorks ? 5 : 0, waterWorks ? 10 : 0);
        const TCheckResults results = Run(cwkZb);
        EXPECT_TRUE(With(results, QStringLiteral("招标材料的响应量为空")).empty()) << Dump(results).toStdString();
        EXPECT_TRUE(With(results, QStringLiteral("招标材料的响应量小于招标数量")).empty()) << Dump(results).toStdString();
    }
}

// The statutory fees left in a project: the unit's own, and at the single project and the group
// what they hold beyond the levels below (amounts as stored where no template names them).
TEST_F(CheckRules, CancelledStatutoryFeesAtEachLevel)
{
    std::vector<RuleCase> cases = {
        {"R at a unit", {}, cwkZb,
            [](CheckRules& t, bool fail) {
                TSFRowItem* dw = t.PlainBill()->SFParent()->SFParent()->SFParent();
                AddFeeTemplate(*t.b, dw, QStringLiteral("1"), QStringLiteral("建筑工程"), QStringLiteral("-"));
                t.b->Set(dw, {{t.f().DwGc.GfFy, fail ? 120.0 : 0.0}});
            },
            kGfCancelled, crkError, QStringLiteral("单项部分\\土建")},
        {"R at a single project", {}, cwkZb,
            [](CheckRules& t, bool fail) {
                TSFRowItem* dw = t.PlainBill()->SFParent()->SFParent()->SFParent();
                TSFRowItem* dx = dw->SFParent();
                AddFeeTemplate(*t.b, dx, QStringLiteral("1"), QStringLiteral("单项费用"), QStringLiteral("-"));
                // The unit has no fee templates of its own: its fees are no finding there.
                t.b->Set(dw, {{t.f().DwGc.GfFy, 50.0}});
                t.b->Set(dx, {{t.f().DxGc.GfFyHj, fail ? 200.0 : 50.0}});
            },
            kGfCancelled, crkError, QStringLiteral("单项部分")},
        {"R at the group", {}, cwkZb,
            [](CheckRules& t, bool fail) {
                TSFRowItem* dx = t.PlainBill()->SFParent()->SFParent()->SFParent()->SFParent();
                AddFeeTemplate(*t.b, t.fd->QtGc(), QStringLiteral("1"), QStringLiteral("工程费用"), QStringLiteral("-"));
                t.b->Set(dx, {{t.f().DxGc.GfFyHj, 80.0}});
                t.b->Group({{t.f().QtGc.GfFyHj, fail ? 100.0 : 80.0}});
            },
            kGfCancelled, crkError, QString()},
    };
    Verify(cases);

    // The finding stands on the level's main template, and counts.
    Open({});
    TSFRowItem* dw = PlainBill()->SFParent()->SFParent()->SFParent();
    AddFeeTemplate(*b, dw, QStringLiteral("0"), QStringLiteral("其他"), QStringLiteral("default"));
    TSFRowItem* main = AddFeeTemplate(*b, dw, QStringLiteral("1"), QStringLiteral("建筑工程"), QStringLiteral("-"));
    b->Set(dw, {{f().DwGc.GfFy, 120.0}});
    const auto found = With(Run(cwkZb), kGfCancelled);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Row, main);

    // Water-works files and units without fee templates say nothing.
    for (const bool waterWorks : {true, false}) {
        SCOPED_TRACE(waterWorks);
        Open({.QdGf = waterWorks ? 1 : 0});
        TSFRowItem* unit = PlainBill()->SFParent()->SFParent()->SFParent();
        if (waterWorks)
            AddFeeTemplate(*b, unit, QStringLiteral("1"), QStringLiteral("建筑工程"), QStringLiteral("-"));
        b->Set(unit, {{f().DwGc.GfFy, 120.0}});
        const TCheckResults results = Run(cwkZb);
        EXPECT_TRUE(With(results, kGfCancelled).empty()) << Dump(results).toStdString();
    }
}

TEST_F(CheckRules, SummaryRowsWithoutAPrice)
{
    const TCheckOptions on {{QStringLiteral("NeedCheckGljDj"), true}};
    const QString msg = QStringLiteral("请输入工料机价格");
    std::vector<RuleCase> cases = {
        {"summary price", {}, cwkZb, [](CheckRules& t, bool fail) { UsedResource(t, fail ? 0 : 300, fail ? 0 : 300); },
            msg, crkHint, QStringLiteral("材料\\C001水泥"), on},
    };
    Verify(cases);
    // Without the option the rule is off; a typed price alone is a price; a tender material of a
    // bid file, whose price the tender gives, is not asked for.
    Open({});
    UsedResource(*this, 0, 0);
    EXPECT_TRUE(With(Run(cwkZb), msg).empty());
    int counted = 0;
    const TCheckResults results = Run(cwkZb, nullptr, on, &counted);
    EXPECT_FALSE(With(results, msg).empty()) << Dump(results).toStdString();
    EXPECT_GE(counted, 1);
    Open({});
    UsedResource(*this, 12.5, 0);
    EXPECT_TRUE(With(Run(cwkZb, nullptr, on), msg).empty());
    Open({.WorkKind = fwkTb});
    UsedResource(*this, 0, 0, 1);
    EXPECT_TRUE(With(Run(cwkTb, nullptr, on), msg).empty());
}

// Every row that carries a GUID takes part: divisions are reported like bills, and a bill of the
// unit-price measures repeats the GUID of a bill of the division list.
TEST_F(CheckRules, RepeatedGuidsBeyondTheBillsOfTheDivisionList)
{
    Open({.WorkKind = fwkTb});
    TSFRowItem* dw = CheckedUnit(*b);
    TSFRowItem* first = b->Fb(dw, QStringLiteral("1"), QStringLiteral("土方"));
    TSFRowItem* second = b->Fb(dw, QStringLiteral("2"), QStringLiteral("砌筑"));
    TSFRowItem* bill = Bill(first, QStringLiteral("010101001001"), QStringLiteral("挖土"), QStringLiteral("m3"), 1);
    Bill(second, QStringLiteral("010401001001"), QStringLiteral("砖基础"), QStringLiteral("m3"), 1);
    b->Set(first, {{f().Fb.Guid, QStringLiteral("{F-1}")}});
    b->Set(second, {{f().Fb.Guid, QStringLiteral("{F-1}")}});
    TSFRowItem* djCs = b->DjCs(dw);
    TSFRowItem* measureBill
        = Bill(djCs, QStringLiteral("011702001001"), QStringLiteral("模板"), QStringLiteral("m2"), 1);
    b->Set(bill, {{f().Qd.Guid, QStringLiteral("{Q-1}")}});
    b->Set(measureBill, {{f().Qd.Guid, QStringLiteral("{Q-1}")}});

    const TCheckResults results = Run(cwkTb);
    const auto divisions = With(results, QStringLiteral("GUID重复【{F-1}】"));
    ASSERT_EQ(divisions.size(), 2u) << Dump(results).toStdString();
    EXPECT_EQ(divisions[0].Row, first);
    EXPECT_EQ(divisions[1].Row, second);
    EXPECT_EQ(divisions[0].ResultKind, crkHint);
    EXPECT_EQ(divisions[0].Path, QStringLiteral("单项部分\\土建\\分部分项\\土方"));
    const auto bills = With(results, QStringLiteral("GUID重复【{Q-1}】"));
    ASSERT_EQ(bills.size(), 2u) << Dump(results).toStdString();
    EXPECT_EQ(bills[0].Row, bill);
    EXPECT_EQ(bills[1].Row, measureBill);

    // A tender run keeps no GUID index.
    Open({});
    TSFRowItem* unit = CheckedUnit(*b);
    TSFRowItem* a = b->Fb(unit, QStringLiteral("1"), QStringLiteral("土方"));
    TSFRowItem* c = b->Fb(unit, QStringLiteral("2"), QStringLiteral("砌筑"));
    Bill(a, QStringLiteral("010101001001"), QStringLiteral("挖土"), QStringLiteral("m3"), 1);
    Bill(c, QStringLiteral("010401001001"), QStringLiteral("砖基础"), QStringLiteral("m3"), 1);
    b->Set(a, {{f().Fb.Guid, QStringLiteral("{F-1}")}});
    b->Set(c, {{f().Fb.Guid, QStringLiteral("{F-1}")}});
    EXPECT_TRUE(With(Run(cwkZb), QStringLiteral("GUID重复【{F-1}】")).empty());
}

} // namespace check_rules_more
