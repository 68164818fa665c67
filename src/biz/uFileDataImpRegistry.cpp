// The process-wide registry of business-object creators.
#include "uFileDataImpRegistry.h"

TFileDataImpRegistry& TFileDataImpRegistry::Instance()
{
    // Built on the first call, so registration needs no earlier set-up.
    static TFileDataImpRegistry registry;
    return registry;
}

void TFileDataImpRegistry::Clear()
{
    for (TErased& creator : FCreators)
        creator = {};
    // Held outside the slot array, so the loop misses it.
    DwGcExporterCreator = {};
}
