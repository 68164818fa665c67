// Builder steps for resources, analysed resources and summary rows of a test project.
#pragma once

#include "uPricingProjectBuilder.h"

// A resource row below the resource root with its code as origin code and an amortisation
// factor of 1, then the values.
TSFRowItem* AddResource(TPricingProjectBuilder& b, const QString& bh, TPricingRowValues values = {});
// A variant resource row of `bh` below the resource `base` (origin code: the base's).
TSFRowItem* AddResourceVariant(
    TPricingProjectBuilder& b, TSFRowItem* base, const QString& bh, TPricingRowValues values = {});
// Summary rows are keyed below their owner (bill, division or project), apart from the resource
// rows of the same code, as the summary rules key them.
void KeySummaryRowsUnderOwner(TdmlFileData& fd);
// An analysed resource of an existing resource code below `parent`.
TSFRowItem* AddFxGljLine(TPricingProjectBuilder& b, TSFRowItem* parent, const QString& bh, int kind);
// The summary row of the resource `bh` in the resource summary of a bill item or a project, as
// the summary rules find it (a line's post may have made it) or make it, then the values; null
// without a resource of that code or a summary object.
TSFRowItem* AddGljHzRow(
    TPricingProjectBuilder& b, TSFRowItem* owner, const QString& bh, TPricingRowValues values = {});
// The number of resource rows at any depth below the resource root.
int CountResources(TPricingProjectBuilder& b);
