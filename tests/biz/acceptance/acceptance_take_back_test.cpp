// The way back: a cement project built through the file-level operations and the business
// objects. Each edit that takes figures away (a resource line deleted, a norm deleted, a bill
// deleted, a line rebound to another resource), its undo and its redo reach the summaries worked
// out by hand beside each case as soon as their own tasks ran, and equal a full recalculation;
// saved and reopened, the project holds the same figures.
#include "acceptance_host_helpers.h"

#include "uDataCheck.h"
#include "uPricingLibraryBuilder.h"
#include "uPricingProjectBuilder_Fees.h"
#include "uPricingProjectBuilder_Totals.h"
#include "uSFDataSet.h"
#include "uZtbExporter.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using file_schema::ClassId;

namespace acceptance_take_back {

using namespace acceptance;

// The cement library's resources and norms.
namespace cement {
inline const QString kRg = QStringLiteral("R001"); // 人工 工日 100
inline const QString kSn = QStringLiteral("C001"); // 水泥 t 400
inline const QString kJx = QStringLiteral("J001"); // 搅拌机 台班 800
inline const QString kDianCeng = QStringLiteral("16-1"); // 混凝土垫层 m3: 2.5 工日, 0.4 t, 0.1 台班
inline const QString kJiChu = QStringLiteral("16-2"); // 混凝土基础 m3: 1.5 工日, 0.6 t
} // namespace cement

std::shared_ptr<TSysDataHandler> MakeCementLibrary(const QString& file)
{
    TPricingLibraryBuilder b(file, jgk16De);
    b.Glj({cement::kRg, QStringLiteral("综合人工"), {}, QStringLiteral("工日"), 100, int(dgkRg)});
    b.Glj({cement::kSn, QStringLiteral("水泥"), QStringLiteral("P.O 42.5"), QStringLiteral("t"), 400,
        int(dgkCl)});
    b.Glj({cement::kJx, QStringLiteral("混凝土搅拌机"), QStringLiteral("500L"), QStringLiteral("台班"), 800,
        int(dgkJx)});
    const int tj = int(dgkTj);
    TSFRowItem* ml = b.Ml(b.Specialty(sdskDeRoot, tj), QStringLiteral("16"), QStringLiteral("混凝土工程"));
    TSFRowItem* dianCeng
        = b.De(ml, tj, cement::kDianCeng, QStringLiteral("混凝土垫层"), QStringLiteral("m3"), 250, 160, 80);
    b.Fx(dianCeng, {cement::kRg, 2.5, int(dgkRg)});
    b.Fx(dianCeng, {cement::kSn, 0.4, int(dgkCl)});
    b.Fx(dianCeng, {cement::kJx, 0.1, int(dgkJx)});
    TSFRowItem* jiChu
        = b.De(ml, tj, cement::kJiChu, QStringLiteral("混凝土基础"), QStringLiteral("m3"), 150, 240);
    b.Fx(jiChu, {cement::kRg, 1.5, int(dgkRg)});
    b.Fx(jiChu, {cement::kSn, 0.6, int(dgkCl)});
    return b.Finish();
}

// The cement project:
//   group "水泥工程" (tender file, 2013 bills, 2016 norms), single project "1号楼", unit
//   "建筑工程", division "混凝土工程" with bill A (10 m3: 16-1 x 10, 16-2 x 10) and bill B
//   (5 m3: 16-1 x 5); the bills priced by a bill template (management fee and profit 10 %), the
//   unit by a template with statutory fees (3 %) and tax (9 %), single project and group totalling
//   the level below; every resource analysed into the summaries of every level.
struct TCementProject {
    std::unique_ptr<TFileDataHandler> File;
    TSFRowItem* QtGc = nullptr;
    TSFRowItem* DxGc = nullptr;
    TSFRowItem* DwGc = nullptr;
    TSFRowItem* Fb = nullptr;
    TSFRowItem* QdA = nullptr;
    TSFRowItem* QdB = nullptr;
    TSFRowItem* DianCengA = nullptr; // 16-1 under bill A
    TSFRowItem* JiChuA = nullptr; // 16-2 under bill A
};

TSFRowItem* FirstChild(TFileDataHandler& fd, TSFRowItem* row, ClassId id, int skip = 0)
{
    for (int i = 0; row && i < row->Count(); ++i)
        if (row->GetChildren(i)->SFClassDef() == fd.Class(id) && skip-- == 0)
            return row->GetChildren(i);
    return nullptr;
}

// The rows of the project found from the group down, as a build left them or an open found them.
void Locate(TCementProject& p)
{
    TFileDataHandler& fd = *p.File;
    p.QtGc = fd.QtGc();
    p.DxGc = FirstChild(fd, p.QtGc, ClassId::DxGc);
    p.DwGc = FirstChild(fd, p.DxGc, ClassId::DwGc);
    p.Fb = FirstChild(fd, FirstChild(fd, p.DwGc, ClassId::FbFx), ClassId::Fb);
    p.QdA = FirstChild(fd, p.Fb, ClassId::Qd);
    p.QdB = FirstChild(fd, p.Fb, ClassId::Qd, 1);
    p.DianCengA = FirstChild(fd, p.QdA, ClassId::De);
    p.JiChuA = FirstChild(fd, p.QdA, ClassId::De, 1);
}

TCementProject BuildCementProject(std::shared_ptr<TAcceptanceHost> host, const QString& path)
{
    TCementProject p;
    p.File = NewTenderProject(host, path, QStringLiteral("水泥工程"), [](TFileDataHandler& fd) {
        const file_schema::TFields& f = fd.Fields();
        Edit(fd, fd.QtGc(), {{f.QtGc.ZtbKind, int(ztbTj)}, {f.QtGc.QdKind, int(dgkTj)}, {f.QtGc.Kind, int(dgkTj)}});
    });
    TFileDataHandler& fd = *p.File;
    const file_schema::TFields& f = fd.Fields();
    IFileDataImp& file = *fd.FileDataImp();
    TSFRowItem* dx = file.NewDxGc(fd.QtGc(), -1, ztbTj, dgkTj, dgkUnknown);
    Edit(fd, dx, {{f.DxGc.Mc, QStringLiteral("1号楼")}});
    TSFRowItem* dw = file.NewDwGcOf(dx, dgkTj, dgkTj, ztbTj, QStringLiteral("建筑工程"), false, -1);
    TSFRowItem* fb = InsertDivision(fd, dw, QStringLiteral("0105"), QStringLiteral("混凝土工程"));
    const int tj = int(dgkTj);
    TSFRowItem* qdA = InsertBill(fd, fb, lib::kQdWtf, 10, {});
    TSFRowItem* qdB = InsertBill(fd, fb, lib::kQdWtf, 5, {});
    InsertNorm(fd, qdA, tj, cement::kDianCeng, QStringLiteral("10"));
    InsertNorm(fd, qdA, tj, cement::kJiChu, QStringLiteral("10"));
    InsertNorm(fd, qdB, tj, cement::kDianCeng, QStringLiteral("5"));
    AnalyseResources(fd, fd.QtGc());

    TPricingProjectBuilder b(fd, true);
    TSFRowItem* qdMb = AddFeeTemplate(
        b, dw, QStringLiteral("QDMB"), QStringLiteral("清单取费"), QStringLiteral("default"), {{"F1", 0.10}});
    const std::pair<const char*, const char*> qdItems[] = {{"zjf", "E1"}, {"gl", "R1*F1"}, {"hj", "R1+R2"}};
    for (const auto& [bh, bds] : qdItems)
        b.Set(b.FyXm(qdMb, QString::fromLatin1(bh), QString::fromLatin1(bds)),
            {{f.FyXm.Bh, QString::fromLatin1(bh)}});
    fd.FyMbbImp()->ReplaceFyMb(fb, qdMb);
    AddLevelTemplate(b, dw, QStringLiteral("DWMB"),
        {{"fbfx", "分部分项工程费", "E10"}, {"cs", "措施项目费", "E21"}, {"qt", "其他项目费", "E22"},
            {"gf", "规费", "R1*F1"}, {"sj", "增值税", "(R1+R2+R3+R4)*F2"}, {"hj", "合计", "R1+R2+R3+R4+R5"}},
        {{"F1", 0.03}, {"F2", 0.09}});
    AddLevelTemplate(b, dx, QStringLiteral("DXMB"), {{"hj", "合计", "E99"}});
    AddLevelTemplate(b, fd.QtGc(), QStringLiteral("QTMB"), {{"hj", "合计", "E99"}});
    if (!fd.sdFile().Tasks().ProcessTasks())
        ADD_FAILURE() << "the build's calculations did not run";
    Locate(p);
    return p;
}

TCementProject OpenCementProject(std::shared_ptr<TAcceptanceHost> host, const QString& path)
{
    TFileDataHandlerParams params;
    params.FileName = path;
    params.SysService = host;
    TCementProject p;
    p.File = TFileDataHandler::Create(params);
    Locate(p);
    return p;
}

// The hand-worked figures of one state: quantity and amount of each resource in bill A's
// summary, in bill B's (none when B is gone) and in the division's, which the unit, the single
// project and the group repeat; the two bills' totals.
struct TSummaryLine {
    QString Bh;
    double Sl = 0;
    double Hj = 0;
};
struct THandFigures {
    std::vector<TSummaryLine> A;
    std::vector<TSummaryLine> B;
    std::vector<TSummaryLine> All;
    double ZjA = 0;
    double ZjB = 0;
};

// Resources at 100, 400 and 800; bill A: 16-1 x 10 (25 工日, 4 t, 1 台班, 4900), 16-2 x 10 (15 工日,
// 6 t, 3900), 8800 + 10 % = 9680; bill B: 16-1 x 5 (12.5 工日, 2 t, 0.5 台班, 2450), 2695.
const THandFigures kBuilt {{{cement::kRg, 40, 4000}, {cement::kSn, 10, 4000}, {cement::kJx, 1, 800}},
    {{cement::kRg, 12.5, 1250}, {cement::kSn, 2, 800}, {cement::kJx, 0.5, 400}},
    {{cement::kRg, 52.5, 5250}, {cement::kSn, 12, 4800}, {cement::kJx, 1.5, 1200}}, 9680, 2695};

struct AcceptanceTakeBack : ::testing::Test {
    QTemporaryDir dir;
    std::shared_ptr<TAcceptanceHost> host
        = std::make_shared<TAcceptanceHost>(dir.filePath(QStringLiteral("host")));
    TCementProject p;

