// Check rules on their smallest failing projects and passing twins: bills beyond the code and
// name rules, tender materials, norms and their custom rates, measures, the safety fee, fee
// cancellation, fee settings, tender rates and repeated resources.
#include "check_test_helpers.h"
#include "uPricingProjectBuilder_Fees.h"

namespace {

// A finding's path joins the names of the levels above the row with the row's own code and name,
// so these texts must change along with the names the fixture gives its rows.
const QString kBillPath = kQdPath + QStringLiteral("010101001001 挖土");
const QString kMaterialPath = kBillPath + QStringLiteral("\\C001 水泥");
const QString kRoadBillPath = QStringLiteral("单项部分\\土建\\分部分项\\总则\\101-1 保险费");

// A road-works bill 101-1 保险费 in the chapter 100 总则.
TSFRowItem* RoadBill(CheckRules& t)
{
    // The unit is created here as well, so each call adds a complete branch and a case needs no
    // other bill.
    TSFRowItem* fb = t.b->Fb(CheckedUnit(*t.b), QStringLiteral("100"), QStringLiteral("总则"));
    return t.b->Qd(fb, QStringLiteral("101-1"), {.Mc = QStringLiteral("保险费"), .Dw = QStringLiteral("总额"), .Sl = 1});
}

TEST_F(CheckRules, MoreBillRules)
{
    // Only Q19 passes this option: a zero quantity in a bid is looked for there as something the
    // tender left behind.
    const TCheckOptions zbBug {{QStringLiteral("NeedCheckZbBug"), true}};
    // Each lambda builds two projects: with `fail` set the one that must give the message, without
    // it the passing twin. The twin should differ in a single value, so that nothing else can
    // explain the missing message.
    std::vector<RuleCase> cases = {
        {"Q14 zero quantity of a marked bill", {}, cwkZb,
            [](CheckRules& t, bool fail) { t.b->Set(t.PlainBill(), {{t.f().Qd.Mark, 1}, {t.f().Qd.Sl, fail ? 0.0 : 1.0}}); },
            QStringLiteral("清单工程量等于0"), crkHint, kBillPath},
        {"Q16 unit against the standard", {}, cwkZb,
            [](CheckRules& t, bool fail) {
                // The library knows the stem 010101001. The failing bill belongs to it, while the
                // twin's 010101002001 has a stem the library lacks, so there is no standard unit
                // to compare with. The unit m3 is the same in both.
                t.host->AddLibrary(jgk13Qd, {QStringLiteral("010101001")});
                t.Bill(t.Division(), fail ? QStringLiteral("010101001001") : QStringLiteral("010101002001"),
                    QStringLiteral("挖土"), QStringLiteral("m3"), 1);
            },
            QStringLiteral("清单单位与标准不匹配"), crkHint, kBillPath},
        {"Q19 zero quantity left by the tender", {.WorkKind = fwkTb}, cwkTb,
            [](CheckRules& t, bool fail) { t.b->Set(t.PlainBill(), {{t.f().Qd.Sl, fail ? 0.0 : 1.0}}); },
            QStringLiteral("清单工程量等于0"), crkHint, kBillPath, zbBug},
        {"Q20 price against the ceiling", {.WorkKind = fwkTb}, cwkTb,
            [](CheckRules& t, bool fail) {
                const auto& r = t.f().QdZhDjZbCheck;
                // The permitted range is kept in a row attached to the group. A price of 125
                // against a ceiling of 100 is 125% and fails; the twin's 120 gives exactly 120%,
                // so the upper bound itself is permitted.
                t.b->Set(t.fd->QtGc()->GetAggObj(t.f().QtGc.QdZhDjZbCheck),
                    {{r.NeedCheck, true}, {r.MinValue, 80.0}, {r.MaxValue, 120.0}});
                // The ratio is the price against the ceiling in percent.
                t.b->Set(t.PlainBill(), {{t.f().Qd.ZbKzDj, 100.0}, {t.f().Qd.ZhDj, fail ? 125.0 : 120.0}});
            },
            QStringLiteral("单价与最高限价占比不在设置范围[80.00~120.00]内"), crkHint, kBillPath},
        {"Q9 two tender materials under one bill", {.QdGf = 13}, cwkZb,
            [](CheckRules& t, bool fail) {
                TSFRowItem* qd = t.PlainBill();
                // This row already counts as a tender material by default. The second row decides
                // the case: mark 1 makes two of them under the bill, mark 0 leaves one.
                t.Summary(qd, t.f().Qd.GljHz);
                t.Summary(qd, t.f().Qd.GljHz,
                    {{t.f().GljHz.GljMark, fail ? 1 : 0}}, QStringLiteral("J001"), QStringLiteral("机械"), 3);
            },
            QStringLiteral("同一个清单下不允许存在多个招标材料"), crkError, kBillPath},
        {"Q7 provisional item without specialty", {.JjGf = jgk18GlQd}, cwkZb,
            [](CheckRules& t, bool fail) {
                // FbZt is filled in both projects, so the only thing missing in the failing one is
                // ZyLb. The next case swaps the two roles.
                t.b->Set(RoadBill(t), {{t.f().Qd.ZgXm, true}, {t.f().Qd.FbZt, QStringLiteral("业主")},
                                          {t.f().Qd.ZyLb, fail ? QString() : QStringLiteral("建筑")}});
            },
            QStringLiteral("暂估项目专业类别不能为空"), crkError, kRoadBillPath},
        {"Q8 provisional item without employer", {.JjGf = jgk18GlQd}, cwkZb,
            [](CheckRules& t, bool fail) {
                t.b->Set(RoadBill(t), {{t.f().Qd.ZgXm, true}, {t.f().Qd.ZyLb, QStringLiteral("建筑")},
                                          {t.f().Qd.FbZt, fail ? QString() : QStringLiteral("业主")}});
            },
            QStringLiteral("暂估项目发包主体不能为空"), crkError, kRoadBillPath},
        {"Q22 provisional item with a tender material", {.JjGf = jgk18GlQd}, cwkZb,
            [](CheckRules& t, bool fail) {
                // ZgXm makes the bill itself provisional, and the marked resource below it makes
                // the conflict. ZyLb and FbZt stay empty in both projects, as this rule does not
                // turn on them.
                TSFRowItem* qd = t.b->Set(RoadBill(t), {{t.f().Qd.ZgXm, true}});
                t.Summary(qd, t.f().Qd.GljHz, {{t.f().GljHz.GljMark, fail ? 1 : 0}});
            },
            QStringLiteral("清单子目中同时存在专业工程暂估价和暂估材料"), crkError, kRoadBillPath},
        {"Q23 two provisional materials", {.JjGf = jgk18GlQd}, cwkZb,
            [](CheckRules& t, bool fail) {
                TSFRowItem* qd = RoadBill(t);
                t.Summary(qd, t.f().Qd.GljHz);
                // The second row needs a code of its own, C002, to stand as another material
                // beside the default C001. In the twin it is unmarked, which leaves one
                // provisional material.
                t.Summary(qd, t.f().Qd.GljHz, {{t.f().GljHz.GljMark, fail ? 1 : 0}}, QStringLiteral("C002"));
            },
            QStringLiteral("清单子目中同时存在多个暂估材料"), crkError, kRoadBillPath},
    };
    Verify(cases);
}

TEST_F(CheckRules, TenderMaterialRules)
{
    // T2 appears twice because its severity depends on the run: an unanswered material is an error
    // when a bid is checked, but only a hint in a control-price run.
    std::vector<RuleCase> cases = {
        {"T1 material without unit", {}, cwkZb,
            [](CheckRules& t, bool fail) {
                t.Summary(t.PlainBill(), t.f().Qd.GljHz, {{t.f().GljHz.Dw, fail ? QString() : QStringLiteral("t")}});
            },
            QStringLiteral("请输入招标材料单位"), crkError, kMaterialPath},
        {"T2 material the bid does not answer", {.WorkKind = fwkTb}, cwkTb,
            [](CheckRules& t, bool fail) { t.Summary(t.PlainBill(), t.f().Qd.GljHz, {{t.f().GljHz.GljMark, fail ? 1 : 0}}); },
            QStringLiteral("招标材料未响应"), crkError, kMaterialPath},
        {"T2 in a control-price run", {}, cwkZbKzj,
            [](CheckRules& t, bool fail) { t.Summary(t.PlainBill(), t.f().Qd.GljHz, {{t.f().GljHz.GljMark, fail ? 1 : 0}}); },
            QStringLiteral("招标材料未响应"), crkHint, kMaterialPath},
        {"T3 material without price", {}, cwkZb,
            [](CheckRules& t, bool fail) { t.Summary(t.PlainBill(), t.f().Qd.GljHz, {{t.f().GljHz.Dj, fail ? 0.0 : 300.0}}); },
            QStringLiteral("请输入招标材料单价"), crkError, kMaterialPath},
        {"T4 water-works material without quantity", {.QdGf = 1}, cwkZb,
            [](CheckRules& t, bool fail) {
                // The quantity shown is the summary row's quantity per unit of the bill.
                TSFRowItem* row = t.Summary(t.PlainBill(), t.f().Qd.GljHz);
                t.b->Set(row, {{t.f().GljHz.Sl, fail ? 0.0 : 1.0}});
            },
            QStringLiteral("请填写招标材料的数量"), crkError, kMaterialPath},
        {"T7 machine price not analysed", {.WorkKind = fwkTb, .QdGf = 1}, cwkTb,
            [](CheckRules& t, bool fail) {
                // Both projects are bids with QdGf 1 and a tender material; ZbClKind alone
                // decides, with 2 reported and 1 accepted.
                t.Summary(t.PlainBill(), t.f().Qd.GljHz, {{t.f().GljHz.ZbClKind, fail ? 2 : 1}});
            },
            QStringLiteral("招标材料的价格未进行分析"), crkError, kMaterialPath},
    };
    Verify(cases);
}

TEST_F(CheckRules, NormContentAndCustomRates)
{
    // A norm 01-1-1 人工挖土 (m3, quantity 1, price 10) under the plain bill.
    auto norm = [](CheckRules& t) {
        // Shared by both cases below, each of which calls it once per project, so the norm always
        // lands under a fresh plain bill.
        TSFRowItem* de = t.b->De(t.PlainBill(), QStringLiteral("01-1-1"), {.Mc = QStringLiteral("人工挖土"), .Sl = 1});
        return t.b->Set(de, {{t.f().De.Dw, QStringLiteral("m3")}, {t.f().De.Dj, 10.0}, {t.f().De.Gcl, 1.0}});
    };
    const QString dePath = kBillPath + QStringLiteral("\\01-1-1 人工挖土");
    std::vector<RuleCase> cases = {
        {"N5 negative content", {.WorkKind = fwkTb}, cwkTb,
            [norm](CheckRules& t, bool fail) {
                // The content given here is 1 in both projects. The negative value enters only
                // through SrSl, and the finding is reported on the norm, not on the resource.
                TSFRowItem* glj = t.b->FxGlj(norm(t), QStringLiteral("R001"), {.Mc = QStringLiteral("人工"), .Hl = 1});
                // A typed content is the resource's content as it stands.
                t.b->Set(glj, {{t.f().FxGlj.IsSrSl, true}, {t.f().FxGlj.SrSl, fail ? -1.0 : 1.0}});
            },
            QStringLiteral("工料机含量存在负数"), crkHint, dePath},
        {"custom rate against the template", {.WorkKind = fwkTb}, cwkTb,
            [norm](CheckRules& t, bool fail) {
                TSFRowItem* de = norm(t);
                // Four steps up from the norm lead through the bill, the division and 分部分项 to the
                // unit, where the template belongs. The template holds the rate as a fraction, 0.5
                // for 50%.
                AddFeeTemplate(*t.b, de->SFParent()->SFParent()->SFParent()->SFParent(), QStringLiteral("1"),
                    QStringLiteral("建筑工程"), QStringLiteral("default"), {{"F1", 0.5}});
                // The norm's own rate is matched by its name F1 and is written in percent: 50
                // equals the template's 0.5 and passes, while 40 gives the message with 40%
                // against 50%.
                t.b->AddTo(de, t.f().De.CustomFl, ClassId::Flh,
                    {{t.f().Flh.Mc, QStringLiteral("F1")}, {t.f().Flh.Value, fail ? 40.0 : 50.0}});
            },
            QStringLiteral("企业管理费利润费率值为40%, 而工程上已设置为50%"), crkHint, dePath},
    };
    Verify(cases);
}

TEST_F(CheckRules, MeasureLibraryAndQuoteRules)
{
    // Builds a unit with one measure category holding one item. `mc` is the item's name and `csf`
    // the amount of the category; each case varies one of them and holds the other fixed.
    auto measure = [](CheckRules& t, const QString& mc, double csf) {
        TSFRowItem* dw = CheckedUnit(*t.b);
        t.b->Fb(dw, QStringLiteral("1"), QStringLiteral("土方"));
        TSFRowItem* fl = CheckedZjCsFl(*t.b, dw, QStringLiteral("安全"));
        t.b->Set(fl, {{t.f().ZjCsFl.Csf, csf}});
        CheckedZjCsXm(*t.b, fl, QStringLiteral("011701001001"), mc, 2);
    };
    std::vector<RuleCase> cases = {
        {"M3 measurable item among lump-sum measures", {}, cwkZb,
            [measure](CheckRules& t, bool fail) {
                // The library and the item's code 011701001001 are the same in both projects. Only
                // the name differs, so a matching code alone must not raise the message.
                t.host->AddLibrary(jgk13Qd, {QStringLiteral("011701001")});
                measure(t, fail ? QStringLiteral("011701001") : QStringLiteral("安全文明"), 0);
            },
            QStringLiteral("可计量措施清单不能放到总价措施"), crkHint, QStringLiteral("单项部分\\土建\\安全\\011701001001")},
        {"C2 category not quoted", {.WorkKind = fwkTb}, cwkTb,
            [measure](CheckRules& t, bool fail) { measure(t, QStringLiteral("安全文明"), fail ? 0 : 100); },
            QStringLiteral("措施项目未报价"), crkHint, QStringLiteral("单项部分\\土建\\安全")},
    };
    Verify(cases);
}

TEST_F(CheckRules, ProjectFeeRules)
{
    std::vector<RuleCase> cases = {
        {"A safety-fee rate out of range", {}, cwkZb,
            [](CheckRules& t, bool fail) {
                t.PlainBill();
                const auto& q = t.f().QtGc;
                // The rate is the safety fee over FbFxFy: 10 / 1000 = 1%, below the 2% minimum,
                // and 25 / 1000 = 2.5% for the twin. The limits are stored in percent, so 2.0
                // means 2%.
                t.b->Group({{q.AwFlZd, 2.0}, {q.AwFlZg, 3.0}, {q.FbFxFy, 1000.0}, {q.AqWmCsfHj, fail ? 10.0 : 25.0}});
            },
            QStringLiteral("安文费率等于1.00%，检查设置区间为【2%~3%】"), crkError, QString()},
        {"F unit-price method of several units", {}, cwkZb,
            [](CheckRules& t, bool fail) {
                TSFRowItem* qd = t.PlainBill();
                // Four steps up from the bill reach the parent of its unit, so the new unit
                // becomes a sibling. Both projects have two units, and ZhDjKind alone separates
                // them.
                TSFRowItem* other = t.b->DwGc(qd->SFParent()->SFParent()->SFParent()->SFParent(), QStringLiteral("安装"));
                CheckedQtXm(*t.b, other);
                t.b->Group({{t.f().QtGc.ZhDjKind, fail ? 1 : 0}});
            },
            QStringLiteral("【费用表设置】当前综合单价计算方式不适用于生成*.zbqd招标文件"), crkHint, QString()},
        {"TR rate differs from the tender's", {.WorkKind = fwkTb}, cwkTb,
            [](CheckRules& t, bool fail) {
                TSFRowItem* qd = t.PlainBill();
                TSFRowItem* dw = qd->SFParent()->SFParent()->SFParent();
                // The bid's current rate: F3 is held as the fraction 0.02, which the message shows
                // as 2.000000%.
                TSFRowItem* main = AddFeeTemplate(*t.b, dw, QStringLiteral("1"), QStringLiteral("建筑工程"), QStringLiteral("-"),
                    {{"F3", 0.02}});
                // The fee item's formula brings in F3, and its code gf100 ties it to the tender's
                // row below, which carries the same text as ExtBh.
                t.b->Set(t.b->FyXm(main, QStringLiteral("社会保险费"), QStringLiteral("人工费*F3")),
                    {{t.f().FyXm.Bh, QStringLiteral("gf100")}});
                const auto& g = t.f().GfXm;
                // The tender's rate is in percent, so 2.0 agrees with the bid's 0.02 and 3.0 does
                // not.
                t.b->AddTo(dw, t.f().DwGc.Gf, ClassId::GfXm,
                    {{g.Mc, QStringLiteral("社会保险费")}, {g.ExtBh, QStringLiteral("gf100")}, {g.Fl, fail ? 3.0 : 2.0}});
            },
            QStringLiteral("社会保险费费率值异常 当前值=2.000000% 招标文件=3.000000%"), crkWarnning,
            QStringLiteral("单项部分\\土建")},
    };
    Verify(cases);
}

TEST_F(CheckRules, RepeatedResourcesOfTheSummary)
{
    // Two summary rows of 水泥 P.O42.5 in the group's summary.
    auto cement = [](CheckRules& t, double dj, const QString& dw) {
        t.PlainBill();
        const auto& g = t.f().GljHz;
        TSFRowField* field = t.f().QtGc.GljHz;
        // The two rows have different codes, C001 and C002, but share name and specification, and
        // that makes them one resource. The first keeps the default price of 300 a t, and mark 0
        // means neither is a tender material.
        t.Summary(t.fd->QtGc(), field, {{g.Gg, QStringLiteral("P.O42.5")}, {g.GljMark, 0}});
        t.Summary(t.fd->QtGc(), field, {{g.Gg, QStringLiteral("P.O42.5")}, {g.GljMark, 0}, {g.Dj, dj}, {g.Dw, dw}},
            QStringLiteral("C002"));
    };
    // Each of these checks runs with its own option switched on. The passing twin of GU writes the
    // unit as "T" against "t", so units differing only in case count as equal. With no conversion
    // set up, kg and t are different units.
    std::vector<RuleCase> cases = {
        {"GP one resource, two prices", {}, cwkZb,
            [cement](CheckRules& t, bool fail) { cement(t, fail ? 320 : 300, QStringLiteral("t")); },
            QStringLiteral("相同工料机不同价格"), crkHint, QStringLiteral("水泥 P.O42.5=300.000000元/t"),
            {{QStringLiteral("NeedCheckDiffDjOfSameGlj"), true}}},
        {"GU one resource, two units", {}, cwkZb,
            [cement](CheckRules& t, bool fail) { cement(t, 300, fail ? QStringLiteral("kg") : QStringLiteral("T")); },
            QStringLiteral("相同工料机不同计量单位"), crkHint, QStringLiteral("水泥 P.O42.5: t"),
            {{QStringLiteral("NeedCheckDiffDwOfSameGlj"), true}}},
    };
    Verify(cases);
    // Units the converter knows are the same resource: 1 t = 1000 kg at 0.3 a kg is 300 a t.
    Open({});
    // The key reads from one unit to the other, with the number of the second in one of the first.
    host->UnitFactors.insert(QStringLiteral("t>kg"), 1000);
    cement(*this, 0.3, QStringLiteral("kg"));
    // Both options are on, so the two empty results come from the conversion and not from checks
    // that were left out.
    const TCheckResults results = Run(cwkZb, nullptr,
        {{QStringLiteral("NeedCheckDiffDjOfSameGlj"), true}, {QStringLiteral("NeedCheckDiffDwOfSameGlj"), true}});
    EXPECT_TRUE(With(results, QStringLiteral("相同工料机不同价格")).empty()) << Dump(results).toStdString();
    EXPECT_TRUE(With(results, QStringLiteral("相同工料机不同计量单位")).empty()) << Dump(results).toStdString();
}

} // namespace
