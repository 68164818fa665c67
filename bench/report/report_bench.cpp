// Speed of the report layer: loading and saving a 300-page template of 5,000 objects, and the
// table functions summing and listing a document table of 10,000 records.
#include "uDocFuncExt.h"
#include "uExprParser.h"
#include "uReportXml.h"
#include "uRptFuncExt.h"
#include "uSFDataHelpers.h"

#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>

namespace {

// 300 pages, each a title band and a data band; 5,000 objects in all with the views.
QByteArray BigTemplate()
{
    // The report is local, so only the XML built from it leaves the function.
    TReport report;
    int objects = 0;
    for (int p = 0; p < 300; ++p) {
        TReportPage* page = report.AddPage();
        TReportBand* title = report.AddBand(page, bkReportTitle);
        TReportBand* data = report.AddBand(page, bkMasterData);
        data->DataSetName = QStringLiteral("T");
        objects += 3;
        // The limit is a running total, multiplied before it is divided so that the rounding never
        // accumulates. Page 0 stops at 1 * 5000 / 300 = 16 objects (3 + 13 memos), page 1 at 33 (3
        // + 14), and page 299 at exactly 5000.
        for (int v = 0; objects < (p + 1) * 5000 / 300; ++v, ++objects) {
            // Even v goes to the title band and odd v to the data band. The cast relies on the
            // name "Memo" yielding a TReportMemoView.
            auto* memo
                = static_cast<TReportMemoView*>(report.AddView(v % 2 ? data : title, QStringLiteral("Memo")));
            memo->Text = QStringLiteral("[工程名称] 第%1页\r\n<T.\"F%2\">").arg(p).arg(v);
            memo->Left = 3.77953 * v;
            memo->Width = 120.5;
            memo->Height = 22.68;
        }
    }
    return SaveReportToXml(report);
}

void BM_LoadTemplate300Pages(benchmark::State& state)
{
    // Built before the loop, so generating the template is not timed; the report's construction
    // and destruction are.
    const QByteArray xml = BigTemplate();
    for (auto _ : state) {
        TReport report;
        LoadReportFromXml(report, xml);
        benchmark::DoNotOptimize(report.PageCount());
    }
    state.counters["bytes"] = double(xml.size());
}
BENCHMARK(BM_LoadTemplate300Pages)->Unit(benchmark::kMillisecond);

void BM_SaveTemplate300Pages(benchmark::State& state)
{
    TReport report;
    // The report to save comes from a load, so what is timed is writing a report as the reader
    // builds it.
    LoadReportFromXml(report, BigTemplate());
    for (auto _ : state)
        benchmark::DoNotOptimize(SaveReportToXml(report));
}
BENCHMARK(BM_SaveTemplate300Pages)->Unit(benchmark::kMillisecond);

// A document with one table of 10,000 records and the preview's dataset over it.
struct TBigTable {
    // Member order matters: the parser is built from report's script and funcs takes the address
    // of dict, so both must be declared first. dataSet is destroyed before the parser, dict, value
    // and data it was given.
    TDmlData data;
    TDmlValue value;
    TReport report;
    TExprParser parser {report.Script()};
    TDocDataSetDict dict;
    std::unique_ptr<TDocTableDataSet> dataSet;
    TDocFuncExt funcs {&dict};

    TBigTable()
    {
        const QString file = QDir::temp().filePath(QStringLiteral("tenvora_bench_report_table.xml"));
        QFile out(file);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(QStringLiteral(R"(<模板><数据字典/><正文>
            <表 数据表代码="T" 子目名称="表"><数据列>
              <列 数据列代码="F1" 数据列名称="名称" 数据类型="string"/>
              <列 数据列代码="F2" 数据列名称="金额" 数据类型="decimal"/>
            </数据列></表></正文></模板>)")
                      .toUtf8());
        // Closing flushes the buffered text to disk before LoadFrom reads the file by its path.
        out.close();
        data.LoadFrom(file);
        value.OpenAsNew(vfkTb);
        TSFRowItem* table = value.GetTableRow(QStringLiteral("T"));
        for (int i = 0; i < 10000; ++i) {
            TSFRowItem* record = table->Add(value.sd_DataRow);
            // Each cell becomes a child row holding a column code and its text. F2 cycles through
            // 0.5 to 96.5, so the column adds up to 484,604.
            const QString cells[][2]
                = {{"F1", QStringLiteral("项目%1").arg(i)}, {"F2", QString::number(i % 97) + ".5"}};
            for (const auto& cell : cells) {
                TSFRowItem* row = record->Add(value.sd_StrProp);
                TSFRowItemHelper::SetStrValue(row, value.sd_StrProp_Code, cell[0], false);
                TSFRowItemHelper::SetStrValue(row, value.sd_StrProp_Value, cell[1], false);
            }
        }
        dataSet = std::make_unique<TDocTableDataSet>(
            data.FindPropRow(QStringLiteral("T")), &value, &data, nullptr, &parser, &parser, &dict);
        dataSet->SetUserName(QStringLiteral("T"));
        // The dictionary gets a plain pointer while dataSet keeps ownership. The key is the table
        // name the benchmark expressions pass as 'T'.
        dict.insert(QStringLiteral("T"), dataSet.get());
        // Both sets of functions go into the script that the benchmarks later call Calc on.
        TRptFuncExt::Reg(report.Script());
        funcs.Reg(report.Script());
    }
};

void BM_SumFieldAll10000Rows(benchmark::State& state)
{
    // The table is filled once, outside the timing.
    TBigTable doc;
    for (auto _ : state)
        benchmark::DoNotOptimize(doc.report.Script().Calc(QStringLiteral("SumFieldAll('T', 'F2')")));
}
BENCHMARK(BM_SumFieldAll10000Rows)->Unit(benchmark::kMillisecond);

void BM_ListAllRecords10000Rows(benchmark::State& state)
{
    TBigTable doc;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            doc.report.Script().Calc(QStringLiteral("ListAllRecords('T', '[F1]-[F2]')")));
}
BENCHMARK(BM_ListAllRecords10000Rows)->Unit(benchmark::kMillisecond);

} // namespace
