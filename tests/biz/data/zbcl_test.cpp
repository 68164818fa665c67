// Tender materials over small projects: the codes handed out, responses of analysed resources
// (unit factors, content expressions, kinds) and their undoing, adding tender materials to a
// bill, and the automatic responder by name and model.
#include "../file_datahandle_test_helpers.h"
#include "uBizDataRegistry.h"
#include "uFileDataHelper_Resources.h"
#include "uFileDataImpNulls.h"
#include "uFileDataImpRegistry.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectBuilder_Resources.h"
#include "uSFDataSet.h"
#include "uZbClRep.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;
using file_schema::ClassId;

namespace {

// Products of plain numbers ("0.5*1.2"); anything else does not evaluate.
struct TZbClTestExpr final : ISFExpr {
    // The value starts at 1 because the parts are multiplied into it: "0.5*1.2" gives 0.5 and then
    // 0.6. An empty returned text means success. The first part that is not a number, an empty one
    // included, sets the value to 0 and returns the message.
    QString Calc(TSFRowItem*, const QString& expr, double& value, bool) override
    {
        value = 1;
        for (const QString& part : expr.split(u'*')) {
            bool ok = false;
            const double number = part.trimmed().toDouble(&ok);
            if (!ok) {
                value = 0;
                return u"[%1]: 无法识别的标识符"_s.arg(expr);
            }
            value *= number;
        }
        return {};
    }
    // A check is a calculation whose value is dropped, so both methods accept and refuse exactly
    // the same expressions.
    QString Check(TSFRowItem* row, const QString& expr, bool, bool includeSelf) override
    {
        double value = 0;
        return Calc(row, expr, value, includeSelf);
    }
};

// The members are built in the order they are declared, and each relies on earlier ones: the
// project takes the registry's address, the field references and the builder need the project, and
// the starting rows need the builder. Destruction runs backwards, so the project goes before the
// registry and the evaluator. Keep this order when adding members.
struct ZbClTest : PricingProjectTest {
    std::shared_ptr<TZbClTestExpr> expr = std::make_shared<TZbClTestExpr>();
    TFileDataImpRegistry registry = MakeRegistry();
    std::unique_ptr<TFileDataHandler> fd = NewProject(u"zbcl.kys"_s, {}, &registry);
    const file_schema::TFields& fs = fd->Fields();
    const file_schema::TFxGljFields& fx = fs.FxGlj;
    TPricingProjectBuilder b {*fd};
    TSFRowItem* dw = b.DwGc(b.DxGc(u"单项"_s), u"土建"_s, {.Kind = 1});
    TSFRowItem* fb = b.Fb(dw, u"101"_s);
    TSFRowItem* qd = b.Qd(fb, u"010101001001"_s, {.Sl = 2});
    TSFRowItem* de = b.De(qd, u"1-1"_s, {.Kind = 1});
    // Belongs to the project above and is valid only as long as that project lives.
    IZbClImp& rep = *fd->ZbClImp();

    TFileDataImpRegistry MakeRegistry()
    {
        TFileDataImpRegistry r;
        InstallBizDataImps(r);
        // Registered after the standard set so that the project's content expressions go to the
        // simple evaluator. The factory reads the member through the captured fixture, so every
        // project opened with this registry shares one evaluator, and the fixture must outlive
        // them.
        r.Register<TFileDataSlot::DeSlExpr>([this](TFileDataHandler&) { return expr; });
        return r;
    }
    // The defaults describe an ordinary material. The tests pass kind 3 for machines and mark 1
    // for a resource that is a tender material.
    TSFRowItem* Res(const QString& bh, const QString& mc, const QString& gg, const QString& dw, int kind = 2, int mark = 0)
    {
        return AddResource(b, bh,
            {{fs.Glj.Mc, mc}, {fs.Glj.Gg, gg}, {fs.Glj.Dw, dw}, {fs.Glj.Kind, kind}, {fs.Glj.GljMark, mark}});
    }
    // A line of the resource with its own name, model, unit and content.
    TSFRowItem* Line(TSFRowItem* parent, TSFRowItem* glj, const QString& hlExpr, int kind = 2, const QString& bj = {})
    {
        const auto& g = fs.Glj;
        TSFRowItem* line = AddFxGljLine(b, parent, glj->GetPropAsString(g.Bh), kind);
        // Hl is set from the expression's text, which works for a plain number; text such as "abc"
        // gives 0. The line therefore starts consistent without the evaluator being called.
        return b.Set(line, {{fx.Mc, glj->GetPropAsString(g.Mc)}, {fx.Gg, glj->GetPropAsString(g.Gg)},
            {fx.Dw, glj->GetPropAsString(g.Dw)}, {fx.HlExpr, hlExpr}, {fx.Hl, hlExpr.toDouble()}, {fx.Bj, bj}});
    }
    // A tender material of the bill's summary.
    TSFRowItem* Tender(TSFRowItem* bill, TSFRowItem* glj)
    {
        TSFRowItem* row = fd->GljHzImp()->AddHzRow(glj, bill, nullptr);
        // A non-fatal check, because the fatal ones return without a value and cannot be used in a
        // function that returns a row.
        EXPECT_NE(row, nullptr);
        return row;
    }
    QString Text(TSFRowItem* row, TSFRowField* field) const { return row->GetPropAsString(field); }
    // The group's summary category of the kind, made when missing.
    TSFRowItem* GroupLb(int kind)
    {
        // The root may be null when the group has no summary yet; the loop is then skipped and the
        // category is made at the end.
        TSFRowItem* root = b.QtGc()->QueryAggObj(fs.QtGc.GljHz);
        for (int i = 0; root && i < root->Count(); ++i)
            if (root->GetChildren(i)->GetPropAsInteger(fs.GljLb.Kind) == kind)
                return root->GetChildren(i);
        return b.AddTo(b.QtGc(), fs.QtGc.GljHz, ClassId::GljLb, {{fs.GljLb.Kind, kind}});
    }
};

} // namespace

