// The calculator of fee tables (Fyb): computes nothing itself; a fee table whose template
// changed makes the row that owns it recalculate.
#pragma once

#include "uCalcBase.h"

class TFybCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TFybCalc"); }
    bool OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj) override;
    void OnEndCalc(bool needDetail, int detailCount) override;
};
