// The calculator of day work (Jrg): its rounded quantity, price and amount.
#pragma once

#include "uCsCalc.h"

class TJrgCalcor : public TCalcBase {
public:
    QString ClassName() const override { return QStringLiteral("TJrgCalcor"); }

    void OnEndCalc(bool needDetail, int detailCount) override;
};
