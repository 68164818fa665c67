// The check-box hooker of uCheckBoxSetValueHooker.h: one click, every selected row.
#include "uCheckBoxSetValueHooker.h"

#include "uSGridHelper.h"

namespace grid {

// Replaces the event field's visibility, value and, when an enable function is given, enabled
// handlers with its own, and keeps the former ones for the destructor to put back. A click enters
// through RespSetCheckBoxValue, which chooses the rows, and ApplyTo handles one row at a time and
// tells whether its shown value changed. Because each hooker restores what it found, several
// hookers on one field have to be freed in the reverse order of their creation.
TCheckBoxSetValueHooker::TCheckBoxSetValueHooker(QObject* AOwner, TSGrid* AGrid, TSRowField* AEventField,
    TSRowField* AValueField, TRowFunc AVisibleFunc, TRowFunc AEnableFunc, TRowProc AAfterProc,
    TRowProc ABeforeProc)
    : QObject(AOwner)
    , FGrid(AGrid)
    , FEventField(AEventField)
    , FValueField(AValueField)
    , FVisibleFunc(std::move(AVisibleFunc))
    , FEnableFunc(std::move(AEnableFunc))
    , FAfterProc(std::move(AAfterProc))
    , FBeforeProc(std::move(ABeforeProc))
{
    FOldGetCheckBoxVisible = FEventField->OnGetCheckBoxVisible;
    FEventField->OnGetCheckBoxVisible
        = [this](TSRowField*, TSBaseRowItem* row) { return RespGetCheckBoxVisible(row); };
    // Without an enable function the field's own enabled handler stays in place, so
    // RespGetCheckBoxEnabled can call FEnableFunc unchecked; the destructor tests the same
    // condition.
    if (FEnableFunc) {
        FOldGetCheckBoxEnabled = FEventField->OnGetCheckBoxEnabled;
        FEventField->OnGetCheckBoxEnabled
            = [this](TSRowField*, TSBaseRowItem* row, int) { return RespGetCheckBoxEnabled(row); };
    }
    FOldSetCheckBoxValue = FEventField->OnSetCheckBoxValue;
    FEventField->OnSetCheckBoxValue = [this](TSRowField* field, TSBaseRowItem* row, int, bool value) {
        RespSetCheckBoxValue(field, row, value);
    };
}

TCheckBoxSetValueHooker::TCheckBoxSetValueHooker(QObject* AOwner, TSGrid* AGrid, TSRowField* AField,
    TRowFunc AVisibleFunc, TRowFunc AEnableFunc, TRowProc AAfterProc, TRowProc ABeforeProc)
    : TCheckBoxSetValueHooker(AOwner, AGrid, AField, AField, std::move(AVisibleFunc), std::move(AEnableFunc),
        std::move(AAfterProc), std::move(ABeforeProc))
{
}

TCheckBoxSetValueHooker::~TCheckBoxSetValueHooker()
{
    FEventField->OnSetCheckBoxValue = FOldSetCheckBoxValue;
    FEventField->OnGetCheckBoxVisible = FOldGetCheckBoxVisible;
    if (FEnableFunc)
        FEventField->OnGetCheckBoxEnabled = FOldGetCheckBoxEnabled;
}

// The given function decides alone; without one the field's former handler is asked, and without
// either a box shows on non-blank rows.
bool TCheckBoxSetValueHooker::RespGetCheckBoxVisible(TSBaseRowItem* row)
{
    if (FVisibleFunc)
        return FVisibleFunc(row);
    if (FOldGetCheckBoxVisible)
        return FOldGetCheckBoxVisible(FEventField, row);
    return !TSFRowItemHelper::IsBlank(row);
}

bool TCheckBoxSetValueHooker::RespGetCheckBoxEnabled(TSBaseRowItem* row)
{
    return FEnableFunc(row);
}

bool TCheckBoxSetValueHooker::ApplyTo(TSRowField* target, TSBaseRowItem* row, bool value)
{
    // A stored field is written directly, and the after-procedure runs only for a real change:
    // setting true on a row that is already true skips it.
    if (target->FieldOption() == rfoData) {
        const bool changed = TSFRowItemHelper::SetBoolValue(row, target, value, FBeforeProc);
        if (changed && FAfterProc)
            FAfterProc(row);
        return changed;
    }
    // Looked-up and calculated fields: the after-procedure changes what the field shows.
    const bool before = row->GetPropAsBoolean(target);
    // Here `value` is not written and the before-procedure is not called; comparing the readings
    // around the after-procedure gives the result.
    if (FAfterProc)
        FAfterProc(row);
    return row->GetPropAsBoolean(target) != before;
}

void TCheckBoxSetValueHooker::RespSetCheckBoxValue(TSRowField* field, TSBaseRowItem* row, bool value)
{
    TSRowField* target = FValueField ? FValueField : field;
    TSFRowItems rows;
    TSGridUtils::FillSelectedRows(FGrid, rows);
    bool clickedSelected = false;
    for (int i = 0; i < rows.Count() && !clickedSelected; ++i)
        clickedSelected = rows[i] == row;
    // A click outside the selection touches the clicked row alone and leaves the selected rows as
    // they are.
    if (!clickedSelected) {
        if (!TSFRowItemHelper::IsBlank(row))
            ApplyTo(target, row, value);
        return;
    }
    // The clicked row passes through this filter like the others.
    rows.RemoveMatched(
        [target](
            TSBaseRowItem* r) { return TSFRowItemHelper::IsBlank(r) || r->ClassDef() != target->DefClass(); },
        0);
    rows.ForEach([&](TSBaseRowItem* r) { return ApplyTo(target, r, value); });
}

} // namespace grid
