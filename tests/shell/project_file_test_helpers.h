// Project files as a newer version writes them, for the shell tests and benchmarks.
#pragma once

#include "uDmlValue.h"

// Declares on the closed value file a root field this program does not know, so that the file
// it saves reads as written by a newer version.
inline void DeclareNewerRootField(TDmlValue& AValueFile)
{
    AValueFile.sd.BeginDefinition();
    TSFRowField::CreateNew(AValueFile.sd_Root, sftShortString, rfoData, QStringLiteral("NewerThing"),
        QStringLiteral("新版字段"), 20);
    AValueFile.sd.EndDefinition();
}
