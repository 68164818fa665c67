/*
 * Adds the rows that check runs need on top of what the project builder makes. The unit from
 * DwGc() has no other items, so CheckedUnit() adds them through CheckedQtXm(), which looks for an
 * existing row first. The category helpers find or make their parent and then always add a new
 * row, while the item helpers expect the category row from the caller.
 */
#include "uPricingProjectBuilder_Checks.h"

using file_schema::ClassId;

TSFRowItem* CheckedUnit(TPricingProjectBuilder& b, const QString& dxMc, const QString& dwMc)
{
    TSFRowItem* dwGc = b.DwGc(b.DxGc(dxMc), dwMc);
    CheckedQtXm(b, dwGc);
    return dwGc;
}

// Reads the unit project directly, so it must not be null.
TSFRowItem* CheckedQtXm(TPricingProjectBuilder& b, TSFRowItem* dwGc)
{
    for (int i = 0; i < dwGc->Count(); ++i)
        if (dwGc->GetChildren(i)->SFClassDef() == b.FileData().Class(ClassId::QtXm))
            return dwGc->GetChildren(i);
    return b.Add(dwGc, ClassId::QtXm);
}

TSFRowItem* CheckedQtXmFl(TPricingProjectBuilder& b, TSFRowItem* dwGc, int lb, const QString& mc)
{
    const auto& f = b.F().QtXmFl;
    return b.Add(CheckedQtXm(b, dwGc), ClassId::QtXmFl, {{f.Mc, mc}, {f.Lb, lb}});
}

TSFRowItem* CheckedZjCsFl(TPricingProjectBuilder& b, TSFRowItem* gc, const QString& mc)
{
    // ZjCs() finds or makes the parent, so a unit, a single project or the group will do.
    return b.Add(b.ZjCs(gc), ClassId::ZjCsFl, {{b.F().ZjCsFl.Mc, mc}});
}

TSFRowItem* CheckedZjCsXm(TPricingProjectBuilder& b, TSFRowItem* zjCsFl, const QString& bh, const QString& mc, double fl)
{
    const auto& f = b.F().ZjCsXm;
    return b.Add(zjCsFl, ClassId::ZjCsXm, {{f.Bh, bh}, {f.Mc, mc}, {f.Fl, fl}});
}

TSFRowItem* CheckedGcGkXm(TPricingProjectBuilder& b, TSFRowItem* gcGkLb, const QString& mc, int editKind, int min,
    int max, bool must, const QString& value)
{
    const auto& f = b.F().GcGkXm;
    return b.Add(gcGkLb, ClassId::GcGkXm,
        {{f.Mc, mc}, {f.BjKzXx, editKind}, {f.Min, min}, {f.Max, max}, {f.IsMust, must}, {f.SValue, value}});
}
