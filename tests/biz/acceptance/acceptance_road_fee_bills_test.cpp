// The fee bills of a road-works file on the group's, a single project's or their unit's figures
// ("#QTGC.E1", "#DXGC.E1", "#GC.E1", "#QTGC.E110" to "#QTGC.E114"), in the first unit and in
// another: every edit of any unit moves them as its calculations end, as a full recalculation
// does and as worked out by hand; saved and reopened, undone and redone, the figures stay right.
#include "acceptance_road_helpers.h"

#include "uCalcDiagnostics.h"
#include "uIntf_FileDataImps.h"
#include "uSFDataSet.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace acceptance_road_fee_bills {

using namespace acceptance;

// One state of the project, by hand: the fee bills of unit 0 and unit 2 in their order (a
// deleted one 0), the units' totals and the bid total.
struct TRoadHand {
    std::array<double, 8> Fees0;
    std::array<double, 4> Fees2;
    std::array<double, 3> Unit;
    double TbZj;
};

// The figures as built, by hand. Norms per unit: 挖土方 0.1 days at 100 and 0.005 shifts at 1000,
// 15.00 a m3; 基层 0.02 days, 0.03 t of cement at 400 and 0.001 shifts at 500, 14.50 a m2. A bill
// is its direct costs (E1) and 8 % on them, priced by the unit: unit 0's 1000 m3 15000 -> 16200,
// unit 1's 2000 m2 29000 -> 31320, unit 2's 400 m3 6000 -> 6480 and 500 m2 7250 -> 7830.
//   E1: group 57250, single 0 44000 (units 0 and 1), single 1 and unit 2 13250, unit 0 15000.
//   Chapters 200 to 700 (E112 = E113 = E114, no other items): 16200 + 31320 + 14310 = 61830.
// The fee bills of the stage of the other fees, then the work-safety fees, then the insurances:
//   unit 0: 竣工文件 2 % of 44000 = 880, 环保 0.5 % of 61830 = 309.15, 临时道路 0.4 % = 247.32,
//           临时占地 0.6 % = 370.98, 驻地 1 % of 15000 = 150, 安全生产 1.5 % of 57250 = 858.75;
//   unit 2: 竣工文件 2 % of 13250 = 265, 临时道路 1 % of 57250 = 572.5, 安全生产 1.5 % of 13250 =
//           198.75;
//   E110 = 61830 + the eight fees above = 65682.45: 一切险 0.3 % = J(197.04735) = 197.05 in both
//   units; E111 = E110 - 858.75 - 198.75 = 64624.95: 三者险 0.2 % = J(129.2499) = 129.25.
// A unit's fee table: its chapters (E10) whole, the tax 9 % of them whole, their sum: unit 0
// 19342.5 -> 19342 + 1741 = 21083, unit 1 31320 + 2819 = 34139, unit 2 15543.3 -> 15543 + 1399 =
// 16942; the bid total of the tender file is the group's total, 72164.
const TRoadHand kBuilt = {{197.05, 129.25, 880, 309.15, 858.75, 247.32, 370.98, 150},
    {197.05, 265, 198.75, 572.5}, {21083, 34139, 16942}, 72164};

struct AcceptanceRoadFeeBills : TCopiedProjectTest<TRoadProjectKind> {
    void SetUp() override
    {
        TCopiedProjectTest::SetUp();
        Ds().EnableLog = true;
    }

    // The fee bill of unit 0 or 2 with a library code; null when it is gone.
    TSFRowItem* FeeBill(size_t unit, const QString& bh) const
    {
        for (TSFRowItem* row = p.DwGc[unit]; row;) {
            TSFRowItem* next = nullptr;
            for (int i = 0; i < row->Count() && !next; ++i) {
                TSFRowItem* child = row->GetChildren(i);
                if (child->SFClassDef() == Fd().Class(file_schema::ClassId::Qd)) {
                    if (child->GetPropAsString(F().Qd.Bh) == bh)
                        return child;
                } else if (child->SFClassDef() == Fd().Class(file_schema::ClassId::FbFx)
                    || child->GetPropAsString(F().Fb.FbBh) == QStringLiteral("100")) {
                    next = child;
                }
            }
            row = next;
        }
        return nullptr;
    }
    void ExpectHand(const TRoadHand& hand) const
    {
        for (size_t i = 0; i < 8; ++i) {
            SCOPED_TRACE(kRoadFeeBills0[i].Bh.toStdString());
            TSFRowItem* qd = FeeBill(0, kRoadFeeBills0[i].Bh);
            EXPECT_NEAR(qd ? qd->GetPropAsFloat(F().Qd.Zj) : 0, hand.Fees0[i], 1e-6);
        }
        for (size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(kRoadFeeBills2[i].Bh.toStdString() + " of unit 2");
            TSFRowItem* qd = FeeBill(2, kRoadFeeBills2[i].Bh);
            EXPECT_NEAR(qd ? qd->GetPropAsFloat(F().Qd.Zj) : 0, hand.Fees2[i], 1e-6);
        }
        for (size_t u = 0; u < 3; ++u)
            EXPECT_NEAR(p.DwGc[u]->GetPropAsFloat(F().DwGc.Zj), hand.Unit[u], 1e-6) << "unit " << u;
        EXPECT_NEAR(Fd().QtGc()->GetPropAsFloat(F().QtGc.TbZj), hand.TbZj, 1e-6);
    }
    void TypeQuantity(size_t unit, size_t bill, const char* sl) const
    {
        TSFRowItem* de = p.De[unit][bill];
        Edit(Fd(), de, {{F().De.SlExpr, QString::fromLatin1(sl)}});
        Fd().DeImp()->UpdateSlByExpr(de, false);
    }
};

