// Test doubles of the dataset base (see dataset_test_helpers.h).
#include "dataset_test_helpers.h"

#include <QBuffer>

namespace {
// Backs the dataset tests with rows, a dataset and a grid that live entirely in memory. Rows take
// their ids from this shared counter, so an id stays unique across datasets and isn't reused after
// a row is gone. The dataset creates rows through their parent's NewItem, finds them again by
// walking the tree and keys its blobs by row id and field name. The grid links itself to a dataset
// and turns notifications into texts that tests compare.
int64_t gNextId64 = 1;
}

TMemRowItem::TMemRowItem(TSClass* cls)
    : TSBaseRowItem(cls)
    , FId64(gNextId64++)
{
    ++TRowCounters::Live;
    ++TRowCounters::Created;
}

TMemRowItem::~TMemRowItem()
{
    --TRowCounters::Live;
}

// Values are stored by the field's position in the class. A field that was never set, or isn't in
// the class, reads as a default TSVariant, whereas SetPropValue reports an unknown field as an
// error.
TSVariant TMemRowItem::GetPropValue(TSRowField* field)
{
    const int index = ClassDef()->FieldList().IndexOfField(field);
    return index >= 0 && index < int(FValues.size()) ? FValues[size_t(index)] : TSVariant();
}

void TMemRowItem::SetPropValue(TSRowField* field, const TSVariant& value)
{
    const int index = ClassDef()->FieldList().IndexOfField(field);
    if (index < 0)
        DataSetError(QStringLiteral("Field not Found: %1").arg(field->FieldName()));
    // The vector grows on demand: setting position 2 on a fresh row makes it three long, with
    // default values at 0 and 1.
    if (int(FValues.size()) <= index)
        FValues.resize(size_t(index) + 1);
    FValues[size_t(index)] = value;
}

// The row enters the tree without values, so callers fill it in after the insertion.
TSBaseRowItem* TMemRowItem::NewItem(int index, TSClass* cls, TRowStates rowStates)
{
    auto* row = new TMemRowItem(cls);
    InsertItem(index, row, -1, rowStates);
    return row;
}

TSBaseRowItem* TMemRowItem::NewAggObj(int aggIndex)
{
    auto* row = new TMemRowItem(GetAggClass(ClassDef()->GetRowItemFields(aggIndex)));
    return SetAggObj(aggIndex, row, TRowStates {rsIsExtChild});
}

// The format is created on first request and owned by the row. Without createIfNoExist the result
// is null until then.
TRowFormat* TMemRowItem::GetRowFormat(bool createIfNoExist)
{
    if (!FFormat && createIfNoExist)
        FFormat = std::make_unique<TRowFormat>();
    return FFormat.get();
}

TMemRowItem* TMemDataSet::OpenWithRoot(TSClass* cls)
{
    Open();
    auto* root = new TMemRowItem(cls);
    SetRootItemChecked(root);
    return root;
}

// The cast relies on parent being a TMemRowItem, whose NewItem creates that same type.
TMemRowItem* TMemDataSet::Add(TSBaseRowItem* parent, TSClass* cls, int index)
{
    return static_cast<TMemRowItem*>(parent->NewItem(index, cls, {}));
}

void TMemDataSet::CheckDeleteItem(TSBaseRowItem* row, int)
{
    // A test sets RefuseDelete to the row whose deletion should fail; left null, it matches no
    // row.
    if (row == RefuseDelete)
        DataSetError(QStringLiteral("DataSet Is Editing!"));
}

void TMemDataSet::DoRemovingItem(TSBaseRowItem* row, int index, bool isAgg)
{
    Log << QStringLiteral("removing(%1,%2,%3)").arg(row->Id64()).arg(index).arg(isAgg);
}

TSBaseRowItem* TMemDataSet::GetObjectById64(int64_t id64)
{
    // The walk is depth-first and tests a row before its children. It is a std::function so that
    // the lambda can call itself.
    std::function<TSBaseRowItem*(TSBaseRowItem*)> walk = [&](TSBaseRowItem* row) -> TSBaseRowItem* {
        if (row->Id64() == id64)
            return row;
        for (int i = 0; i < row->Count(); ++i)
            if (TSBaseRowItem* found = walk(row->GetChildrenObj(i)))
                return found;
        return nullptr;
    };
    return RootObject() ? walk(RootObject()) : nullptr;
}

std::unique_ptr<QIODevice> TMemDataSet::CreateTempFileStream()
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->open(QIODevice::ReadWrite);
    return buffer;
}

