// Fee-settings helpers over the project and library builders: library fee templates and rate
// tables, template category rows with their template codes, and a unit project cloned as the
// project module clones one (its templates take fresh codes).
#pragma once

#include "uPricingLibraryBuilder.h"
#include "uPricingProjectBuilder.h"

#include <initializer_list>
#include <utility>

// One fee item of a library template; `Level` nests it under the nearest shallower item.
struct TLibFeeItem {
    QString Mc;
    QString Bds;
    QString SmFw = {};
    QString Bh = {};
    int Level = 0;
};

// A library fee template (below "#FybMb") keyed by `bh`, with its items.
TSFRowItem* AddLibFeeTemplate(
    TPricingLibraryBuilder& lib, const QString& bh, const QString& mc, std::initializer_list<TLibFeeItem> items);
// A library rate table (below "#Flb") keyed by `bh`, one rate row per pair.
TSFRowItem* AddLibRateTable(
    TPricingLibraryBuilder& lib, const QString& bh, std::initializer_list<std::pair<QString, double>> rates);
// Sets template-code columns ("DwGcFyb", "ZhdjFyb" ...) of a fee-template category row.
void SetCategoryCodes(
    TPricingLibraryBuilder& lib, TSFRowItem* category, std::initializer_list<std::pair<const char*, QString>> codes);

// A copy of the unit project `source` appended to `dxGc`, with its children and aggregates; the
// copied templates take fresh codes (the copy's fee tables still name the source's templates).
TSFRowItem* CloneUnitProject(TPricingProjectBuilder& b, TSFRowItem* dxGc, TSFRowItem* source);