// ---- codes

TEST_F(ZbClTest, CodesStartAtOneAndSkipTakenCodesOfTheSameWidth)
{
    EXPECT_EQ(rep.GetNextZbClBh(), u"_ZBCL001"_s);
    EXPECT_EQ(rep.GetNextZbJxBh(), u"_ZBJX001"_s);
    // Asking for a code does not reserve it. The next number is handed out once a resource carries
    // the code, which is also why the machine code is still 001 when asked for a second time
    // below.
    Res(u"_ZBCL001"_s, u"钢筋"_s, {}, u"t"_s, 2, 1);
    EXPECT_EQ(rep.GetNextZbClBh(), u"_ZBCL002"_s);
    Res(u"_ZBCL002"_s, u"水泥"_s, {}, u"t"_s, 2, 1);
    EXPECT_EQ(rep.GetNextZbClBh(), u"_ZBCL003"_s);
    EXPECT_EQ(rep.GetNextZbJxBh(), u"_ZBJX001"_s);
}

TEST_F(ZbClTest, TheLastMarkedGroupRowIsTheStartOfTheSearch)
{
    struct Case {
        const char* last;
        int mark;
        const char* expected;
    };
    const Case cases[] = {
        {"_ZBCL", 1, "_ZBCL001"}, // bare prefix: as the first code
        {"_ZBCL0007", 1, "_ZBCL0008"}, // taken: the next free number of its width
        {"_ZBCL010", 0, "_ZBCL001"}, // unmarked rows do not count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        // A summary row takes its marks from its resource.
        Res(QString::fromUtf8(c.last), u"m"_s, {}, u"t"_s, 2, c.mark);
        // The row goes into the category of kind 2, where it is the last one, and so serves as the
        // start of the search. With "_ZBCL0007" the four-digit width is kept and the next code is
        // "_ZBCL0008".
        TSFRowItem* row = b.Add(GroupLb(2), ClassId::GljHz, {{fs.GljHz.Bh, QString::fromUtf8(c.last)}, {fs.GljHz.GljMark, c.mark}});
        EXPECT_EQ(rep.GetNextZbClBh(), QString::fromUtf8(c.expected));
        // The row has to go, or it would still be in the category when the next case runs. The
        // resources of earlier cases stay, but their codes do not collide with the expected ones.
        TSFRowItemHelper::RemoveFromParent(row);
    }
    // A taken candidate goes on to the next free number of its width.
    b.Add(GroupLb(2), ClassId::GljHz, {{fs.GljHz.Bh, u"_ZBCL005"_s}, {fs.GljHz.GljMark, 1}});
    Res(u"_ZBCL005"_s, u"a"_s, {}, u"t"_s, 2, 1);
    Res(u"_ZBCL006"_s, u"b"_s, {}, u"t"_s, 2, 1);
    // The search goes upwards from 005, passes the taken 006 and stops at 007. The free numbers
    // 001 to 004 below the start are not used.
    EXPECT_EQ(rep.GetNextZbClBh(), u"_ZBCL007"_s);
}

