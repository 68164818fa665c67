// The BIM progress-payment import into the generated 10,000-bill project (50,000 norms,
// 250,000 analysed resources), every bill carrying a platform code: a file of 10,000 quantities,
// each one new, read, matched by code, written into the bills and the whole project
// recalculated by the calculation engine, as one import. Each repetition imports new quantities.
#include "pricing_bench_helpers.h"
#include "uBimImporter.h"
#include "uBizDataRegistry.h"
#include "uCalcRegistry.h"
#include "uExchangeRegistry.h"
#include "uPricingProjectGenerator.h"
#include "uSFDataSet.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <functional>

namespace {

using file_schema::ClassId;

// The project and its bills, kept across repetitions. The pointers in Bills belong to the row tree
// of Fd. A bill's index is the only link between its platform code, its quantity in the file and
// the check after the import. The base class is destroyed last, so the folder outlives the
// project.
struct TBimProcBench : pricing_bench::TBenchFolder {
    std::unique_ptr<TFileDataHandler> Fd;
    std::vector<TSFRowItem*> Bills;
    int Round = 0;

    TBimProcBench()
    {
        InstallCalcEngine();
        InstallBizDataImps();
        InstallExchangeImps();
        Fd = TFileDataHandler::InnCreate(Dir.filePath(QStringLiteral("project.kys")), Host);
        SetPricingGroup(*Fd, {.PrecControl = true});
        GeneratePricingProject(*Fd, LargePricingProjectShape());
        TSFDataSet& ds = Fd->sdFile();
        // Stops at a bill and does not enter norms, so only the levels above the bills are walked,
        // not the analysed resources below them.
        std::function<void(TSFRowItem*)> collect = [&](TSFRowItem* row) {
            for (int i = 0; i < row->Count(); ++i) {
                TSFRowItem* child = row->GetChildren(i);
                if (child->SFClassDef() == Fd->Class(ClassId::Qd))
                    Bills.push_back(child);
                else if (child->SFClassDef() != Fd->Class(ClassId::De))
                    collect(child);
            }
        };
        collect(Fd->QtGc());
        // Calculation tasks are off while the codes are written, so the edits queue no work. They
        // must be on again before the one calculation of the whole project is dispatched below.
        ds.Tasks().SetDisableTask(true);
        const file_schema::TQdFields& q = Fd->Fields().Qd;
        for (size_t i = 0; i < Bills.size(); ++i) {
            ds.Edit(Bills[i]);
            Bills[i]->SetPropAsString(q.BimBh, Code(i));
            ds.Post();
        }
        ds.Tasks().SetDisableTask(false);
        // The project starts calculated.
        Fd->sdFile().Tasks().DispatchCalc(Fd->QtGc(), 0, ctcDefault);
        ds.ProcessTasks();
    }

    // Pads to six digits: bill 7 gets BIM000007. Both the project and the file take their codes
    // from here, which is what makes them match.
    static QString Code(size_t i) { return QStringLiteral("BIM%1").arg(i, 6, 10, QChar(u'0')); }

    // A progress file with a new quantity for every bill.
    QString WriteFile()
    {
        // Raised before use, so the first file has round 1. Bill 100 then gets 100 % 97 + 1 + 0.5
        // = 4.5, and 5.5 in the next round, so no bill repeats its previous quantity.
        ++Round;
        QString bills;
        bills.reserve(int(Bills.size()) * 120);
        for (size_t i = 0; i < Bills.size(); ++i)
            bills += QStringLiteral("<清单项子目><项目编码>%1</项目编码><项目名称>项</项目名称><工程量>%2</工程量></清单项子目>\n")
                         .arg(Code(i))
                         .arg(double(i % 97) + Round + 0.5);
        const QString text = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<上海市工程量清单电子文件 文件类型=\"进度款支付\" "
            "版本号=\"1.0(2018)\">\n<正文><项目基本信息/><清单文件编制属性信息/><工程量清单><单项工程><单位工程>"
            "<分部分项><分部分项专业工程清单>\n%1</分部分项专业工程清单></分部分项></单位工程></单项工程></工程量清单>"
            "</正文></上海市工程量清单电子文件>\n")
                                 .arg(bills);
        const QString path = FilePath(QStringLiteral("progress.xml"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text.toUtf8());
        return path;
    }
};

void BM_BimImport_Progress10000(benchmark::State& state)
{
    // Static, so the costly project is built once and Round keeps rising when the benchmark
    // function is called again for the next repetition.
    static TBimProcBench bench;
    int64_t tasksBefore = 0;
    int64_t tasks = 0;
    bool applied = true;
    for (auto _ : state) {
        const QString path = bench.WriteFile();
        // CalcedCount is a running total, so the import's own share is the difference. The file is
        // also written before the clock starts.
        tasksBefore = bench.Fd->sdFile().Tasks().CalcedCount();
        const auto start = std::chrono::steady_clock::now();
        QString hint;
        exchange::TBimImporter::ImportProcFile(path, *bench.Fd, hint);
        state.SetIterationTime(pricing_bench::SecondsSince(start));
        tasks = bench.Fd->sdFile().Tasks().CalcedCount() - tasksBefore;
        // Looks at the last bill only. With 10,000 bills its index is 9999, and 9999 % 97 = 8, so
        // round 1 expects 9.5. Halves are exact in a double, so == is enough.
        applied = applied && hint.isEmpty()
            && bench.Bills.back()->GetPropAsFloat(bench.Fd->Fields().Qd.Sl)
                == double((bench.Bills.size() - 1) % 97) + bench.Round + 0.5;
    }
    state.counters["bills"] = double(bench.Bills.size());
    state.counters["calculations"] = double(tasks);
    state.counters["applied"] = applied ? 1 : 0;
    state.counters["peak_rss_mb"] = pricing_bench::PeakRssMb();
}

} // namespace

BENCHMARK(BM_BimImport_Progress10000)->Apply(pricing_bench::AddOneIterationStatistics)->Unit(benchmark::kMillisecond);
