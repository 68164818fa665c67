// The bill-item calculator: children summed by kind, the fee table, the bill's result fields and
// the road-works fee bills.
#include "uQdCalc.h"

#include "uCalcRates.h"
#include "uCalcRowEdit.h"
#include "uCalcRowValues.h"
#include "uFileDatahandle.h"

using file_schema::ClassId;

int FyQdStage(TGlFyQdKind kind)
{
    // EndFeeBill works a bill out only while the task's ExtTag is below this stage, so later kinds
    // can still follow the earlier ones. Kinds that get 0 are not worked out by it.
    switch (kind) {
    case fqkQtFy:
        return 3;
    case fqkAqScf:
        return 4;
    case fqkYqx:
    case fqkSzx:
        return 5;
    default:
        return 0;
    }
}

namespace {

// AddFxGlj counts a labour resource's quantity as labour days only when its unit is exactly this
// text.
const QString QdLabourUnit = QStringLiteral("工日");

// Sets the handler's fee-bill stage for the life of one fee-bill expression.
class TQdCalcTagScope {
public:
    TQdCalcTagScope(TFileDataHandler& fd, uint16_t tag)
        : FFd(fd)
    {
        FFd.QdCalcTag = tag;
    }
    // The tag returns to 0, not to the value it had before, so these scopes must not be nested.
    ~TQdCalcTagScope() { FFd.QdCalcTag = 0; }
    // A copy would clear the tag when it is destroyed, while the original still needs it.
    TQdCalcTagScope(const TQdCalcTagScope&) = delete;
    TQdCalcTagScope& operator=(const TQdCalcTagScope&) = delete;

private:
    TFileDataHandler& FFd;
};

} // namespace

// ---- elements and rates

double TQdCalc::Element(int n, TSFRowItem* row)
{
    switch (n) {
    case 1:
        return calcrow::FloatOf(row, QStringLiteral("Zjf"));
    case 2:
        return calcrow::FloatOf(row, QStringLiteral("Rgf"));
    case 3:
        return calcrow::FloatOf(row, QStringLiteral("Clf"));
    case 4:
        return calcrow::FloatOf(row, QStringLiteral("Jxf"));
    case 5:
        return calcrow::FloatOf(row, QStringLiteral("Zcf"));
    case 6:
        return calcrow::FloatOf(row, QStringLiteral("Sbf"));
    case 7:
        return calcrow::FloatOf(row, QStringLiteral("Mmf"));
    case 11:
        return calcrow::FloatOf(row, QStringLiteral("Rgs"));
    case 86:
        return calcrow::FloatOf(row, QStringLiteral("ClZgj"));
    default:
        return TCalcBase::Element(n, row);
    }
}

double TQdCalc::GetFlValue(TSFRowItem* row, int n)
{
    // A custom rate wins whenever the lookup succeeds, even if its value is 0; the standard rate
    // is only the fallback. For n = 3 the custom name is "F3".
    double value = 0;
    if (GetCustomFl(row, QStringLiteral("F") + QString::number(n), value))
        return value;
    return calc_rates::GetQdFlValue(FCtx, row, n);
}

// ---- task protocol

bool TQdCalc::OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj)
{
    const bool result = TCalcBase::OnBeginCalc(calcClass, tag, destObj);
    // Sums and fee kind start afresh for each task, before any early exit, so nothing of the
    // previous bill reaches the next one.
    FRecord = {};
    FIsFyQd = fqkNone;
    TFileDataHandler* fd = FCtx.FileData;
    FCalcMode1 = fd && fd->IsCalcMode1();
    FZhDjOnDe = fd && fd->ZhDjOnDe();
    if (FCtx.ExtTag == 2 || !fd || !FCtx.Dest)
        return false;
    FIsFyQd = fd->IsFyQd(FCtx.Dest);
    // A fee bill takes its amount from an expression in EndFeeBill, not from its children, so
    // there is nothing to sum. OnEndCalc ignores its needDetail argument and relies on FIsFyQd
    // instead.
    if (FIsFyQd != fqkNone)
        return false;
    return result;
}

void TQdCalc::OnCalcItem(TSBaseRowItem* curObj)
{
    auto* row = dynamic_cast<TSFRowItem*>(curObj);
    TFileDataHandler* fd = FCtx.FileData;
    if (FCtx.CalcClass != ctcDefault || !row || !fd || fd->HasRemoved(row))
        return;
    // Rows of other classes under a bill carry no cost of the bill.
    const TFileObjType type = TdmlFileData::RowToFileType(row);
    if (type == fotDe)
        AddDe(row);
    else if (type == fotFxGlj)
        AddFxGlj(row);
}

