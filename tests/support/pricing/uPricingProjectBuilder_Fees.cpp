/*
 * Builds fee rows through the builder's posts. A fee table reaches its template only through the
 * template's key in MbKey, so the template has to exist before the table names it.
 */
#include "uPricingProjectBuilder_Fees.h"

TSFRowItem* SetTemplateRates(TPricingProjectBuilder& b, TSFRowItem* fyMbb, TPricingRates rates)
{
    TSFRowItem* flb = fyMbb->GetAggObj(b.F().FyMbb.Flb);
    for (const auto& rate : rates)
        b.Set(flb, {{flb->GetFieldByName(QString::fromLatin1(rate.first)), rate.second}});
    // The loop posts nothing for an empty list, so the rate table gets one post without values
    // here.
    if (rates.size() == 0)
        b.Set(flb, {});
    return flb;
}

TSFRowItem* AddFeeTemplate(TPricingProjectBuilder& b, TSFRowItem* gc, const QString& bh, const QString& mc,
    const QString& scope, TPricingRates rates)
{
    TSFRowItem* fyMbb = b.Set(b.FyMbb(gc, bh, mc), {{b.F().FyMbb.SyFw, scope}});
    if (rates.size() > 0)
        SetTemplateRates(b, fyMbb, rates);
    return fyMbb;
}

TSFRowItem* UseFeeTemplate(TPricingProjectBuilder& b, TSFRowItem* owner, TSFRowItem* fyMbb)
{
    // A null template writes an empty key, which replaces any template named before.
    return b.Set(b.Fyb(owner), {{b.F().Fyb.MbKey, fyMbb ? fyMbb->GetKey() : QString()}});
}

TSFRowItem* AddFeeRow(TPricingProjectBuilder& b, TSFRowItem* parent, const QString& bh, const QString& mc,
    double jsz, const QString& jss)
{
    TSFRowItem* fyh = b.Fyh(parent, bh, mc);
    return b.Set(fyh, {{b.F().Fyh.Jsz, jsz}, {b.F().Fyh.Jss, jss}});
}
