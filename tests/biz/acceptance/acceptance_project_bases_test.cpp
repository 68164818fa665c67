// Lump-sum measures based on the group's or a single project's figures ("#QTGC.E1",
// "#DXGC.E1", "#QTGC.E10"), on the small project of the acceptance walk: every edit of a unit,
// the measure's own or another, moves them right after its own calculations, as a full
// recalculation does and as worked out by hand; saved and reopened, undone and redone, the
// figures stay right. A base on a project row that does not exist, or on a total above the
// measure that holds the measure itself, counts nothing and says why.
#include "acceptance_host_helpers.h"

#include "uCalcDiagnostics.h"
#include "uDataCheck.h"
#include "uIntf_FileDataImps.h"
#include "uSFDataSet.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace acceptance_project_bases {

using namespace acceptance;

// The figures of one state of the project, worked out by hand: the safety measures of the three
// units, the units' totals and the group's bid total.
struct THandFigures {
    std::array<double, 3> Measure;
    std::array<double, 3> Unit;
    double TbZj;
};

// The bases, by hand. Direct costs (E1) of the units 27519.20, 18300 and 32000: the group's
// 77819.20, the first single project's (units 0 and 1) 45819.20. Division items (E10) 30271,
// 20130 and 35200: the group's 85601.
//   unit 0: 3.2 % of "#QTGC.E1" = J(2490.2144) = 2490.21
//   unit 1: 2 % of "#DXGC.E1" = J(916.384) = 916.38
//   unit 2: 1 % of "#QTGC.E10" = 856.01
// A unit's fee table: R1 = E10, R2 = E21 (the measure), R3 = E22 (day work 2000, 4000, 6000),
// R4 = R1 x 3 %, R5 = (R1 + R2 + R3 + R4) x 9 %, each row written whole (halves to even), the
// total their sum; the single projects and the group total the level below, the bid total of a
// tender file is the group's total.
//   unit 0: 30271 + 2490 + 2000 + 908 + 3210 (35669 x 9 % = 3210.21) = 38879
//   unit 1: 20130 + 916 + 4000 + 604 + 2308 (25650 x 9 % = 2308.5) = 27958
//   unit 2: 35200 + 856 + 6000 + 1056 + 3880 (43112 x 9 % = 3880.08) = 46992
//   group: 38879 + 27958 + 46992 = 113829
const THandFigures kBased = {{2490.21, 916.38, 856.01}, {38879, 27958, 46992}, 113829};

struct AcceptanceProjectBases : TCopiedProjectTest<TSmallProjectKind> {
    void SetUp() override
    {
        TCopiedProjectTest::SetUp();
        Ds().EnableLog = true;
    }

    // The safety measure of a unit, the one the build based on "#GC.E1".
    TSFRowItem* Measure(size_t unit) const
    {
        TSFRowItem* category = Fd().QdCsXmImp()->FindOfLb(p.DwGc[unit], zclAqWm);
        return category && category->Count() > 0 ? category->GetChildren(0) : nullptr;
    }
    // The user types a measure's base and rate, as one step of the undo log.
    void TypeBase(size_t unit, const QString& base, double fl) const
    {
        ASSERT_TRUE(Ds().CmdMgr()->StartTransaction(QStringLiteral("计算基础"), nullptr, nullptr));
        Edit(Fd(), Measure(unit), {{F().ZjCsXm.JsJc, base}, {F().ZjCsXm.Fl, fl}});
        ASSERT_TRUE(Ds().Tasks().ProcessTasks());
    }
    void TypeBases() const
    {
        TypeBase(0, QStringLiteral("#QTGC.E1"), 3.2);
        TypeBase(1, QStringLiteral("#DXGC.E1"), 2);
        TypeBase(2, QStringLiteral("#QTGC.E10"), 1);
    }
    void ExpectHand(const THandFigures& hand) const
    {
        for (size_t u = 0; u < 3; ++u) {
            SCOPED_TRACE(u);
            EXPECT_NEAR(Measure(u)->GetPropAsFloat(F().ZjCsXm.Hj), hand.Measure[u], 1e-6);
            EXPECT_NEAR(p.DwGc[u]->GetPropAsFloat(F().DwGc.Csf), hand.Measure[u], 1e-6);
            EXPECT_NEAR(p.DwGc[u]->GetPropAsFloat(F().DwGc.Zj), hand.Unit[u], 1e-6);
        }
        EXPECT_NEAR(p.QtGc->GetPropAsFloat(F().QtGc.TbZj), hand.TbZj, 1e-6);
    }
};

