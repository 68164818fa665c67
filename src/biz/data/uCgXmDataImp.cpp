// The over-height fee items of a norm.
#include "uCgXmDataImp.h"

#include "uFileDataHelper_Codes.h"
#include "uFileDatahandle.h"

TCgXmDataImp::TCgXmDataImp(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
    // The item's norm reference is keyed under the row that books the over-height charges.
    FFileData.Fields().CgXm.CgZm->OnBuildLookupKey
        = [this](TSFRowItem* row, TSFRowField*, const QString& key) { return BuildCgXmKey(FFileData, row, key); };
}
