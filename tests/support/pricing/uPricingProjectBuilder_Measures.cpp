/*
 * Adds measure, other-item and equipment rows below a project level. The containers come first,
 * either found or made, and categories and items are then added below the row the previous step
 * returned. Finding a container again returns the same row, while each category or item call adds
 * a new one.
 */
#include "uPricingProjectBuilder_Measures.h"

#include <stdexcept>

using file_schema::ClassId;

namespace {

// Answers the row's aggregate by field name. An existing one comes back unchanged; a missing one
// is made and posted once without values. A null row or an unknown field name throws instead of
// returning null.
TSFRowItem* AggOf(TPricingProjectBuilder& b, TSFRowItem* gc, const char* name)
{
    TSFRowField* field = gc ? gc->GetFieldByName(QString::fromLatin1(name)) : nullptr;
    if (!field)
        throw std::logic_error(std::string("the row has no aggregate ") + name);
    TSFRowItem* agg = gc->QueryAggObj(field);
    return agg ? agg : b.Set(gc->GetAggObj(field), {});
}

} // namespace

TSFRowItem* AddQtXm(TPricingProjectBuilder& b, TSFRowItem* gc)
{
    // Only units take this branch. A null `gc` falls through to AggOf and throws there.
    if (gc && gc->SFClassDef() == b.FileData().Class(ClassId::DwGc)) {
        // A unit keeps its other items as a child row.
        for (int i = 0; i < gc->Count(); ++i)
            if (gc->GetChildren(i)->SFClassDef() == b.FileData().Class(ClassId::QtXm))
                return gc->GetChildren(i);
        return b.Add(gc, ClassId::QtXm);
    }
    return AggOf(b, gc, "QtXm");
}

TSFRowItem* AddQtXmFl(TPricingProjectBuilder& b, TSFRowItem* qtXm, int lb, const QString& mc)
{
    return b.Add(qtXm, ClassId::QtXmFl, {{b.F().QtXmFl.Lb, lb}, {b.F().QtXmFl.Mc, mc}});
}

TSFRowItem* AddZjCsFl(TPricingProjectBuilder& b, TSFRowItem* gc, int lb, const QString& mc)
{
    return b.Add(b.ZjCs(gc), ClassId::ZjCsFl, {{b.F().ZjCsFl.Lb, lb}, {b.F().ZjCsFl.Mc, mc}});
}

TSFRowItem* AddZjCsXm(TPricingProjectBuilder& b, TSFRowItem* parent, const QString& jsJc, double fl)
{
    return b.Add(parent, ClassId::ZjCsXm,
        {{b.F().ZjCsXm.Mc, QStringLiteral("措施项")}, {b.F().ZjCsXm.JsJc, jsJc}, {b.F().ZjCsXm.Fl, fl}});
}

TSFRowItem* AddJrg(TPricingProjectBuilder& b, TSFRowItem* fl, int lx, double sl, double dj)
{
    return b.Add(fl, ClassId::Jrg,
        {{b.F().Jrg.Lx, lx}, {b.F().Jrg.Mc, QStringLiteral("计日工")}, {b.F().Jrg.Sl, sl}, {b.F().Jrg.Dj, dj}});
}

TSFRowItem* AddSlSbFb(TPricingProjectBuilder& b, TSFRowItem* gc, const QString& mc)
{
    // The name is posted on a list that already exists too, so a second call without `mc` resets
    // it to the default.
    return b.Set(AggOf(b, gc, "SlSb"), {{b.F().SlSbFb.Mc, mc.isEmpty() ? QStringLiteral("设备") : mc}});
}

TSFRowItem* AddSlSb(TPricingProjectBuilder& b, TSFRowItem* slSbFb, double sl, double dj)
{
    return b.Add(slSbFb, ClassId::SlSb,
        {{b.F().SlSb.Mc, QStringLiteral("水泵")}, {b.F().SlSb.Sl, sl}, {b.F().SlSb.Dj, dj}});
}
