// The analysed-resource calculator: fee elements and rates of a resource row, the secondary
// analysis, the totals by mark and calculation mode, the extension elements of a resource under a
// division, and the resource's own fee table.
#include "uFxGljCalc.h"

#include "uCalcRates.h"
#include "uCalcRowEdit.h"
#include "uCalcRowValues.h"
#include "uFileDatahandle.h"

#include <cstring>

using file_schema::ClassId;

namespace {

// Writes a float field only when its value changes, so an unchanged total queues no
// recalculation of the rows above.
void SetFxGljFloat(TSFRowItem* row, TSFRowField* field, double value)
{
    // The comparison is of the stored bits, with no tolerance: a difference in the last digit is
    // written, and so is 0 over -0, while a NaN with the same bits counts as unchanged, which a
    // plain != would not give.
    const double old = row->GetPropAsFloat(field);
    if (std::memcmp(&old, &value, sizeof value) != 0)
        row->SetPropAsFloat(field, value);
}

} // namespace

// ---- elements and rates

double TFxGljCalc::Element(int n, TSFRowItem* row)
{
    TFileDataHandler* fd = TFileDataHandler::FileDataOfRow(row);
    if (!fd || row->SFClassDef() != fd->Class(ClassId::FxGlj))
        return TCalcBase::Element(n, row);
    // The price fields hold values per unit of NomHl. With Dj 100 and NomHl 2, element 1 is 200
    // without precision rules and 100 with them. CalcFee depends on this choice when it turns the
    // fee total into Zj and ZhDj, so the two must change together.
    const file_schema::TFxGljFields& fx = fd->Fields().FxGlj;
    // Without precision rules an element is the amount of the content actually used.
    const bool perContent = !fd->PrecControl() && !fd->FullPrecision();
    auto h = [&](TSFRowField* field) {
        const double value = row->GetPropAsFloat(field);
        return perContent ? value * row->GetPropAsFloat(fx.NomHl) : value;
    };
    switch (n) {
    case 1:
        return h(fx.Dj);
    case 2:
        return h(fx.Rgf);
    case 3:
    case 12:
        return h(fx.Clf);
    case 4:
    case 15:
        return h(fx.Jxf);
    case 5:
        return h(fx.Zcf);
    case 6:
        return h(fx.Sbf);
    case 7:
        return h(fx.Mmf);
    case 11:
        return h(fx.Rgs);
    case 16:
        return h(fx.YtWyf);
    case 17:
        return h(fx.SsWyf);
    case 18:
        return h(fx.JxJccf);
    case 19:
        return h(fx.GbzZlf);
    case 20:
        return h(fx.TfNjWyf);
    case 30:
        return h(fx.ScxSbf);
    // The reduced prices are built from parts that have all been through h, so both sides of each
    // subtraction are on the same basis. With Dj 100, YtWyf 5, SsWyf 3 and NomHl 2 this gives 200
    // - 10 - 6 = 184 without precision rules, and 92 with them.
    case 32:
        return h(fx.Dj) - h(fx.YtWyf) - h(fx.SsWyf);
    case 33:
        return h(fx.Jxf) - h(fx.YtWyf) - h(fx.SsWyf);
    case 34:
        return h(fx.Dj) - h(fx.YtWyf) - h(fx.SsWyf) - h(fx.JxJccf) - h(fx.GbzZlf);
    // From here down the stored value is returned as it is: NomHl is not applied in either mode,
    // unlike the elements above.
    case 42:
        return row->GetPropAsFloat(fx.Jj);
    case 43:
        return row->GetPropAsFloat(fx.JjRgf);
    case 74:
        return row->GetPropAsFloat(fx.JjClf);
    case 75:
        return row->GetPropAsFloat(fx.JjCgClf);
    case 76:
        return row->GetPropAsFloat(fx.SptWgClf);
    case 77:
        return row->GetPropAsFloat(fx.JjJxf);
    case 78:
        return row->GetPropAsFloat(fx.JjSbf);
    case 101:
        return row->GetPropAsFloat(fx.Gdf);
    case 102:
        return row->GetPropAsFloat(fx.Fmf);
    case 103:
        return row->GetPropAsFloat(fx.FJASbf);
    default:
        return TCalcBase::Element(n, row);
    }
}

