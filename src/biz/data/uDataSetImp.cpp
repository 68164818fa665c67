#include "uDataSetImp.h"

#include "uFileDatahandle.h"
#include "uSFDataSet.h"

TDataSetImp::TDataSetImp(TFileDataHandler& fileData)
    : TFileDataImpBase(fileData)
{
    // Keeps the dataset's removal event assigned while the project lives; it does nothing, and
    // it never replaces a handler assigned before it.
    TSFDataSet& ds = fileData.sdFile();
    if (!ds.AfterRemoveItem)
        ds.AfterRemoveItem = [](TSBaseRowItem*, TSBaseRowItem*) {};
}
