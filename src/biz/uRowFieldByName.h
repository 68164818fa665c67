// A row's values read and written by field name, for code that knows a field only by its name.
#pragma once

#include "uSFDataSet.h"

#include <QString>

// Each accessor takes a null row, a name the row's class does not have, or a field not active in
// this project as "no such field": a read then gives the type's empty value (empty text, 0,
// false) and a write does nothing.
namespace row_field {

// A field of a module the project was not opened with is there but inactive: as good as missing.
inline TSFRowField* Field(TSFRowItem* row, const QString& name)
{
    TSFRowField* field = row ? row->GetFieldByName(name) : nullptr;
    return field && field->Active() ? field : nullptr;
}

inline TSFRowField* Field(TSFClass* cls, const QString& name)
{
    TSFRowField* field = cls ? cls->GetFieldByName(name) : nullptr;
    return field && field->Active() ? field : nullptr;
}

inline QString Text(TSFRowItem* row, const QString& name)
{
    TSFRowField* field = Field(row, name);
    return field ? row->GetPropAsString(field) : QString();
}

inline int Int(TSFRowItem* row, const QString& name)
{
    TSFRowField* field = Field(row, name);
    return field ? row->GetPropAsInteger(field) : 0;
}

inline double Float(TSFRowItem* row, const QString& name)
{
    TSFRowField* field = Field(row, name);
    return field ? row->GetPropAsFloat(field) : 0;
}

inline bool Bool(TSFRowItem* row, const QString& name)
{
    TSFRowField* field = Field(row, name);
    return field && row->GetPropAsBoolean(field);
}

inline void SetText(TSFRowItem* row, const QString& name, const QString& value)
{
    if (TSFRowField* field = Field(row, name))
        row->SetPropAsString(field, value);
}

} // namespace row_field
