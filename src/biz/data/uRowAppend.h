// New rows added at the end of a parent with their first values.
#pragma once

#include "uFileDatahandle.h"
#include "uSFDataSet.h"
#include "uSVariant.h"

#include <initializer_list>
#include <utility>

namespace data_rows {

// A new child of `id` at the end of `parent`: with values, filled in one edit and posted; without,
// a new line left for the user to fill. A row that cannot be edited is left as added; an edit
// that fails half-way is cancelled and the failure passed on.
inline TSFRowItem* AppendRow(TFileDataHandler& fd, TSFRowItem* parent, file_schema::ClassId id,
    std::initializer_list<std::pair<TSFRowField*, TSVariant>> values = {})
{
    TSFRowItem* row = parent->Add(fd.Class(id));
    if (!row || values.size() == 0)
        return row;
    TSFDataSet& ds = fd.sdFile();
    if (!ds.Edit(row))
        return row;
    try {
        for (const auto& value : values)
            row->SetPropValue(value.first, value.second);
        ds.Post();
    } catch (...) {
        ds.CancelEdit();
        throw;
    }
    return row;
}

} // namespace data_rows
