// The bill export of the generated 10,000-bill project (50,000 norms, 250,000 analysed
// resources): building and writing the bid list (with composition lines and resource details)
// and the tender list, each into a fresh file.
#include "pricing_bench_helpers.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectGenerator.h"
#include "uZtbCsExporter.h"
#include "xml_writer_peer_helpers.h"
#include "ztb_export_helpers.h"

#include <QFileInfo>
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

// The bid list's dataset built once, for the writing share alone.
struct BuiltBid {
    TZtbExportContext Context;
    std::unique_ptr<TZtbExporter> Exporter;
    BuiltBid()
    {
        exchange_test::FixContext(Context);
        Exporter = std::make_unique<TZtbExporter>(*Large().Fd, exchange::zpkTb, Context);
        BindZtbCsExporter(*Exporter);
        Exporter->ExportData();
    }
};

BuiltBid& Bid()
{
    static BuiltBid bid;
    return bid;
}

// Writing the built dataset as XML.
void BM_ZtbExport_WriteOwn(benchmark::State& state)
{
    const QString path = Large().Folder.FilePath(QStringLiteral("write_own.xml"));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Bid().Exporter->WriteOut(path, {}, 2, false);
        state.SetIterationTime(SecondsSince(start));
    }
    state.counters["MB"] = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
}

// libxml2's text writer writing the same elements, attributes and texts from a prepared list
// (taken from the file the exporter wrote), indented the same way.
void BM_ZtbExport_WriteLibXml2(benchmark::State& state)
{
    const QString own = Large().Folder.FilePath(QStringLiteral("write_own.xml"));
    Bid().Exporter->WriteOut(own, {}, 2, false);
    const std::vector<xml_writer_peer::TXmlEvent> events = xml_writer_peer::ReadEvents(own);
    const QString out = Large().Folder.FilePath(QStringLiteral("write_libxml2.xml"));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        xml_writer_peer::WriteEvents(out, events);
        state.SetIterationTime(SecondsSince(start));
    }
    state.counters["events"] = double(events.size());
}

} // namespace

BENCHMARK(BM_ZtbExport_WriteOwn)->Apply(AddOneIterationStatistics)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZtbExport_WriteLibXml2)->Apply(AddOneIterationStatistics)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_ZtbExport, TBQD, exchange::zpkTb)->Apply(AddOneIterationStatistics)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_ZtbExport, ZBQD, exchange::zpkZb)->Apply(AddOneIterationStatistics)->Unit(benchmark::kSecond);
