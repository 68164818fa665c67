// The calculator of lump-sum measures (ZjCs): the totals of its categories.
#pragma once

#include "uCsCalc.h"

// The sums of one lump-sum measures task.
struct TZjCsCalcRec {
    double Csf = 0;
    double AqWmCsf = 0;
};

class TZjCsCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TZjCsCalc"); }

    bool OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj) override;
    void OnCalcItem(TSBaseRowItem* curObj) override;
    void OnEndCalc(bool needDetail, int detailCount) override;

    const TZjCsCalcRec& Record() const { return FRecord; }

private:
    TZjCsCalcRec FRecord;
};
