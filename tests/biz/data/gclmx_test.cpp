// Quantity details: line formulas (full-width parentheses, line codes, faults named), the total
// and its push into the owning division, bill, norm or analysed resource, the lines made from
// texts, and the adjustment of the lines to a requested total.
#include "../file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uFileDataImpRegistry.h"
#include "uGclMxDataImp.h"
#include "uPricingProjectBuilder.h"
#include "uSCalcExpr.h"
#include "uSFDataSet.h"

#include <QStringList>
#include <functional>
#include <vector>

namespace gclmx_test {

const TFileDataImpRegistry* GclMxRegistry()
{
    // The projects of the fixture and of the round trip test are given a pointer to this registry,
    // so it has to outlive them. A function static lasts until the program ends.
    static TFileDataImpRegistry registry;
    static const bool installed = (InstallBizDataImps(registry), true);
    (void)installed;
    return &registry;
}

// One detail line: name, code, formula, stored value, accumulated.
struct TLine {
    QString Mc;
    QString Code;
    QString Bds;
    // This is the value stored before any calculation. Tests set it to something the formula does
    // not give, to see whether a recalculation replaced it.
    double Jsz = 0;
    // Off keeps the line out of the total, but other lines can still use its code.
    bool Lj = true;
};

// The rows form the chain dw, fb, qd, so details can be hung on a division or a bill. The
// declaration order matters: the references and rows below come from fd and b and are valid only
// while fd lives.
struct GclMxTest : PricingProjectTest {
    std::unique_ptr<TFileDataHandler> fd = NewProject(QStringLiteral("gclmx.kys"), {}, GclMxRegistry());
    TPricingProjectBuilder b {*fd};
    const file_schema::TFields& fs = fd->Fields();
    const file_schema::TGclMxFields& g = fs.GclMx;
    TSFRowItem* dw = b.DwGc(b.DxGc(QStringLiteral("单项")), QStringLiteral("土建"), {.Kind = 1, .JfMs = 2});
    TSFRowItem* fb = b.Fb(dw, QStringLiteral("101"));
    TSFRowItem* qd = b.Qd(fb, QStringLiteral("010101001001"), {.Sl = 4});
    IGclMxDataImp& imp = *fd->GclMxImp();

