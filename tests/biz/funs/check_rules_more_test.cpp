// Check rules on their smallest failing projects and passing twins: answered quantities of bid
// tender materials, the cancelled statutory fees at each project level, the price of summary
// rows, repeated GUIDs of rows other than bills, and the rules of codes, special characters,
// lengths, zero prices and quantities of divisions, bills, features, norms, resources and
// equipment.
#include "check_test_helpers.h"
#include "uPricingProjectBuilder_Fees.h"

#include <tuple>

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

// ---- rules of single rows, one planted fault each

// Types a quantity or content expression into a norm or analysed resource, as the cell edit
// does: the post, the evaluation into the quantity, and the calculations they queue.
void TypeExpr(CheckRules& t, TSFRowItem* row, TSFRowField* field, const QString& text)
{
    t.UserEdit(row, {{field, text}});
    t.fd->DeImp()->UpdateSlByExpr(row, false);
    EXPECT_TRUE(t.fd->sdFile().Tasks().ProcessTasks());
}

// A bill of the plain division priced through a bill template (direct cost, overhead at 8% on
// it, their sum) with one norm of `quantity` over a labour resource of content 0.25 at
// `price`, calculated as the user's edits queue it; answers the norm.
TSFRowItem* PricedNorm(CheckRules& t, double price, const QString& quantity = QStringLiteral("1"))
{
    TSFRowItem* qd = t.PlainBill();
    const file_schema::TFields& f = t.f();
    t.fd->sdFile().Tasks().SetDisableTask(false);
    TPricingProjectBuilder queued(*t.fd, true);
    TSFRowItem* mbb = AddFeeTemplate(queued, qd->SFParent()->SFParent()->SFParent(), QStringLiteral("QDMB"),
        QStringLiteral("清单取费"), QStringLiteral("default"), {{"F1", 0.08}});
    for (const auto& [bh, mc, bds] : {std::tuple {"zjf", "直接费", "E1"}, std::tuple {"gl", "管理费和利润", "R1*F1"},
             std::tuple {"hj", "合计", "R1+R2"}})
        queued.Set(queued.FyXm(mbb, QString::fromUtf8(mc), QString::fromLatin1(bds)), {{f.FyXm.Bh, QString::fromLatin1(bh)}});
    UseFeeTemplate(queued, qd, mbb);
    TSFRowItem* de = queued.De(qd, QStringLiteral("01-1-1"), {.Kind = 1, .Mc = QStringLiteral("人工挖土")});
    queued.Set(de, {{f.De.Dw, QStringLiteral("m3")}});
    // The quantity factor the bill passes down, as the norm's insertion sets it.
    t.fd->DeImp()->UpdateSlYz(de, false);
    TSFRowItem* line = queued.FxGlj(de, QStringLiteral("R001"), {.Kind = 1, .Mc = QStringLiteral("人工")});
    queued.Set(queued.FindGlj(QStringLiteral("R001")), {{f.Glj.Dw, QStringLiteral("工日")}, {f.Glj.SrDj, price}});
    TypeExpr(t, line, f.FxGlj.HlExpr, QStringLiteral("0.25"));
    TypeExpr(t, de, f.De.SlExpr, quantity);
    return de;
}

// A water-works unit's equipment row SB1 with the values given.
void Equipment(CheckRules& t, const QString& mc, double dj)
{
    const auto& s = t.f().SlSb;
    t.b->AddTo(CheckedUnit(*t.b), t.f().DwGc.SlSb, ClassId::SlSb,
        {{s.SbBh, QStringLiteral("SB1")}, {s.Mc, mc}, {s.Dw, QStringLiteral("台")}, {s.Sl, 2.0}, {s.Dj, dj}});
}

