// Small helpers the pricing benchmarks share: elapsed time, the process's memory, a temporary
// folder with a test host, the business row registry, the min-and-median statistics of the
// manual-time benchmarks, a calculator that only counts its tasks and the fee templates and row
// kinds that make a generated project calculable.
#pragma once

#include "bench_usage.h"
#include "uBizDataRegistry.h"
#include "uCalcBase.h"
#include "uFeeServices.h"
#include "uFileDataImpRegistry.h"
#include "uPricingBottomUp.h"
#include "uPricingProjectBuilder_Totals.h"
#include "uPricingTestHost.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace pricing_bench {

// Seconds elapsed since `start`.
inline double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Milliseconds elapsed since `start`.
inline double MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

using bench_usage::PeakResidentMb;
using bench_usage::ResetPeakResident;
using bench_usage::ResidentMb;

// The peak resident memory of the process so far, in MB.
inline double PeakRssMb()
{
    struct rusage usage { };
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// A temporary folder and a test host rooted in it, removed with the object.
struct TBenchFolder {
    QTemporaryDir Dir;
    std::shared_ptr<TPricingTestHost> Host = std::make_shared<TPricingTestHost>(Dir.path());

    QString FilePath(const QString& name) const { return Dir.filePath(name); }
};

// The business rows' implementations, installed once for the process.
inline const TFileDataImpRegistry& BizDataRegistry()
{
    static const TFileDataImpRegistry registry = [] {
        TFileDataImpRegistry made;
        InstallBizDataImps(made);
        return made;
    }();
    return registry;
}

// The business rows with the fee services (the comparer and the merger among them).
inline const TFileDataImpRegistry& BizDataAndFeeRegistry()
{
    static const TFileDataImpRegistry registry = [] {
        TFileDataImpRegistry made;
        InstallBizDataImps(made);
        InstallFeeServices(made);
        return made;
    }();
    return registry;
}

// Five repetitions timed by hand, reported as their aggregates only (mean, median, standard
// deviation) with the fastest repetition as "min".
inline void AddMinMedianStatistics(benchmark::internal::Benchmark* b)
{
    b->Repetitions(5)
        ->ComputeStatistics(
            "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ReportAggregatesOnly(true)
        ->UseManualTime();
}

// The same with a single iteration in each repetition, for runs too long to repeat within one.
inline void AddOneIterationStatistics(benchmark::internal::Benchmark* b)
{
    AddMinMedianStatistics(b->Iterations(1));
}

// Takes every task and does nothing but count it: the task runner's own cost.
class TCountingCalc : public TCalcBase {
public:
    int64_t Tasks = 0;
    bool OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj) override
    {
        TCalcBase::OnBeginCalc(calcClass, tag, destObj);
        ++Tasks;
        return false;
    }
};

// Makes a generated project calculable as a priced one is (see the pricing test support).
inline void MakeGeneratedProjectCalculable(TFileDataHandler& fd)
{
    ::MakeGeneratedProjectCalculable(fd);
}

// Appends each single project's total followed by its unit projects' totals, then the group's:
// the level totals a benchmark checks after it recalculates, edits or undoes.
inline void AppendLevelTotals(TFileDataHandler& fd, std::vector<double>& totals)
{
    const file_schema::TFields& f = fd.Fields();
    for (int i = 0; i < fd.QtGc()->Count(); ++i) {
        TSFRowItem* dx = fd.QtGc()->GetChildren(i);
        if (TdmlFileData::RowToFileType(dx) != fotDxGc)
            continue;
        totals.push_back(dx->GetPropAsFloat(f.DxGc.Zj));
        for (int j = 0; j < dx->Count(); ++j)
            if (TdmlFileData::RowToFileType(dx->GetChildren(j)) == fotDwGc)
                totals.push_back(dx->GetChildren(j)->GetPropAsFloat(f.DwGc.Zj));
    }
    totals.push_back(fd.QtGc()->GetPropAsFloat(f.QtGc.Zj));
}

} // namespace pricing_bench
