// The calculator of unit-price measures (DjCs): the cost parts of its divisions, labour by tender
// specialty.
#pragma once

#include "uCsCalc.h"

// The sums of one unit-price measures task.
struct TDjCsCalcRec {
    double CsRgf = 0;
    double CsClf = 0;
    double CsJxf = 0;
    double CsRgs = 0;
    double Csf = 0;
    cscalc::TZtbArray ZtbCsRgf {};
};

class TDjCsCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TDjCsCalc"); }

    bool OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj) override;
    void OnCalcItem(TSBaseRowItem* curObj) override;
    void OnEndCalc(bool needDetail, int detailCount) override;

    const TDjCsCalcRec& Record() const { return FRecord; }

private:
    TDjCsCalcRec FRecord;
};
