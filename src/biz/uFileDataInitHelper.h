// Builds the skeleton of a new project database.
#pragma once

#include "uFileDataImpBase.h"

class TFileDataInitHelper : public TFileDataImpBase {
public:
    using TFileDataImpBase::TFileDataImpBase;

    // Run on a new database without a root row: the root (VersionId 21, VersionSubId 700), two
    // utility rows, the data root, and below it the project group and the resource-category
    // root. No single or unit project: the file-level operations add those.
    void BuildFileDatabase();
};
