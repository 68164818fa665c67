// Totals of a priced project worked out again from its entered rows.
#include "uPricingBottomUp.h"

#include "uAllMark.h"
#include "uPricingProjectBuilder_Fees.h"
#include "uPricingProjectBuilder_Totals.h"

#include <QHash>
#include <cmath>

// Every kind other than `dgkRg` and `dgkCl` falls through to `Jxf`, so no amount is dropped and
// `Sum` stays complete even for a row whose kind was never set.
void TKindAmounts::Add(int kind, double amount)
{
    (kind == int(dgkRg) ? Rgf : kind == int(dgkCl) ? Clf : Jxf) += amount;
}

TKindAmounts& TKindAmounts::operator+=(const TKindAmounts& other)
{
    Rgf += other.Rgf;
    Clf += other.Clf;
    Jxf += other.Jxf;
    return *this;
}

// With a direct cost of 100 at 0.10 and 0.09, the overhead is 10, the tax 110 * 0.09 = 9.9 and the
// total 119.9.
double BillTemplateTotal(double directCost, double overheadRate, double taxRate)
{
    const double overhead = directCost * overheadRate;
    const double tax = (directCost + overhead) * taxRate;
    return directCost + overhead + tax;
}

// With a direct cost of 100 and the default rates: overhead 10, profit 110 * 0.05 = 5.5, risk 1,
// subtotal 116.5, then 3.495 and 2.33 on the subtotal give 122.325 before tax and 133.33425 with
// it. It must stay in step with the formulas in `MakeGeneratedProjectCalculable`, or the
// comparison fails for every bill.
double GeneratedBillTotal(double directCost, const TBottomUpRates& rates)
{
    const double overhead = directCost * rates.BillOverhead;
    const double profit = (directCost + overhead) * rates.BillProfit;
    const double risk = directCost * rates.BillRisk;
    const double subtotal = directCost + overhead + profit + risk;
    const double beforeTax = subtotal + subtotal * rates.BillStatutory + subtotal * rates.BillSafety;
    return beforeTax + beforeTax * rates.BillTax;
}

