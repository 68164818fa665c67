// The norm calculator: resources summed by kind, percentage rows, fee-coefficient details,
// super-height amounts, composite norms, the norm's prices and its own fee table.
#include "uFxDeCalc.h"

#include "uCalcRates.h"
#include "uCalcRowEdit.h"
#include "uCalcRowValues.h"
#include "uFileDatahandle.h"

using file_schema::ClassId;

namespace {

// AddFxGlj compares the unit text exactly with this one: a dgkRg resource in another unit still
// adds its cost to Rgf but nothing to Rgs.
const QString DeLabourUnit = QStringLiteral("工日");

bool MarkHolds(TSFRowItem* row, TSFRowField* bj, char32_t mark)
{
    return row && bj && HasMarkChar(mark, row->GetPropAsString(bj));
}

TDeGljKind DeKindOf(TSFRowItem* row)
{
    return TDeGljKind(int(calcrow::FloatOf(row, QStringLiteral("Kind"))));
}

// What an analysed resource reads from its resource row: the mark text, the unit and the
// main-material flag. The three look up the same row by the code, which is found once.
struct TFxGljLookups {
    QString Bj;
    QString Dw;
    bool IsZyCl = false;
};

// Follows the lookup of Bj once and reads Dw and IsZyCl from the same resource row if their key
// fields match. A value that cannot be read that way comes from the row itself.
TFxGljLookups ReadFxGljLookups(TSFRowItem* row, const file_schema::TFxGljFields& fs)
{
    TFxGljLookups values;
    TSFRowItem* glj = fs.Bj->FieldOption() == rfoLookup ? static_cast<TSFRowItem*>(fs.Bj->GetLookupObj(row)) : nullptr;
    TSFRowField* bjResult = glj ? fs.Bj->FindLookupResultField(glj->ClassDef()) : nullptr;
    if (!bjResult)
        glj = nullptr;
    // The resource row's own field for a lookup field of the same key; the row's value otherwise.
    auto resultOf = [&](TSFRowField* field) -> TSFRowField* {
        return glj && field->FieldOption() == rfoLookup && field->LookupKeyFields() == fs.Bj->LookupKeyFields()
            ? field->FindLookupResultField(glj->ClassDef())
            : nullptr;
    };
    values.Bj = glj ? glj->GetPropAsString(bjResult) : row->GetPropAsString(fs.Bj);
    TSFRowField* dw = resultOf(fs.Dw);
    values.Dw = dw ? glj->GetPropAsString(dw) : row->GetPropAsString(fs.Dw);
    TSFRowField* isZyCl = resultOf(fs.IsZyCl);
    values.IsZyCl = isZyCl ? glj->GetPropAsBoolean(isZyCl) : row->GetPropAsBoolean(fs.IsZyCl);
    return values;
}

} // namespace

// ---- elements and rates

double TFxDeCalc::Element(int n, TSFRowItem* row)
{
    TFileDataHandler* fd = FCtx.FileData;
    if (!row || !fd || TdmlFileData::RowToFileType(row) != fotDe)
        return TCalcBase::Element(n, row);
    const file_schema::TDeFields& fs = fd->Fields().De;
    auto v = [row](TSFRowField* field) { return row->GetPropAsFloat(field); };
    const bool prec = fd->PrecControl() || fd->FullPrecision();
    // In either precision mode the factor is 1 and the elements are unit amounts; otherwise NomSl
    // multiplies them up. Rgf 12 with NomSl 5 makes element 2 either 12 or 60.
    const double q = prec ? 1 : v(fs.NomSl);
    switch (n) {
    case 1:
        // Dj includes ScxSbf, which WriteDePrices adds in, so it is taken out here; element 30
        // delivers it separately.
        return prec ? v(fs.Dj) - v(fs.ScxSbf) : v(fs.Zjf);
    case 2:
        return v(fs.Rgf) * q;
    case 3:
        return v(fs.Clf) * q;
    case 4:
        return v(fs.Jxf) * q;
    case 5:
        return v(fs.Zcf) * q;
    case 6:
        return v(fs.Sbf) * q;
    case 7:
        return v(fs.Mmf) * q;
    case 8:
    case 13:
        return v(fs.QtClf) * q;
    case 9:
    case 14:
        return v(fs.QtJxf) * q;
    case 11:
        return v(fs.Rgs) * q;
    case 12:
        return (FDwGcKind == dgkFx ? v(fs.Clf) - v(fs.QtClf) : v(fs.ZyClf)) * q;
    case 15:
        return (v(fs.Jxf) - v(fs.QtJxf)) * q;
    case 16:
        return v(fs.YtWyf) * q;
    case 17:
        return v(fs.SsWyf) * q;
    case 18:
        return v(fs.JxJccf) * q;
    case 19:
        return v(fs.GbzZlf) * q;
    case 20:
        return v(fs.TfNjWyf) * q;
    case 30:
        return v(fs.ScxSbf) * q;
    case 32:
        // Derived elements call Element again instead of reading fields, so their parts arrive
        // with the right scaling. Element 1 at 100, 16 at 5 and 17 at 3 give 92.
        return Element(1, row) - Element(16, row) - Element(17, row);
    case 33:
        return Element(4, row) - Element(16, row) - Element(17, row);
    case 34:
        return Element(1, row) - Element(16, row) - Element(17, row) - Element(18, row) - Element(19, row);
    case 42:
        return v(fs.Jj) * q;
    case 43:
        return v(fs.JjRgf);
    case 74:
        return v(fs.JjClf);
    case 75:
        return v(fs.JjClf) - v(fs.JjSptWgClf);
    case 76:
        return v(fs.JjSptWgClf);
    case 77:
        return v(fs.JjJxf);
    case 78:
        return v(fs.JjSbf);
    case 86: {
        double value = 0;
        CalcMarkedSum(4, value, [fd](TSFRowItem* fxGlj) { return fd->IsZbCl(fxGlj); });
        return value;
    }
    case 101:
        return v(fs.Gdf);
    case 102:
        return v(fs.Fmf);
    case 103:
        return v(fs.FJASbf);
    case 109:
        return v(fs.SzDlXuf);
    default:
        return TCalcBase::Element(n, row);
    }
}