double TFxGljCalc::GetFlValue(TSFRowItem* row, int n)
{
    // A custom rate is accepted on the result of GetCustomFl and not on its value, so a custom
    // rate of 0 still overrides the rate of the parent.
    double value = 0;
    if (GetCustomFl(row, QStringLiteral("F") + QString::number(n), value))
        return value;
    TFileDataHandler* fd = TFileDataHandler::FileDataOfRow(row);
    TSFRowItem* parent = row ? row->SFParent() : nullptr;
    if (!fd || !parent)
        return 0;
    // Only the direct parent is asked. A resource under a norm or under another resource has no
    // inherited rate here and gets 0.
    if (parent->SFClassDef() == fd->Class(ClassId::Qd))
        return calc_rates::GetQdFlValue(FCtx, parent, n);
    if (parent->SFClassDef() == fd->Class(ClassId::Fb))
        return calc_rates::GetFbFlValue(FCtx, parent, n);
    return 0;
}

// ---- tasks

bool TFxGljCalc::OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj)
{
    TCalcBase::OnBeginCalc(calcClass, tag, destObj);
    // The record lives in the calculator object, so it is cleared before any early return;
    // otherwise the sums of the previous task would leak into this one.
    FRecord = {};
    TSFRowItem* dest = FCtx.Dest;
    // A false result does not end the task: OnEndCalc still runs, and that is where the fee-table
    // task, which always returns false here, does its work.
    if (FCtx.ExtTag == 2 || calcClass != ctcDefault || !dest || !FCtx.FileData || dest->Count() == 0)
        return false;
    return dest->GetPropAsBoolean(FCtx.FileData->Fields().FxGlj.IsFxed);
}

void TFxGljCalc::OnCalcItem(TSBaseRowItem* curObj)
{
    auto* item = dynamic_cast<TSFRowItem*>(curObj);
    TFileDataHandler* fd = FCtx.FileData;
    if (!item || !fd || item->SFClassDef() != fd->Class(ClassId::FxGlj))
        return;
    const file_schema::TFxGljFields& fx = fd->Fields().FxGlj;
    const double nomHl = item->GetPropAsFloat(fx.NomHl);
    // Precision is applied to each product before it is added, so the price of a secondary
    // analysis is the sum of the adjusted lines and can differ slightly from the adjusted sum.
    FRecord.DjSum += fd->ValuePrecAsMidValue(nomHl * item->GetPropAsFloat(fx.Dj));
    FRecord.JjSum += fd->ValuePrecAsMidValue(nomHl * item->GetPropAsFloat(fx.Jj));
}

void TFxGljCalc::OnEndCalc(bool needDetail, int)
{
    TSFRowItem* fxGlj = FCtx.Dest;
    // A task of ext tag 2 writes nothing and queues nothing, so the fee-table task does not follow
    // it either.
    if (FCtx.ExtTag == 2 || !fxGlj || !FCtx.FileData || fxGlj->SFClassDef() != FCtx.FileData->Class(ClassId::FxGlj))
        return;
    if (FCtx.CalcClass == ctcDefault)
        CalcDefault(fxGlj, needDetail);
    else if (FCtx.CalcClass == ctcElse)
        CalcFee(fxGlj);
}

bool TFxGljCalc::MayPrice(TSFRowItem* fxGlj)
{
    return FCtx.ExtTag == 0 && !FCtx.FileData->HasRemoved(fxGlj);
}

