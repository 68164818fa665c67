// The smallest projects that check runs walk: a unit project with its division list, measures
// and other items, and the other-items categories and rows the check rules read.
#pragma once

#include "uPricingProjectBuilder.h"

// A single project with one unit project that has its division list, measures and other
// items; answers the unit project.
TSFRowItem* CheckedUnit(TPricingProjectBuilder& b, const QString& dxMc = QStringLiteral("单项"),
    const QString& dwMc = QStringLiteral("土建"));
// The other items of a unit project (made when missing) and a category of kind `lb` in them.
TSFRowItem* CheckedQtXm(TPricingProjectBuilder& b, TSFRowItem* dwGc);
TSFRowItem* CheckedQtXmFl(TPricingProjectBuilder& b, TSFRowItem* dwGc, int lb, const QString& mc);
// A measure category of a project level's total-price measures and a measure item in it.
TSFRowItem* CheckedZjCsFl(TPricingProjectBuilder& b, TSFRowItem* gc, const QString& mc);
TSFRowItem* CheckedZjCsXm(TPricingProjectBuilder& b, TSFRowItem* zjCsFl, const QString& bh, const QString& mc, double fl = 0);
// A project-overview item of a category.
TSFRowItem* CheckedGcGkXm(TPricingProjectBuilder& b, TSFRowItem* gcGkLb, const QString& mc, int editKind, int min,
    int max, bool must, const QString& value = {});
