// The business-object base.
#include "uFileDataImpBase.h"

#include "uSFDataSet.h"
#include "ubizClasses.h"

// Walks back over the blank or controlled children at the end; when the starting child is a
// regular one, the index stays exactly as passed, even below 0.
void TFileDataImpBase::AdjustInsertIndex(TSFRowItem* parent, int& index)
{
    if (!parent)
        return;
    const int count = parent->Count();
    if (count == 0)
        return;
    int pos = index < 0 || index > count - 1 ? count - 1 : index;
    while (pos >= 0) {
        TSFRowItem* child = parent->GetChildren(pos);
        if (!child->RowState().Has(rsBlank) && !IsControledRow(child))
            break;
        index = pos;
        --pos;
    }
}