// A custom rate of the row itself wins, sought under F and the number, such as F3 for n = 3.
// Without one the type of the parent picks the rate source, and a parent that is neither fotQd nor
// fotFb gives 0.
double TFxDeCalc::GetFlValue(TSFRowItem* row, int n)
{
    double value = 0;
    if (GetCustomFl(row, QStringLiteral("F") + QString::number(n), value))
        return value;
    TSFRowItem* parent = row ? row->SFParent() : nullptr;
    switch (TdmlFileData::RowToFileType(parent)) {
    case fotQd:
        return calc_rates::GetQdFlValue(FCtx, parent, n);
    case fotFb:
        return calc_rates::GetFbFlValue(FCtx, parent, n);
    default:
        return 0;
    }
}

// ---- helpers

bool TFxDeCalc::CanSetDePrice()
{
    TFileDataHandler* fd = FCtx.FileData;
    // Guards the unit prices in WriteDePrices, EndMix and EndFeeTable. The first two still write
    // the total Zj when this is false, so a locked price keeps following its quantity.
    return fd && FCtx.Dest && !fd->PriceLocked(FCtx.Dest) && !fd->HasRemoved(FCtx.Dest) && FCtx.ExtTag == 0;
}

// In FCalcMode1 the amount is the unrounded product of quantity and price: NomHl 2.5 at Dj 4 gives
// 10. In the other mode the stored total is taken as it is.
double TFxDeCalc::GetFxGljAmount(TSFRowItem* fxGlj, bool jj)
{
    const file_schema::TFxGljFields& fs = FCtx.FileData->Fields().FxGlj;
    if (!FCalcMode1)
        return fxGlj->GetPropAsFloat(jj ? fs.JjZj : fs.Zj);
    // AddFxGlj asks for several amounts of one resource in succession, so NomHl is read once.
    // OnCalcItem clears FAmountRow for each item, which keeps a quantity from an earlier visit
    // from being used again.
    if (fxGlj != FAmountRow) {
        FAmountRow = fxGlj;
        FAmountNomHl = fxGlj->GetPropAsFloat(fs.NomHl);
    }
    return FAmountNomHl * fxGlj->GetPropAsFloat(jj ? fs.Jj : fs.Dj);
}

bool TFxDeCalc::IsFxUnitTjDe(TSFRowItem* de)
{
    return FDwGc && FDwGcKind == dgkFx && DeKindOf(de) == dgkTj;
}

bool TFxDeCalc::IsFxDe()
{
    return DeKindOf(FCtx.Dest) == dgkFx || IsFxUnitTjDe(FCtx.Dest);
}

void TFxDeCalc::Queue(TCalcTaskClass calcClass)
{
    TSFRowItem* de = FCtx.Dest;
    TSFTaskRunner& runner = FCtx.FileData->sdFile().Tasks();
    runner.PostCalc(de, calcClass, runner.BuildCalcTag(FCtx.ExtTag, de->SFParent(), de), false);
}

// ---- task protocol

bool TFxDeCalc::OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj)
{
    bool result = TCalcBase::OnBeginCalc(calcClass, tag, destObj);
    // The item methods mostly add to FRec, so amounts left from an earlier task would be counted
    // again if it were not emptied here.
    FRec = {};
    FAmountRow = nullptr;
    TFileDataHandler* fd = FCtx.FileData;
    TSFRowItem* de = FCtx.Dest;
    FCalcMode1 = fd && fd->IsCalcMode1();
    FPrec = fd && (fd->PrecControl() || fd->FullPrecision());
    FDwGc = fd && de ? de->GetAncestorOf(fd->Class(ClassId::DwGc), true) : nullptr;
    FDwGcKind = FDwGc ? TDeGljKind(FDwGc->GetPropAsInteger(fd->Fields().DwGc.Kind)) : dgkUnknown;
    if (FCtx.ExtTag == 2 || !fd || TdmlFileData::RowToFileType(de) != fotDe)
        return false;
    if (calcClass == ctcDefault) {
        const file_schema::TDeFields& fs = fd->Fields().De;
        const TDeGljKind kind = TDeGljKind(de->GetPropAsInteger(fs.Kind));
        const int keyKind = de->GetPropAsInteger(fs.KeyKind);
        // A dgkLs norm needs children to be summed. For other kinds, KeyKind 1 or 2 or the mark 2
        // makes the result false; EndDefault tests for the same norms in its branch without
        // detail.
        if (kind == dgkLs)
            result = result && de->Count() > 0;
        else if (keyKind == 1 || keyKind == 2 || MarkHolds(de, fs.Bj, U'2'))
            result = false;
    }
    return result;
}

void TFxDeCalc::OnCalcItem(TSBaseRowItem* curObj)
{
    FAmountRow = nullptr;
    auto* row = dynamic_cast<TSFRowItem*>(curObj);
    TFileDataHandler* fd = FCtx.FileData;
    if (!row || !fd || fd->HasRemoved(row))
        return;
    if (FCtx.CalcClass == ctcMix) {
        AddMixItem(row);
        return;
    }
    if (FCtx.CalcClass != ctcDefault)
        return;
    const TFileObjType type = TdmlFileData::RowToFileType(row);
    if (type == fotFxGlj)
        AddFxGlj(row);
    else if (type == fotDe)
        AddChildDe(row);
}

