// The fixture host of the acceptance walk and the small project.
#include "acceptance_host_helpers.h"

#include "uBizDataRegistry.h"
#include "uCalcRegistry.h"
#include "uExchangeRegistry.h"
#include "uFileDataImp.h"
#include "uPricingLibraryBuilder.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectBuilder_Fees.h"
#include "uPricingProjectBuilder_Totals.h"
#include "uPricingProjectImage.h"
#include "uPricingTestHost.h"
#include "uSFDataSet.h"
#include "uSysDataHandle.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

namespace acceptance {

using file_schema::ClassId;

namespace {

// The codes are fixed at construction. GetJgGljList builds a new list from JgGljCodes on each
// call, so a code added to the host later shows only in lists fetched after that.
class THostJgList final : public IJgGljList {
public:
    explicit THostJgList(QSet<QString> codes)
        : FCodes(std::move(codes))
    {
    }
    bool IsJgGlj(const QString& gljBh) override { return FCodes.contains(gljBh); }

private:
    QSet<QString> FCodes;
};

// The 2013 bill library: the five bills with their features and work contents.
std::shared_ptr<TSysDataHandler> MakeBillLibrary(const QString& file)
{
    TPricingLibraryBuilder b(file, jgk13Qd);
    // The members refer to data held elsewhere: the numbers to the lib constants, the feature
    // names to arrays that live as long as the table below. A row of it must not outlive this
    // function.
    struct TLibQd {
        const QString& Bh;
        const char* Mc;
        const char* Dw;
        std::initializer_list<const char*> Tz;
        const char* Nr;
    };
    const TLibQd bills[] = {
        {lib::kQdPzcd, "平整场地", "m2", {"土壤类别", "弃土运距"}, "土方挖填"},
        {lib::kQdWtf, "挖一般土方", "m3", {"土壤类别", "挖土深度"}, "排地表水"},
        {lib::kQdZjc, "砖基础", "m3", {"砖品种、规格、强度等级", "砂浆强度等级"}, "砌砖"},
        {lib::kQdPg, "配管", "m", {"名称", "材质"}, "电线管路敷设"},
        {lib::kQdSzWtf, "挖一般土方", "m3", {"土壤类别", "挖土深度"}, "土方开挖"},
    };
    for (const TLibQd& q : bills) {
        // The number is passed twice, as the key of the row and as its visible number. InsertBill
        // finds the row again by this number alone.
        TSFRowItem* row = b.Qd(q.Bh, q.Bh, QString::fromUtf8(q.Mc), QString::fromUtf8(q.Dw));
        QList<QPair<QString, QString>> tz;
        // The names are stored with empty contents. A project's bill gets its contents in
        // InsertBill, matched by position, so the order of the names in the table matters.
        for (const char* name : q.Tz)
            tz.append({QString::fromUtf8(name), QString()});
        b.QdItems(row, 1, tz);
        b.QdItems(row, 2, {{QString::fromUtf8(q.Nr), QString()}});
    }
    return b.Finish();
}

// The 2016 norm library: resources at their norm prices and the norms of three specialties,
// one of them composite.
std::shared_ptr<TSysDataHandler> MakeNormLibrary(const QString& file)
{
    TPricingLibraryBuilder b(file, jgk16De);
    // The resources come first with their unit prices, because the price parts given to the norms
    // below are worked out from them: consumption times price, split into labour, material and
    // machines.
    b.Glj({lib::kRg, QStringLiteral("综合人工"), {}, QStringLiteral("工日"), 150, int(dgkRg)});
    b.Glj({lib::kZhuan, QStringLiteral("标准砖"), QStringLiteral("240×115×53"), QStringLiteral("千块"), 500, int(dgkCl)});
    b.Glj({lib::kSj, QStringLiteral("水泥砂浆"), QStringLiteral("M5"), QStringLiteral("m3"), 300, int(dgkCl)});
    b.Glj({lib::kGg, QStringLiteral("钢管"), QStringLiteral("DN20"), QStringLiteral("m"), 20, int(dgkCl)});
    b.Glj({lib::kJxWj, QStringLiteral("履带式单斗挖掘机"), QStringLiteral("1m3"), QStringLiteral("台班"), 800, int(dgkJx)});
    b.Glj({lib::kJxJb, QStringLiteral("灰浆搅拌机"), QStringLiteral("200L"), QStringLiteral("台班"), 200, int(dgkJx)});
    b.Glj({lib::kShui, QStringLiteral("水"), {}, QStringLiteral("m3"), 5, int(dgkCl)});

    const int tj = int(dgkTj);
    TSFRowItem* tjMl = b.Ml(b.Specialty(sdskDeRoot, tj), QStringLiteral("01"), QStringLiteral("建筑工程"));
    // Labour only: 0.05 days at 150 give the 7.5. A change to a consumption or a resource price
    // here has to be carried into the norm's price by hand.
    TSFRowItem* pzcd = b.De(tjMl, tj, lib::kDePzcd, QStringLiteral("平整场地"), QStringLiteral("m2"), 7.5);
    b.Fx(pzcd, {lib::kRg, 0.05, int(dgkRg)});
    // Labour 0.2 at 150 is 30, no material, machine 0.01 at 800 is 8, together 38 per cubic metre.
    TSFRowItem* wtf = b.De(tjMl, tj, lib::kDeWtf, QStringLiteral("挖土方"), QStringLiteral("m3"), 30, 0, 8);
    b.Fx(wtf, {lib::kRg, 0.2, int(dgkRg)});
    b.Fx(wtf, {lib::kJxWj, 0.01, int(dgkJx)});
    // Labour 1.2 at 150 is 180. Material is 0.53 at 500 plus 0.24 at 300, so 265 + 72 = 337. The
    // mixer adds 0.04 at 200, which is 8.
    TSFRowItem* zjc = b.De(tjMl, tj, lib::kDeZjc, QStringLiteral("砖基础"), QStringLiteral("m3"), 180, 337, 8);
    b.Fx(zjc, {lib::kRg, 1.2, int(dgkRg)});
    b.Fx(zjc, {lib::kZhuan, 0.53, int(dgkCl)});
    b.Fx(zjc, {lib::kSj, 0.24, int(dgkCl)});
    b.Fx(zjc, {lib::kJxJb, 0.04, int(dgkJx)});
    // Labour 0.01 at 150 is 1.5 and water 0.01 at 5 is 0.05.
    TSFRowItem* ht = b.De(tjMl, tj, lib::kDeHt, QStringLiteral("原土打夯"), QStringLiteral("m2"), 1.5, 0.05);
    b.Fx(ht, {lib::kRg, 0.01, int(dgkRg)});
    b.Fx(ht, {lib::kShui, 0.01, int(dgkCl)});
    // The composite norm: a cubic metre dug and two square metres levelled.
    TSFRowItem* zh = b.De(tjMl, tj, lib::kDeZh, QStringLiteral("挖土并平整"), QStringLiteral("m3"), 0);
    // The components are norms, not resources, so they carry the specialty as their kind. The
    // composite has a price of 0 of its own; its parts come to 1 x 38 + 2 x 7.5 = 53 per cubic
    // metre.
    b.Fx(zh, {lib::kDeWtf, 1, tj, QStringLiteral("土建"), 0, true});
    b.Fx(zh, {lib::kDePzcd, 2, tj, QStringLiteral("土建"), 0, true});

    const int az = int(dgkAz);
    TSFRowItem* azMl = b.Ml(b.Specialty(sdskDeRoot, az), QStringLiteral("03"), QStringLiteral("安装工程"));
    // Labour 0.1 at 150 is 15. The pipe is 1.03 m at 20, which is 20.6, so each metre laid
    // consumes 3 % more pipe than its length.
    TSFRowItem* pg = b.De(azMl, az, lib::kDePg, QStringLiteral("钢管敷设"), QStringLiteral("m"), 15, 20.6);
    b.Fx(pg, {lib::kRg, 0.1, int(dgkRg)});
    b.Fx(pg, {lib::kGg, 1.03, int(dgkCl)});

    const int sz = int(dgkSz);
    TSFRowItem* szMl = b.Ml(b.Specialty(sdskDeRoot, sz), QStringLiteral("S1"), QStringLiteral("道路工程"));
    // The same name as the building norm but another specialty and other consumptions: labour 0.15
    // at 150 is 22.5 and the excavator 0.02 at 800 is 16.
    TSFRowItem* szWtf = b.De(szMl, sz, lib::kDeSzWtf, QStringLiteral("挖土方"), QStringLiteral("m3"), 22.5, 0, 16);
    b.Fx(szWtf, {lib::kRg, 0.15, int(dgkRg)});
    b.Fx(szWtf, {lib::kJxWj, 0.02, int(dgkJx)});
    return b.Finish();
}

// The road works' bill library: the fee bills of chapter 100 and two bills of chapters 200 and
// 300, each with the unit of its quantity.
std::shared_ptr<TSysDataHandler> MakeRoadBillLibrary(const QString& file)
{
    TPricingLibraryBuilder b(file, jgk18GlQd);
    const std::pair<const QString&, const char*> fees[]
        = {{lib::road::kQdYqx, "建筑工程一切险"}, {lib::road::kQdSzx, "第三者责任险"},
            {lib::road::kQdJgWj, "竣工文件"}, {lib::road::kQdHb, "施工环保费"},
            {lib::road::kQdAqScf, "安全生产费"}, {lib::road::kQdLsDl, "临时道路"},
            {lib::road::kQdLsYd, "临时占地"}, {lib::road::kQdZd, "承包人驻地建设"}};
    // The fee bills share one unit, the lump sum, and have neither features nor work contents; the
    // two bills after the loop are measured in m3 and m2.
    for (const auto& [bh, mc] : fees)
        b.Qd(bh, bh, QString::fromUtf8(mc), QStringLiteral("总额"));
    b.Qd(lib::road::kQdWtf, lib::road::kQdWtf, QStringLiteral("挖土方"), QStringLiteral("m3"));
    b.Qd(lib::road::kQdJc, lib::road::kQdJc, QStringLiteral("水泥稳定碎石基层"), QStringLiteral("m2"));
    return b.Finish();
}

// The road works' norm library: four resources and two norms.
std::shared_ptr<TSysDataHandler> MakeRoadNormLibrary(const QString& file)
{
    TPricingLibraryBuilder b(file, jgk18GlDe);
    b.Glj({lib::road::kRg, QStringLiteral("人工"), {}, QStringLiteral("工日"), 100, int(dgkRg)});
    b.Glj({lib::road::kSn, QStringLiteral("水泥"), QStringLiteral("P.O 42.5"), QStringLiteral("t"), 400,
        int(dgkCl)});
    b.Glj({lib::road::kJxWj, QStringLiteral("挖掘机"), QStringLiteral("1.0m3"), QStringLiteral("台班"), 1000,
        int(dgkJx)});
    b.Glj({lib::road::kJxTp, QStringLiteral("摊铺机"), QStringLiteral("4.5m"), QStringLiteral("台班"), 500,
        int(dgkJx)});
    const int gl = int(dgkGl);
    TSFRowItem* ml = b.Ml(b.Specialty(sdskDeRoot, gl), QStringLiteral("1"), QStringLiteral("路基路面工程"));
    // Labour 0.1 at 100 is 10 and the excavator 0.005 at 1000 is 5. The resource prices differ
    // from those of the 2016 library, so figures cannot be carried over between the two.
    TSFRowItem* wtf
        = b.De(ml, gl, lib::road::kDeWtf, QStringLiteral("挖土方"), QStringLiteral("m3"), 10, 0, 5);
    b.Fx(wtf, {lib::road::kRg, 0.1, int(dgkRg)});
    b.Fx(wtf, {lib::road::kJxWj, 0.005, int(dgkJx)});
    // Labour 0.02 at 100 is 2, cement 0.03 at 400 is 12 and the paver 0.001 at 500 is 0.5.
    TSFRowItem* jc = b.De(
        ml, gl, lib::road::kDeJc, QStringLiteral("水泥稳定碎石基层"), QStringLiteral("m2"), 2, 12, 0.5);
    b.Fx(jc, {lib::road::kRg, 0.02, int(dgkRg)});
    b.Fx(jc, {lib::road::kSn, 0.03, int(dgkCl)});
    b.Fx(jc, {lib::road::kJxTp, 0.001, int(dgkJx)});
    return b.Finish();
}

// Returns the first direct child of exactly this class, without descending further. A null row and
// a row without such a child both give null.
TSFRowItem* ChildOf(TFileDataHandler& fd, TSFRowItem* row, ClassId id)
{
    for (int i = 0; row && i < row->Count(); ++i)
        if (row->GetChildren(i)->SFClassDef() == fd.Class(id))
            return row->GetChildren(i);
    return nullptr;
}

// Throws rather than recording a test failure, so the build stops at the first step that went
// wrong and the steps after it may use their row pointers without further checks.
void Require(bool condition, const char* what)
{
    if (!condition)
        throw std::runtime_error(std::string("the project could not be built: ") + what);
}

} // namespace

// Posts values on a row as an edit of the user does.
void Edit(TFileDataHandler& fd, TSFRowItem* row, TPricingRowValues values)
{
    // The values are set between Edit and Post, in the order of the list. A row that refuses the
    // edit is left before any value is touched; a non-zero result of Post counts as a refusal and
    // throws as well.
    TSFDataSet& ds = fd.sdFile();
    Require(ds.Edit(row), "a row refused its edit");
    for (const auto& [field, value] : values)
        row->SetPropValue(field, value);
    Require(ds.Post() == 0, "a row refused its post");
}

TSFRowItem* InsertDivision(TFileDataHandler& fd, TSFRowItem* dwGc, const QString& fbBh, const QString& mc)
{
    // The division goes under the unit's FbFx row. It is inserted without a source row, so its
    // number and name come from the edit that follows.
    TSFRowItem* fb = fd.FbImp()->InsertAt(ChildOf(fd, dwGc, ClassId::FbFx), nullptr, false, -1, false, false);
    Require(fb != nullptr, "a division");
    Edit(fd, fb, {{fd.Fields().Fb.FbBh, fbBh}, {fd.Fields().Fb.Mc, mc}});
    return fb;
}

// A bill of the library under the division with its quantity and the features' contents.
TSFRowItem* InsertBill(TFileDataHandler& fd, TSFRowItem* fb, const QString& libBh, double sl,
    std::initializer_list<const char*> tzNr)
{
    // The library follows the kind of the file: a road file takes its bills from the 2018 road
    // library, any other file from the 2013 one. The host must hold the matching library, or the
    // Require below throws.
    std::shared_ptr<TSysDataHandler> library
        = fd.IsGlQdFile() ? fd.SysService()->GetQd18GlData() : fd.SysService()->GetQd13Data();
    TSFRowItem* source = library ? library->FindRow(libBh) : nullptr;
    Require(source != nullptr, "a library bill is missing");
    TSFRowItem* qd = fd.QdImp()->InsertAt(fb, source, false, -1, false, false);
    Require(qd != nullptr, "a library bill was not inserted");
    Edit(fd, qd, {{fd.Fields().Qd.Sl, sl}});
    // The features' contents, in library order.
    TSFRowItem* xmTz = qd->QueryAggObj(fd.Fields().Qd.XmTz);
    // Contents are matched to features by position. For the digging bill {"三类土", "2m内"} fills the
    // soil class and then the depth. Contents beyond the number of features are dropped silently,
    // and features beyond the contents keep what the insertion gave them.
    int i = 0;
    for (const char* nr : tzNr) {
        if (xmTz && i < xmTz->Count())
            Edit(fd, xmTz->GetChildren(i), {{xmTz->GetChildren(i)->GetFieldByName(QStringLiteral("Nr")), QString::fromUtf8(nr)}});
        ++i;
    }
    return qd;
}

// A norm of the library under the bill with its quantity (the bill's quantity when 0).
TSFRowItem* InsertNorm(TFileDataHandler& fd, TSFRowItem* qd, int kind, const QString& bh, const QString& slExpr)
{
    // Mirrors the choice in InsertBill, so the bills and norms of one file come from libraries
    // that belong together.
    std::shared_ptr<TSysDataHandler> library
        = fd.IsGlQdFile() ? fd.SysService()->GetDe18GlData() : fd.SysService()->GetDe16Data();
    // A norm is looked up by a key built from specialty and number, not by the number alone. The
    // kind passed in must therefore be the one under which the library filed the norm.
    TSFRowItem* source = library ? library->FindRow(TPricingLibraryBuilder::DeKey(kind, bh)) : nullptr;
    Require(source != nullptr, "a library norm is missing");
    TSFRowItem* de = fd.DeImp()->InsertAt(qd, source, false, -1, false);
    Require(de != nullptr, "a library norm was not inserted");
    // The quantity is entered as the text of an expression. The update on the next line has to
    // come after the post, since it works from the expression stored on the row.
    Edit(fd, de, {{fd.Fields().De.SlExpr, slExpr}});
    fd.DeImp()->UpdateSlByExpr(de, false);
    return de;
}

// Walks the child rows depth first, handling the children before the row itself, and passes on
// only rows of class FxGlj. The row must not be null. It is meant to run once the norms are in
// place, as norms inserted afterwards are not visited.
void AnalyseResources(TFileDataHandler& fd, TSFRowItem* row)
{
    for (int i = 0; i < row->Count(); ++i)
        AnalyseResources(fd, row->GetChildren(i));
    if (row->SFClassDef() == fd.Class(ClassId::FxGlj))
        fd.GljHzImp()->AddToUpLevelHz(row);
}

// Called by the host's constructor and again whenever a project is created or opened through these
// helpers, so repeated installation is the normal case.
void InstallPricingLayer()
{
    // Each time: a suite that installs the engine for its own tests releases it again, also when
    // another suite had installed it before.
    InstallBizDataImps();
    InstallCalcEngine();
    InstallExchangeImps();
}

QString ProgramConfigFolder()
{
    // The macro must expand to a string literal, because it is joined with the rest of the path at
    // compile time. The tests thus read the configuration from the source tree, not from the work
    // folder.
    return QStringLiteral(TENVORA_SOURCE_DIR "/data/Config");
}

// The path service is created inside the call to the base constructor, before any member exists,
// and is fetched back from the base for FPaths. The static cast holds because the object handed
// over is a TTestPathService.
TAcceptanceHost::TAcceptanceHost(const QString& workFolder)
    : TSysServiceHost(ProgramConfigFolder(), std::make_shared<TTestPathService>(workFolder + QStringLiteral("/paths")))
    , FWorkFolder(workFolder)
    , FPaths(std::static_pointer_cast<TTestPathService>(GetPathService()))
{
    InstallPricingLayer();
    // The folders are made before the libraries, whose files lie in libs. mkpath also creates
    // missing parents and accepts folders that exist, so a work folder can be used again.
    for (const char* folder : {"libs", "paths/systmp", "paths/tmp", "paths/local", "paths/roaming"})
        QDir().mkpath(workFolder + u'/' + QString::fromLatin1(folder));
    FLibraries[jgk13Qd] = MakeBillLibrary(workFolder + QStringLiteral("/libs/qd13.lib"));
    FLibraries[jgk16De] = MakeNormLibrary(workFolder + QStringLiteral("/libs/de16.lib"));
    FLibraries[jgk18GlQd] = MakeRoadBillLibrary(workFolder + QStringLiteral("/libs/qd18gl.lib"));
    FLibraries[jgk18GlDe] = MakeRoadNormLibrary(workFolder + QStringLiteral("/libs/de18gl.lib"));
}

TAcceptanceHost::~TAcceptanceHost() = default;

std::shared_ptr<TSysDataHandler> TAcceptanceHost::Library(TJjGfKind jjGf) const
{
    // Uses find, so asking for an unknown kind leaves the map unchanged and gives null. A removed
    // library looks the same as one that never existed.
    auto it = FLibraries.find(jjGf);
    return it == FLibraries.end() ? nullptr : it->second;
}

void TAcceptanceHost::RemoveLibrary(TJjGfKind jjGf)
{
    // Removing a kind that has no entry does nothing. Whoever still holds the shared pointer keeps
    // the library alive; only later lookups through the host come back empty.
    FLibraries.erase(jjGf);
}

void TAcceptanceHost::SetLibrary(TJjGfKind jjGf, std::shared_ptr<TSysDataHandler> library)
{
    // Adds the library or replaces the one held for this kind. A null pointer is stored as it is,
    // and Library then answers as if the kind had no entry.
    FLibraries[jjGf] = std::move(library);
}

std::shared_ptr<TSysDataHandler> TAcceptanceHost::GetDeData(TJjGfKind deGf, int)
{
    // The second argument is ignored: the library depends on the kind alone.
    return Library(deGf);
}

TSFRowItem* TAcceptanceHost::FindSysDeRowOf(TJjGfKind deGf, const QString& deBh)
{
    // The result is a raw pointer, while the shared pointer taken here is released on return. The
    // row relies on the host's map, or another holder, keeping the library.
    std::shared_ptr<TSysDataHandler> library = Library(deGf);
    return library ? library->FindRow(deBh) : nullptr;
}

std::shared_ptr<IJgGljList> TAcceptanceHost::GetJgGljList()
{
    return std::make_shared<THostJgList>(JgGljCodes);
}

namespace {

// Shared by both kinds of tender project, which differ only in the pair of libraries they name.
// The order is fixed: the group gets its common values, then the caller's callback refines it, and
// only then is the file stamped and its options initialised. The callback is called without a
// check, so an empty function would throw.
std::unique_ptr<TFileDataHandler> NewProjectOf(std::shared_ptr<TAcceptanceHost> host, const QString& path,
    const QString& mc, TJjGfKind jjGf, TJjGfKind deGf, const std::function<void(TFileDataHandler&)>& setGroup)
{
    InstallPricingLayer();
    std::unique_ptr<TFileDataHandler> fd = TFileDataHandler::InnCreate(path, host);
    // Every edit on the project queues its calculations as the user's edits do.
    fd->sdFile().Tasks().SetDisableTask(false);
    TPricingGroupValues group;
    group.JjGf = jjGf;
    group.WorkKind = fwkZb;
    group.DeGf = int(deGf);
    group.PrecControl = true;
    group.Mc = mc;
    SetPricingGroup(*fd, group);
    setGroup(*fd);
    fd->FileDataImp()->StampNewFile();
    fd->FileDataImp()->InitFileOptions();
    return fd;
}

} // namespace

std::unique_ptr<TFileDataHandler> NewTenderProject(std::shared_ptr<TAcceptanceHost> host, const QString& path,
    const QString& mc, const std::function<void(TFileDataHandler&)>& setGroup)
{
    // Pairs the 2013 bills with the 2016 norms, the two kinds that InsertBill and InsertNorm use
    // for files that are not road files.
    return NewProjectOf(std::move(host), path, mc, jgk13Qd, jgk16De, setGroup);
}

std::unique_ptr<TFileDataHandler> NewRoadTenderProject(std::shared_ptr<TAcceptanceHost> host,
    const QString& path, const QString& mc, const std::function<void(TFileDataHandler&)>& setGroup)
{
    // Pairs the 2018 road bills with the 2018 road norms. Both kinds have to change together, as a
    // project of mixed kinds would look for its norms in the wrong library.
    return NewProjectOf(std::move(host), path, mc, jgk18GlQd, jgk18GlDe, setGroup);
}

// Builds the project in one pass in which later steps use the rows of earlier ones; a step that
// fails throws through Require. The row pointers in the result belong to the file it carries, so
// they must not be used after File is gone.
TSmallProject BuildSmallProject(std::shared_ptr<TAcceptanceHost> host, const QString& path)
{
    TSmallProject p;
    // ---- step 1: the new project, its group, its levels and its overview
    p.File = NewTenderProject(host, path, QStringLiteral("验收工程"), [](TFileDataHandler& fd) {
        const file_schema::TFields& f = fd.Fields();
        // Runs as the callback of NewProjectOf, so these kinds are already on the group when the
        // file's options are initialised.
        Edit(fd, fd.QtGc(),
            {{f.QtGc.ZtbKind, int(ztbTj)}, {f.QtGc.QdKind, int(dgkTj)}, {f.QtGc.Kind, int(dgkTj)},
                {f.QtGc.GcLx, QStringLiteral("房屋建筑与装饰工程")}, {f.QtGc.TruncGcZj, 1}});
    });
    TFileDataHandler& fd = *p.File;
    const file_schema::TFields& f = fd.Fields();
    IFileDataImp& file = *fd.FileDataImp();
    p.QtGc = fd.QtGc();
    file.CoverDefaultGcGk();

    // The order of creation counts: OpenSmallProject finds the single projects and units again by
    // position alone. The first single project gets units 0 and 1, the second gets unit 2.
    p.DxGc[0] = file.NewDxGc(p.QtGc, -1, ztbTj, dgkTj, dgkUnknown);
    Require(p.DxGc[0] != nullptr, "the first single project");
    Edit(fd, p.DxGc[0], {{f.DxGc.Mc, QStringLiteral("1号楼")}});
    p.DxGc[1] = file.NewDxGc(p.QtGc, -1, ztbSzTj, dgkSz, dgkUnknown);
    Require(p.DxGc[1] != nullptr, "the second single project");
    Edit(fd, p.DxGc[1], {{f.DxGc.Mc, QStringLiteral("室外工程")}});

    p.DwGc[0] = file.NewDwGcOf(p.DxGc[0], dgkTj, dgkTj, ztbTj, QStringLiteral("建筑工程"), false, -1);
    p.DwGc[1] = file.NewDwGcOf(p.DxGc[0], dgkAz, dgkAz, ztbAz, QStringLiteral("安装工程"), false, -1);
    p.DwGc[2] = file.NewDwGcOf(p.DxGc[1], dgkSz, dgkSz, ztbSzTj, QStringLiteral("市政工程"), false, -1);
    for (TSFRowItem* dw : p.DwGc)
        Require(dw != nullptr, "a unit project");
    Edit(fd, p.DwGc[2], {{f.DwGc.Mc, QStringLiteral("道路工程")}});

    // The overview: the default categories of the program data (with the identity items the
    // exchange asks for and the bid total), the tender items under the walk's names, and their
    // values. The filing number (an exchange field of 10 characters) gets 20.
    auto& imp = dynamic_cast<TFileDataImp&>(file);
    TSFRowItem* gcGk = p.QtGc->QueryAggObj(f.QtGc.GcGk);
    Require(gcGk && gcGk->Count() > 1, "the default overview categories");
    TSFRowItem* gkCategory = nullptr;
    TSFRowItem* zbCategory = nullptr;
    // The categories are told apart by their number, and the first of each number wins. Category 1
    // only has to be present; category 2 receives the tender items added below.
    for (int i = 0; i < gcGk->Count(); ++i) {
        TSFRowItem* lb = gcGk->GetChildren(i);
        const int no = lb->GetPropAsInteger(f.GcGkLb.Lb);
        if (no == 1 && !gkCategory)
            gkCategory = lb;
        if (no == 2 && !zbCategory)
            zbCategory = lb;
    }
    Require(gkCategory && zbCategory, "the overview and tender categories");
    const std::pair<const char*, const char*> zbItems[] = {{"#ZbZbr", "招标人"}, {"#ZbZbDl", "招标代理机构"},
        {"#ZbZbDlDlr", "招标代理机构法定代表人"}, {"#ZbZbBzr", "编制人"}, {"#ZbZbBzSj", "编制时间"},
        {"#ZbZbFhr", "复核人"}, {"#ZbZbFhSj", "复核时间"}, {"#ZbZbFw", "招标范围"}};
    // The items have to exist before the values are entered, because the loop below looks up each
    // id in the file and throws when it is missing. Ids that are not in this table, such as
    // "#GcBjh", must come from the default categories.
    for (const auto& [id, mc] : zbItems)
        imp.AddGcGkXm(zbCategory, QString::fromLatin1(id), QString::fromUtf8(mc), 0, false, 0, 0);
    p.LongValue = QStringLiteral("BJ2026-0001-0002-003");
    const std::pair<const char*, QString> overview[] = {{"#GcBjh", p.LongValue},
        {"#GcMc", QStringLiteral("验收工程")}, {"#Bdh", QStringLiteral("S1")}, {"#JsDw", QStringLiteral("某建设单位")},
        {"#ZbZbr", QStringLiteral("某建设单位")}, {"#ZbZbDlr", QStringLiteral("张三")},
        {"#ZbZbDl", QStringLiteral("某代理公司")}, {"#ZbZbDlDlr", QStringLiteral("李四")},
        {"#ZbZbBzr", QStringLiteral("王五")}, {"#ZbZbBzSj", QStringLiteral("2026-12-01")},
        {"#ZbZbFhr", QStringLiteral("赵六")}, {"#ZbZbFhSj", QStringLiteral("2026-12-02")},
        {"#ZbZbFw", QStringLiteral("全部工程")}};
    for (const auto& [id, value] : overview) {
        TSFRowItem* item = fd.sdFile().FindObject(QString::fromLatin1(id), true);
        Require(item != nullptr, id);
        Edit(fd, item, {{f.GcGkXm.SValue, value}});
        // The item is recognised by its value, so LongValue must stay different from the other
        // values of the table; otherwise a later item would take its place.
        if (value == p.LongValue)
            p.LongGcGkItem = item;
    }

    // ---- step 2: divisions, bills, norms, resources, fees, measures and other items
    TPricingProjectBuilder b(fd, true);
    // The lists of bills and norms are indexed by unit and sized up front. Divisions grows by one
    // entry per unit instead, so its entries have to be added in unit order.
    p.Qd.resize(3);
    p.De.resize(3);
    const int tj = int(dgkTj);

    // Unit 0: earthwork and masonry.
    p.Fb[0] = InsertDivision(fd, p.DwGc[0], QStringLiteral("0101"), QStringLiteral("土石方工程"));
    TSFRowItem* fbQz = InsertDivision(fd, p.DwGc[0], QStringLiteral("0104"), QStringLiteral("砌筑工程"));
    TSFRowItem* qdPzcd = InsertBill(fd, p.Fb[0], lib::kQdPzcd, 200, {"三类土", "5km"});
    TSFRowItem* qdWtf = InsertBill(fd, p.Fb[0], lib::kQdWtf, 150, {"三类土", "2m内"});
    // The same library bill as the one before, inserted a second time in the same division. The
    // two differ in quantity, depth and norm, so a lookup by library number alone would not tell
    // them apart.
    TSFRowItem* qdZh = InsertBill(fd, p.Fb[0], lib::kQdWtf, 50, {"三类土", "1.5m内"});
    TSFRowItem* qdZjc = InsertBill(fd, fbQz, lib::kQdZjc, 30, {"MU10 标准砖", "M5 水泥砂浆"});
    p.Qd[0] = {qdPzcd, qdWtf, qdZh, qdZjc};
    p.Divisions = {{p.Fb[0], fbQz}};
    p.EditedDe = InsertNorm(fd, qdPzcd, tj, lib::kDePzcd, QStringLiteral("200"));
    // The norm's quantity deliberately differs from its bill's: 148.5 against 150. Code that took
    // the bill's quantity for the norm's would show up here.
    p.CoefficientDe = InsertNorm(fd, qdWtf, tj, lib::kDeWtf, QStringLiteral("148.5"));
    // Wet soil: labour by 1.2, machines by 1.1.
    Edit(fd, p.CoefficientDe, {{f.De.RgXs, 1.2}, {f.De.JxXs, 1.1}});
    // Has to follow the edit of the coefficients and precede the resource analysis. Labour goes
    // from 0.2 to 0.2 x 1.2 = 0.24 per cubic metre and the excavator from 0.01 to 0.01 x 1.1 =
    // 0.011.
    fd.DeImp()->UpdateAllFxHl(p.CoefficientDe, false);
    // 50 units of the composite stand for 50 m3 dug and 2 x 50 = 100 m2 levelled.
    p.CompositeDe = InsertNorm(fd, qdZh, tj, lib::kDeZh, QStringLiteral("50"));
    TSFRowItem* deZjc = InsertNorm(fd, qdZjc, tj, lib::kDeZjc, QStringLiteral("30"));
    // Listed in the order of the bills. OpenSmallProject takes the edited, the coefficient and the
    // composite norm from positions 0, 1 and 2, so a norm inserted before them needs a change
    // there too.
    p.De[0] = {p.EditedDe, p.CoefficientDe, p.CompositeDe, deZjc};

    // Unit 1: conduits; unit 2: road earthwork.
    p.Fb[1] = InsertDivision(fd, p.DwGc[1], QStringLiteral("0304"), QStringLiteral("电气设备安装工程"));
    p.Divisions.push_back({p.Fb[1]});
    p.Qd[1] = {InsertBill(fd, p.Fb[1], lib::kQdPg, 500, {"电气配管", "镀锌钢管 DN20"})};
    p.De[1] = {InsertNorm(fd, p.Qd[1][0], int(dgkAz), lib::kDePg, QStringLiteral("500"))};
    p.Fb[2] = InsertDivision(fd, p.DwGc[2], QStringLiteral("0401"), QStringLiteral("土石方工程"));
    p.Divisions.push_back({p.Fb[2]});
    p.Qd[2] = {InsertBill(fd, p.Fb[2], lib::kQdSzWtf, 800, {"三类土", "3m内"})};
    p.De[2] = {InsertNorm(fd, p.Qd[2][0], int(dgkSz), lib::kDeSzWtf, QStringLiteral("800"))};

    // The resources analysed: every analysed resource gets its summary rows up to the group.
    AnalyseResources(fd, p.QtGc);

    // Owner-supplied materials in unit 0's summary: bricks wholly, mortar 5 of its 7.2 m3.
    TSFRowItem* hz = p.DwGc[0]->QueryAggObj(f.DwGc.GljHz);
    IGljHzDataImp& hzImp = *fd.GljHzImp();
    TSFRowItem* bricks = hz ? hzImp.FindHzRow(hz, lib::kZhuan) : nullptr;
    TSFRowItem* mortar = hz ? hzImp.FindHzRow(hz, lib::kSj) : nullptr;
    Require(bricks && mortar, "the summary rows of the owner-supplied materials");
    // The whole quantity of bricks is meant: 0.53 x 30 = 15.9 thousand from the masonry norm.
    hzImp.SetAsAllJg(bricks);
    // The mortar comes to 0.24 x 30 = 7.2 m3; with 5 of it supplied by the owner, 2.2 m3 remain
    // with the contractor.
    hzImp.HandleAsPartJgl(mortar, 5);

    // Fees: every bill priced by the bill template (management fee and profit 10 %), every
    // unit by its template with statutory fees (3 % of the division items) and tax (9 %), the
    // single projects and the group totalling the level below.
    for (int u = 0; u < 3; ++u) {
        TSFRowItem* dw = p.DwGc[size_t(u)];
        TSFRowItem* qdMb = AddFeeTemplate(b, dw, QStringLiteral("QDMB%1").arg(u), QStringLiteral("清单取费"),
            QStringLiteral("default"), {{"F1", 0.10}});
        const std::pair<const char*, const char*> qdItems[] = {{"zjf", "E1"}, {"gl", "R1*F1"}, {"hj", "R1+R2"}};
        // R1 and R2 refer to the lines by position, so the order of the table is part of the
        // formulas. A direct cost of 100 gives 100 x 0.10 = 10 in the second line and 110 in the
        // total.
        for (const auto& [bh, bds] : qdItems)
            b.Set(b.FyXm(qdMb, QString::fromLatin1(bh), QString::fromLatin1(bds)), {{f.FyXm.Bh, QString::fromLatin1(bh)}});
        // Only unit 0 has a second division; for the other units the second entry is null and is
        // skipped. Each division gets the bill template of its own unit.
        for (TSFRowItem* fb : {p.Fb[size_t(u)], u == 0 ? fbQz : nullptr})
            if (fb)
                fd.FyMbbImp()->ReplaceFyMb(fb, qdMb);
        // The R numbers count the lines from 1. With division items 1000, measures 20 and other
        // items 30, the statutory fees are 1000 x 0.03 = 30, the tax is (1000 + 20 + 30 + 30) x
        // 0.09 = 97.2 and the total is 1177.2. A line inserted in the middle shifts the references
        // after it.
        AddLevelTemplate(b, dw, QStringLiteral("DWMB%1").arg(u),
            {{"fbfx", "分部分项工程费", "E10"}, {"cs", "措施项目费", "E21"}, {"qt", "其他项目费", "E22"},
                {"gf", "规费", "R1*F1"}, {"sj", "增值税", "(R1+R2+R3+R4)*F2"}, {"hj", "合计", "R1+R2+R3+R4+R5"}},
            {{"F1", 0.03}, {"F2", 0.09}});
    }
    for (int d = 0; d < 2; ++d)
        AddLevelTemplate(b, p.DxGc[size_t(d)], QStringLiteral("DXMB%1").arg(d), {{"hj", "合计", "E99"}});
    AddLevelTemplate(b, p.QtGc, QStringLiteral("QTMB"), {{"hj", "合计", "E99"}});

    // Measures: safety and civilised construction, 2 % of each unit's direct costs on the base
    // the program offers first ("#GC.E1"), added to the category by the measure object.
    IQtXmDataImp& qtXm = *fd.QtXmImp();
    // Checked once before the loop, which uses the object for all three units without asking
    // again.
    Require(fd.QdCsXmImp() != nullptr, "the lump-sum measure object of a bill file");
    for (int u = 0; u < 3; ++u) {
        TSFRowItem* dw = p.DwGc[size_t(u)];
        TSFRowItem* aqWm = fd.QdCsXmImp()->FindOfLb(dw, zclAqWm);
        Require(aqWm != nullptr, "the safety measure category");
        // A row that the category already has is reused, so the unit does not end up with the
        // measure twice. A new one is added only when the category is empty.
        TSFRowItem* item = aqWm->Count() > 0 ? aqWm->GetChildren(0)
                                             : fd.QdCsXmImp()->AddOfZjXm(aqWm, QStringLiteral("安全防护、文明施工费"));
        Require(item != nullptr, "a lump-sum measure");
        // The rate is entered in percent, 2.0 for 2 %, unlike the template rates above, which are
        // fractions such as 0.10.
        Edit(fd, item, {{f.ZjCsXm.JsJc, QStringLiteral("#GC.E1")}, {f.ZjCsXm.Fl, 2.0}});
        // Other items: day work of labour in every unit, on the default row of the category.
        TSFRowItem* jrgFl = qtXm.FindFl(dw, qxlJrg);
        TSFRowItem* jrg = jrgFl && jrgFl->Count() > 0 ? jrgFl->GetChildren(0) : nullptr;
        // A row is added only when the category exists but is empty. A missing category leaves the
        // pointer null and is caught by the check below.
        if (!jrg && jrgFl)
            jrg = qtXm.AddMx(jrgFl, qxlJrg, QStringLiteral("普工"));
        Require(jrg != nullptr, "a day-work row");
        // The quantity grows with the unit, 10, 20 and 30 days at 200, so the amounts are 2000,
        // 4000 and 6000 and a figure taken from the wrong unit is noticed.
        Edit(fd, jrg, {{f.Jrg.Lx, 1}, {f.Jrg.Mc, QStringLiteral("普工")}, {f.Jrg.Dw, QStringLiteral("工日")}, {f.Jrg.Sl, 10.0 * (u + 1)}, {f.Jrg.Dj, 200.0}});
    }
    // The calculations the edits queued run as they do after each edit of the user.
    Require(fd.sdFile().Tasks().ProcessTasks(), "the queued calculations");
    // The price difference: labour at 160 a day against the norm's 150, typed into the project's
    // resource once everything was priced at 150: the edit has to reach every figure itself.
    TSFRowItem* labour = b.FindGlj(lib::kRg);
    Require(labour != nullptr, "the labour resource");
    // For the 30 m3 of masonry the change means 1.2 x 30 = 36 days at 10 more each, a difference
    // of 360.
    Edit(fd, labour, {{f.Glj.SrDj, 160.0}});
    // The price edit queues calculations of its own after the first run has emptied the queue.
    // Without this second run the project would be returned with figures still priced at 150.
    Require(fd.sdFile().Tasks().ProcessTasks(), "the calculations of the price edit");
    return p;
}

// The caller must keep the returned folder as long as it uses small.kys, because QTemporaryDir
// deletes its contents when destroyed. The project itself is released at the end of this function,
// so the file has to be opened anew.
std::unique_ptr<QTemporaryDir> SavedSmallProject()
{
    auto folder = std::make_unique<QTemporaryDir>();
    auto builder = std::make_shared<TAcceptanceHost>(folder->filePath(QStringLiteral("host")));
    TSmallProject project = BuildSmallProject(builder, folder->filePath(QStringLiteral("small.kys")));
    // ADD_FAILURE marks the test as failed but does not stop it: the folder is still returned,
    // possibly without a usable file.
    if (!project.File->SaveFile())
        ADD_FAILURE() << "the small project could not be saved";
    return folder;
}

// Fills the same structure as BuildSmallProject from a file, finding the rows by class and
// position. It depends on the order in which that function creates them, so both have to be
// changed together.
TSmallProject OpenSmallProject(std::shared_ptr<TAcceptanceHost> host, const QString& path)
{
    InstallPricingLayer();
    TFileDataHandlerParams params;
    params.FileName = path;
    params.SysService = host;
    TSmallProject p;
    p.File = TFileDataHandler::Create(params);
    TFileDataHandler& fd = *p.File;
    // Like ChildOf, but collects all direct children of the class in their order. A null row gives
    // an empty list.
    auto children = [&fd](TSFRowItem* row, ClassId id) {
        std::vector<TSFRowItem*> rows;
        for (int i = 0; row && i < row->Count(); ++i)
            if (row->GetChildren(i)->SFClassDef() == fd.Class(id))
                rows.push_back(row->GetChildren(i));
        return rows;
    };
    p.QtGc = fd.QtGc();
    const std::vector<TSFRowItem*> singles = children(p.QtGc, ClassId::DxGc);
    Require(singles.size() == 2, "the single projects of the small project");
    std::vector<TSFRowItem*> units = children(singles[0], ClassId::DwGc);
    const std::vector<TSFRowItem*> outdoor = children(singles[1], ClassId::DwGc);
    // The units of the first single project stay in front and the outdoor one follows, which
    // restores the numbering 0, 1, 2 used by the build.
    units.insert(units.end(), outdoor.begin(), outdoor.end());
    Require(units.size() == 3, "the unit projects of the small project");
    p.DxGc = {singles[0], singles[1]};
    p.Qd.resize(3);
    p.De.resize(3);
    for (size_t u = 0; u < 3; ++u) {
        p.DwGc[u] = units[u];
        const std::vector<TSFRowItem*> fbFx = children(units[u], ClassId::FbFx);
        Require(!fbFx.empty(), "the division items of a unit");
        p.Divisions.push_back(children(fbFx.front(), ClassId::Fb));
        Require(!p.Divisions.back().empty(), "a division of a unit");
        p.Fb[u] = p.Divisions.back().front();
        // Gathers bills and norms across all divisions of the unit into flat lists. For unit 0
        // these are three bills from the earthwork and then one from the masonry, the order of the
        // build.
        for (TSFRowItem* fb : p.Divisions.back())
            for (TSFRowItem* qd : children(fb, ClassId::Qd)) {
                p.Qd[u].push_back(qd);
                for (TSFRowItem* de : children(qd, ClassId::De))
                    p.De[u].push_back(de);
            }
    }
    // The fixed positions below rely on this count. It proves the number of norms, not their
    // order.
    Require(p.De[0].size() == 4, "the norms of the first unit");
    p.EditedDe = p.De[0][0];
    p.CoefficientDe = p.De[0][1];
    p.CompositeDe = p.De[0][2];
    p.LongGcGkItem = fd.sdFile().FindObject(QStringLiteral("#GcBjh"), true);
    // The value is read back from the file rather than repeated as a constant, so a test sees what
    // was really stored. Here a missing item is tolerated and leaves the text empty.
    p.LongValue = p.LongGcGkItem ? p.LongGcGkItem->GetPropAsString(fd.Fields().GcGkXm.SValue) : QString();
    return p;
}

bool RecalcAll(TFileDataHandler& fd)
{
    return RecalcAllFigures(fd);
}

namespace {

// Writes one line per row: the path, the class name, the optional blank mark and then name=value
// for the fields that are not empty. The aggregates of the row follow and then its children, so a
// path such as "r/0.GljHz/2" tells how the row is reached.
void DumpRow(TSFRowItem* row, const QString& path, bool blankMarks, QString& out)
{
    QString line = path + u' ' + row->ClassDef()->DefName();
    if (blankMarks && row->RowState().Has(rsBlank))
        line += QStringLiteral(" <blank>");
    TSClass* cls = row->SFClassDef();
    std::vector<TSFRowField*> aggregates;
    for (int i = 0; i < cls->Count(); ++i) {
        auto* field = static_cast<TSFRowField*>(cls->Fields(i));
        // Aggregates are set aside, because their lines must not break into the line of this row,
        // which is still being put together.
        if (field->FieldType() == sftAggField) {
            aggregates.push_back(field);
            continue;
        }
        // Left out are blobs, inactive fields and fields defined by a class other than the row's
        // own.
        if (field->FieldType() == sftBlob || !field->Active() || field->DefClass() != row->ClassDef())
            continue;
        // An empty value is not written, so in the dump a field that was cleared cannot be told
        // from one that was never filled.
        const QString value = row->GetPropAsString(field);
        if (!value.isEmpty())
            line += u' ' + field->FieldName() + u'=' + value;
    }
    out += line + u'\n';
    // Owned aggregates only: a reference to a row owned elsewhere (the summary row one level up)
    // is dumped where it lives.
    for (TSFRowField* field : aggregates)
        if (TSFRowItem* agg = row->QueryAggObj(field); agg && agg->SFParent() == row)
            DumpRow(agg, path + u'.' + field->FieldName(), blankMarks, out);
    // The child's index is part of its path. A row inserted in front therefore moves the paths of
    // its later siblings and of everything below them, and a comparison by path reports those as
    // changed.
    for (int i = 0; i < row->Count(); ++i)
        DumpRow(row->GetChildren(i), path + u'/' + QString::number(i), blankMarks, out);
}

} // namespace

QString DumpFigures(TFileDataHandler& fd, bool blankMarks)
{
    QString out;
    // Starts one level above the group, so that rows standing beside the group are dumped too.
    TSFRowItem* root = fd.QtGc()->SFParent();
    DumpRow(root, QStringLiteral("r"), blankMarks, out);
    return out;
}

QString FiguresOf(TFileDataHandler& fd, bool blankMarks)
{
    QStringList lines = DumpFigures(fd, blankMarks).split(u'\n');
    // The second token of a line is the class name, since the path contains no blanks. Only the
    // line of such a row is removed; the rows below it have lines of their own.
    lines.removeIf([](const QString& line) { return line.section(u' ', 1, 1) == u"AssFyh"; });
    for (QString& line : lines) {
        QStringList fields = line.split(u' ');
        // The path and the class name stay in front while the rest is sorted, so the order of the
        // fields does not count in a comparison. The minimum covers the empty last line, which
        // splits into a single token. A value with blanks falls into several tokens, so the result
        // serves for comparing, not for reading back.
        std::sort(fields.begin() + std::min<qsizetype>(2, fields.size()), fields.end());
        line = fields.join(u' ');
    }
    return lines.join(u'\n');
}

// Returns nothing when all is well and otherwise the reason. The recalculation runs on a reopened
// copy, so the project passed in keeps its figures, and the file at copyPath is overwritten.
std::optional<QString> DiffersFromItsFullRecalculation(
    TFileDataHandler& fd, std::shared_ptr<TAcceptanceHost> host, const QString& copyPath)
{
    const QString figures = FiguresOf(fd);
    {
        // The inner block closes the file before it is opened again below; otherwise data still in
        // the buffer could be missing from the copy.
        QFile copy(copyPath);
        if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate) || !fd.sdFile().ExportTo(copy))
            return QStringLiteral("the project could not be written to a copy");
    }
    TFileDataHandlerParams params;
    params.FileName = copyPath;
    params.SysService = std::move(host);
    std::unique_ptr<TFileDataHandler> reopened = TFileDataHandler::Create(params);
    // Compared once before the recalculation, so that a loss in saving or loading is not mistaken
    // for a calculation that gives other results.
    if (::testing::AssertionResult same = SameFigures(figures, FiguresOf(*reopened)); !same)
        return QStringLiteral("saved and reopened, the copy differs: ") + QString::fromUtf8(same.message());
    if (!RecalcAll(*reopened))
        return QStringLiteral("the copy's full recalculation did not finish");
    // Measured against the figures of the original project again, not against the copy's state
    // before the recalculation.
    if (::testing::AssertionResult same = SameFigures(figures, FiguresOf(*reopened)); !same)
        return QStringLiteral("a full recalculation of the copy moves figures: ")
            + QString::fromUtf8(same.message());
    return std::nullopt;
}