void TFxGljCalc::CalcDefault(TSFRowItem* fxGlj, bool needDetail)
{
    TFileDataHandler& fd = *FCtx.FileData;
    TSFDataSet& ds = fd.sdFile();
    const file_schema::TFxGljFields& fx = fd.Fields().FxGlj;
    const QString bj = fxGlj->GetPropAsString(fx.Bj);
    // The mark alone decides this, and it is used twice: such a row gets zero totals below and
    // adds no extension elements to its division.
    const bool percentRow = IsZcSbMark(bj);

    calcrow::EditAndPost(ds, fxGlj, [&] {
        // The prices of a secondary analysis.
        if (needDetail && MayPrice(fxGlj)) {
            SetFxGljFloat(fxGlj, fx.BuiltUpDj, fd.ValuePrecAsDeJg(FRecord.DjSum));
            SetFxGljFloat(fxGlj, fx.BuiltUpJj, fd.ValuePrecAsDeJg(FRecord.JjSum));
        }
        double zj = 0;
        double jjZj = 0;
        // Both conditions are needed: a row of kind dgkMm keeps its amount once gmCalMm is among
        // its mark bits, and other kinds are not affected by that bit.
        const bool noMm = fxGlj->GetPropAsInteger(fx.Kind) == int(dgkMm)
            && !TGljMarks::FromBits(uint32_t(fxGlj->GetPropAsInteger(fx.GljMark))).Contains(gmCalMm);
        // A percentage row is priced by the norm; nursery stock is counted only when marked so.
        if (!percentRow && !noMm) {
            const double nomHl = fxGlj->GetPropAsFloat(fx.NomHl);
            const double dj = fxGlj->GetPropAsFloat(fx.Dj);
            const double jj = fxGlj->GetPropAsFloat(fx.Jj);
            // The product is the same in both branches and only the precision rule differs. A Dj
            // of 12.5 with a NomHl of 0.4 gives 5 before the rule is applied.
            if (fd.PrecFxGljAsDe(fxGlj)) {
                zj = fd.ValuePrecAsDeJg(dj * nomHl);
                jjZj = fd.ValuePrecAsDeJg(jj * nomHl);
            } else {
                zj = fd.ValuePrecAsMidValue(dj * nomHl);
                jjZj = fd.ValuePrecAsMidValue(jj * nomHl);
            }
        }
        // The totals are written outside the MayPrice test, so a removed resource gets them too. A
        // row skipped above has its old totals replaced by 0.
        SetFxGljFloat(fxGlj, fx.Zj, zj);
        SetFxGljFloat(fxGlj, fx.JjZj, jjZj);
    });

    TSFRowItem* parent = fxGlj->SFParent();
    // Only a resource directly under a division saves extension elements here.
    if (!percentRow && parent && parent->SFClassDef() == fd.Class(ClassId::Fb)) {
        AddJxFxValues(FRecord.ExtFyRec, fxGlj);
        SaveExtFyYs(FRecord.ExtFyRec, 1);
    }

    // Queued after the totals are posted, because the fee task may read Zj back in
    // WriteWithoutOwnFee. It carries the same ext tag, so MayPrice judges both tasks by the same
    // tag.
    TSFTaskRunner& runner = ds.Tasks();
    runner.PostCalc(fxGlj, ctcElse, runner.BuildCalcTag(FCtx.ExtTag, parent, fxGlj), false);
}

