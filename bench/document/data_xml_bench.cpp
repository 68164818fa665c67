// The data-exchange XML of a document with 50 tables of 1,000 records of 10 columns: export and
// import, each beside the bare parse and the bare write of the same file (their shares).
#include "uDmlData.h"
#include "uDmlValue.h"
#include "uExportUtils.h"
#include "uImportUtils.h"
#include "uMachineIds.h"
#include "uSFDataHelpers.h"
#include "uXmlDocLoader.h"

#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <sstream>

namespace {

// Times a round trip between a TBenchDocument and an exchange file. DictFile writes the dictionary
// that every document loads; a filled document is the source of an export, an empty one the target
// of an import. ExportedFile creates its file on first use, so the import, parse and write
// benchmarks share one input and can run in any order. BenchIds is called ahead of each export, so
// that the fake machine ids are set up by then.
constexpr int kTables = 50;
constexpr int kRecords = 1000;
constexpr int kColumns = 10;

QString BenchFile(const QString& name)
{
    return QDir::temp().filePath(QStringLiteral("tenvora_bench_dataxml_") + name);
}

// Ten columns per table: six texts, two integers, two decimals.
QString ColumnType(int col)
{
    // The index is zero-based while the column codes start at 1, so DictFile passes c - 1: C6
    // gives 5 and is a string, C7 gives 6 and is an int, C9 gives 8 and is a decimal.
    return col < 6 ? QStringLiteral("string") : col < 8 ? QStringLiteral("int") : QStringLiteral("decimal");
}

const QString& DictFile()
{
    static const QString path = [] {
        QString body;
        for (int t = 1; t <= kTables; ++t) {
            // One arg() call replaces both %1 marks, so table 3 gets the code T3 and the name 表3.
            body += QStringLiteral(R"(<表 数据表代码="T%1" 子目名称="表%1"><数据列>)").arg(t);
            for (int c = 1; c <= kColumns; ++c)
                body += QStringLiteral(R"(<列 数据列代码="C%1" 数据列名称="列%1" 数据类型="%2"/>)")
                            .arg(c)
                            .arg(ColumnType(c - 1));
            body += QStringLiteral("</数据列></表>");
        }
        const QString file = BenchFile(QStringLiteral("dict.xml"));
        QFile out(file);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(QStringLiteral("<模板><数据字典/><正文>%1</正文></模板>").arg(body).toUtf8());
        // The QFile closes when the lambda returns, which flushes the dictionary before LoadFrom
        // opens it by name.
        return file;
    }();
    return path;
}

const QString& ExportTemplate()
{
    static const QString path = [] {
        const QString file = BenchFile(QStringLiteral("export_template.xml"));
        QFile out(file);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // The skeleton has blank attributes and an empty body, so it contributes no tables or
        // records of its own.
        out.write(QStringLiteral(
            R"(<投标文件数据 CPU序列号="" 网卡MAC号="" 硬盘序列号="" 文件生成时间=""><正文/></投标文件数据>)")
                      .toUtf8());
        return file;
    }();
    return path;
}

struct TBenchDocument {
    TDmlData data;
    TDmlValue vf;

