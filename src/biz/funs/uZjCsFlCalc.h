// The calculator of lump-sum measure categories (ZjCsFl): the total of its items.
#pragma once

#include "uCsCalc.h"

class TZjCsFlCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TZjCsFlCalc"); }

    bool OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj) override;
    void OnCalcItem(TSBaseRowItem* curObj) override;
    void OnEndCalc(bool needDetail, int detailCount) override;

private:
    double FCsf = 0;
};
