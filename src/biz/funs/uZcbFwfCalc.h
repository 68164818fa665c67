// The calculator of the general contractor fee (ZcbFwf): its rounded base, rate and amount.
#pragma once

#include "uCsCalc.h"

class TZcbFwfCalcor : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TZcbFwfCalcor"); }

    void OnEndCalc(bool needDetail, int detailCount) override;
};
