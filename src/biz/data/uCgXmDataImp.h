// The business object of a norm's over-height fee items (`CgXm`): the lookup key of the item's
// norm reference.
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"

class TCgXmDataImp : public TFileDataImpBase, public ICgXmDataImp {
public:
    explicit TCgXmDataImp(TFileDataHandler& fileData);
};