// The edits of a unit that move the bases: a norm's quantity, a resource line of it deleted, a
// resource's price, a bill deleted; in the unit of the measure on the group's direct costs, in
// the other unit of its single project, and in the other single project. Each one step of the
// undo log, its calculations run as after the user's edit; each checked against a copy saved
// and reopened, and that copy recalculated in full.
TEST_F(AcceptanceProjectBases, EveryEditOfAnyUnitMovesTheMeasuresOnTheProjectRowsAtOnce)
{
    using TAction = std::function<void(AcceptanceProjectBases&)>;
    auto quantity = [](size_t unit, const char* sl) -> TAction {
        return [unit, sl](AcceptanceProjectBases& t) {
            TSFRowItem* de = t.p.De[unit][0];
            Edit(t.Fd(), de, {{t.F().De.SlExpr, QString::fromLatin1(sl)}});
            t.Fd().DeImp()->UpdateSlByExpr(de, false);
        };
    };
    struct Case {
        const char* name;
        TAction edit;
        const char* undoCaption;
        THandFigures hand;
    };
    // The hand figures use the units' E1 and E10 after the edit, the rest as for kBased.
    const Case cases[] = {
        // N2.0 800 -> 44 m3 at 40: E1 1760; bill 1760 x 1.1 = 1936. Group E1 47579.20, the first
        // measure J(1522.5344); group E10 52337, the third 523.37.
        {"unit 2's norm quantity", quantity(2, "44"), "定额工程量",
            {{1522.53, 916.38, 523.37}, {37825, 27958, 9284}, 75067}},
        // N2.0 without its labour (24 a m3): 16 x 800 = 12800; bill 14080.
        {"unit 2's labour line deleted",
            [](AcceptanceProjectBases& t) {
                TSFRowItem* de = t.p.De[2][0];
                TSFRowItem* labour = nullptr;
                for (int i = 0; i < de->Count(); ++i)
                    if (de->GetChildren(i)->GetPropAsString(t.F().FxGlj.Bh) == lib::kRg)
                        labour = de->GetChildren(i);
                ASSERT_NE(labour, nullptr);
                ASSERT_TRUE(t.Fd().FxGljImp()->Delete(labour));
            },
            nullptr, {{1875.81, 916.38, 644.81}, {38210, 27958, 23050}, 89218}},
        // The pipe of unit 1's conduit 20 -> 30: N1.0 16 + 1.03 x 30 = 46.90 x 500 = 23450; bill
        // 25795. Group E1 82969.20, the single's 50969.20, group E10 91266.
        {"the price of unit 1's pipe",
            [](AcceptanceProjectBases& t) {
                TSFRowItem* pipe = t.Ds().FindObject(lib::kGg, true);
                ASSERT_NE(pipe, nullptr);
                Edit(t.Fd(), pipe, {{t.F().Glj.SrDj, 30.0}});
            },
            "市场价", {{2655.01, 1019.38, 912.66}, {39059, 34431, 47054}, 120544}},
        // Unit 2 without its bill: E1 and E10 0.
        {"unit 2's bill deleted",
            [](AcceptanceProjectBases& t) { t.p.Fb[2]->DeleteItem(t.p.Qd[2][0]->Index()); }, "删除",
            {{1466.21, 916.38, 504.01}, {37763, 27958, 7089}, 72810}},
        // The measure's own unit: N0.0 200 -> 44 m2 at 8: 352; its bill (200 m2) 387.20 / 200 =
        // 1.94 x 200 = 388. Unit 0's E1 26271.20, E10 28899.
        {"unit 0's norm quantity", quantity(0, "44"), "定额工程量",
            {{2450.28, 891.42, 842.29}, {37295, 27931, 46977}, 112203}},
        // N1.0 500 -> 44 m at 36.60: 1610.40; its bill (500 m) 1771.44 / 500 = 3.54 x 500 = 1770.
        {"unit 1's norm quantity", quantity(1, "44"), "定额工程量",
            {{1956.15, 582.59, 672.41}, {38297, 6983, 46792}, 92072}},
    };
    TypeBases();
    ExpectAsRecalculated();
    EachEditUndoneRedoneAndReopened(*this, cases, kBased);
}