void TQdCalc::AddDe(TSFRowItem* de)
{
    TFileDataHandler& fd = *FCtx.FileData;
    const file_schema::TDeFields& fs = fd.Fields().De;
    // Each product is rounded before it is added, so the totals are sums of rounded parts. The
    // rounding depends on the calculation mode and must match that of AddFxGlj, whose results go
    // into the same sums.
    auto part = [&](double x) { return FCalcMode1 ? fd.ValuePrecAsQdRCJMidValue(x) : fd.ValuePrecAsMidValue(x); };
    auto val = [de](TSFRowField* field) { return de->GetPropAsFloat(field); };
    TQdCalcRec& r = FRecord;

    // AsQdHl gives amounts per unit of the bill, NomSl amounts for the whole bill. EndOrdinaryBill
    // depends on this choice when it decides whether to multiply by the bill's quantity.
    const double p = !FCalcMode1 && FZhDjOnDe ? val(fs.AsQdHl) : val(fs.NomSl);
    r.Rgs += part(val(fs.Rgs) * p);
    r.Rgf += part(val(fs.Rgf) * p);
    // Clf includes Zcf. Rounding the two shares separately keeps the Zcf share inside Clf equal to
    // what goes into r.Zcf: with Clf 10, Zcf 4 and p 2 this adds 12 + 8, and 8 to Zcf.
    if (FCalcMode1)
        r.Clf += part(part(val(fs.Clf) - val(fs.Zcf)) * p) + part(val(fs.Zcf) * p);
    else
        r.Clf += part(val(fs.Clf) * p);
    r.Jxf += part(val(fs.Jxf) * p);
    r.Zcf += part(val(fs.Zcf) * p);
    r.Sbf += part(val(fs.Sbf) * p);
    r.Mmf += part(val(fs.Mmf) * p);
    r.QtClf += part(val(fs.QtClf) * p);
    r.QtJxf += part(val(fs.QtJxf) * p);
    r.ZyClf += part(val(fs.ZyClf) * p);
    r.GlFcf += part(val(fs.GlFcf) * p);
    // Unit price parts are taken from the children only in this mode; otherwise the price comes
    // from the fee table.
    if (FZhDjOnDe)
        AddQdUnitPriceParts(de, p);
    if (TSFRowItem* ext = de->QueryAggObj(fs.ExtFyYs))
        AddExtFyhValues(r.ExtFyRec, ext, 1, p == 0);
}

void TQdCalc::AddFxGlj(TSFRowItem* fxGlj)
{
    TFileDataHandler& fd = *FCtx.FileData;
    const file_schema::TFxGljFields& fs = fd.Fields().FxGlj;
    auto part = [&](double x) { return FCalcMode1 ? fd.ValuePrecAsQdRCJMidValue(x) : fd.ValuePrecAsMidValue(x); };
    auto val = [fxGlj](TSFRowField* field) { return fxGlj->GetPropAsFloat(field); };
    TQdCalcRec& r = FRecord;

    // The same choice of quantity as in AddDe, so that both kinds of children add up on one basis.
    const double p = !FCalcMode1 && FZhDjOnDe ? val(fs.AsQdHl) : val(fs.NomHl);
    double a = val(fs.Dj) * p;
    if (FCalcMode1)
        a = fd.Ztb_FormatJg(a);
    switch (TDeGljKind(fxGlj->GetPropAsInteger(fs.Kind))) {
    case dgkRg:
        r.Rgf += part(a);
        if (fxGlj->GetPropAsString(fs.Dw) == QdLabourUnit)
            r.Rgs += fd.ValuePrecAsDeSl(p);
        break;
    case dgkCl:
        // Temp carries the rounded amount to AddQdZyCl, so it has to be set just before each of
        // those calls.
        r.Temp = part(a);
        r.Clf += r.Temp;
        r.GlFcf += part(val(fs.GlFcf) * p);
        AddQdZyCl(fxGlj);
        break;
    case dgkJx:
        r.Jxf += part(a);
        if (TSFRowItem* ext = fxGlj->QueryAggObj(fs.ExtFyYs))
            AddExtFyhValues(r.ExtFyRec, ext, 1, p == 0);
        break;
    // This amount goes into both Zcf and Clf, which keeps Clf inclusive of Zcf as in AddDe.
    // Equipment (dgkSb) and dgkMm amounts stay out of Clf.
    case dgkZc:
        r.Temp = part(a);
        r.Zcf += r.Temp;
        r.Clf += r.Temp;
        AddQdZyCl(fxGlj);
        break;
    case dgkSb:
        r.Temp = part(a);
        r.Sbf += r.Temp;
        AddQdZyCl(fxGlj);
        break;
    case dgkMm:
        // Outside calculation mode 1 the amount comes from the resource's own Mmf field, not from
        // its price.
        r.Temp = FCalcMode1 ? part(a) : part(val(fs.Mmf) * p);
        r.Mmf += r.Temp;
        AddQdZyCl(fxGlj);
        break;
    default:
        break;
    }
    if (FZhDjOnDe)
        AddQdUnitPriceParts(fxGlj, p);
}

