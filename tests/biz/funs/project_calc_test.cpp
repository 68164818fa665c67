// A whole project recalculated by the engine from empty queues to quiescence: a group with two
// single projects and three units, each unit with bills of several norms and analysed resources,
// a lump-sum measure and day work, every level priced by a fee template of its own, with resource
// summaries on every bill and level. Every total is worked out again in the test from the entered
// rows alone (resource prices, contents, quantities, rates), level by level from the bottom, and
// compared with what the engine wrote.
// Then an edit, its undo and its redo each end at the totals a fresh full recalculation gives.
#include "pricing_calc_test_helpers.h"
#include "uCalcRowValues.h"
#include "uPricingBottomUp.h"
#include "uPricingProjectBuilder_Measures.h"
#include "uPricingProjectBuilder_Totals.h"
#include "uPricingProjectGenerator.h"

#include <cmath>
#include <map>

namespace {

// An analysed resource of a norm: resource code, kind, price and content.
struct TResourceLine {
    const char* Bh;
    TDeGljKind Kind;
    double Dj;
    double Hl;
};

struct TNormSpec {
    double Sl;
    std::vector<TResourceLine> Lines;
};

struct TBillSpec {
    double Sl;
    std::vector<TNormSpec> Norms;
};

struct TUnitSpec {
    int DxGc; // index of its single project
    double F1, F2; // bill template rates
    double Tax; // unit template rate
    std::vector<TBillSpec> Bills;
    double CsBase, CsFl; // lump-sum measure
    double JrgSl, JrgDj; // day work
};

// Three units over two single projects; the resources are shared between units at the same
// prices, with contents that differ from line to line.
const std::vector<TUnitSpec>& UnitSpecs()
{
    using K = TDeGljKind;
    static const std::vector<TUnitSpec> specs = {
        {0, 0.10, 0.09, 0.09,
            {
                TBillSpec {7, {TNormSpec {7, {{"R1", K::dgkRg, 112.5, 0.537}, {"M1", K::dgkCl, 333.33, 1.0235},
                                                {"J1", K::dgkJx, 812.47, 0.0468}}}}},
                TBillSpec {12.5,
                    {TNormSpec {5, {{"R1", K::dgkRg, 112.5, 1.2}, {"M2", K::dgkCl, 45.67, 3.3}}},
                        TNormSpec {7.5, {{"R2", K::dgkRg, 98.4, 0.25}, {"M1", K::dgkCl, 333.33, 0.111},
                                            {"J1", K::dgkJx, 812.47, 0.02}}}}},
            },
            1000, 2, 2, 50},
        {0, 0.12, 0.09, 0.09,
            {
                TBillSpec {3, {TNormSpec {3, {{"R2", K::dgkRg, 98.4, 2.05}, {"M2", K::dgkCl, 45.67, 10.4}}}}},
                TBillSpec {40, {TNormSpec {40, {{"R1", K::dgkRg, 112.5, 0.31}, {"M3", K::dgkCl, 7.89, 12.25},
                                                   {"J2", K::dgkJx, 1210.5, 0.013}}}}},
            },
            2500.5, 1.5, 3.5, 120.3},
        {1, 0.08, 0.03, 0.03,
            {
                TBillSpec {18, {TNormSpec {10, {{"R1", K::dgkRg, 112.5, 0.75}, {"M3", K::dgkCl, 7.89, 4.4}}},
                                   TNormSpec {8, {{"J2", K::dgkJx, 1210.5, 0.07}}}}},
            },
            800, 4, 1.25, 333.33},
    };
    return specs;
}

const char* const SummaryCodes[] = {"R1", "R2", "M1", "M2", "M3", "J1", "J2"};

struct WholeProjectTest : RowCalcTest {
    TSFRowItem* dxGc[2] = {};
    std::vector<TSFRowItem*> units;
    std::vector<std::vector<TSFRowItem*>> bills; // by unit
    std::vector<TSFRowItem*> jrgRows, csItems;
    std::vector<TSFRowItem*> leaves; // every row a full recalculation queues
    std::map<std::string, TSFRowItem*> firstLine; // the first analysed resource of each code

