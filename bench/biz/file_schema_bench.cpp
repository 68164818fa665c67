// The project schema: building the dataset's definitions from the embedded text against the same
// creation calls from records parsed beforehand, the memory the definitions hold, and an empty
// project created, saved and opened again.
#include "uFileData.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <chrono>
#include <malloc.h>

namespace {

double MillisecondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Parse and declare against declare alone, in the same iteration; the ratio is reported per
// repetition (min and median of 5).
void BM_DefinitionsFromSchema(benchmark::State& state)
{
    const QString text = file_schema::SchemaText();
    const std::unique_ptr<TSFSchema> parsed = TSFSchema::Parse(text);
    double schemaMs = 0;
    double directMs = 0;
    for (auto _ : state) {
        schemaMs += MillisecondsOf([&] {
            TSFDataSet ds;
            TSFSchema::Parse(text)->Declare(ds);
        });
        directMs += MillisecondsOf([&] {
            TSFDataSet ds;
            parsed->Declare(ds);
        });
    }
    const double n = double(state.iterations());
    state.counters["schema_ms"] = schemaMs / n;
    state.counters["direct_ms"] = directMs / n;
    state.counters["ratio"] = schemaMs / directMs;
}
BENCHMARK(BM_DefinitionsFromSchema)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics(
        "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly(true);

// Heap bytes one project module's definitions hold (the schema records parsed once per process
// are counted apart).
void BM_DefinitionsMemory(benchmark::State& state)
{
    const auto heap = [] {
        const struct mallinfo2 info = mallinfo2();
        return double(info.uordblks + info.hblkhd);
    };
    malloc_trim(0);
    const double beforeSchema = heap();
    TdmlFileData::Schema();
    const double schemaBytes = heap() - beforeSchema;
    double moduleBytes = 0;
    for (auto _ : state) {
        const double before = heap();
        auto data = std::make_unique<TdmlFileData>();
        moduleBytes = heap() - before;
        benchmark::DoNotOptimize(data.get());
    }
    state.counters["module_MB"] = moduleBytes / (1024.0 * 1024.0);
    state.counters["parsed_schema_MB"] = schemaBytes / (1024.0 * 1024.0);
}
BENCHMARK(BM_DefinitionsMemory)->Iterations(3)->Unit(benchmark::kMillisecond);

// An empty project: module made, file created and saved, then opened by a second module.
void BM_EmptyProjectCreateSaveOpen(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("empty.kys"));
    double createMs = 0;
    double saveMs = 0;
    double openMs = 0;
    for (auto _ : state) {
        QFile::remove(file);
        std::unique_ptr<TdmlFileData> data;
        createMs += MillisecondsOf([&] { data = std::make_unique<TdmlFileData>(); });
        saveMs += MillisecondsOf([&] {
            data->sdFile().DatabaseName = file;
            data->sdFile().Open();
            data->sdFile().CreateRoot(data->Class(file_schema::ClassId::Root));
            data->sdFile().Save();
            data->sdFile().Close();
        });
        openMs += MillisecondsOf([&] {
            TdmlFileData reopened;
            reopened.sdFile().DatabaseName = file;
            reopened.sdFile().Open();
            reopened.sdFile().Close();
        });
    }
    const double n = double(state.iterations());
    state.counters["create_ms"] = createMs / n;
    state.counters["save_ms"] = saveMs / n;
    state.counters["open_ms"] = openMs / n;
    state.counters["file_KB"] = double(QFileInfo(file).size()) / 1024.0;
}
BENCHMARK(BM_EmptyProjectCreateSaveOpen)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
