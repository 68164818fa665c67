// Resource prices: 100,000 prices worked out from base prices (CalcGljJg) and searched back
// (FindFitDj) over 1,000 resources with varied amortisation, float and conversion rates, a
// tenth of them tender materials, with rounding on in calculation modes 0 and 1. Each
// repetition times all 100,000 pairs; min and median of 5 repetitions.
#include "pricing_bench_helpers.h"
#include "uFileDataHelper_Resources.h"
#include "uPricingTestHost.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <chrono>

namespace {

// With 1,000 resources taken in turn, each resource gets 100 prices per iteration.
constexpr int kGljJgPrices = 100000;
constexpr int kGljJgResources = 1000;

// Dir is declared before FileData and so destroyed after it: the folder is removed once the
// project is gone. BasePrices and BaseTexts run in parallel, one index meaning the same price as
// number and as text.
struct TGljJgProject {
    QTemporaryDir Dir;
    std::unique_ptr<TFileDataHandler> FileData;
    std::vector<TSFRowItem*> Resources;
    std::vector<double> BasePrices;
    std::vector<QString> BaseTexts;
};

// Made for each run and released at its end: a project must not outlive the host's statics.
std::unique_ptr<TGljJgProject> MakeGljJgProject(int calcDigit)
{
    auto made = std::make_unique<TGljJgProject>();
    auto host = std::make_shared<TPricingTestHost>(made->Dir.path());
    TFileDataHandler& fd
        = *(made->FileData = TFileDataHandler::InnCreate(made->Dir.filePath(QStringLiteral("jg.kys")), host));
    SetPricingGroup(fd, {.PrecControl = true, .TruncGljDjDigit = calcDigit});
    const file_schema::TFields& fs = fd.Fields();
    TSFDataSet& ds = fd.sdFile();
    // Every property change stands between Edit and Post, here for the project root and below for
    // each resource.
    ds.Edit(fd.QtGc());
    fd.QtGc()->SetPropAsBoolean(fs.QtGc.TruncGljDj, true);
    ds.Post();
    TSFRowItem* root = fd.GljRoot();
    for (int i = 0; i < kGljJgResources; ++i) {
        TSFRowItem* glj = root->Add(fd.Class(file_schema::ClassId::Glj));
        ds.Edit(glj);
        glj->SetPropAsString(fs.Glj.Bh, QStringLiteral("B%1").arg(i));
        glj->SetPropAsInteger(fs.Glj.Kind, 1 + i % 5);
        glj->SetPropAsInteger(fs.Glj.GljMark, i % 10 == 0 ? 1 : 0);
        // The rates repeat with periods 7, 21 and 13, which mixes them across resources: i = 35
        // gets 0.35, a Fdl of 4 and a Zsl of 9.
        glj->SetPropAsFloat(fs.Glj.TxZlXs, i % 7 == 0 ? 0.35 : 1.0);
        glj->SetPropAsFloat(fs.Glj.Fdl, double(i % 21 - 10));
        glj->SetPropAsFloat(fs.Glj.Zsl, double(i % 13));
        ds.Post();
        made->Resources.push_back(glj);
    }
    for (int i = 0; i < kGljJgPrices; ++i) {
        // 7919 shares no factor with 500000, so the 100,000 prices are all different and scattered
        // from 0.01 to 5000.00: i = 1 gives 79.20. The largest product, about 792 million, still
        // fits an int.
        const double base = double((i * 7919) % 500000) / 100.0 + 0.01;
        made->BasePrices.push_back(base);
        // Formatted during setup, so the timed loop does not pay for making the text.
        made->BaseTexts.push_back(QString::number(base, 'f', 2));
    }
    return made;
}

void BM_CalcGljJgAndFindFitDj100k(benchmark::State& state)
{
    const std::unique_ptr<TGljJgProject> made = MakeGljJgProject(int(state.range(0)));
    TGljJgProject& project = *made;
    TFileDataHandler& fd = *project.FileData;
    const file_schema::TFields& fs = fd.Fields();
    double checksum = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kGljJgPrices; ++i) {
            TSFRowItem* glj = project.Resources[size_t(i % kGljJgResources)];
            // The price just worked out is the target of the search back, which gets the same
            // resource's rates, in the order TxZlXs, Zsl, Fdl.
            const double price = CalcGljJg(fd, glj, project.BasePrices[size_t(i)]);
            checksum += FindFitDj(fd, project.BaseTexts[size_t(i)], glj->GetPropAsFloat(fs.Glj.TxZlXs),
                glj->GetPropAsFloat(fs.Glj.Zsl), glj->GetPropAsFloat(fs.Glj.Fdl), price);
        }
        // The library expects seconds, hence the division.
        state.SetIterationTime(pricing_bench::MillisecondsSince(start) / 1000.0);
    }
    benchmark::DoNotOptimize(checksum);
    state.counters["prices"] = kGljJgPrices;
}
// The argument reaches TruncGljDjDigit through MakeGljJgProject. UseManualTime makes the library
// report the time set in the loop.
BENCHMARK(BM_CalcGljJgAndFindFitDj100k)
    ->Arg(2)
    ->Arg(3)
    ->ArgName("calc_digit")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics(
        "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true)
    ->UseManualTime();

} // namespace
