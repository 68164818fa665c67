// The calculator of lump-sum measure items (ZjCsXm): a rate of a base expression, or the sum of
// its sub-items.
#pragma once

#include "uCsCalc.h"

class TZjCsXmCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TZjCsXmCalc"); }

    bool OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj) override;
    void OnCalcItem(TSBaseRowItem* curObj) override;
    void OnEndCalc(bool needDetail, int detailCount) override;

protected:
    QString RefusedElement(TSFRowItem* row, TSFRowItem* elementRow, int n) override;

private:
    double FHj = 0;
};
