// Automatic tender-material response over the generated 10,000-bill, 250,000-line project with
// 200 tender materials (named as the first 200 resources; every bill's summary holds the tender
// materials of the resources its lines use): one responder runs ExecuteQd on every bill (bound
// 2 s). Each repetition works on a freshly generated project (not timed). Min and median of 5
// repetitions.
#include "pricing_bench_helpers.h"
#include "uPricingProjectGenerator.h"
#include "uSFDataHelpers.h"
#include "uSFDataSet.h"

#include <benchmark/benchmark.h>

#include <QHash>
#include <QSet>
#include <chrono>

namespace {

using file_schema::ClassId;

pricing_bench::TBenchFolder& ZbClFolder()
{
    static pricing_bench::TBenchFolder folder;
    return folder;
}

// Builds one project and fills bills with its bill rows. The pointers belong to the returned
// project's tree, so the caller must keep the project for as long as it uses them.
std::unique_ptr<TFileDataHandler> ZbClProject(std::vector<TSFRowItem*>& bills)
{
    // Numbers the files (zbcl1.kys, zbcl2.kys and so on), so no two projects of a run share a
    // name.
    static int made = 0;
    TFileDataHandlerParams params;
    params.FileName = ZbClFolder().FilePath(QStringLiteral("zbcl%1.kys").arg(++made));
    params.SysService = ZbClFolder().Host;
    params.Registry = &pricing_bench::BizDataRegistry();
    params.InMemory = true;
    auto fd = TFileDataHandler::InnCreate(params);
    SetPricingGroup(*fd, {.JjGf = jgk13Qd, .WorkKind = fwkZb});
    GeneratePricingProject(*fd, LargePricingProjectShape());
    const auto& fs = fd->Fields();
    TSFDataSet& ds = fd->sdFile();

    // The resources by code, in order; the first 200 get a tender material of the same name.
    QHash<QString, TSFRowItem*> tenders;
    QHash<QString, QString> names;
    std::vector<TSFRowItem*> resources;
    // The list is taken before tender materials are added under the same root, so the loop below
    // never takes a tender material as a source.
    for (TSBaseRowItem* gljItem : TSFRowItemHelper::GetChildRows(fd->GljRoot(), fd->Class(ClassId::Glj), true))
        resources.push_back(static_cast<TSFRowItem*>(gljItem));
    for (TSFRowItem* glj : resources)
        names.insert(glj->GetPropAsString(fs.Glj.Bh), glj->GetPropAsString(fs.Glj.Mc));
    for (int i = 0; i < 200 && i < int(resources.size()); ++i) {
        TSFRowItem* source = resources[size_t(i)];
        TSFRowItem* zb = fd->GljRoot()->Add(fd->Class(ClassId::Glj));
        ds.Edit(zb);
        // The first is _ZBCL001 and the last _ZBCL200.
        zb->SetPropAsString(fs.Glj.Bh, QStringLiteral("_ZBCL%1").arg(i + 1, 3, 10, QChar(u'0')));
        zb->SetPropAsString(fs.Glj.Mc, source->GetPropAsString(fs.Glj.Mc));
        zb->SetPropAsString(fs.Glj.Dw, source->GetPropAsString(fs.Glj.Dw));
        zb->SetPropAsInteger(fs.Glj.Kind, 2);
        zb->SetPropAsInteger(fs.Glj.GljMark, 1);
        ds.Post();
        // Keyed by the source resource's code, not by the new _ZBCL code, because a line carries
        // only the resource's code.
        tenders.insert(source->GetPropAsString(fs.Glj.Bh), zb);
    }
    bills.clear();
    IGljHzDataImp& hz = *fd->GljHzImp();
    for (TSBaseRowItem* qdItem : TSFRowItemHelper::GetChildRows(fd->QtGc(), fd->Class(ClassId::Qd), true)) {
        auto* qd = static_cast<TSFRowItem*>(qdItem);
        bills.push_back(qd);
        // One set per bill: if three lines of a bill use the same resource, its tender material
        // enters the summary once, while another bill can still get it.
        QSet<QString> added;
        for (TSBaseRowItem* lineItem : TSFRowItemHelper::GetChildRows(qd, fd->Class(ClassId::FxGlj), true)) {
            auto* line = static_cast<TSFRowItem*>(lineItem);
            const QString code = line->GetPropAsString(fs.FxGlj.Bh);
            ds.Edit(line);
            // The line takes its resource's name, which is also the tender material's name. A code
            // missing from the map gives an empty name.
            line->SetPropAsString(fs.FxGlj.Mc, names.value(code));
            line->SetPropAsString(fs.FxGlj.Dw, QStringLiteral("kg"));
            line->SetPropAsInteger(fs.FxGlj.Kind, 2);
            ds.Post();
            // value() gives a null pointer for a resource without a tender material, so lines that
            // use resources after the first 200 add nothing to the summary.
            if (TSFRowItem* zb = tenders.value(code); zb && !added.contains(code)) {
                added.insert(code);
                hz.AddHzRow(zb, qd, nullptr);
            }
        }
    }
    return fd;
}

void BM_ZbClAutoResponseLargeProject(benchmark::State& state)
{
    int responded = 0;
    for (auto _ : state) {
        std::vector<TSFRowItem*> bills;
        auto fd = ZbClProject(bills);
        // The clock starts after the project is built and stops before the responded lines are
        // counted. Building the responder is inside the measured span.
        const auto start = std::chrono::steady_clock::now();
        // Declared after the project, so it is released first at the end of the iteration.
        std::shared_ptr<IZbClAutoResper> responder = fd->ZbClImp()->BuildAutoResper();
        for (TSFRowItem* qd : bills)
            responder->ExecuteQd(qd);
        state.SetIterationTime(pricing_bench::SecondsSince(start));
        // Reset for each run, so the counter shows the last project's lines and not a sum. A line
        // counts as responded once its XyqBh is filled.
        responded = 0;
        for (TSBaseRowItem* lineItem : TSFRowItemHelper::GetChildRows(fd->QtGc(), fd->Class(ClassId::FxGlj), true))
            responded += static_cast<TSFRowItem*>(lineItem)->GetPropAsString(fd->Fields().FxGlj.XyqBh).isEmpty() ? 0 : 1;
    }
    // Without this check, a responder that did nothing would pass as a very fast one.
    if (responded == 0)
        state.SkipWithError("nothing was responded");
    state.counters["responded_lines"] = responded;
}
BENCHMARK(BM_ZbClAutoResponseLargeProject)
    ->Unit(benchmark::kMillisecond)
    ->Apply(pricing_bench::AddOneIterationStatistics);

} // namespace