TEST_F(CheckRules, RulesOfSingleRows)
{
    const QString road = QStringLiteral("单项部分\\土建\\分部分项\\");
    // Characters above code 127 count twice: 11 of them are 22 places.
    const QString longCode = QStringLiteral("第一章总则说明部分节目");
    const QString dePath = kBillPath + QStringLiteral("\\01-1-1 人工挖土");
    const QString equipment = QStringLiteral("单项部分\\土建\\工程设备清单\\SB1");
    const TCheckOptions zbBug {{QStringLiteral("NeedCheckZbBug"), true}};
    std::vector<RuleCase> cases = {
        {"B1 road division code of 22 places", {.JjGf = jgk18GlQd}, cwkZb,
            [longCode](CheckRules& t, bool fail) {
                t.b->Fb(CheckedUnit(*t.b), fail ? longCode : QStringLiteral("100"), QStringLiteral("总则"));
            },
            QStringLiteral("分部编码不能超过20位"), crkError, road + QStringLiteral("总则")},
        {"B3 special characters in a division name", {}, cwkZb,
            [](CheckRules& t, bool fail) { t.Division(fail ? QStringLiteral("土#方") : QStringLiteral("土方")); },
            QStringLiteral("分部名称含特殊字符[#]"), crkError, road + QStringLiteral("土#方")},
        {"B5 road division without a code", {.JjGf = jgk18GlQd}, cwkZb,
            [](CheckRules& t, bool fail) {
                t.b->Fb(CheckedUnit(*t.b), fail ? QString() : QStringLiteral("100"), QStringLiteral("总则"));
            },
            QStringLiteral("分部缺少编号"), crkError, road + QStringLiteral("总则")},
        {"Q2 road bill code of 22 places", {.JjGf = jgk18GlQd}, cwkZb,
            [longCode](CheckRules& t, bool fail) {
                TSFRowItem* fb = t.b->Fb(CheckedUnit(*t.b), QStringLiteral("100"), QStringLiteral("总则"));
                t.b->Qd(fb, fail ? longCode : QStringLiteral("101-1"), {.Mc = QStringLiteral("保险费"), .Dw = QStringLiteral("总额"), .Sl = 1});
            },
            QStringLiteral("清单编码不能超过20位"), crkError, road + QStringLiteral("总则\\") + longCode + QStringLiteral(" 保险费")},
        {"E1 equipment without a name", {.QdGf = 1}, cwkZb,
            [](CheckRules& t, bool fail) { Equipment(t, fail ? QString() : QStringLiteral("水泵"), 100); },
            QStringLiteral("请输入工程设备名称"), crkError, equipment},
        {"E3 equipment the tender left unnamed", {.WorkKind = fwkTb, .QdGf = 1}, cwkTb,
            [](CheckRules& t, bool fail) { Equipment(t, fail ? QString() : QStringLiteral("水泵"), 100); },
            QStringLiteral("招标方未填写工程设备名称"), crkHint, equipment, zbBug},
        {"E4 equipment without a price", {.WorkKind = fwkTb, .QdGf = 1}, cwkTb,
            [](CheckRules& t, bool fail) { Equipment(t, QStringLiteral("水泵"), fail ? 0 : 100); },
            QStringLiteral("未填写工程设备单价"), crkHint, equipment},
        {"P1 description of 3001 characters", {}, cwkZb,
            [](CheckRules& t, bool fail) {
                TSFRowItem* lb = t.b->GcGkLb(5, QStringLiteral("编制说明"), QString(fail ? 3001 : 3000, u'说'));
                CheckedGcGkXm(*t.b, lb, QStringLiteral("工程名称"), int(TDataEditKind::dekString), 0, 0, false, QStringLiteral("教学楼"));
            },
            QStringLiteral("项目编制说明不能超过3000个字符"), crkError, QStringLiteral("工程概况")},
    };
    Verify(cases);
}

// The price rules of a bill and its norm, then the quantity rules of the norm and its resource
// through the user's edits of one project.
TEST_F(CheckRules, PricesQuantitiesAndContentsOfAPricedNorm)
{
    const QString dePath = kBillPath + QStringLiteral("\\01-1-1 人工挖土");
    const QString billAtZero = QStringLiteral("清单单价等于0");
    const QString normAtZero = QStringLiteral("定额单价等于0");
    TSFRowItem* de = nullptr;
    for (const double price : {0.0, 120.0}) {
        SCOPED_TRACE(price);
        Open({.WorkKind = fwkTb});
        de = PricedNorm(*this, price);
        const TCheckResults results = Run(cwkTb);
        const auto bill = With(results, billAtZero);
        const auto norm = With(results, normAtZero);
        ASSERT_EQ(bill.size(), price == 0 ? 1u : 0u) << Dump(results).toStdString();
        ASSERT_EQ(norm.size(), price == 0 ? 1u : 0u) << Dump(results).toStdString();
        if (price == 0) {
            EXPECT_EQ(bill[0].ResultKind, crkError);
            EXPECT_EQ(bill[0].Path, kBillPath);
            EXPECT_EQ(norm[0].ResultKind, crkHint);
            EXPECT_EQ(norm[0].Path, dePath);
        }
    }
    TSFRowItem* line = de->GetChildren(0);
    const QString noQuantity = QStringLiteral("请输入定额工程量");
    const QString decimals = QStringLiteral("定额工程量应保留不超过3位小数");
    const QString noContent = QStringLiteral("请输入工料机含量");
    const TCheckOptions withDecimals {{QStringLiteral("NeedCheckDeGclDecimals"), true}};
    struct Step {
        const char* name;
        TSFRowItem* row;
        TSFRowField* field;
        QString text;
        std::vector<std::pair<QString, QString>> expected; // message, path, of the three rules
    };
    const Step steps[] = {
        {"N3 quantity 0", de, f().De.SlExpr, QStringLiteral("0"), {{noQuantity, dePath}}},
        {"N4 quantity of 4 decimals", de, f().De.SlExpr, QStringLiteral("1.2345"), {{decimals, dePath}}},
        {"quantity of 3 decimals", de, f().De.SlExpr, QStringLiteral("1.234"), {}},
        {"G2 content 0", line, f().FxGlj.HlExpr, QStringLiteral("0"), {{noContent, dePath + QStringLiteral("\\R001 人工")}}},
        {"content back", line, f().FxGlj.HlExpr, QStringLiteral("0.25"), {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        TypeExpr(*this, step.row, step.field, step.text);
        const TCheckResults results = Run(cwkTb, nullptr, withDecimals);
        std::vector<std::pair<QString, QString>> found;
        for (const TCheckResultItem& item : results)
            if (item.Msg == noQuantity || item.Msg == decimals || item.Msg == noContent) {
                found.emplace_back(item.Msg, item.Path);
                EXPECT_EQ(item.ResultKind, crkHint);
            }
        EXPECT_EQ(found, step.expected) << Dump(results).toStdString();
    }
    // The decimals rule is asked for; without the option the quantity passes.
    TypeExpr(*this, de, f().De.SlExpr, QStringLiteral("1.2345"));
    EXPECT_TRUE(With(Run(cwkTb), decimals).empty());
}

} // namespace check_rules_more
