// Speed of the value rules: validating and normalising every item of the 5,000-item generated
// template through the dictionary's own finder, and the first record error of a table of
// 5,000 records of 10 columns.
#include "template_generator_helpers.h"
#include "uDmlData.h"
#include "uSFDataHelpers.h"
#include "uTableValueHandleUtils.h"

#include <QDir>
#include <QFile>
#include <benchmark/benchmark.h>

namespace {

// The local QFile closes as the function returns, so the bytes are flushed before the caller
// passes the path on to LoadFrom. The file stays in the system temp folder, and a later call with
// the same name overwrites it.
QString WriteTemp(const QString& name, const QByteArray& bytes)
{
    const QString file = QDir::temp().filePath(name);
    QFile out(file);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write(bytes);
    return file;
}

// Rows and their data types are resolved once before the loop, so the timed part holds only the
// checks and the normalising, not the lookups.
void BM_ValidateAndNormaliseAllItems(benchmark::State& state)
{
    TDmlData data;
    data.LoadFrom(WriteTemp(QStringLiteral("tenvora_bench_rules.xml"), doctest::GenerateTemplate()));
    QStringList codes;
    QHash<QString, TSFRowItem*> dict;
    data.PickAllPropCodes(codes, dict);
    std::vector<std::pair<TSFRowItem*, TCodeDataType>> items;
    for (const QString& code : codes) {
        TCodeDataType type = cdtString;
        TSFRowItem* row = data.FindPropRow(code);
        // Codes whose row is not an item row are left out. An item for which FindDataType finds no
        // type is handled as a string.
        if (data.IsItemRow(row))
            items.emplace_back(row, data.FindDataType(row, type) ? type : cdtString);
    }
    const QString sample = QStringLiteral("12.5");
    for (auto _ : state) {
        for (const auto& [row, type] : items) {
            // A fresh copy for each item, so a value rewritten by one handler never feeds the next
            // item.
            QString value = sample;
            // Text, number and date items alike get "12.5". The error message is only kept from
            // being optimised away, never looked at, so the normalising step runs whatever the
            // check said.
            switch (type) {
            case cdtString:
                benchmark::DoNotOptimize(data.FindAsStrErrMsg(row, value));
                data.HandleAsStr(row, value);
                break;
            case cdtInteger:
            case cdtYear:
                benchmark::DoNotOptimize(data.FindAsIntErrMsg(row, value));
                data.HandleAsInt(row, value);
                break;
            case cdtFloat:
                benchmark::DoNotOptimize(data.FindAsFloatErrMsg(row, value));
                data.HandleAsFloat(row, value);
                break;
            case cdtDate:
                benchmark::DoNotOptimize(data.FindAsDateErrMsg(row, value));
                data.HandleAsDate(row, value);
                break;
            case cdtDateTime:
                benchmark::DoNotOptimize(data.FindAsDateTimeErrMsg(row, value));
                data.HandleAsDateTime(row, value);
                break;
            }
        }
    }
    state.counters["items"] = double(items.size());
}
BENCHMARK(BM_ValidateAndNormaliseAllItems)->Unit(benchmark::kMillisecond);

// Every record valid, so the whole table is checked.
void BM_FirstRecordErrorOf5000Records(benchmark::State& state)
{
    // Odd columns are strings and even ones decimals: c = 2 gives code C2, name 列2, type decimal.
    // One arg(c) fills both places of %1.
    QByteArray columns;
    for (int c = 1; c <= 10; ++c)
        columns += QStringLiteral(
            "<列 数据列代码=\"C%1\" 数据列名称=\"列%1\" 数据类型=\"%2\" 长度=\"20\" 必填=\"是\"/>")
                       .arg(c)
                       .arg(c % 2 ? QStringLiteral("string") : QStringLiteral("decimal"))
                       .toUtf8();
    TDmlData data;
    data.LoadFrom(WriteTemp(QStringLiteral("tenvora_bench_table.xml"),
        "<模板><正文><表 数据表代码=\"T\" 子目名称=\"表\"><数据列>" + columns
            + "</数据列></表></正文></模板>"));
    // The records live in a second document; the column rules stay in the template held by data.
    TDmlValue vf;
    vf.OpenAsNew(vfkTb);
    TSFRowItem* table = vf.GetTableRow(QStringLiteral("T"));
    for (int r = 0; r < 5000; ++r) {
        TSFRowItem* record = table->Add(vf.sd_DataRow);
        for (int c = 1; c <= 10; ++c) {
            // A cell is a code and value pair. The code must equal a column code of the template,
            // and r + c runs from 1 to 5009, which suits both column types and the length of 20.
            TSFRowItem* cell = record->Add(vf.sd_StrProp);
            TSFRowItemHelper::SetStrValue(cell, vf.sd_StrProp_Code, QStringLiteral("C%1").arg(c), false);
            TSFRowItemHelper::SetStrValue(cell, vf.sd_StrProp_Value, QString::number(r + c), false);
        }
    }
    TSFRowItem* tableRow = data.FindPropRow(QStringLiteral("T"));
    for (auto _ : state)
        benchmark::DoNotOptimize(FindTableRecordErrMsg(&data, &vf, tableRow));
}
BENCHMARK(BM_FirstRecordErrorOf5000Records)->Unit(benchmark::kMillisecond);

} // namespace