// Looks only at the items directly below the categories and returns the first with this id. An
// unknown id and an item with an empty value both give an empty text.
QString OverviewText(TFileDataHandler& fd, const QString& id)
{
    TSFRowItem* gcGk = fd.QtGc()->QueryAggObj(fd.Fields().QtGc.GcGk);
    for (int i = 0; gcGk && i < gcGk->Count(); ++i) {
        TSFRowItem* lb = gcGk->GetChildren(i);
        for (int j = 0; j < lb->Count(); ++j)
            if (lb->GetChildren(j)->GetPropAsString(fd.Fields().GcGkXm.Id) == id)
                return lb->GetChildren(j)->GetPropAsString(fd.Fields().GcGkXm.SValue);
    }
    return {};
}

} // namespace acceptance

namespace acceptance {

TSFRowItem* FeeTemplateOf(TFileDataHandler& fd, TSFRowItem* row)
{
    // Climbs from the row itself towards the root and stops at the first row that names a
    // template. Once a key is found its lookup is final: if the file has no such object the result
    // is null, and the rows further up are not tried.
    for (; row; row = row->SFParent()) {
        TSFRowField* field = row->GetFieldByName(QStringLiteral("Fyb"));
        TSFRowItem* fyb = field ? row->QueryAggObj(field) : nullptr;
        const QString key = fyb ? fyb->GetPropAsString(fd.Fields().Fyb.MbKey) : QString();
        if (!key.isEmpty())
            return fd.sdFile().FindObject(key, true);
    }
    return nullptr;
}

TSFRowItem* SummaryRow(TFileDataHandler& fd, TSFRowItem* gcRow, const QString& bh)
{
    // The field is looked up by name, because rows of different levels are passed in and their
    // classes differ. A null row, a row without the field and a row without a summary all end in
    // null.
    TSFRowField* field = gcRow ? gcRow->GetFieldByName(QStringLiteral("GljHz")) : nullptr;
    TSFRowItem* hz = field ? gcRow->QueryAggObj(field) : nullptr;
    return hz ? fd.GljHzImp()->FindHzRow(hz, bh) : nullptr;
}

// The lines of a dump by row path ("r/0/1 ...": the path up to the first blank).
QHash<QString, QString> LinesByPath(const QString& dump)
{
    QHash<QString, QString> lines;
    // The whole line is kept as the value, path included. If a path occurred twice, the later line
    // would replace the earlier one.
    for (const QString& line : dump.split(u'\n', Qt::SkipEmptyParts))
        lines.insert(line.section(u' ', 0, 0), line);
    return lines;
}

namespace {

// The fields of the rows that differ between two dumps ("path field: was -> is"), for failures.
std::string DumpDifference(const QString& was, const QString& is)
{
    const QHash<QString, QString> a = LinesByPath(was);
    const QHash<QString, QString> b = LinesByPath(is);
    QStringList out;
    // Paths from both dumps are joined, so rows that exist on one side only are reported too.
    // Sorting is needed because the order of a QHash's keys is not defined; it goes by text, which
    // puts "r/10" before "r/2".
    QStringList paths = a.keys() + b.keys();
    paths.removeDuplicates();
    paths.sort();
    for (const QString& path : paths) {
        // A path missing on one side gives an empty line and a single empty token, so the whole
        // row on the other side is reported as new or gone.
        const QStringList x = a.value(path).split(u' ');
        const QStringList y = b.value(path).split(u' ');
        if (x == y)
            continue;
        // Reports the tokens that are new or changed, with the old value found by field name:
        // "SrDj=160 (was SrDj=150)". The name is escaped because it goes into a regular
        // expression, and the trailing equals sign keeps a field from matching a longer name.
        for (const QString& item : y)
            if (!x.contains(item))
                out << path + u' ' + item + QStringLiteral(" (was ")
                        + x.filter(QRegularExpression(
                                       u'^' + QRegularExpression::escape(item.section(u'=', 0, 0)) + u'='))
                              .join(u',')
                        + u')';
        // What the row had and has no longer: a blank mark, or a field of another kind of row.
        for (const QString& item : x)
            if (!y.contains(item)
                && y.filter(QRegularExpression(
                                u'^' + QRegularExpression::escape(item.section(u'=', 0, 0)) + u'='))
                       .isEmpty())
                out << path + u' ' + item + QStringLiteral(" (gone)");
        // Tested only between rows, so the list can run past 40 entries, but the entries of one
        // row are not cut off.
        if (out.size() > 40)
            break;
    }
    return out.join(u'\n').toStdString();
}

} // namespace

::testing::AssertionResult SameFigures(const QString& expected, const QString& actual)
{
    // The texts are compared exactly, without a tolerance, so a difference in the last printed
    // digit counts. The costly line-by-line difference is worked out only on failure.
    if (expected == actual)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the figures differ:\n" << DumpDifference(expected, actual);
}

} // namespace acceptance
