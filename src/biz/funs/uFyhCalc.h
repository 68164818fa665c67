// The calculator of fee rows (Fyh): a referenced fee row totals the fee rows that refer to it.
#pragma once

#include "uCalcBase.h"

class TFyhCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TFyhCalc"); }
    bool OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj) override;
    void OnCalcItem(TSBaseRowItem* curObj) override;
    void OnEndCalc(bool needDetail, int detailCount) override;

private:
    double FSum = 0;
};