    WholeProjectTest()
    {
        TPricingGroupValues group;
        group.JjGf = jgk13Qd;
        group.WorkKind = fwkZb;
        group.PrecControl = true;
        group.ZhDjOnDe = false;
        group.NoAnyTrunc = true; // full precision: the recomputation below needs no rounding rules
        SetPricingGroup(*fd, group);
        dxGc[0] = b.DxGc(QStringLiteral("一标段"));
        dxGc[1] = b.DxGc(QStringLiteral("二标段"));
        b.Set(dxGc[1], {{f.DxGc.Fys, QStringLiteral("2")}});
        int u = 0;
        for (const TUnitSpec& spec : UnitSpecs())
            AddUnit(spec, u++);
        AddLevelTemplate(b, dxGc[0], QStringLiteral("DX1"), {{"hj", "合计", "E99"}});
        AddLevelTemplate(b, dxGc[1], QStringLiteral("DX2"), {{"hj", "合计", "E99"}});
        AddLevelTemplate(b, b.QtGc(), QStringLiteral("QT"), {{"hj", "合计", "E99"}});
        // The resource summaries of every bill, unit, single project and the group, as the
        // summary rules build them from the analysed resources.
        // Each line's quantity is its content times its norm's quantity factor.
        std::vector<TSFRowItem*> lines;
        for (TSFRowItem* row : leaves)
            if (TdmlFileData::RowToFileType(row) == fotFxGlj)
                lines.push_back(row);
            else if (TdmlFileData::RowToFileType(row) == fotDe)
                fd->DeImp()->UpdateSlYz(row, false);
        fd->GljHzImp()->BuildHzRows(lines);
    }
    // The summary row of `code` in the summary of `owner` (a bill or a project level).
    TSFRowItem* SummaryOf(TSFRowItem* owner, const char* code) const
    {
        return fd->GljHzImp()->FindHzRow(
            owner->QueryAggObj(owner->GetFieldByName(QStringLiteral("GljHz"))), QString::fromLatin1(code));
    }
    void AddUnit(const TUnitSpec& spec, int u)
    {
        TSFRowItem* dw = b.DwGc(dxGc[spec.DxGc], QStringLiteral("单位%1").arg(u), {.Kind = int(dgkTj), .JfMs = 2});
        units.push_back(dw);
        AddLevelTemplate(b, dw, QStringLiteral("DW%1").arg(u),
            {{"fbfx", "分部分项工程费", "E10"}, {"cs", "措施项目费", "E21"}, {"qt", "其他项目费", "E22"},
                {"sj", "税金", "(R1+R2+R3)*F1"}, {"hj", "合计", "R1+R2+R3+R4"}},
            {{"F1", spec.Tax}});
        TSFRowItem* mb = AddFeeTemplate(b, dw, QStringLiteral("QD%1").arg(u), QStringLiteral("清单取费"),
            QStringLiteral("default"), {{"F1", spec.F1}, {"F2", spec.F2}});
        const std::pair<const char*, const char*> items[]
            = {{"zjf", "E1"}, {"gl", "R1*F1"}, {"sj", "(R1+R2)*F2"}, {"hj", "R1+R2+R3"}};
        for (const auto& item : items)
            b.Set(b.FyXm(mb, QString::fromLatin1(item.first), QString::fromLatin1(item.second)),
                {{f.FyXm.Bh, QString::fromLatin1(item.first)}});
        TSFRowItem* fb = b.Fb(dw, QStringLiteral("01"), QStringLiteral("土方工程"));
        bills.emplace_back();
        int n = 0;
        for (const TBillSpec& bill : spec.Bills) {
            TSFRowItem* qd = b.Qd(fb, QStringLiteral("0101010010%1").arg(++n, 2, 10, QLatin1Char('0')),
                {.Dw = QStringLiteral("m3"), .Sl = bill.Sl});
            UseFeeTemplate(b, qd, mb);
            bills.back().push_back(qd);
            int m = 0;
            for (const TNormSpec& norm : bill.Norms) {
                TSFRowItem* de = b.De(qd, QStringLiteral("1-%1").arg(++m), {.Kind = int(dgkTj), .Sl = norm.Sl});
                b.Set(de, {{f.De.Dw, QStringLiteral("m3")}, {f.De.SlExpr, QString::number(norm.Sl)},
                              {f.De.TzSl, norm.Sl}});
                for (const TResourceLine& line : norm.Lines) {
                    TSFRowItem* fx = AddPricedFxGlj(b, de, QString::fromLatin1(line.Bh), int(line.Kind), line.Dj, line.Hl,
                        line.Kind == TDeGljKind::dgkRg ? QStringLiteral("工日") : QStringLiteral("kg"));
                    firstLine.emplace(line.Bh, fx);
                    leaves.push_back(fx);
                }
                leaves.push_back(de);
            }
            leaves.push_back(qd);
        }
        TSFRowItem* xm = AddZjCsXm(b, AddZjCsFl(b, dw, 0), QString::number(spec.CsBase), spec.CsFl);
        TSFRowItem* jrg = AddJrg(b, AddQtXmFl(b, AddQtXm(b, dw), 3), 1, spec.JrgSl, spec.JrgDj);
        csItems.push_back(xm);
        jrgRows.push_back(jrg);
        leaves.push_back(xm);
        leaves.push_back(jrg);
    }