    // The lines of `owner`'s details, appended in order; answers the total row.
    TSFRowItem* Lines(TSFRowItem* owner, const std::vector<TLine>& lines)
    {
        // The order of the lines is part of a test's input, because a recalculation works
        // downwards from the line it is given.
        for (const TLine& l : lines)
            b.Set(b.GclMx(owner, l.Mc, l.Bds, l.Jsz, l.Lj), {{g.Code, l.Code}});
        return b.GclMxHj(owner);
    }
    static TSFRowItem* Line(TSFRowItem* root, int i) { return root->GetChildren(i); }
    double Jsz(TSFRowItem* root, int i) { return Line(root, i)->GetPropAsFloat(g.Jsz); }
    QString Bds(TSFRowItem* root, int i) { return Line(root, i)->GetPropAsString(g.Bds); }
    double Total(TSFRowItem* root) { return root->GetPropAsFloat(fs.GclMxHj.Jsz); }
};

struct TFormulaCase {
    const char* Name;
    QString Bds;
    double Value;
    QString ErrMsg; // empty: evaluates; else a part of the message
};

TEST_F(GclMxTest, FormulasEvaluateOrNameTheirFault)
{
    // The values are chosen for the formulas below: a is 4, so a-4 is a zero group, and z is 0.
    // The last line, coded c, is the one the formulas are evaluated for, which makes c+1 a
    // reference to itself.
    TSFRowItem* root = Lines(fb,
        {{QStringLiteral("长"), QStringLiteral("a"), QStringLiteral("4"), 4},
            {QStringLiteral("零"), QStringLiteral("z"), QStringLiteral("0"), 0},
            {QStringLiteral("本行"), QStringLiteral("c"), QString(), 1}});
    TSFRowItem* self = Line(root, 2);
    // The parentheses pair up, so the ten levels beyond the limit are the fault and not a missing
    // bracket.
    const QString deep = QString(CalcExprMaxDepth + 10, u'(') + u'1' + QString(CalcExprMaxDepth + 10, u')');
    // Text in braces is skipped: ROUND(2.6){取整}+a gives 3 + 4 = 7. Full-width and ASCII
    // parentheses may be mixed: （a+(1))/5 gives 5 / 5 = 1.
    const std::vector<TFormulaCase> cases = {
        {"full-width parentheses", QStringLiteral("（3+2）*2"), 10, {}},
        {"ascii parentheses", QStringLiteral("(3+2)*2"), 10, {}},
        {"a line code", QStringLiteral("a*3"), 12, {}},
        {"a comment and a function", QStringLiteral("ROUND(2.6){取整}+a"), 7, {}},
        {"mixed parentheses", QStringLiteral("（a+(1))/5"), 1, {}},
        {"unknown code", QStringLiteral("x+1"), 0, QStringLiteral("含未知代码:x")},
        {"open parenthesis left", QStringLiteral("（3+2"), 0, QStringLiteral("括号不配对:（3+2")},
        {"close parenthesis first", QStringLiteral("3+2)*(1"), 0, QStringLiteral("括号不配对")},
        {"division by a number 0", QStringLiteral("6/0"), 0, QStringLiteral("除数为零:6/0")},
        {"division by a zero line", QStringLiteral("6/z"), 0, QStringLiteral("除数为零")},
        {"division by a zero group", QStringLiteral("6/(a-4)"), 0, QStringLiteral("除数为零")},
        {"over the length limit", QString(TGclMxBdsParser::MaxBdsLength + 1, u'1'), 0,
            QStringLiteral("表达式超过1000个字符")},
        {"over the depth limit", deep, 0, QStringLiteral("表达式嵌套超过%1层").arg(CalcExprMaxDepth)},
        {"a line naming itself", QStringLiteral("c+1"), 0, QStringLiteral("引用自身代码:c")},
        {"not a formula", QStringLiteral("3**"), 0, QStringLiteral("表达式无法计算")},
    };
    for (const TFormulaCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Starting from -1 shows that a failing formula sets the value to 0 and does not just
        // leave it as it was.
        double value = -1;
        QString errMsg;
        EXPECT_EQ(imp.CalcGclMx(self, c.Bds, value, errMsg), c.ErrMsg.isEmpty());
        EXPECT_DOUBLE_EQ(value, c.Value);
        if (c.ErrMsg.isEmpty())
            EXPECT_TRUE(errMsg.isEmpty()) << errMsg.toStdString();
        else
            EXPECT_TRUE(errMsg.contains(c.ErrMsg)) << errMsg.toStdString();
    }
    // Nothing was stored.
    EXPECT_DOUBLE_EQ(Jsz(root, 2), 1);
    // The formula is passed in as text, so evaluating it must not write it, or its result, to the
    // line.
    EXPECT_TRUE(Bds(root, 2).isEmpty());
    // Only a detail line is evaluated.
    double value = -1;
    QString errMsg;
    // The total row is no detail line, so even the plain formula 1 is refused for it, and so is a
    // null row. The value ends as 0 here too.
    EXPECT_FALSE(imp.CalcGclMx(root, QStringLiteral("1"), value, errMsg));
    EXPECT_FALSE(imp.CalcGclMx(nullptr, QStringLiteral("1"), value, errMsg));
    EXPECT_DOUBLE_EQ(value, 0);
}

TEST_F(GclMxTest, OneParserCollectsUnknownCodesAndCodesMet)
{
    TSFRowItem* root = Lines(fb, {{QStringLiteral("长"), QStringLiteral("a"), QStringLiteral("4"), 4}});
    std::shared_ptr<IGclMxBdsParser> parser;
    imp.GetBdsParser(root, parser);
    ASSERT_TRUE(parser);
    QString errMsg;
    EXPECT_DOUBLE_EQ(parser->ParseBds(nullptr, QStringLiteral("a*2")), 8);
    parser->GetErrMsg(errMsg);
    EXPECT_TRUE(errMsg.isEmpty());
    // One unknown code makes the whole formula 0, although a is known and has the value 4.
    EXPECT_DOUBLE_EQ(parser->ParseBds(nullptr, QStringLiteral("x+a")), 0);
    EXPECT_DOUBLE_EQ(parser->ParseBds(nullptr, QStringLiteral("y*x")), 0);
    parser->GetErrMsg(errMsg);
    // The parser keeps faults from one formula to the next. The formula y*x adds only y, since x
    // was already listed, and the order is that of the first meeting.
    EXPECT_EQ(errMsg, QStringLiteral("含未知代码:x,y"));

    QStringList codes;
    // The function answers whether a code is known and passes its value out through the reference;
    // here only k is known, as 3. The parser is given a pointer to codes, so the list is declared
    // before it and lives longer.
    TGclMxBdsParser plain(*fd, &codes, root, [](const QString& code, double& value) {
        value = code == QLatin1String("k") ? 3 : 0;
        return code == QLatin1String("k");
    });
    EXPECT_DOUBLE_EQ(plain.ParseBds(nullptr, QStringLiteral("k*k+q")), 0);
    // The list holds each code met, known or not, and k only once although the formula uses it
    // twice. The error items hold just the unknown q.
    EXPECT_EQ(codes, (QStringList {QStringLiteral("k"), QStringLiteral("q")}));
    EXPECT_EQ(plain.ErrItems(), QStringList {QStringLiteral("q")});
}

TEST_F(GclMxTest, RecalculationFillsTheLinesAndTheDivisionQuantity)
{
    // The old quantity 7 and the flag switched off below differ from the expected results, so the
    // recalculation has to write both.
    b.Set(fb, {{fs.Fb.Sl, 7.0}});
    TSFRowItem* root = Lines(fb,
        {{QStringLiteral("长"), QStringLiteral("a"), QStringLiteral("（3+2）*2"), 0},
            {QStringLiteral("宽"), QStringLiteral("b"), QStringLiteral("a/2"), 0},
            {QStringLiteral("参考"), QString(), QStringLiteral("100"), 0, false},
            {QStringLiteral("面积"), QString(), QStringLiteral("a*b+d"), 0},
            {QStringLiteral("下方"), QStringLiteral("d"), QStringLiteral("1"), 9}});
    b.Set(root, {{fs.GclMxHj.IsValid, false}});
    // Starting at the first line computes them all: (3+2)*2 = 10, 10/2 = 5, 100, then 10*5 + 9 =
    // 59, and 1. Without the 100 of the line that does not count, the total is 75.
    imp.RecalcGclMx(Line(root, 0));
    // A line reads the stored value of a line below it (9), not the one this pass computes (1).
    EXPECT_EQ((std::vector<double> {Jsz(root, 0), Jsz(root, 1), Jsz(root, 2), Jsz(root, 3), Jsz(root, 4)}),
        (std::vector<double> {10, 5, 100, 59, 1}));
    EXPECT_TRUE(imp.LastRecalcErrMsg().isEmpty());
    // The line with Lj off does not count.
    EXPECT_DOUBLE_EQ(Total(root), 75);
    EXPECT_DOUBLE_EQ(fb->GetPropAsFloat(fs.Fb.Sl), 75);
    EXPECT_TRUE(root->GetPropAsBoolean(fs.GclMxHj.IsValid));

    // From the last line only that line is recomputed; the owner still gets the new total.
    b.Set(Line(root, 0), {{g.Bds, QStringLiteral("1")}});
    b.Set(Line(root, 4), {{g.Bds, QStringLiteral("2")}});
    imp.RecalcGclMx(Line(root, 4));
    EXPECT_DOUBLE_EQ(Jsz(root, 0), 10);
    EXPECT_DOUBLE_EQ(Jsz(root, 4), 2);
    EXPECT_DOUBLE_EQ(fb->GetPropAsFloat(fs.Fb.Sl), 76);
}

TEST_F(GclMxTest, TheTotalReachesBillNormAndAnalysedResource)
{
    TSFRowItem* de = b.De(qd, QStringLiteral("1-1"), {.Kind = 1, .Sl = 1});
    b.Set(de, {{fs.De.Dw, QStringLiteral("m3")}});
    TSFRowItem* fx = b.FxGlj(de, QStringLiteral("G1"), {.Kind = 1, .Hl = 1});
    b.Set(qd, {{fs.Qd.Dw, QStringLiteral("10m3")}}); // a bill priced per 10 units
    // Each owner gets the same two lines, 12.5 and a*2 = 25, so the total of 37.5 is the same and
    // only the place where it arrives differs.
    for (TSFRowItem* owner : {qd, de, fx}) {
        TSFRowItem* root = Lines(owner,
            {{QStringLiteral("长"), QStringLiteral("a"), QStringLiteral("12.5"), 0},
                {QStringLiteral("倍"), QString(), QStringLiteral("a*2"), 0}});
        imp.RecalcGclMx(Line(root, 0));
        EXPECT_DOUBLE_EQ(Total(root), 37.5);
    }
    // The expression takes the total undivided. The unit's amount of 10 is applied only in the
    // quantity, 37.5 / 10 = 3.75.
    EXPECT_EQ(qd->GetPropAsString(fs.Qd.SlExpr), QStringLiteral("37.5"));
    EXPECT_DOUBLE_EQ(qd->GetPropAsFloat(fs.Qd.Sl), 3.75); // the bill's quantity follows in its unit
    EXPECT_EQ(de->GetPropAsString(fs.De.SlExpr), QStringLiteral("37.5"));
    // A norm and an analysed resource receive the total in three places: as the text of the
    // expression, as a number in SrSl, and with the flag IsSrSl switched on.
    EXPECT_TRUE(de->GetPropAsBoolean(fs.De.IsSrSl));
    EXPECT_DOUBLE_EQ(de->GetPropAsFloat(fs.De.SrSl), 37.5);
    EXPECT_EQ(fx->GetPropAsString(fs.FxGlj.HlExpr), QStringLiteral("37.5"));
    EXPECT_TRUE(fx->GetPropAsBoolean(fs.FxGlj.IsSrSl));
    EXPECT_DOUBLE_EQ(fx->GetPropAsFloat(fs.FxGlj.SrSl), 37.5);
}

TEST_F(GclMxTest, AFailingFormulaLeavesTheOwnerAlone)
{
    // Here a is the line above with the value 3, and s is the failing line's own code.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("a*x"), QStringLiteral("含未知代码:x")},
        {QStringLiteral("(a+1"), QStringLiteral("括号不配对")},
        {QStringLiteral("a/0"), QStringLiteral("除数为零")},
        {QStringLiteral("s+1"), QStringLiteral("引用自身代码:s")},
    };
    for (const auto& [bds, fault] : cases) {
        SCOPED_TRACE(bds.left(20).toStdString());
        TSFRowItem* owner = b.Fb(dw, QStringLiteral("102"));
        // The quantity 70 matches no total that could come out below, so any push to the division
        // would show.
        b.Set(owner, {{fs.Fb.Sl, 70.0}});
        // The second line starts with 5, so the 0 expected later proves that the stale value was
        // cleared.
        TSFRowItem* root = Lines(owner,
            {{QStringLiteral("长"), QStringLiteral("a"), QStringLiteral("3"), 0},
                {QStringLiteral("错"), QStringLiteral("s"), bds, 5}});
        // The line before the fault is still computed and stored. The partial total of 3 is not
        // passed on, and the division keeps its 70.
        imp.RecalcGclMx(Line(root, 0));
        EXPECT_DOUBLE_EQ(Jsz(root, 0), 3);
        EXPECT_DOUBLE_EQ(Jsz(root, 1), 0); // the failing line has no value
        EXPECT_TRUE(imp.LastRecalcErrMsg().contains(fault)) << imp.LastRecalcErrMsg().toStdString();
        EXPECT_DOUBLE_EQ(owner->GetPropAsFloat(fs.Fb.Sl), 70);
        // Mended, the next recalculation goes through to the owner.
        b.Set(Line(root, 1), {{g.Bds, QStringLiteral("a+1")}});
        // Starting at the mended line is enough, because the first one kept its 3: a+1 = 4 and 3 +
        // 4 = 7. The message of the failed run is gone after a run without faults.
        imp.RecalcGclMx(Line(root, 1));
        EXPECT_TRUE(imp.LastRecalcErrMsg().isEmpty());
        EXPECT_DOUBLE_EQ(owner->GetPropAsFloat(fs.Fb.Sl), 7);
    }
}

