/*
 * Posts class, scope and rate list onto a new template whose name is also its class code.
 */
#include "uPricingProjectBuilder_FeeTemplates.h"

TSFRowItem* AddClassedTemplate(TPricingProjectBuilder& b, TSFRowItem* gc, const QString& gcLb, const QString& scope,
    const QString& flList)
{
    TSFRowItem* fyMbb = b.FyMbb(gc, {}, gcLb);
    return b.Set(fyMbb, {{b.F().FyMbb.GcLb, gcLb}, {b.F().FyMbb.SyFw, scope}, {b.F().FyMbb.FlList, flList}});
}
