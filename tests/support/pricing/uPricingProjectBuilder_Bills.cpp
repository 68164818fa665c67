// Bills with their norms.
#include "uPricingProjectBuilder_Bills.h"

#include "uNumberText.h"

// Posts twice: the bill spec has no place for the expression, so it is set on the row that Qd()
// has already made.
TSFRowItem* AddPricedBill(TPricingProjectBuilder& b, TSFRowItem* parent, const QString& bh, const QString& origBh,
    double sl, const QString& dw)
{
    TSFRowItem* qd = b.Qd(parent, bh, {.Dw = dw, .OrigBh = origBh, .Sl = sl});
    return b.Set(qd, {{b.F().Qd.SlExpr, platform::FloatToText(sl)}});
}

TSFRowItem* AddBillNorm(TPricingProjectBuilder& b, TSFRowItem* qd, const QString& bh, const QString& dw, double sl,
    const QString& slExpr)
{
    const auto& f = b.F().De;
    TSFRowItem* de = b.De(qd, bh, {.Kind = 1});
    // Unit and expression are not part of the norm spec either, hence the second post.
    return b.Set(de, {{f.Dw, dw}, {f.Sl, sl}, {f.SlExpr, slExpr}});
}

TSFRowItem* AddEnteredNorm(TPricingProjectBuilder& b, TSFRowItem* qd, const QString& bh, double srSl)
{
    const auto& f = b.F().De;
    TSFRowItem* de = b.De(qd, bh, {.Kind = 1});
    // The entered quantity goes into SrSl, Sl and the expression alike, so the three agree.
    return b.Set(de, {{f.Dw, QStringLiteral("m3")}, {f.IsSrSl, true}, {f.SrSl, srSl}, {f.Sl, srSl},
                         {f.SlExpr, platform::FloatToText(srSl)}});
}

void AddBillsWithNorms(TPricingProjectBuilder& b, TSFRowItem* parent, const QString& prefix, int first, int count,
    int normsPerBill, double sl)
{
    for (int i = 0; i < count; ++i) {
        // Pads the number to three digits: prefix 010101001 with first 1 starts at 010101001001.
        // Numbers from 1000 on are not cut, so the code grows longer.
        const QString bh = prefix + QString::number(first + i).rightJustified(3, u'0');
        TSFRowItem* qd = AddPricedBill(b, parent, bh, prefix, sl);
        // Norm codes start again at 01-1-1 under each bill.
        for (int j = 0; j < normsPerBill; ++j)
            AddBillNorm(b, qd, QStringLiteral("01-1-%1").arg(j + 1), QStringLiteral("m3"), sl, platform::FloatToText(sl));
    }
}