    // The project is built once for the suite and saved; each test opens a copy of the file.
    static inline std::unique_ptr<QTemporaryDir> built;
    static QString BuiltPath() { return built->filePath(QStringLiteral("cement.kys")); }
    static inline QString builtFigures; // the whole project as the build saved it
    static void SetUpTestSuite()
    {
        built = std::make_unique<QTemporaryDir>();
        auto builder = std::make_shared<TAcceptanceHost>(built->filePath(QStringLiteral("host")));
        builder->SetLibrary(
            jgk16De, MakeCementLibrary(built->filePath(QStringLiteral("host/libs/cement.lib"))));
        TCementProject project = BuildCementProject(builder, BuiltPath());
        if (!project.File->SaveFile())
            ADD_FAILURE() << "the cement project could not be saved";
        builtFigures = FiguresOf(*project.File);
    }
    static void TearDownTestSuite() { built.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        host->SetLibrary(jgk16De, MakeCementLibrary(dir.filePath(QStringLiteral("host/libs/cement.lib"))));
        ASSERT_NO_FATAL_FAILURE(OpenCopy());
    }
    // A fresh copy of the built project, opened as the program opens a file.
    void OpenCopy()
    {
        p.File.reset();
        QFile::remove(Path());
        ASSERT_TRUE(QFile::copy(BuiltPath(), Path()));
        p = OpenCementProject(host, Path());
        ASSERT_NE(p.JiChuA, nullptr);
        ASSERT_NE(p.QdB, nullptr);
        Ds().EnableLog = true;
    }
    QString Path() const { return dir.filePath(QStringLiteral("cement.kys")); }
    TFileDataHandler& Fd() const { return *p.File; }
    TSFDataSet& Ds() const { return p.File->sdFile(); }

