// The resource summary rows: contributions of the analysed resources and of the lower projects'
// summary rows that refer to a summary row.
#include "uGljHzCalc.h"

#include "uAllMark.h"
#include "uCalcRowEdit.h"
#include "uCalcRowValues.h"
#include "uFileDataHelper.h"
#include "uFileDatahandle.h"
#include "uGcCalcRows.h"

#include <cmath>

using calcrow::FloatAt;
using calcrow::FloatOf;
using calcrow::SetFloatAt;
using calcrow::TextAt;
using calcrow::TextOf;

namespace {

inline double HzF(TSFRowItem* row, const char* name)
{
    return FloatOf(row, QString::fromLatin1(name));
}

inline bool IsProjectRow(TSFRowItem* row)
{
    const TFileObjType type = TdmlFileData::RowToFileType(row);
    return type == fotDwGc || type == fotDxGc || type == fotQtGc;
}

// A single project's repeat count: 0 or no number counts once.
double RepeatCountOf(TSFRowItem* dxGc)
{
    bool ok = false;
    // Text such as "3" gives 3, while an empty text or "abc" fails the conversion and gives 1, so
    // an unfilled count never removes a project from the sums.
    const double n = TextOf(dxGc, QStringLiteral("Fys")).trimmed().toDouble(&ok);
    return ok && std::isfinite(n) && n != 0 ? n : 1;
}

double Round4(double value)
{
    // Halves round away from zero, so 1.23456 becomes 1.2346. Infinity and NaN pass through
    // unchanged.
    return std::isfinite(value) ? std::round(value * 10000) / 10000 : value;
}

} // namespace

TSFRowItem* TGljHzCalc::TrunkOf(TSFRowItem* gljHz)
{
    // Climbs over the summary lists and any summary rows between, to the first row of another
    // type. The result is null when the chain ends first, and callers must allow for that.
    TSFRowItem* row = gljHz ? gljHz->SFParent() : nullptr;
    while (row) {
        const TFileObjType type = TdmlFileData::RowToFileType(row);
        if (type != fotGljLb && type != fotGljHz)
            return row;
        row = row->SFParent();
    }
    return nullptr;
}

TSFRowItem* TGljHzCalc::ProjectOf(TSFRowItem* row)
{
    // The search starts with the row itself, so a project row is its own project; the result is
    // null when no project row lies above.
    while (row && !IsProjectRow(row))
        row = row->SFParent();
    return row;
}

bool TGljHzCalc::Bookkeeping() const
{
    // Decides whether the YsHj, HtwSl, HtnSl and stage sums are gathered from the referring rows;
    // without file data it is false.
    return FCtx.FileData && FCtx.FileData->ModulesID() == 1;
}

bool TGljHzCalc::OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj)
{
    const bool result = TCalcBase::OnBeginCalc(calcClass, tag, destObj);
    FRecord = {};
    FTrunkParent = TrunkOf(FCtx.Dest);
    // Read once, so that all rows of a task are added and written under the same stage.
    FStage = FCtx.FileData ? FCtx.FileData->BsState() : 0;
    const TFileObjType trunk = TdmlFileData::RowToFileType(FTrunkParent);
    // JiaG is summed only for a summary row of a single or group project whose AllJg is 2. Under a
    // unit project the flag stays as cleared, and OnEndCalc then leaves Jgl alone.
    if (FTrunkParent && (trunk == fotDxGc || trunk == fotQtGc))
        FRecord.SumJiaG
            = FloatAt(FCtx.Dest, FCtx.FileData ? FCtx.FileData->Fields().GljHz.AllJg : nullptr) == 2;
    return result && calcClass == ctcRefer && FCtx.FileData && FCtx.Dest;
}

