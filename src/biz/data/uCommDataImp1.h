// Common row services of a project: the display numbers of rows and the project keys of codes.
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"

class TCommDataImp1 : public TFileDataImpBase, public ICommDataImp1 {
public:
    explicit TCommDataImp1(TFileDataHandler& fileData);

    int GetRowNo(TSFRowItem* row) override;
    int RowLineNo(TSFRowItem* row) override { return GetRowNo(row); }
    QString BuildRowKey(TSFRowItem* row, const QString& code) override;
};
