// The data-file adapter of a project.
#include "uFDDataFileAdapter.h"

#include "uFileDatahandle.h"

int TFDDataFileAdapter::GetModulesID()
{
    return FOwner.ModulesID();
}

void TFDDataFileAdapter::IncludeModulesID(int bits)
{
    FOwner.FModulesID |= bits;
}