// ---- responses

TEST_F(ZbClTest, ResponseKeepsTheFormerValuesAndScalesTheContentByTheFactor)
{
    TSFRowItem* c1 = Res(u"C001"_s, u"钢筋"_s, u"HRB400"_s, u"t"_s);
    TSFRowItem* zc = Res(u"C002"_s, u"管材"_s, u"DN100"_s, u"m"_s);
    TSFRowItem* zb = Res(u"_ZBCL001"_s, u"钢筋"_s, u"HRB400"_s, u"kg"_s, 2, 1);
    // Two equal lines of the same resource, so that a factor of 1 and a factor of 1.2 can be
    // compared from the same starting content.
    TSFRowItem* one = Line(de, c1, u"0.5"_s);
    TSFRowItem* scaled = Line(de, c1, u"0.5"_s);
    TSFRowItem* main = Line(de, zc, u"2"_s, 4);

    // With a factor of 1 the expression stays "0.5" and no "*1" is appended, while code, kind,
    // unit and expression from before are still kept in the Xyq fields.
    rep.Resp(zb, one, 1.0);
    EXPECT_EQ(Text(one, fx.Bh), u"_ZBCL001"_s);
    EXPECT_EQ(Text(one, fx.Dw), u"kg"_s);
    EXPECT_EQ(Text(one, fx.HlExpr), u"0.5"_s);
    EXPECT_EQ(Text(one, fx.XyqBh), u"C001"_s);
    EXPECT_EQ(one->GetPropAsInteger(fx.XyqKind), 2);
    EXPECT_EQ(Text(one, fx.XyqDw), u"t"_s);
    EXPECT_EQ(Text(one, fx.XyqHlExpr), u"0.5"_s);

    rep.Resp(zb, scaled, 1.2);
    // The factor is appended as text and the result is then evaluated, 0.5 * 1.2 = 0.6. The kept
    // former expression has no factor, so undoing needs no division.
    EXPECT_EQ(Text(scaled, fx.HlExpr), u"0.5*1.2"_s);
    EXPECT_DOUBLE_EQ(scaled->GetPropAsFloat(fx.Hl), 0.6);
    EXPECT_EQ(Text(scaled, fx.XyqHlExpr), u"0.5"_s);

    // A main material keeps its kind.
    rep.Resp(zb, main, 1.0);
    // The tender material has kind 2, yet the line stays at 4: the code is exchanged but the kind
    // is not.
    EXPECT_EQ(main->GetPropAsInteger(fx.Kind), 4);
    EXPECT_EQ(Text(main, fx.Bh), u"_ZBCL001"_s);
}

TEST_F(ZbClTest, AResponseWhoseExpressionDoesNotEvaluateIsRefused)
{
    TSFRowItem* c1 = Res(u"C001"_s, u"钢筋"_s, u"HRB400"_s, u"t"_s);
    TSFRowItem* zb = Res(u"_ZBCL001"_s, u"钢筋"_s, u"HRB400"_s, u"kg"_s, 2, 1);
    TSFRowItem* bad = Line(de, c1, u"abc"_s);

    // The factor would turn the content into "abc*1.2", which the evaluator rejects. The response
    // must then leave the line entirely as it was, with no new code or unit beside an old
    // expression and no former code recorded.
    rep.Resp(zb, bad, 1.2);
    EXPECT_EQ(Text(bad, fx.Bh), u"C001"_s);
    EXPECT_EQ(Text(bad, fx.XyqBh), QString());
    EXPECT_EQ(Text(bad, fx.Dw), u"t"_s);
    EXPECT_EQ(Text(bad, fx.HlExpr), u"abc"_s);
}

