/*
 * Builds the group's project fee table with its items, rate tables and calculation tables, and
 * adds overview items. Rate and calculation tables hang on separate fields of the one fee table,
 * which both helpers fetch through GcFybTable, so a caller need not make it first. Fee items and
 * overview items go below the parent the caller passes.
 */
#include "uPricingProjectBuilder_ProjectFees.h"

using file_schema::ClassId;

TSFRowItem* GcFybTable(TPricingProjectBuilder& b)
{
    return b.QtGc()->GetAggObj(b.F().QtGc.GcZFyb);
}

TSFRowItem* GcFyXmItem(TPricingProjectBuilder& b, TSFRowItem* parent, const QString& bh, const QString& mc,
    int jsFs, const QString& jsJs)
{
    const auto& x = b.F().GcFyXm;
    return b.Add(parent, ClassId::GcFyXm, {{x.Bh, bh}, {x.Mc, mc}, {x.JsFs, jsFs}, {x.JsJs, jsJs}});
}

TSFRowItem* GcFyXmRateTable(TPricingProjectBuilder& b, const QString& mc, bool progressive,
    std::initializer_list<std::pair<int, double>> bands, double minJe)
{
    const file_schema::TFields& f = b.F();
    TSFRowItem* flb = b.AddTo(GcFybTable(b), f.GcFyb.Flb, ClassId::GcFyXmFlb,
        {{f.GcFyXmFlb.Mc, mc}, {f.GcFyXmFlb.IsLj, progressive}, {f.GcFyXmFlb.MinJe, minJe}});
    // Bands become rows in the caller's order, neither sorted nor merged. {100, 1.5}, {500, 1.1},
    // {500, 0.8} gives three rows, the last two with the same limit.
    for (const auto& band : bands)
        b.Add(flb, ClassId::GcFyXmFlbh, {{f.GcFyXmFlbh.Je, band.first}, {f.GcFyXmFlbh.Flz, band.second}});
    return flb;
}

TSFRowItem* GcFyXmCalcTable(TPricingProjectBuilder& b, const QString& mc, const QString& dwLx,
    const QString& dw, double sl, double dj)
{
    const file_schema::TFields& f = b.F();
    TSFRowItem* jsb = b.AddTo(GcFybTable(b), f.GcFyb.Jsb, ClassId::GcFyXmJsb,
        {{f.GcFyXmJsb.Mc, mc}, {f.GcFyXmJsb.DwLx, dwLx}, {f.GcFyXmJsb.Dw, dw}});
    b.Add(jsb, ClassId::GcFyXmJsbh, {{f.GcFyXmJsbh.SrSl, sl}, {f.GcFyXmJsbh.Dj, dj}});
    return jsb;
}

TSFRowItem* GcGkItem(TPricingProjectBuilder& b, TSFRowItem* lb, const QString& id, const QString& value,
    TPricingRowValues more)
{
    const auto& g = b.F().GcGkXm;
    TSFRowItem* row = b.Add(lb, ClassId::GcGkXm, {{g.Id, id}, {g.Mc, id}, {g.SValue, value}});
    // These values are posted after the defaults, so `more` can replace the name, which otherwise
    // equals the id, or the value.
    if (more.size() > 0)
        b.Set(row, more);
    return row;
}
