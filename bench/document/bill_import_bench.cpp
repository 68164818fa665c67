// Speed of the table working copy: importing a 50 MB bill of 20,000 bill items into one table
// beside the bare parse of the same file (the parser's share), saving 5,000 records and pasting
// 1,000 copied rows. Peak memory is reported as the process's maximum resident set.
#include "template_generator_helpers.h"
#include "uDmlTableData.h"
#include "uJsbFileHandler.h"
#include "uXmlDocLoader.h"

#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

// Both halves of this benchmark work on one dictionary table, ITEMS, which NewBillHandler loads
// into a fresh handler. BillFile generates the bill once per process, and the import and the bare
// parse read that same file. Saving and pasting need no bill, since FilledCopy makes their rows in
// memory. The import builds a new handler in every pass, so it never meets records of an earlier
// pass, and the cost of building it is part of the measured time.
constexpr int kBillItems = 20000;
constexpr qsizetype kBillBytes = 50 * 1024 * 1024;

// Raw literals keep the backslashes of the TBQD path as they stand. Of the three columns only
// ICODE carries a TBQD name of its own.
const QString kTableBody = QStringLiteral(
    R"(<表 数据表代码="ITEMS" 子目名称="清单" TBQD="单项工程\单位工程\分部分项\分部分项专业工程清单\清单项子目">)"
    R"(<数据列><列 数据列代码="ICODE" 数据列名称="编码" 数据类型="string" TBQD="项目编码"/>)"
    R"(<列 数据列代码="INAME" 数据列名称="项目名称" 数据类型="string"/>)"
    R"(<列 数据列代码="QTY" 数据列名称="工程量" 数据类型="decimal"/></数据列></表>)");

std::shared_ptr<TJsbFileHandler> NewBillHandler()
{
    const QString file = QDir::temp().filePath(QStringLiteral("tenvora_bench_bill_template.xml"));
    QFile out(file);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write(QStringLiteral("<模板><数据字典/><正文>%1</正文></模板>").arg(kTableBody).toUtf8());
    // Closing flushes QFile's buffer. LoadFrom opens the file by name and could otherwise read a
    // text that is cut short.
    out.close();
    auto valueFile = std::make_unique<TDmlValue>();
    valueFile->OpenAsNew(vfkZb);
    auto handler = std::make_shared<TJsbFileHandler>(nullptr, std::move(valueFile));
    handler->Data()->LoadFrom(file);
    return handler;
}

const QString& BillFile()
{
    // The lambda runs on the first call only, and later calls return the stored path. The local
    // QFile closes as the lambda returns, so the data is flushed before a caller opens the file.
    static const QString path = [] {
        const QString file = QDir::temp().filePath(QStringLiteral("tenvora_bench_bill_50mb.xml"));
        QFile out(file);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(doctest::GenerateBill(kBillItems, kBillBytes));
        return file;
    }();
    return path;
}

void ReportPeakMemory(benchmark::State& state)
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, so 512000 is reported as 500. It is a high-water mark of the
    // whole process and also covers benchmarks that ran earlier.
    state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024.0;
}

void BM_Import50MBBillInto20000Records(benchmark::State& state)
{
    // Fetched ahead of the loop, so that generating the bill is not timed.
    const QString bill = BillFile();
    for (auto _ : state) {
        auto h = NewBillHandler();
        QString errMsg;
        if (!h->LoadFromTBQD(bill, nullptr, errMsg))
            state.SkipWithError(errMsg.toStdString().c_str());
        benchmark::DoNotOptimize(h->ValueFile()->FindTableRow(QStringLiteral("ITEMS"))->Count());
    }
    ReportPeakMemory(state);
}
BENCHMARK(BM_Import50MBBillInto20000Records)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ParseOfTheSame50MBBill(benchmark::State& state)
{
    QFile in(BillFile());
    in.open(QIODevice::ReadOnly);
    // The file is read once, so the loop parses from memory and measures no disk access.
    const QByteArray bytes = in.readAll();
    for (auto _ : state) {
        pugi::xml_document doc;
        LoadXmlDocument(doc, bytes);
        benchmark::DoNotOptimize(doc.first_child());
    }
}
BENCHMARK(BM_ParseOfTheSame50MBBill)->Unit(benchmark::kMillisecond)->Iterations(3);

// A copy of `rows` filled rows of the bill table.
std::unique_ptr<TDmlTableData> FilledCopy(TJsbFileHandler& h, int rows)
{
    // The copy is given a bare pointer to the handler. Callers declare the handler first, so it is
    // destroyed after the copy.
    auto copy = std::make_unique<TDmlTableData>(&h);
    copy->InitByTable(h.Data(), h.ValueFile(), h.Data()->FindPropRow(QStringLiteral("ITEMS")));
    for (int i = 0; i < rows; ++i) {
        TSFRowItem* row = copy->AddBlankRow(nullptr);
        // Row 7 gets the code 040000000007, the name 子目7 and the quantity 7.5, so codes and names
        // differ from row to row.
        copy->WriteField(
            row, QStringLiteral("ICODE"), QStringLiteral("04%1").arg(i, 10, 10, QLatin1Char('0')));
        copy->WriteField(row, QStringLiteral("INAME"), QStringLiteral("子目%1").arg(i));
        copy->WriteField(row, QStringLiteral("QTY"), QString::number(i) + QStringLiteral(".5"));
    }
    return copy;
}

void BM_SaveToFile5000Records(benchmark::State& state)
{
    auto h = NewBillHandler();
    auto copy = FilledCopy(*h, 5000);
    for (auto _ : state)
        copy->SaveToFile(0);
}
BENCHMARK(BM_SaveToFile5000Records)->Unit(benchmark::kMillisecond);

void BM_Paste1000Rows(benchmark::State& state)
{
    auto h = NewBillHandler();
    auto source = FilledCopy(*h, 1000);
    TTableRows rows;
    for (int i = 0; i < source->RowCount(); ++i)
        rows.push_back(source->Rows(i));
    const QString text = source->GetAsRowsXmlNodesText(rows);
    for (auto _ : state) {
        // Each pass pastes into a new table without rows, built off the clock. With one shared
        // target the table would grow by 1,000 rows per pass.
        state.PauseTiming();
        auto target = FilledCopy(*h, 0);
        state.ResumeTiming();
        benchmark::DoNotOptimize(target->AppendRowsFromXmlNodes(nullptr, text, -1));
    }
}
BENCHMARK(BM_Paste1000Rows)->Unit(benchmark::kMillisecond);

} // namespace
