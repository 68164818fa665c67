// Nil-safe reads of a row's fields by name for the calculators: a missing row, field or
// aggregate reads as 0, empty text or no row, so a calculator never raises on a bare row.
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
    return field && field->Active() && field->FieldType() != sftAggField ? row->GetPropAsString(field) : QString();
}

} // namespace calcrow
