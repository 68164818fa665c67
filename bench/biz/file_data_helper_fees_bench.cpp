// The fee vocabulary: the template that applies (FindFyMb) to each of 50,000 norms of a bill-mode
// project with unit prices on the norm level. Every unit holds a project template and a default
// one; every other bill names a template of its own through its fee table, the rest reach the
// default through their division. The target is at most 0.5 s for the 50,000 norms.
#include "uFileDataHelper_Fees.h"
#include "uPricingProjectBuilder.h"
#include "uPricingProjectGenerator.h"
#include "uPricingTestHost.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>

namespace {

struct TFeeProject {
    QTemporaryDir Dir;
    std::unique_ptr<TFileDataHandler> FileData;
    std::vector<TSFRowItem*> Norms;
};

TFeeProject& FeeProject()
{
    static std::unique_ptr<TFeeProject> made;
    if (made)
        return *made;
    made = std::make_unique<TFeeProject>();
    auto host = std::make_shared<TPricingTestHost>(made->Dir.path());
    made->FileData = TFileDataHandler::InnCreate(made->Dir.filePath(QStringLiteral("fees.kys")), host);
    TFileDataHandler& fd = *made->FileData;
    SetPricingGroup(fd, {.JjGf = jgk13Qd, .WorkKind = fwkZb, .ZhDjOnDe = true});
    TPricingProjectShape shape = LargePricingProjectShape();
    shape.FxGljPerDe = 0;
    GeneratePricingProject(fd, shape);

    TPricingProjectBuilder b(fd);
    const file_schema::TFields& fs = fd.Fields();
    TSFClass* dwClass = fd.Class(file_schema::ClassId::DwGc);
    TSFClass* qdClass = fd.Class(file_schema::ClassId::Qd);
    TSFClass* deClass = fd.Class(file_schema::ClassId::De);
    std::vector<TSFRowItem*> units, bills;
    ForEachLoadedRow(fd.QtGc(), [&](TSFRowItem* row) {
        if (row->SFClassDef() == dwClass)
            units.push_back(row);
        else if (row->SFClassDef() == qdClass)
            bills.push_back(row);
        else if (row->SFClassDef() == deClass)
            made->Norms.push_back(row);
    });
    int code = 0;
    for (TSFRowItem* dw : units) {
        b.Set(b.FyMbb(dw, QStringLiteral("P%1").arg(++code)), {{fs.FyMbb.SyFw, QStringLiteral("-")}});
        TSFRowItem* def = b.Set(b.FyMbb(dw, QStringLiteral("D%1").arg(++code)), {{fs.FyMbb.SyFw, QStringLiteral("default")}});
        b.FyXm(def, QStringLiteral("管理费"));
    }
    TSFRowItem* own = b.Set(b.FyMbb(units.front(), QStringLiteral("Q")), {{fs.FyMbb.SyFw, QStringLiteral("1")}});
    for (size_t i = 0; i < bills.size(); i += 2)
        b.Set(b.Fyb(bills[i]), {{fs.Fyb.MbKey, own->GetKey()}});
    return *made;
}

void BM_FindFyMb50kNorms(benchmark::State& state)
{
    TFeeProject& project = FeeProject();
    TFileDataHandler& fd = *project.FileData;
    int64_t found = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (TSFRowItem* de : project.Norms)
            found += ::FindFyMb(fd, de) != nullptr;
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (found != int64_t(project.Norms.size()) * state.iterations())
        state.SkipWithError("a norm found no template");
    state.counters["norms"] = double(project.Norms.size());
}
BENCHMARK(BM_FindFyMb50kNorms)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true)
    ->UseManualTime();

} // namespace