    // Every leaf queued from empty queues, run to quiescence.
    void FullRecalc()
    {
        ds.Tasks().SetDisableTask(false);
        for (TSFRowItem* row : leaves)
            ds.Tasks().PostCalc(row, ctcDefault, ds.Tasks().BuildCalcTag(0, row->SFParent(), row), false);
        ASSERT_TRUE(ds.Tasks().ProcessTasks());
        ASSERT_FALSE(ds.Tasks().HaveUnFinishedTask());
    }
    double Q(TSFRowItem* row, const char* name) const { return calcrow::FloatOf(row, QString::fromLatin1(name)); }

    // What the engine wrote at every level, in one list for exact comparisons.
    std::vector<double> Totals() const
    {
        std::vector<double> t;
        for (size_t u = 0; u < units.size(); ++u) {
            for (TSFRowItem* qd : bills[u])
                t.push_back(Q(qd, "Zj"));
            for (const char* name : {"FbFxFy", "Csf", "QtXmf", "Zj"})
                t.push_back(Q(units[u], name));
        }
        for (TSFRowItem* dx : dxGc)
            t.push_back(Q(dx, "Zj"));
        for (TSFRowItem* owner : {units[0], units[1], units[2], dxGc[0], dxGc[1], b.QtGc()})
            for (const char* code : SummaryCodes)
                if (TSFRowItem* row = SummaryOf(owner, code)) {
                    t.push_back(V(row, f.GljHz.Sl));
                    t.push_back(V(row, f.GljHz.Hj));
                }
        t.push_back(Q(b.QtGc(), "Zj"));
        return t;
    }
};

// The totals worked out from the entered rows.
struct TExpectedUnit {
    std::vector<double> BillE1, BillZj, BillRgf, BillClf, BillJxf;
    double FbFxFy = 0, Csf = 0, QtXmf = 0, Zj = 0;
};

TExpectedUnit Recompute(const TUnitSpec& spec)
{
    TExpectedUnit e;
    for (const TBillSpec& bill : spec.Bills) {
        // A norm's unit prices by kind are its contents times the resource prices; its total
        // is the unit price times its quantity; the bill totals its norms.
        TKindAmounts amounts;
        for (const TNormSpec& norm : bill.Norms) {
            TKindAmounts unitPrice;
            for (const TResourceLine& line : norm.Lines)
                unitPrice.Add(int(line.Kind), line.Hl * line.Dj);
            amounts += unitPrice.Times(norm.Sl);
        }
        const double zj = BillTemplateTotal(amounts.Sum(), spec.F1, spec.F2);
        e.BillE1.push_back(amounts.Sum());
        e.BillRgf.push_back(amounts.Rgf);
        e.BillClf.push_back(amounts.Clf);
        e.BillJxf.push_back(amounts.Jxf);
        e.BillZj.push_back(zj);
        e.FbFxFy += zj;
    }
    e.Csf = spec.CsBase * spec.CsFl / 100;
    e.QtXmf = spec.JrgSl * spec.JrgDj;
    e.Zj = (e.FbFxFy + e.Csf + e.QtXmf) * (1 + spec.Tax);
    return e;
}

double Round2(double v)
{
    return std::round(v * 100) / 100;
}

} // namespace