void TFxGljCalc::CalcFee(TSFRowItem* fxGlj)
{
    TFileDataHandler& fd = *FCtx.FileData;
    TSFDataSet& ds = fd.sdFile();
    const file_schema::TFxGljFields& fx = fd.Fields().FxGlj;
    const double nomHl = fxGlj->GetPropAsFloat(fx.NomHl);
    // The divisor for values per unit; a content of 0 divides by 1 and so leaves the amount
    // unchanged instead of giving infinity.
    const double q = nomHl != 0 ? nomHl : 1;

    TFybSums s;
    bool rowsSkipped = false;
    const bool own = CalcFyb(s, rowsSkipped, false);
    // A row whose fee table is not its own (a resource under a norm, or under a bill whose unit
    // prices are not built on norms) writes the values of a row without a fee calculation, in
    // both precision branches. So does a row that found no template: an empty fee table would
    // otherwise price the resource at 0.
    TSFRowItem* fyb = fxGlj->QueryAggObj(fx.Fyb);
    if (!own || !fyb || fyb->Count() == 0) {
        WriteWithoutOwnFee(fxGlj, q);
        return;
    }

    // With precision rules Element gave values per unit, so the fee total is already a unit price.
    // With Dj 100, NomHl 2 and fees of 20 percent, Value is 120, which goes to ZhDj, and Zj
    // becomes 120 x 2 = 240.
    if (fd.PrecControl() || fd.FullPrecision()) {
        calcrow::EditAndPost(ds, fxGlj, [&] {
            if (!MayPrice(fxGlj))
                return;
            SetFxGljFloat(fxGlj, fx.ZhDj, fd.ValuePrecAsDeJg(s.Value));
            SetFxGljFloat(fxGlj, fx.GlfLr, fd.ValuePrecAsDeJg(s.GlfLr));
            SetFxGljFloat(fxGlj, fx.GfFy, fd.ValuePrecAsDeJg(s.GfFy));
            SetFxGljFloat(fxGlj, fx.YlBxf, fd.ValuePrecAsDeJg(s.Gf1));
            SetFxGljFloat(fxGlj, fx.SyBxf, fd.ValuePrecAsDeJg(s.Gf2));
            SetFxGljFloat(fxGlj, fx.YlBxf_, fd.ValuePrecAsDeJg(s.Gf3));
            SetFxGljFloat(fxGlj, fx.GsBxf, fd.ValuePrecAsDeJg(s.Gf4));
            SetFxGljFloat(fxGlj, fx.ZfGjj, fd.ValuePrecAsDeJg(s.ZfGjj));
            SetFxGljFloat(fxGlj, fx.SjFy, fd.ValuePrecAsDeJg(s.SjFy));
            // The part of the price left without GfFy and SjFy: a Value of 120 with 8 and 10 gives
            // 102. The subtraction is done on the raw sums, and precision is applied once to the
            // result.
            SetFxGljFloat(fxGlj, fx.CsfJs, fd.ValuePrecAsDeJg(s.Value - s.GfFy - s.SjFy));
        });
        // The total follows the composite unit price.
        calcrow::EditAndPost(ds, fxGlj, [&] {
            SetFxGljFloat(
                fxGlj, fx.Zj, fd.ValuePrecAsDeJg(fxGlj->GetPropAsFloat(fx.ZhDj) * fxGlj->GetPropAsFloat(fx.NomHl)));
        });
        return;
    }

    // Without precision rules Element already included the content, so Value is the whole amount:
    // 240 in the same example. It goes to Zj as it is, and the unit values below are divided by q,
    // giving a ZhDj of 240 / 2 = 120.
    calcrow::EditAndPost(ds, fxGlj, [&] { SetFxGljFloat(fxGlj, fx.Zj, s.Value); });
    calcrow::EditAndPost(ds, fxGlj, [&] {
        if (!MayPrice(fxGlj))
            return;
        SetFxGljFloat(fxGlj, fx.GlfLr, s.GlfLr / q);
        SetFxGljFloat(fxGlj, fx.CsfJs, (s.Value - s.GfFy - s.SjFy) / q);
        SetFxGljFloat(fxGlj, fx.ZhDj, s.Value / q);
    });
}

void TFxGljCalc::WriteWithoutOwnFee(TSFRowItem* fxGlj, double q)
{
    TFileDataHandler& fd = *FCtx.FileData;
    TSFDataSet& ds = fd.sdFile();
    const file_schema::TFxGljFields& fx = fd.Fields().FxGlj;
    if (!MayPrice(fxGlj))
        return;
    calcrow::EditAndPost(ds, fxGlj, [&] {
        // Zj is the total the default task wrote, brought back to one unit: 240 with a q of 2
        // gives 120.
        SetFxGljFloat(fxGlj, fx.CsfJs, fxGlj->GetPropAsFloat(fx.Zj) / q);
        // The zeros clear what an earlier fee calculation may have left on the row.
        SetFxGljFloat(fxGlj, fx.GlfLr, 0);
        SetFxGljFloat(fxGlj, fx.ZhDj, 0);
    });
}
