// The business object of the resource summary categories (GljLb): the category total, the
// labour quantity and its unit, and the recalculation of the parent after a posted change.
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"

class TGljLbDataImp : public TFileDataImpBase, public IGljLbDataImp {
public:
    explicit TGljLbDataImp(TFileDataHandler& fileData);

    // Rgf + Clf + Jxf + Sbf + Mmf (main material and supplied amounts are not part of it).
    double CalcHj(TSFRowItem* row);
    // "工日" for a labour category (kind 1), empty else.
    QString CalcDw(TSFRowItem* row);
    // A labour category: the quantities of its summary rows in the category's unit; 0 else.
    double CalcSl(TSFRowItem* row);
};