TEST_F(WholeProjectTest, AFullRecalculationAgreesWithTheBottomUpRecomputation)
{
    FullRecalc();
    EXPECT_EQ(fd->CalcDiagnostics().Count(), 0);
    const double rel = 1e-11;
    double dx[2] = {0, 0};
    double dxCsf[2] = {0, 0}, dxQtXmf[2] = {0, 0};
    for (size_t u = 0; u < units.size(); ++u) {
        SCOPED_TRACE("unit " + std::to_string(u));
        const TUnitSpec& spec = UnitSpecs()[u];
        const TExpectedUnit e = Recompute(spec);
        for (size_t i = 0; i < bills[u].size(); ++i) {
            SCOPED_TRACE("bill " + std::to_string(i));
            TSFRowItem* qd = bills[u][i];
            EXPECT_TRUE(Close(Q(qd, "Rgf"), e.BillRgf[i], rel));
            EXPECT_TRUE(Close(Q(qd, "Clf"), e.BillClf[i], rel));
            EXPECT_TRUE(Close(Q(qd, "Jxf"), e.BillJxf[i], rel));
            EXPECT_TRUE(Close(Q(qd, "Dj"), e.BillE1[i] / spec.Bills[i].Sl, rel));
            EXPECT_TRUE(Close(Q(qd, "ZhDj"), e.BillZj[i] / spec.Bills[i].Sl, rel));
            EXPECT_TRUE(Close(Q(qd, "Zj"), e.BillZj[i], rel));
        }
        TSFRowItem* fbFx = b.FbFx(units[u]);
        EXPECT_TRUE(Close(Q(fbFx, "Zj"), e.FbFxFy, rel));
        EXPECT_TRUE(Close(Q(units[u], "FbFxFy"), e.FbFxFy, rel));
        EXPECT_TRUE(Close(Q(units[u], "Csf"), e.Csf, rel));
        EXPECT_TRUE(Close(Q(units[u], "QtXmf"), e.QtXmf, rel));
        EXPECT_TRUE(Close(Q(csItems[u], "Hj"), e.Csf, rel));
        EXPECT_TRUE(Close(Q(units[u], "Zj"), e.Zj, rel));
        dx[spec.DxGc] += e.Zj;
        dxCsf[spec.DxGc] += e.Csf;
        dxQtXmf[spec.DxGc] += e.QtXmf;
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("single project " + std::to_string(i));
        EXPECT_TRUE(Close(Q(dxGc[i], "DwGcHj"), dx[i], rel));
        EXPECT_TRUE(Close(Q(dxGc[i], "Zj"), dx[i], rel));
        EXPECT_TRUE(Close(Q(dxGc[i], "DwGcCsf"), dxCsf[i], rel));
        EXPECT_TRUE(Close(Q(dxGc[i], "DwGcQtXmf"), dxQtXmf[i], rel));
    }
    // The summaries: each code's quantity (content times norm quantity) and amount (quantity
    // times price) summed over the unit's lines, the units' in their single project, the single
    // projects' by their copy counts in the group.
    std::map<std::string, double> groupSl, groupHj;
    for (int x = 0; x < 2; ++x) {
        std::map<std::string, double> dxSl, dxHj;
        for (size_t u = 0; u < units.size(); ++u) {
            if (UnitSpecs()[u].DxGc != x)
                continue;
            std::map<std::string, double> sl, hj;
            for (const TBillSpec& bill : UnitSpecs()[u].Bills)
                for (const TNormSpec& norm : bill.Norms)
                    for (const TResourceLine& line : norm.Lines) {
                        sl[line.Bh] += line.Hl * norm.Sl;
                        hj[line.Bh] += line.Hl * norm.Sl * line.Dj;
                    }
            for (const auto& [code, quantity] : sl) {
                SCOPED_TRACE("unit " + std::to_string(u) + " " + code);
                TSFRowItem* row = SummaryOf(units[u], code.c_str());
                ASSERT_NE(row, nullptr);
                EXPECT_TRUE(Close(V(row, f.GljHz.Sl), quantity, rel));
                EXPECT_TRUE(Close(V(row, f.GljHz.Hj), hj[code], rel));
                dxSl[code] += quantity;
                dxHj[code] += hj[code];
            }
        }
        for (const auto& [code, quantity] : dxSl) {
            SCOPED_TRACE("single project " + std::to_string(x) + " " + code);
            TSFRowItem* row = SummaryOf(dxGc[x], code.c_str());
            ASSERT_NE(row, nullptr);
            EXPECT_TRUE(Close(V(row, f.GljHz.Sl), quantity, rel));
            EXPECT_TRUE(Close(V(row, f.GljHz.Hj), dxHj[code], rel));
            groupSl[code] += quantity * (x == 1 ? 2 : 1);
            groupHj[code] += dxHj[code] * (x == 1 ? 2 : 1);
        }
    }
    for (const auto& [code, quantity] : groupSl) {
        SCOPED_TRACE("group " + code);
        TSFRowItem* row = SummaryOf(b.QtGc(), code.c_str());
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(Close(V(row, f.GljHz.Sl), quantity, rel));
        EXPECT_TRUE(Close(V(row, f.GljHz.Hj), groupHj[code], rel));
    }

    // The second single project counts twice.
    const double group = dx[0] + 2 * dx[1];
    EXPECT_TRUE(Close(Q(b.QtGc(), "DxGcHj"), group, rel));
    EXPECT_DOUBLE_EQ(Q(b.QtGc(), "Zj"), Round2(group));

    // A second run from empty queues changes nothing.
    const std::vector<double> first = Totals();
    FullRecalc();
    EXPECT_EQ(Totals(), first);
}

