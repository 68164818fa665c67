// The resource summary categories: totals of their summary rows and sub-categories.
#include "uGljLbCalc.h"

#include "uCalcRowEdit.h"
#include "uCalcRowValues.h"
#include "uFileDatahandle.h"
#include "uGcCalcRows.h"

using calcrow::FloatAt;

namespace {

inline double LbF(TSFRowItem* row, const char* name)
{
    return calcrow::FloatOf(row, QString::fromLatin1(name));
}

// The nine totals and their fields.
const gccalc::TBinds<TGljLbCalcRec> GljLbSums = {{"Rgf", &TGljLbCalcRec::Rgf}, {"Clf", &TGljLbCalcRec::Clf},
    {"Jxf", &TGljLbCalcRec::Jxf}, {"Zcf", &TGljLbCalcRec::Zcf}, {"Sbf", &TGljLbCalcRec::Sbf},
    {"Mmf", &TGljLbCalcRec::Mmf}, {"Jgf", &TGljLbCalcRec::Jgf}, {"JsJc", &TGljLbCalcRec::JsJc},
    {"ZgjClf", &TGljLbCalcRec::ZgjClf}};

} // namespace

bool TGljLbCalc::OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj)
{
    const bool result = TCalcBase::OnBeginCalc(calcClass, tag, destObj);
    FRecord = {};
    // The category's kind decides where each of its rows counts: read once for the task.
    FKind = FCtx.FileData ? int(FloatAt(FCtx.Dest, FCtx.FileData->Fields().GljLb.Kind)) & 0x7F : 0;
    // The project's resource list is a category by its table but holds the resources, not summary
    // rows: it has no totals. Writing its zeros would take the blank list out of blank, which no
    // undo brings back, since calculations are not logged.
    if (FCtx.FileData && FCtx.Dest == FCtx.FileData->GljRoot())
        return false;
    return result;
}

void TGljLbCalc::OnCalcItem(TSBaseRowItem* curObj)
{
    auto* row = dynamic_cast<TSFRowItem*>(curObj);
    TFileDataHandler* fd = FCtx.FileData;
    if (!row || !fd || !FCtx.Dest)
        return;
    TGljLbCalcRec& r = FRecord;
    switch (TdmlFileData::RowToFileType(row)) {
    case fotGljLb:
        gccalc::AddRow(r, row, GljLbSums);
        break;
    case fotGljHz: {
        const file_schema::TGljHzFields& h = fd->Fields().GljHz;
        r.Jgf += fd->ValuePrecAsDeJg(FloatAt(row, h.Dj) * FloatAt(row, h.Jgl2));
        if (fd->ModulesID() == 1) {
            const int stage = fd->BsState();
            if (stage != 2 && stage != 3 && row->GetFieldByName(QStringLiteral("IsTc"))
                && LbF(row, "IsTc") != 0)
                r.JsJc += fd->ValuePrecAsDeJg(
                    LbF(row, "JsJc") * GetFieldValueByName(row, QStringLiteral("HtnSl")));
        }
        const double hj = FloatAt(row, h.Hj);
        switch (FKind) {
        case 1:
            r.Rgf += hj;
            break;
        case 2:
            r.Clf += hj;
            break;
        case 3:
            r.Jxf += hj;
            break;
        case 4:
            r.Zcf += hj;
            break;
        case 5: {
            const int sbKind = int(FloatAt(row, h.SbKind));
            if (sbKind == 1 || sbKind == 2)
                r.Sbf += hj;
            break;
        }
        case 6:
            r.Mmf += hj;
            break;
        default:
            break;
        }
        if (fd->IsZbCl(row))
            r.ZgjClf += fd->Ztb_FormatJg(FloatAt(row, h.FormatedJg) * fd->Ztb_FormatSl(FloatAt(row, h.Sl)));
        break;
    }
    default:
        break;
    }
}

void TGljLbCalc::OnEndCalc(bool needDetail, int)
{
    TSFRowItem* lb = FCtx.Dest;
    if (!needDetail || !lb || !FCtx.FileData || TdmlFileData::RowToFileType(lb) != fotGljLb)
        return;
    calcrow::EditAndPost(FCtx.FileData->sdFile(), lb, [&] { gccalc::WriteRow(lb, FRecord, GljLbSums); });
}
