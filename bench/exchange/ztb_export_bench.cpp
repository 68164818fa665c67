// The bill export of the generated 10,000-bill project (50,000 norms, 250,000 analysed
// resources): building and writing the bid list (with composition lines and resource details)
// and the tender list, each into a fresh file.
#include "pricing_bench_helpers.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectGenerator.h"
#include "uZtbCsExporter.h"
#include "ztb_export_helpers.h"

#include <chrono>

using namespace exchange;
using namespace pricing_bench;

namespace {

struct Project {
    TBenchFolder Folder;
    std::unique_ptr<TFileDataHandler> Fd;
    Project()
    {
        Fd = TFileDataHandler::InnCreate(Folder.FilePath(QStringLiteral("project.kys")), Folder.Host, false,
            &BizDataRegistry());
        SetPricingGroup(*Fd, {.WorkKind = fwkTb});
        GeneratePricingProject(*Fd, LargePricingProjectShape());
        TPricingProjectBuilder b(*Fd);
        exchange_test::AddZtbOverview(b);
        // The generated divisions carry no specialty; an exchange file needs one.
        std::vector<TSFRowItem*> divisions;
        ForEachLoadedRow(Fd->QtGc(), [&](TSFRowItem* row) {
            if (row->SFClassDef() == Fd->Class(file_schema::ClassId::Fb))
                divisions.push_back(row);
        });
        for (TSFRowItem* fb : divisions)
            b.Set(fb, {{Fd->Fields().Fb.ZtbKind, int(ztbTj)}});
    }
};

Project& Large()
{
    static Project project;
    return project;
}

void BM_ZtbExport(benchmark::State& state, exchange::TZtbExportKind kind)
{
    Project& p = Large();
    TZtbExportContext context;
    exchange_test::FixContext(context);
    const QString path = p.Folder.FilePath(QStringLiteral("export.xml"));
    int64_t bills = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        TZtbExporter exporter(*p.Fd, kind, context);
        BindZtbCsExporter(exporter);
        exporter.ExportData();
        const double built = SecondsSince(start);
        exporter.WriteOut(path, {}, 2, false);
        state.SetIterationTime(SecondsSince(start));
        state.counters["build_s"] = built;
        bills = int64_t(exchange_test::RowsOf(exporter.Db(), TZtbClass::QdxZm).size());
    }
    state.counters["bills"] = double(bills);
    state.counters["peak_MB"] = PeakRssMb();
}

} // namespace

BENCHMARK_CAPTURE(BM_ZtbExport, TBQD, exchange::zpkTb)->Apply(AddOneIterationStatistics)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_ZtbExport, ZBQD, exchange::zpkZb)->Apply(AddOneIterationStatistics)->Unit(benchmark::kSecond);