    // The cement line of 16-2 on bill A.
    TSFRowItem* CementLine() const
    {
        for (int i = 0; p.JiChuA && i < p.JiChuA->Count(); ++i)
            if (p.JiChuA->GetChildren(i)->GetPropAsString(Fd().Fields().FxGlj.Bh) == cement::kSn)
                return p.JiChuA->GetChildren(i);
        return nullptr;
    }

    // The unit's lump-sum safety measure: the category's first item, added when it has none.
    TSFRowItem* SafetyMeasure() const
    {
        TSFRowItem* category = Fd().QdCsXmImp()->FindOfLb(p.DwGc, zclAqWm);
        if (!category)
            return nullptr;
        return category->Count() > 0
            ? category->GetChildren(0)
            : Fd().QdCsXmImp()->AddOfZjXm(category, QStringLiteral("安全文明施工费"));
    }

    QString Figures() const { return FiguresOf(Fd()); }
    // The figures after a full recalculation, which leaves the project as it found it.
    QString Recalculated() const
    {
        const QString now = Figures();
        EXPECT_TRUE(RecalcAll(Fd()));
        EXPECT_TRUE(SameFigures(now, Figures())) << "a full recalculation moved figures";
        return Figures();
    }

    void ExpectSummary(TSFRowItem* owner, const std::vector<TSummaryLine>& lines, const char* what) const
    {
        const file_schema::TFields& f = Fd().Fields();
        for (const TSummaryLine& line : lines) {
            SCOPED_TRACE(what + (u' ' + line.Bh).toStdString());
            TSFRowItem* row = SummaryRow(Fd(), owner, line.Bh);
            ASSERT_NE(row, nullptr);
            EXPECT_NEAR(row->GetPropAsFloat(f.GljHz.Sl), line.Sl, 1e-9);
            EXPECT_NEAR(row->GetPropAsFloat(f.GljHz.Hj), line.Hj, 1e-9);
        }
    }
    // Every summary of every level, the category totals of the levels above the bills and the
    // bills' totals, against the hand-worked figures.
    void ExpectHandFigures(const THandFigures& hand) const
    {
        const file_schema::TFields& f = Fd().Fields();
        ExpectSummary(p.QdA, hand.A, "bill A");
        ExpectSummary(p.QdB, hand.B, "bill B");
        for (TSFRowItem* level : {p.Fb, p.DwGc, p.DxGc, p.QtGc}) {
            SCOPED_TRACE(level->ClassDef()->DefName().toStdString());
            ExpectSummary(level, hand.All, "level");
            const std::pair<const QString&, TSFRowField*> categories[]
                = {{cement::kRg, f.GljLb.Rgf}, {cement::kSn, f.GljLb.Clf}, {cement::kJx, f.GljLb.Jxf}};
            for (size_t i = 0; i < 3; ++i) {
                TSFRowItem* row = SummaryRow(Fd(), level, categories[i].first);
                ASSERT_NE(row, nullptr);
                EXPECT_NEAR(row->SFParent()->GetPropAsFloat(categories[i].second), hand.All[i].Hj, 1e-9);
            }
        }
        EXPECT_NEAR(p.QdA->GetPropAsFloat(f.Qd.Zj), hand.ZjA, 1e-9);
        if (!hand.B.empty())
            EXPECT_NEAR(p.QdB->GetPropAsFloat(f.Qd.Zj), hand.ZjB, 1e-9);
        EXPECT_NEAR(p.DwGc->GetPropAsFloat(f.DwGc.FbFxFy), hand.ZjA + hand.ZjB, 1e-9);
    }
};

// The figures a build leaves are the hand-worked ones and what a full recalculation gives; the
// open found every row as the build saved it (it adds, drops and changes nothing).
TEST_F(AcceptanceTakeBack, TheBuiltProjectHoldsTheHandWorkedSummaries)
{
    EXPECT_TRUE(SameFigures(builtFigures, Figures()));
    EXPECT_FALSE(Ds().Tasks().HaveUnFinishedTask());
    ExpectHandFigures(kBuilt);
    const QString opened = Figures();
    EXPECT_TRUE(SameFigures(opened, Recalculated()));
}

// Each edit, right after its own tasks; its undo and redo; then saved and reopened.
TEST_F(AcceptanceTakeBack, EveryEditThatTakesFiguresAwayIsRecalculatedThroughUndoRedoAndReopen)
{
    struct Case {
        const char* name;
        std::function<void()> edit;
        THandFigures after;
    };
    auto transaction = [this](const char* caption) {
        ASSERT_TRUE(Ds().CmdMgr()->StartTransaction(QString::fromUtf8(caption), nullptr, nullptr));
    };
    const Case cases[] = {
        // 16-2 without its cement: 150 a m3, bill A 4900 + 1500 = 6400 + 10 % = 7040; 6 t less.
        {"the cement line of 16-2 deleted",
            [&] {
                TSFRowItem* line = CementLine();
                ASSERT_NE(line, nullptr);
                ASSERT_TRUE(Fd().FxGljImp()->Delete(line));
            },
            {{{cement::kRg, 40, 4000}, {cement::kSn, 4, 1600}, {cement::kJx, 1, 800}}, kBuilt.B,
                {{cement::kRg, 52.5, 5250}, {cement::kSn, 6, 2400}, {cement::kJx, 1.5, 1200}}, 7040, 2695}},
        // Bill A keeps 16-1 alone: 4900 + 10 % = 5390.
        {"norm 16-2 deleted",
            [&] {
                transaction("删除定额");
                p.QdA->DeleteItem(p.JiChuA->Index());
            },
            {{{cement::kRg, 25, 2500}, {cement::kSn, 4, 1600}, {cement::kJx, 1, 800}}, kBuilt.B,
                {{cement::kRg, 37.5, 3750}, {cement::kSn, 6, 2400}, {cement::kJx, 1.5, 1200}}, 5390, 2695}},
        // The levels keep bill A's figures alone.
        {"bill B deleted",
            [&] {
                transaction("删除清单");
                p.Fb->DeleteItem(p.QdB->Index());
            },
            {kBuilt.A, {}, kBuilt.A, 9680, 0}},
        // The 0.6 of 16-2 become the mixer's: 150 + 0.6 x 800 = 630 a m3, bill A 4900 + 6300 =
        // 11200 + 10 % = 12320; the mixer 1 + 6 台班 on bill A, 1.5 + 6 on every level.
        {"the cement line of 16-2 rebound to the mixer",
            [&] {
                TSFRowItem* line = CementLine();
                ASSERT_NE(line, nullptr);
                ASSERT_TRUE(Fd().FxGljImp()->Replace(line, cement::kJx, nullptr, {}));
            },
            {{{cement::kRg, 40, 4000}, {cement::kSn, 4, 1600}, {cement::kJx, 7, 5600}}, kBuilt.B,
                {{cement::kRg, 52.5, 5250}, {cement::kSn, 6, 2400}, {cement::kJx, 7.5, 6000}}, 12320, 2695}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(OpenCopy());
        const QString before = Figures();

        ASSERT_NO_FATAL_FAILURE(c.edit());
        ASSERT_TRUE(Ds().Tasks().ProcessTasks());
        Locate(p);
        {
            SCOPED_TRACE("after the edit");
            ExpectHandFigures(c.after);
        }
        const QString after = Figures();
        EXPECT_TRUE(SameFigures(after, Recalculated()));

        ASSERT_TRUE(Ds().CmdMgr()->Undo());
        ASSERT_TRUE(Ds().Tasks().ProcessTasks());
        Locate(p);
        {
            SCOPED_TRACE("after the undo");
            ExpectHandFigures(kBuilt);
            EXPECT_TRUE(SameFigures(before, Figures()));
            EXPECT_TRUE(SameFigures(before, Recalculated()));
        }
        ASSERT_TRUE(Ds().CmdMgr()->Redo());
        ASSERT_TRUE(Ds().Tasks().ProcessTasks());
        Locate(p);
        {
            SCOPED_TRACE("after the redo");
            ExpectHandFigures(c.after);
            EXPECT_TRUE(SameFigures(after, Figures()));
            EXPECT_TRUE(SameFigures(after, Recalculated()));
        }

        ASSERT_TRUE(Fd().SaveFile());
        p.File.reset();
        p = OpenCementProject(host, Path());
        SCOPED_TRACE("saved and reopened");
        EXPECT_FALSE(Ds().Tasks().HaveUnFinishedTask());
        ExpectHandFigures(c.after);
        EXPECT_TRUE(SameFigures(after, Figures()));
        EXPECT_TRUE(SameFigures(after, Recalculated()));
    }
}

// A fee-coefficient norm on bill A totals the coefficient details that name it: 10 % of the labour
// of 16-1 (250 a m3: 25) and of 16-2 (150: 15), each times its 10 m3, 250 + 150 = 400 a norm unit.
// The details' labour joins the unit's (5250 + 400) and bill A's total (8800 + 400 + 10 % = 10120).
// Deleting the detail of 16-2 takes its 150 away at once, and the undo and redo follow.
TEST_F(AcceptanceTakeBack, AFeeCoefficientNormLetsADeletedDetailGo)
{
    const file_schema::TFields& f = Fd().Fields();
    TSFRowItem* norm = Fd().DeImp()->InsertAt(p.QdA, nullptr, false, -1, false);
    ASSERT_NE(norm, nullptr);
    Edit(Fd(), norm,
        {{f.De.Bh, QStringLiteral("16-99")}, {f.De.Mc, QStringLiteral("人工费系数")}, {f.De.KeyKind, 2},
            {f.De.Key, QStringLiteral("FX1")}, {f.De.SlExpr, QStringLiteral("1")}});
    Fd().DeImp()->UpdateSlByExpr(norm, false);
    TPricingProjectBuilder b(Fd(), true);
    const file_schema::TDeFyXsMxFields& x = f.DeFyXsMx;
    for (TSFRowItem* de : {p.DianCengA, p.JiChuA})
        b.AddTo(de, f.De.FyXs, ClassId::DeFyXsMx,
            {{x.Id, QStringLiteral("FX1")}, {x.Mc, QStringLiteral("人工费系数")}, {x.JsCc, 1},
                {x.Selected, true}, {x.RgXs, 0.1}});
    ASSERT_TRUE(Ds().Tasks().ProcessTasks());
    struct Expected {
        double NormRgf;
        double UnitRgf;
        double ZjA;
    };
    auto expect = [&](const Expected& e) {
        EXPECT_NEAR(norm->GetPropAsFloat(f.De.Rgf), e.NormRgf, 1e-9);
        EXPECT_NEAR(p.DwGc->GetPropAsFloat(f.DwGc.Rgf), e.UnitRgf, 1e-9);
        EXPECT_NEAR(p.QdA->GetPropAsFloat(f.Qd.Zj), e.ZjA, 1e-9);
        EXPECT_NEAR(p.DwGc->GetPropAsFloat(f.DwGc.FbFxFy), e.ZjA + kBuilt.ZjB, 1e-9);
        EXPECT_NEAR(p.QtGc->GetPropAsFloat(f.QtGc.FbFxFy), e.ZjA + kBuilt.ZjB, 1e-9);
    };
    expect({400, 5650, 10120});
    const QString before = Figures();
    EXPECT_TRUE(SameFigures(before, Recalculated()));

    ASSERT_TRUE(Ds().CmdMgr()->StartTransaction(QStringLiteral("删除费用系数"), nullptr, nullptr));
    TSFRowItem* details = p.JiChuA->QueryAggObj(f.De.FyXs);
    ASSERT_NE(details, nullptr);
    details->DeleteItem(0);
    ASSERT_TRUE(Ds().Tasks().ProcessTasks());
    // 250 a norm unit; bill A 8800 + 250 + 10 % = 9955.
    expect({250, 5500, 9955});
    const QString after = Figures();
    EXPECT_TRUE(SameFigures(after, Recalculated()));

    ASSERT_TRUE(Ds().CmdMgr()->Undo());
    ASSERT_TRUE(Ds().Tasks().ProcessTasks());
    expect({400, 5650, 10120});
    EXPECT_TRUE(SameFigures(before, Figures()));
    ASSERT_TRUE(Ds().CmdMgr()->Redo());
    ASSERT_TRUE(Ds().Tasks().ProcessTasks());
    expect({250, 5500, 9955});
    EXPECT_TRUE(SameFigures(after, Figures()));
}

// A lump-sum measure of the unit on a base that holds the measures total it belongs to, through
// the unit's fee table: the tax "#GC.E98" is (R1 + R2 + R3 + R4) x 9 % with R2 the measures
// (E21). Such a base counts 0 and is reported as the measures elements are, the priced list is
// refused, and a full recalculation finds nothing to change; a base on the statutory fees (R1 x
// 3 %, no measures) or on the direct cost counts. Put right, every figure follows.
TEST_F(AcceptanceTakeBack, AMeasureBaseReachingItsOwnMeasuresThroughTheFeeTableCountsNothing)
{
    const file_schema::TFields& f = Fd().Fields();
    TSFRowItem* item = SafetyMeasure();
    ASSERT_NE(item, nullptr);
    const QString loop = QStringLiteral("计算基数包含措施项目费本身，形成循环引用");
    struct Case {
        const char* base;
        double fl;
        double hj; // the item's amount, by hand
        bool refused;
    };
    const Case cases[] = {
        {"#GC.E98", 2, 0, true},
        // Statutory fees 12375 x 3 % = 371.25; 4 % of them.
        {"#GC.E92", 4, 14.85, false},
        {"#GC.E1+#GC.E98", 2, 0, true},
        // Direct cost 5250 + 4800 + 1200 = 11250; 2 % of it.
        {"#GC.E1", 2, 225, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        const QString base = QString::fromLatin1(c.base);
        ASSERT_TRUE(Ds().CmdMgr()->StartTransaction(QStringLiteral("计算基础"), nullptr, nullptr));
        Edit(Fd(), item, {{f.ZjCsXm.JsJc, base}, {f.ZjCsXm.Fl, c.fl}});
        ASSERT_TRUE(Ds().Tasks().ProcessTasks());
        EXPECT_NEAR(item->GetPropAsFloat(f.ZjCsXm.Hj), c.hj, 1e-9);
        EXPECT_NEAR(p.DwGc->GetPropAsFloat(f.DwGc.Csf), c.hj, 1e-9);
        // The unit's tax on the division items, the measures and the statutory fees.
        EXPECT_NEAR(p.DwGc->GetPropAsFloat(f.DwGc.SjFy),
            std::round((12375 + c.hj + 371.25) * 0.09 * 100) / 100, 1e-9);
        const QString settled = Figures();
        EXPECT_TRUE(SameFigures(settled, Recalculated()))
            << "the base's amount moves with every recalculation";

        QStringList findings;
        for (const TCalcDiagnosticFinding& finding : CalcDiagnosticFindings(Fd(), p.QtGc))
            findings << finding.Msg;
        const QString refusal = QStringLiteral("计算式[%1]有误: [#GC.E98]: %2").arg(base, loop);
        EXPECT_EQ(findings, c.refused ? QStringList {refusal} : QStringList {});
        exchange::TZtbExportContext context;
        QString hint;
        const QString to
            = dir.filePath(QStringLiteral("zb.xml")) + u'|' + dir.filePath(QStringLiteral("xj.xml"));
        QString raised;
        try {
            exchange::ZtbExportFiles(Fd(), {to, {zpkZb, zpkZgXj}, {}}, context, hint);
        } catch (const Exception& e) {
            raised = e.Message();
        }
        if (c.refused)
            EXPECT_TRUE(raised.contains(refusal)) << raised.toStdString();
        else
            EXPECT_FALSE(raised.contains(loop)) << raised.toStdString();
    }
    // Back to the refused base and forth again: the undo and the redo give the same figures.
    const QString sound = Figures();
    ASSERT_TRUE(Ds().CmdMgr()->Undo());
    ASSERT_TRUE(Ds().Tasks().ProcessTasks());
    EXPECT_NEAR(item->GetPropAsFloat(f.ZjCsXm.Hj), 0, 1e-9);
    EXPECT_EQ(CalcDiagnosticFindings(Fd(), p.QtGc).size(), 1u);
    ASSERT_TRUE(Ds().CmdMgr()->Redo());
    ASSERT_TRUE(Ds().Tasks().ProcessTasks());
    EXPECT_TRUE(SameFigures(sound, Figures()));
    EXPECT_TRUE(CalcDiagnosticFindings(Fd(), p.QtGc).empty());
}

// A lump-sum measure on the unit's statutory fees ("#GC.E92", 4 %), which the unit's fee table
// works out after the division items: a norm quantity moves the fees, and the measure follows
// them once they are worked out, not the division items' sums in between. Bill B's 16-1 x 5 ->
// x 6: 2940 + 10 % = 3234; division items 9680 + 3234 = 12914, fees 387.42, the measure
// J(0.04 x 387.42) = J(15.4968) = 15.50. The undo brings back 371.25 and 14.85.
TEST_F(AcceptanceTakeBack, AMeasureOnTheStatutoryFeesFollowsThemWhenTheDivisionItemsMove)
{
    const file_schema::TFields& f = Fd().Fields();
    TSFRowItem* item = SafetyMeasure();
    ASSERT_NE(item, nullptr);
    Edit(Fd(), item, {{f.ZjCsXm.JsJc, QStringLiteral("#GC.E92")}, {f.ZjCsXm.Fl, 4.0}});
    ASSERT_TRUE(Ds().Tasks().ProcessTasks());
    auto expect = [&](double fees, double measure) {
        EXPECT_NEAR(p.DwGc->GetPropAsFloat(f.DwGc.GfFy), fees, 1e-9);
        EXPECT_NEAR(item->GetPropAsFloat(f.ZjCsXm.Hj), measure, 1e-9);
        EXPECT_NEAR(p.DwGc->GetPropAsFloat(f.DwGc.Csf), measure, 1e-9);
    };
    expect(371.25, 14.85);
    const QString before = Figures();

    ASSERT_TRUE(Ds().CmdMgr()->StartTransaction(QStringLiteral("定额工程量"), nullptr, nullptr));
    TSFRowItem* norm = FirstChild(Fd(), p.QdB, ClassId::De);
    ASSERT_NE(norm, nullptr);
    Edit(Fd(), norm, {{f.De.SlExpr, QStringLiteral("6")}});
    Fd().DeImp()->UpdateSlByExpr(norm, false);
    ASSERT_TRUE(Ds().Tasks().ProcessTasks());
    expect(387.42, 15.5);
    EXPECT_NEAR(p.QdB->GetPropAsFloat(f.Qd.Zj), 3234, 1e-9);
    EXPECT_TRUE(SameFigures(Figures(), Recalculated()));

    ASSERT_TRUE(Ds().CmdMgr()->Undo());
    ASSERT_TRUE(Ds().Tasks().ProcessTasks());
    expect(371.25, 14.85);
    EXPECT_TRUE(SameFigures(before, Figures()));
}

// A resource's code is the key its lines and summaries reach it by. Clearing the code of cement,
// which the norms use, is refused as a code another resource holds is, in the system's words,
// by Post and by TryPost alike; the edit is dropped and no figure moves.
TEST_F(AcceptanceTakeBack, AnEmptyOrTakenCodeOfAResourceInUseIsRefusedAndNothingChanges)
{
    const file_schema::TFields& f = Fd().Fields();
    TSFRowItem* glj = Ds().FindObject(cement::kSn, true);
    ASSERT_NE(glj, nullptr);
    const QString before = Figures();
    struct Case {
        const char* code;
        QString message;
    };
    const Case cases[] = {
        {"", QStringLiteral("工料机[C001]已被使用，编号不能为空！")},
        {"  ", QStringLiteral("工料机[C001]已被使用，编号不能为空！")},
        {"J001", QStringLiteral("Key violation: J001!")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_TRUE(Ds().Edit(glj));
        glj->SetPropAsString(f.Glj.Bh, QString::fromLatin1(c.code));
        QString raised;
        try {
            Ds().Post();
        } catch (const Exception& e) {
            raised = e.Message();
        }
        Ds().CancelEdit();
        EXPECT_EQ(raised, c.message);
        ASSERT_TRUE(Ds().Edit(glj));
        glj->SetPropAsString(f.Glj.Bh, QString::fromLatin1(c.code));
        EXPECT_EQ(Ds().TryPost(), sfpKeyViolation);
        ASSERT_TRUE(Ds().Tasks().ProcessTasks());
        EXPECT_EQ(glj->GetPropAsString(f.Glj.Bh), cement::kSn);
        EXPECT_EQ(Ds().FindObject(cement::kSn, true), glj);
        EXPECT_TRUE(SameFigures(before, Figures()));
    }
    ExpectHandFigures(kBuilt);
}

} // namespace acceptance_take_back