void TFxDeCalc::AddMixItem(TSFRowItem* row)
{
    TFileDataHandler& fd = *FCtx.FileData;
    const int keyKind = FCtx.Dest->GetPropAsInteger(fd.Fields().De.KeyKind);
    const TFileObjType type = TdmlFileData::RowToFileType(row);
    // KeyKind 1 collects the amounts that EndDefault spread over the fotCgXm rows. The start of Id
    // decides the pair of sums, and an id with neither prefix adds nothing.
    if (keyKind == 1 && type == fotCgXm) {
        const file_schema::TCgXmFields& cg = fd.Fields().CgXm;
        const QString id = row->GetPropAsString(cg.Id);
        if (id.startsWith(QStringLiteral("#CR"))) {
            FRec.CgRgf += row->GetPropAsFloat(cg.Fy);
            FRec.CgRgs += row->GetPropAsFloat(cg.CgSl);
        } else if (id.startsWith(QStringLiteral("#CJ"))) {
            FRec.CgJxf += row->GetPropAsFloat(cg.Fy);
            FRec.CgJxs += row->GetPropAsFloat(cg.CgSl);
        }
    } else if (keyKind == 2 && type == fotDeFyXsMx) {
        // The detail hangs in the fee-coefficient list of the norm it belongs to.
        TSFRowItem* owner = row->SFParent();
        while (owner && TdmlFileData::RowToFileType(owner) != fotDe)
            owner = owner->SFParent();
        if (!owner)
            return;
        const file_schema::TDeFyXsMxFields& xs = fd.Fields().DeFyXsMx;
        // The coefficient amounts hold for one unit of the owning norm, so its Gcl scales them:
        // XsRgf 3 with Gcl 20 adds 60.
        const double gcl = owner->GetPropAsFloat(fd.Fields().De.Gcl);
        FRec.Rgf += row->GetPropAsFloat(xs.XsRgf) * gcl;
        FRec.Clf += row->GetPropAsFloat(xs.XsClf) * gcl;
        FRec.Jxf += row->GetPropAsFloat(xs.XsJxf) * gcl;
    }
}

// slot is a row pointer in FRec, held until PricePercentRow can work from complete bases. Of three
// rows marked a, the third stays in the slot and the mark is noted once.
void TFxDeCalc::KeepPctRow(TSFRowItem*& slot, TSFRowItem* row, QChar mark)
{
    // Only the last row of a mark is priced; the ones before it are passed over and reported.
    if (slot && !FRec.DuplicatePctMarks.contains(mark))
        FRec.DuplicatePctMarks += mark;
    slot = row;
}

void TFxDeCalc::AddZyCl(TSFRowItem* fxGlj, bool isZyCl)
{
    if (isZyCl)
        FRec.ZyClf += fxGlj->GetPropAsFloat(FCtx.FileData->Fields().FxGlj.Zj);
}

// The results are left in Temp1 and Temp2, so the caller must add them up before those fields are
// used again. Zj 200, CgYz 0.1 and SlYzForCalc 1 give Temp1 20; Sl 50 gives Temp2 5.
void TFxDeCalc::AddCgAmounts(TSFRowItem* fxGlj)
{
    const file_schema::TFxGljFields& fs = FCtx.FileData->Fields().FxGlj;
    const double cgYz = fxGlj->GetPropAsFloat(fs.CgYz);
    // Without a super-height factor both amounts are 0; the calculated quantities are not read.
    FRec.Temp1 = cgYz == 0 ? 0 : fxGlj->GetPropAsFloat(fs.Zj) * cgYz * fxGlj->GetPropAsFloat(fs.SlYzForCalc);
    FRec.Temp2 = cgYz == 0 ? 0 : fxGlj->GetPropAsFloat(fs.Sl) * cgYz;
}

// A resource stays out of the bases if it is marked 0, does not hang directly under a norm, or its
// norm is marked F. When the calculated norm is marked F, AddFxGlj puts the dgkRg cost into
// ClPctBase instead.
void TFxDeCalc::AddMaterialBases(TSFRowItem* fxGlj, const QString& bj)
{
    TFileDataHandler& fd = *FCtx.FileData;
    TSFRowItem* parent = fxGlj->SFParent();
    if (HasMarkChar(U'0', bj) || TdmlFileData::RowToFileType(parent) != fotDe
        || MarkHolds(parent, fd.Fields().De.Bj, U'F'))
        return;
    FRec.ClPctBase += GetFxGljAmount(fxGlj, false);
    FRec.JjClPctBase += GetFxGljAmount(fxGlj, true);
}

void TFxDeCalc::AddFxGljFixedFees(TSFRowItem* fxGlj, bool hasMarks)
{
    // Pipes, valves and non-installation equipment are marked; a resource without marks has none.
    if (!hasMarks)
        return;
    const file_schema::TFxGljFields& fs = FCtx.FileData->Fields().FxGlj;
    FRec.Gdf += fxGlj->GetPropAsFloat(fs.GdfZj);
    FRec.Fmf += fxGlj->GetPropAsFloat(fs.FmfZj);
    FRec.FJASbf += fxGlj->GetPropAsFloat(fs.FJASbfZj);
}