TEST_F(AcceptanceRoadFeeBills, TheBuiltProjectIsWorkedOutByHandAndByAFullRecalculation)
{
    ExpectHand(kBuilt);
    ExpectAsRecalculated();
}

// The edits that move the bases: a norm's quantity, a resource line deleted, a resource's price,
// a bill deleted, a fee bill deleted; in the unit without fee bills, in the fee bills' own units,
// in one single project and in the other. Each one step of the undo log, its calculations run as
// after the user's edit; each checked against a copy saved and reopened, and that copy
// recalculated in full. The hand figures take the bases of kBuilt with the edit's changes.
TEST_F(AcceptanceRoadFeeBills, EveryEditOfAnyUnitMovesTheFeeBillsOnTheProjectRowsAtOnce)
{
    using TAction = std::function<void(AcceptanceRoadFeeBills&)>;
    auto quantity = [](size_t unit, const char* sl) -> TAction {
        return [unit, sl](AcceptanceRoadFeeBills& t) { t.TypeQuantity(unit, 0, sl); };
    };
    struct Case {
        const char* name;
        const char* undoCaption;
        TAction edit;
        TRoadHand hand;
    };
    const Case cases[] = {
        // Unit 1's 1600 m2 for its 2000: 23200 -> J(25056 / 2000) = 12.53 x 2000 = 25060. E1:
        // group 51450, single 0 38200; chapters 200 to 700 55570; E110 59067.55, E111 58097.05.
        {"unit 1's norm quantity", "定额工程量", quantity(1, "1600"),
            {{177.2, 116.19, 764, 277.85, 771.75, 222.28, 333.42, 150}, {177.2, 265, 198.75, 514.5},
                {20724, 27315, 16857}, 64896}},
        // Unit 2's base course without its cement: 2.50 a m2, 1250 -> 1350. E1: group 51250, unit
        // 2 7250; chapters 55350; E110 58745.25, E111 57867.75.
        {"unit 2's cement line deleted", nullptr,
            [](AcceptanceRoadFeeBills& t) {
                TSFRowItem* de = t.p.De[2][1];
                TSFRowItem* cement = nullptr;
                for (int i = 0; i < de->Count(); ++i)
                    if (de->GetChildren(i)->GetPropAsString(t.F().FxGlj.Bh) == lib::road::kSn)
                        cement = de->GetChildren(i);
                ASSERT_NE(cement, nullptr);
                ASSERT_TRUE(t.Fd().FxGljImp()->Delete(cement));
            },
            {{176.24, 115.74, 880, 276.75, 768.75, 221.4, 332.1, 150}, {176.24, 145, 108.75, 512.5},
                {20842, 34139, 9561}, 64542}},
        // Cement at 450: 16.00 a m2; unit 1 32000 -> 34560, unit 2 8000 -> 8640. E1: group 61000,
        // single 0 47000, unit 2 14000; chapters 65880; E110 69973.20, E111 68848.20.
        {"the cement's price", "市场价",
            [](AcceptanceRoadFeeBills& t) {
                TSFRowItem* cement = t.Ds().FindObject(lib::road::kSn, true);
                ASSERT_NE(cement, nullptr);
                Edit(t.Fd(), cement, {{t.F().Glj.SrDj, 450.0}});
            },
            {{209.92, 137.7, 940, 329.4, 915, 263.52, 395.28, 150}, {209.92, 280, 210, 610},
                {21300, 37670, 17909}, 76879}},
        // Unit 1 without its bill. E1: group 28250, single 0 15000; chapters 30510; E110 32587.65.
        {"unit 1's bill deleted", "删除",
            [](AcceptanceRoadFeeBills& t) { t.p.Qd[1][0]->SFParent()->DeleteItem(t.p.Qd[1][0]->Index()); },
            {{97.76, 63.93, 300, 152.55, 423.75, 122.04, 183.06, 150}, {97.76, 265, 198.75, 282.5},
                {19285, 0, 16518}, 35803}},
        // The fee bills' own unit: 800 m3 for its 1000, 12000 -> 12960. E1: group 54250, single 0
        // 41000, unit 0 12000; chapters 58590; E110 62228.85, E111 61216.35.
        {"unit 0's norm quantity", "定额工程量", quantity(0, "800"),
            {{186.69, 122.43, 820, 292.95, 813.75, 234.36, 351.54, 120}, {186.69, 265, 198.75, 542.5},
                {17333, 34139, 16898}, 68370}},
        // The other single project: 300 m3 for 400, 4500 -> 4860. E1: group 55750, unit 2 11750;
        // chapters 60210; E110 63948.15, E111 62935.65.
        {"unit 2's norm quantity", "定额工程量", quantity(2, "300"),
            {{191.84, 125.87, 880, 301.05, 836.25, 240.84, 361.26, 150}, {191.84, 235, 176.25, 557.5},
                {21023, 34139, 15098}, 70260}},
        // Unit 0 without its work-safety fee: E110 64823.70 takes it out, E111 does not change.
        {"unit 0's work-safety fee deleted", "删除",
            [](AcceptanceRoadFeeBills& t) {
                TSFRowItem* fee = t.FeeBill(0, lib::road::kQdAqScf);
                ASSERT_NE(fee, nullptr);
                fee->SFParent()->DeleteItem(fee->Index());
            },
            {{194.47, 129.25, 880, 309.15, 0, 247.32, 370.98, 150}, {194.47, 265, 198.75, 572.5},
                {20144, 34139, 16940}, 71223}},
    };
    EachEditUndoneRedoneAndReopened(*this, cases, kBuilt);
}

