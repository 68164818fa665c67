// The calculator of provisional-price categories (ZgjXxFl): the total of its items, by tender
// specialty.
#pragma once

#include "uCsCalc.h"

// The sums of one provisional-price category task.
struct TZgjXxFlCalcRec {
    double Fy = 0;
    cscalc::TZtbArray ZtbZgj {};
};

class TZgjXxFlCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TZgjXxFlCalc"); }

    bool OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj) override;
    void OnCalcItem(TSBaseRowItem* curObj) override;
    void OnEndCalc(bool needDetail, int detailCount) override;

    const TZgjXxFlCalcRec& Record() const { return FRecord; }

private:
    TZgjXxFlCalcRec FRecord;
};