// Sorts one resource into the totals by its Kind. A row with a percentage mark is only remembered,
// because its cost depends on bases that are complete after the last item; other rows add their
// stored totals and may enlarge those bases.
void TFxDeCalc::AddFxGlj(TSFRowItem* row)
{
    TFileDataHandler& fd = *FCtx.FileData;
    const file_schema::TFxGljFields& fs = fd.Fields().FxGlj;
    TSFRowItem* de = FCtx.Dest;
    TFxDeCalcRec& r = FRec;
    auto v = [row](TSFRowField* field) { return row->GetPropAsFloat(field); };
    const TFxGljLookups lookups = ReadFxGljLookups(row, fs);
    const QString& bj = lookups.Bj;
    auto marked = [&bj](char32_t mark) { return HasMarkChar(mark, bj); };
    // The removal, rental, bought-material and auxiliary-material amounts of a resource all follow
    // from marks of its mark text: without marks they are 0 and are not read.
    const bool hasMarks = !bj.isEmpty();
    auto markedAmount = [&](TSFRowField* field) { return hasMarks ? v(field) : 0.0; };
    const double zj = v(fs.Zj);
    const double jjZj = v(fs.JjZj);
    const bool fxDe = IsFxDe();
    const TDeGljKind destKind = DeKindOf(de);
    switch (TDeGljKind(row->GetPropAsInteger(fs.Kind))) {
    case dgkRg:
        // The row marked H gets its cost from RgPctBase later, and WriteDePrices adds that as
        // RgPct. Adding its present Zj to Rgf as well would count it twice.
        if (marked(U'H')) {
            KeepPctRow(r.RgPctRow, row, u'H');
            break;
        }
        r.Rgf += zj;
        r.JjRgf += jjZj;
        if (MarkHolds(de, fd.Fields().De.Bj, U'F'))
            r.ClPctBase += GetFxGljAmount(row, false);
        // JxPctBase prices the rows marked } and a. For a norm accepted by IsFxDe it also takes in
        // the dgkRg cost here and the dgkCl cost below.
        if (fxDe) {
            r.JxPctBase += GetFxGljAmount(row, false);
            r.JjJxPctBase += GetFxGljAmount(row, true);
        }
        if (lookups.Dw == DeLabourUnit)
            r.Rgs += v(fs.NomHl);
        AddCgAmounts(row);
        r.CgRgf += r.Temp1;
        r.CgRgs += r.Temp2;
        break;
    case dgkCl:
        if (marked(U'{')) {
            KeepPctRow(r.QtClRow, row, u'{');
        } else if (marked(U'a')) {
            KeepPctRow(r.ClPctRow, row, u'a');
        } else {
            r.Clf += zj;
            r.JjClf += jjZj;
            AddMaterialBases(row, bj);
            if (fxDe)
                r.JxPctBase += GetFxGljAmount(row, false);
            r.GbzZlf += markedAmount(fs.GbzZlfZj);
            r.JjSptWgClf += markedAmount(fs.SptWgClfZj);
            r.GlFcf += markedAmount(fs.GlFcfZj);
            AddFxGljFixedFees(row, hasMarks);
        }
        AddZyCl(row, lookups.IsZyCl);
        break;
    case dgkJx:
        if (marked(U'}')) {
            KeepPctRow(r.QtJxRow, row, u'}');
            break;
        }
        r.Jxf += zj;
        r.JjJxf += jjZj;
        AddCgAmounts(row);
        r.CgJxf += r.Temp1;
        r.CgJxs += r.Temp2;
        r.JxPctBase += GetFxGljAmount(row, false);
        r.JjJxPctBase += GetFxGljAmount(row, true);
        r.YtWyf += markedAmount(fs.YtWyfZj);
        r.SsWyf += markedAmount(fs.SsWyfZj);
        r.JxJccf += markedAmount(fs.JxJccfZj);
        r.TfNjWyf += markedAmount(fs.TfNjWyfZj);
        AddJxFxValues(r.ExtFyRec, row);
        break;
    case dgkZc: {
        r.Zcf += zj;
        AddZyCl(row, lookups.IsZyCl);
        TSFRowItem* parent = row->SFParent();
        if (TdmlFileData::RowToFileType(parent) == fotDe) {
            const TDeGljKind parentKind = DeKindOf(parent);
            const bool gyRq = [](TDeGljKind k) { return k == dgkGy || k == dgkRq; }(parentKind);
            // FCalcMode1 goes by the kind of the calculated norm, the other mode by the kind of
            // the row's parent or, under a dgkLs parent, of the unit. The same resource can
            // therefore count in one mode and not in the other.
            if (FCalcMode1) {
                if (destKind == dgkFx) {
                    r.JxPctBase += v(fs.Zcf) * v(fs.NomHl);
                    AddMaterialBases(row, bj);
                } else if (destKind == dgkGy || destKind == dgkRq) {
                    AddMaterialBases(row, bj);
                }
            } else if (gyRq || (parentKind == dgkLs && (FDwGcKind == dgkGy || FDwGcKind == dgkRq))) {
                AddMaterialBases(row, bj);
            }
        }
        AddFxGljFixedFees(row, hasMarks);
        break;
    }
    case dgkSb:
        if (row->GetPropAsInteger(fs.SbKind) == int(sbkSb))
            r.Sbf += zj;
        r.JjSbf += jjZj;
        // RgPctBase grows only in this branch. Without a dgkSb resource under a norm marked g, the
        // row marked H is priced at 0.
        if (MarkHolds(row->SFParent(), fd.Fields().De.Bj, U'g')) {
            r.ClPctBase += GetFxGljAmount(row, false);
            r.RgPctBase += GetFxGljAmount(row, false);
        } else if (FCalcMode1 && destKind == dgkFx) {
            const double sb = v(fs.Sbf) * v(fs.NomHl);
            r.JxPctBase += sb;
            r.ClPctBase += sb;
        }
        r.ScxSbf += v(fs.ScxSbf) * v(fs.NomHl);
        AddZyCl(row, lookups.IsZyCl);
        AddFxGljFixedFees(row, hasMarks);
        break;
    case dgkMm:
        r.Mmf += zj;
        AddZyCl(row, lookups.IsZyCl);
        break;
    default:
        break;
    }
}

// Takes a subordinate norm into the composite one. Amounts passed through M are multiplied by the
// child's NomSl and rounded before they are added, so the total is a sum of rounded parts and not
// a rounded sum.
void TFxDeCalc::AddChildDe(TSFRowItem* child)
{
    TFileDataHandler& fd = *FCtx.FileData;
    const file_schema::TDeFields& fs = fd.Fields().De;
    TFxDeCalcRec& r = FRec;
    auto v = [child](TSFRowField* field) { return child->GetPropAsFloat(field); };
    const double q = v(fs.NomSl);
    auto M = [&](double x) { return fd.ValuePrecAsMidValue(x); };

    r.Rgf += M(v(fs.Rgf) * q);
    r.Rgs += M(v(fs.Rgs) * q);
    // A child's Clf already contains Zcf, which is summed separately and joined again in
    // WriteDePrices. Clf 100, Zcf 30 and NomSl 2 give 140 to r.Clf and 60 to r.Zcf, together 200.
    r.Temp1 = M((v(fs.Clf) - v(fs.Zcf)) * q);
    r.Clf += r.Temp1;
    // A child with a percentage amount of its own has had that surcharge, so its cost stays out of
    // the parent's base. QtJxf does the same for JxPctBase below.
    if (v(fs.QtClf) == 0)
        r.ClPctBase += r.Temp1;
    r.Temp1 = M(v(fs.Jxf) * q);
    r.Jxf += r.Temp1;
    if (v(fs.QtJxf) == 0)
        r.JxPctBase += r.Temp1;
    const std::pair<double*, TSFRowField*> parts[] = {{&r.Zcf, fs.Zcf}, {&r.Sbf, fs.Sbf}, {&r.ScxSbf, fs.ScxSbf},
        {&r.Mmf, fs.Mmf}, {&r.YtWyf, fs.YtWyf}, {&r.SsWyf, fs.SsWyf}, {&r.JxJccf, fs.JxJccf},
        {&r.GbzZlf, fs.GbzZlf}, {&r.TfNjWyf, fs.TfNjWyf}, {&r.JjClf, fs.JjClf}, {&r.JjJxf, fs.JjJxf},
        {&r.JjRgf, fs.JjRgf}, {&r.JjSbf, fs.JjSbf}, {&r.JjSptWgClf, fs.JjSptWgClf}, {&r.GlFcf, fs.GlFcf},
        {&r.Gdf, fs.Gdf}, {&r.Fmf, fs.Fmf}, {&r.FJASbf, fs.FJASbf}, {&r.SzDlXuf, fs.SzDlXuf}};
    for (const auto& part : parts)
        *part.first += M(v(part.second) * q);
    r.CgRgf += v(fs.CgRgf);
    r.CgJxf += v(fs.CgJxf);
    r.CgRgs += v(fs.CgRgs);
    r.CgJxs += v(fs.CgJxs);
    r.ZyClf += v(fs.ZyClf);
    if (TSFRowItem* ext = child->QueryAggObj(fs.ExtFyYs))
        AddExtFyhValues(r.ExtFyRec, ext, 1, q == 0);
}

