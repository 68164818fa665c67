// The calculator of single projects (DxGc): the sums of its unit projects, its own measures and
// other items, and its fee table, to which the units' statutory fees and tax are added.
#pragma once

#include "uCalcBase.h"

// The sums of one single-project task.
struct TDxGcCalcRec {
    double Rgs = 0;
    double DwGcAqWmCsf = 0;
    double FbFxZjf = 0;
    double Zj = 0; // the units' Zj
    double FbFxFy = 0;
    double DwGcGfFy = 0;
    double DwGcSjFy = 0;
    double DwGcSbFy = 0;
    double DwGcZfGjj = 0;
    double DwGcQtXmf = 0;
    double DwGcCsf = 0;
    double DwGcCsRgf = 0;
    double DwGcCsClf = 0;
    double DwGcCsJxf = 0;
    double SlGcSbf = 0;
    double CsfJs = 0;
    TExtFyRec ExtFyRec;
};

class TDxGcCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TDxGcCalc"); }

    double Element(int n, TSFRowItem* row) override;
    double GetFlValue(TSFRowItem* row, int n) override;

    bool OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj) override;
    void OnCalcItem(TSBaseRowItem* curObj) override;
    void OnEndCalc(bool needDetail, int detailCount) override;

    const TDxGcCalcRec& Record() const { return FRecord; }

private:
    void EndDefault();
    void EndAggFields();
    void EndFeeTable();

    TDxGcCalcRec FRecord;
};

namespace gccalc {
// The measure and other-item totals a single project or the group copies from its own
// aggregates (`cs`, `qtXm`, either null): CsRgf, CsClf and CsJxf only with `withCsParts`
// (ext tag 7); without an aggregate its totals are cleared.
void CopyOwnCsAndQtXm(TSFRowItem* row, TSFRowItem* cs, TSFRowItem* qtXm, bool withCsParts);
// The elements E1 to E69 the single project and the group share; `lowerPrefix` is "DwGc" or
// "DxGc". False when `n` is not one of them.
bool GcLevelElement(TCalcBase& calc, int n, TSFRowItem* row, const char* lowerPrefix, double& value);
} // namespace gccalc
