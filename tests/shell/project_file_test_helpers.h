// Project files as a newer version writes them, for the shell tests and benchmarks.
#pragma once

#include "uDmlValue.h"

// Declares on the closed value file a root field this program does not know, so that the file
// it saves reads as written by a newer version: a text field (which opening may drop) or a
// stored-file field (which only a copy into the current format leaves behind).
inline void DeclareNewerRootField(TDmlValue& AValueFile, TSFieldType AType = sftShortString)
{
    const bool text = AType == sftShortString;
    AValueFile.sd.BeginDefinition();
    TSFRowField::CreateNew(AValueFile.sd_Root, AType, rfoData,
        text ? QStringLiteral("NewerThing") : QStringLiteral("NewerFile"),
        text ? QStringLiteral("新版字段") : QStringLiteral("新版文件"), text ? 20 : 0);
    AValueFile.sd.EndDefinition();
}