TEST_F(GclMxTest, LinesFromTexts)
{
    // The old line must disappear: the texts replace the existing lines and are not added to them.
    TSFRowItem* root = Lines(fb, {{QStringLiteral("旧"), QStringLiteral("a"), QStringLiteral("9"), 9}});
    imp.SetGclMxItems(root, {QStringLiteral("12.5"), QStringLiteral("abc"), QStringLiteral("(3+2)*2"),
                                QStringLiteral("(1")});
    ASSERT_EQ(root->Count(), 4);
    struct TExpect {
        // The text is kept as the formula even when it cannot be evaluated. Such a line gets the
        // value 0 and Lj off, so it takes no part in the total.
        QString Bds;
        double Jsz;
        bool Lj;
    };
    const std::vector<TExpect> expected = {{QStringLiteral("12.5"), 12.5, true}, {QStringLiteral("abc"), 0, false},
        {QStringLiteral("(3+2)*2"), 10, true}, {QStringLiteral("(1"), 0, false}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Bds(root, i), expected[i].Bds);
        EXPECT_DOUBLE_EQ(Jsz(root, i), expected[i].Jsz);
        EXPECT_EQ(Line(root, i)->GetPropAsBoolean(g.Lj), expected[i].Lj);
        EXPECT_TRUE(Line(root, i)->GetPropAsString(g.Code).isEmpty());
    }
    // Only the two good lines count: 12.5 + 10 = 22.5.
    EXPECT_DOUBLE_EQ(Total(root), 22.5);
    imp.SetGclMxItems(root, {});
    EXPECT_EQ(root->Count(), 0);
    imp.SetGclMxItems(qd, {QStringLiteral("1")}); // not a total row
    EXPECT_EQ(qd->Count(), 0);
}

