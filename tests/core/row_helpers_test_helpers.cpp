// The row helper test database (see row_helpers_test_helpers.h).
#include "row_helpers_test_helpers.h"

// Simulates a one-row edit transaction and builds the small database that the helper tests run on.
// Editing holds the open row: HostEdit sets it, while HostPost and HostCancelEdit clear it and
// raise the counters that tests read. The builders write field values straight to the row, outside
// that transaction, so preparing data leaves no undo records.
bool THostDataSet::HostEdit(TSBaseRowItem* row)
{
    if (ReadOnly())
        return false;
    // Moving to another row cancels the open edit instead of posting it. Editing the same row
    // again keeps it open but still raises EditCount.
    if (Editing && Editing != row)
        HostCancelEdit();
    Editing = row;
    ++EditCount;
    return true;
}

void THostDataSet::HostPost()
{
    if (!Editing)
        return;
    // The error leaves before any counter, record or Editing changes, so the row is still in edit
    // and the caller has to cancel.
    if (FailPost)
        DataSetError(QStringLiteral("post failed"));
    ++Posts;
    UndoRecords << QStringLiteral("MEdit(%1)").arg(Editing->Id64());
    Editing = nullptr;
}

void THostDataSet::HostCancelEdit()
{
    // Counts every call, even with no open edit, and does not restore field values.
    ++Cancels;
    Editing = nullptr;
}

TRowHelperDb::TRowHelperDb(const QString& name, bool withItem)
    : ds(name)
{
    // Detail comes first because the aggregate field of Group needs it as its class.
    detail = ds.AddClass(QStringLiteral("Detail"));
    detail->AddField(QStringLiteral("Code"), sftString);
    detail->AddField(QStringLiteral("Qty"), sftFloat);
    group = ds.AddClass(QStringLiteral("Group"));
    group->AddField(QStringLiteral("Code"), sftString);
    group->AddField(QStringLiteral("Total"), sftFloat);
    group->AddField(QStringLiteral("Flag"), sftBoolean);
    group->AddField(QStringLiteral("Big"), sftInt64);
    group->AddField(QStringLiteral("Level2"), sftSmallInt);
    group->AddField(QStringLiteral("Detail"), sftAggField)->SetFieldAggClass(detail);
    group->AddField(QStringLiteral("Memo"), sftBlob);
    if (withItem)
        item = AddItemClass(ds);
    root = ds.OpenWithRoot(group);
}

TSBaseRowItem* TRowHelperDb::Group(TSBaseRowItem* parent, const QString& code, double total)
{
    TSBaseRowItem* row = ds.Add(parent, group);
    row->SetPropAsStringByName(QStringLiteral("Code"), code);
    row->SetPropAsFloatByName(QStringLiteral("Total"), total);
    return row;
}

TSBaseRowItem* TRowHelperDb::Item(TSBaseRowItem* parent, const QString& code, double qty, int num)
{
    TSBaseRowItem* row = ds.Add(parent, item);
    row->SetPropAsStringByName(QStringLiteral("Code"), code);
    row->SetPropAsFloatByName(QStringLiteral("Qty"), qty);
    row->SetPropAsIntegerByName(QStringLiteral("Num"), num);
    return row;
}

TSBaseRowItem* TRowHelperDb::Detail(TSBaseRowItem* parent, const QString& code, double qty)
{
    TSBaseRowItem* row = ds.Add(parent, detail);
    row->SetPropAsStringByName(QStringLiteral("Code"), code);
    row->SetPropAsFloatByName(QStringLiteral("Qty"), qty);
    return row;
}

void TRowHelperDb::MakeBlank(TSBaseRowItem* row)
{
    TRowStates states = row->RowState();
    // The flag is added to a copy of the current states, so the row's other states survive.
    states.Include(rsBlank);
    row->SetRowState(states);
}

QString TRowHelperDb::Code(TSBaseRowItem* row)
{
    // A null row yields a printable text, so a failed search shows up as a mismatch.
    return row ? row->GetPropAsStringByName(QStringLiteral("Code")) : QStringLiteral("none");
}

QStringList TRowHelperDb::Codes(const TSFRowItemArray& rows)
{
    QStringList codes;
    for (TSBaseRowItem* row : rows)
        codes << Code(row);
    return codes;
}