TEST_F(ZbClTest, ResponseOfACodeConvertsUnitsAndUnknownPairsCountAsOne)
{
    // The key is in upper case although the rows say "t" and "kg", so the units are looked up
    // without regard to case.
    host->UnitFactors.insert(u"T>KG"_s, 1000);
    TSFRowItem* c1 = Res(u"C001"_s, u"钢筋"_s, u"HRB400"_s, u"t"_s);
    TSFRowItem* c2 = Res(u"C002"_s, u"钢筋"_s, u"HRB400"_s, u"根"_s);
    TSFRowItem* zb = Res(u"_ZBCL001"_s, u"钢筋"_s, u"HRB400"_s, u"kg"_s, 2, 1);
    TSFRowItem* inT = Line(de, c1, u"0.5"_s);
    TSFRowItem* direct = Line(qd, c1, u"0.25"_s);
    TSFRowItem* other = Line(de, c2, u"3"_s);
    TSFRowItem* hz = Tender(qd, zb);

    // Responds every line of the bill with this code, both below a norm and directly below the
    // bill: 0.5*1000 = 500 for the first. The line of C002 is left alone.
    rep.Resp(qd, hz, u"C001"_s);
    EXPECT_EQ(Text(inT, fx.HlExpr), u"0.5*1000"_s);
    EXPECT_DOUBLE_EQ(inT->GetPropAsFloat(fx.Hl), 500);
    EXPECT_EQ(Text(direct, fx.HlExpr), u"0.25*1000"_s);
    EXPECT_EQ(Text(other, fx.Bh), u"C002"_s);

    // No factor from 根 to kg is known, so it counts as 1 and the expression stays "3" without an
    // appended factor.
    rep.Resp(qd, hz, u"C002"_s);
    EXPECT_EQ(Text(other, fx.Bh), u"_ZBCL001"_s);
    EXPECT_EQ(Text(other, fx.HlExpr), u"3"_s);
}

// ---- undoing responses

TEST_F(ZbClTest, RestoringBringsBackCodeKindUnitAndContent)
{
    TSFRowItem* c1 = Res(u"C001"_s, u"钢筋"_s, u"HRB400"_s, u"t"_s);
    TSFRowItem* zb = Res(u"_ZBCL001"_s, u"钢筋"_s, u"HRB400"_s, u"kg"_s, 2, 1);
    TSFRowItem* line = Line(de, c1, u"0.5"_s);
    rep.Resp(zb, line, 1.2);
    ASSERT_EQ(Text(line, fx.Bh), u"_ZBCL001"_s);

    // Content and unit return to their former values, with Hl going from 0.6 back to 0.5, and the
    // Xyq fields are emptied. A line with an empty XyqBh counts as not responded.
    rep.RestoreFxGlj(line);
    EXPECT_EQ(Text(line, fx.Bh), u"C001"_s);
    EXPECT_EQ(Text(line, fx.Dw), u"t"_s);
    EXPECT_EQ(Text(line, fx.HlExpr), u"0.5"_s);
    EXPECT_DOUBLE_EQ(line->GetPropAsFloat(fx.Hl), 0.5);
    EXPECT_EQ(Text(line, fx.XyqBh), QString());
    EXPECT_EQ(line->GetPropAsInteger(fx.XyqKind), 0);
    EXPECT_EQ(Text(line, fx.XyqDw), QString());
    EXPECT_EQ(Text(line, fx.XyqHlExpr), QString());

    // Without a former unit only the code and kind come back.
    b.Set(line, {{fx.Bh, u"_ZBCL001"_s}, {fx.XyqBh, u"C001"_s}, {fx.XyqKind, 4}, {fx.HlExpr, u"7"_s}});
    // The former unit was emptied by the first restore and is not set again here, so the content
    // "7" stays while C001 and kind 4 come back.
    rep.RestoreFxGlj(line);
    EXPECT_EQ(Text(line, fx.Bh), u"C001"_s);
    EXPECT_EQ(line->GetPropAsInteger(fx.Kind), 4);
    EXPECT_EQ(Text(line, fx.HlExpr), u"7"_s);
}

TEST_F(ZbClTest, AFormerResourceThatIsATenderMaterialComesBackWithoutTenderMarks)
{
    // Tender material + main material + tender machine bits (1 + 4 + 8) on the former resource.
    TSFRowItem* former = Res(u"C009"_s, u"砂"_s, u"中砂"_s, u"m3"_s, 2, 13);
    TSFRowItem* zb = Res(u"_ZBCL001"_s, u"砂"_s, u"中砂"_s, u"m3"_s, 2, 1);
    TSFRowItem* line = Line(de, former, u"1"_s);
    rep.Resp(zb, line, 1.0);

    TSFRowItem* back = rep.FindXyqGljRow(line);
    ASSERT_NE(back, nullptr);
    // The marked resource itself is not returned; the answer is another row with the same name.
    EXPECT_NE(back, former);
    // The mask 13 covers the bits 1, 4 and 8 set above, so all three have to be off in the
    // returned row.
    EXPECT_EQ(back->GetPropAsInteger(fs.Glj.GljMark) & 13, 0);
    EXPECT_EQ(back->GetPropAsString(fs.Glj.Mc), u"砂"_s);

    // A former resource without the tender mark is itself the answer; no code at all: none.
    TSFRowItem* plain = Res(u"C010"_s, u"石"_s, {}, u"m3"_s);
    TSFRowItem* other = Line(de, plain, u"1"_s);
    rep.Resp(zb, other, 1.0);
    EXPECT_EQ(rep.FindXyqGljRow(other), plain);
    // A line that carries a tender code but no former code has nothing to go back to.
    TSFRowItem* bare = b.Add(de, ClassId::FxGlj, {{fx.Bh, u"_ZBCL001"_s}, {fx.Kind, 2}});
    EXPECT_EQ(rep.FindXyqGljRow(bare), nullptr);
}

