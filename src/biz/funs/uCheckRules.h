// What the checker's files share: row tests and field reads that tolerate missing fields and
// rows, and the path rule of the check findings.
#pragma once

#include "uFileData.h"
#include "uRowFieldByName.h"
#include "uSFDataSet.h"

#include <QString>

namespace check_rows {

using file_schema::ClassId;

inline bool IsOf(const TdmlFileData& fd, const TSFRowItem* row, ClassId id)
{
    return row && row->SFClassDef() == fd.Class(id);
}

inline bool IsBlank(const TSFRowItem* row)
{
    return !row || row->RowState().Has(rsBlank);
}

inline QString Str(TSFRowItem* row, TSFRowField* field)
{
    return row && field ? row->GetPropAsString(field) : QString();
}

inline double Num(TSFRowItem* row, TSFRowField* field)
{
    return row && field ? row->GetPropAsFloat(field) : 0.0;
}

inline int Int(TSFRowItem* row, TSFRowField* field)
{
    return row && field ? row->GetPropAsInteger(field) : 0;
}

inline bool Bool(TSFRowItem* row, TSFRowField* field)
{
    return row && field && row->GetPropAsBoolean(field);
}

inline TSFRowItem* Agg(TSFRowItem* row, TSFRowField* field)
{
    return row && field ? row->QueryAggObj(field) : nullptr;
}

// P, then "\", then L; or L alone when P is empty.
inline QString JoinPath(const QString& path, const QString& label)
{
    return path.isEmpty() ? label : path + u'\\' + label;
}

} // namespace check_rows
