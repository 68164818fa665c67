// Check runs: each rule family on its smallest failing project and its passing twin, the walk's
// paths, counting, options, cancellation, and a run leaving the project untouched.
#include "check_test_helpers.h"
#include "uPricingProjectBuilder_Fees.h"
#include "uPricingProjectBuilder_Measures.h"

#include <QDate>
#include <functional>

using file_schema::ClassId;

namespace {

// In each case the failing project and its twin differ in one value only, so a finding can come
// only from the rule under test. The expected message, kind and path describe the failing build,
// which is why planted values such as `A1` reappear in the paths.
TEST_F(CheckRules, BillRulesOfTenderRuns)
{
    // Each of these characters counts as two bytes, so 125 of them are exactly the 250 allowed.
    // The failing name adds one ASCII letter and reaches 251.
    const QString name125(125, u'挖');
    std::vector<RuleCase> cases = {
        {"Q1 code pattern", {}, cwkZb,
            [](CheckTest& t, bool fail) {
                // The casts are needed because this lambda takes the base fixture while `Bill` and
                // `Division` are reached through `CheckRules`. They hold only as long as the tests
                // using them run on that fixture.
                static_cast<CheckRules&>(t).Bill(static_cast<CheckRules&>(t).Division(),
                    fail ? QStringLiteral("A1") : QStringLiteral("010101001001"), QStringLiteral("挖土"), QStringLiteral("m3"), 1);
            },
            QStringLiteral("清单编码暂时不符合当前清单标准接口规范, 建议转成临时编码"), crkError, kQdPath + QStringLiteral("A1 挖土")},
        {"Q5 invalid characters", {}, cwkZb,
            [](CheckTest& t, bool fail) {
                // The message lists the characters that were found, `#` and then `$`, in the order
                // they stand in the name. The path keeps the name unchanged.
                static_cast<CheckRules&>(t).Bill(static_cast<CheckRules&>(t).Division(), QStringLiteral("010101001001"),
                    fail ? QStringLiteral("挖#土$") : QStringLiteral("挖土"), QStringLiteral("m3"), 1);
            },
            QStringLiteral("清单子目名称含特殊字符[#$]"), crkError, kQdPath + QStringLiteral("010101001001 挖#土$")},
        {"Q6 250 bytes", {}, cwkZb,
            [name125](CheckTest& t, bool fail) {
                static_cast<CheckRules&>(t).Bill(static_cast<CheckRules&>(t).Division(), QStringLiteral("010101001001"),
                    fail ? name125 + u'a' : name125, QStringLiteral("m3"), 1);
            },
            QStringLiteral("清单子目名称不能超过250个字符"), crkError, kQdPath + QStringLiteral("010101001001 ") + name125 + u'a'},
        {"Q12 missing unit", {}, cwkZb,
            [](CheckTest& t, bool fail) {
                // A tender run asks for the unit in other words than a bid run does. The bid
                // wordings are covered in the test of bid runs below.
                static_cast<CheckRules&>(t).Bill(static_cast<CheckRules&>(t).Division(), QStringLiteral("010101001001"),
                    QStringLiteral("挖土"), fail ? QString() : QStringLiteral("m3"), 1);
            },
            QStringLiteral("请输入清单单位"), crkError, kQdPath + QStringLiteral("010101001001 挖土")},
        {"Q13 decimals", {}, cwkZb,
            [](CheckTest& t, bool fail) {
                // 1.2345 has four decimals and is reported, while 1.234 sits on the limit of
                // three. No entry is made for `m3` in `UnitDecimals` here, and the message names
                // no unit, unlike those of the two unit cases below.
                static_cast<CheckRules&>(t).Bill(static_cast<CheckRules&>(t).Division(), QStringLiteral("010101001001"),
                    QStringLiteral("挖土"), QStringLiteral("m3"), fail ? 1.2345 : 1.234);
            },
            QStringLiteral("清单工程量应保留不超过3位小数"), crkHint, kQdPath + QStringLiteral("010101001001 挖土")},
        {"Q15 no quantity", {}, cwkZb,
            [](CheckTest& t, bool fail) {
                // A quantity of zero counts as not entered.
                static_cast<CheckRules&>(t).Bill(static_cast<CheckRules&>(t).Division(), QStringLiteral("010101001001"),
                    QStringLiteral("挖土"), QStringLiteral("m3"), fail ? 0 : 1);
            },
            QStringLiteral("请输入清单工程量"), crkError, kQdPath + QStringLiteral("010101001001 挖土")},
        {"Q3 temporary codes of a single project built 1000 times", {}, cwkZb,
            [](CheckRules& t, bool fail) {
                // Every copy of the single project counts its temporary codes once more.
                TSFRowItem* dw = CheckedUnit(*t.b);
                // One temporary bill in a single project built 1000 times is used 1000 times, one
                // above the limit of 999. The factor belongs to the single project, hence the step
                // up from the unit, and the product appears in brackets at the end of the expected
                // path.
                t.b->Set(dw->SFParent(), {{t.f().DxGc.Fys, fail ? 1000 : 999}});
                // `01B001` has the form of a temporary code, so its uses are counted. An ordinary
                // twelve-digit code here would leave nothing to count.
                t.Bill(t.b->Fb(dw, QStringLiteral("1"), QStringLiteral("土方")), QStringLiteral("01B001"),
                    QStringLiteral("挖土"), QStringLiteral("m3"), 1);
            },
            QStringLiteral("临时清单使用次数超过999次"), crkWarnning,
            kQdPath + QStringLiteral("01B001 挖土(1000)")},
        {"Q13 a unit counted in whole numbers", {}, cwkZb,
            [](CheckRules& t, bool fail) {
                // 1.5 would pass the general limit of three decimals, so only this entry of 0 for
                // the unit can make it fail. With 0 decimals the message asks for a whole number
                // instead of naming a number of places.
                t.host->UnitDecimals.insert(QStringLiteral("樘"), 0);
                t.Bill(t.Division(), QStringLiteral("010801001001"), QStringLiteral("木门"),
                    QStringLiteral("樘"), fail ? 1.5 : 2);
            },
            QStringLiteral("以【樘】为单位的清单工程量应为整数"), crkHint,
            kQdPath + QStringLiteral("010801001001 木门")},
        {"Q13 a unit of two decimals", {}, cwkZb,
            [](CheckRules& t, bool fail) {
                // 12.345 also stays within the general three decimals. The finding therefore shows
                // that a unit's own entry takes precedence and that its number, 2, goes into the
                // message.
                t.host->UnitDecimals.insert(QStringLiteral("m2"), 2);
                t.Bill(t.Division(), QStringLiteral("011101001001"), QStringLiteral("找平层"),
                    QStringLiteral("m2"), fail ? 12.345 : 12.34);
            },
            QStringLiteral("以【m2】为单位的清单工程量应保留不超过2位小数"), crkHint,
            kQdPath + QStringLiteral("011101001001 找平层")},
    };
    Verify(cases);
}

// A control character an exchange file cannot hold, in any text of a row the run covers, is
// named with its row before an export would write it as U+FFFD; tab and line breaks are text.
TEST_F(CheckRules, TextsAnExchangeFileCannotHoldAreNamedWithTheirRows)
{
    // The first `arg` fills in the label of the field and the second the number of control
    // characters. Each case puts the kind of row in front, so the wording is kept in one place.
    const QString replaced = QStringLiteral("的“%1”含有%2个交换文件不能保存的控制字符，导出时将替换为“\uFFFD”");
    // Any run finds them: a bid run a feature's, a plain check a division's name.
    const std::vector<RuleCase> cases = {
        {"bill feature", {}, cwkTb,
            [](CheckTest& t, bool fail) {
                TSFRowItem* qd = static_cast<CheckRules&>(t).PlainBill();
                // The passing twin holds a tab, a carriage return and a line feed on purpose:
                // these are control characters too, and a rule that refused the whole range would
                // fail here.
                t.b->XmTz(qd, QStringLiteral("强度"), fail ? QStringLiteral("控制\x01字符") : QStringLiteral("C30\t\r\n"));
            },
            QStringLiteral("清单项目特征") + replaced.arg(QStringLiteral("内容")).arg(1), crkWarnning,
            kQdPath + QStringLiteral("010101001001 挖土")},
        {"division name", {}, cwkCommon,
            [](CheckTest& t, bool fail) {
                // Two control characters in one name give a single finding with the count 2, not
                // two findings. The path carries the raw characters, so it has to be compared with
                // the same escapes.
                static_cast<CheckRules&>(t).Division(fail ? QStringLiteral("土\x02\x1F方") : QStringLiteral("土方"));
            },
            QStringLiteral("分部") + replaced.arg(QStringLiteral("分部名称")).arg(2), crkWarnning,
            QStringLiteral("单项部分\\土建\\分部分项\\土\x02\x1F方")},
    };
    Verify(cases);
}

// The byte count is tested again under `jgk18GlQd`, where the limit is 100 instead of 250. A check
// that counted characters would let both names through, since they have only 50 and 51.
TEST_F(CheckRules, BillNameLimitsCountAnsiBytes)
{
    // 50 wide characters are 100 bytes: the road-works limit; one more byte breaks it.
    const QString name50(50, u'路');
    for (bool fail : {false, true}) {
        Open({.JjGf = jgk18GlQd});
        TSFRowItem* fb = b->Fb(CheckedUnit(*b), QStringLiteral("100"), QStringLiteral("总则"));
        // The failing name has 50 × 2 + 1 = 101 bytes. The remaining fields are the same in both
        // passes of the loop.
        b->Qd(fb, QStringLiteral("101-1"), {.Mc = fail ? name50 + u'a' : name50, .Dw = QStringLiteral("m"), .Sl = 1});
        EXPECT_EQ(With(Run(cwkZb), QStringLiteral("清单子目名称不能超过100个字符")).size(), fail ? 1u : 0u);
    }
}

// In a bid the same gap is judged by who wrote the bill. Without a GUID it is the bidder's own and
// a missing unit is an error; with a GUID it came from the tender, and the gap is a hint given
// only when `NeedCheckZbBug` is on.
TEST_F(CheckRules, BillRulesOfBidRuns)
{
    std::vector<RuleCase> cases = {
        {"Q10 own bill without unit", {.WorkKind = fwkTb}, cwkTb,
            [](CheckTest& t, bool fail) {
                // No GUID is set, which is what makes this the bidder's own bill. Setting one
                // would turn the case into Q11 below, with another message and another kind.
                static_cast<CheckRules&>(t).Bill(static_cast<CheckRules&>(t).Division(), QStringLiteral("010101001001"),
                    QStringLiteral("挖土"), fail ? QString() : QStringLiteral("m3"), 1);
            },
            QStringLiteral("未填写清单单位"), crkError, kQdPath + QStringLiteral("010101001001 挖土")},
        {"Q17 bill not priced", {.WorkKind = fwkTb}, cwkTb,
            [](CheckTest& t, bool fail) {
                TSFRowItem* qd = static_cast<CheckRules&>(t).Bill(static_cast<CheckRules&>(t).Division(),
                    QStringLiteral("010101001001"), QStringLiteral("挖土"), QStringLiteral("m3"), 1);
                // A single norm below the bill is enough for it to count as priced. The norm's own
                // values do not matter to this rule.
                if (!fail)
                    t.b->De(qd, QStringLiteral("01-1-1"), {.Mc = QStringLiteral("人工挖土")});
            },
            QStringLiteral("清单未组价"), crkError, kQdPath + QStringLiteral("010101001001 挖土")},
        {"Q11 tender's bill without unit", {.WorkKind = fwkTb}, cwkTb,
            [](CheckRules& t, bool fail) {
                TSFRowItem* qd = t.Bill(t.Division(), QStringLiteral("010101001001"), QStringLiteral("挖土"),
                    fail ? QString() : QStringLiteral("m3"), 1);
                // A bill of the tender carries the GUID the tender gave it.
                t.b->Set(qd, {{t.f().Qd.Guid, QStringLiteral("{Q-1}")}});
            },
            QStringLiteral("招标方未填写清单单位"), crkHint, kQdPath + QStringLiteral("010101001001 挖土"),
            {{QStringLiteral("NeedCheckZbBug"), true}}},
    };
    Verify(cases);
}

// The feature rules of a bill: its own features, strictly checked or not, and the tender's.
TEST_F(CheckRules, FeatureRules)
{
    // All three cases expect the path of the bill, because a finding about a feature is reported
    // on the bill that owns it and not under a path of its own.
    const QString billPath = kQdPath + QStringLiteral("010101001001 挖土");
    const TCheckOptions strict {{QStringLiteral("NeedCheckXmTz"), true}};
    std::vector<RuleCase> cases = {
        {"X2 special characters in a feature's name", {}, cwkZb,
            [](CheckRules& t, bool fail) {
                t.b->XmTz(t.PlainBill(), fail ? QStringLiteral("土#质") : QStringLiteral("土质"),
                    QStringLiteral("三类土"));
            },
            QStringLiteral("项目特征名称含特殊字符[#]"), crkError, billPath},
        {"X1 a feature without a name, strictly checked", {.WorkKind = fwkTb}, cwkTb,
            [](CheckRules& t, bool fail) {
                TSFRowItem* qd = t.PlainBill();
                t.b->XmTz(qd, QStringLiteral("土质"), QStringLiteral("三类土"));
                // A name of a single space counts as no name. The sound feature added before it
                // stays in both twins, so the bill is never without features and only the nameless
                // one can cause the finding.
                t.b->XmTz(qd, fail ? QStringLiteral(" ") : QStringLiteral("深度"), QStringLiteral("2m"));
            },
            QStringLiteral("请输入清单项目特征名称"), crkHint, billPath, strict},
        {"a tender's bill without a feature", {.WorkKind = fwkTb}, cwkTb,
            [](CheckRules& t, bool fail) {
                TSFRowItem* qd = t.PlainBill();
                t.b->Set(qd, {{t.f().Qd.Guid, QStringLiteral("{Q-1}")}});
                // The feature row exists in both twins and has a name. With an empty value it
                // still counts as no feature at all, so the tender's bill is reported as if none
                // were listed.
                t.b->XmTz(qd, QStringLiteral("土质"), fail ? QString() : QStringLiteral("三类土"));
            },
            QStringLiteral("招标方未列清单项目特征"), crkHint, billPath,
            {{QStringLiteral("NeedCheckZbBug"), true}}},
    };
    Verify(cases);
    // Without strict checking a nameless feature passes; strictly checked, it is a hint that does
    // not count.
    Open({.WorkKind = fwkTb});
    // The nameless feature here has a truly empty name, where the case above used a space. Both
    // forms must be treated alike.
    TSFRowItem* qd = PlainBill();
    b->XmTz(qd, QStringLiteral("土质"), QStringLiteral("三类土"));
    b->XmTz(qd, QString(), QStringLiteral("2m"));
    int counted = 0;
    // The count of the run without the option is the baseline for the comparison at the end, so
    // both runs must see the same unchanged project.
    EXPECT_TRUE(With(Run(cwkTb, nullptr, {}, &counted), QStringLiteral("请输入清单项目特征名称")).empty());
    int strictlyCounted = 0;
    const TCheckResults results = Run(cwkTb, nullptr, strict, &strictlyCounted);
    EXPECT_EQ(With(results, QStringLiteral("请输入清单项目特征名称")).size(), 1u)
        << Dump(results).toStdString();
    // The strict run has one finding more in its list but returns the same count. A caller that
    // blocks on the count is thus not stopped by this hint.
    EXPECT_EQ(strictlyCounted, counted);
}

TEST_F(CheckRules, NormAndResourceRulesOfBidRuns)
{
    // Builds a bill with one norm and returns the norm. The name is written again together with
    // the unit, so the row ends up with exactly the values passed, an empty name included.
    auto norm = [](CheckTest& t, const QString& mc, const QString& dw) {
        TSFRowItem* qd = static_cast<CheckRules&>(t).Bill(static_cast<CheckRules&>(t).Division(),
            QStringLiteral("010101001001"), QStringLiteral("挖土"), QStringLiteral("m3"), 1);
        TSFRowItem* de = t.b->De(qd, QStringLiteral("01-1-1"), {.Mc = mc});
        t.b->Set(de, {{t.f().De.Dw, dw}, {t.f().De.Mc, mc}});
        return de;
    };
    // The path ends with the norm's code alone because the failing norms have no name. A named
    // norm would appear as code, space and name.
    const QString dePath = kQdPath + QStringLiteral("010101001001 挖土\\01-1-1");
    std::vector<RuleCase> cases = {
        {"N1 name missing", {.WorkKind = fwkTb}, cwkTb,
            [norm](CheckTest& t, bool fail) { norm(t, fail ? QString() : QStringLiteral("人工挖土"), QStringLiteral("m3")); },
            QStringLiteral("请输入定额名称"), crkError, dePath},
        {"N1 name and unit missing", {.WorkKind = fwkTb}, cwkTb,
            [norm](CheckTest& t, bool fail) {
                // Several missing fields of one norm are gathered into one finding, joined by `、`.
                // Two separate findings, or the name alone, would not match the expected text.
                norm(t, fail ? QString() : QStringLiteral("人工挖土"), fail ? QString() : QStringLiteral("m3"));
            },
            QStringLiteral("请输入定额名称、单位"), crkError, dePath},
    };
    Verify(cases);
}

TEST_F(CheckRules, DivisionRules)
{
    // This limit counts characters and not bytes: the passing twin has 50 wide characters, which
    // would be 100 bytes, and the failing one has 51.
    const QString long51(51, u'分');
    std::vector<RuleCase> cases = {
        {"B2 no name", {}, cwkZb,
            [](CheckTest& t, bool fail) {
                // A name of blanks counts as missing. The path then shows the word `分部` in its
                // place, so the finding can still be located.
                TSFRowItem* fb = static_cast<CheckRules&>(t).Division(fail ? QStringLiteral(" ") : QStringLiteral("土方"));
                // The bill keeps the division from being empty in both twins, so the rule for
                // empty divisions (B8) stays out of this case.
                static_cast<CheckRules&>(t).Bill(fb, QStringLiteral("010101001001"), QStringLiteral("挖土"), QStringLiteral("m3"), 1);
            },
            QStringLiteral("分部缺少名称"), crkError, QStringLiteral("单项部分\\土建\\分部分项\\分部")},
        {"B4 long name", {}, cwkZb,
            [long51](CheckTest& t, bool fail) {
                TSFRowItem* fb = static_cast<CheckRules&>(t).Division(fail ? long51 : long51.left(50));
                static_cast<CheckRules&>(t).Bill(fb, QStringLiteral("010101001001"), QStringLiteral("挖土"), QStringLiteral("m3"), 1);
            },
            QStringLiteral("分部子目名称不能超过50个字符"), crkError, QStringLiteral("单项部分\\土建\\分部分项\\") + long51},
        {"B7 nested division", {}, cwkZb,
            [](CheckTest& t, bool fail) {
                TSFRowItem* fb = static_cast<CheckRules&>(t).Division();
                // The bill moves into the inner division in the failing build, so that division is
                // not empty. The finding stands on the inner division, as the path shows, and not
                // on the one that contains it.
                TSFRowItem* parent = fail ? t.b->Fb(fb, QStringLiteral("2"), QStringLiteral("子分部")) : fb;
                static_cast<CheckRules&>(t).Bill(parent, QStringLiteral("010101001001"), QStringLiteral("挖土"), QStringLiteral("m3"), 1);
            },
            QStringLiteral("嵌套子分部，不适用于生成ZBQD招标文件"), crUnabled, kQdPath + QStringLiteral("子分部")},
        {"B8 empty division", {}, cwkZb,
            [](CheckTest& t, bool fail) {
                TSFRowItem* fb = static_cast<CheckRules&>(t).Division();
                // Here the failing build is the one that leaves something out: the division exists
                // in both twins and only the bill is missing.
                if (!fail)
                    static_cast<CheckRules&>(t).Bill(fb, QStringLiteral("010101001001"), QStringLiteral("挖土"), QStringLiteral("m3"), 1);
            },
            QStringLiteral("分部下没有编制清单子目"), crkHint, QStringLiteral("单项部分\\土建\\分部分项\\土方")},
        {"B6 chapter code", {.JjGf = jgk18GlQd}, cwkZb,
            [](CheckTest& t, bool fail) {
                // The failing code is written in full-width digits. It looks like 100 but is other
                // characters, and the rule must not accept it as the number.
                TSFRowItem* fb = t.b->Fb(CheckedUnit(*t.b), fail ? QStringLiteral("１００") : QStringLiteral("100"), QStringLiteral("总则"));
                t.b->Qd(fb, QStringLiteral("101-1"), {.Mc = QStringLiteral("保险费"), .Dw = QStringLiteral("总额"), .Sl = 1});
            },
            QStringLiteral("章节分部的编号必须为100到700之间的整百数"), crUnabled, QStringLiteral("单项部分\\土建\\分部分项\\总则")},
    };
    Verify(cases);
}

TEST_F(CheckRules, MeasureRules)
{
    // Builds a unit with one division and one measure inside one category. Each case varies a
    // single argument, so the other values must themselves pass the measure rules: a twelve-digit
    // code, a name and a rate of 2.
    auto measure = [](CheckTest& t, const QString& fl, const QString& bh, const QString& mc, double rate) {
        TSFRowItem* dw = CheckedUnit(*t.b);
        t.b->Fb(dw, QStringLiteral("1"), QStringLiteral("土方"));
        CheckedZjCsXm(*t.b, CheckedZjCsFl(*t.b, dw, fl), bh, mc, rate);
    };
    std::vector<RuleCase> cases = {
        {"C1 category name", {}, cwkZb,
            [measure](CheckTest& t, bool fail) {
                // The unnamed category adds an empty part to the path, which is why the expected
                // path ends with a backslash.
                measure(t, fail ? QString() : QStringLiteral("安全"), QStringLiteral("011707001001"), QStringLiteral("安全文明"), 2);
            },
            QStringLiteral("请输入措施类别名称"), crkError, QStringLiteral("单项部分\\土建\\")},
        {"M1 code", {}, cwkZb,
            [measure](CheckTest& t, bool fail) {
                // `ABC` is neither a number of up to 12 digits nor a temporary code. It is only a
                // hint, since the message says that the code will be left blank in the export.
                measure(t, QStringLiteral("安全"), fail ? QStringLiteral("ABC") : QStringLiteral("011707001001"),
                    QStringLiteral("安全文明"), 2);
            },
            QStringLiteral("措施项目编码长度应为不超过12位的数字或参考临时清单编码, 为了符合招标接口, 将被置空后导出"), crkHint,
            QStringLiteral("单项部分\\土建\\安全\\ABC")},
        {"M2 name", {}, cwkZb,
            [measure](CheckTest& t, bool fail) {
                // The path names a measure by its code even where it has a name, as the M4 and M5
                // cases show. A missing name therefore does not change the path.
                measure(t, QStringLiteral("安全"), QStringLiteral("011707001001"), fail ? QString() : QStringLiteral("安全文明"), 2);
            },
            QStringLiteral("请输入措施项目名称"), crkError, QStringLiteral("单项部分\\土建\\安全\\011707001001")},
        {"M4 rate above 100", {}, cwkZb,
            [measure](CheckTest& t, bool fail) {
                // The limit itself passes: a rate of 100 is accepted and 101 is reported.
                measure(t, QStringLiteral("安全"), QStringLiteral("011707001001"), QStringLiteral("安全文明"), fail ? 101 : 100);
            },
            QStringLiteral("措施项目费率值已超过100%"), crkHint, QStringLiteral("单项部分\\土建\\安全\\011707001001")},
        {"M5 three decimals", {}, cwkZb,
            [measure](CheckTest& t, bool fail) {
                // 2.125 has three decimals and 2.12 has two. The finding is a hint that the
                // exported rate will be rounded to two places.
                measure(t, QStringLiteral("安全"), QStringLiteral("011707001001"), QStringLiteral("安全文明"), fail ? 2.125 : 2.12);
            },
            QStringLiteral("措施项目费率值将以2小数导出"), crkHint, QStringLiteral("单项部分\\土建\\安全\\011707001001")},
    };
    Verify(cases);
    // A whole rate above 100 is not reported for its decimals.
    Open({});
    // The two rate rules must stay apart. 101 breaks the limit of 100 but has no decimals, so only
    // the finding about the limit may appear.
    measure(*this, QStringLiteral("安全"), QStringLiteral("011707001001"), QStringLiteral("安全文明"), 101);
    EXPECT_TRUE(With(Run(cwkZb), QStringLiteral("措施项目费率值将以2小数导出")).empty());
}

TEST_F(CheckRules, OtherItemRules)
{
    // Builds a unit with one day-work row in its other items. The unit of measure and the quantity
    // are filled in both twins, leaving the name and the price as the only things that can be
    // missing.
    auto dayWork = [](CheckTest& t, const QString& mc, double dj) {
        TSFRowItem* dw = CheckedUnit(*t.b);
        t.b->Fb(dw, QStringLiteral("1"), QStringLiteral("土方"));
        TSFRowItem* fl = CheckedQtXmFl(*t.b, dw, 2, QStringLiteral("计日工"));
        const auto& j = t.f().Jrg;
        t.b->Add(fl, ClassId::Jrg, {{j.Mc, mc}, {j.Dw, QStringLiteral("工日")}, {j.Lx, 1}, {j.Dj, dj}, {j.Sl, 1}});
    };
    std::vector<RuleCase> cases = {
        {"J1 tender day-work", {}, cwkZb,
            [dayWork](CheckTest& t, bool fail) { dayWork(t, fail ? QString() : QStringLiteral("普工"), 100); },
            QStringLiteral("请输入计日工名称"), crkError, QStringLiteral("单项部分\\土建\\其他项目\\")},
        {"J2 bid day-work price", {.WorkKind = fwkTb}, cwkTb,
            [dayWork](CheckTest& t, bool fail) { dayWork(t, QStringLiteral("普工"), fail ? 0 : 100); },
            QStringLiteral("请填报计日工单价"), crkHint, QStringLiteral("单项部分\\土建\\其他项目\\普工")},
    };
    Verify(cases);
}

TEST_F(CheckRules, ProjectStructureRules)
{
    std::vector<RuleCase> cases = {
        {"division list without bills", {}, cwkZb,
            [](CheckTest& t, bool fail) {
                // A division alone is not enough: the finding stands on the unit, as its path
                // shows, because the rule looks for bills in the whole division list.
                TSFRowItem* fb = static_cast<CheckRules&>(t).Division();
                if (!fail)
                    static_cast<CheckRules&>(t).Bill(fb, QStringLiteral("010101001001"), QStringLiteral("挖土"), QStringLiteral("m3"), 1);
            },
            QStringLiteral("分部分项下没有清单"), crkError, QStringLiteral("单项部分\\土建")},
        {"single project without units", {}, cwkZb,
            [](CheckTest& t, bool fail) {
                // The failing build adds the single project alone, while the twin gets one of the
                // same name with a unit in it. The expected path shows only the fixed label
                // `单项部分`, not the name of the single project.
                if (fail)
                    t.b->DxGc(QStringLiteral("空单项"));
                else
                    CheckedUnit(*t.b, QStringLiteral("空单项"));
            },
            QStringLiteral("单项下没有单位工程"), crkHint, QStringLiteral("单项部分")},
        {"O2 overview value", {}, cwkZb,
            [](CheckTest& t, bool fail) {
                // The project gets a complete unit first, so the overview item is the only thing
                // wrong with it.
                CheckedUnit(*t.b);
                // The 10 passed here is the length limit that the message repeats. An empty value
                // and a value that is too long share this wording.
                CheckedGcGkXm(*t.b, t.b->GcGkLb(1, QStringLiteral("工程信息")), QStringLiteral("建设单位"), int(dekString), 0, 10,
                    true, fail ? QString() : QStringLiteral("某单位"));
            },
            QStringLiteral("[建设单位]不能为空, 请输入不超过10个的字符"), crkError, QStringLiteral("工程概况\\工程信息")},
        {"P full precision in bids", {.WorkKind = fwkTb}, cwkTb,
            [](CheckTest& t, bool fail) {
                // The setting belongs to the group, the top of the project, so the finding has an
                // empty path.
                CheckedUnit(*t.b);
                t.b->Group({{t.f().QtGc.NoAnyTrunc, fail}});
            },
            QStringLiteral("【计算选项】中的全精度设置不适用于生成*.投标文件"), crkWarnning, QString()},
        {"D4 repeated single-project names", {.JjGf = jgk18GlQd}, cwkZb,
            [](CheckTest& t, bool fail) {
                // Each call of `CheckedUnit` makes a single project of its own, so two calls with
                // one name give two single projects that clash. The path is the bare name, without
                // the label used elsewhere.
                CheckedUnit(*t.b, QStringLiteral("一标段"));
                CheckedUnit(*t.b, fail ? QStringLiteral("一标段") : QStringLiteral("二标段"));
            },
            QStringLiteral("单项工程名称重复"), crUnabled, QStringLiteral("一标段")},
        {"D3 repeated unit names", {.JjGf = jgk18GlQd}, cwkZb,
            [](CheckTest& t, bool fail) {
                TSFRowItem* dw = CheckedUnit(*t.b, QStringLiteral("一标段"), QStringLiteral("路基"));
                // The names must clash inside one single project, so the second unit is added
                // below the parent of the first. Calling `CheckedUnit` again would create a second
                // single project and test the rule above instead.
                TSFRowItem* other = t.b->DwGc(dw->SFParent(), fail ? QStringLiteral("路基") : QStringLiteral("路面"));
                // A unit made directly with `DwGc` needs this extra step, which is taken for every
                // such unit in these tests that is meant to be sound.
                CheckedQtXm(*t.b, other);
            },
            QStringLiteral("单位工程名称重复"), crUnabled, QStringLiteral("路基")},
    };
    Verify(cases);
}

TEST_F(CheckRules, RepeatedBillsAcrossTheProject)
{
    TSFRowItem* fb = Division();
    // The second bill has the same name and unit but another code, so it must not be reported. Two
    // findings are expected, for the first and the third bill: every member of a repeated group is
    // named, including the first.
    for (const char* bh : {"010101001001", "010101001002", "010101001001"})
        Bill(fb, QString::fromLatin1(bh), QStringLiteral("挖土"), QStringLiteral("m3"), 1);
    const auto found = With(Run(cwkZb), QStringLiteral("清单重复"));
    ASSERT_EQ(found.size(), 2u);
    // These paths start at the bill itself and leave out the unit and the division, unlike the
    // findings of the other bill rules.
    EXPECT_EQ(found[0].Path, u"010101001001 挖土");
    EXPECT_EQ(found[0].ResultKind, crkHint);
}

TEST_F(CheckRules, FeeRateOutsideItsReferenceRange)
{
    // The rates lie just outside and exactly on both ends of 2% to 3%. Both ends belong to the
    // range, so only 1.9% and 3.1% are reported.
    for (double rate : {0.019, 0.02, 0.03, 0.031}) {
        Open({});
        TSFRowItem* dw = CheckedUnit(*b);
        Bill(b->Fb(dw, QStringLiteral("1"), QStringLiteral("土方")), QStringLiteral("010101001001"), QStringLiteral("挖土"),
            QStringLiteral("m3"), 1);
        TSFRowItem* t = AddFeeTemplate(*b, dw, QStringLiteral("1"), QStringLiteral("建筑工程"), QStringLiteral("-"), {{"F2", rate}});
        // The rate is not stored on the fee item. The item refers to `F2` in its expression and
        // the template holds the value, so the rule has to go through the expression to find the
        // rate.
        TSFRowItem* item = b->FyXm(t, QStringLiteral("安全文明施工费"), QStringLiteral("分部分项工程费*F2"));
        // The reference range is plain text on the item. The message repeats that text as written,
        // while the comparison needs the two numbers in it.
        b->Set(item, {{f().FyXm.SmFw, QStringLiteral("2%~3%")}});
        const auto found = With(Run(cwkZb), QStringLiteral("安全文明施工费费率建议参照2%~3%"));
        const bool outside = rate < 0.02 || rate > 0.03;
        ASSERT_EQ(found.size(), outside ? 1u : 0u) << rate;
        if (outside) {
            EXPECT_EQ(found[0].ResultKind, crkWarnning);
            EXPECT_EQ(found[0].Row, item);
            // Only the beginning of the path is compared. What follows `(=` is left open, so this
            // test does not fix its form.
            EXPECT_TRUE(found[0].Path.startsWith(u"单项部分\\土建(=")) << found[0].Path.toStdString();
        }
    }
}

TEST_F(CheckRules, DifferentTaxRatesAmongTemplates)
{
    for (bool mixed : {true, false}) {
        Open({});
        TSFRowItem* dw = CheckedUnit(*b);
        Bill(b->Fb(dw, QStringLiteral("1"), QStringLiteral("土方")), QStringLiteral("010101001001"), QStringLiteral("挖土"),
            QStringLiteral("m3"), 1);
        // Two templates at 9% and two at 3% make the mixed case. With all four at 9% nothing may
        // be reported.
        const double rates[] = {0.09, 0.09, mixed ? 0.03 : 0.09, mixed ? 0.03 : 0.09};
        for (int i = 0; i < 4; ++i) {
            TSFRowItem* t = AddFeeTemplate(*b, dw, QString::number(i + 1), QStringLiteral("模板%1").arg(i + 1),
                i == 0 ? QStringLiteral("-") : QStringLiteral("default"), {{"F5", rates[i]}});
            b->FyXm(t, QStringLiteral("税金"), QStringLiteral("税前工程造价*F5"));
        }
        const TCheckResults results = Run(cwkZb);
        std::vector<TCheckResultItem> found;
        // The messages differ in the rate at their end, so they are collected by their common
        // beginning instead of by an exact match.
        for (const TCheckResultItem& item : results)
            if (item.Msg.startsWith(u"税金的费率值不应存在多个"))
                found.push_back(item);
        if (!mixed) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        // All four templates are reported, not only the two that depart from the first, since the
        // rule cannot tell which rate is meant. Each finding names the rate of its own template,
        // in the order of the templates.
        ASSERT_EQ(found.size(), 4u) << Dump(results).toStdString();
        EXPECT_EQ(found[0].Msg, u"税金的费率值不应存在多个，比如9%");
        EXPECT_EQ(found[2].Msg, u"税金的费率值不应存在多个，比如3%");
        EXPECT_EQ(found[0].Path, u"单项\\土建\\模板1");
        EXPECT_EQ(found[3].Path, u"单项\\土建\\模板4");
        for (const TCheckResultItem& item : found)
            EXPECT_EQ(item.ResultKind, crkHint);
    }
}

TEST_F(CheckRules, EqualBillsWithDifferentPrices)
{
    struct Case {
        double prices[3];
        // Holds the positions of the bills that must be reported, in order; an empty list means no
        // finding.
        std::vector<int> reported;
    };
    // With 10, 10, 20 the second bill repeats the first price and is left out. With 10, 20, 10 the
    // third is reported although it agrees with the first, so comparing each bill with the first
    // one is not enough. A difference of 0.001 does not count as a different price.
    const Case cases[] = {{{10, 10, 20}, {0, 2}}, {{10, 20, 10}, {0, 1, 2}}, {{10, 10.001, 10}, {}}};
    for (const Case& c : cases) {
        Open({.WorkKind = fwkTb});
        TSFRowItem* fb = Division();
        std::vector<TSFRowItem*> bills;
        for (double price : c.prices) {
            TSFRowItem* qd = Bill(fb, QStringLiteral("010101001001"), QStringLiteral("挖土"), QStringLiteral("m3"), 1);
            // The price is written straight into the row. The rule reads the stored price, so no
            // norms or calculations are needed.
            b->Set(qd, {{f().Qd.ZhDj, price}});
            bills.push_back(qd);
        }
        const auto found = With(Run(cwkTb, nullptr, {{QStringLiteral("NeedCheckDiffDjOfSameQd"), true}}),
            QStringLiteral("相同清单不同单价"));
        ASSERT_EQ(found.size(), c.reported.size()) << c.prices[1];
        for (size_t i = 0; i < found.size(); ++i)
            EXPECT_EQ(found[i].Row, bills[size_t(c.reported[i])]);
        // The same project without the option gives nothing, so the rule runs only on request.
        EXPECT_TRUE(With(Run(cwkTb), QStringLiteral("相同清单不同单价")).empty());
    }
}

TEST_F(CheckRules, EquipmentRulesOfWaterWorks)
{
    std::vector<RuleCase> cases = {
        {"E2 equipment quantity", {.QdGf = 1}, cwkZb,
            [](CheckTest& t, bool fail) {
                TSFRowItem* dw = CheckedUnit(*t.b);
                const auto& s = t.f().SlSb;
                // Name, unit and price are filled in both twins, so the quantity of zero is the
                // only gap. The path names the equipment by its number `SB1` and not by its name.
                t.b->AddTo(dw, t.f().DwGc.SlSb, ClassId::SlSb,
                    {{s.SbBh, QStringLiteral("SB1")}, {s.Mc, QStringLiteral("水泵")}, {s.Dw, QStringLiteral("台")},
                        {s.Sl, fail ? 0.0 : 2.0}, {s.Dj, 100.0}});
            },
            QStringLiteral("未填写工程设备数量"), crkHint, QStringLiteral("单项部分\\土建\\工程设备清单\\SB1")},
    };
    Verify(cases);
}

// ---- counting, options and cancellation

TEST_F(CheckRules, OnlyCountedFindingsAddToTheResult)
{
    TSFRowItem* fb = Division();
    Bill(fb, QStringLiteral("A1"), QStringLiteral("挖土"), QStringLiteral("m3"), 1); // counted error
    // The first step up from a division leads to the division list and the second to the unit. The
    // helpers for measures and other items expect the unit.
    TSFRowItem* dw = fb->SFParent()->SFParent();
    TSFRowItem* fl = CheckedQtXmFl(*b, dw, 3, QStringLiteral("总承包服务费"));
    // Only the rate is set, so the required project name is missing. This gives a finding that
    // appears in the list but is left out of the count.
    b->Add(fl, ClassId::ZcbFwf, {{f().ZcbFwf.Fl, 1.0}}); // not counted
    int count = 0;
    const TCheckResults results = Run(cwkZb, nullptr, {}, &count);
    ASSERT_EQ(With(results, QStringLiteral("总承包服务费工程名称不能为空")).size(), 1u);
    int counted = 0;
    for (const TCheckResultItem& item : results)
        counted += item.Msg == u"清单编码暂时不符合当前清单标准接口规范, 建议转成临时编码" ? 1 : 0;
    EXPECT_EQ(counted, 1);
    // The count must be smaller than the list because of the service fee row, and at least 1
    // because of the bad code. Exact totals are avoided, so findings of other rules on this small
    // project do not break the test.
    EXPECT_LT(count, int(results.size()));
    EXPECT_GE(count, 1);
}

TEST_F(CheckRules, OptionsSwitchRulesOn)
{
    Open({.WorkKind = fwkTb});
    TSFRowItem* fb = Division();
    TSFRowItem* a = Bill(fb, QStringLiteral("010101001001"), QStringLiteral("挖土"), QStringLiteral("m3"), 1);
    // This feature has a name but no value, and the second one is complete. Exactly one finding
    // under the option shows that the complete feature is left alone.
    b->XmTz(a, QStringLiteral("土质"), QString());
    b->XmTz(a, QStringLiteral("深度"), QStringLiteral("2m"));
    EXPECT_TRUE(With(Run(cwkTb), QStringLiteral("请输入清单项目特征值")).empty());
    EXPECT_EQ(With(Run(cwkTb, nullptr, {{QStringLiteral("NeedCheckXmTz"), true}}), QStringLiteral("请输入清单项目特征值")).size(), 1u);
    // An option given as false must act like one that is absent: the value decides, not the
    // presence of the key.
    EXPECT_TRUE(With(Run(cwkTb, nullptr, {{QStringLiteral("NeedCheckXmTz"), false}}), QStringLiteral("请输入清单项目特征值")).empty());
}

TEST_F(CheckRules, CancelStopsTheRun)
{
    TSFRowItem* fb = Division();
    for (int i = 0; i < 20; ++i)
        Bill(fb, QStringLiteral("A%1").arg(i), QStringLiteral("挖土"), QStringLiteral("m3"), 1);
    int calls = 0;
    std::vector<uint16_t> percents;
    TCheckResults results;
    // `Check` is called directly because the test needs its own progress callback. The callback
    // receives the percentage and can stop the run by setting its last argument.
    const int count = checker().Check(cwkZb, fd->QtGc(), results,
        [&](const QString&, uint16_t percent, TCheckResults&, bool& cancel) {
            percents.push_back(percent);
            // The condition is already true at the first call, so the run is cancelled at the
            // earliest point. A second call would show that the run went on after the request, and
            // the check of `calls` below would fail.
            cancel = ++calls >= 1;
        },
        false, {});
    EXPECT_EQ(calls, 1);
    // Findings made before the stop may stay in the list, but a full set of 20 would mean that
    // every bill was still visited.
    EXPECT_LT(With(results, QStringLiteral("清单编码暂时不符合当前清单标准接口规范, 建议转成临时编码")).size(), 20u);
    EXPECT_LE(count, int(results.size()));
    // Without cancelling, the bar only grows and ends at 100.
    percents.clear();
    // The list still holds what the cancelled run left. It is emptied so that the 20 findings
    // expected below come from the second run alone.
    results.clear();
    checker().Check(cwkZb, fd->QtGc(), results,
        [&](const QString&, uint16_t percent, TCheckResults&, bool&) { percents.push_back(percent); }, false, {});
    ASSERT_FALSE(percents.empty());
    // `is_sorted` allows equal neighbours, so the percentage may stand still between two calls but
    // must not fall.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(percents.back(), 100);
    EXPECT_EQ(With(results, QStringLiteral("清单编码暂时不符合当前清单标准接口规范, 建议转成临时编码")).size(), 20u);
}

TEST_F(CheckRules, UnitWithoutDivisionListIsAFindingAndTheRunGoesOn)
{
    TSFRowItem* dx = b->DxGc(QStringLiteral("单项"));
    // Adding the bare row gives the unit a name but no division list, whereas `DwGc` builds a unit
    // that can take divisions. The broken unit comes first, so a run that gave up on it would
    // never reach the sound one.
    TSFRowItem* broken = b->Add(dx, ClassId::DwGc, {{f().DwGc.Mc, QStringLiteral("残缺")}});
    TSFRowItem* dw = b->DwGc(dx, QStringLiteral("土建"));
    CheckedQtXm(*b, dw);
    // The bad code in the sound unit is the probe: its finding proves that the run carried on
    // after the broken unit.
    Bill(b->Fb(dw, QStringLiteral("1"), QStringLiteral("土方")), QStringLiteral("A1"), QStringLiteral("挖土"), QStringLiteral("m3"), 1);
    const TCheckResults results = Run(cwkZb);
    bool named = false;
    // The finding has to stand on the broken row and also name the unit in its text. The rest of
    // the wording is left open.
    for (const TCheckResultItem& item : results)
        named = named || (item.Row == broken && item.ResultKind == crkError && item.Msg.contains(u"残缺"));
    EXPECT_TRUE(named) << Dump(results).toStdString();
    EXPECT_EQ(With(results, QStringLiteral("清单编码暂时不符合当前清单标准接口规范, 建议转成临时编码")).size(), 1u);
}

TEST_F(CheckRules, FailedExpressionsOfTheCalculationAreErrorsOfTheRowsBelowTheRun)
{
    // Two units, each with a lump-sum measure whose base names a key that nothing bears, typed
    // as a user types it; the edits' own calculations record the failures.
    TSFRowItem* fb = Division();
    Bill(fb, QStringLiteral("010101001001"), QStringLiteral("挖土"), QStringLiteral("m3"), 1);
    TSFRowItem* first = fb->SFParent()->SFParent();
    TSFRowItem* dx = first->SFParent();
    TSFRowItem* other = b->DwGc(dx, QStringLiteral("安装"));
    CheckedQtXm(*b, other);
    Bill(b->Fb(other, QStringLiteral("1"), QStringLiteral("管道")), QStringLiteral("031001001001"), QStringLiteral("镀锌钢管"),
        QStringLiteral("m"), 1);
    TSFRowItem* fl = AddZjCsFl(*b, first, 0, QStringLiteral("夜间施工"));
    TSFRowItem* xm = AddZjCsXm(*b, fl, QStringLiteral("100"), 2);
    TSFRowItem* otherXm = AddZjCsXm(*b, AddZjCsFl(*b, other, 0, QStringLiteral("安全文明")), QStringLiteral("100"), 2);
    // The helper contains fatal assertions, which would leave only the helper and let the test run
    // on. The macro notices such a failure and ends the test here.
    ASSERT_NO_FATAL_FAILURE(UserEdit(xm, {{f().ZjCsXm.JsJc, QStringLiteral("#CG.E1")}}));
    ASSERT_NO_FATAL_FAILURE(UserEdit(otherXm, {{f().ZjCsXm.JsJc, QStringLiteral("#CG.E2*2")}}));
    // The first bracket holds the whole expression and the second only the identifier that failed.
    // The two coincide here but differ for the other unit: `#CG.E2*2` against `#CG.E2`.
    const QString failed = QStringLiteral("计算式[#CG.E1]有误: [#CG.E1]: 无法识别的标识符");
    const QString otherFailed = QStringLiteral("计算式[#CG.E2*2]有误: [#CG.E2]: 无法识别的标识符");

    struct Case {
        const char* name;
        // The row at which the run starts, or null for the whole group. Expected paths are
        // relative to it, so the same failure has a shorter path the lower the run begins.
        TSFRowItem* row;
        std::vector<std::pair<QString, QString>> expected; // message, path
    };
    const Case cases[] = {
        {"group", nullptr,
            {{failed, QStringLiteral("单项部分\\土建\\夜间施工\\措施项")},
                {otherFailed, QStringLiteral("单项部分\\安装\\安全文明\\措施项")}}},
        {"first unit", first, {{failed, QStringLiteral("夜间施工\\措施项")}}},
        {"its category", fl, {{failed, QStringLiteral("措施项")}}},
        {"second unit", other, {{otherFailed, QStringLiteral("安全文明\\措施项")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int count = 0;
        const TCheckResults results = Run(cwkTb, c.row, {}, &count);
        std::vector<std::pair<QString, QString>> found;
        for (const TCheckResultItem& item : results) {
            // Other rules also report on these small units. Those findings are skipped, so the
            // comparison covers only the failures of expressions.
            if (item.Msg != failed && item.Msg != otherFailed)
                continue;
            found.emplace_back(item.Msg, item.Path);
            EXPECT_EQ(item.ResultKind, crkError);
            EXPECT_EQ(item.Row, item.Msg == failed ? xm : otherXm);
        }
        EXPECT_EQ(found, c.expected) << Dump(results).toStdString();
        // The failed expressions are errors that count, so the total is at least their number.
        // Other counted findings may raise it further.
        EXPECT_GE(count, int(c.expected.size()));
    }
    // A base corrected, or cleared, takes its entry and finding with it.
    ASSERT_NO_FATAL_FAILURE(UserEdit(xm, {{f().ZjCsXm.JsJc, QStringLiteral("100")}}));
    EXPECT_TRUE(With(Run(cwkTb), failed).empty());
    // Correcting the first base must leave the entry of the other unit alone, so clearing works
    // row by row.
    EXPECT_EQ(With(Run(cwkTb), otherFailed).size(), 1u);
    ASSERT_NO_FATAL_FAILURE(UserEdit(otherXm, {{f().ZjCsXm.JsJc, QString()}}));
    EXPECT_TRUE(With(Run(cwkTb), otherFailed).empty());
    // The recorded entries themselves must be gone, not just hidden from the list of findings.
    EXPECT_EQ(DiagnosticsAtOrBelow(*fd, xm) + DiagnosticsAtOrBelow(*fd, otherXm), 0);
}

TEST_F(CheckRules, ABaseOnTheMeasuresTotalsItIsPartOfIsAnErrorAndCountsNothing)
{
    // The measures totals of the item's own unit are summed after the item: read, they would be
    // the previous run's, and the amount would change with every recalculation.
    TSFRowItem* unit = Division()->SFParent()->SFParent();
    TSFRowItem* fl = AddZjCsFl(*b, unit, 0, QStringLiteral("安全文明"));
    TSFRowItem* xm = AddZjCsXm(*b, fl, QStringLiteral("100"), 2);
    const QString loop = QStringLiteral("计算基数包含措施项目费本身，形成循环引用");
    struct Case {
        const char* base;
        const char* refused; // the identifier named in the finding; null when the base is sound
    };
    const Case cases[] = {
        {"#GC.E21", "#GC.E21"},
        {"#GC.E1+#GC.E29*2", "#GC.E29"},
        {"#DXGC.E21", nullptr}, // the single project's own measures, which do not hold the unit's
        {"#GC.E1", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        // Every case starts from the same state: a base of 100 at 2% gives an amount of 2, which
        // is also the measures total of the unit. A refused base from the previous case would
        // otherwise leave its 0 behind.
        ASSERT_NO_FATAL_FAILURE(UserEdit(xm, {{f().ZjCsXm.JsJc, QStringLiteral("100")}}));
        ASSERT_DOUBLE_EQ(calcrow::FloatOf(b->Cs(unit), QStringLiteral("Csf")), 2);
        const QString base = QString::fromLatin1(c.base);
        ASSERT_NO_FATAL_FAILURE(UserEdit(xm, {{f().ZjCsXm.JsJc, base}}));
        const double first = calcrow::FloatOf(xm, QStringLiteral("Hj"));
        // Raising the rate to 3 and putting it back to 2 forces two more calculations with
        // unchanged input at the end. If the base read a total that contains the item, each pass
        // would feed on the last one and the amount would not return to `first`.
        ASSERT_NO_FATAL_FAILURE(UserEdit(xm, {{f().ZjCsXm.Fl, 3}}));
        ASSERT_NO_FATAL_FAILURE(UserEdit(xm, {{f().ZjCsXm.Fl, 2}}));
        EXPECT_DOUBLE_EQ(calcrow::FloatOf(xm, QStringLiteral("Hj")), first) << "a second run gives another amount";
        const TCheckResults results = Run(cwkTb);
        // Sound bases are checked by searching for the text of the loop in any message, since
        // there is no refused identifier from which to build an exact one.
        int loops = 0;
        for (const TCheckResultItem& item : results)
            loops += item.Msg.contains(loop);
        if (!c.refused) {
            EXPECT_EQ(loops, 0) << Dump(results).toStdString();
            continue;
        }
        // A refused base gives an amount of 0 as a whole. In `#GC.E1+#GC.E29*2` the sound part is
        // not counted by itself.
        EXPECT_DOUBLE_EQ(first, 0);
        const auto found = With(results,
            QStringLiteral("计算式[%1]有误: [%2]: %3").arg(base, QString::fromLatin1(c.refused), loop));
        ASSERT_EQ(found.size(), 1u) << Dump(results).toStdString();
        EXPECT_EQ(found[0].ResultKind, crkError);
        EXPECT_EQ(found[0].Row, xm);
    }
    // Put right, the base counts again and its finding goes.
    ASSERT_NO_FATAL_FAILURE(UserEdit(xm, {{f().ZjCsXm.JsJc, QStringLiteral("#GC.E21")}}));
    ASSERT_NO_FATAL_FAILURE(UserEdit(xm, {{f().ZjCsXm.JsJc, QStringLiteral("100")}}));
    EXPECT_DOUBLE_EQ(calcrow::FloatOf(xm, QStringLiteral("Hj")), 2);
    EXPECT_DOUBLE_EQ(calcrow::FloatOf(b->Cs(unit), QStringLiteral("Csf")), 2);
    EXPECT_EQ(DiagnosticsAtOrBelow(*fd, xm), 0);
}

TEST_F(CheckRules, MissingInvalidCharListGivesAHintAndSwitchesTheRuleOff)
{
    // The list is deleted before the run, so the rule finds no characters to look for. The name
    // planted below contains `#`, which is reported when the list is present.
    QFile::remove(host->ConfigFolder + QStringLiteral("/InvalidCharList.txt"));
    Bill(Division(), QStringLiteral("010101001001"), QStringLiteral("挖#土"), QStringLiteral("m3"), 1);
    const TCheckResults results = Run(cwkZb);
    EXPECT_TRUE(With(results, QStringLiteral("清单子目名称含特殊字符[#]")).empty());
    // The missing list is reported once for the run, so the user learns that names were not
    // checked instead of taking the silence for a pass.
    EXPECT_EQ(With(results, QStringLiteral("未找到特殊字符列表InvalidCharList.txt, 未检查名称中的特殊字符")).size(), 1u);
}

TEST_F(CheckRules, RowsGivenDirectlyGetTheirOwnClassRules)
{
    TSFRowItem* qd = Bill(Division(), QStringLiteral("A1"), QStringLiteral("挖土"), QString(), 1);
    // The run starts at the bill itself, so no level above it is visited. The rules of its class
    // must still apply, and the path begins with the bill.
    const TCheckResults results = Run(cwkZb, qd);
    const auto found = With(results, QStringLiteral("请输入清单单位"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Path, u"A1 挖土");
}

TEST_F(CheckRules, RunLeavesTheSavedFileByteIdentical)
{
    TSFRowItem* fb = Division();
    // One bill breaks several rules at once: its code, a special character, no unit and no
    // quantity. This gives the run plenty to report and so more chances to change the project by
    // mistake.
    Bill(fb, QStringLiteral("A1"), QStringLiteral("挖#土"), QString(), 0);
    // The date has a month and a day that do not exist, so the overview rule for dates has
    // something to report as well.
    CheckedGcGkXm(*b, b->GcGkLb(1, QStringLiteral("工程信息")), QStringLiteral("开工日期"), int(dekDate), 0, 0, true,
        QStringLiteral("2024-13-40"));
    // The builder refers to the open file, so it is released before the file is closed.
    b.reset();
    const QString path = SaveAndClose(fd);
    // The bytes are taken after the first save and before the run. The file is then opened again,
    // so the check works on a project loaded from disk.
    const QByteArray before = Bytes(path);
    fd = PricingProjectTest::Open(path);
    ASSERT_TRUE(fd);
    b = std::make_unique<TPricingProjectBuilder>(*fd);
    const TCheckResults results = Run(cwkZb);
    // The golden list: one finding a line as kind|message|path; {today} stands for today's date.
    QFile golden(QStringLiteral(TENVORA_SOURCE_DIR "/tests/data/biz/check_run_golden.txt"));
    const QString dump = Dump(results);
    if (!golden.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "no golden list; the findings are:\n" << dump.toStdString();
    else
        EXPECT_EQ(dump.toStdString(),
            QString::fromUtf8(golden.readAll())
                .trimmed()
                .replace(QStringLiteral("{today}"), checker().GetDateStr(QDate::currentDate()))
                .toStdString());
    // Saving after the run is the real test: a row the run had altered in memory would now reach
    // the disk and change the bytes.
    EXPECT_TRUE(fd->SaveFile());
    // The builder goes first because it refers to the file. Both are released before the bytes are
    // read, so the comparison sees the file after it has been closed.
    b.reset();
    fd.reset();
    EXPECT_EQ(Bytes(path), before);
}

} // namespace
