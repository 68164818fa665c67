// The business object of a norm's fee-coefficient details (`DeFyXsMx`): their post bookkeeping,
// the lookup key of the chapter norm and the coefficient direct cost.
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"

class TDeFyXsMxDataImp : public TFileDataImpBase, public IDeFyXsMxDataImp {
public:
    explicit TDeFyXsMxDataImp(TFileDataHandler& fileData);
};
