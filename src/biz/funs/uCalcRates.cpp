// The shared rate lookups of bills and divisions.
#include "uCalcRates.h"

#include "uCalcRowValues.h"
#include "uFileDatahandle.h"

namespace calc_rates {

double GetFbFlValue(const TCalcTaskContext& ctx, TSFRowItem* fb, int n)
{
    if (!fb || n < 1)
        return 0;
    TSFRowItem* fyMb = ctx.FyMb;
    // Without a template in the context, the division's own one is reached through Fyb and then
    // FyMb. QueryAgg answers null for a null row, so a missing link ends in the check of flb.
    if (!fyMb)
        fyMb = calcrow::QueryAgg(calcrow::QueryAgg(fb, QStringLiteral("Fyb")), QStringLiteral("FyMb"));
    TSFRowItem* flb = calcrow::QueryAgg(fyMb, QStringLiteral("Flb"));
    if (!flb)
        return 0;
    TSFClass* cls = flb->SFClassDef();
    // n counts from 1 and fields from 0: with 5 fields, n = 5 reads index 4 and n = 6 gives 0.
    if (!cls || cls->Count() < n)
        return 0;
    TSFRowField* field = cls->GetSFields(n - 1);
    return field && field->FieldType() != sftAggField ? flb->GetPropAsFloat(field) : 0;
}

double GetQdFlValue(const TCalcTaskContext& ctx, TSFRowItem* qd, int n)
{
    if (!qd)
        return 0;
    // A ZdyGlfLr of 0 falls through to the division's rate.
    if (n == 5 && calcrow::FloatOf(qd, QStringLiteral("ZdyGlfLr")) != 0)
        return calcrow::FloatOf(qd, QStringLiteral("GlfLrFl"));
    TSFRowItem* parent = qd->SFParent();
    if (TdmlFileData::RowToFileType(parent) == fotFb)
        return GetFbFlValue(ctx, parent, n);
    return 0;
}

} // namespace calc_rates
