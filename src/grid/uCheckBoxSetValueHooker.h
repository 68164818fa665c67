// A check-box click that applies to every selected row: the hooker takes over a field's
// check-box events and, when the clicked row is among the grid's selected rows, sets the value
// on each selected non-blank row of the field's class.
#pragma once

#include "uSGrid.h"
#include "uSSDataSet_Field.h"

#include <QObject>
#include <functional>

namespace grid {

using TRowFunc = std::function<bool(TSBaseRowItem* row)>;
using TRowProc = std::function<void(TSBaseRowItem* row)>;

// Owned by `AOwner`; freeing it (or its owner) gives the field its former events back. The
// event field must outlive the hooker: hook fields of a dataset that outlives the owner.
class TCheckBoxSetValueHooker : public QObject {
public:
    TCheckBoxSetValueHooker(QObject* AOwner, TSGrid* AGrid, TSRowField* AEventField, TSRowField* AValueField,
        TRowFunc AVisibleFunc = {}, TRowFunc AEnableFunc = {}, TRowProc AAfterProc = {},
        TRowProc ABeforeProc = {});
    // The same with one field for the event and the value.
    TCheckBoxSetValueHooker(QObject* AOwner, TSGrid* AGrid, TSRowField* AField, TRowFunc AVisibleFunc = {},
        TRowFunc AEnableFunc = {}, TRowProc AAfterProc = {}, TRowProc ABeforeProc = {});
    ~TCheckBoxSetValueHooker() override;

private:
    bool RespGetCheckBoxVisible(TSBaseRowItem* row);
    bool RespGetCheckBoxEnabled(TSBaseRowItem* row);
    void RespSetCheckBoxValue(TSRowField* field, TSBaseRowItem* row, bool value);
    // Answers whether the row's value changed.
    bool ApplyTo(TSRowField* target, TSBaseRowItem* row, bool value);

    TSGrid* FGrid;
    TSRowField* FEventField;
    TSRowField* FValueField;
    TRowFunc FVisibleFunc;
    TRowFunc FEnableFunc;
    TRowProc FAfterProc;
    TRowProc FBeforeProc;
    TFieldSetCheckBoxValueEvent FOldSetCheckBoxValue;
    TFieldGetCheckBoxVisible FOldGetCheckBoxVisible;
    TFieldGetCheckBoxEnabled FOldGetCheckBoxEnabled;
};

} // namespace grid
