// Taking one unit project out of an open project into another project (usually a new empty
// one) that then holds that unit project alone: the source side's exporter and the destination
// side's importer. The caller prepares and saves the destination.
#pragma once

#include "uFileDataImpBase.h"
#include "uIntf_FileDataImps.h"

class TDwGcExporter : public TFileDataImpBase, public IDwGcExporter {
public:
    TDwGcExporter(TFileDataHandler& fileData, TFileDataHandler& destFileData, TSFRowItem* dwGcRow);
    // Runs the destination's importer.
    void Execute() override;

private:
    TFileDataHandler& FDestFD;
    TSFRowItem* FDwGcRow;
};

class TDestImportter : public TFileDataImpBase {
public:
    TDestImportter(TFileDataHandler& fileData, TFileDataHandler& srcFileData, TSFRowItem* srcDwGcRow);
    // Makes the destination a tender project of one single project holding a copy of the unit
    // project; false when the source is no live unit project or the destination has no group.
    bool Execute();

private:
    TFileDataHandler& FSrcFD;
    TSFRowItem* FSrcDwGcRow;
};