// ---- end of a task

void TFxDeCalc::OnEndCalc(bool needDetail, int)
{
    TSFRowItem* de = FCtx.Dest;
    TFileDataHandler* fd = FCtx.FileData;
    // The same test as in OnBeginCalc, so a task refused there writes nothing here. For the others
    // the tasks form a chain: ctcDefault or ctcMix writes the prices and then queues ctcElse,
    // whose fee table builds on them.
    if (FCtx.ExtTag == 2 || !de || !fd || TdmlFileData::RowToFileType(de) != fotDe)
        return;
    const int keyKind = de->GetPropAsInteger(fd->Fields().De.KeyKind);
    switch (FCtx.CalcClass) {
    case ctcDefault:
        EndDefault(needDetail);
        break;
    case ctcRefer:
        if (keyKind == 1 || keyKind == 2)
            Queue(ctcMix);
        break;
    case ctcMix:
        if (needDetail)
            EndMix();
        break;
    case ctcElse:
        EndFeeTable();
        break;
    default:
        break;
    }
}

// Prices the remembered rows; Hl is a percentage, so 5 on a base of 2000 gives 100. The order of
// the blocks matters: the } row may add QtClf from the two blocks before it to JxPctBase, and the
// a row must read that base earlier.
void TFxDeCalc::PricePercentRow()
{
    TFileDataHandler& fd = *FCtx.FileData;
    const file_schema::TFxGljFields& fs = fd.Fields().FxGlj;
    TSFDataSet& ds = fd.sdFile();
    TFxDeCalcRec& r = FRec;
    auto write = [&](TSFRowItem* row, TSFRowField* field, double value) {
        if (FCalcMode1)
            SetMidFldValue(field, row, value);
        else
            SetGljJgFldValue(field, row, value);
    };
    if (TSFRowItem* row = r.QtClRow) {
        const double hl = row->GetPropAsFloat(fs.Hl);
        calcrow::EditAndPost(ds, row, [&] {
            write(row, fs.Zj, hl * r.ClPctBase * 0.01);
            write(row, fs.JjZj, hl * r.JjClPctBase * 0.01);
        });
        // The amount is read back after the post, so the norm's total uses what the row holds and
        // not the raw product.
        r.QtClf += row->GetPropAsFloat(fs.Zj);
        r.JjQtCl += row->GetPropAsFloat(fs.JjZj);
    }
    if (TSFRowItem* row = r.ClPctRow) {
        const double hl = row->GetPropAsFloat(fs.Hl);
        calcrow::EditAndPost(ds, row, [&] { write(row, fs.Zj, hl * r.JxPctBase * 0.01); });
        r.QtClf += row->GetPropAsFloat(fs.Zj);
    }
    if (TSFRowItem* row = r.QtJxRow) {
        if (IsFxDe())
            r.JxPctBase += r.QtClf;
        const double hl = row->GetPropAsFloat(fs.Hl);
        calcrow::EditAndPost(ds, row, [&] {
            write(row, fs.Zj, hl * r.JxPctBase * 0.01);
            write(row, fs.JjZj, hl * r.JjJxPctBase * 0.01);
        });
        r.QtJxf = row->GetPropAsFloat(fs.Zj);
        r.JjQtJx = row->GetPropAsFloat(fs.JjZj);
    }
    if (TSFRowItem* row = r.RgPctRow) {
        const double hl = row->GetPropAsFloat(fs.Hl);
        calcrow::EditAndPost(ds, row, [&] { write(row, fs.Zj, hl * r.RgPctBase * 0.01); });
        r.RgPct = row->GetPropAsFloat(fs.Zj);
    }
}

