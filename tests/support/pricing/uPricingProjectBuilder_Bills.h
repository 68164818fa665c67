// Bills with their norms for the bill object's tests and benchmarks: a bill numbered under a
// library prefix with its quantity, and norms below it with unit, quantity and expression.
#pragma once

#include "uPricingProjectBuilder.h"

// A bill below `parent` with code `bh`, prefix `origBh`, unit and quantity (its expression the
// quantity written out).
TSFRowItem* AddPricedBill(TPricingProjectBuilder& b, TSFRowItem* parent, const QString& bh, const QString& origBh,
    double sl, const QString& dw = QStringLiteral("m3"));
// A norm below a bill with its unit, quantity and quantity expression (in real units).
TSFRowItem* AddBillNorm(TPricingProjectBuilder& b, TSFRowItem* qd, const QString& bh, const QString& dw, double sl,
    const QString& slExpr);
// A norm whose quantity is entered directly (IsSrSl) as `srSl`.
TSFRowItem* AddEnteredNorm(TPricingProjectBuilder& b, TSFRowItem* qd, const QString& bh, double srSl);
// `count` bills below `parent` numbered from `first` under the 9-digit `prefix`, each with
// `normsPerBill` norms of unit "m3" whose quantity is the bill's.
void AddBillsWithNorms(TPricingProjectBuilder& b, TSFRowItem* parent, const QString& prefix, int first, int count,
    int normsPerBill, double sl);