void TQdCalc::AddQdZyCl(TSFRowItem* fxGlj)
{
    if (FRecord.Temp != 0 && fxGlj->GetPropAsBoolean(FCtx.FileData->Fields().FxGlj.IsZyCl))
        FRecord.ZyClf += FRecord.Temp;
}

void TQdCalc::AddQdUnitPriceParts(TSFRowItem* child, double p)
{
    TFileDataHandler& fd = *FCtx.FileData;
    auto part = [&](double x) { return FCalcMode1 ? fd.ValuePrecAsQdRCJMidValue(x) : fd.ValuePrecAsMidValue(x); };
    // Fields are read by name because the child may be a norm or a resource, and their field sets
    // differ.
    auto val = [child](const QString& name) { return calcrow::FloatOf(child, name); };
    TQdCalcRec& r = FRecord;
    r.GlfLr += part(val(QStringLiteral("GlfLr")) * p);
    r.ZfGjj += part(val(QStringLiteral("ZfGjj")) * p);
    r.GfFy += part(val(QStringLiteral("GfFy")) * p);
    r.SjFy += part(val(QStringLiteral("SjFy")) * p);
    r.YlBxf += part(val(QStringLiteral("YlBxf")) * p);
    r.SyBxf += part(val(QStringLiteral("SyBxf")) * p);
    r.YlBxf_ += part(val(QStringLiteral("YlBxf_")) * p);
    r.GsBxf += part(val(QStringLiteral("GsBxf")) * p);
    // Mode 1 gathers the total of the bill in ZhHj, the other mode a unit price in ZhDj;
    // EndOrdinaryBill reads the one that belongs to the mode.
    if (FCalcMode1)
        r.ZhHj += fd.ValuePrecAsQdMidValue(val(QStringLiteral("ZhDj")) * p);
    else
        r.ZhDj += fd.ValuePrecAsMidValue(val(QStringLiteral("ZhDj")) * p);
    r.CsfJs += part(fd.GetZmCsfJs(child) * p);
}

void TQdCalc::OnEndCalc(bool, int)
{
    TSFRowItem* qd = FCtx.Dest;
    TFileDataHandler* fd = FCtx.FileData;
    if (FCtx.ExtTag == 2 || !qd || !fd || TdmlFileData::RowToFileType(qd) != fotQd)
        return;
    // One bill passes through here in separate tasks: the default task writes the sums and queues
    // the ctcElse task for the fee table, while ctcAggFields picks up a total from the resource
    // summary.
    switch (FCtx.CalcClass) {
    case ctcAggFields:
        EndAggFields();
        break;
    case ctcElse:
        EndFeeTable();
        break;
    case ctcDefault:
        if (FIsFyQd != fqkNone)
            EndFeeBill();
        else
            EndOrdinaryBill();
        break;
    default:
        break;
    }
}

bool TQdCalc::CanSetQdPrice(TSFRowItem* qd)
{
    return !FCtx.FileData->PriceLocked(qd) && !FCtx.FileData->HasRemoved(qd);
}

void TQdCalc::QueueFeeTable()
{
    TSFRowItem* qd = FCtx.Dest;
    TSFTaskRunner& runner = FCtx.FileData->sdFile().Tasks();
    // The fee table runs as a task of its own. FRecord is cleared when that task begins, so
    // EndFeeTable cannot use the children's sums and must fill what it needs from the fee rows.
    runner.PostCalc(qd, ctcElse, runner.BuildCalcTag(FCtx.ExtTag, qd->SFParent(), qd), false);
}

void TQdCalc::EndAggFields()
{
    TFileDataHandler& fd = *FCtx.FileData;
    TSFRowItem* qd = FCtx.Dest;
    // Only the task for the GljLb class matters. The copied total lands in ClZgj, the field that
    // Element returns for number 86.
    if (FCtx.Tag != fd.Class(ClassId::GljLb)->ClassId())
        return;
    TSFRowItem* gljHz = qd->QueryAggObj(fd.Fields().Qd.GljHz);
    if (!gljHz)
        return;
    const double zgjClf = calcrow::FloatOf(gljHz, QStringLiteral("ZgjClf"));
    calcrow::EditAndPost(fd.sdFile(), qd, [&] { qd->SetPropAsFloat(fd.Fields().Qd.ClZgj, zgjClf); });
}

