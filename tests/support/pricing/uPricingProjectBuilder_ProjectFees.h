// The project fee table of the group (QtGc.GcZFyb) and its rate and calculation tables, and the
// items of the project overview, for tests.
//
//   TSFRowItem* flb = GcFyXmRateTable(b, u"设计费"_s, true, {{100, 1.5}, {500, 1.1}, {500, 0.8}});
//   TSFRowItem* item = GcFyXmItem(b, GcFybTable(b), u"A"_s, u"设计费"_s, 4, u"B+C"_s);
#pragma once

#include "uPricingProjectBuilder.h"

#include <initializer_list>
#include <utility>

// The group's project fee table (made when missing).
TSFRowItem* GcFybTable(TPricingProjectBuilder& b);
// A fee item below the table or below another item, with code, name, method and base.
TSFRowItem* GcFyXmItem(TPricingProjectBuilder& b, TSFRowItem* parent, const QString& bh, const QString& mc,
    int jsFs = 0, const QString& jsJs = {});
// A rate table of the project fee table with its bands (limit in 10,000s, rate in percent).
TSFRowItem* GcFyXmRateTable(TPricingProjectBuilder& b, const QString& mc, bool progressive,
    std::initializer_list<std::pair<int, double>> bands, double minJe = 0);
// A calculation table with one row of quantity `sl` and price `dj`.
TSFRowItem* GcFyXmCalcTable(TPricingProjectBuilder& b, const QString& mc, const QString& dwLx,
    const QString& dw, double sl, double dj = 0);
// An overview item in the category (a GcGkLb row) with its value.
TSFRowItem* GcGkItem(TPricingProjectBuilder& b, TSFRowItem* lb, const QString& id, const QString& value = {},
    TPricingRowValues more = {});
