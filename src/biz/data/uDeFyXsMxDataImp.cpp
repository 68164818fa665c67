// The fee-coefficient details of a norm.
#include "uDeFyXsMxDataImp.h"

#include "uFileDataHelper_Codes.h"
#include "uFileDatahandle.h"

TDeFyXsMxDataImp::TDeFyXsMxDataImp(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
    // Their posts go through the project's post bookkeeping, which wraps every table's posts.
    const auto& f = FFileData.Fields().DeFyXsMx;
    f.CzXsZm->OnBuildLookupKey
        = [this](TSFRowItem* row, TSFRowField*, const QString& key) { return BuildDeFyXsMxKey(FFileData, row, key); };
    f.XsZjf->OnCalcField = [f](TSFRowItem* row, TSFRowField*) {
        return TSVariant(row->GetPropAsFloat(f.XsRgf) + row->GetPropAsFloat(f.XsClf) + row->GetPropAsFloat(f.XsJxf));
    };
}