// Works on the summed resources alone: QtClf, QtJxf and RgPct are not in the bases although they
// are known by now. The sums ending in Sum carry amounts from level to level, while XsRgf, XsClf
// and XsJxf go into the norm's price.
void TFxDeCalc::CalcDeFyXsMx()
{
    TFileDataHandler& fd = *FCtx.FileData;
    TSFRowItem* de = FCtx.Dest;
    TSFRowItem* list = de->QueryAggObj(fd.Fields().De.FyXs);
    if (!list || list->Count() == 0)
        return;
    const file_schema::TDeFyXsMxFields& fs = fd.Fields().DeFyXsMx;
    TFxDeCalcRec& r = FRec;
    const double baseR = r.Rgf;
    const double baseC = r.Clf + (DeKindOf(de) == dgkGy ? r.Zcf : 0);
    const double baseJ = r.Jxf;
    double c = 0;
    double d = 0;
    double e = 0;
    int level = 0;
    for (int i = 0; i < list->Count(); ++i) {
        TSFRowItem* row = list->GetChildren(i);
        if (TdmlFileData::RowToFileType(row) != fotDeFyXsMx)
            continue;
        const int jsCc = row->GetPropAsInteger(fs.JsCc);
        // A level starts where JsCc differs from the row before, so the rows of one level must
        // stand together. With baseR 1000 and 100 from the first level, the second computes on
        // 1100; rows within a level do not see each other.
        if (i == 0 || jsCc != level) {
            // A new level sees the amounts of every level before it.
            c = baseR + r.XsRgfSum;
            d = baseC + r.XsClfSum;
            e = baseJ + r.XsJxfSum;
        }
        level = jsCc;
        double xsRgf = 0;
        double xsClf = 0;
        double xsJxf = 0;
        // An unselected row is still written, with zeros, which clears amounts from a time when it
        // was selected.
        if (row->GetPropAsBoolean(fs.Selected)) {
            const double grXs = row->GetPropAsFloat(fs.GrXs);
            // A nonzero GrXs makes all three amounts shares of c: c 1000, ClXs 0.2 and GrXs 0.5
            // give xsClf 100. Otherwise each coefficient has its own base, c, d or e.
            if (grXs != 0) {
                xsRgf = row->GetPropAsFloat(fs.RgXs) * c * grXs;
                xsClf = c * row->GetPropAsFloat(fs.ClXs) * grXs;
                xsJxf = c * row->GetPropAsFloat(fs.JxXs) * grXs;
            } else {
                xsRgf = row->GetPropAsFloat(fs.RgXs) * c;
                xsClf = row->GetPropAsFloat(fs.ClXs) * d;
                xsJxf = row->GetPropAsFloat(fs.JxXs) * e;
            }
        }
        calcrow::EditAndPost(fd.sdFile(), row, [&] {
            row->SetPropAsFloat(fs.XsRgf, xsRgf);
            row->SetPropAsFloat(fs.XsClf, xsClf);
            row->SetPropAsFloat(fs.XsJxf, xsJxf);
        });
        r.XsRgfSum += xsRgf;
        r.XsClfSum += xsClf;
        r.XsJxfSum += xsJxf;
        // Only amounts of level 0 reach the norm's price. Those of other levels stay in their rows
        // and raise the bases of the levels after them.
        if (jsCc == 0) {
            r.XsRgf += xsRgf;
            r.XsClf += xsClf;
            r.XsJxf += xsJxf;
        }
    }
}

// Sets fields without posting them, so it has to be called inside an edit of the norm, as
// EndDefault does with EditAndPost.
void TFxDeCalc::WriteDePrices()
{
    TFileDataHandler& fd = *FCtx.FileData;
    const file_schema::TDeFields& fs = fd.Fields().De;
    TSFRowItem* de = FCtx.Dest;
    TFxDeCalcRec& r = FRec;
    auto D = [&](double x) { return fd.ValuePrecAsDeJg(x); };
    auto set = [de](TSFRowField* field, double value) { de->SetPropAsFloat(field, value); };
    auto get = [de](TSFRowField* field) { return de->GetPropAsFloat(field); };
    // The total Zj stands after this block and is written in any case: a locked Dj of 12.5 with
    // NomSl 4 still gives 50.
    if (CanSetDePrice()) {
        set(fs.Rgf, D(r.Rgf + r.XsRgf + r.RgPct));
        set(fs.JjRgf, D(r.JjRgf));
        set(fs.Rgs, r.Rgs);
        double k = 0;
        // FCalcMode1 rounds Zcf and the remaining material cost apart before adding them. If D
        // kept two places, 1.004 and 1.004 would make 2.00 this way, but 2.01 when rounded as one
        // sum.
        if (FCalcMode1) {
            if (DeKindOf(de) == dgkFx) {
                r.Clf = D(r.Clf);
                r.QtClf = D(r.QtClf);
                r.Jxf = D(r.Jxf);
                r.QtJxf = D(r.QtJxf);
            }
            set(fs.Clf, D(D(r.Zcf) + D(r.Clf + r.QtClf + r.XsClf)));
            // k replaces Clf and Mmf in the FCalcMode1 price below. It already includes Mmf, which
            // is why that formula has no term for it.
            k = D(r.Clf + r.QtClf + r.XsClf + r.Mmf) + D(r.Zcf);
        } else {
            set(fs.Clf, D(r.Clf + r.QtClf + r.XsClf + r.Zcf));
        }
        set(fs.JjClf, D(r.JjClf + r.JjQtCl));
        set(fs.Jxf, D(r.Jxf + r.QtJxf + r.XsJxf));
        set(fs.JjJxf, D(r.JjJxf + r.JjQtJx));
        const std::pair<TSFRowField*, double> rounded[] = {{fs.Zcf, r.Zcf}, {fs.Sbf, r.Sbf}, {fs.JjSbf, r.JjSbf},
            {fs.JjSptWgClf, r.JjSptWgClf}, {fs.GlFcf, r.GlFcf}, {fs.Mmf, r.Mmf}, {fs.GbzZlf, r.GbzZlf},
            {fs.YtWyf, r.YtWyf}, {fs.SsWyf, r.SsWyf}, {fs.TfNjWyf, r.TfNjWyf}};
        for (const auto& part : rounded)
            set(part.first, D(part.second));
        const std::pair<TSFRowField*, double> unrounded[] = {{fs.ScxSbf, r.ScxSbf}, {fs.QtClf, r.QtClf},
            {fs.QtJxf, r.QtJxf}, {fs.CgRgf, r.CgRgf}, {fs.CgJxf, r.CgJxf}, {fs.CgRgs, r.CgRgs},
            {fs.CgJxs, r.CgJxs}, {fs.XsRgf, r.XsRgf}, {fs.XsClf, r.XsClf}, {fs.XsJxf, r.XsJxf}};
        for (const auto& part : unrounded)
            set(part.first, part.second);
        // Dj is added up from the fields just written and not from r, so it agrees with the
        // stored, rounded parts. It must be set before SzDlXuf and JxJccf, which copy it for a
        // norm marked 0 or 1.
        if (FCalcMode1)
            set(fs.Dj, D(get(fs.Rgf) + k + get(fs.Jxf) + get(fs.Sbf) + get(fs.ScxSbf)));
        else
            set(fs.Dj, D(get(fs.Rgf) + get(fs.Clf) + get(fs.Jxf) + get(fs.Mmf) + get(fs.Sbf) + get(fs.ScxSbf)));
        set(fs.Jj, D(get(fs.JjRgf) + get(fs.JjClf) + get(fs.JjJxf) + get(fs.JjSbf)));
        set(fs.ZyClf, r.ZyClf);
        set(fs.FZyClf, get(fs.Clf) + get(fs.Mmf) + get(fs.Sbf) - r.ZyClf);
        set(fs.Gdf, D(r.Gdf));
        set(fs.Fmf, D(r.Fmf));
        set(fs.FJASbf, D(r.FJASbf));
        set(fs.SzDlXuf, MarkHolds(de, fs.Bj, U'0') ? get(fs.Dj) : D(r.SzDlXuf));
        set(fs.JxJccf, MarkHolds(de, fs.Bj, U'1') ? get(fs.Dj) : D(r.JxJccf));
    }
    set(fs.Zj, D(get(fs.Dj) * get(fs.NomSl)));
}

