// The calculator of fee items (FyXm): computes nothing itself; a changed item makes its template
// or parent item recalculate.
#pragma once

#include "uCalcBase.h"

class TFyXmCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TFyXmCalc"); }
    bool OnBeginCalc(TCalcTaskClass calcClass, uint16_t tag, TSBaseRowItem* destObj) override;
    void OnEndCalc(bool needDetail, int detailCount) override;
};
