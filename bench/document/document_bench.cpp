// Speed of the document model: loading a 5,000-item, 200-table dictionary template beside a
// bare pugixml parse of the same file, cached column lookups, and opening and saving a value
// file of 5,000 values and 50 tables of 500 records.
#include "template_generator_helpers.h"
#include "uDmlData.h"
#include "uDmlValue.h"
#include "uSFDataHelpers.h"

#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>

namespace {

// Times dictionary loading, column lookup and value file access on generated data. TemplateFile
// writes its template once per process and returns the same path afterwards, so the load, the bare
// parse and the lookups all use the same bytes. FillValueFile builds the content that
// BM_SaveValueFile stores under ValueFile(). BM_OpenValueFile only opens that path, so the save
// has to run before it, as the order of registration provides.
const QString& TemplateFile()
{
    static const QString path = [] {
        const QString file = QDir::temp().filePath(QStringLiteral("tenvora_bench_template.xml"));
        QFile out(file);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(doctest::GenerateTemplate());
        return file;
    }();
    return path;
}

void BM_LoadGeneratedTemplate(benchmark::State& state)
{
    for (auto _ : state) {
        // A new object per pass, so nothing kept from an earlier load shortens the next one.
        TDmlData data;
        benchmark::DoNotOptimize(data.LoadFrom(TemplateFile()));
    }
}
BENCHMARK(BM_LoadGeneratedTemplate)->Unit(benchmark::kMillisecond);

void BM_PugixmlParseOfTheSameTemplate(benchmark::State& state)
{
    QFile in(TemplateFile());
    in.open(QIODevice::ReadOnly);
    const QByteArray bytes = in.readAll();
    for (auto _ : state) {
        pugi::xml_document doc;
        // load_buffer parses a private copy, so bytes stays unchanged for the next pass.
        benchmark::DoNotOptimize(doc.load_buffer(bytes.constData(), size_t(bytes.size())));
    }
}
BENCHMARK(BM_PugixmlParseOfTheSameTemplate)->Unit(benchmark::kMillisecond);

// 1,000,000 lookups of the columns of the 200 tables, each already asked once.
void BM_MillionCachedColumnLookups(benchmark::State& state)
{
    TDmlData data;
    data.LoadFrom(TemplateFile());
    std::vector<TSFRowItem*> tables;
    for (int t = 1; t <= 200; ++t)
        tables.push_back(data.FindPropRow(QStringLiteral("T%1").arg(t, 4, 10, QLatin1Char('0'))));
    const QStringList fields {"C1", "C2", "C3", "C4", "C5", "C6", "C7", "C8"};
    // Asks all 1,600 pairs of table and column once before the timer starts.
    for (TSFRowItem* table : tables)
        for (const QString& field : fields)
            data.FindFieldNode(table, field);
    for (auto _ : state) {
        int found = 0;
        // As 200 is a multiple of 8, a table meets the same column in every round: i = 13 and i =
        // 213 both ask tables[13] for C6. The loop thus repeats 200 different pairs 5,000 times.
        for (int i = 0; i < 1000000; ++i)
            found += bool(data.FindFieldNode(tables[size_t(i % 200)], fields[i % 8]));
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_MillionCachedColumnLookups)->Unit(benchmark::kMillisecond);

const QString& ValueFile()
{
    static const QString path = QDir::temp().filePath(QStringLiteral("tenvora_bench_value.kjsb"));
    return path;
}

// 5,000 item values and 50 tables of 500 records with four cells each.
void FillValueFile(TDmlValue& vf)
{
    vf.OpenAsNew(vfkTb);
    for (int i = 0; i < 5000; ++i) {
        // Multiples of 3 become float items and the rest string items, so G0 is a float and G1 a
        // string.
        TSFRowItem* row = vf.GetPropRow(i % 3 ? vf.sd_StrProp_Code : vf.sd_FloatProp_Code, QStringLiteral("G%1").arg(i));
        vf.PostValue(row, QStringLiteral("值%1").arg(i));
    }
    const QString cols[] = {QStringLiteral("C1"), QStringLiteral("C2"), QStringLiteral("C3"), QStringLiteral("C4")};
    for (int t = 0; t < 50; ++t) {
        TSFRowItem* table = vf.GetTableRow(QStringLiteral("T%1").arg(t));
        for (int r = 0; r < 500; ++r) {
            TSFRowItem* record = table->Add(vf.sd_DataRow);
            for (const QString& col : cols) {
                TSFRowItem* cell = record->Add(vf.sd_StrProp);
                // The values are matched to the fields by position: the column code first, then
                // the text.
                TSFRowItemHelper::SetFieldValues(cell, {vf.sd_StrProp_Code, vf.sd_StrProp_Value},
                    TVariantObject(QList<TSVariant> {col, QStringLiteral("记录%1").arg(r)}));
            }
        }
    }
}

void BM_SaveValueFile(benchmark::State& state)
{
    // Removes the file of an earlier run, so the first save does not start from old content.
    QFile::remove(ValueFile());
    TDmlValue vf;
    vf.sd.DatabaseName = ValueFile();
    FillValueFile(vf);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new number in each pass gives Save a change to write. G1 was created as a string item,
        // hence the lookup by sd_StrProp_Code.
        vf.PostValue(vf.GetPropRow(vf.sd_StrProp_Code, QStringLiteral("G1")), QString::number(++n));
        state.ResumeTiming();
        if (!vf.sd.Save())
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SaveValueFile)->Unit(benchmark::kMillisecond);

void BM_OpenValueFile(benchmark::State& state)
{
    for (auto _ : state) {
        TDmlValue vf;
        vf.sd.DatabaseName = ValueFile();
        vf.sd.FiledHashSize = TSFDataSet::shsMini;
        vf.sd.SetReadOnly(true);
        vf.sd.Open();
        // T49 is the last of the tables T0 to T49 that FillValueFile adds.
        benchmark::DoNotOptimize(vf.FindTableRow(QStringLiteral("T49"))->Count());
    }
}
BENCHMARK(BM_OpenValueFile)->Unit(benchmark::kMillisecond);

} // namespace
