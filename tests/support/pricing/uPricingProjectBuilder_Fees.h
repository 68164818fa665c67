// Fee helpers over the project builder: templates with a scope and rates, fee tables that name
// their template, and fee rows with values.
#pragma once

#include "uPricingProjectBuilder.h"

#include <initializer_list>
#include <utility>

// Rate fields of a template's rate table by name ("F1", 0.055).
using TPricingRates = std::initializer_list<std::pair<const char*, double>>;

// A template in the project level's list with its scope (SyFw) and, when given, its rate table.
TSFRowItem* AddFeeTemplate(TPricingProjectBuilder& b, TSFRowItem* gc, const QString& bh, const QString& mc,
    const QString& scope, TPricingRates rates = {});
// Sets rate fields of the template's rate table (made when missing); answers the rate table.
TSFRowItem* SetTemplateRates(TPricingProjectBuilder& b, TSFRowItem* fyMbb, TPricingRates rates);
// The owner's fee table naming the template by its key (an empty key for a null template).
TSFRowItem* UseFeeTemplate(TPricingProjectBuilder& b, TSFRowItem* owner, TSFRowItem* fyMbb);
// A fee row with its value and formula below a fee table or fee row.
TSFRowItem* AddFeeRow(TPricingProjectBuilder& b, TSFRowItem* parent, const QString& bh, const QString& mc,
    double jsz, const QString& jss = {});
