// The business object of the material provisional-price details (ClZgjMx): each detail shows a
// summary resource row of one bill item through nine calculated fields.
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"

class TSFRowField;
class TSVariant;

class TClZgjMxDataImp : public TFileDataImpBase, public IClZgjMxDataImp {
public:
    explicit TClZgjMxDataImp(TFileDataHandler& fileData);

    // The value of calculated field `field` of detail `row`: the summary row's value (the
    // quantity at the bill's quantity for Sl), the text "0" when the summary row or the bill is
    // gone.
    TSVariant CalcField(TSFRowItem* row, TSFRowField* field);
};