void MakeGeneratedProjectCalculable(TFileDataHandler& fd, const TBottomUpRates& rates)
{
    TSFDataSet& ds = fd.sdFile();
    // The earlier state is kept and put back at the end, so a caller that had already disabled the
    // tasks finds them still disabled.
    const bool wasDisabled = ds.Tasks().DisableTask();
    ds.Tasks().SetDisableTask(true);
    const file_schema::TFields& f = fd.Fields();
    // A lambda cannot name itself, so it is handed in as `self`. Children are handled before the
    // row's own edit is opened, so a norm is never being edited while its contents are.
    const auto walk = [&](auto&& self, TSFRowItem* row) -> void {
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* child = row->GetChildren(i);
            self(self, child);
            const TFileObjType type = TdmlFileData::RowToFileType(child);
            if ((type != fotFxGlj && type != fotDe) || !ds.Edit(child))
                continue;
            if (type == fotFxGlj) {
                // Only capital R and C are matched: a code such as "C12" becomes `dgkCl`, and any
                // other first letter, lower case included, becomes `dgkJx`.
                const QChar letter = child->GetPropAsString(f.FxGlj.Bh).at(0);
                child->SetPropAsInteger(f.FxGlj.Kind, int(letter == u'R' ? dgkRg : letter == u'C' ? dgkCl : dgkJx));
                // The content the generator gave (a quarter per place below the norm), set again
                // with its adjusted content: the resource object's posts may have cleared it.
                const double hl = 0.25 * (child->Index() + 1);
                // For `Index()` 2 the content is 0.25 * 3 = 0.75. The expression text and both
                // numbers get the same value so that they agree; `RecomputeBottomUp` reads only
                // `TzHl`.
                child->SetPropAsString(f.FxGlj.HlExpr, QString::number(hl));
                child->SetPropAsFloat(f.FxGlj.Hl, hl);
                child->SetPropAsFloat(f.FxGlj.TzHl, hl);
            } else {
                child->SetPropAsInteger(f.De.Kind, int(dgkTj));
                // `BillAmounts` multiplies by `TzSl`, not by `Sl`, so the entered quantity has to
                // be copied over.
                child->SetPropAsFloat(f.De.TzSl, child->GetPropAsFloat(f.De.Sl));
            }
            ds.Post();
        }
    };
    walk(walk, fd.QtGc());
    for (int i = 0; i < fd.GljRoot()->Count(); ++i) {
        TSFRowItem* glj = fd.GljRoot()->GetChildren(i);
        ds.Edit(glj);
        // `RecomputeBottomUp` takes its prices from `Dj`, so the entered price must be there
        // before the two results can be compared.
        glj->SetPropAsFloat(f.Glj.Dj, glj->GetPropAsFloat(f.Glj.SrDj));
        ds.Post();
    }
    TPricingProjectBuilder b(fd);
    // Counts units across the whole project and is not reset for each `dx`, which keeps the DW and
    // QD names distinct: after a first project with two units, the next one starts at DW2.
    int u = 0;
    for (int i = 0; i < fd.QtGc()->Count(); ++i) {
        TSFRowItem* dx = fd.QtGc()->GetChildren(i);
        if (TdmlFileData::RowToFileType(dx) != fotDxGc)
            continue;
        AddLevelTemplate(b, dx, QStringLiteral("DX%1").arg(i), {{"hj", "合计", "E99"}});
        for (int j = 0; j < dx->Count(); ++j) {
            TSFRowItem* dw = dx->GetChildren(j);
            if (TdmlFileData::RowToFileType(dw) != fotDwGc)
                continue;
            // Divisions of 1000 at a tax of 0.09 give R2 = 90 and R3 = 1090, which
            // `RecomputeBottomUp` gets as `fbFx * (1 + rates.UnitTax)`.
            AddLevelTemplate(b, dw, QStringLiteral("DW%1").arg(u),
                {{"fbfx", "分部分项", "E10"}, {"sj", "税金", "R1*F1"}, {"hj", "合计", "R1+R2"}}, {{"F1", rates.UnitTax}});
            // The formulas below pick rates by these F numbers, which do not follow the order of
            // calculation: F2 is the tax, used only in the ninth row.
            TSFRowItem* mb = AddFeeTemplate(b, dw, QStringLiteral("QD%1").arg(u), QStringLiteral("清单"),
                QStringLiteral("default"),
                {{"F1", rates.BillOverhead}, {"F2", rates.BillTax}, {"F3", rates.BillProfit}, {"F4", rates.BillRisk},
                    {"F5", rates.BillStatutory}, {"F6", rates.BillSafety}});
            // R numbers are positions in this list, so adding or moving a row means renumbering
            // the formulas after it. R5 is the subtotal, R8 the total before tax and R10 the
            // bill's total, as in `GeneratedBillTotal`.
            const std::pair<const char*, const char*> items[] = {{"zjf", "E1"}, {"gl", "R1*F1"}, {"lr", "(R1+R2)*F3"},
                {"fx", "R1*F4"}, {"xj", "R1+R2+R3+R4"}, {"gf", "R5*F5"}, {"aq", "R5*F6"}, {"bhj", "R5+R6+R7"},
                {"sj", "R8*F2"}, {"hj", "R8+R9"}};
            for (const auto& item : items)
                b.Set(b.FyXm(mb, QString::fromLatin1(item.first), QString::fromLatin1(item.second)),
                    {{f.FyXm.Bh, QString::fromLatin1(item.first)}});
            ++u;
        }
    }
    AddLevelTemplate(b, fd.QtGc(), QStringLiteral("QT"), {{"hj", "合计", "E99"}});
    ds.Tasks().SetDisableTask(wasDisabled);
}

namespace {

// The working state of one recomputation. It holds the fields and rates by reference, so both must
// outlive it, and `prices` must be filled before the first bill is worked out.
struct TBottomUp {
    const file_schema::TFields& f;
    const TBottomUpRates& rates;
    QHash<QString, double> prices;
    TBottomUpTotals totals;

