/*
 * Extends the worked example upwards. The priced unit is built first, since the level templates
 * are attached to it, its parent and the group. The overview items follow, and GcVariableText
 * reads their values back by id.
 */
#include "uPricingProjectBuilder_Totals.h"

#include "uFileDatahandle.h"
#include "uPricingProjectBuilder_Fees.h"

TSFRowItem* AddLevelTemplate(TPricingProjectBuilder& b, TSFRowItem* gc, const QString& bh,
    std::initializer_list<TLevelFeeItem> items, TPricingRates rates)
{
    // The code doubles as the name. With no rates given, AddFeeTemplate leaves out the rate table.
    TSFRowItem* fyMbb = AddFeeTemplate(b, gc, bh, bh, QStringLiteral("-"), rates);
    for (const TLevelFeeItem& item : items) {
        // Items are added in list order, which formulas such as R1+R2 rely on.
        TSFRowItem* fyXm = b.FyXm(fyMbb, QString::fromUtf8(item.Mc), QString::fromLatin1(item.Bds));
        b.Set(fyXm, {{b.F().FyXm.Bh, QString::fromLatin1(item.Bh)}});
    }
    UseFeeTemplate(b, gc, fyMbb);
    return fyMbb;
}

void AddGcVariableItems(TPricingProjectBuilder& b, const QString& without)
{
    TSFRowItem* lb = b.GcGkLb(0, QStringLiteral("工程造价"));
    for (const char* key : {"#ZgXj", "#ZgXjDx", "#TbZj", "#TbZjDx", "#YsZzj", "#YsZzjDx"}) {
        const QString id = QString::fromLatin1(key);
        // A `without` that matches none of the keys leaves nothing out, so all six items are made.
        if (id != without)
            b.Add(lb, file_schema::ClassId::GcGkXm, {{b.F().GcGkXm.Id, id}, {b.F().GcGkXm.Mc, id}});
    }
}

QString GcVariableText(TPricingProjectBuilder& b, const QString& key)
{
    // The overview is only queried, so reading does not create it; the loop condition handles a
    // null result.
    TSFRowItem* gcGk = b.QtGc()->QueryAggObj(b.F().QtGc.GcGk);
    for (int i = 0; gcGk && i < gcGk->Count(); ++i) {
        TSFRowItem* lb = gcGk->GetChildren(i);
        for (int j = 0; j < lb->Count(); ++j)
            if (lb->GetChildren(j)->GetPropAsString(b.F().GcGkXm.Id) == key)
                return lb->GetChildren(j)->GetPropAsString(b.F().GcGkXm.SValue);
    }
    return {};
}

TGoldenTotalsProject BuildGoldenTotalsProject(TPricingProjectBuilder& b, TFileDataHandler& fileData,
    TGoldenPrecision precision, const QString& withoutItem)
{
    TGoldenTotalsProject p;
    // Fills the inherited part of the result in place; the three extra rows are set below.
    static_cast<TGoldenPricingProject&>(p) = BuildGoldenPricingProject(b, fileData, precision);
    p.FbFx = b.FbFx(p.DwGc);
    p.DxGc = p.DwGc->SFParent();
    p.QtGc = b.QtGc();
    // For an E10 of 1000 the tax is 1000 * 0.09 = 90 and the total 1090.
    AddLevelTemplate(b, p.DwGc, QStringLiteral("DWMB"),
        {{"fbfx", "分部分项工程费", "E10"}, {"sj", "税金", "R1*F1"}, {"hj", "合计", "R1+R2"}}, {{"F1", 0.09}});
    AddLevelTemplate(b, p.DxGc, QStringLiteral("DXMB"), {{"hj", "合计", "E99"}});
    AddLevelTemplate(b, p.QtGc, QStringLiteral("QTMB"), {{"hj", "合计", "E99"}});
    AddGcVariableItems(b, withoutItem);
    return p;
}