TEST_F(WholeProjectTest, AnEditItsUndoAndRedoEndAtTheTotalsOfAFullRecalculation)
{
    FullRecalc();
    const std::vector<double> before = Totals();

    struct TEdit {
        const char* Name;
        std::function<void()> Apply;
    };
    // A content in the first unit, a resource price used in every unit, day work in the third.
    TSFRowItem* m2 = firstLine.at("M2");
    const TEdit edits[] = {
        {"content", [&] { Edit(m2, {{f.FxGlj.Hl, 12.5}, {f.FxGlj.TzHl, 12.5}}); }},
        {"price", [&] { Edit(b.FindGlj(QStringLiteral("R1")), {{f.Glj.Dj, 120.25}}); }},
        {"day work", [&] { Edit(jrgRows[2], {{f.Jrg.Sl, 7}}); }},
    };
    ds.EnableLog = true;
    for (const TEdit& edit : edits) {
        SCOPED_TRACE(edit.Name);
        ASSERT_TRUE(ds.CmdMgr()->StartTransaction(QString::fromLatin1(edit.Name), nullptr, nullptr));
        edit.Apply();
        const std::vector<double> edited = Totals();
        EXPECT_NE(edited, before);
        EXPECT_NE(edited.back(), before.back()) << "the group follows the edit";
        FullRecalc();
        EXPECT_EQ(Totals(), edited) << "the edit's tasks reach what a full recalculation gives";

        ASSERT_TRUE(ds.CmdMgr()->Undo());
        RunTasks();
        const std::vector<double> undone = Totals();
        EXPECT_EQ(undone, before);
        FullRecalc();
        EXPECT_EQ(Totals(), undone);

        ASSERT_TRUE(ds.CmdMgr()->Redo());
        RunTasks();
        const std::vector<double> redone = Totals();
        EXPECT_EQ(redone, edited);
        FullRecalc();
        EXPECT_EQ(Totals(), redone);

        ASSERT_TRUE(ds.CmdMgr()->Undo());
        RunTasks();
        EXPECT_EQ(Totals(), before);
    }
}

// A generated project (two single projects, the second counted three times, two units each)
// priced at rates of its own: the engine's full recalculation and the bottom-up recomputation
// from the entered rows agree on every bill, unit, single project and the group.
TEST_F(RowCalcTest, AGeneratedProjectAgreesWithTheBottomUpRecomputationOfItsRows)
{
    TPricingGroupValues group;
    group.PrecControl = true;
    group.NoAnyTrunc = true;
    SetPricingGroup(*fd, group);
    const TPricingProjectCounts counts = GeneratePricingProject(*fd, {2, 2, 2, 3, 2, 3, 7});
    const TBottomUpRates rates {.BillOverhead = 0.12, .BillTax = 0.05, .UnitTax = 0.07};
    MakeGeneratedProjectCalculable(*fd, rates);
    TSFRowItem* second = nullptr;
    for (int i = 0; i < fd->QtGc()->Count(); ++i)
        if (TdmlFileData::RowToFileType(fd->QtGc()->GetChildren(i)) == fotDxGc)
            second = fd->QtGc()->GetChildren(i);
    ASSERT_NE(second, nullptr);
    b.Set(second, {{f.DxGc.Fys, QStringLiteral("3")}});
    Recalc(fd->QtGc());
    EXPECT_EQ(fd->CalcDiagnostics().Count(), 0);

    const TBottomUpTotals e = RecomputeBottomUp(*fd, rates);
    ASSERT_EQ(int(e.BillZj.size()), counts.Qd);
    ASSERT_EQ(int(e.UnitZj.size()), counts.DwGc);
    ASSERT_EQ(int(e.DxGcZj.size()), counts.DxGc);
    size_t bill = 0, unit = 0, single = 0;
    std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* row) {
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* child = row->GetChildren(i);
            switch (TdmlFileData::RowToFileType(child)) {
            case fotQd:
                EXPECT_TRUE(Close(V(child, f.Qd.Zj), e.BillZj[bill++], 1e-12)) << "bill " << bill;
                break;
            case fotDxGc:
                EXPECT_TRUE(Close(V(child, f.DxGc.Zj), e.DxGcZj[single++], 1e-12)) << "single project " << single;
                walk(child);
                break;
            case fotDwGc:
                walk(child);
                EXPECT_TRUE(Close(V(child, f.DwGc.Zj), e.UnitZj[unit++], 1e-12)) << "unit " << unit;
                break;
            case fotDe:
                break;
            default:
                walk(child);
            }
        }
    };
    walk(fd->QtGc());
    EXPECT_EQ(bill, e.BillZj.size());
    EXPECT_TRUE(Close(V(fd->QtGc(), f.QtGc.DxGcHj), e.GroupHj, 1e-12));
    EXPECT_NE(e.GroupHj, e.DxGcZj[0] + e.DxGcZj[1]) << "the copies count";
    EXPECT_DOUBLE_EQ(V(fd->QtGc(), f.QtGc.Zj), e.GroupZj);
}