TEST_F(ZbClTest, CancellingRestoresTheMarkedLinesThatPassTheTest)
{
    TSFRowItem* c1 = Res(u"C001"_s, u"钢筋"_s, {}, u"t"_s);
    TSFRowItem* c2 = Res(u"C002"_s, u"水泥"_s, {}, u"t"_s);
    TSFRowItem* zb1 = Res(u"_ZBCL001"_s, u"钢筋"_s, {}, u"t"_s, 2, 1);
    TSFRowItem* zb2 = Res(u"_ZBCL002"_s, u"水泥"_s, {}, u"t"_s, 2, 1);
    // Each call adds three new lines: the first and third answer _ZBCL001, one below the norm and
    // one directly below the bill, and the second answers _ZBCL002. Lines from an earlier call
    // stay in the bill.
    auto respond = [&] {
        QList<TSFRowItem*> lines {Line(de, c1, u"1"_s), Line(de, c2, u"1"_s), Line(qd, c1, u"1"_s)};
        rep.Resp(zb1, lines[0], 1.0);
        rep.Resp(zb2, lines[1], 1.0);
        rep.Resp(zb1, lines[2], 1.0);
        for (TSFRowItem* line : lines)
            EXPECT_TRUE(IsFxGljMarked(*fd, line)) << Text(line, fx.Bh).toStdString();
        return lines;
    };
    QList<TSFRowItem*> lines = respond();
    // The filter here is the tender material's code, so the line of _ZBCL002 keeps its response.
    rep.CancelAllResp(qd, u"_ZBCL001"_s);
    EXPECT_EQ(Text(lines[0], fx.Bh), u"C001"_s);
    EXPECT_EQ(Text(lines[1], fx.Bh), u"_ZBCL002"_s);
    EXPECT_EQ(Text(lines[2], fx.Bh), u"C001"_s);
    // Cancelling must close every business state it opened before it returns.
    EXPECT_TRUE(fd->BizStates().IsEmpty());

    // CancelResp filters by the former code instead: C002 is what the line had before it became
    // _ZBCL002.
    rep.CancelResp(qd, u"C002"_s);
    EXPECT_EQ(Text(lines[1], fx.Bh), u"C002"_s);

    lines = respond();
    // An empty code means no filter, so the lines of both tender materials are restored in one
    // call.
    rep.CancelAllResp(qd, QString());
    for (TSFRowItem* line : lines) {
        EXPECT_FALSE(IsFxGljMarked(*fd, line));
        EXPECT_EQ(Text(line, fx.XyqBh), QString());
    }
}

// ---- adding tender materials

TEST_F(ZbClTest, InsertAtMarksMaterialsAndMachinesAndAnswersTheSummaryRow)
{
    TSFRowItem* c1 = Res(u"C001"_s, u"钢筋"_s, u"HRB400"_s, u"t"_s);
    TSFRowItem* j1 = Res(u"J001"_s, u"挖掘机"_s, u"1m3"_s, u"台班"_s, 3);

    TSFRowItem* material = rep.InsertAt(qd, c1, dgkCl, 0);
    ASSERT_NE(material, nullptr);
    const int marks = material->GetPropAsInteger(fs.GljHz.GljMark);
    // Bits 1 and 4 must both be set, so the mask is compared with 5; a test for non-zero would
    // accept either bit alone.
    EXPECT_EQ(marks & 5, 5);
    EXPECT_EQ(material->GetPropAsString(fs.GljHz.Mc), u"钢筋"_s);
    // A second insert of the same resource makes another tender material, not the same row.
    TSFRowItem* again = rep.InsertAt(qd, c1, dgkCl, 0);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, material);

    // The call passes the same dgkCl as for the material, but the resource has kind 3, and the new
    // row gets the machine bit 8.
    TSFRowItem* machine = rep.InsertAt(qd, j1, dgkCl, 0);
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(machine->GetPropAsInteger(fs.GljHz.GljMark) & 8, 8);

    // A null resource still adds a tender material, with an empty name, whereas a null bill gives
    // null because there is nowhere to add it.
    TSFRowItem* empty = rep.InsertAt(qd, nullptr, dgkCl, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetPropAsString(fs.GljHz.Mc), QString());
    EXPECT_EQ(rep.InsertAt(nullptr, c1, dgkCl, 0), nullptr);
}

