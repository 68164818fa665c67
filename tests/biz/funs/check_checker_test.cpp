// The checker's single-value services: dates, corrections that ask first, overview values,
// bill and measure code patterns, code-stem repair and repeated GUIDs.
#include "check_test_helpers.h"

#include "uFileDataHelper_Bills.h"

#include <QDate>

using file_schema::ClassId;

namespace {

using CheckerValues = CheckTest;

// Months and days below ten gain a leading zero, so 5 March 2024 reads 2024-03-05. The later tests
// build their expected text for the current day through the same call, so they depend on the
// format fixed here.
TEST_F(CheckerValues, DateTextIsZeroPadded)
{
    EXPECT_EQ(checker().GetDateStr(QDate(2024, 3, 5)), u"2024-03-05");
    EXPECT_EQ(checker().GetDateStr(QDate(2024, 12, 31)), u"2024-12-31");
}

TEST_F(CheckerValues, DateCorrectionAsksBeforeChanging)
{
    // Text that holds no date at all, such as "abc", is corrected to the current day, so the
    // expected text has to be computed at run time.
    const QString today = checker().GetDateStr(QDate::currentDate());
    struct Case {
        QString text;
        bool answer;
        bool changed;
        QString result;
        int questions;
    };
    // A refused correction still counts as one question but must leave the text as typed. A padded
    // valid date and a blank text ask nothing and report no change, even though the prompt would
    // have said yes.
    const Case cases[] = {
        {QStringLiteral("2024-3-5"), true, true, QStringLiteral("2024-03-05"), 1},
        {QStringLiteral("2024-3-5"), false, false, QStringLiteral("2024-3-5"), 1},
        {QStringLiteral("2024-03-05"), true, false, QStringLiteral("2024-03-05"), 0},
        {QStringLiteral("abc"), true, true, today, 1},
        {QStringLiteral("2024-13-40"), false, false, QStringLiteral("2024-13-40"), 1},
        {QStringLiteral("   "), true, false, QStringLiteral("   "), 0},
    };
    for (const Case& c : cases) {
        // The prompt outlives the cases, so its record is cleared for the question count to cover
        // this case alone. Replacing the answers also drops one that a case without a question
        // left unused, which would otherwise answer the next case.
        prompt->Asked.clear();
        prompt->Answers = {c.answer};
        QString text = c.text;
        // The text is corrected in place through the argument, and the return value says whether
        // that happened; both are checked because a refusal must leave both untouched.
        EXPECT_EQ(checker().TryCorrectDate(text), c.changed) << c.text.toStdString();
        EXPECT_EQ(text, c.result) << c.text.toStdString();
        // This has to stop the test on a wrong count, because the next check reads Asked[0], which
        // does not exist when nothing was asked.
        ASSERT_EQ(prompt->Asked.size(), c.questions) << c.text.toStdString();
        if (c.questions) {
            EXPECT_TRUE(prompt->Asked[0].startsWith(u"校验日期|")) << prompt->Asked[0].toStdString();
        }
    }
    // The loop checks only how the question begins. This pass checks the whole wording once,
    // including the corrected date that is offered: 2024-3-5 is proposed as 2024-03-05.
    prompt->Asked.clear();
    prompt->Answers = {true};
    QString text = QStringLiteral("2024-3-5");
    checker().TryCorrectDate(text);
    EXPECT_EQ(prompt->Asked.value(0), u"校验日期|日期格式应为2024-03-05, 是否自动纠正？");
}

TEST_F(CheckerValues, NumberCorrectionsKeepDigitsAndAsk)
{
    struct Case {
        bool isFloat;
        QString text;
        bool asks;
        // The text after an accepted correction. It stays empty for cases that ask nothing, since
        // those are compared with their original text.
        QString fixed;
    };
    // A question comes up whenever the normal form differs from the text, not just when foreign
    // characters are present: "0012" loses its zeros and "1.50" its last digit. Text without any
    // digit has nothing to offer, so it is left alone without asking. In "1e999" the e is dropped
    // like any other letter, giving 1999 and not an exponent.
    const Case cases[] = {
        {false, QStringLiteral("12a3"), true, QStringLiteral("123")},
        {false, QStringLiteral("123"), false, {}},
        {false, QStringLiteral("abc"), false, {}},
        {false, QStringLiteral("0012"), true, QStringLiteral("12")},
        // Beyond 32 bits: converted as a 64-bit number.
        {false, QStringLiteral("12345678901x"), true, QStringLiteral("12345678901")},
        // Beyond 64 bits: refused, unchanged.
        {false, QStringLiteral("123456789012345678901234567890"), false, {}},
        // The leading minus sign is kept.
        {true, QStringLiteral("-1.5.2"), true, QStringLiteral("-1.52")},
        {true, QStringLiteral("1.50"), true, QStringLiteral("1.5")},
        {true, QStringLiteral("1.5"), false, {}},
        {true, QStringLiteral("1e999"), true, QStringLiteral("1999")},
        {true, QStringLiteral("x"), false, {}},
    };
    for (const Case& c : cases) {
        // Each text runs with both answers. "12a3" asks once either way, but becomes "123" and
        // returns true only on yes; on no it stays "12a3" and returns false.
        for (bool yes : {true, false}) {
            prompt->Asked.clear();
            prompt->Answers = {yes};
            QString text = c.text;
            const bool changed = c.isFloat ? checker().TryCorrectFloat(text) : checker().TryCorrectInt(text);
            EXPECT_EQ(prompt->Asked.size(), c.asks ? 1 : 0) << c.text.toStdString();
            EXPECT_EQ(changed, c.asks && yes) << c.text.toStdString();
            EXPECT_EQ(text, c.asks && yes ? c.fixed : c.text) << c.text.toStdString();
            if (c.asks) {
                // value(0) yields an empty string when nothing was asked, so a missing question
                // shows up as a failed comparison and not as an access past the end.
                EXPECT_EQ(prompt->Asked.value(0), u"校验数字|必须数字格式, 是否立即去除中间的非数字字符？");
            }
        }
    }
}

TEST_F(CheckerValues, ThrowingPromptLeavesTheTextAlone)
{
    // Both texts below are ones that raise a question, so the prompt is reached. The exception
    // must pass through the checker, and since the text is edited in place, it may not be changed
    // before the answer is in.
    prompt->Throws = true;
    QString date = QStringLiteral("2024-3-5");
    QString number = QStringLiteral("12a3");
    EXPECT_THROW(checker().TryCorrectDate(date), std::runtime_error);
    EXPECT_THROW(checker().TryCorrectInt(number), std::runtime_error);
    EXPECT_EQ(date, u"2024-3-5");
    EXPECT_EQ(number, u"12a3");
}

TEST_F(CheckerValues, OverviewValueMessages)
{
    TSFRowItem* lb = b->GcGkLb(1, QStringLiteral("工程信息"));
    // One character over the limit of 50 used below, so it is the shortest text that breaks it.
    const QString long51(51, u'a');
    const QString wide10000(10000, u'工');
    struct Case {
        TDataEditKind kind;
        // Limits on the length, counted in characters for strings and digits for whole numbers. A
        // 0 means that side has no limit: with 2 and 0 only the minimum is named in the message.
        int min, max;
        bool must;
        QString value;
        QString msg;
    };
    const QString today = checker().GetDateStr(QDate::currentDate());
    // The string message follows from which limits are set: 0 and 50 name a maximum, 2 and 5 a
    // range, 4 and 4 an exact length. An empty value fails only where `must` is set, and then the
    // message opens differently. A date that cannot be read suggests the current day, while
    // 2024-3-5 suggests its own padded form. The dekAutoCalc case passes 51 characters against a
    // limit of 5 without a message.
    const Case cases[] = {
        {dekString, 0, 50, false, long51, QStringLiteral("非法, 请输入不超过50个的字符")},
        {dekString, 0, 50, true, {}, QStringLiteral("不能为空, 请输入不超过50个的字符")},
        {dekString, 0, 50, false, QStringLiteral("abc"), {}},
        {dekString, 0, 50, false, wide10000, QStringLiteral("非法, 请输入不超过50个的字符")},
        {dekString, 2, 0, false, QStringLiteral("a"), QStringLiteral("非法, 请输入不小于2个的字符")},
        {dekString, 2, 5, false, QStringLiteral("a"), QStringLiteral("非法, 请输入2到5个字符")},
        {dekString, 4, 4, false, QStringLiteral("a"), QStringLiteral("非法, 请输入4个字符")},
        {dekInt, 0, 0, false, QStringLiteral("12a"), QStringLiteral("非法, 请输入合法的数字, 不能输入数字以外的其他字符")},
        {dekInt, 0, 0, false, QStringLiteral("12"), {}},
        {dekInt, 0, 3, false, QStringLiteral("1234"), QStringLiteral("非法, 请输入不超过3位的数字")},
        {dekFloat, 0, 0, false, QStringLiteral("1e999"),
            QStringLiteral("非法, 请输入合法的数字, 不能输入数字、小数点以外的其他字符")},
        {dekFloat, 0, 0, false, QStringLiteral("1.25"), {}},
        {dekDate, 0, 0, false, QStringLiteral("2024-03-05"), {}},
        {dekDate, 0, 0, false, QStringLiteral("2024-13-40"),
            QStringLiteral("非法, 请输入正确格式的日期(YYYY-MM-DD)，例如") + today},
        {dekDate, 0, 0, false, QStringLiteral("2024-3-5"), QStringLiteral("非法, 请输入正确格式的日期(YYYY-MM-DD)，例如2024-03-05")},
        {dekPhone, 0, 0, false, QStringLiteral("021-12345678"), {}},
        {dekPhone, 0, 0, false, QStringLiteral("13812345678"), {}},
        {dekPhone, 0, 0, false, QStringLiteral("12-34"), QStringLiteral("非法, 请输入位长度的电话号码")},
        {dekPhone, 0, 0, false, QStringLiteral("021\u0001-12345678"), QStringLiteral("非法, 请输入位长度的电话号码")},
        {dekNone, 0, 0, true, {}, QStringLiteral("不能为空")},
        {dekNone, 0, 0, false, {}, {}},
        {dekAutoCalc, 0, 5, false, long51, {}},
    };
    for (const Case& c : cases) {
        // The item supplies only the rule; the value is handed to the check separately and is
        // never stored in the item. An empty message means the value is accepted.
        TSFRowItem* xm = CheckedGcGkXm(*b, lb, QStringLiteral("项"), int(c.kind), c.min, c.max, c.must);
        EXPECT_EQ(checker().CheckAsGcXmValue(xm, c.value), c.msg) << int(c.kind) << " " << c.value.left(20).toStdString();
    }
}

TEST_F(CheckerValues, BillCodePatternsByFileKind)
{
    struct Case {
        QString code;
        bool general;
    };
    // Twelve digits pass and thirteen do not. An empty code is accepted as well, so this check
    // does not report a bill that has no code.
    const Case cases[] = {
        {QStringLiteral("010101001001"), true},
        {QStringLiteral("沪123"), true},
        {QStringLiteral("01B001"), true},
        {QStringLiteral(""), true},
        {QStringLiteral("0101010010011"), false},
        {QStringLiteral("A1"), false},
        {QStringLiteral("SLA000001"), false},
    };
    const QString msg = QStringLiteral("清单编码暂时不符合当前清单标准接口规范, 建议转成临时编码");
    for (const Case& c : cases)
        EXPECT_EQ(checker().CheckAsQdBh(c.code), c.general ? QString() : msg) << c.code.toStdString();
    // Water-works tenders, road works and other industries accept every code.
    for (const TPricingGroupValues& values :
        {TPricingGroupValues {.QdGf = 1}, TPricingGroupValues {.JjGf = jgk18GlQd}, TPricingGroupValues {.IsQtHy = true}}) {
        // Each project sets just one of the three values, which shows that any one of them alone
        // lifts the pattern. Codes refused above, such as A1, must then give no message.
        Open(values);
        for (const Case& c : cases)
            EXPECT_EQ(checker().CheckAsQdBh(c.code), QString()) << c.code.toStdString();
    }
}

TEST_F(CheckerValues, MeasureCodePatterns)
{
    const QString msg = QStringLiteral("措施项目编码长度应为不超过12位的数字或参考临时清单编码");
    struct Case {
        QString code;
        // The expected verdict for the same code in the project as first opened, and in one with
        // QdGf set to 1.
        bool general, water;
    };
    // The water-works forms are as strict as the general ones: SLA with six digits passes there
    // but SLA with five does not, and 沪水措12 passes while 措施1 fails in both.
    const Case cases[] = {
        {QStringLiteral(""), true, true},
        {QStringLiteral("011701001001"), true, true},
        {QStringLiteral("01B001"), true, true},
        {QStringLiteral("SLA000001"), false, true},
        {QStringLiteral("SLB123456"), false, true},
        {QStringLiteral("沪水措12"), false, true},
        {QStringLiteral("SLA12345"), false, false},
        {QStringLiteral("措施1"), false, false},
    };
    // The row argument is null in both loops, so the verdict has to come from the code and the
    // open project alone.
    for (const Case& c : cases)
        EXPECT_EQ(checker().CheckAsZjCsXmBh(nullptr, c.code), c.general ? QString() : msg) << c.code.toStdString();
    // Only SLA000001, SLB123456 and 沪水措12 change their verdict in this project; the other five
    // codes must read the same as before.
    Open({.QdGf = 1});
    for (const Case& c : cases)
        EXPECT_EQ(checker().CheckAsZjCsXmBh(nullptr, c.code), c.water ? QString() : msg) << c.code.toStdString();
}

// ---- the overview template's rules

struct CheckerOverviewTemplate : CheckTest {
    // Keeps the templates alive for the destructor, which still works on them after the host's map
    // has been emptied. As a member it is destroyed after the destructor's body and before the
    // base fixture.
    std::vector<std::shared_ptr<TFileDataHandler>> templates;
    ~CheckerOverviewTemplate() override
    {
        // The templates hold the host; the host lets them go before the fixture ends.
        host->GcGkTemplates.clear();
        for (const auto& t : templates)
            t->sdFile().Tasks().SetDisableTask(true);
    }
    // Serves for `jjGf` a template whose string items bear the given ids and maximum lengths.
    void AddTemplate(TJjGfKind jjGf, const std::vector<std::pair<QString, int>>& items)
    {
        // The running number gives each template its own file name: gcgk0.kys, then gcgk1.kys.
        std::shared_ptr<TFileDataHandler> t = NewProject(QStringLiteral("gcgk%1.kys").arg(templates.size()));
        // A builder of its own is needed because `b` writes into the project under test, not into
        // the template.
        TPricingProjectBuilder tb(*t);
        TSFRowItem* lb = tb.GcGkLb(1, QStringLiteral("工程信息"));
        // The id serves as both the item's name and its Id. The Id field is taken from the
        // template's own Fields(), since f() belongs to the project under test.
        for (const auto& item : items)
            tb.Set(CheckedGcGkXm(tb, lb, item.first, int(dekString), 0, item.second, false),
                {{t->Fields().GcGkXm.Id, item.first}});
        templates.push_back(t);
        // The map holds one template per standard, so a second call with the same `jjGf` replaces
        // the first in the host.
        host->GcGkTemplates[jjGf] = t;
    }
    // Adds an item to the project under test. Its Id is the same text as its name, and an equal Id
    // in the template is what makes the template's rule apply.
    TSFRowItem* Item(const QString& id, TDataEditKind kind, int max)
    {
        TSFRowItem* lb = b->GcGkLb(1, QStringLiteral("工程信息"));
        return b->Set(CheckedGcGkXm(*b, lb, id, int(kind), 0, max, false), {{f().GcGkXm.Id, id}});
    }
};

TEST_F(CheckerOverviewTemplate, TemplateRuleWinsOverTheItemsOwnAndIsReadOnce)
{
    AddTemplate(jgk13Qd, {{QStringLiteral("A"), 5}, {QStringLiteral("B"), 3}});
    TSFRowItem* a = Item(QStringLiteral("A"), dekNone, 0);
    TSFRowItem* b3 = Item(QStringLiteral("B"), dekString, 2);
    TSFRowItem* own = Item(QStringLiteral("C"), dekInt, 0);
    struct Case {
        TSFRowItem* row;
        QString value;
        QString msg;
    };
    const Case cases[] = {
        // The template's string rule replaces the item's "no rule".
        {a, QStringLiteral("abcdef"), QStringLiteral("非法, 请输入不超过5个的字符")},
        {a, QStringLiteral("abcde"), {}},
        // The template's limit of 3 replaces the item's own limit of 2.
        {b3, QStringLiteral("abc"), {}},
        {b3, QStringLiteral("abcd"), QStringLiteral("非法, 请输入不超过3个的字符")},
        // An id the template lacks keeps the item's own rule.
        {own, QStringLiteral("x"), QStringLiteral("非法, 请输入合法的数字, 不能输入数字以外的其他字符")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checker().CheckAsGcXmValue(c.row, c.value), c.msg) << c.value.toStdString();
    // Five checks on three items cost a single request, so a template once found is kept by the
    // checker.
    EXPECT_EQ(host->GcGkTemplateAsks, 1);
    // The checks above were handed their values; a full run reads the stored ones, so the item
    // needs a value longer than the template's 5 characters.
    b->Set(a, {{f().GcGkXm.SValue, QStringLiteral("abcdefg")}});
    const TCheckResults results = Run(cwkZb);
    EXPECT_EQ(host->GcGkTemplateAsks, 1);
    EXPECT_TRUE(With(results, QStringLiteral("未找到工程概况模板, 工程概况按各项自身的规则检查")).empty());
    const auto found = With(results, QStringLiteral("[A]非法, 请输入不超过5个的字符"));
    ASSERT_EQ(found.size(), 1u) << Dump(results).toStdString();
    EXPECT_EQ(found[0].Row, a);
    EXPECT_EQ(found[0].Path, u"工程概况\\工程信息");
}

TEST_F(CheckerOverviewTemplate, MissingTemplateIsAskedForAgainUntilThereIsOne)
{
    // A template of another standard does not serve this project.
    AddTemplate(jgk18GlQd, {{QStringLiteral("A"), 5}});
    TSFRowItem* a = Item(QStringLiteral("A"), dekNone, 0);
    EXPECT_EQ(checker().CheckAsGcXmValue(a, QStringLiteral("abcdef")), QString());
    EXPECT_EQ(checker().CheckAsGcXmValue(a, QStringLiteral("abcdef")), QString());
    // Two checks, two requests: a failed search is not remembered, which is what lets a template
    // added later take effect.
    EXPECT_EQ(host->GcGkTemplateAsks, 2);
    const TCheckResults results = Run(cwkZb);
    EXPECT_EQ(With(results, QStringLiteral("未找到工程概况模板, 工程概况按各项自身的规则检查")).size(), 1u);
    // The number of requests made by the run is not fixed by this test, so the count is taken here
    // and only the increase is checked.
    const int asked = host->GcGkTemplateAsks;
    AddTemplate(jgk13Qd, {{QStringLiteral("A"), 5}});
    EXPECT_EQ(checker().CheckAsGcXmValue(a, QStringLiteral("abcdef")), u"非法, 请输入不超过5个的字符");
    EXPECT_EQ(checker().CheckAsGcXmValue(a, QStringLiteral("abcdef")), u"非法, 请输入不超过5个的字符");
    // The first check finds the new template and the second reuses it, hence one more request and
    // not two.
    EXPECT_EQ(host->GcGkTemplateAsks, asked + 1);
}

// ---- code stems

struct CheckerStems : CheckTest {
    // `n` bills with codes under `stem` (sequence numbers from 1) in one division.
    void Bills(TSFRowItem* dwGc, const QString& stem, int n)
    {
        TSFRowItem* fb = b->Fb(dwGc, QStringLiteral("1"), QStringLiteral("土方"));
        // The number wraps at 1000 to stay three digits long: bill 1000 gets 000 and bill 1001
        // gets 001 again, so more than 999 bills contain repeated codes.
        for (int i = 1; i <= n; ++i)
            b->Qd(fb, stem + QStringLiteral("%1").arg(i % 1000, 3, 10, QLatin1Char('0')),
                {.Mc = QStringLiteral("挖土"), .Dw = QStringLiteral("m3"), .OrigBh = stem, .Sl = 1});
    }
};

TEST_F(CheckerStems, RepairMovesOverusedStemToTheNextFreeStems)
{
    TSFRowItem* dw = CheckedUnit(*b);
    Bills(dw, QStringLiteral("010101001"), 1200);
    // Once a stem is overused all its bills count as needing repair, not just the 201 beyond 999.
    EXPECT_EQ(checker().CalcCountOfNeedAutoRepairQdBh(), 1200);
    EXPECT_EQ(checker().RepairQdBh(), 1200);
    QHash<QString, int> stems;
    QSet<QString> codes;
    TSFRowItems rows;
    FillAllQdRows(*fd, fd->QtGc(), rows);
    for (int i = 0; i < rows.Count(); ++i) {
        TSFRowItem* qd = static_cast<TSFRowItem*>(rows[i]);
        const QString bh = qd->GetPropAsString(f().Qd.Bh);
        ++stems[qd->GetPropAsString(f().Qd.OrigBh)];
        // The code and its stem are stored in separate fields, and the repair has to move both
        // together.
        EXPECT_TRUE(bh.startsWith(qd->GetPropAsString(f().Qd.OrigBh))) << bh.toStdString();
        codes.insert(bh);
    }
    // A new stem is filled with 998 bills, so 1200 - 998 = 202 go on to the next. The two add up
    // to 1200, which means no bill stays under 010101001.
    EXPECT_EQ(stems.value(QStringLiteral("010101002")), 998);
    EXPECT_EQ(stems.value(QStringLiteral("010101003")), 202);
    // The 1200 bills started with repeated codes, so this shows that they were numbered afresh
    // within the new stems.
    EXPECT_EQ(codes.size(), 1200);
    EXPECT_EQ(checker().CalcCountOfNeedAutoRepairQdBh(), 0);
}

TEST_F(CheckerStems, CopyCountsWeighStemsAndShortStemsStay)
{
    TSFRowItem* dw = CheckedUnit(*b);
    // With Fys 2 on the unit's parent each bill weighs two uses: 500 * 2 = 1000 exceeds 999, yet
    // the result counts the 500 bills themselves.
    b->Set(dw->SFParent(), {{f().DxGc.Fys, 2}});
    Bills(dw, QStringLiteral("010101001"), 500);
    EXPECT_EQ(checker().CalcCountOfNeedAutoRepairQdBh(), 500);
    Open({});
    dw = CheckedUnit(*b);
    // Exactly 999 uses are still within the limit.
    Bills(dw, QStringLiteral("010101001"), 999);
    EXPECT_EQ(checker().CalcCountOfNeedAutoRepairQdBh(), 0);
    // A stem that does not end in six digits cannot move.
    Open({});
    dw = CheckedUnit(*b);
    Bills(dw, QStringLiteral("A1CDEFGHI"), 1000);
    // Counting and repairing judge differently: these bills are overused and counted, but the
    // repair below moves none of them.
    EXPECT_EQ(checker().CalcCountOfNeedAutoRepairQdBh(), 1000);
    EXPECT_EQ(checker().RepairQdBh(), 0);
}

TEST_F(CheckerStems, OveruseAndRepeatsAreReportedInTenderRuns)
{
    TSFRowItem* dw = CheckedUnit(*b);
    Bills(dw, QStringLiteral("010101001"), 999);
    EXPECT_TRUE(With(Run(cwkZb), QStringLiteral("同一个清单编号使用次数超过999次")).empty());
    // The thousandth use sits in another division, which shows that uses are added up across
    // divisions. It also repeats code 010101001001, which the second check below needs.
    b->Qd(b->Fb(dw, QStringLiteral("2"), QStringLiteral("回填")), QStringLiteral("010101001001"),
        {.Mc = QStringLiteral("挖土"), .Dw = QStringLiteral("m3"), .OrigBh = QStringLiteral("010101001"), .Sl = 1});
    const TCheckResults results = Run(cwkZb);
    const auto overused = With(results, QStringLiteral("同一个清单编号使用次数超过999次"));
    // Every bill of the stem is reported, not just the one that went over, and the number closing
    // the path is the stem's total use.
    ASSERT_EQ(overused.size(), 1000u);
    EXPECT_EQ(overused[0].ResultKind, crkWarnning);
    EXPECT_EQ(overused[0].Path, u"单项部分\\土建\\分部分项\\土方\\010101001001 挖土(1000)");
    // Code 001 is used by the first bill and the last.
    const auto repeated = With(results, QStringLiteral("清单编号重复"));
    ASSERT_EQ(repeated.size(), 2u);
    EXPECT_EQ(repeated[0].ResultKind, crkError);
    EXPECT_TRUE(repeated[0].Path.endsWith(u"(2)"));
}

TEST_F(CheckerStems, RepeatedGuidsInBidFiles)
{
    Open({.WorkKind = fwkTb});
    TSFRowItem* dw = CheckedUnit(*b);
    TSFRowItem* fb = b->Fb(dw, QStringLiteral("1"), QStringLiteral("土方"));
    TSFRowItem* a = b->Qd(fb, QStringLiteral("010101001001"), {.Mc = QStringLiteral("挖土"), .Dw = QStringLiteral("m3"), .Sl = 1});
    TSFRowItem* c = b->Qd(fb, QStringLiteral("010101001002"), {.Mc = QStringLiteral("填土"), .Dw = QStringLiteral("m3"), .Sl = 1});
    TSFRowItem* d = b->Qd(fb, QStringLiteral("010101001003"), {.Mc = QStringLiteral("运土"), .Dw = QStringLiteral("m3"), .Sl = 1});
    b->Set(a, {{f().Qd.Guid, QStringLiteral("{G-1}")}});
    b->Set(c, {{f().Qd.Guid, QStringLiteral("{G-1}")}});
    b->Set(d, {{f().Qd.Guid, QStringLiteral("{G-2}")}});
    // The three bills have different codes, so only the GUID links the first two. Both holders are
    // reported, in the order of the bills, and as a hint only.
    const auto found = With(Run(cwkTb), QStringLiteral("GUID重复【{G-1}】"));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].Row, a);
    EXPECT_EQ(found[1].Row, c);
    EXPECT_EQ(found[0].ResultKind, crkHint);
    EXPECT_TRUE(With(Run(cwkTb), QStringLiteral("GUID重复【{G-2}】")).empty());
}

} // namespace