// Result tells whether the requested total was reached. It can be false even though the lines were
// changed, so Values is compared in both situations.
struct TAdjustCase {
    const char* Name;
    std::vector<TLine> Lines;
    double Gcl;
    bool Result;
    std::vector<double> Values; // Jsz of the lines afterwards
    int Target;                 // the line whose formula became the adjusted value
};

TEST_F(GclMxTest, AdjustingToARequestedTotal)
{
    const QString sl = QStringLiteral("sl");
    const QString sz = QStringLiteral("数量");
    // The target is found by the code sl, then the name 数量, else it is the first line. It takes
    // what makes the total fit: sl + 2*sl = 60 gives 20, sl + 3*sl = 40 gives 10, 60 - 10 = 50.
    // With sl*sl the attempt ends at 60 + 3600 and fails. In the last case the two nameless lines
    // are dropped, leaving 60 - 2 = 58.
    const std::vector<TAdjustCase> cases = {
        {"sl line with a dependent line", {{{}, sl, QStringLiteral("10"), 10}, {{}, {}, QStringLiteral("sl*2"), 20}}, 60,
            true, {20, 40}, 0},
        {"factor from another line's code",
            {{{}, QStringLiteral("k"), QStringLiteral("3"), 3, false}, {{}, sl, QStringLiteral("1"), 1},
                {{}, {}, QStringLiteral("sl*k"), 3}},
            40, true, {3, 10, 30}, 1},
        {"quantity line after other lines",
            {{QStringLiteral("长"), {}, QStringLiteral("10"), 10}, {sz, {}, QStringLiteral("1"), 1}}, 60, true, {10, 50},
            1},
        {"formula after the target not following it",
            {{{}, sl, QStringLiteral("10"), 10}, {{}, {}, QStringLiteral("sl*sl"), 100}}, 60, false, {60, 3600}, 0},
        {"first line after tidying",
            {{QStringLiteral("长"), {}, QStringLiteral("5"), 5}, {{}, {}, QStringLiteral("3"), 3},
                {QStringLiteral("宽"), {}, QStringLiteral("2"), 2}, {{}, {}, QStringLiteral("4"), 4}},
            60, true, {58, 2}, 0},
    };
    int n = 0;
    for (const TAdjustCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSFRowItem* owner = b.Fb(dw, QStringLiteral("2%1").arg(++n));
        TSFRowItem* root = Lines(owner, c.Lines);
        EXPECT_EQ(imp.TryUpdateGclMx(root, c.Gcl), c.Result);
        std::vector<double> values;
        // The count is read after the adjustment, because tidying can remove lines.
        for (int i = 0; i < root->Count(); ++i)
            values.push_back(Jsz(root, i));
        EXPECT_EQ(values, c.Values);
        // The target's formula has become a plain number, so it converts directly and must equal
        // the line's value.
        EXPECT_DOUBLE_EQ(Bds(root, c.Target).toDouble(), c.Values[size_t(c.Target)]);
    }
    EXPECT_FALSE(imp.TryUpdateGclMx(b.GclMxHj(b.Fb(dw, QStringLiteral("301"))), 5)); // no lines
}