// ---- automatic response

TEST_F(ZbClTest, AutomaticResponseMatchesNameAndModelOfTheBillsTenderMaterials)
{
    TSFRowItem* c1 = Res(u"C001"_s, u"钢筋"_s, u"HRB400"_s, u"t"_s);
    TSFRowItem* c2 = Res(u"C002"_s, u"钢筋"_s, u"HRB335"_s, u"t"_s);
    // Name and model equal the tender material's, so what keeps this resource from being matched
    // is its kind, 3 for a machine.
    TSFRowItem* j1 = Res(u"J001"_s, u"钢筋"_s, u"HRB400"_s, u"t"_s, 3);
    TSFRowItem* zb = Res(u"_ZBCL001"_s, u"钢筋"_s, u"HRB400"_s, u"t"_s, 2, 1);
    Tender(qd, zb);
    TSFRowItem* match = Line(de, c1, u"1"_s);
    TSFRowItem* otherSpec = Line(de, c2, u"1"_s);
    TSFRowItem* machine = Line(de, j1, u"1"_s, 3);
    // Mark texts come with the resource.
    TSFRowItem* c3 = b.Set(Res(u"C003"_s, u"钢筋"_s, u"HRB400"_s, u"t"_s), {{fs.Glj.Bj, u"A"_s}});
    TSFRowItem* c4 = b.Set(Res(u"C004"_s, u"钢筋"_s, u"HRB400"_s, u"t"_s), {{fs.Glj.Bj, u"s"_s}});
    // The two marked lines match in name, model, unit and kind; their mark texts "A" and "s" are
    // the one difference from the line that is responded.
    TSFRowItem* markedA = Line(de, c3, u"1"_s, 2, u"A"_s);
    TSFRowItem* supplied = Line(de, c4, u"1"_s, 2, u"s"_s);
    TSFRowItem* direct = Line(qd, c1, u"1"_s);

    std::shared_ptr<IZbClAutoResper> auto_ = rep.BuildAutoResper();
    ASSERT_NE(auto_, nullptr);
    auto_->ExecuteQd(qd);
    // Lines below a norm and directly below the bill are both reached by one call on the bill.
    EXPECT_EQ(Text(match, fx.Bh), u"_ZBCL001"_s);
    EXPECT_EQ(Text(direct, fx.Bh), u"_ZBCL001"_s);
    // The same name with the model HRB335 is not enough: name and model must both agree.
    EXPECT_EQ(Text(otherSpec, fx.Bh), u"C002"_s);
    EXPECT_EQ(Text(machine, fx.Bh), u"J001"_s);
    EXPECT_EQ(Text(markedA, fx.Bh), u"C003"_s);
    EXPECT_EQ(Text(supplied, fx.Bh), u"C004"_s);
}