void TQdCalc::EndFeeTable()
{
    TFybSums sums;
    if (FZhDjOnDe) {
        // The fee rows are mirrored from the template; the prices come from the norms.
        bool rowsSkipped = true;
        CalcFyb(sums, rowsSkipped, false);
        return;
    }
    bool rowsSkipped = false;
    // If the fee table gives no result, the bill keeps its present prices.
    if (!CalcFyb(sums, rowsSkipped, false))
        return;
    FRecord.ZhHj = sums.Value;
    FRecord.GlfLr = sums.GlfLr;
    WriteQdResult(sums.GfFy, sums.SjFy);
}

void TQdCalc::WriteQdResult(double gfFy, double sjFy)
{
    TFileDataHandler& fd = *FCtx.FileData;
    const file_schema::TQdFields& fs = fd.Fields().Qd;
    TSFRowItem* qd = FCtx.Dest;
    // The rounded quantity is used for the division and the multiplication alike.
    const double s = fd.FormatQdSl(qd->GetPropAsFloat(fs.Sl));
    const bool canPrice = CanSetQdPrice(qd);
    calcrow::EditAndPost(fd.sdFile(), qd, [&] {
        const double zhHj = FRecord.ZhHj;
        // The amount is recomputed from the rounded unit price afterwards. With a total of 100, a
        // quantity of 3 and two decimals, the price is 33.33 and the amount ends as 99.99. A bill
        // whose price may not be set keeps its price, and its amount still follows the quantity.
        // With quantity 0 the price takes the whole total and the amount becomes 0.
        if (canPrice) {
            qd->SetPropAsFloat(fs.Zj, zhHj);
            qd->SetPropAsFloat(fs.ZhDj, fd.Ztb_FormatJg(s != 0 ? zhHj / s : zhHj));
        }
        qd->SetPropAsFloat(fs.GlfLr, fd.Ztb_FormatJg(FRecord.GlfLr));
        qd->SetPropAsFloat(fs.Zj, fd.Ztb_FormatJg(qd->GetPropAsFloat(fs.ZhDj) * s));
        qd->SetPropAsFloat(fs.CsfJs, fd.Ztb_FormatJg(qd->GetPropAsFloat(fs.Zj) - gfFy - sjFy));
    });
}

void TQdCalc::EndFeeBill()
{
    TFileDataHandler& fd = *FCtx.FileData;
    TSFRowItem* qd = FCtx.Dest;
    const int stage = FyQdStage(FIsFyQd);
    // A bill of stage 4 is worked out for tags 0 to 3 and left alone from 4 on, which stops its
    // own amount from triggering it again.
    if (FCtx.ExtTag >= stage)
        return;
    const file_schema::TQdFields& fs = fd.Fields().Qd;
    // The stage holds through the bill's post too: the totals above it are worked out again in
    // that stage, which recalculates only the fee bills of later stages among the bills based on
    // them, so that a fee bill's own amount never sets it off again.
    TQdCalcTagScope tagScope(fd, uint16_t(FCtx.ExtTag == 0 ? 3 : stage));
    double value = 0;
    // An expression that does not evaluate counts 0 and leaves a diagnostic entry.
    CalcFyExpr(qd, qd->GetPropAsString(fs.FyJs), value);
    // The rate is a percentage: an expression value of 2000 at a rate of 1.5 gives 30.
    FRecord.ZhHj = value * qd->GetPropAsFloat(fs.FyFl) * 0.01;
    WriteQdResult(0, 0);
}

