// The bid list's round trip on the generated 10,000-bill project (50,000 norms, 250,000
// analysed resources), calculated: the bid list written through the project's exchange entry,
// then read as a complete file into a new project through its exchange entry (reading, the
// import and the recalculation that ends it). The export and the import are timed apart and
// together; the peak resident memory is that of the process holding both projects. The run fails
// unless every bill of the priced project arrives.
#include "pricing_bench_helpers.h"
#include "uBizDataRegistry.h"
#include "uCalcRegistry.h"
#include "uExchangeRegistry.h"
#include "uFileDataHelper.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectBuilder_Templates.h"
#include "uPricingProjectGenerator.h"
#include "uSFDataSet.h"
#include "ztb_export_helpers.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <functional>

namespace ztb_roundtrip_bench {

using file_schema::ClassId;
using pricing_bench::SecondsSince;

int CountBills(TFileDataHandler& fd)
{
    int n = 0;
    const std::function<void(TSFRowItem*)> walk = [&](TSFRowItem* row) {
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* child = row->GetChildren(i);
            if (child->SFClassDef() == fd.Class(ClassId::Qd))
                ++n;
            else if (child->SFClassDef() != fd.Class(ClassId::De))
                walk(child);
        }
    };
    walk(fd.QtGc());
    return n;
}

// The bidder's project: generated, calculable, with the overview and division specialties an
// exchange file needs, fully calculated.
struct TBidProject : pricing_bench::TBenchFolder {
    std::unique_ptr<TFileDataHandler> Fd;
    int Bills = 0;

    TBidProject()
    {
        InstallCalcEngine();
        InstallBizDataImps();
        InstallExchangeImps();
        Fd = TFileDataHandler::InnCreate(FilePath(QStringLiteral("bid.kys")), Host);
        SetPricingGroup(*Fd, {.JjGf = jgk13Qd, .WorkKind = fwkTb, .PrecControl = true});
        GeneratePricingProject(*Fd, LargePricingProjectShape());
        pricing_bench::MakeGeneratedProjectCalculable(*Fd);
        TPricingProjectBuilder b(*Fd);
        exchange_test::AddZtbOverview(b);
        exchange_test::SetDivisionsBuildingWorks(b, *Fd);
        TSFDataSet& ds = Fd->sdFile();
        ds.Tasks().SetDisableTask(false);
        ds.Tasks().DispatchCalc(Fd->QtGc(), 0, ctcDefault);
        ds.ProcessTasks();
        Bills = CountBills(*Fd);
    }
};

// Never destroyed: the database's tables must not be taken down after the core's statics.
TBidProject& Bid()
{
    static TBidProject* project = new TBidProject;
    return *project;
}

void BM_ZtbRoundTrip_BidListToCompleteImport(benchmark::State& state)
{
    TBidProject& p = Bid();
    const double groupZj = p.Fd->QtGc()->GetPropAsFloat(p.Fd->Fields().QtGc.Zj);
    if (!(groupZj > 0)) {
        state.SkipWithError("the bid project is not priced");
        return;
    }
    pricing_bench::TBenchFolder back;
    back.Host->Templates = std::make_shared<TNoGcTemplates>();
    const QString path = p.FilePath(QStringLiteral("bid.tbqd"));
    int round = 0;
    int bills = 0;
    double exportS = 0, importS = 0, peak = 0, diff = 0;
    for (auto _ : state) {
        QFile::remove(path);
        auto fd = TFileDataHandler::InnCreate(back.FilePath(QStringLiteral("back%1.kys").arg(++round)), back.Host);
        SetPricingGroup(*fd, {.JjGf = jgk13Qd, .WorkKind = fwkTb});
        TPricingProjectBuilder b(*fd);
        exchange_test::AddZtbOverview(b);
        pricing_bench::ResetPeakResident();
        QString hint;
        const auto start = std::chrono::steady_clock::now();
        const bool exported = p.Fd->ZtbImp()->Ztb_Export(path, TZtbExportKinds {zpkTb}, hint);
        exportS = SecondsSince(start);
        if (!exported) {
            state.SkipWithError(("not exported: " + hint).toStdString().c_str());
            return;
        }
        const auto imported = std::chrono::steady_clock::now();
        const bool ok = fd->ZtbImp()->Ztb_ImportVt4(path, diff, hint);
        importS = SecondsSince(imported);
        state.SetIterationTime(SecondsSince(start));
        peak = pricing_bench::PeakResidentMb();
        if (!ok) {
            state.SkipWithError(("not imported: " + hint).toStdString().c_str());
            return;
        }
        bills = CountBills(*fd);
    }
    if (bills != p.Bills) {
        state.SkipWithError("the imported project has not the bid project's bills");
        return;
    }
    state.counters["bills"] = bills;
    state.counters["export_s"] = exportS;
    state.counters["import_s"] = importS;
    state.counters["file_MB"] = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
    state.counters["peak_MB"] = peak;
    state.counters["zj_diff"] = diff;
}

} // namespace ztb_roundtrip_bench

BENCHMARK(ztb_roundtrip_bench::BM_ZtbRoundTrip_BidListToCompleteImport)
    ->Apply(pricing_bench::AddOneIterationStatistics)
    ->Unit(benchmark::kSecond);