    // A bill's direct cost by kind: each norm's contents times the resource prices, times the
    // norm's quantity.
    TKindAmounts BillAmounts(TSFRowItem* qd) const
    {
        TKindAmounts bill;
        for (int i = 0; i < qd->Count(); ++i) {
            TSFRowItem* de = qd->GetChildren(i);
            if (TdmlFileData::RowToFileType(de) != fotDe)
                continue;
            TKindAmounts norm;
            // A content of 0.5 at a price of 20 gives 10, and a norm quantity of 3 makes that 30.
            // A code with no entry in `prices` counts as price 0 and adds nothing.
            for (int j = 0; j < de->Count(); ++j) {
                TSFRowItem* fx = de->GetChildren(j);
                if (TdmlFileData::RowToFileType(fx) == fotFxGlj)
                    norm.Add(int(fx->GetPropAsInteger(f.FxGlj.Kind)),
                        fx->GetPropAsFloat(f.FxGlj.TzHl) * prices.value(fx->GetPropAsString(f.FxGlj.Bh)));
            }
            bill += norm.Times(de->GetPropAsFloat(f.De.TzSl));
        }
        return bill;
    }
    // The bills' totals below `row` (divisions and their sub-divisions), summed.
    double BillsBelow(TSFRowItem* row)
    {
        // Each call appends the bills it meets to `totals.BillZj`, depth first, so a branch must
        // be visited only once. A row that is neither a bill nor has children adds 0.
        double sum = 0;
        for (int i = 0; i < row->Count(); ++i) {
            TSFRowItem* child = row->GetChildren(i);
            if (TdmlFileData::RowToFileType(child) == fotQd) {
                const double zj = GeneratedBillTotal(BillAmounts(child).Sum(), rates);
                totals.BillZj.push_back(zj);
                sum += zj;
            } else {
                sum += BillsBelow(child);
            }
        }
        return sum;
    }
    // "3" gives 3 and " 2.5 " gives 2.5; empty text, words, "0", "inf" and "nan" all give 1, so an
    // unusable copy count leaves the project counted once.
    static double CopiesOf(const QString& text)
    {
        bool ok = false;
        const double n = text.trimmed().toDouble(&ok);
        return ok && std::isfinite(n) && n != 0 ? n : 1;
    }
};

} // namespace

TBottomUpTotals RecomputeBottomUp(TFileDataHandler& fd, const TBottomUpRates& rates)
{
    TBottomUp up {fd.Fields(), rates, {}, {}};
    const file_schema::TFields& f = fd.Fields();
    TSFRowItem* glj = fd.GljRoot();
    up.prices.reserve(glj->Count());
    // When two resources share a code, the later one's price replaces the earlier one's.
    for (int i = 0; i < glj->Count(); ++i)
        up.prices.insert(glj->GetChildren(i)->GetPropAsString(f.Glj.Bh), glj->GetChildren(i)->GetPropAsFloat(f.Glj.Dj));
    TSFRowItem* qt = fd.QtGc();
    for (int i = 0; i < qt->Count(); ++i) {
        TSFRowItem* dx = qt->GetChildren(i);
        if (TdmlFileData::RowToFileType(dx) != fotDxGc)
            continue;
        double dxZj = 0;
        for (int j = 0; j < dx->Count(); ++j) {
            TSFRowItem* dw = dx->GetChildren(j);
            if (TdmlFileData::RowToFileType(dw) != fotDwGc)
                continue;
            double fbFx = 0;
            for (int k = 0; k < dw->Count(); ++k)
                if (TdmlFileData::RowToFileType(dw->GetChildren(k)) == fotFbFx)
                    fbFx += up.BillsBelow(dw->GetChildren(k));
            const double zj = fbFx * (1 + rates.UnitTax);
            up.totals.UnitZj.push_back(zj);
            dxZj += zj;
        }
        up.totals.DxGcZj.push_back(dxZj);
        // `DxGcZj` keeps the total of a single copy; the copy count enters only here. A project of
        // 1000 with 3 copies is listed as 1000 and adds 3000 to the group.
        up.totals.GroupHj += dxZj * TBottomUp::CopiesOf(dx->GetPropAsString(f.DxGc.Fys));
    }
    // Rounds to two places with halves away from zero: 1234.567 becomes 123457 / 100 = 1234.57.
    // `GroupHj` itself stays unrounded.
    up.totals.GroupZj = std::round(up.totals.GroupHj * 100) / 100;
    return up.totals;
}
