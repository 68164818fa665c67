// System and user libraries: opening a generated library of 20,000 norms and 100,000 analysis
// rows (peer: the bare database's open of the same file), reading one norm with 15 analysis
// rows into a project, and a search by code in a 10,000-row user library.
#include "uBizDataRegistry.h"
#include "uFileDataImpRegistry.h"
#include "uPricingLibraryBuilder.h"
#include "uPricingTestHost.h"
#include "uSFDataSet.h"
#include "uSysDataReader.h"
#include "uUserDataHandle.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

namespace {

// At 500 norms to a chapter, 20,000 norms make 40 chapters.
constexpr int kNorms = 20000;
constexpr int kFxPerNorm = 5;

// Made on first use and removed when the process ends, so a file written by one benchmark stays on
// disk for the next.
QTemporaryDir& BenchDir()
{
    static QTemporaryDir dir;
    return dir;
}

// The generated library file, written once per process.
const QString& LargeLibrary()
{
    // The lambda runs on the first call only. Callers ask for the path before their timed loop,
    // which keeps the generation out of the figures.
    static const QString path = [] {
        const QString file = BenchDir().filePath(QStringLiteral("large.lib"));
        TPricingLibraryBuilder b(file, jgk16De);
        // Codes run from G0000 to G0199, four digits with leading zeros. The analysis rows below
        // build their codes with the same format, so the two must change together.
        for (int i = 0; i < 200; ++i)
            b.Glj({QStringLiteral("G%1").arg(i, 4, 10, QChar(u'0')), QStringLiteral("材料%1").arg(i), {}, "kg", 1.5 * i, 2});
        TSFRowItem* pro = b.Specialty(sdskDeRoot, int(dgkTj));
        TSFRowItem* ml = nullptr;
        for (int i = 0; i < kNorms; ++i) {
            // Norm 0 opens chapter 01, norm 500 opens 02, and norm 19999 falls in 40. Because 0 %
            // 500 is 0, ml is set before the first norm needs it.
            if (i % 500 == 0)
                ml = b.Ml(pro, QStringLiteral("%1").arg(i / 500 + 1, 2, 10, QChar(u'0')), QStringLiteral("第%1章").arg(i / 500 + 1));
            TSFRowItem* de = b.De(ml, int(dgkTj), QStringLiteral("%1-%2").arg(i / 500 + 1).arg(i), QStringLiteral("定额%1").arg(i), "m3", i);
            // The codes wrap at 200: norm 198 takes G0198, G0199, G0000, G0001 and G0002, with the
            // values 0.1 to 0.5. Five successive codes out of 200 never repeat within a norm.
            for (int k = 0; k < kFxPerNorm; ++k)
                b.Fx(de, {QStringLiteral("G%1").arg((i + k) % 200, 4, 10, QChar(u'0')), 0.1 * (k + 1), 2});
        }
        b.SaveAndClose();
        return file;
    }();
    return path;
}

void BM_SysLibrary_Open(benchmark::State& state)
{
    const QString& path = LargeLibrary();
    for (auto _ : state) {
        // The handler lives for one iteration, so its destruction is timed along with the open.
        auto lib = TSysDataHandler::Create(path, true, jgk16De);
        benchmark::DoNotOptimize(lib->DataRoot());
    }
}

void BM_SysLibrary_OpenBareDatabase(benchmark::State& state)
{
    const QString& path = LargeLibrary();
    for (auto _ : state) {
        // A new data set for each iteration, with the schema declared inside the timing. Read-only
        // mode and the file name are set before Open, which uses them.
        TSFDataSet ds;
        TdmlSysData::Schema().Declare(ds);
        ds.SetReadOnly(true);
        ds.DatabaseName = path;
        benchmark::DoNotOptimize(ds.Open());
        benchmark::DoNotOptimize(ds.SFRoot());
    }
}

void BM_SysReader_ReadNormWith15Rows(benchmark::State& state)
{
    const QString file = BenchDir().filePath(QStringLiteral("read.lib"));
    // Declared outside the block so that the library outlives the builder, which is gone before
    // the project starts reading.
    std::shared_ptr<TSysDataHandler> lib;
    {
        TPricingLibraryBuilder b(file, jgk16De);
        for (int i = 0; i < 15; ++i)
            b.Glj({QStringLiteral("R%1").arg(i), QStringLiteral("材料%1").arg(i), {}, "kg", 2.0 + i, 2});
        // The loop below asks for this same code with 土建 in front, so a change here needs one
        // there too.
        TSFRowItem* de = b.De(b.Ml(b.Specialty(sdskDeRoot, int(dgkTj)), "01", "第一章"), int(dgkTj), "01-1-1", "定额", "m3", 10);
        for (int i = 0; i < 15; ++i)
            b.Fx(de, {QStringLiteral("R%1").arg(i), 0.5 + i, 2});
        lib = b.Finish();
    }
    auto host = std::make_shared<TPricingTestHost>(BenchDir().path());
    host->SetLibrary(jgk16De, lib);
    // The analysed resources are read through the resource builder and rules of the project.
    TFileDataImpRegistry registry;
    InstallBizDataImps(registry);
    // The project is given the address of the local registry. The registry is declared first and
    // so is destroyed after the project.
    auto fd = TFileDataHandler::InnCreate(BenchDir().filePath(QStringLiteral("p.kys")), host, true, &registry);
    const file_schema::TFields& fs = fd->Fields();
    TSFDataSet& ds = fd->sdFile();
    TSFRowItem* parent = fd->QtGc()->Add(fd->Class(file_schema::ClassId::DxGc));
    parent = parent->Add(fd->Class(file_schema::ClassId::DwGc));
    parent = parent->Add(fd->Class(file_schema::ClassId::FbFx));
    // Each Add returns the new child, so parent has walked down four levels and now stands at the
    // bill that receives the norms.
    parent = parent->Add(fd->Class(file_schema::ClassId::Qd));
    (void)fs;
    for (auto _ : state) {
        TSFRowItem* de = parent->Add(fd->Class(file_schema::ClassId::De));
        const int read = fd->De16DataReader()->ReadDataInto(QStringLiteral("土建01-1-1"), de, true);
        benchmark::DoNotOptimize(read);
        state.PauseTiming();
        // Takes away the norm just added, as the last child, so that each read starts with the
        // same bill and the tree doesn't grow with the iteration count. The timer is paused for
        // the removal, but adding the row above is timed.
        parent->DeleteItem(parent->Count() - 1);
        state.ResumeTiming();
    }
    (void)ds;
}

void BM_UserLibrary_FindObject(benchmark::State& state)
{
    const QString file = BenchDir().filePath(QStringLiteral("user.usr"));
    auto lib = TUserDataHandler::Create(file, false, nullptr);
    const user_schema::TFields& fs = lib->Fields();
    TSFDataSet& ds = lib->sdUser();
    TSFRowItem* root = lib->ForceRoot();
    for (int m = 0; m < 10; ++m) {
        TSFRowItem* ml = root->Add(lib->Class(user_schema::ClassId::Ml));
        for (int i = 0; i < 1000; ++i) {
            TSFRowItem* row = ml->Add(lib->Class(user_schema::ClassId::Glj));
            ds.Edit(row);
            // Codes run without a gap from U0 to U9999: group 9, row 999 gives 9 * 1000 + 999.
            row->SetPropAsString(fs.Glj.Bh, QStringLiteral("U%1").arg(m * 1000 + i));
            ds.Post();
        }
    }
    // The last code added, so a search that goes through the rows in order would pass the 9,999
    // others first.
    const QString last = QStringLiteral("U9999");
    for (auto _ : state)
        benchmark::DoNotOptimize(lib->FindObject(last));
}

} // namespace

// The fixed count stops the benchmark library from calling the function again and again to find a
// count of its own.
BENCHMARK(BM_SysLibrary_Open)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SysLibrary_OpenBareDatabase)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SysReader_ReadNormWith15Rows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UserLibrary_FindObject)->Unit(benchmark::kMicrosecond);
