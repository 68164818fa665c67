// The table-rows editor over a table of 5,000 stored records × 20 columns: loading the working
// copy and painting the first screen, writing it back as one document step, and one typed cell
// whose value 10 expression columns of the row read.
#include "../grid/bench_grid_app.h"
#include "uFakeJsbService.h"
#include "uFraTableData.h"
#include "uJsbFileHandler.h"
#include "uSGrid.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

constexpr int kRecords = 5000;
constexpr int kColumns = 20;

// Two digits with a leading zero: 0 gives C00 and 19 gives C19. The template and the code that
// fills the records both rely on this form.
QString ColCode(int i)
{
    return QStringLiteral("C%1").arg(i, 2, 10, QLatin1Char('0'));
}

// Table T with 20 text columns (the first a row number); table E with a source column and 10
// columns whose expression reads it.
QByteArray Template()
{
    QString columns = QStringLiteral("<列 数据列代码=\"C00\" 数据列名称=\"序号\" 长度=\"6\"/>");
    // Starts at 1 because C00 is declared above. Every third column (3, 6, up to 18) gets length
    // 60, the others 12.
    for (int c = 1; c < kColumns; ++c)
        columns += QStringLiteral("<列 数据列代码=\"%1\" 数据列名称=\"列%2\" 长度=\"%3\"/>")
                       .arg(ColCode(c))
                       .arg(c)
                       .arg(c % 3 == 0 ? 60 : 12);
    QString exprColumns = QStringLiteral("<列 数据列代码=\"SRC\" 数据列名称=\"来源\"/>");
    QString exprCells;
    // One argument fills both places of %1, so column D9 gets the expression [SRC]-9.
    for (int c = 0; c < 10; ++c) {
        exprColumns += QStringLiteral("<列 数据列代码=\"D%1\" 数据列名称=\"派生%1\"/>").arg(c);
        exprCells += QStringLiteral("<列 数据列代码=\"D%1\" 表达式=\"[SRC]-%1\"/>").arg(c);
    }
    // The three texts go in through a single arg call, which replaces all markers in one pass and
    // does not search the inserted text for further ones.
    return QStringLiteral("<模板><数据字典/><正文>"
                          "<表 数据表代码=\"T\" 子目名称=\"大表\"><数据列>%1</数据列></表>"
                          "<表 数据表代码=\"E\" 子目名称=\"派生表\"><数据列>%2</数据列>"
                          "<数据行><行><数据列><列 数据列代码=\"SRC\">1</列>%3</数据列></行></数据行></表>"
                          "</正文></模板>")
        .arg(columns, exprColumns, exprCells)
        .toUtf8();
}

// Sys is declared before Handler, which is given its address, so it is built first and outlives
// the struct's own reference to the handler.
struct TBigDoc {
    TFakeJsbService Sys;
    std::shared_ptr<TJsbFileHandler> Handler;

    TBigDoc()
    {
        const QString file = QDir::temp().filePath(QStringLiteral("tenvora_bench_table_editor.xml"));
        QFile out(file);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(Template());
        // Closed before LoadFrom reads the same path, so that buffered bytes have reached the
        // file.
        out.close();
        auto valueFile = std::make_unique<TDmlValue>();
        valueFile->OpenAsNew(vfkTb);
        Handler = std::make_shared<TJsbFileHandler>(&Sys, std::move(valueFile));
        Handler->Data()->LoadFrom(file);
        TDmlTableData copy(Handler.get());
        copy.InitByTable(Handler->Data(), Handler->ValueFile(), Table());
        // Fills the table through a working copy and saves it once at the end. Column 0, the row
        // number, is not written here; row 0, column 1 gets "第0行1".
        for (int r = 0; r < kRecords; ++r) {
            TSFRowItem* row = copy.AddBlankRow(nullptr);
            for (int c = 1; c < kColumns; ++c)
                copy.WriteField(row, ColCode(c), QStringLiteral("第%1行%2").arg(r).arg(c));
        }
        copy.SaveToFile(0);
        // Set after the records are stored, so the write-backs timed later run with the log on.
        Handler->ValueFile()->sd.EnableLog = true;
    }
    TSFRowItem* Table() const { return Handler->Data()->FindPropRow(QStringLiteral("T")); }
};

// Built on the first call and then shared by all the benchmarks below, so whatever one of them
// writes to the document is there for the next. Each caller runs BenchGridApp first.
TBigDoc& BigDoc()
{
    static TBigDoc doc;
    return doc;
}

void BM_TableEditorLoadAndFirstPaint5000x20(benchmark::State& state)
{
    BenchGridApp();
    TBigDoc& doc = BigDoc();
    for (auto _ : state) {
        // A new frame each round keeps every load a first load; its construction and destruction
        // are part of the time.
        panes::TFraTableData frame(nullptr, &doc.Sys);
        frame.resize(1200, 700);
        frame.LoadData(doc.Handler.get(), doc.Table());
        QImage image(frame.grdData->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        frame.grdData->viewport()->render(&painter);
        benchmark::DoNotOptimize(frame.grdData->RowCount());
    }
}
BENCHMARK(BM_TableEditorLoadAndFirstPaint5000x20)->Unit(benchmark::kMillisecond);

void BM_TableEditorConfirm5000x20(benchmark::State& state)
{
    BenchGridApp();
    TBigDoc& doc = BigDoc();
    for (auto _ : state) {
        // Building the frame and loading the working copy are left out of the time, so that only
        // the write-back is measured.
        state.PauseTiming();
        auto frame = std::make_unique<panes::TFraTableData>(nullptr, &doc.Sys);
        frame->LoadData(doc.Handler.get(), doc.Table());
        state.ResumeTiming();
        frame->ConfirmTempData(nullptr);
        state.PauseTiming();
        // Destroyed while the clock is stopped; left to the end of the scope, its destruction
        // would be timed.
        frame.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TableEditorConfirm5000x20)->Unit(benchmark::kMillisecond);

void BM_TypedCellWith10DependentColumns(benchmark::State& state)
{
    BenchGridApp();
    TBigDoc& doc = BigDoc();
    panes::TFraTableData frame(nullptr, &doc.Sys);
    frame.LoadData(doc.Handler.get(), doc.Handler->Data()->FindPropRow(QStringLiteral("E")));
    TSFRowItem* row = frame.TempData()->Rows(1);
    // Counts up so that each round types a value different from the last, and still holds the last
    // one for the check after the loop.
    int typed = 0;
    for (auto _ : state)
        frame.SetCellEditText(row, QStringLiteral("SRC"), QString::number(++typed));
    // Checked once, outside the timed loop. The expected result is text, not a difference: after
    // typing 7, D9 must read "7-9".
    if (frame.TempData()->FieldText(row, QStringLiteral("D9")) != QStringLiteral("%1-9").arg(typed))
        state.SkipWithError("the dependent columns were not recomputed");
}
BENCHMARK(BM_TypedCellWith10DependentColumns)->Unit(benchmark::kMicrosecond);

} // namespace