void TFxDeCalc::EndDefault(bool needDetail)
{
    TFileDataHandler& fd = *FCtx.FileData;
    const file_schema::TDeFields& fs = fd.Fields().De;
    TSFDataSet& ds = fd.sdFile();
    TSFRowItem* de = FCtx.Dest;
    TFxDeCalcRec& r = FRec;
    // No items were summed here. For a dgkLs norm or one marked 2 the three stored costs are put
    // back into FRec, because WriteDePrices writes from there and would otherwise lose them.
    if (!needDetail) {
        const int keyKind = de->GetPropAsInteger(fs.KeyKind);
        if (DeKindOf(de) == dgkLs || MarkHolds(de, fs.Bj, U'2')) {
            r.Rgf = de->GetPropAsFloat(fs.Rgf);
            r.Clf = de->GetPropAsFloat(fs.Clf);
            r.Jxf = de->GetPropAsFloat(fs.Jxf);
            calcrow::EditAndPost(ds, de, [&] { WriteDePrices(); });
        } else if (keyKind == 1 || keyKind == 2) {
            Queue(ctcMix);
        }
        Queue(ctcElse);
        return;
    }

    // In this mode the bases were added up from unrounded products, so they are rounded before
    // PricePercentRow applies the percentages.
    if (FCalcMode1) {
        auto M = [&](double x) { return fd.ValuePrecAsMidValue(x); };
        r.ClPctBase = M(r.ClPctBase);
        r.JxPctBase = M(r.JxPctBase);
        r.RgPctBase = M(r.RgPctBase);
        r.JjClPctBase = M(r.JjClPctBase);
        r.JjJxPctBase = M(r.JjJxPctBase);
    }
    PricePercentRow();
    // A percentage mark with more than one row loses the cost of all but the last: reported so
    // that the checks can show it.
    TCalcDiagnostics& diagnostics = fd.CalcDiagnostics();
    // Skipped only when there is neither a duplicate to report nor an entry that may need
    // resolving. Otherwise each mark is reported or has its entry resolved, so a notice goes once
    // the norm has a single row for that mark.
    if (!r.DuplicatePctMarks.isEmpty() || diagnostics.Count() > 0)
        for (QChar mark : {u'{', u'a', u'}', u'H'}) {
            if (r.DuplicatePctMarks.contains(mark))
                diagnostics.Add(de, QString(mark), DuplicatePctRowText);
            else
                diagnostics.Resolve(de, QString(mark));
        }
    CalcDeFyXsMx();
    calcrow::EditAndPost(ds, de, [&] {
        const double nomSl = de->GetPropAsFloat(fs.NomSl);
        // JxTzSl reduces the super-height sums by its share of the quantity: NomSl 100 and JxTzSl
        // 20 leave 80 percent. With a zero quantity no ratio can be formed and the sums stay as
        // they are.
        if (nomSl != 0) {
            const double ratio = (nomSl - de->GetPropAsFloat(fs.JxTzSl)) / nomSl;
            r.CgRgf *= ratio;
            r.CgJxf *= ratio;
            r.CgRgs *= ratio;
            r.CgJxs *= ratio;
        }
        WriteDePrices();
    });
    SaveExtFyYs(r.ExtFyRec, de->GetPropAsFloat(fs.NomSl));
    // Spreads the super-height sums, already reduced by the ratio above, over the fotCgXm rows:
    // FyBfb 0.3 of CgRgf 500 puts 150 into Fy. AddMixItem reads these rows for norms with KeyKind
    // 1.
    if (TSFRowItem* cgList = de->QueryAggObj(fs.CgXm)) {
        const file_schema::TCgXmFields& cg = fd.Fields().CgXm;
        for (int i = 0; i < cgList->Count(); ++i) {
            TSFRowItem* item = cgList->GetChildren(i);
            if (TdmlFileData::RowToFileType(item) != fotCgXm)
                continue;
            const QString id = item->GetPropAsString(cg.Id);
            const double fyBfb = item->GetPropAsFloat(cg.FyBfb);
            if (id.startsWith(QStringLiteral("#CR")))
                calcrow::EditAndPost(ds, item, [&] {
                    item->SetPropAsFloat(cg.Fy, fyBfb * r.CgRgf);
                    item->SetPropAsFloat(cg.CgSl, fyBfb * r.CgRgs);
                });
            else if (id.startsWith(QStringLiteral("#CJ")))
                calcrow::EditAndPost(ds, item, [&] {
                    item->SetPropAsFloat(cg.Fy, fyBfb * r.CgJxf);
                    item->SetPropAsFloat(cg.CgSl, fyBfb * r.CgJxs);
                });
        }
    }
    Queue(ctcElse);
}

