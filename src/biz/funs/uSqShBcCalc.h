// The calculator of the before/after-tax adjustments (SqShBc): the total of its items.
#pragma once

#include "uCsCalc.h"

class TSqShBcCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TSqShBcCalc"); }

    bool OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj) override;
    void OnCalcItem(TSBaseRowItem* curObj) override;
    void OnEndCalc(bool needDetail, int detailCount) override;

private:
    double FFy = 0;
};