    explicit TBenchDocument(bool filled)
    {
        data.LoadFrom(DictFile());
        vf.OpenAsNew(vfkTb);
        // An unfilled document stops here with the dictionary loaded and a new value file that has
        // no records.
        if (!filled)
            return;
        for (int t = 1; t <= kTables; ++t) {
            // These codes have to match the ones DictFile writes, T1 to T50 and C1 to C10. In all
            // 500,000 cells are added.
            TSFRowItem* table = vf.GetTableRow(QStringLiteral("T%1").arg(t));
            for (int r = 0; r < kRecords; ++r) {
                TSFRowItem* record = table->Add(vf.sd_DataRow);
                for (int c = 1; c <= kColumns; ++c) {
                    TSFRowItem* cell = record->Add(vf.sd_StrProp);
                    TSFRowItemHelper::SetStrValue(
                        cell, vf.sd_StrProp_Code, QStringLiteral("C%1").arg(c), false);
                    // The limits 6 and 8 on the one-based c match those of ColumnType on its
                    // zero-based index. In record 2, C1 is 混凝土C30 第2行, C7 is 2 * 7 + 7 = 21 and C9
                    // is 2 * 1.25 + 9 = 11.50.
                    const QString value = c <= 6 ? QStringLiteral("混凝土C30 第%1行").arg(r)
                        : c <= 8                 ? QString::number(r * 7 + c)
                                                 : QString::number(r * 1.25 + c, 'f', 2);
                    TSFRowItemHelper::SetStrValue(cell, vf.sd_StrProp_Value, value, false);
                }
            }
        }
    }
};

platform::FakeMachineIds& BenchIds()
{
    // Static objects are destroyed in reverse order, so scoped, which refers to ids, goes first.
    // Both last until the process ends.
    static platform::FakeMachineIds ids;
    static platform::ScopedMachineIds scoped(ids);
    ids.network = QStringLiteral("0A-1B-2C-3D-4E-5F");
    return ids;
}

const QString& ExportedFile()
{
    static const QString path = [] {
        BenchIds();
        TBenchDocument doc(true);
        const QString file = BenchFile(QStringLiteral("exported.xml"));
        TXmlExporter(&doc.data, false, &doc.vf).ExportFile(ExportTemplate(), file);
        return file;
    }();
    return path;
}

// Target: under 3 s.
void BM_DataXmlExport(benchmark::State& state)
{
    BenchIds();
    TBenchDocument doc(true);
    // The output has its own name, so that repeated exports do not overwrite the file ExportedFile
    // hands to the other benchmarks.
    const QString file = BenchFile(QStringLiteral("export_out.xml"));
    for (auto _ : state) {
        TXmlExporter exporter(&doc.data, false, &doc.vf);
        benchmark::DoNotOptimize(exporter.ExportFile(ExportTemplate(), file));
    }
    state.counters["bytes"] = QFile(file).size();
}
BENCHMARK(BM_DataXmlExport)->Unit(benchmark::kMillisecond)->Iterations(3);

// Target: under 3 s.
void BM_DataXmlImport(benchmark::State& state)
{
    const QString file = ExportedFile();
    for (auto _ : state) {
        // Every import needs an empty document, and loading its dictionary is kept off the clock.
        state.PauseTiming();
        auto doc = std::make_unique<TBenchDocument>(false);
        state.ResumeTiming();
        QString message;
        benchmark::DoNotOptimize(
            ImportDataXmlFile(&doc->data, &doc->vf, file, TDataXmlImportOptions {}, message));
        // The document is released explicitly while the timer is paused. Left to the end of the
        // scope, freeing its 500,000 cells would count as import time.
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DataXmlImport)->Unit(benchmark::kMillisecond)->Iterations(3);

// The parser's share: loading the exported file through the one XML loader.
void BM_DataXmlParseOnly(benchmark::State& state)
{
    QFile in(ExportedFile());
    in.open(QIODevice::ReadOnly);
    const QByteArray bytes = in.readAll();
    for (auto _ : state) {
        pugi::xml_document doc;
        LoadXmlDocument(doc, bytes);
        benchmark::DoNotOptimize(doc.first_child());
    }
}
BENCHMARK(BM_DataXmlParseOnly)->Unit(benchmark::kMillisecond);

// The writer's share: writing the same tree to UTF-8 text.
void BM_DataXmlWriteOnly(benchmark::State& state)
{
    QFile in(ExportedFile());
    in.open(QIODevice::ReadOnly);
    // The tree is parsed once before the loop, so only writing it is timed.
    pugi::xml_document doc;
    LoadXmlDocument(doc, in.readAll());
    for (auto _ : state) {
        std::ostringstream out;
        // format_raw writes no indentation or line breaks. The stream is new in each pass, so the
        // text does not pile up.
        doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
        benchmark::DoNotOptimize(out.str().size());
    }
}
BENCHMARK(BM_DataXmlWriteOnly)->Unit(benchmark::kMillisecond);

} // namespace
