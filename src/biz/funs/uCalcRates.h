// The rates of bills and divisions that the row calculators share: a division's rate comes from
// its fee template's rate table, a bill's from its own management-fee rate or its division.
#pragma once

#include "uCalcBase.h"

namespace calc_rates {

// Rate n (counted from 1) of the division `fb`: the template being evaluated when the context
// has one, otherwise the template of the division's own fee table; field n of that template's
// rate table, as stored. 0 without a template, a rate table or such a field.
double GetFbFlValue(const TCalcTaskContext& ctx, TSFRowItem* fb, int n);

// Rate n of the bill `qd`: F5 of a bill with its own management-fee rate (ZdyGlfLr) is GlfLrFl as
// stored; otherwise the rate of the division above it; 0 above anything else.
double GetQdFlValue(const TCalcTaskContext& ctx, TSFRowItem* qd, int n);

} // namespace calc_rates
