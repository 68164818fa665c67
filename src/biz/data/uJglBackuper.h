// Keeps the owner-supplied quantity of the summary row of an analysed resource's resource while
// the analysed resource is rebound to another resource, and hands it on afterwards.
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"

#include <QString>

class TJglBackuper : public TFileDataImpBase, public IJglBackuper {
public:
    // Takes the snapshot of the summary row of the analysed resource's current resource.
    TJglBackuper(TFileDataHandler& fileData, TSFRowItem* fxGljRow);

    bool HasJgl() override { return FJgl != 0; }
    void RestoreJgl() override;

    // The first summary row, at any depth, of the unit project above the row whose code is the
    // row's code; null.
    static TSFRowItem* FindDwGcHzRow(TFileDataHandler& fd, TSFRowItem* fxGljRow);
    // Following the chain of rows that refer to the summary row while each has exactly one
    // referrer, some row has more than one.
    static bool IsMultiReferred(TFileDataHandler& fd, TSFRowItem* gljHz);

protected:
    virtual void AfterBackup() { }
    virtual void AfterRestore() { }

private:
    TSFRowItem* FFxGljRow = nullptr;
    // The old summary row is held by its key: it may be gone by the time of the restore.
    QString FOrigGljHzKey;
    double FOrigGljSl = 0;
    bool FMutiRefer = false;
    TAllJgKind FAllJg = TAllJgKind::ajkAuto;
    double FJgl = 0;
};