// Edits of three units made before the calculations of the ones before them ran, as fast typing
// leaves them: once the calculations ran, the figures are those of the last edit, by hand; two of
// them undone at once before their calculations ran leave the first one's.
TEST_F(AcceptanceRoadFeeBills, EditsOfSeveralUnitsWithTheirCalculationsQueuedEndAtTheLastOnesFigures)
{
    auto typeQuantity = [&](size_t unit, const char* sl) {
        ASSERT_TRUE(Ds().CmdMgr()->StartTransaction(QStringLiteral("定额工程量"), nullptr, nullptr));
        TypeQuantity(unit, 0, sl);
    };
    typeQuantity(2, "300");
    typeQuantity(0, "800");
    typeQuantity(1, "1600");
    ASSERT_TRUE(Ds().Tasks().ProcessTasks());
    // E1: units 12000, 23200, 11750: group 46950, single 0 35200; chapters 12960 + 25060 + 12690
    // = 50710; E110 53879.65, E111 52999.15.
    ExpectHand({{161.64, 106, 704, 253.55, 704.25, 202.84, 304.26, 120}, {161.64, 235, 176.25, 469.5},
        {16914, 27315, 14968}, 59197});
    ExpectAsRecalculated();
    ASSERT_TRUE(Ds().CmdMgr()->Undo());
    ASSERT_TRUE(Ds().CmdMgr()->Undo());
    ASSERT_TRUE(Ds().Tasks().ProcessTasks());
    ExpectHand({{191.84, 125.87, 880, 301.05, 836.25, 240.84, 361.26, 150}, {191.84, 235, 176.25, 557.5},
        {21023, 34139, 15098}, 70260});
    ExpectAsRecalculated();
}

// A base naming a project row that does not exist counts nothing, as an invalid base does, and is
// named in the checks before export; the other fee bills keep following their bases. Put right,
// the fee bill follows its base again.
TEST_F(AcceptanceRoadFeeBills, ABaseOnAMissingProjectRowCountsNothing)
{
    TSFRowItem* fee = FeeBill(0, lib::road::kQdZd);
    ASSERT_NE(fee, nullptr);
    ASSERT_TRUE(Ds().CmdMgr()->StartTransaction(QStringLiteral("费用基数"), nullptr, nullptr));
    Edit(Fd(), fee, {{F().Qd.FyJs, QStringLiteral("#XMGC.E1")}});
    ASSERT_TRUE(Ds().Tasks().ProcessTasks());
    EXPECT_EQ(fee->GetPropAsFloat(F().Qd.Zj), 0);
    ExpectAsRecalculated();
    QStringList findings;
    for (const TCalcDiagnosticFinding& finding : CalcDiagnosticFindings(Fd(), Fd().QtGc()))
        findings << finding.Msg;
    EXPECT_EQ(findings, QStringList {QStringLiteral("计算式[#XMGC.E1]有误: [#XMGC.E1]: 无法识别的标识符")});
    ASSERT_TRUE(Ds().CmdMgr()->StartTransaction(QStringLiteral("定额工程量"), nullptr, nullptr));
    TypeQuantity(2, 0, "300");
    ASSERT_TRUE(Ds().Tasks().ProcessTasks());
    EXPECT_EQ(fee->GetPropAsFloat(F().Qd.Zj), 0);
    EXPECT_NEAR(FeeBill(2, lib::road::kQdAqScf)->GetPropAsFloat(F().Qd.Zj), 176.25, 1e-6);
    ExpectAsRecalculated();
    ASSERT_TRUE(Ds().CmdMgr()->Undo());
    ASSERT_TRUE(Ds().CmdMgr()->Undo());
    ASSERT_TRUE(Ds().Tasks().ProcessTasks());
    ExpectHand(kBuilt);
    EXPECT_TRUE(CalcDiagnosticFindings(Fd(), Fd().QtGc()).empty());
}

} // namespace acceptance_road_fee_bills
