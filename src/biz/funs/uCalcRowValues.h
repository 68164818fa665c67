// Nil-safe reads of a row's fields by name or by the schema's field handles for the
// calculators: a missing row, field or aggregate reads as 0, empty text or no row, so a
// calculator never raises on a bare row.
#pragma once

#include "uSFDataSet_Row.h"

namespace calcrow {

// The existing sub-row of the aggregate field `name`; null when the row, the field or the
// sub-row is missing (nothing is created).
inline TSFRowItem* QueryAgg(TSFRowItem* row, const QString& name)
{
    TSFRowField* field = row ? row->GetFieldByName(name) : nullptr;
    return field && field->FieldType() == sftAggField ? row->QueryAggObj(field) : nullptr;
}

// A value by field name: 0 or empty where the class lacks the field or it belongs to a module
// the project was not opened with.
inline double FloatOf(TSFRowItem* row, const QString& name)
{
    TSFRowField* field = row ? row->GetFieldByName(name) : nullptr;
    return field && field->Active() && field->FieldType() != sftAggField ? row->GetPropAsFloat(field) : 0;
}

inline QString TextOf(TSFRowItem* row, const QString& name)
{
    TSFRowField* field = row ? row->GetFieldByName(name) : nullptr;
    return field && field->Active() && field->FieldType() != sftAggField ? row->GetPropAsString(field)
                                                                         : QString();
}

// The field of `row` that the schema handle `handle` names: the handle itself for a row of the
// class it was made for, else the row's own field of that name (null when it has none). Tables
// read by the hundred thousand in a recalculation are read through handles, not by name.
inline TSFRowField* FieldOf(TSFRowItem* row, TSFRowField* handle)
{
    if (!row || !handle)
        return nullptr;
    return handle->DefClass() == row->ClassDef() ? handle : row->GetFieldByName(handle->FieldName());
}

// FloatOf and TextOf by handle, with the same answers.
inline double FloatAt(TSFRowItem* row, TSFRowField* handle)
{
    TSFRowField* field = FieldOf(row, handle);
    return field && field->Active() && field->FieldType() != sftAggField ? row->GetPropAsFloat(field) : 0;
}

inline QString TextAt(TSFRowItem* row, TSFRowField* handle)
{
    TSFRowField* field = FieldOf(row, handle);
    return field && field->Active() && field->FieldType() != sftAggField ? row->GetPropAsString(field)
                                                                         : QString();
}

// Writes a number into the field `handle` names when the row has it (the row must be in edit).
inline void SetFloatAt(TSFRowItem* row, TSFRowField* handle, double value)
{
    TSFRowField* field = FieldOf(row, handle);
    if (field && field->FieldType() != sftAggField)
        row->SetPropAsFloat(field, value);
}

} // namespace calcrow
