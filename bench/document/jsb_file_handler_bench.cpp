// Speed of the file handler: a changed value propagated along a chain of 1,000 expression
// items and fanned out to 2,000 dependent table cells, and the computed fields of 200 rows
// as a grid shows them.
#include "template_generator_helpers.h"
#include "uJsbFileHandler.h"
#include "uSFDataHelpers.h"

#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>

namespace {

// A handler over a new bid document whose dictionary is `xml`, written to a temporary file.
std::shared_ptr<TJsbFileHandler> NewHandler(const QString& name, const QByteArray& xml)
{
    const QString file = QDir::temp().filePath(name);
    QFile out(file);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write(xml);
    // The text has to be flushed to disk before LoadFrom opens the file by its name.
    out.close();
    auto valueFile = std::make_unique<TDmlValue>();
    // The value file is opened as a new document while this function still owns it; the move in
    // the next statement hands it to the handler.
    valueFile->OpenAsNew(vfkTb);
    auto handler = std::make_shared<TJsbFileHandler>(nullptr, std::move(valueFile));
    handler->Data()->LoadFrom(file);
    return handler;
}

// The body is inserted without escaping, so callers have to pass well-formed XML.
QByteArray InlineTemplate(const QString& body)
{
    return QStringLiteral("<模板><数据字典/><正文>%1</正文></模板>").arg(body).toUtf8();
}

// Pads to four digits, so 7 becomes I0007 and the 1,000 codes all have the same length.
QString ChainCode(int i)
{
    return QStringLiteral("I%1").arg(i, 4, 10, QLatin1Char('0'));
}

// I0001 = I0000 + 1, I0002 = I0001 + 1, ... I0999: one change of I0000 recomputes all.
void BM_UpdateRelatedCellsAlongAChainOf1000Items(benchmark::State& state)
{
    QString body;
    for (int i = 0; i < 1000; ++i)
        body += QStringLiteral("<项 数据项代码=\"%1\" 数据类型=\"int\"/>").arg(ChainCode(i));
    auto h = NewHandler(QStringLiteral("tenvora_bench_chain.xml"), InlineTemplate(body));
    // The head of the chain gets a plain value, so that the first expression, I0001, has a number
    // to read.
    h->SaveValues({{ChainCode(0), QStringLiteral("0")}}, nullptr);
    // Starts at 1 because I0000 has no predecessor. For i = 1 the item I0001 receives the
    // expression [I0000+1].
    for (int i = 1; i < 1000; ++i)
        h->UpdatePropRowExpr(
            h->Data()->FindPropRow(ChainCode(i)), QStringLiteral("[%1+1]").arg(ChainCode(i - 1)));
    int start = 0;
    for (auto _ : state) {
        // The counter makes each pass a real change. SaveValues stores the new head value, and the
        // call after it carries the change to the dependent items.
        h->SaveValues({{ChainCode(0), QString::number(++start)}}, nullptr);
        const QStringList visited = h->UpdateRelatedCells(ChainCode(0));
        // Only 999 items depend on I0000, so the expected 1,000 also counts the changed item
        // itself. A shorter list means that the update stopped on the way.
        if (visited.size() != 1000)
            state.SkipWithError("the chain was not followed to its end");
    }
    // Each link adds 1, so the last item is the head plus 999: after three passes start is 3 and
    // I0999 has to be 1002.
    if (h->Data()->GetCodeValueStr(ChainCode(999)) != QString::number(start + 999))
        state.SkipWithError("the last item was not recomputed");
}
BENCHMARK(BM_UpdateRelatedCellsAlongAChainOf1000Items)->Unit(benchmark::kMillisecond);

// 2,000 records of one table, each with a cell whose expression reads item A.
void BM_UpdateRelatedCellsFanningOutTo2000Cells(benchmark::State& state)
{
    auto h = NewHandler(QStringLiteral("tenvora_bench_fan.xml"),
        InlineTemplate(QStringLiteral(R"(<项 数据项代码="A" 数据类型="string"/>
            <表 数据表代码="T"><数据列><列 数据列代码="X" 数据类型="string"/><列 数据列代码="Y" 数据类型="string"/></数据列></表>)")));
    TDmlValue& vf = *h->ValueFile();
    h->SaveValues({{QStringLiteral("A"), QStringLiteral("0")}}, nullptr);
    TSFRowItem* table = vf.GetTableRow(QStringLiteral("T"));
    // Every record gets a cell X with its own number and a cell Y that combines X of the same
    // record with the document item A.
    for (int i = 0; i < 2000; ++i) {
        TSFRowItem* record = table->Add(vf.sd_DataRow);
        TSFRowItem* x = record->Add(vf.sd_StrProp);
        TSFRowItemHelper::SetStrValue(x, vf.sd_StrProp_Code, QStringLiteral("X"), false);
        vf.PostValue(x, QString::number(i));
        TSFRowItem* y = record->Add(vf.sd_StrProp);
        TSFRowItemHelper::SetStrValue(y, vf.sd_StrProp_Code, QStringLiteral("Y"), false);
        vf.SetExprAndVarNames(y, QStringLiteral("[X]-[A]"), {QStringLiteral("X"), QStringLiteral("A")});
    }
    // The expressions were set directly on the value file, so the handler's binds for the table
    // are rebuilt here. This happens after all records exist and before the first update that
    // depends on them.
    h->RebuildTableRowExprBinds(h->Data()->FindPropRow(QStringLiteral("T")));
    int value = 0;
    for (auto _ : state) {
        h->SaveValues({{QStringLiteral("A"), QString::number(++value)}}, nullptr);
        benchmark::DoNotOptimize(h->UpdateRelatedCells(QStringLiteral("A")));
    }
    // The brackets are expanded separately and the minus between them stays text. Record 1999
    // therefore shows 1999-3 after three passes, not the difference 1996. Checking the last record
    // shows that the update reached the end of the table.
    if (vf.GetValue(vf.FindFieldRow(table->GetChildren(1999), QStringLiteral("Y")))
        != QStringLiteral("1999-%1").arg(value))
        state.SkipWithError("the last cell was not recomputed");
}
BENCHMARK(BM_UpdateRelatedCellsFanningOutTo2000Cells)->Unit(benchmark::kMillisecond);

// What a grid reads for 200 visible item rows: source, value, message and draw text.
void BM_ComputedFieldsOf200VisibleRows(benchmark::State& state)
{
    auto h = NewHandler(QStringLiteral("tenvora_bench_fields.xml"), doctest::GenerateTemplate(400, 4));
    TDmlData& d = *h->Data();
    std::vector<TSFRowItem*> rows;
    TCodeValuePairs values;
    for (int i = 1; i <= 200; ++i) {
        const QString code = QStringLiteral("G%1").arg(i, 5, 10, QLatin1Char('0'));
        // A code that is not found is left out here and shows up in the count check below.
        if (TSFRowItem* row = d.FindPropRow(code)) {
            rows.push_back(row);
            // Only odd items get a value, so the timed reads cover 100 rows with a saved value and
            // 100 without one.
            if (i % 2)
                values.append({code, QString::number(i)});
        }
    }
    // All values are saved in one call before the loop, so the timed part only reads.
    h->SaveValues(values, nullptr);
    if (rows.size() != 200)
        state.SkipWithError("the template has not 200 items");
    for (auto _ : state) {
        for (TSFRowItem* row : rows) {
            // The field lookups by name are inside the timed loop, so their cost is part of the
            // result. One pass makes 600 reads, three for each row.
            TSFClass* cls = row->SFClassDef();
            benchmark::DoNotOptimize(row->GetPropAsString(cls->GetFieldByName(QStringLiteral("Value"))));
            benchmark::DoNotOptimize(row->GetPropAsString(cls->GetFieldByName(QStringLiteral("ErrMsg"))));
            benchmark::DoNotOptimize(row->GetPropDrawText(cls->GetFieldByName(QStringLiteral("SrcValue"))));
        }
    }
}
BENCHMARK(BM_ComputedFieldsOf200VisibleRows)->Unit(benchmark::kMillisecond);

} // namespace