// A settled project recalculated again from empty queues keeps every total, in the mode that
// rounds resource prices to the cent: prices carrying a third decimal (which the norms round
// away) must be read as entered on every run, never as a rounded copy left by an earlier one.
TEST_F(RowCalcTest, ASettledGeneratedProjectRecalculatedAgainKeepsItsTotals)
{
    SetPricingGroup(*fd, {.PrecControl = true});
    GeneratePricingProject(*fd, {1, 2, 1, 4, 3, 4, 15});
    MakeGeneratedProjectCalculable(*fd);
    ds.Tasks().SetDisableTask(true);
    ASSERT_TRUE(ds.Edit(fd->QtGc()));
    fd->QtGc()->SetPropAsInteger(f.QtGc.TruncGljDjDigit, 2);
    ASSERT_EQ(ds.Post(), 0);
    ASSERT_EQ(fd->FindCalcMode(), 0);
    for (int i = 0; i < fd->GljRoot()->Count(); ++i) {
        TSFRowItem* glj = fd->GljRoot()->GetChildren(i);
        ASSERT_TRUE(ds.Edit(glj));
        glj->SetPropAsFloat(f.Glj.Dj, 10.0 + i + 0.003 * (i % 4 + 1));
        ASSERT_EQ(ds.Post(), 0);
    }
    const auto totals = [&] {
        std::vector<double> t;
        std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* row) {
            for (int i = 0; i < row->Count(); ++i) {
                TSFRowItem* child = row->GetChildren(i);
                walk(child);
                switch (TdmlFileData::RowToFileType(child)) {
                case fotDe:
                    t.push_back(V(child, f.De.Zj));
                    break;
                case fotQd:
                    t.push_back(V(child, f.Qd.Zj));
                    break;
                case fotDwGc:
                    t.push_back(V(child, f.DwGc.Zj));
                    break;
                case fotDxGc:
                    t.push_back(V(child, f.DxGc.Zj));
                    break;
                default:
                    break;
                }
            }
        };
        walk(fd->QtGc());
        t.push_back(V(fd->QtGc(), f.QtGc.Zj));
        return t;
    };
    Recalc(fd->QtGc());
    const std::vector<double> first = totals();
    ASSERT_GT(first.back(), 0);
    for (int run = 2; run <= 3; ++run) {
        Recalc(fd->QtGc());
        EXPECT_EQ(totals(), first) << "run " << run;
    }
    // The third decimals count: the same project at the prices rounded to the cent totals otherwise.
    {
        ds.Tasks().SetDisableTask(true);
        for (int i = 0; i < fd->GljRoot()->Count(); ++i) {
            TSFRowItem* glj = fd->GljRoot()->GetChildren(i);
            ds.Edit(glj);
            glj->SetPropAsFloat(f.Glj.Dj, std::round(glj->GetPropAsFloat(f.Glj.Dj) * 100) / 100);
            ds.Post();
        }
        Recalc(fd->QtGc());
        EXPECT_NE(totals(), first);
    }
}