// Edits made before the calculations of the ones before them ran, as fast typing leaves them, in
// the measure's own unit and in another: once the calculations ran, the figures are those of
// the last edit, by hand.
TEST_F(AcceptanceProjectBases, EditsOfSeveralUnitsWithTheirCalculationsQueuedEndAtTheLastOnesFigures)
{
    TypeBases();
    auto typeQuantity = [&](size_t unit, const char* sl) {
        ASSERT_TRUE(Ds().CmdMgr()->StartTransaction(QStringLiteral("定额工程量"), nullptr, nullptr));
        Edit(Fd(), p.De[unit][0], {{F().De.SlExpr, QString::fromLatin1(sl)}});
        Fd().DeImp()->UpdateSlByExpr(p.De[unit][0], false);
    };
    typeQuantity(2, "44");
    typeQuantity(0, "44");
    typeQuantity(1, "44");
    ASSERT_TRUE(Ds().Tasks().ProcessTasks());
    // E1 26271.20, 1610.40, 1760: group 29641.60, single 27881.60; E10 28899, 1770, 1936: 32605.
    // Unit 0: 28899 + 949 + 2000 + 867 + 2944 (32715 x 9 % = 2944.35) = 35659, and so on.
    ExpectHand({{948.53, 557.63, 326.05}, {35659, 6955, 9069}, 51683});
    ExpectAsRecalculated();
    // The last two undone at once, before their calculations ran: unit 2's edit alone.
    ASSERT_TRUE(Ds().CmdMgr()->Undo());
    ASSERT_TRUE(Ds().CmdMgr()->Undo());
    ASSERT_TRUE(Ds().Tasks().ProcessTasks());
    ExpectHand({{1522.53, 916.38, 523.37}, {37825, 27958, 9284}, 75067});
    ExpectAsRecalculated();
}

// Bases that cannot be worked out: a project row that does not exist, and the total of the level
// below a project row above the measure (E99), which holds the measure itself. Such a base
// counts nothing, as an invalid base does, is named in the checks before export with the
// reason, and a full recalculation finds nothing to change; the other measures keep their
// figures. Put right, the measure follows its base again.
TEST_F(AcceptanceProjectBases, ABaseOnAMissingProjectRowOrOnATotalHoldingTheMeasureCountsNothing)
{
    TypeBases();
    const QString loop = QStringLiteral("计算基数包含措施项目费本身，形成循环引用");
    const QString unknown = QStringLiteral("无法识别的标识符");
    struct Case {
        const char* base;
        const char* item;
        QString reason;
    };
    const Case cases[] = {
        {"#XMGC.E1", "#XMGC.E1", unknown},
        {"#QTGC.E99", "#QTGC.E99", loop},
        {"#DXGC.E99", "#DXGC.E99", loop},
        {"#QTGC.E1+#DXGC.E99", "#DXGC.E99", loop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        const QString base = QString::fromLatin1(c.base);
        TypeBase(0, base, 3.2);
        // Unit 0: 30271 + 0 + 2000 + 908 + 2986 (33179 x 9 % = 2986.11) = 36165.
        ExpectHand({{0, 916.38, 856.01}, {36165, 27958, 46992}, 111115});
        ExpectAsRecalculated();
        QStringList findings;
        for (const TCalcDiagnosticFinding& finding : CalcDiagnosticFindings(Fd(), p.QtGc))
            findings << finding.Msg;
        EXPECT_EQ(findings,
            QStringList {
                QStringLiteral("计算式[%1]有误: [%2]: %3").arg(base, QString::fromLatin1(c.item), c.reason)});
        // A unit edited with the base in place: the others follow, the refused one stays 0.
        ASSERT_TRUE(Ds().CmdMgr()->StartTransaction(QStringLiteral("定额工程量"), nullptr, nullptr));
        Edit(Fd(), p.De[2][0], {{F().De.SlExpr, QStringLiteral("44")}});
        Fd().DeImp()->UpdateSlByExpr(p.De[2][0], false);
        ASSERT_TRUE(Ds().Tasks().ProcessTasks());
        EXPECT_EQ(Measure(0)->GetPropAsFloat(F().ZjCsXm.Hj), 0);
        EXPECT_NEAR(Measure(2)->GetPropAsFloat(F().ZjCsXm.Hj), 523.37, 1e-6);
        ASSERT_TRUE(Ds().CmdMgr()->Undo());
        ASSERT_TRUE(Ds().CmdMgr()->Undo());
        ASSERT_TRUE(Ds().Tasks().ProcessTasks());
        ExpectHand(kBased);
        EXPECT_TRUE(CalcDiagnosticFindings(Fd(), p.QtGc).empty());
    }
}

} // namespace acceptance_project_bases
