/*
 * Forwards a non-null row, with its project's data, to ShowSjBhSelect.
 */
#include "uOther.h"

#include "uFileDatahandle.h"
#include "uOther_SjBhQuery.h"

void TThird::ResetSjBh(TSFRowItem* row)
{
    if (row)
        ShowSjBhSelect(FileData(), row);
}