TEST_F(ZbClTest, EveryBillCallUsesThatBillsOwnTenderMaterials)
{
    TSFRowItem* qd2 = b.Qd(fb, u"010101001002"_s, {.Sl = 1});
    TSFRowItem* de2 = b.De(qd2, u"1-2"_s, {.Kind = 1});
    TSFRowItem* c1 = Res(u"C001"_s, u"钢筋"_s, u"HRB400"_s, u"t"_s);
    TSFRowItem* c2 = Res(u"C002"_s, u"水泥"_s, u"P.O42.5"_s, u"t"_s);
    TSFRowItem* zb1 = Res(u"_ZBCL001"_s, u"钢筋"_s, u"HRB400"_s, u"t"_s, 2, 1);
    TSFRowItem* zb2 = Res(u"_ZBCL002"_s, u"水泥"_s, u"P.O42.5"_s, u"t"_s, 2, 1);
    Tender(qd, zb1);
    Tender(qd2, zb2);
    // Both bills get both resources but each has just one of the tender materials. If the
    // responder used the first bill's list for the second, rebar2 and not cement2 would change.
    TSFRowItem* rebar1 = Line(de, c1, u"1"_s);
    TSFRowItem* cement1 = Line(de, c2, u"1"_s);
    TSFRowItem* rebar2 = Line(de2, c1, u"1"_s);
    TSFRowItem* cement2 = Line(de2, c2, u"1"_s);

    // One responder serves all the calls below, so a list kept from an earlier call would show up
    // as a wrong match.
    std::shared_ptr<IZbClAutoResper> responder = rep.BuildAutoResper();
    responder->ExecuteQd(qd);
    responder->ExecuteQd(qd2);
    EXPECT_EQ(Text(rebar1, fx.Bh), u"_ZBCL001"_s);
    EXPECT_EQ(Text(cement1, fx.Bh), u"C002"_s);
    EXPECT_EQ(Text(rebar2, fx.Bh), u"C001"_s);
    EXPECT_EQ(Text(cement2, fx.Bh), u"_ZBCL002"_s);

    // A tender material added to the bill since the last call is seen by the next one.
    Tender(qd2, zb1);
    // The bill's summary is read again on this call: rebar2 did not match before and now gets the
    // tender material just added.
    responder->ExecuteQd(qd2);
    EXPECT_EQ(Text(rebar2, fx.Bh), u"_ZBCL001"_s);

    // A norm or a line alone: the bill above them is found.
    TSFRowItem* late = Line(de, c2, u"1"_s);
    Tender(qd, zb2);
    // Starts at the norm; the responder goes up to the bill to find its tender materials,
    // including the cement added just before.
    responder->ExecuteDe(de);
    EXPECT_EQ(Text(late, fx.Bh), u"_ZBCL002"_s);
    TSFRowItem* orphan = b.Add(b.GljRoot(), ClassId::Glj, {});
    // A resource row outside any bill has no tender materials to match. There is nothing to
    // compare; the call just has to return.
    responder->ExecuteFxGlj(orphan);
}

// ---- saved and reopened

TEST_F(ZbClTest, ResponsesAndTenderMarksSurviveSaveAndReopenAndCanStillBeUndone)
{
    host->UnitFactors.insert(u"T>KG"_s, 1000);
    // A separate project, because it is closed and reopened. It uses the fixture's registry, so
    // the same evaluator is in place.
    std::unique_ptr<TFileDataHandler> project = NewProject(u"roundtrip.kys"_s, {}, &registry);
    {
        // The inner scope ends the field reference and the builder before the project they refer
        // to is closed.
        const file_schema::TFields& pf = project->Fields();
        TPricingProjectBuilder pb {*project};
        TSFRowItem* bill = pb.Qd(pb.Fb(pb.DwGc(pb.DxGc(u"单项"_s), u"土建"_s, {.Kind = 1}), u"101"_s), u"010101001001"_s, {.Sl = 2});
        TSFRowItem* norm = pb.De(bill, u"1-1"_s, {.Kind = 1});
        AddResource(pb, u"C001"_s, {{pf.Glj.Mc, u"钢筋"_s}, {pf.Glj.Dw, u"t"_s}, {pf.Glj.Kind, 2}});
        TSFRowItem* zb = AddResource(pb, u"_ZBCL001"_s,
            {{pf.Glj.Mc, u"钢筋"_s}, {pf.Glj.Dw, u"kg"_s}, {pf.Glj.Kind, 2}, {pf.Glj.GljMark, 1}});
        TSFRowItem* line = AddFxGljLine(pb, norm, u"C001"_s, 2);
        pb.Set(line, {{pf.FxGlj.Dw, u"t"_s}, {pf.FxGlj.HlExpr, u"0.5"_s}, {pf.FxGlj.Hl, 0.5}});
        TSFRowItem* hz = project->GljHzImp()->AddHzRow(zb, bill, nullptr);
        ASSERT_NE(hz, nullptr);
        // Turns t into kg with the factor 1000, so that a converted expression, not just a changed
        // code, has to pass through the file.
        project->ZbClImp()->Resp(bill, hz, u"C001"_s);
    }
    const QString path = SaveAndClose(project);

    // The rows created before the save belong to the closed project; from here on bill and line
    // must be found again in the reopened tree.
    std::unique_ptr<TFileDataHandler> reopened = Open(path, &registry);
    ASSERT_NE(reopened, nullptr);
    const file_schema::TFxGljFields& rf = reopened->Fields().FxGlj;
    TSFRowItem* line = nullptr;
    TSFRowItem* bill = nullptr;
    // Recursion needs a named function object, hence std::function. The walk keeps the last row of
    // each type, which is unambiguous because the project has one bill and one line.
    std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* row) {
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* child = row->GetChildren(i);
            if (TdmlFileData::RowToFileType(child) == fotQd)
                bill = child;
            if (TdmlFileData::RowToFileType(child) == fotFxGlj)
                line = child;
            walk(child);
        }
    };
    walk(reopened->QtGc());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetPropAsString(rf.Bh), u"_ZBCL001"_s);
    EXPECT_EQ(line->GetPropAsString(rf.Dw), u"kg"_s);
    EXPECT_EQ(line->GetPropAsString(rf.HlExpr), u"0.5*1000"_s);
    EXPECT_DOUBLE_EQ(line->GetPropAsFloat(rf.Hl), 500);
    EXPECT_EQ(line->GetPropAsString(rf.XyqBh), u"C001"_s);
    EXPECT_EQ(line->GetPropAsString(rf.XyqDw), u"t"_s);
    EXPECT_EQ(line->GetPropAsString(rf.XyqHlExpr), u"0.5"_s);
    EXPECT_TRUE(IsFxGljMarked(*reopened, line));
    ASSERT_NE(bill, nullptr);
    // The bill's summary hangs on a field of the bill and is not met by the walk over children, so
    // it is fetched through that field.
    TSFRowItem* hz = reopened->GljHzImp()->FindHzRow(bill->QueryAggObj(reopened->Fields().Qd.GljHz), u"_ZBCL001"_s);
    ASSERT_NE(hz, nullptr);
    EXPECT_EQ(hz->GetPropAsInteger(reopened->Fields().GljHz.GljMark) & 1, 1);

    // Undoing now depends entirely on the Xyq values read from the file: "0.5" replaces
    // "0.5*1000", and Hl falls from 500 to 0.5.
    reopened->ZbClImp()->CancelAllResp(bill, QString());
    EXPECT_EQ(line->GetPropAsString(rf.Bh), u"C001"_s);
    EXPECT_EQ(line->GetPropAsString(rf.HlExpr), u"0.5"_s);
    EXPECT_DOUBLE_EQ(line->GetPropAsFloat(rf.Hl), 0.5);
}