void TGljHzCalc::OnCalcItem(TSBaseRowItem* curObj)
{
    auto* row = dynamic_cast<TSFRowItem*>(curObj);
    // The destination is skipped because adding its own stored totals would count them again at
    // each run.
    if (!row || FCtx.CalcClass != ctcRefer || !FCtx.FileData || row == FCtx.Dest)
        return;
    switch (TdmlFileData::RowToFileType(row)) {
    case fotGljHz:
        AddLowerSummary(row);
        break;
    case fotFxGlj:
        AddFxGlj(row);
        break;
    default:
        break;
    }
}

void TGljHzCalc::AddLowerSummary(TSFRowItem* hz)
{
    TFileDataHandler& fd = *FCtx.FileData;
    const file_schema::TGljHzFields& h = fd.Fields().GljHz;
    TGljHzCalcRec& r = FRecord;
    // The mark text is a look-up of the resource: read once for both tests.
    const QString bj = TextAt(hz, h.Bj);
    if (IsStMark(bj))
        return;
    TSFRowItem* lowerTrunk = TrunkOf(hz);
    // A summary whose trunk lies directly under a row of type fotQtXmFl takes no part in the sums.
    if (lowerTrunk && TdmlFileData::RowToFileType(lowerTrunk->SFParent()) == fotQtXmFl)
        return;
    TSFRowItem* g = ProjectOf(hz);
    // Only the nearest project row counts. The summary of a unit project is added once, even
    // inside a repeated single project; the repeat count is applied when the single project's own
    // summary is added further up.
    const double d = TdmlFileData::RowToFileType(g) == fotDxGc ? RepeatCountOf(g) : 1;
    const bool book = Bookkeeping();
    // A row with such a mark contributes amounts only and no quantity. Its stored amount is
    // multiplied by the repeat count: an Hj of 50 with a count of 3 adds 150.
    if (IsZcSbMark(bj)) {
        r.GljHj += FloatAt(hz, h.Hj) * d;
        if (book) {
            r.YsHj += GetFieldValueByName(hz, QStringLiteral("YsHj")) * d;
            if (FStage == 4)
                r.SdHj += GetFieldValueByName(hz, QStringLiteral("Sd_Zj")) * d;
            else if (FStage > 4)
                r.SsHj += GetFieldValueByName(hz, QStringLiteral("Ss_Zj")) * d;
        }
    } else {
        // Calculation mode 1 keeps four decimals; otherwise the quantity format of Ztb_FormatSl
        // applies. The quantity is rounded before it is multiplied by the repeat count.
        const bool mode1 = fd.IsCalcMode1();
        auto qty = [&](double value) { return mode1 ? Round4(value) : fd.Ztb_FormatSl(value); };
        const double q = qty(FloatAt(hz, h.Sl));
        // In mode 1 the amount is not gathered here because OnEndCalc prices the total quantity.
        // Otherwise a FormatedJg of 10, a quantity of 2.5 and a count of 3 add 75 here and 7.5 to
        // GljSl.
        if (!mode1)
            r.GljHj += fd.Ztb_FormatJg(FloatAt(hz, h.FormatedJg) * q * d);
        r.GljSl += q * d;
        if (book) {
            const double outside = qty(FloatAt(hz, h.HtwSl));
            // The quantity counts as inside only when the lower summary belongs to the same
            // project row as the destination; from a project further down it adds 0.
            const double inside = g == FTrunkParent ? q : 0;
            const double settled = qty(GetFieldValueByName(hz, QStringLiteral("SsSdSl")));
            r.HtwSl += outside * d;
            r.HtnSl += inside * d;
            r.SsSdSl += settled * d;
            // The price is formatted first and the product formatted again, so the amount matches
            // the price as formatted.
            r.YsHj += fd.Ztb_FormatJg(fd.Ztb_FormatJg(GetFieldValueByName(hz, QStringLiteral("YsCsj"))) * outside * d);
            if (FStage == 4)
                r.SdHj += fd.Ztb_FormatJg(GetFieldValueByName(hz, QStringLiteral("Sd_Dj")) * settled * d);
            else if (FStage > 4)
                r.SsHj += fd.Ztb_FormatJg(GetFieldValueByName(hz, QStringLiteral("Ss_Dj")) * settled * d);
        }
    }
    // The flags are joined by OR, so one referring row is enough to set a flag for the summary.
    r.Marks |= uint8_t(FloatAt(hz, h.Mark));
    if (r.SumJiaG)
        r.JiaG += FloatAt(hz, h.Jgl2) * d;
}

