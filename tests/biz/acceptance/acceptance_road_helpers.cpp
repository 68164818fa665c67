// The small road-works project of the acceptance tests.
#include "acceptance_road_helpers.h"

#include "uIntf_FileDataImps.h"
#include "uPricingProjectBuilder_Fees.h"
#include "uPricingProjectBuilder_Totals.h"
#include "uSFDataSet.h"

#include <stdexcept>

namespace acceptance {

using file_schema::ClassId;

// Unit 0 holds a fee bill on each base; unit 2, in the other single project, four of them.
// The insurances are worked out last (their bases hold every other fee bill), the work-safety
// fee before them; no base holds the fee bill that reads it.
const TRoadFeeBill kRoadFeeBills0[8]
    = {{lib::road::kQdYqx, "#QTGC.E110", 0.3}, {lib::road::kQdSzx, "#QTGC.E111", 0.2},
        {lib::road::kQdJgWj, "#DXGC.E1", 2}, {lib::road::kQdHb, "#QTGC.E112", 0.5},
        {lib::road::kQdAqScf, "#QTGC.E1", 1.5}, {lib::road::kQdLsDl, "#QTGC.E113", 0.4},
        {lib::road::kQdLsYd, "#QTGC.E114", 0.6}, {lib::road::kQdZd, "#GC.E1", 1}};
const TRoadFeeBill kRoadFeeBills2[4]
    = {{lib::road::kQdYqx, "#QTGC.E110", 0.3}, {lib::road::kQdJgWj, "#DXGC.E1", 2},
        {lib::road::kQdAqScf, "#GC.E1", 1.5}, {lib::road::kQdLsDl, "#QTGC.E1", 1}};

namespace {

void RequireRoad(bool condition, const char* what)
{
    if (!condition)
        throw std::runtime_error(std::string("the road-works project could not be built: ") + what);
}

std::vector<TSFRowItem*> ChildrenOf(TFileDataHandler& fd, TSFRowItem* row, ClassId id)
{
    std::vector<TSFRowItem*> rows;
    for (int i = 0; row && i < row->Count(); ++i)
        if (row->GetChildren(i)->SFClassDef() == fd.Class(id))
            rows.push_back(row->GetChildren(i));
    return rows;
}

// The chapters of a unit: the fee bills of chapter 100, the other bills and their norms.
void LocateUnit(TFileDataHandler& fd, TSFRowItem* dw, std::vector<TSFRowItem*>& feeBills,
    std::vector<TSFRowItem*>& bills, std::vector<TSFRowItem*>& norms)
{
    const std::vector<TSFRowItem*> fbFx = ChildrenOf(fd, dw, ClassId::FbFx);
    RequireRoad(!fbFx.empty(), "the division items of a unit");
    for (TSFRowItem* chapter : ChildrenOf(fd, fbFx.front(), ClassId::Fb)) {
        const bool fees = chapter->GetPropAsString(fd.Fields().Fb.FbBh) == QStringLiteral("100");
        for (TSFRowItem* qd : ChildrenOf(fd, chapter, ClassId::Qd)) {
            (fees ? feeBills : bills).push_back(qd);
            for (TSFRowItem* de : ChildrenOf(fd, qd, ClassId::De))
                norms.push_back(de);
        }
    }
}

} // namespace

TRoadProject BuildRoadProject(std::shared_ptr<TAcceptanceHost> host, const QString& path)
{
    TRoadProject p;
    p.File = NewRoadTenderProject(host, path, QStringLiteral("公路验收工程"), [](TFileDataHandler& fd) {
        const file_schema::TFields& f = fd.Fields();
        Edit(fd, fd.QtGc(),
            {{f.QtGc.QdKind, int(dgkGl)}, {f.QtGc.Kind, int(dgkGl)},
                {f.QtGc.GcLx, QStringLiteral("公路工程")}, {f.QtGc.TruncGcZj, 1}});
    });
    TFileDataHandler& fd = *p.File;
    const file_schema::TFields& f = fd.Fields();
    IFileDataImp& file = *fd.FileDataImp();
    file.CoverDefaultGcGk();

    const char* const singles[] = {"主线", "连接线"};
    for (size_t d = 0; d < 2; ++d) {
        p.DxGc[d] = file.NewDxGc(fd.QtGc(), -1, ztbNone, dgkGl, dgkUnknown);
        RequireRoad(p.DxGc[d] != nullptr, "a single project");
        Edit(fd, p.DxGc[d], {{f.DxGc.Mc, QString::fromUtf8(singles[d])}});
    }
    const char* const units[] = {"路基工程", "路面工程", "连接线工程"};
    for (size_t u = 0; u < 3; ++u) {
        p.DwGc[u] = file.NewDwGcOf(
            p.DxGc[u < 2 ? 0 : 1], dgkGl, dgkGl, ztbNone, QStringLiteral("公路工程"), false, -1);
        RequireRoad(p.DwGc[u] != nullptr, "a unit project");
        Edit(fd, p.DwGc[u], {{f.DwGc.Mc, QString::fromUtf8(units[u])}});
    }

    // Chapters, bills and norms: unit 0 levels 1000 m3 of earth, unit 1 lays 2000 m2 of base
    // course, unit 2 does 400 m3 and 500 m2.
    TPricingProjectBuilder b(fd, true);
    p.FeeBills.resize(3);
    p.Qd.resize(3);
    p.De.resize(3);
    struct TWork {
        size_t Unit;
        const char* Chapter;
        const char* Name;
        const QString& Qd;
        const QString& De;
        double Sl;
    };
    const TWork works[] = {{0, "200", "路基", lib::road::kQdWtf, lib::road::kDeWtf, 1000},
        {1, "300", "路面", lib::road::kQdJc, lib::road::kDeJc, 2000},
        {2, "200", "路基", lib::road::kQdWtf, lib::road::kDeWtf, 400},
        {2, "300", "路面", lib::road::kQdJc, lib::road::kDeJc, 500}};
    // Chapter 100 comes first, as the road works number them.
    std::array<TSFRowItem*, 3> chapter100 {};
    for (size_t u : {size_t(0), size_t(2)})
        chapter100[u] = InsertDivision(fd, p.DwGc[u], QStringLiteral("100"), QStringLiteral("总则"));
    std::vector<std::pair<size_t, TSFRowItem*>> chapters;
    for (const TWork& w : works) {
        TSFRowItem* fb
            = InsertDivision(fd, p.DwGc[w.Unit], QString::fromLatin1(w.Chapter), QString::fromUtf8(w.Name));
        chapters.emplace_back(w.Unit, fb);
        TSFRowItem* qd = InsertBill(fd, fb, w.Qd, w.Sl, {});
        p.Qd[w.Unit].push_back(qd);
        p.De[w.Unit].push_back(InsertNorm(fd, qd, int(dgkGl), w.De, QString::number(w.Sl)));
    }
    // Chapter 100 of units 0 and 2: the fee bills, one of each, with their bases and rates typed.
    for (size_t u : {size_t(0), size_t(2)}) {
        const auto fees = u == 0
            ? std::vector<TRoadFeeBill>(std::begin(kRoadFeeBills0), std::end(kRoadFeeBills0))
            : std::vector<TRoadFeeBill>(std::begin(kRoadFeeBills2), std::end(kRoadFeeBills2));
        for (const TRoadFeeBill& fee : fees) {
            TSFRowItem* qd = InsertBill(fd, chapter100[u], fee.Bh, 1, {});
            Edit(fd, qd, {{f.Qd.FyJs, QString::fromLatin1(fee.FyJs)}, {f.Qd.FyFl, fee.FyFl}});
            p.FeeBills[u].push_back(qd);
        }
    }

    // Fees: the bills of chapters 200 and 300 by their unit's bill template (management fee and
    // profit 8 %); the units by a template with the other items and the tax (9 %), the single
    // projects and the group totalling the level below. The day work of unit 0: 10 days at 200.
    for (size_t u = 0; u < 3; ++u) {
        TSFRowItem* dw = p.DwGc[u];
        TSFRowItem* qdMb = AddFeeTemplate(b, dw, QStringLiteral("GLQD%1").arg(u), QStringLiteral("清单取费"),
            QStringLiteral("default"), {{"F1", 0.08}});
        const std::pair<const char*, const char*> qdItems[]
            = {{"zjf", "E1"}, {"gl", "R1*F1"}, {"hj", "R1+R2"}};
        for (const auto& [bh, bds] : qdItems)
            b.Set(b.FyXm(qdMb, QString::fromLatin1(bh), QString::fromLatin1(bds)),
                {{f.FyXm.Bh, QString::fromLatin1(bh)}});
        for (const auto& [unit, fb] : chapters)
            if (unit == u)
                fd.FyMbbImp()->ReplaceFyMb(fb, qdMb);
        AddLevelTemplate(b, dw, QStringLiteral("GLDW%1").arg(u),
            {{"fbfx", "分部分项工程费", "E10"}, {"qt", "其他项目费", "E22"}, {"sj", "增值税", "(R1+R2)*F1"},
                {"hj", "合计", "R1+R2+R3"}},
            {{"F1", 0.09}});
    }
    for (size_t d = 0; d < 2; ++d)
        AddLevelTemplate(b, p.DxGc[d], QStringLiteral("GLDX%1").arg(d), {{"hj", "合计", "E99"}});
    AddLevelTemplate(b, fd.QtGc(), QStringLiteral("GLQT"), {{"hj", "合计", "E99"}});
    RequireRoad(fd.sdFile().Tasks().ProcessTasks(), "the queued calculations");
    return p;
}

TRoadProject OpenRoadProject(std::shared_ptr<TAcceptanceHost> host, const QString& path)
{
    InstallPricingLayer();
    TFileDataHandlerParams params;
    params.FileName = path;
    params.SysService = std::move(host);
    TRoadProject p;
    p.File = TFileDataHandler::Create(params);
    TFileDataHandler& fd = *p.File;
    const std::vector<TSFRowItem*> singles = ChildrenOf(fd, fd.QtGc(), ClassId::DxGc);
    RequireRoad(singles.size() == 2, "the single projects");
    std::vector<TSFRowItem*> units = ChildrenOf(fd, singles[0], ClassId::DwGc);
    const std::vector<TSFRowItem*> others = ChildrenOf(fd, singles[1], ClassId::DwGc);
    units.insert(units.end(), others.begin(), others.end());
    RequireRoad(units.size() == 3, "the unit projects");
    p.DxGc = {singles[0], singles[1]};
    p.FeeBills.resize(3);
    p.Qd.resize(3);
    p.De.resize(3);
    for (size_t u = 0; u < 3; ++u) {
        p.DwGc[u] = units[u];
        LocateUnit(fd, units[u], p.FeeBills[u], p.Qd[u], p.De[u]);
    }
    return p;
}

std::unique_ptr<QTemporaryDir> SavedRoadProject()
{
    auto folder = std::make_unique<QTemporaryDir>();
    auto builder = std::make_shared<TAcceptanceHost>(folder->filePath(QStringLiteral("host")));
    if (!BuildRoadProject(builder, folder->filePath(TRoadProjectKind::FileName())).File->SaveFile())
        ADD_FAILURE() << "the road-works project could not be saved";
    return folder;
}

} // namespace acceptance