// Turns the sums of AddMixItem into the quantity and price of the norm. Sl and Zj are written even
// when canPrice is false; only the unit prices are held back.
void TFxDeCalc::EndMix()
{
    TFileDataHandler& fd = *FCtx.FileData;
    const file_schema::TDeFields& fs = fd.Fields().De;
    TSFRowItem* de = FCtx.Dest;
    TFxDeCalcRec& r = FRec;
    const int keyKind = de->GetPropAsInteger(fs.KeyKind);
    const bool canPrice = CanSetDePrice();
    auto get = [de](TSFRowField* field) { return de->GetPropAsFloat(field); };
    auto set = [de](TSFRowField* field, double value) { de->SetPropAsFloat(field, value); };
    if (keyKind == 1) {
        calcrow::EditAndPost(fd.sdFile(), de, [&] {
            double sl = 0;
            // The start of Key selects the pair of sums: #CR takes CgRgf and CgRgs, any other key
            // CgJxf and CgJxs. A cost of 600 over a quantity of 4 gives the price 150, and a zero
            // quantity gives 0.
            if (!de->GetPropAsString(fs.Key).startsWith(QStringLiteral("#CR"))) {
                if (canPrice)
                    set(fs.Jxf, r.CgJxs != 0 ? r.CgJxf / r.CgJxs : 0);
                sl = r.CgJxs;
            } else {
                if (canPrice)
                    set(fs.Rgf, r.CgRgs != 0 ? r.CgRgf / r.CgRgs : 0);
                sl = r.CgRgs;
            }
            set(fs.Sl, sl);
            const double slYz = get(fs.SlYzForCalc);
            if (slYz != 0)
                SetDeSlFldValue(fs.Sl, de, sl / slYz);
            if (canPrice)
                set(fs.Dj, get(fs.Rgf) + get(fs.Jxf));
            set(fs.Zj, get(fs.Dj) * get(fs.NomSl));
        });
        Queue(ctcElse);
    } else if (keyKind == 2) {
        calcrow::EditAndPost(fd.sdFile(), de, [&] {
            set(fs.Sl, 1);
            // The quantity is fixed at 1, so the factor is divided out of the costs and not out of
            // the quantity as for KeyKind 1: Rgf 300 with factor 2 gives 150.
            const double slYz = get(fs.SlYzForCalc);
            if (slYz != 0) {
                r.Rgf /= slYz;
                r.Clf /= slYz;
                r.Jxf /= slYz;
            }
            if (canPrice) {
                set(fs.Rgf, r.Rgf);
                set(fs.Clf, r.Clf);
                set(fs.Jxf, r.Jxf);
                set(fs.Dj, r.Rgf + r.Clf + r.Jxf);
            }
            set(fs.Zj, get(fs.Dj) * get(fs.NomSl));
        });
        Queue(ctcElse);
    }
    Queue(ctcElse);
}

// Without a fee table of its own the norm keeps its Zj. With one, the result s.Value is a unit
// price under FPrec and a total otherwise, which decides whether Zj is found by multiplying or the
// unit values by dividing.
void TFxDeCalc::EndFeeTable()
{
    TFileDataHandler& fd = *FCtx.FileData;
    const file_schema::TDeFields& fs = fd.Fields().De;
    TSFDataSet& ds = fd.sdFile();
    TSFRowItem* de = FCtx.Dest;
    const bool canPrice = CanSetDePrice();
    const TFileObjType parentType = TdmlFileData::RowToFileType(de->SFParent());
    // With ZhDjOnDe only norms directly under a fotQd row have their own fees. Without it each
    // norm does unless it lies directly in another norm, where AddChildDe takes its cost into the
    // composite one.
    const bool ownFee = fd.ZhDjOnDe() ? parentType == fotQd : parentType != fotDe;
    auto get = [de](TSFRowField* field) { return de->GetPropAsFloat(field); };
    // A zero quantity counts as 1, so the divisions below stay defined and the total serves as the
    // unit value.
    auto quantity = [&] {
        const double q = get(fs.NomSl);
        return q != 0 ? q : 1;
    };

    TFybSums s;
    bool own = false;
    if (ownFee) {
        bool rowsSkipped = false;
        own = CalcFyb(s, rowsSkipped, false);
    }
    if (!own) {
        // Without a fee calculation of its own (or a fee table the evaluation refuses), the norm
        // has no fee parts and its measure-fee base is its own price.
        calcrow::EditAndPost(ds, de, [&] {
            if (!canPrice)
                return;
            de->SetPropAsFloat(fs.GlfLr, 0);
            de->SetPropAsFloat(fs.ZhDj, 0);
            de->SetPropAsFloat(fs.CsfJs, get(fs.Zj) / quantity());
        });
        return;
    }
    if (FPrec) {
        calcrow::EditAndPost(ds, de, [&] {
            if (!canPrice)
                return;
            SetDeJgFldValue(fs.ZhDj, de, s.Value);
            SetDeJgFldValue(fs.GlfLr, de, s.GlfLr);
            SetDeJgFldValue(fs.GfFy, de, s.GfFy);
            SetDeJgFldValue(fs.YlBxf, de, s.Gf1);
            SetDeJgFldValue(fs.SyBxf, de, s.Gf2);
            SetDeJgFldValue(fs.YlBxf_, de, s.Gf3);
            SetDeJgFldValue(fs.GsBxf, de, s.Gf4);
            SetDeJgFldValue(fs.ZfGjj, de, s.ZfGjj);
            SetDeJgFldValue(fs.SjFy, de, s.SjFy);
            SetDeJgFldValue(fs.CsfJs, de, s.Value - s.GfFy - s.SjFy);
        });
        // A second edit, so that Zj is computed from ZhDj as the first one stored it. If prices
        // may not be set, the ZhDj already in the row is used.
        calcrow::EditAndPost(ds, de, [&] { de->SetPropAsFloat(fs.Zj, get(fs.ZhDj) * get(fs.NomSl)); });
        return;
    }
    // Posted before the unit values because CsfJs reads Zj back, and written even when canPrice is
    // false. A Value of 1200 with quantity 8 then gives ZhDj 150.
    calcrow::EditAndPost(ds, de, [&] { de->SetPropAsFloat(fs.Zj, s.Value); });
    calcrow::EditAndPost(ds, de, [&] {
        if (!canPrice)
            return;
        const double q = quantity();
        de->SetPropAsFloat(fs.CsfJs, (get(fs.Zj) - s.GfFy - s.SjFy) / q);
        de->SetPropAsFloat(fs.GlfLr, s.GlfLr / q);
        de->SetPropAsFloat(fs.ZhDj, s.Value / q);
    });
}