void TGljHzCalc::AddFxGlj(TSFRowItem* fxGlj)
{
    TFileDataHandler& fd = *FCtx.FileData;
    const file_schema::TFxGljFields& x = fd.Fields().FxGlj;
    TGljHzCalcRec& r = FRecord;
    if (GetBsState(fd, fxGlj, FStage))
        return; // out of the contract
    const QString bj = TextAt(fxGlj, x.Bj);
    if (IsStMark(bj))
        return;
    TSFRowItem* parent = fxGlj->SFParent();
    const TFileObjType parentType = TdmlFileData::RowToFileType(parent);
    const int kind = int(FloatAt(fxGlj, x.Kind));
    // Bit 0x800 of the norm's Mark decides whether its resources of kind 6 count. The same kind
    // under other parents is not tested.
    if (kind == 6 && parentType == fotDe && (uint32_t(HzF(parent, "Mark")) & 0x800) == 0)
        return;
    const bool fxed = FloatAt(fxGlj, x.IsFxed) != 0;
    if (fxGlj->Count() > 0 && fxed)
        return; // its components count instead
    // This is the other half of the test above. An analysed resource with IsFxed set is counted
    // through its components, and one without it is counted itself, so exactly one of the two
    // levels enters the sums.
    if (parentType == fotFxGlj && FloatAt(parent, x.IsFxed) == 0)
        return;
    const bool book = Bookkeeping();
    if (IsZcSbMark(bj)) {
        // Such a resource has no quantity to add; its total Zj is scaled by SlYzForCalc instead.
        r.GljHj += fd.ValuePrecAsDeJg(FloatAt(fxGlj, x.Zj) * FloatAt(fxGlj, x.SlYzForCalc));
        if (book) {
            r.YsHj += GetFieldValueByName(fxGlj, QStringLiteral("YsZbj"));
            if (FStage == 4)
                r.SdHj += GetFieldValueByName(fxGlj, QStringLiteral("Sd_Zj"));
            else if (FStage > 4)
                r.SsHj += GetFieldValueByName(fxGlj, QStringLiteral("Ss_Zj"));
        }
    } else {
        const double sl = FloatAt(fxGlj, x.Sl);
        r.GljSl += sl;
        // Each resource's amount gets its precision before it is added: an Sl of 2 at a Dj of 12.5
        // adds 25.
        r.GljHj += fd.ValuePrecAsDeJg(sl * FloatAt(fxGlj, x.Dj));
        if (book) {
            auto v = [&](const char* name) { return GetFieldValueByName(fxGlj, QString::fromLatin1(name)); };
            if (ProjectOf(fxGlj) == FTrunkParent)
                r.HtnSl += sl;
            r.HtwSl += v("YsZbSl");
            // Stage 4 reads the Sd fields and later stages the Ss fields. Both put their quantity
            // into the same sum SsSdSl, while the amounts stay apart.
            if (FStage == 4) {
                r.SsSdSl += v("Sd_Sl");
                r.SdHj += fd.ValuePrecAsDeJg(v("Sd_Sl") * v("Sd_Dj"));
            } else if (FStage > 4) {
                r.SsSdSl += v("Ss_Sl");
                r.SsHj += fd.ValuePrecAsDeJg(v("Ss_Sl") * v("Ss_Dj"));
            }
            r.YsHj += fd.ValuePrecAsDeJg(fd.ValuePrecAsDeJg(v("YsZbSl") * v("YsCsj")));
        }
    }
    // The enum value is used as a bit position, the form in which the lower summaries pass their
    // flags on.
    if (kind == 4)
        r.Marks |= uint8_t(1u << unsigned(TGljHzMark::ghmZc));
}

