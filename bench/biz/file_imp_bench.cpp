// The file-level operations: the upgrade of the 10,000-bill road-works bill project from a file
// without a last-edit version (every step whose conditions hold: template category, overview
// categories, the fee bases of the 10,000 bills below the general-items division, the unit's
// general-chapter templates and the binding of its chapter 100), and a new
// project made from templates (create, options, overview, one single project and three unit
// projects from a scripted template service, first save). Min and median of 5 repetitions,
// with the peak resident memory.
#include "pricing_bench_helpers.h"
#include "uFileDataImp.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectGenerator.h"
#include "uSFDataSet.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using file_schema::ClassId;

pricing_bench::TBenchFolder& FileImpBenchFolder()
{
    static pricing_bench::TBenchFolder folder;
    return folder;
}

void PutText(TSFRowItem* row, const char* name, const QString& value)
{
    TSFDataSet* ds = row->SFOwner();
    if (ds->Edit(row)) {
        row->SetPropAsString(row->GetFieldByName(QString::fromLatin1(name)), value);
        ds->Post();
    }
}

// The road-works bill project: every bill below a division "100" with a total and no fee base.
std::unique_ptr<TFileDataHandler> NewUpgradeBenchProject(int& bills)
{
    static int made = 0;
    TFileDataHandlerParams params;
    params.FileName = FileImpBenchFolder().FilePath(QStringLiteral("up%1.kys").arg(++made));
    params.SysService = FileImpBenchFolder().Host;
    params.Registry = &pricing_bench::BizDataRegistry();
    params.InMemory = true;
    auto fd = TFileDataHandler::InnCreate(params);
    SetPricingGroup(*fd, {.JjGf = jgk18GlQd, .WorkKind = fwkZb});
    TPricingProjectShape shape;
    shape.DxGcCount = 2;
    shape.DwGcPerDxGc = 5;
    shape.FbPerDwGc = 10;
    shape.QdPerFb = 100;
    shape.DePerQd = 1;
    shape.FxGljPerDe = 1;
    bills = GeneratePricingProject(*fd, shape).Qd;
    TPricingProjectBuilder b(*fd);
    b.Group({{fd->Fields().QtGc.MbFl, QStringLiteral("2018全国公路清单")}});
    b.GcGkLb(1, QStringLiteral("工程概况"));
    TSFRowItem* qtGc = fd->QtGc();
    for (int i = 0; i < qtGc->Count(); ++i)
        for (int j = 0; j < qtGc->GetChildren(i)->Count(); ++j) {
            TSFRowItem* dw = qtGc->GetChildren(i)->GetChildren(j);
            TSFRowItem* fbFx = b.FbFx(dw);
            if (!fbFx || fbFx->Count() == 0)
                continue;
            // One top division "100" holding the unit's other divisions.
            TSFRowItem* d100 = fbFx->GetChildren(0);
            PutText(d100, "FbBh", QStringLiteral("100"));
            std::vector<TSFRowItem*> stack{d100};
            while (!stack.empty()) {
                TSFRowItem* row = stack.back();
                stack.pop_back();
                for (int k = 0; k < row->Count(); ++k) {
                    TSFRowItem* child = row->GetChildren(k);
                    if (child->SFClassDef() == fd->Class(ClassId::Qd)) {
                        PutText(child, "Zj", QStringLiteral("120.5"));
                        PutText(child, "FyJs", QString());
                    } else if (child->SFClassDef() == fd->Class(ClassId::Fb)) {
                        stack.push_back(child);
                    }
                }
            }
        }
    PutText(fd->Root(), "LastEditVersion", QString());
    return fd;
}

void BM_FileImpUpgradeFromOldestVersion(benchmark::State& state)
{
    int bills = 0;
    for (auto _ : state) {
        auto fd = NewUpgradeBenchProject(bills);
        const auto start = std::chrono::steady_clock::now();
        fd->FileDataImp()->HandleUpgrade();
        state.SetIterationTime(pricing_bench::SecondsSince(start));
    }
    state.counters["bills"] = bills;
    state.counters["peak_rss_mb"] = pricing_bench::PeakRssMb();
}
BENCHMARK(BM_FileImpUpgradeFromOldestVersion)
    ->Unit(benchmark::kMillisecond)
    ->Apply(pricing_bench::AddOneIterationStatistics);

// A template service that makes plain unit projects with their division items.
struct TBenchGcTemplates final : IGcTemplates {
    QString GetTemplateKey(const TGcTemplateSelector& s) override { return QStringLiteral("K%1").arg(s.QdKind); }
    QList<TSFRowItem*> GetTemplateRows(const QString&) override { return {}; }
    TdmlFileData* GetTemplateData() override { return nullptr; }
    int CreateDwGcs(const QString& key, TSFRowItem* parent, int index) override
    {
        TSFDataSet* ds = parent->SFOwner();
        const int at = index < 0 || index > parent->Count() ? parent->Count() : index;
        TSFRowItem* row = parent->Insert(at, ds->SFClasses(int(ClassId::DwGc)));
        if (ds->Edit(row)) {
            row->SetPropAsString(row->GetFieldByName(QStringLiteral("Mc")), key);
            ds->Post();
        }
        row->Add(ds->SFClasses(int(ClassId::FbFx)));
        return 1;
    }
    TSFRowItem* CloneGcRow(TSFRowItem*, TSFRowItem*, int) override { return nullptr; }
    QString GetDefaultGcGkFile(const QString&) override { return {}; }
};

void BM_FileImpNewProjectFromTemplates(benchmark::State& state)
{
    FileImpBenchFolder().Host->Templates = std::make_shared<TBenchGcTemplates>();
    static int made = 0;
    int units = 0;
    for (auto _ : state) {
        const QString path = FileImpBenchFolder().FilePath(QStringLiteral("new%1.kys").arg(++made));
        const auto start = std::chrono::steady_clock::now();
        TFileDataHandlerParams params;
        params.FileName = path;
        params.SysService = FileImpBenchFolder().Host;
        params.Registry = &pricing_bench::BizDataRegistry();
        auto fd = TFileDataHandler::InnCreate(params);
        SetPricingGroup(*fd, {.JjGf = jgk13Qd, .WorkKind = fwkZb});
        IFileDataImp& imp = *fd->FileDataImp();
        imp.InitFileOptions();
        imp.CoverDefaultGcGk();
        TSFRowItem* dx = imp.NewDxGc(fd->QtGc(), -1, ztbTj, dgkTj, dgkUnknown);
        units = 0;
        for (TDeGljKind kind : {dgkTj, dgkAz, dgkSz})
            units += imp.NewDwGcOf(dx, kind, kind, ztbTj, {}, false, -1) != nullptr;
        fd->SaveFile();
        state.SetIterationTime(pricing_bench::SecondsSince(start));
    }
    state.counters["units"] = units;
    state.counters["peak_rss_mb"] = pricing_bench::PeakRssMb();
}
BENCHMARK(BM_FileImpNewProjectFromTemplates)->Unit(benchmark::kMillisecond)->Apply(pricing_bench::AddMinMedianStatistics);

} // namespace
