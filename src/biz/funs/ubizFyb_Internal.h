// Row helpers shared by the modules of the fee-table business object.
#pragma once

#include "uException.h"
#include "uFileData.h"
#include "uFileDatahandle.h"

#include <QString>
#include <functional>

namespace fyb_rows {

inline bool IsOf(TdmlFileData* fd, const TSFRowItem* row, file_schema::ClassId id)
{
    return fd && row && row->SFClassDef() == fd->Class(id);
}

inline bool IsGcRow(TdmlFileData* fd, const TSFRowItem* row)
{
    return IsOf(fd, row, file_schema::ClassId::DwGc) || IsOf(fd, row, file_schema::ClassId::DxGc)
        || IsOf(fd, row, file_schema::ClassId::QtGc);
}

// Edits the row, runs `set` and posts; when the row cannot be edited or posted the edit is
// cancelled and "费用模板不能修改" raised.
inline void PostEdit(TSFRowItem* row, const std::function<void()>& set)
{
    TSFDataSet* ds = row ? row->SFOwner() : nullptr;
    if (!ds || !ds->Edit(row))
        throw Exception(QStringLiteral("费用模板不能修改"));
    try {
        set();
        if (ds->Post() != 0)
            throw Exception(QStringLiteral("费用模板不能修改"));
    } catch (...) {
        ds->CancelEdit();
        throw;
    }
}

inline QString TextOf(TSFRowItem* row, TSFRowField* field)
{
    return row && field ? row->GetPropAsString(field) : QString();
}

// Writes the text when it differs.
inline void SetTextIfChanged(TSFRowItem* row, TSFRowField* field, const QString& value)
{
    if (row && field && row->GetPropAsString(field) != value)
        PostEdit(row, [&] { row->SetPropAsString(field, value); });
}

inline void SetIntIfChanged(TSFRowItem* row, TSFRowField* field, int value)
{
    if (row && field && row->GetPropAsInteger(field) != value)
        PostEdit(row, [&] { row->SetPropAsInteger(field, value); });
}

} // namespace fyb_rows