// Quantity details survive a save and reopen with their values, and the total is computed again.
TEST_F(GclMxTest, DetailsRoundTripThroughTheFile)
{
    auto project = NewProject(QStringLiteral("saved.kys"), {}, GclMxRegistry());
    const file_schema::TFields& f = project->Fields();
    {
        // The builder refers to the project, so the block ends its life before the project is
        // saved and closed.
        TPricingProjectBuilder pb(*project);
        TSFRowItem* division = pb.Fb(pb.DwGc(pb.DxGc(QStringLiteral("单项")), QStringLiteral("土建")), QStringLiteral("1"));
        pb.Set(pb.GclMx(division, QStringLiteral("长"), QStringLiteral("（3+2）*2"), 0), {{f.GclMx.Code, QStringLiteral("a")}});
        pb.GclMx(division, QStringLiteral("宽"), QStringLiteral("a/4"), 0, false);
        // The lines were created with the value 0. This run gives them 10 and 10/4 = 2.5, so that
        // there are results to save.
        project->GclMxImp()->RecalcGclMx(pb.GclMxHj(division)->GetChildren(0));
    }
    const QString path = SaveAndClose(project);
    auto reopened = Open(path, GclMxRegistry());
    ASSERT_TRUE(reopened);
    // The field table is taken anew from the reopened project; the earlier reference belongs to
    // the handler that was closed.
    const file_schema::TFields& f2 = reopened->Fields();
    // The first division of the project, loading rows on the way.
    std::function<TSFRowItem*(TSFRowItem*)> firstDivision = [&](TSFRowItem* row) -> TSFRowItem* {
        if (row->SFClassDef() == reopened->Class(ClassId::Fb))
            return row;
        // Children have to be loaded before they are counted; otherwise the search could pass over
        // rows that are still stubs.
        row->LoadStubs(false);
        for (int i = 0; i < row->Count(); ++i)
            if (TSFRowItem* found = firstDivision(row->GetChildren(i)))
                return found;
        return nullptr;
    };
    TSFRowItem* fb2 = firstDivision(reopened->QtGc());
    ASSERT_NE(fb2, nullptr);
    TSFRowItem* root2 = fb2->QueryAggObj(f2.Fb.GclMx);
    ASSERT_NE(root2, nullptr);
    ASSERT_EQ(root2->Count(), 2);
    EXPECT_EQ(root2->GetChildren(0)->GetPropAsString(f2.GclMx.Bds), QStringLiteral("（3+2）*2"));
    EXPECT_DOUBLE_EQ(root2->GetChildren(1)->GetPropAsFloat(f2.GclMx.Jsz), 2.5);
    // The total is 10 and not 12.5, which shows that the switched-off Lj of the second line was
    // saved as well.
    EXPECT_DOUBLE_EQ(root2->GetPropAsFloat(f2.GclMxHj.Jsz), 10);
    EXPECT_DOUBLE_EQ(fb2->GetPropAsFloat(f2.Fb.Sl), 10);
}

} // namespace gclmx_test
