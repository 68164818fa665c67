// The unit-price measures: the cost parts of their divisions.
#include "uDjCsCalc.h"

#include "uCalcRowEdit.h"
#include "uFileDatahandle.h"

bool TDjCsCalc::OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj)
{
    const bool result = TCalcBase::OnBeginCalc(calcClass, tag, destObj);
    // The base call comes first, then the sums go back to zero, so a calculator used for a second
    // task doesn't add to the first one's totals.
    FRecord = {};
    return result;
}

void TDjCsCalc::OnCalcItem(TSBaseRowItem* curObj)
{
    using cscalc::F;
    TSFRowItem* fb = cscalc::LiveChild(FCtx, curObj);
    if (!fb || FCtx.CalcClass != ctcDefault || TdmlFileData::RowToFileType(fb) != fotFb)
        return;
    TDjCsCalcRec& r = FRecord;
    const double rgf = F(fb, "Rgf");
    r.CsRgf += rgf;
    // Labour is counted twice on purpose: in the CsRgf total and in the slot of its ZtbKind, cut
    // to a whole number.
    cscalc::AddZtb(r.ZtbCsRgf, int(F(fb, "ZtbKind")), rgf);
    r.CsClf += F(fb, "Clf") + F(fb, "Sbf");
    r.CsJxf += F(fb, "Jxf");
    r.CsRgs += F(fb, "Rgs");
    r.Csf += F(fb, "Zj");
}

void TDjCsCalc::OnEndCalc(bool, int)
{
    using cscalc::Set;
    TSFRowItem* djCs = FCtx.Dest;
    // The same task class test as in OnCalcItem: another task has collected nothing, and writing
    // here would put zeros over good figures.
    if (FCtx.CalcClass != ctcDefault || !djCs || !FCtx.FileData)
        return;
    const TDjCsCalcRec& r = FRecord;
    calcrow::EditAndPost(FCtx.FileData->sdFile(), djCs, [&] {
        Set(djCs, "CsRgf", r.CsRgf);
        cscalc::WriteZtbFields(djCs, r.ZtbCsRgf, "ZtbCs", "Rgf");
        Set(djCs, "CsClf", r.CsClf);
        Set(djCs, "CsJxf", r.CsJxf);
        Set(djCs, "CsRgs", r.CsRgs);
        Set(djCs, "Csf", r.Csf);
    });
}
