// Measure, other-item and equipment rows for the calculator tests: lump-sum measure categories
// and items, other items with their categories and rows, water-works equipment.
#pragma once

#include "uPricingProjectBuilder.h"

// The other items of a project level: the QtXm aggregate of a unit, single project or group
// (made when missing).
TSFRowItem* AddQtXm(TPricingProjectBuilder& b, TSFRowItem* gc);
// A category of the other items with its Lb.
TSFRowItem* AddQtXmFl(TPricingProjectBuilder& b, TSFRowItem* qtXm, int lb, const QString& mc = {});
// A lump-sum measure category below the level's ZjCs with its Lb.
TSFRowItem* AddZjCsFl(TPricingProjectBuilder& b, TSFRowItem* gc, int lb, const QString& mc = {});
// A lump-sum measure item with its base expression and rate.
TSFRowItem* AddZjCsXm(TPricingProjectBuilder& b, TSFRowItem* parent, const QString& jsJc, double fl);
// A day-work row of kind `lx`.
TSFRowItem* AddJrg(TPricingProjectBuilder& b, TSFRowItem* fl, int lx, double sl, double dj);
// The water-works equipment division list of a unit (made when missing) and one division.
TSFRowItem* AddSlSbFb(TPricingProjectBuilder& b, TSFRowItem* gc, const QString& mc = {});
TSFRowItem* AddSlSb(TPricingProjectBuilder& b, TSFRowItem* slSbFb, double sl, double dj);
