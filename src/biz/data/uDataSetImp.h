// The dataset hook of a project: keeps the file dataset's removal event assigned while the
// project lives.
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"

class TDataSetImp : public TFileDataImpBase, public IDataSetImp {
public:
    explicit TDataSetImp(TFileDataHandler& fileData);
};
