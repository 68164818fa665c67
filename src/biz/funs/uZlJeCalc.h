// The calculator of provisional sums (ZlJe): its amount, rounded.
#pragma once

#include "uCsCalc.h"

class TZlJeCalc : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TZlJeCalc"); }

    void OnEndCalc(bool needDetail, int detailCount) override;
};