void TMemDataSet::DoReadBlob(QIODevice& dest, TSBaseRowItem* row, TSRowField* field)
{
    // Indexing the map adds an empty entry for an unknown key, so reading a blob that was never
    // saved writes no bytes.
    dest.write(Blobs[{row->Id64(), field->FieldName()}]);
}

void TMemDataSet::DoSaveBlob(QIODevice& source, TSBaseRowItem* row, TSRowField* field)
{
    Blobs[{row->Id64(), field->FieldName()}] = source.readAll();
}

bool TMemDataSet::DoEdit(TSBaseRowItem*, bool)
{
    // Refused edits on a read-only dataset are counted too.
    ++EditCount;
    return !ReadOnly();
}

void TMockGrid::SetDataSet(ISDataSet* dataSet)
{
    // The old dataset is unlinked (1) before the new one is linked (0), which returns the grid's
    // index. Passing null just detaches and leaves Index at -1.
    if (FDataSet)
        FDataSet->LinkGrid(this, 1);
    FDataSet = dataSet;
    Index = dataSet ? dataSet->LinkGrid(this, 0) : -1;
    Calls << QStringLiteral("SetDataSet(%1)").arg(dataSet ? QStringLiteral("ds") : QStringLiteral("none"));
}

bool TMockGrid::RowNotify(IBasicRow* row)
{
    Calls << QStringLiteral("RowNotify(%1)").arg(Name(row));
    return ShowsRows;
}

namespace {

class TMockColDef final : public TInterfacedObject<TMockColDef, ISColDef> {
public:
    explicit TMockColDef(TSRowField* field)
        : FField(field)
    {
    }
    TIntf<ISRowField> GetFieldDefByClass(ISClass* cls) override
    {
        // A column binds one field of one class; for another class, or without a field, the result
        // is null.
        return FField && ClassOfIntf(cls) == FField->DefClass() ? FField : nullptr;
    }

private:
    TSRowField* FField;
};

class TMockColDefs final : public TInterfacedObject<TMockColDefs, ISColDefs> {
public:
    explicit TMockColDefs(std::vector<TSRowField*> fields)
        : FFields(std::move(fields))
    {
    }
    int GetCount() override { return int(FFields.size()); }
    // Each call makes a new column object. An index out of range throws from at(), including a
    // negative one, which turns into a huge size_t.
    TIntf<ISColDef> GetItems(int index) override { return new TMockColDef(FFields.at(size_t(index))); }

private:
    std::vector<TSRowField*> FFields;
};

} // namespace

TIntf<ISColDefs> TMockGrid::GetColDefs()
{
    // The column list is copied, so later changes to Columns don't reach an object already handed
    // out.
    return new TMockColDefs(Columns);
}

void TMockGrid::ChildInserted(IBasicRow* parent, int index)
{
    Calls << QStringLiteral("Inserted(%1,%2)").arg(Name(parent)).arg(index);
}

int TMockGrid::ChildRemoving(IBasicRow* parent, IBasicRow* row, IBasicRow*, bool isMove)
{
    Calls << QStringLiteral("Removing(%1,%2,%3)").arg(Name(parent), Name(row), isMove ? u"move" : u"delete");
    return 0;
}

int TMockGrid::ChildrenClearing(IBasicRow* row, bool keep, bool)
{
    Calls << QStringLiteral("Hide(%1,%2)").arg(Name(row), keep ? u"keep" : u"clear");
    return 0;
}

int TMockGrid::FindAItem(IBasicRow* row)
{
    Calls << QStringLiteral("Find(%1)").arg(Name(row));
    return ShowsRows ? 3 : -1;
}

QString TMockGrid::Name(IBasicRow* row)
{
    if (!row)
        return QStringLiteral("none");
    TSBaseRowItem* r = RowOfIntf(row);
    // A class without Code, or a row with an empty Code, falls through to the level name.
    if (TSRowField* code = r->ClassDef()->GetFieldByName(QStringLiteral("Code"))) {
        const QString text = r->GetPropAsString(code);
        if (!text.isEmpty())
            return text;
    }
    return QStringLiteral("L%1").arg(r->Level());
}

TSClass* AddItemClass(TCustomSDataSet& ds, const QString& name)
{
    TSClass* cls = ds.AddClass(name);
    cls->AddField(QStringLiteral("Code"), sftString);
    cls->AddField(QStringLiteral("Qty"), sftFloat);
    cls->AddField(QStringLiteral("Num"), sftInteger);
    cls->AddField(QStringLiteral("Note"), sftString);
    // Set last, once the Num field exists. Tests may replace it with other sort fields.
    cls->SetSortFields(QStringLiteral("Num"));
    return cls;
}