void TQdCalc::EndOrdinaryBill()
{
    TFileDataHandler& fd = *FCtx.FileData;
    const file_schema::TQdFields& fs = fd.Fields().Qd;
    TSFDataSet& ds = fd.sdFile();
    TSFRowItem* qd = FCtx.Dest;
    const TQdCalcRec& r = FRecord;
    auto J = [&](double x) { return fd.Ztb_FormatJg(x); };
    auto set = [qd](TSFRowField* field, double value) { qd->SetPropAsFloat(field, value); };
    auto get = [qd](TSFRowField* field) { return qd->GetPropAsFloat(field); };

    // A bill that is no longer a fee bill loses its leftover expression; testing first avoids a
    // needless post.
    if (!qd->GetPropAsString(fs.FyJs).isEmpty())
        calcrow::EditAndPost(ds, qd, [&] { qd->SetPropAsString(fs.FyJs, QString()); });

    const double s = fd.FormatQdSl(get(fs.Sl));
    const bool canPrice = CanSetQdPrice(qd);
    if (FZhDjOnDe) {
        // In mode 1 the sums already cover the whole bill, so the factor is 1, or 0 to blank the
        // parts when there is no quantity. Otherwise they are per unit: 12.5 at quantity 10 is
        // stored as 125.
        const double f = FCalcMode1 ? (s != 0 ? 1 : 0) : s;
        // The order inside this edit matters: FZyClf reads back Clf, Sbf, Mmf and ZyClf, and the
        // final Zj reads back ZhDj, so those must be set first.
        calcrow::EditAndPost(ds, qd, [&] {
            const std::pair<TSFRowField*, double> parts[] = {{fs.Rgf, r.Rgf}, {fs.Rgs, r.Rgs}, {fs.Clf, r.Clf},
                {fs.Jxf, r.Jxf}, {fs.Zcf, r.Zcf}, {fs.Sbf, r.Sbf}, {fs.Mmf, r.Mmf}, {fs.QtClf, r.QtClf},
                {fs.QtJxf, r.QtJxf}, {fs.GlFcf, r.GlFcf}, {fs.ZfGjj, r.ZfGjj}, {fs.GfFy, r.GfFy}, {fs.SjFy, r.SjFy},
                {fs.YlBxf, r.YlBxf}, {fs.SyBxf, r.SyBxf}, {fs.YlBxf_, r.YlBxf_}, {fs.GsBxf, r.GsBxf}};
            for (const auto& part : parts)
                set(part.first, J(part.second * f));
            set(fs.RgPjDj, r.Rgs != 0 ? J(r.Rgf / r.Rgs) : 0);
            set(fs.WjjClfHj, J(J(r.Zcf + r.Sbf + r.Mmf) * f));
            // Zcf is absent from this sum because Clf already contains it.
            if (canPrice)
                set(fs.Dj, J(r.Rgf) + J(r.Jxf) + J(r.Clf + r.Sbf + r.Mmf));
            set(fs.ZyClf, J(J(r.ZyClf) * f));
            set(fs.FZyClf, J(get(fs.Clf) + get(fs.Sbf) + get(fs.Mmf) - get(fs.ZyClf)));
            set(fs.GlfLr, J(r.GlfLr * f));
            if (canPrice) {
                if (FCalcMode1) {
                    set(fs.Zj, r.ZhHj);
                    set(fs.ZhDj, J(s != 0 ? r.ZhHj / s : r.ZhHj));
                } else {
                    set(fs.ZhDj, J(r.ZhDj));
                }
            }
            set(fs.Zj, J(get(fs.ZhDj) * s));
            set(fs.CsfJs, r.CsfJs != 0 && fd.ZhDjKind() != zdkStd ? J(r.CsfJs * f) : get(fs.Zj));
        });
    } else {
        // The sums are whole-bill amounts here and need no factor. ZhDj and Zj are not touched;
        // the fee table task sets them.
        calcrow::EditAndPost(ds, qd, [&] {
            const std::pair<TSFRowField*, double> parts[] = {{fs.Rgf, r.Rgf}, {fs.Rgs, r.Rgs}, {fs.Clf, r.Clf},
                {fs.Jxf, r.Jxf}, {fs.Zcf, r.Zcf}, {fs.Sbf, r.Sbf}, {fs.Mmf, r.Mmf}, {fs.QtClf, r.QtClf},
                {fs.QtJxf, r.QtJxf}, {fs.GlFcf, r.GlFcf}};
            for (const auto& part : parts)
                set(part.first, part.second);
            set(fs.RgPjDj, r.Rgs != 0 ? J(r.Rgf / r.Rgs) : 0);
            set(fs.WjjClfHj, J(r.Zcf + r.Sbf + r.Mmf));
            // With quantity 0 or a locked price the old Dj stays, which also avoids a division by
            // zero.
            if (s != 0 && canPrice)
                set(fs.Dj, (r.Rgf + r.Clf + r.Jxf + r.Sbf + r.Mmf) / s);
            set(fs.ZyClf, J(r.ZyClf));
            set(fs.FZyClf, J(get(fs.Clf) + get(fs.Sbf) + get(fs.Mmf) - get(fs.ZyClf)));
        });
    }
    // Queued in both modes: without FZhDjOnDe this task produces the price, with it only the fee
    // rows are brought up to date.
    QueueFeeTable();
    SaveExtFyYs(r.ExtFyRec, 1);
}