TEST_F(ZbClTest, AnAlreadyAnalysedLineIsNeverResponded)
{
    TSFRowItem* mortar = Res(u"H001"_s, u"砂浆"_s, u"M5"_s, u"m3"_s);
    TSFRowItem* cement = Res(u"C001"_s, u"水泥"_s, u"P.O 42.5"_s, u"t"_s);
    TSFRowItem* zb = Res(u"_ZBCL001"_s, u"砂浆"_s, u"M5"_s, u"m3"_s, 2, 1);
    TSFRowItem* hz = Tender(qd, zb);
    // The resource rules analyse the mortar: its line with a composition is analysed.
    fs.Glj.NeedJpFx->OnCalcField = [mortar](TSFRowItem* row, TSFRowField*) { return TSVariant(row == mortar); };
    TSFRowItem* analysed = Line(de, mortar, u"1"_s);
    // This child gives the mortar line a composition, which together with the calculated NeedJpFx
    // makes it analysed.
    Line(analysed, cement, u"0.3"_s);
    // The same resource in another norm but without a composition, so it is not analysed although
    // NeedJpFx is true for it too.
    TSFRowItem* plain = Line(b.De(qd, u"1-2"_s, {.Kind = 1}), mortar, u"2"_s);
    // These are preconditions: if both lines had the same state, the checks at the end would prove
    // nothing.
    ASSERT_TRUE(analysed->GetPropAsBoolean(fx.IsFxed));
    ASSERT_FALSE(plain->GetPropAsBoolean(fx.IsFxed));

    // Directly, by code over the bill, and automatically: only the plain line answers.
    rep.Resp(zb, analysed, 1.2);
    // Both lines carry H001 and lie in this bill, so the analysed one has to be skipped line by
    // line, not by its code.
    rep.Resp(qd, hz, u"H001"_s);
    rep.BuildAutoResper()->ExecuteQd(qd);
    EXPECT_EQ(Text(analysed, fx.Bh), u"H001"_s);
    EXPECT_EQ(Text(analysed, fx.HlExpr), u"1"_s);
    EXPECT_TRUE(Text(analysed, fx.XyqBh).isEmpty());
    EXPECT_EQ(Text(plain, fx.Bh), u"_ZBCL001"_s);
    // The automatic run comes after the response by code and must not record _ZBCL001 as the
    // former code, which would make the return to H001 impossible.
    EXPECT_EQ(Text(plain, fx.XyqBh), u"H001"_s);
}
