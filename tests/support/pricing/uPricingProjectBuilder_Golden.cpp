/*
 * Sets the project's precision group and then builds one small priced project top down: unit,
 * template, division, bill, norm and three resource lines. Each step uses rows returned by earlier
 * ones, and the rows a test needs come back in the result struct. Every resource line is backed by
 * a file resource of the same code and price.
 */
#include "uPricingProjectBuilder_Golden.h"

#include "uFileDatahandle.h"
#include "uPricingProjectBuilder_Fees.h"
#include "uPricingTestHost.h"

TSFRowItem* AddPricedFxGlj(TPricingProjectBuilder& b, TSFRowItem* parent, const QString& bh, int kind, double dj,
    double hl, const QString& dw, const QString& bj)
{
    const auto& g = b.F().Glj;
    TSFRowItem* glj = b.FindGlj(bh);
    // A code already in the file is reused, and the next post overwrites its price, unit and Bj.
    // Calling this twice with one code and two prices leaves the file resource at the second
    // price.
    if (!glj)
        glj = b.Glj(bh, bh, kind);
    b.Set(glj, {{g.Dj, dj}, {g.Dw, dw}, {g.Bj, bj}});
    TSFRowItem* fxGlj = b.FxGlj(parent, bh, {.Kind = kind, .Hl = hl});
    const auto& f = b.F().FxGlj;
    return b.Set(fxGlj, {{f.LookUpDj, dj}, {f.TzHl, hl}, {f.Dw, dw}, {f.Bj, bj}, {f.Mc, bh}});
}

TGoldenPricingProject BuildGoldenPricingProject(
    TPricingProjectBuilder& b, TFileDataHandler& fileData, TGoldenPrecision precision)
{
    TPricingGroupValues group;
    group.JjGf = jgk13Qd;
    group.WorkKind = fwkZb;
    group.PrecControl = true;
    group.ZhDjOnDe = false;
    group.NoAnyTrunc = precision == TGoldenPrecision::Full;
    // Full shares the 2 digits of CalcMode0 and differs from it only in NoAnyTrunc.
    group.TruncGljDjDigit = precision == TGoldenPrecision::CalcMode1 ? 3 : 2;
    SetPricingGroup(fileData, group);

    TGoldenPricingProject p;
    p.DwGc = b.DwGc(b.DxGc(QStringLiteral("单项工程")), QStringLiteral("土建工程"),
        {.Kind = int(dgkTj), .JfMs = 2});
    p.FyMbb = AddFeeTemplate(b, p.DwGc, QStringLiteral("QDMB"), QStringLiteral("清单取费"), QStringLiteral("default"),
        {{"F1", 0.10}, {"F2", 0.09}});
    struct Item {
        const char* Bh;
        const char* Mc;
        const char* Bds;
    };
    // The formulas count on this order: R1 to R3 are the first three items. With a direct cost of
    // 100, "gl" is 100 * 0.10 = 10, "sj" is (100 + 10) * 0.09 = 9.9 and the total is 119.9.
    for (const Item& item : {Item {"zjf", "直接费", "E1"}, Item {"gl", "管理费和利润", "R1*F1"},
             Item {"sj", "税金", "(R1+R2)*F2"}, Item {"hj", "合计", "R1+R2+R3"}}) {
        TSFRowItem* fyXm = b.FyXm(p.FyMbb, QString::fromUtf8(item.Mc), QString::fromLatin1(item.Bds));
        b.Set(fyXm, {{b.F().FyXm.Bh, QString::fromLatin1(item.Bh)}});
    }
    p.Fb = b.Fb(p.DwGc, QStringLiteral("0101"), QStringLiteral("土方工程"));
    p.Qd = b.Qd(p.Fb, QStringLiteral("010101001001"), {.Mc = QStringLiteral("挖一般土方"), .Dw = QStringLiteral("m3"), .Sl = 7});
    UseFeeTemplate(b, p.Qd, p.FyMbb);
    p.De = b.De(p.Qd, QStringLiteral("1-1"), {.Kind = int(dgkTj), .Mc = QStringLiteral("人工挖土方"), .Sl = 7});
    const auto& d = b.F().De;
    b.Set(p.De, {{d.Dw, QStringLiteral("m3")}, {d.SlExpr, QStringLiteral("7")}, {d.TzSl, 7.0}});
    // Price times content gives 60.4125, 341.163255 and 38.023596, all with more than two
    // decimals, so rounding the products changes them.
    p.R1 = AddPricedFxGlj(b, p.De, QStringLiteral("R1"), int(dgkRg), 112.5, 0.537, QStringLiteral("工日"));
    p.M1 = AddPricedFxGlj(b, p.De, QStringLiteral("M1"), int(dgkCl), 333.33, 1.0235, QStringLiteral("kg"));
    p.J1 = AddPricedFxGlj(b, p.De, QStringLiteral("J1"), int(dgkJx), 812.47, 0.0468, QStringLiteral("台班"));
    return p;
}
