// One edit of a row by a calculator: the row is edited, written by the caller and posted; an
// exception on the way cancels the edit and passes on, so no calculator leaves a row in edit.
#pragma once

#include "uSFDataSet.h"

namespace calcrow {

// Edits `row`, runs `write` and posts; false (nothing written) when the row cannot be edited.
template <class Fn> bool EditAndPost(TSFDataSet& ds, TSFRowItem* row, Fn&& write)
{
    if (!row || !ds.Edit(row))
        return false;
    try {
        write();
        ds.Post();
    } catch (...) {
        ds.CancelEdit();
        throw;
    }
    return true;
}

} // namespace calcrow