void TGljHzCalc::OnEndCalc(bool needDetail, int)
{
    TSFRowItem* hz = FCtx.Dest;
    TFileDataHandler* fd = FCtx.FileData;
    if (!hz || !fd || TdmlFileData::RowToFileType(hz) != fotGljHz)
        return;
    const file_schema::TGljHzFields& h = fd->Fields().GljHz;
    if (FCtx.CalcClass == ctcDefault) {
        // Writing the supplied quantity back unchanged tells the rows that refer to this one.
        const double jgl = FloatAt(hz, h.Jgl);
        calcrow::EditAndPost(fd->sdFile(), hz, [&] { SetFloatAt(hz, h.Jgl, jgl); });
        return;
    }
    // Without detail rows the record is still empty, so the stored totals are kept and not
    // overwritten with zeros.
    if (FCtx.CalcClass != ctcRefer || !needDetail)
        return;
    const TGljHzCalcRec& r = FRecord;
    const bool zcSb = IsZcSbMark(TextAt(hz, h.Bj));
    const bool mode1 = fd->IsCalcMode1();
    const int stage = FStage;
    calcrow::EditAndPost(fd->sdFile(), hz, [&] {
        SetFloatAt(hz, h.Sl, r.GljSl);
        // In stages 2 and 3 the stored HtwSl and HtnSl are kept, although the record was filled.
        if (stage != 2 && stage != 3) {
            SetFloatAt(hz, h.HtwSl, r.HtwSl);
            SetFieldValueByName(hz, QStringLiteral("HtnSl"), r.HtnSl);
        }
        if (stage == 4 || stage == 5)
            SetFieldValueByName(hz, QStringLiteral("SsSdSl"), r.SsSdSl);
        // Marked rows have no quantity to price, so in both modes they take the summed amounts.
        if (zcSb || !mode1) {
            SetFloatAt(hz, h.Hj, r.GljHj);
            if (stage == 4)
                SetFieldValueByName(hz, QStringLiteral("Sd_Zj"), r.SdHj);
            else if (stage > 4)
                SetFieldValueByName(hz, QStringLiteral("Ss_Zj"), r.SsHj);
        } else {
            // In mode 1 the amount is this row's own price times the total quantity: a Dj of 12.5
            // and 7.5 units give 93.75 before formatting. This avoids adding up the rounding of
            // each referring row.
            SetFloatAt(hz, h.Hj, fd->Ztb_FormatJg(FloatAt(hz, h.Dj) * r.GljSl));
            if (stage == 4)
                SetFieldValueByName(hz, QStringLiteral("Sd_Zj"),
                    fd->Ztb_FormatJg(GetFieldValueByName(hz, QStringLiteral("Sd_Dj")) * r.SsSdSl));
            else if (stage > 4)
                SetFieldValueByName(hz, QStringLiteral("Ss_Zj"),
                    fd->Ztb_FormatJg(GetFieldValueByName(hz, QStringLiteral("Ss_Dj")) * r.SsSdSl));
        }
        // The flags are replaced, not merged with the old ones, so a flag disappears once no
        // referring row sets it.
        SetFloatAt(hz, h.Mark, double(r.Marks));
        if (r.SumJiaG)
            SetFloatAt(hz, h.Jgl, r.JiaG);
        // Follows the same choice as Hj: the summed amounts, or in mode 1 for an unmarked row the
        // price YsCsj times the summed HtwSl.
        if (fd->IsHtRow(hz))
            SetFieldValueByName(hz, QStringLiteral("YsHj"),
                zcSb || !mode1 ? r.YsHj
                               : fd->Ztb_FormatJg(GetFieldValueByName(hz, QStringLiteral("YsCsj")) * r.HtwSl));
    });
}
