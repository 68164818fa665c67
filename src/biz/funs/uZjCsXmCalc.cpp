// The lump-sum measure items: a rate of the item's base expression, or the sum of its sub-items.
#include "uZjCsXmCalc.h"

#include "uCalcRowEdit.h"
#include "uFileDataHelper.h"
#include "uFileDatahandle.h"
#include "uGcCalcRows.h"

bool TZjCsXmCalc::OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj)
{
    const bool result = TCalcBase::OnBeginCalc(calcClass, tag, destObj);
    FHj = 0;
    return result && FCtx.Dest && FCtx.Dest->Count() > 0;
}

void TZjCsXmCalc::OnCalcItem(TSBaseRowItem* curObj)
{
    TSFRowItem* row = cscalc::LiveChild(FCtx, curObj);
    if (row && FCtx.CalcClass == ctcDefault && TdmlFileData::RowToFileType(row) == fotZjCsXm)
        FHj += cscalc::F(row, "Hj");
}

void TZjCsXmCalc::OnEndCalc(bool needDetail, int)
{
    TSFRowItem* xm = FCtx.Dest;
    TFileDataHandler* fd = FCtx.FileData;
    if (!xm || !fd || TdmlFileData::RowToFileType(xm) != fotZjCsXm)
        return;
    double hj = 0;
    if (!needDetail) {
        // The base expression may name other rows' elements ("#QTGC.E1"); an invalid one counts
        // 0 and leaves its entry in the project's calculation diagnostics. No base is worth 0,
        // and evaluating it drops the entry of a base the user has cleared.
        const QString jsJc = calcrow::TextOf(xm, QStringLiteral("JsJc")).trimmed();
        double value = 0;
        if (!CalcFyExpr(xm, jsJc, value))
            value = 0;
        hj = fd->Ztb_FormatJg(cscalc::F(xm, "Fl") * value / 100);
    } else if (FCtx.CalcClass == ctcDefault) {
        hj = fd->Ztb_FormatJg(FHj);
    } else {
        return;
    }
    calcrow::EditAndPost(fd->sdFile(), xm, [&] { cscalc::Set(xm, "Hj", hj); });
}

QString TZjCsXmCalc::RefusedElement(TSFRowItem* row, TSFRowItem* elementRow, int n)
{
    // The measures totals of the item's own project row are summed after the item (the levels
    // run items before the project): read here they are the previous run's, and the item's
    // amount would change with every recalculation.
    if (n != gccalc::CsfElement && n != gccalc::ZjCsfElement)
        return {};
    TFileDataHandler* fd = FCtx.FileData ? FCtx.FileData : TFileDataHandler::FileDataOfRow(row);
    if (!elementRow || !fd || elementRow != FindGcRow(*fd, row, false))
        return {};
    return QStringLiteral("计算基数包含措施项目费本身，形成循环引用");
}
