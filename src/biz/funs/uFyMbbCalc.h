// The calculator of fee templates (FyMbb): computes nothing itself; a changed template makes the
// rows whose fee tables use it recalculate.
#pragma once

#include "uCalcBase.h"

class TFyMbbCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TFyMbbCalc"); }
    bool OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj) override;
    void OnEndCalc(bool needDetail, int detailCount) override;
};
