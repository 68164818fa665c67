// Speed of the row helpers on an in-memory tree: the best-matching child among 10,000, a
// similarity sort of 10,000 rows, and copying 100,000 rows with their values.
#include "uSFDataHelpers.h"

#include <QBuffer>
#include "bench_dataset.h"

#include <benchmark/benchmark.h>

namespace {

// A row keeping its values in a vector, by field position.
class TBenchValueRow final : public TSBaseRowItem {
public:
    using TSBaseRowItem::TSBaseRowItem;
    // A field's value sits at its position in the class's field list. Values grows only when a
    // field is set, so a position past its end reads as a default TSVariant, and so does a
    // negative one.
    TSVariant GetPropValue(TSRowField* f) override
    {
        const int i = ClassDef()->FieldList().IndexOfField(f);
        return i >= 0 && i < int(Values.size()) ? Values[size_t(i)] : TSVariant();
    }
    bool GetPropAsBoolean(TSRowField* f) override { return GetPropValue(f).ToBoolean(); }
    double GetPropAsFloat(TSRowField* f) override { return GetPropValue(f).ToDouble(); }
    int64_t GetPropAsInt64(TSRowField* f) override { return GetPropValue(f).ToInt64(); }
    int GetPropAsInteger(TSRowField* f) override { return GetPropValue(f).ToInteger(); }
    QString GetPropAsString(TSRowField* f) override { return GetPropValue(f).ToString(); }
    // Grows Values just far enough: setting the field at position 1 first makes two entries, with
    // the one at 0 still a default TSVariant. The field must be in the field list of the row's
    // class.
    void SetPropValue(TSRowField* f, const TSVariant& v) override
    {
        const size_t i = size_t(ClassDef()->FieldList().IndexOfField(f));
        if (Values.size() <= i)
            Values.resize(i + 1);
        Values[i] = v;
    }
    // The typed setters store through SetPropValue and the typed getters convert what GetPropValue
    // returns, so conversion to the requested type happens on reading.
    void SetPropAsBoolean(TSRowField* f, bool v) override { SetPropValue(f, v); }
    void SetPropAsFloat(TSRowField* f, double v) override { SetPropValue(f, v); }
    void SetPropAsInt64(TSRowField* f, int64_t v) override { SetPropValue(f, v); }
    void SetPropAsInteger(TSRowField* f, int v) override { SetPropValue(f, v); }
    void SetPropAsString(TSRowField* f, const QString& v) override { SetPropValue(f, v); }
    // Rows made below this one are TBenchValueRow too, so a subtree built through NewItem stores
    // its values the same way throughout.
    TSBaseRowItem* NewItem(int index, TSClass* cls, TRowStates states) override
    {
        auto* row = new TBenchValueRow(cls);
        InsertItem(index, row, -1, states);
        return row;
    }
    // The new row takes its class from the row-item field at aggIndex, and is attached by
    // SetAggObj with rsIsExtChild instead of going through InsertItem like an ordinary child.
    TSBaseRowItem* NewAggObj(int aggIndex) override
    {
        return SetAggObj(aggIndex, new TBenchValueRow(GetAggClass(ClassDef()->GetRowItemFields(aggIndex))),
            TRowStates {rsIsExtChild});
    }
    std::vector<TSVariant> Values;
};

class TBenchDataSet final : public TBenchDataSetBase {
public:
    // The class and its fields are set up before Open, and the root row is made after it.
    TBenchDataSet()
    {
        cls = AddClass(QStringLiteral("Item"));
        code = cls->AddField(QStringLiteral("Code"), sftString);
        qty = cls->AddField(QStringLiteral("Qty"), sftFloat);
        Open();
        root = new TBenchValueRow(cls);
        SetRootItemChecked(root);
    }
    // Closes while this class's members and overrides still exist; from a base destructor, virtual
    // calls would no longer reach them.
    ~TBenchDataSet() override { Close(); }
    // Edits and posts succeed without doing any work, so changes made between them can go ahead.
    bool DoEdit(TSBaseRowItem*, bool) override { return true; }
    bool DoPost(int) override { return true; }

    // `count` children with codes like "B-0123-x" and quantities.
    void Fill(TSBaseRowItem* parent, int count)
    {
        for (int i = 0; i < count; ++i) {
            TSBaseRowItem* row = parent->NewItem(-1, cls, {});
            // Multiplying by 7919 modulo the prime 10007 scatters the codes: i = 0, 1, 2 give
            // B-00000-0, B-07919-1, B-05831-2. The middle number does not repeat while count is at
            // most 10007.
            row->SetPropAsString(code, QStringLiteral("B-%1-%2").arg(i * 7919 % 10007, 5, 10, QChar('0')).arg(i % 13));
            row->SetPropAsFloat(qty, i * 0.5);
        }
    }
    TSClass* cls;
    TSRowField* code;
    TSRowField* qty;
    TSBaseRowItem* root;
};

void BM_FindMatchestChild10k(benchmark::State& state)
{
    TBenchDataSet ds;
    ds.Fill(ds.root, 10000);
    // No row has this code: the number 05000 comes from i = 3640, and 3640 % 13 is 0, so that row
    // is B-05000-0. The search therefore cannot end on an exact match.
    const TVariantArray target {TSVariant("B-05000-3")};
    for (auto _ : state)
        benchmark::DoNotOptimize(TSFRowItemHelper::FindMatchestChild(ds.root, {ds.code}, target, false, 0));
}
BENCHMARK(BM_FindMatchestChild10k)->Unit(benchmark::kMillisecond);

void BM_SortBySimilarity10k(benchmark::State& state)
{
    TBenchDataSet ds;
    ds.Fill(ds.root, 10000);
    const TSFRowItemArray rows = TSFRowItemHelper::GetChildRows(ds.root, nullptr, false);
    for (auto _ : state) {
        // A new list from the constant array each round, so that the sort does not start from an
        // already sorted list.
        TSFRowItems list(rows);
        list.SortBy(TSFRowFieldArray {ds.code}, {TSVariant("B-05000-3")});
        benchmark::DoNotOptimize(list.First());
    }
}
BENCHMARK(BM_SortBySimilarity10k)->Unit(benchmark::kMillisecond);

void BM_CopyChildren100k(benchmark::State& state)
{
    TBenchDataSet ds;
    TSBaseRowItem* source = ds.root->NewItem(-1, ds.cls, {});
    // 100 parents with 999 children each make 100 + 99,900 = 100,000 rows to copy.
    for (int i = 0; i < 100; ++i)
        ds.Fill(source->NewItem(-1, ds.cls, {}), 999);
    for (auto _ : state) {
        TSBaseRowItem* dest = ds.root->NewItem(-1, ds.cls, {});
        benchmark::DoNotOptimize(TSFRowItemHelper::CopyChildrenFrom(dest, source, false, false));
        // Removing the copy is not timed; without it the tree would grow by a full copy each
        // round.
        state.PauseTiming();
        ds.root->DeleteItem(ds.root->IndexOfItem(dest));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CopyChildren100k)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
